// The EQ chart's header on the real main window against the emulated unit:
// the current channel's name in its colour with its output type, the amber
// bypass tag and greyed band values while the unit holds the channel's EQ
// bypassed, and a muted channel's curve drawn faint.
#include <gtest/gtest.h>

#include <string>

#include "emulator/dsp_state.h"
#include "emulator/emulated_bus.h"
#include "kit/label.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "platform/format.h"
#include "tests/ui/main_wnd_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/controls/equalizer.h"
#include "ui/main_wnd.h"

namespace velmox::ui {
namespace {

class ChartHeader : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    wnd_ptr_ = &OpenConnected();
    pm_ = &wnd_ptr_->GetPaintManager();
    chart_ = dynamic_cast<UIEqualizer*>(pm_->FindControl("equalizer"));
    name_ = dynamic_cast<kit::CLabelUI*>(pm_->FindControl("label_channel_name"));
    ASSERT_TRUE(chart_ && name_);
  }
  void Drain() {
    Pump();
    EXPECT_TRUE(WaitFor([&] { return wnd_ptr_->manager().link().IsQueueIdle(); }));
    Pump();
  }
  void ClickChannel(int channel) {
    pm_->SendNotify(pm_->FindControl(platform::Format("ch_enable_%d", channel)), "click");
    ASSERT_EQ(wnd_ptr_->manager().profile().currOutChannel, channel);
  }
  // A mouse click on a control's centre, as the kit delivers it.
  void ClickOn(std::string_view name) {
    pm_->UpdateLayout();
    kit::CControlUI* control = pm_->FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    kit::testing::Click(*wnd_ptr_, kit::testing::Centre(*control));
    Drain();
  }
  std::string Shown(const kit::CControlUI& c) const {
    return kit::CResourceManager::GetInstance().ResolveText(c.GetText());
  }
  void ReportBypass(int channel, int value) {
    unit_.SendReport({static_cast<std::uint8_t>(emulator::Group::kDsp),
                      emulator::dsp::kEqBypass,
                      static_cast<std::uint8_t>(emulator::Op::kUpdate),
                      // Scene, source, first and last channel, then the value.
                      {0, 0, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(channel),
                       static_cast<std::uint8_t>(value)}});
    EXPECT_TRUE(WaitFor(
        [&] { return wnd_ptr_->manager().profile().outChannels[channel].bypass == value; }));
    Pump();
  }

  CMainWnd* wnd_ptr_ = nullptr;
  kit::CPaintManagerUI* pm_ = nullptr;
  UIEqualizer* chart_ = nullptr;
  kit::CLabelUI* name_ = nullptr;
};

TEST_F(ChartHeader, names_the_current_channel_in_its_colour_with_its_output_type) {
  wnd_ptr_->OnMenuItem("output_menu_front_right_high_freq", "", 1);
  wnd_ptr_->OnMenuItem("output_menu_subwoof_left", "", 6);
  Drain();
  struct Case {
    int channel;
    std::string text;
  };
  for (const Case& c :
       {Case{1, "CH2 \u00b7 Front right tweeter"}, Case{6, "CH7 \u00b7 Subwoofer left"},
        Case{1, "CH2 \u00b7 Front right tweeter"}}) {
    ClickChannel(c.channel);
    EXPECT_EQ(Shown(*name_), c.text);
    ASSERT_GT(chart_->GetCurveColors().size(), static_cast<std::size_t>(c.channel));
    EXPECT_EQ(name_->GetTextColor(), chart_->GetCurveColors()[c.channel])
        << "the colour of the channel's curve and selector";
  }
  // In Chinese the type's own text.
  kit::CResourceManager::GetInstance().SelectLanguage("cn_zh");
  EXPECT_EQ(Shown(*name_), "CH2 \u00b7 \u524d\u53f3\u9ad8\u97f3");
  kit::CResourceManager::GetInstance().SelectLanguage("en");
}

TEST_F(ChartHeader, bypass_shows_the_tag_and_greys_the_band_values_until_the_eq_plays_again) {
  ClickChannel(2);
  kit::CControlUI* tag = pm_->FindControl("eq_bypass_tag");
  auto* gain = dynamic_cast<kit::CLabelUI*>(pm_->FindControl("eq_gain_0"));
  auto* freq = dynamic_cast<kit::CLabelUI*>(pm_->FindControl("eq_freq_30"));
  ASSERT_TRUE(tag && gain && freq);
  const kit::ARGB normal = gain->GetTextColor();
  ASSERT_NE(normal, gain->GetDisabledTextColor());
  EXPECT_FALSE(tag->IsVisible());

  // Another channel's bypass leaves the current channel's header alone.
  ReportBypass(5, 1);
  EXPECT_FALSE(tag->IsVisible());
  ReportBypass(2, 1);
  EXPECT_TRUE(tag->IsVisible());
  EXPECT_EQ(Shown(*tag), "BYPASS");
  EXPECT_EQ(gain->GetTextColor(), gain->GetDisabledTextColor());
  EXPECT_EQ(freq->GetTextColor(), freq->GetDisabledTextColor());
  EXPECT_TRUE(gain->IsEnabled()) << "greyed, still editable";

  // A channel that plays its EQ shows none of it; back on the bypassed one
  // it shows again.
  ClickChannel(1);
  EXPECT_FALSE(tag->IsVisible());
  EXPECT_EQ(gain->GetTextColor(), normal);
  ClickChannel(5);
  EXPECT_TRUE(tag->IsVisible());
  ClickChannel(2);
  EXPECT_TRUE(tag->IsVisible());

  ReportBypass(2, 0);
  EXPECT_FALSE(tag->IsVisible());
  EXPECT_EQ(gain->GetTextColor(), normal);
  EXPECT_EQ(freq->GetTextColor(), normal);
}

TEST_F(ChartHeader, a_muted_channel_is_drawn_faint_until_it_is_unmuted) {
  ClickChannel(0);
  EXPECT_FALSE(chart_->IsFaint(3));
  ClickOn("ch_mute_3");
  ASSERT_EQ(wnd_ptr_->manager().profile().outChannels[3].mute, 1);
  unit_.WithState([](emulator::AmplifierState& s) {
    EXPECT_EQ(emulator::DspStateView(s).ChannelByte(emulator::dsp::kMuteChannel, 3), 1);
  });
  EXPECT_TRUE(chart_->IsFaint(3));
  for (int ch : {0, 1, 2, 4}) EXPECT_FALSE(chart_->IsFaint(ch)) << ch;
  ClickOn("ch_mute_3");
  ASSERT_EQ(wnd_ptr_->manager().profile().outChannels[3].mute, 0);
  EXPECT_FALSE(chart_->IsFaint(3));
}

TEST_F(ChartHeader, the_selected_band_is_drawn_in_the_accent_not_in_the_curves_colour) {
  ClickChannel(0);
  pm_->UpdateLayout();
  kit::RecordingCanvas canvas;
  chart_->DoPaint(canvas, chart_->GetPos());  // lays the band points out
  // The pointer comes to rest on band 4: it becomes the selected band.
  kit::testing::Move(*wnd_ptr_, chart_->GetBandPoint(4));
  Pump();
  ASSERT_EQ(chart_->GetSelectedBand(), 4);
  canvas.Clear();
  chart_->DoPaint(canvas, chart_->GetPos());
  const auto curves = canvas.Calls(kit::DrawOp::kDrawBeziers);
  ASSERT_FALSE(curves.empty());
  const kit::ARGB current_curve = curves.back().pen.color;
  bool found = false;
  for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawText)) {
    if (c.text != "5") continue;
    found = true;
    EXPECT_EQ(c.color, 0xFF38B2A3u) << "the accent";
    EXPECT_NE(c.color & 0x00FFFFFFu, current_curve & 0x00FFFFFFu);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace velmox::ui
