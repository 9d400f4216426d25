// End to end: the real main window, headless, against the emulated unit.
// A channel is made current, an EQ band is dragged on the curve control, the
// channel volume slider moves, a crossover frequency is typed and two
// channels join a link group; the unit must receive exactly these edits, in
// order, once the throttles have settled, and what the unit then holds must
// be what the window's Profile holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "device/command_codes.h"
#include "device/device_registry.h"
#include "device/wire_values.h"
#include "emulator/dsp_state.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/combo.h"
#include "kit/menu.h"
#include "kit/popup.h"
#include "kit/recording_canvas.h"
#include "kit/slider.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "model/profile_codec.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "tests/ui/main_wnd_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/sbutton.h"
#include "ui/main_wnd.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_link_sel_wnd.h"
#include "ui/screen_dpi.h"

namespace velmox::ui {
namespace {

using namespace std::chrono_literals;

// The real main window on the emulated unit (the main window's fixture),
// with helpers that edit the page as the user does and read the unit back.
class MainPageEditing : public MainWindow {
 protected:
  // The DSP writes the unit received since `Clear`: "command:channel".
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    for (const emulator::Frame& f : unit_.Recorder().Received()) {
      if (f.group != device::group::DSP || f.op != device::OP_SET || f.payload.size() < 3) continue;
      out.push_back(std::to_string(f.command) + ":" + std::to_string(f.payload[2]));
    }
    return out;
  }
  // The current channel made `channel`, as a click on its button does.
  static void SelectChannel(CMainWnd& wnd, int channel) {
    kit::CPaintManagerUI& pm = wnd.GetPaintManager();
    pm.SendNotify(pm.FindControl(platform::Format("ch_enable_%d", channel)), "click");
    ASSERT_EQ(wnd.manager().profile().currOutChannel, channel);
  }
  // A band of the current channel dragged on the curve control to `gain` and
  // released.
  static void DragBand(CMainWnd& wnd, int band, float gain) {
    kit::CPaintManagerUI& pm = wnd.GetPaintManager();
    model::Profile& p = wnd.manager().profile();
    auto* chart = dynamic_cast<UIEqualizer*>(pm.FindControl("equalizer"));
    ASSERT_NE(chart, nullptr);
    model::EqBand bands[model::kMaxEqBands];
    const int ch = p.currOutChannel;
    const int count = p.GetEqSize(ch);
    std::copy(p.GetChannelEqBands(ch), p.GetChannelEqBands(ch) + count, bands);
    bands[band].gain = gain;
    chart->SetBands(bands, count, band);
    pm.SendNotify(chart, "equalizer_eq_release");
    EXPECT_FLOAT_EQ(p.GetChannelEqBands(ch)[band].gain, gain);
  }
  // A channel's volume slider released at `tenths` of a dB.
  static void ReleaseVolumeSlider(CMainWnd& wnd, int channel, int tenths) {
    kit::CPaintManagerUI& pm = wnd.GetPaintManager();
    auto* slider = dynamic_cast<kit::CSliderUI*>(
        pm.FindControl(platform::Format("slider_ch_volume_%d", channel)));
    ASSERT_NE(slider, nullptr);
    slider->SetValue(tenths);
    pm.SendNotify(slider, "valuechanged");
    EXPECT_FLOAT_EQ(wnd.manager().profile().outChannels[channel].gain, tenths / 10.0f);
  }
  // Runs `check` on what the unit holds now (its running settings).
  void WithUnit(const std::function<void(const emulator::DspStateView&)>& check) {
    unit_.WithState([&](emulator::AmplifierState& s) { check(emulator::DspStateView(s)); });
  }
  // The unit holds the channel's EQ bands, crossover, EQ bypass and delay as
  // the Profile does (to the wire's resolution): what a copy of a channel's
  // settings carries.
  void ExpectUnitHoldsSettings(const model::Profile& p, int ch) {
    WithUnit([&](const emulator::DspStateView& unit) {
      const model::EqBand* bands = p.GetChannelEqBands(ch);
      for (int b = 0; b < p.GetEqSize(ch); ++b) {
        const emulator::StoredEqBand held = unit.EqBand(ch, b);
        EXPECT_EQ(held.frequency, bands[b].freq) << "channel " << ch << " band " << b;
        EXPECT_NEAR(held.q, bands[b].q, 1e-3) << "channel " << ch << " band " << b;
        EXPECT_NEAR(held.gain, bands[b].gain, 0.051) << "channel " << ch << " band " << b;
        EXPECT_EQ(held.type, bands[b].type) << "channel " << ch << " band " << b;
      }
      const model::Crossover& x = p.outChannels[ch].crossover;
      const emulator::StoredFilter hp = unit.Filter(ch, emulator::kHighPassFilter);
      const emulator::StoredFilter lp = unit.Filter(ch, emulator::kLowPassFilter);
      EXPECT_EQ((std::vector<int>{hp.frequency, hp.type, hp.slope}),
                (std::vector<int>{x.GetHpFreq(), x.GetHpType(), x.GetHpSlope()}))
          << "high-pass of channel " << ch;
      EXPECT_EQ((std::vector<int>{lp.frequency, lp.type, lp.slope}),
                (std::vector<int>{x.GetLpFreq(), x.GetLpType(), x.GetLpSlope()}))
          << "low-pass of channel " << ch;
      EXPECT_EQ(unit.ChannelByte(emulator::dsp::kEqBypass, ch), p.outChannels[ch].bypass)
          << "EQ bypass of channel " << ch;
      EXPECT_NEAR(unit.Delay(ch), p.outChannels[ch].delay, 1e-3) << "delay of channel " << ch;
    });
  }
  // ... and its trim, output type and mute too.
  void ExpectUnitHoldsChannel(const model::Profile& p, int ch) {
    ExpectUnitHoldsSettings(p, ch);
    WithUnit([&](const emulator::DspStateView& unit) {
      // The unit takes whole dB of attenuation.
      EXPECT_EQ(unit.Trim(ch), std::trunc(-p.outChannels[ch].gain)) << "trim of channel " << ch;
      EXPECT_EQ(unit.ChannelByte(emulator::dsp::kChannelType, ch), p.outputs[ch])
          << "output type of channel " << ch;
      EXPECT_EQ(unit.ChannelByte(emulator::dsp::kMuteChannel, ch), p.outChannels[ch].mute ? 1 : 0)
          << "mute of channel " << ch;
    });
  }
  // Until the command queue drained (typed values are sent at once).
  void Drain(CMainWnd& wnd) {
    Pump();
    EXPECT_TRUE(WaitFor([&] { return wnd.manager().link().IsQueueIdle(); }));
    Pump();
  }
  // A mouse click on a control, as the kit delivers it: press and release
  // on its centre (an option toggles after its click handlers ran).
  static void ClickOn(CMainWnd& wnd, std::string_view name) {
    kit::CPaintManagerUI& pm = wnd.GetPaintManager();
    kit::CControlUI* control = pm.FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    const kit::Point at = kit::testing::Centre(*control);
    ASSERT_EQ(pm.FindControl(at), control) << name << " is under the pointer";
    kit::testing::Click(wnd, at);
  }
  // An item chosen from a list as the user does: a click opens the list and
  // a click on the item's row chooses it.
  static void ChooseItem(CMainWnd& wnd, std::string_view name, int item) {
    auto* combo = dynamic_cast<kit::CComboUI*>(wnd.GetPaintManager().FindControl(name));
    ASSERT_NE(combo, nullptr) << name;
    ASSERT_LT(item, combo->GetCount()) << name << " has no item " << item;
    kit::testing::Click(wnd, kit::testing::Centre(*combo));
    ASSERT_TRUE(combo->IsDroppedDown()) << name;
    kit::CComboWnd* drop = combo->GetDropWindow();
    int row = -drop->GetTopRow();
    for (int i = 0; i < item; ++i) row += combo->GetItemAt(i)->IsVisible() ? 1 : 0;
    const int height = combo->Scale(combo->GetListInfo().item_height);
    const kit::Point at{5, row * height + height / 2};
    ASSERT_EQ(drop->RowAt(at), item) << name;
    kit::testing::Click(*drop, at);
    Pump();
    ASSERT_FALSE(combo->IsDroppedDown()) << name;
    ASSERT_EQ(combo->GetCurSel(), item) << name;
  }
  // The payloads of the DSP writes of `command` the unit received.
  std::vector<std::vector<std::uint8_t>> Sent(std::uint8_t command) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const emulator::Frame& f : unit_.Recorder().Received()) {
      if (f.group == device::group::DSP && f.op == device::OP_SET && f.command == command)
        out.push_back(f.payload);
    }
    return out;
  }
  // The EQ write of one band as the unit expects it.
  static std::vector<std::uint8_t> EqWrite(CMainWnd& wnd, int channel, int band,
                                           const model::EqBand& b) {
    std::vector<std::uint8_t> v{0, 0, static_cast<std::uint8_t>(channel),
                                static_cast<std::uint8_t>(band)};
    for (std::uint8_t x : device::wire::FrequencyWord(b.freq)) v.push_back(x);
    if (wnd.manager().link().GetCommandModelParams().extended_q) {
      for (std::uint8_t x : device::wire::QExtended(b.q)) v.push_back(x);
    } else {
      for (std::uint8_t x : device::wire::QShort(b.q)) v.push_back(x);
    }
    for (std::uint8_t x : device::wire::EqGainPair(b.gain, b.type)) v.push_back(x);
    return v;
  }
  // The unit's own report of one band (a read of that band).
  static emulator::Frame EqReport(CMainWnd& wnd, int channel, int band, const model::EqBand& b) {
    std::vector<std::uint8_t> payload = EqWrite(wnd, channel, band, b);
    payload.insert(payload.begin() + 4, static_cast<std::uint8_t>(band));
    return {static_cast<std::uint8_t>(emulator::Group::kDsp), emulator::dsp::kEqChannel,
            static_cast<std::uint8_t>(emulator::Op::kUpdate), payload};
  }
  // The window painted, as the screen shows it (the chart lays out its
  // points when painted).
  static void Paint(CMainWnd& wnd) {
    kit::CPaintManagerUI& pm = wnd.GetPaintManager();
    pm.UpdateLayout();
    kit::RecordingCanvas canvas;
    pm.Paint(canvas, pm.GetRoot()->GetPos());
  }
  // A band picked on the chart with the mouse.
  static void PickBand(CMainWnd& wnd, int band) {
    auto* chart = dynamic_cast<UIEqualizer*>(wnd.GetPaintManager().FindControl("equalizer"));
    ASSERT_NE(chart, nullptr);
    Paint(wnd);
    const kit::Point at = chart->GetBandPoint(band);
    kit::testing::Press(wnd, at);
    kit::testing::Release(wnd, at);
    ASSERT_EQ(chart->GetSelectedBand(), band);
  }
  // The y of every point of the current channel's curve drawn in the middle
  // of the chart (500 Hz to 5 kHz, clear of any crossover).
  static std::vector<int> MiddleCurve(CMainWnd& wnd) {
    auto* chart = dynamic_cast<UIEqualizer*>(wnd.GetPaintManager().FindControl("equalizer"));
    std::vector<int> ys;
    if (!chart) return ys;
    kit::RecordingCanvas canvas;
    wnd.GetPaintManager().UpdateLayout();
    chart->DoPaint(canvas, chart->GetPos());
    const float left = chart->FrequencyToX(500.0f);
    const float right = chart->FrequencyToX(5000.0f);
    // The current channel's curve is drawn last, over the others.
    const auto curves = canvas.Calls(kit::DrawOp::kDrawBeziers);
    for (auto call = curves.rbegin(); call != curves.rend(); ++call) {
      if (call->pen.dash != kit::DashStyle::kSolid) continue;
      for (const kit::Point& p : call->points)
        if (p.x >= left && p.x <= right) ys.push_back(p.y);
      break;
    }
    return ys;
  }
};

std::string W(std::uint8_t command, int channel) {
  return std::to_string(command) + ":" + std::to_string(channel);
}

TEST_F(MainPageEditing, edits_reach_the_unit_in_order_and_match_the_profile) {
  CMainWnd& wnd = OpenConnected();
  control::EqualizerManager& m = wnd.manager();
  SettlePastThrottles(wnd);
  model::Profile& p = m.profile();
  for (int ch = 0; ch < 8; ++ch) {
    p.outChannels[ch].bypass = 0;
    p.outChannels[ch].mute = 0;
    p.linkGroup[ch] = 0;
  }
  p.linkMode = 0;
  unit_.Recorder().Clear();

  // Channel 2 becomes current: nothing is sent.
  SelectChannel(wnd, 2);
  // A band dragged on the curve control and released.
  DragBand(wnd, 3, 4.5f);
  // The channel volume slider released at -10 dB.
  ReleaseVolumeSlider(wnd, 2, -100);

  // A high-pass frequency typed and committed.
  TypeAndEnter(wnd, "hp_freq", "150");
  EXPECT_EQ(p.outChannels[2].crossover.GetHpFreq(), 150);
  SettlePastThrottles(wnd);
  // The crossover edit takes the focus from the volume edit, whose focus loss
  // sends nothing: its value is the one already sent.
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{W(device::DSP_EQ_CH, 2), W(device::DSP_TRIM_CH, 2),
                                      W(device::DSP_FILTER_SET, 2)}));
  // The trim on the wire is the stored gain's.
  for (const emulator::Frame& f : unit_.Recorder().Received()) {
    if (f.command != device::DSP_TRIM_CH || f.op != device::OP_SET) continue;
    ASSERT_EQ(f.payload.size(), 5u);
    EXPECT_EQ(f.payload[4], device::wire::TrimByte(0.0f - p.outChannels[2].gain));
  }
  ExpectUnitHoldsChannel(p, 2);
  WithUnit([&](const emulator::DspStateView& unit) {
    EXPECT_FLOAT_EQ(static_cast<float>(unit.EqBand(2, 3).gain), 4.5f);
    EXPECT_EQ(unit.Filter(2, emulator::kHighPassFilter).frequency, 150);
    EXPECT_EQ(unit.Trim(2), 10.0);
  });

  // Channels 2 and 3 join link group 1; each join resends every stored trim.
  unit_.Recorder().Clear();
  wnd.OnMenuItem("link_group_1", "1", 2);
  wnd.OnMenuItem("link_group_1", "1", 3);
  SettlePastThrottles(wnd);
  EXPECT_EQ(p.linkGroup[2], 1);
  EXPECT_EQ(p.linkGroup[3], 1);
  std::vector<std::string> expected;
  for (int ch = 0; ch < 8; ++ch) expected.push_back(W(device::DSP_TRIM_CH, ch));  // 2 joins
  // 3 joins 2: its low-pass and high-pass (this model copies no bands on a join).
  expected.push_back(W(device::DSP_FILTER_SET, 3));
  expected.push_back(W(device::DSP_FILTER_SET, 3));
  for (int ch = 0; ch < 8; ++ch) expected.push_back(W(device::DSP_TRIM_CH, ch));
  EXPECT_EQ(Writes(), expected);
  // Link groups live in the tool only; what they sent is held by the unit.
  for (int ch = 0; ch < 8; ++ch) ExpectUnitHoldsChannel(p, ch);
  WithUnit([&](const emulator::DspStateView& unit) {
    EXPECT_FALSE(unit.Links().on);
    EXPECT_TRUE(unit.Links().pairs.empty());
  });
}

// What the edits left on the unit is what a new window reads from it.
TEST_F(MainPageEditing, a_new_window_reads_back_what_was_edited) {
  CMainWnd& first = OpenConnected();
  SettlePastThrottles(first);
  SelectChannel(first, 2);
  DragBand(first, 3, -4.5f);
  ReleaseVolumeSlider(first, 2, -120);
  for (const auto& [field, text] : {std::pair{"hp_freq", "150"}, {"edit_ch_delay_2", "2.5"}})
    TypeAndEnter(first, field, text);
  SettlePastThrottles(first);
  const model::Profile edited = first.manager().profile();

  wnd_->DestroyWindow();
  Pump();
  wnd_.reset();
  CMainWnd& second = OpenConnected();
  SettlePastThrottles(second);
  const model::Profile& read = second.manager().profile();
  for (int ch = 0; ch < 8; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_FLOAT_EQ(read.outChannels[ch].gain, edited.outChannels[ch].gain);
    EXPECT_NEAR(read.outChannels[ch].delay, edited.outChannels[ch].delay, 1e-3);
    EXPECT_EQ(read.outChannels[ch].crossover.GetHpFreq(),
              edited.outChannels[ch].crossover.GetHpFreq());
    EXPECT_EQ(read.outChannels[ch].crossover.GetLpFreq(),
              edited.outChannels[ch].crossover.GetLpFreq());
    for (int b = 0; b < edited.GetEqSize(ch); ++b) {
      EXPECT_NEAR(read.GetChannelEqBands(ch)[b].gain, edited.GetChannelEqBands(ch)[b].gain, 0.051)
          << "band " << b;
      EXPECT_EQ(read.GetChannelEqBands(ch)[b].freq, edited.GetChannelEqBands(ch)[b].freq)
          << "band " << b;
    }
  }
  EXPECT_FLOAT_EQ(read.outChannels[2].gain, -12.0f);
  EXPECT_FLOAT_EQ(read.GetChannelEqBands(2)[3].gain, -4.5f);
}

// The "Current channel" panel is the current channel's strip again: it shows
// that channel's level, mute and phase, and what the user does on it reaches
// the channel, its strip and the unit.
TEST_F(MainPageEditing, current_channel_panel_shows_and_edits_the_current_channel) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  ReleaseVolumeSlider(wnd, 0, -120);
  SelectChannel(wnd, 2);
  auto* panel_slider = dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_ch_volume"));
  auto* own_slider = dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_ch_volume_2"));
  ASSERT_NE(panel_slider, nullptr);
  ASSERT_NE(own_slider, nullptr);
  EXPECT_EQ(pm.FindControl("edit_ch_volume")->GetText(), "0\u2009dB") << "channel 3, not channel 1";
  EXPECT_EQ(panel_slider->GetValue(), 0);

  unit_.Recorder().Clear();
  panel_slider->SetValue(-60);
  pm.SendNotify(panel_slider, "valuechanged");
  EXPECT_FLOAT_EQ(wnd.manager().profile().outChannels[2].gain, -6.0f);
  EXPECT_EQ(own_slider->GetValue(), -60);
  EXPECT_EQ(pm.FindControl("edit_ch_volume_2")->GetText(), "-6\u2009dB");
  EXPECT_EQ(pm.FindControl("edit_ch_volume")->GetText(), "-6\u2009dB");

  TypeAndEnter(wnd, "edit_ch_volume", "-20");
  EXPECT_FLOAT_EQ(wnd.manager().profile().outChannels[2].gain, -20.0f);
  EXPECT_EQ(own_slider->GetValue(), -200);
  SettlePastThrottles(wnd);  // the throttled level is sent (and lifts a mute) before the mute below

  auto* panel_mute = dynamic_cast<kit::COptionUI*>(pm.FindControl("ch_mute"));
  ASSERT_NE(panel_mute, nullptr);
  panel_mute->Selected(true, false);
  pm.SendNotify(panel_mute, "selectchanged");
  EXPECT_EQ(wnd.manager().profile().outChannels[2].mute, 1);
  auto* own_mute = dynamic_cast<kit::COptionUI*>(pm.FindControl("ch_mute_2"));
  ASSERT_NE(own_mute, nullptr);
  EXPECT_TRUE(own_mute->IsSelected());
  SettlePastThrottles(wnd);
  WithUnit([](const emulator::DspStateView& unit) {
    EXPECT_EQ(unit.Trim(2), 20.0);
    EXPECT_EQ(unit.ChannelByte(emulator::dsp::kMuteChannel, 2), 1);
  });

  SelectChannel(wnd, 0);
  EXPECT_EQ(pm.FindControl("edit_ch_volume")->GetText(), "-12\u2009dB");
  EXPECT_FALSE(panel_mute->IsSelected());
}

// The filter type lists show a type by one item whether the unit reported it
// or the channel was shown again by the editing handlers; a choice stores and
// sends the type of the item chosen.
TEST_F(MainPageEditing, a_filter_type_shows_one_item_after_a_report_and_after_a_channel_change) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 2);
  auto* hp = dynamic_cast<kit::CComboUI*>(pm.FindControl("hp_type"));
  auto* lp = dynamic_cast<kit::CComboUI*>(pm.FindControl("lp_type"));
  ASSERT_TRUE(hp && lp);
  EXPECT_EQ(hp->GetText(), "Butterworth") << "the unit's default type 1";
  // High-pass Bessel (3) at 80 Hz, low-pass Linkwitz-Riley (2) at 12 kHz.
  unit_.SendReport(emulator::Frame{static_cast<std::uint8_t>(emulator::Group::kDsp),
                                   emulator::dsp::kFilterSet,
                                   static_cast<std::uint8_t>(emulator::Op::kUpdate),
                                   {0, 0, 2, 2, 3, 0x00, 0x50, 2, 2, 0x2E, 0xE0, 4}});
  ASSERT_TRUE(WaitFor([&] { return hp->GetText() == "Bessel"; })) << hp->GetText();
  EXPECT_EQ(lp->GetText(), "Linkwitz-Riley");
  SelectChannel(wnd, 3);
  SelectChannel(wnd, 2);
  EXPECT_EQ(hp->GetText(), "Bessel");
  EXPECT_EQ(lp->GetText(), "Linkwitz-Riley");

  hp->SelectItem(1, false);
  pm.SendNotify(hp, "itemselect");
  SettlePastThrottles(wnd);
  EXPECT_EQ(hp->GetText(), "Butterworth");
  EXPECT_EQ(wnd.manager().profile().outChannels[2].crossover.GetHpType(), 1);
  WithUnit([](const emulator::DspStateView& unit) {
    EXPECT_EQ(unit.Filter(2, emulator::kHighPassFilter).type, 1);
  });
}

// The chart's pass-filter markers sit at the current channel's corner
// frequencies whatever the slope, on every path that shows a channel: the
// editing handlers' refresh and the window's own after a unit's report.
TEST_F(MainPageEditing, pass_filter_markers_follow_the_frequencies_on_every_refresh) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 2);
  auto* chart = pm.FindControlAs<UIEqualizer>("equalizer");
  ASSERT_NE(chart, nullptr);
  const auto markers = [&] { return std::pair{chart->GetHighPass(), chart->GetLowPass()}; };
  // High-pass at 80 Hz and low-pass at 12 kHz, both with slope 0.
  unit_.SendReport(emulator::Frame{static_cast<std::uint8_t>(emulator::Group::kDsp),
                                   emulator::dsp::kFilterSet,
                                   static_cast<std::uint8_t>(emulator::Op::kUpdate),
                                   {0, 0, 2, 2, 1, 0x00, 0x50, 0, 1, 0x2E, 0xE0, 0}});
  ASSERT_TRUE(WaitFor([&] {
    return wnd.manager().profile().outChannels[2].crossover.GetLpFreq() == 12000;
  }));
  Pump();
  EXPECT_EQ(markers(), (std::pair{80, 12000})) << "after the unit's report";
  SelectChannel(wnd, 3);
  SelectChannel(wnd, 2);
  EXPECT_EQ(markers(), (std::pair{80, 12000})) << "after the channel was shown again";
}

// An owner whose timer answers the open link question with a choice.
class AnsweringOwner : public kit::testing::TestWindow {
 public:
  AnsweringOwner() : TestWindow(R"(<Window size="50,50"><Control/></Window>)") {}
  std::string choice;
  bool answered = false;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 77) return 0;
    auto* box = dynamic_cast<CMsgCheckBoxWnd*>(
        kit::CWindowWnd::FromHandle(kit::FindWindowByTitle("msgcbwnd")));
    if (!box) return 0;
    platform::KillTimer(GetHWND(), 77);
    kit::CPaintManagerUI& pm = box->GetPaintManager();
    for (const std::string& name : {choice, std::string("confirm_btn")}) {
      kit::CControlUI* control = pm.FindControl(name);
      if (control) kit::testing::Click(*box, kit::testing::Centre(*control));
    }
    answered = true;
    bHandled = true;
    return 0;
  }
};

TEST_F(MainPageEditing, output_link_and_lock_are_held_by_the_unit_as_the_profile_holds_them) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  control::EqualizerManager& m = wnd.manager();
  SettlePastThrottles(wnd);
  model::Profile& p = m.profile();

  // Channel 0 plays front left high, channel 1 front right high: a pair.
  wnd.OnMenuItem("output_menu_front_left_high_freq", "", 0);
  wnd.OnMenuItem("output_menu_front_right_high_freq", "", 1);
  // Channel 0 gets its own volume and band; the band is copied to channel 1.
  ReleaseVolumeSlider(wnd, 0, -60);
  SelectChannel(wnd, 0);
  DragBand(wnd, 5, -3.5f);
  SettlePastThrottles(wnd);
  ASSERT_EQ(p.outputs[0], 1);
  ASSERT_EQ(p.outputs[1], 7);

  // Linked, copying left to right.
  AnsweringOwner owner;
  ASSERT_TRUE(owner.CreateHidden());
  owner.choice = "check_box_0";
  ASSERT_TRUE(platform::SetTimer(owner.GetHWND(), 77, platform::Millis(20)));
  pm.SendNotify(pm.FindControl("btn_link_output"), "click");
  EXPECT_TRUE(owner.answered);
  SettlePastThrottles(wnd);
  owner.DestroyWindow();
  ASSERT_EQ(p.linkMode, 1);
  ASSERT_EQ(p.linkOutputs[0], 1);
  ASSERT_EQ(p.linkOutputs[1], 0);

  WithUnit([&](const emulator::DspStateView& unit) {
    const emulator::StoredLinks links = unit.Links();
    EXPECT_TRUE(links.on);
    ASSERT_EQ(links.pairs.size(), 1u);
    // Each written pair names two channels the Profile holds as partners.
    EXPECT_EQ(p.linkOutputs[links.pairs[0].first], links.pairs[0].second);
    EXPECT_EQ(p.linkOutputs[links.pairs[0].second], links.pairs[0].first);
    EXPECT_EQ(unit.Locked(), p.lockMode == 1);
  });
  EXPECT_FLOAT_EQ(p.GetChannelEqBands(1)[5].gain, -3.5f) << "copied left to right";
  for (int ch = 0; ch < 2; ++ch) ExpectUnitHoldsChannel(p, ch);

  // Unlinked again: the unit drops the pairs and the lock.
  pm.SendNotify(pm.FindControl("btn_link_output"), "click");
  SettlePastThrottles(wnd);
  ASSERT_EQ(p.linkMode, 0);
  WithUnit([&](const emulator::DspStateView& unit) {
    EXPECT_FALSE(unit.Links().on);
    EXPECT_TRUE(unit.Links().pairs.empty());
    EXPECT_EQ(unit.Locked(), p.lockMode == 1);
  });
}

// A value field shows one text for one value, whether the unit reported the
// value or the user typed it: each case types another value first, lets the
// unit report the value on its own, then types the same value again.
TEST_F(MainPageEditing, a_value_reads_the_same_after_a_report_and_after_an_edit) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 2);
  const auto dsp = [](std::uint8_t command, std::vector<std::uint8_t> payload) {
    return emulator::Frame{static_cast<std::uint8_t>(emulator::Group::kDsp), command,
                           static_cast<std::uint8_t>(emulator::Op::kUpdate), std::move(payload)};
  };
  const auto unit = [&](int index) {
    auto* combo = dynamic_cast<kit::CComboUI*>(pm.FindControl("comb_ch_unit"));
    ASSERT_NE(combo, nullptr);
    combo->SelectItem(index, false);
    pm.SendNotify(combo, "itemselect");
  };
  namespace d = emulator::dsp;
  struct Case {
    const char* field;
    std::function<void()> setup;
    const char* other;  // typed first: a different value
    emulator::Frame report;
    const char* typed;  // the reported value as a user types it
  } cases[] = {
      {"edit_ch_volume_2", nullptr, "-3", dsp(d::kTrimChannel, {0, 0, 2, 2, 12}), "-12"},
      {"edit_ch_volume_2", nullptr, "-3", dsp(d::kTrimChannel, {0, 0, 2, 2, 60}), "-60"},
      {"edit_main_volume", nullptr, "50", dsp(d::kVolume, {0xEC}), "40"},
      {"edit_main_volume", nullptr, "50", dsp(d::kVolume, {0xC4}), "0"},
      {"edit_ch_delay_2", [&] { unit(0); }, "1", dsp(d::kDelayChannel, {0, 0, 2, 2, 2, 0x01, 0xF4}),
       "2.5"},
      {"edit_ch_delay_2", [&] { unit(1); }, "10",
       dsp(d::kDelayChannel, {0, 0, 2, 2, 2, 0x01, 0xF4}), "87"},
      {"edit_ch_delay_2", [&] { unit(2); }, "10",
       dsp(d::kDelayChannel, {0, 0, 2, 2, 2, 0x01, 0xF4}), "34"},
      // Band 4: 1234 Hz, Q 2.345, -3.5 dB (14 = -3.5 + 18, then 5 tenths).
      {"eq_freq_4", nullptr, "900",
       dsp(d::kEqChannel, {0, 0, 2, 4, 4, 0x04, 0xD2, 2, 0x01, 0x59, 14, 5}), "1234"},
      {"eq_q_4", nullptr, "1.5",
       dsp(d::kEqChannel, {0, 0, 2, 4, 4, 0x04, 0xD2, 2, 0x01, 0x59, 14, 5}), "2.345"},
      {"eq_gain_4", nullptr, "2",
       dsp(d::kEqChannel, {0, 0, 2, 4, 4, 0x04, 0xD2, 2, 0x01, 0x59, 14, 5}), "-3.5"},
      // High-pass 150 Hz type 1 slope 2, low-pass 20 kHz type 1 off.
      {"hp_freq", nullptr, "90",
       dsp(d::kFilterSet, {0, 0, 2, 2, 1, 0x00, 0x96, 2, 1, 0x4E, 0x20, 0}), "150"},
      {"lp_freq", nullptr, "9000",
       dsp(d::kFilterSet, {0, 0, 2, 2, 1, 0x00, 0x96, 2, 1, 0x4E, 0x20, 0}), "20000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " typed " + c.typed);
    if (c.setup) c.setup();
    kit::CControlUI* field = pm.FindControl(c.field);
    ASSERT_NE(field, nullptr);
    TypeAndEnter(wnd, c.field, c.other);
    // The unit reports after it took the typed value (a report that comes
    // while the page still holds its write for the throttle's tick is older
    // than that write, and the write stands).
    SettlePastThrottles(wnd);
    const std::string before = field->GetText();
    unit_.SendReport(c.report);
    ASSERT_TRUE(WaitFor([&] { return field->GetText() != before; })) << "the report shows";
    const std::string reported = field->GetText();
    TypeAndEnter(wnd, c.field, c.typed);
    Drain(wnd);
    EXPECT_EQ(field->GetText(), reported);
  }
}

// The speaker row: a speaker delay typed in centimetres, a speaker click and
// the delay step button reach the unit as delay frames of the right channel.
TEST_F(MainPageEditing, speaker_delays_reach_the_unit_as_channel_delays) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  control::EqualizerManager& m = wnd.manager();
  SettlePastThrottles(wnd);
  model::Profile& p = m.profile();
  for (int ch = 0; ch < 8; ++ch) {
    p.delayLinkGroup[ch] = 0;
    p.linkGroup[ch] = 0;
    p.outChannels[ch].delay = 0;
  }
  p.linkMode = 0;
  wnd.OnMenuItem("output_menu_front_left_low_freq", "", 2);   // speaker 3
  wnd.OnMenuItem("output_menu_front_right_low_freq", "", 5);  // speaker 9
  SettlePastThrottles(wnd);
  kit::CControlUI* left = pm.FindControl("spk_delay_3");
  ASSERT_NE(left, nullptr);
  EXPECT_TRUE(left->IsVisible());
  EXPECT_TRUE(pm.FindControl("spk_con_9")->IsVisible());
  EXPECT_FALSE(pm.FindControl("spk_con_1")->IsVisible());
  auto* unit = dynamic_cast<kit::CComboUI*>(pm.FindControl("comb_ch_unit"));
  ASSERT_NE(unit, nullptr);
  unit->SelectItem(1, false);
  pm.SendNotify(unit, "itemselect");
  unit_.Recorder().Clear();

  TypeAndEnter(wnd, "spk_delay_3", "100");
  EXPECT_EQ(left->GetText(), "100");
  EXPECT_EQ(p.outChannels[2].delay, 2.890f) << "100 cm is 2.89017 ms, held in whole microseconds";
  pm.SendNotify(pm.FindControl("speaker_9"), "click");
  EXPECT_EQ(p.currOutChannel, 5);
  pm.SendNotify(pm.FindControl("btn_delay_up"), "click");
  SettlePastThrottles(wnd);
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{W(device::DSP_DELAY_CH, 2), W(device::DSP_DELAY_CH, 5)}));
  std::vector<std::vector<std::uint8_t>> delays;
  for (const emulator::Frame& f : unit_.Recorder().Received())
    if (f.command == device::DSP_DELAY_CH && f.op == device::OP_SET)
      delays.emplace_back(f.payload.begin() + 2, f.payload.end());
  const auto frame = [](int ch, float ms) {
    std::vector<std::uint8_t> v{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(ch)};
    for (std::uint8_t b : device::wire::DelayTriple(ms)) v.push_back(b);
    return v;
  };
  EXPECT_EQ(delays, (std::vector<std::vector<std::uint8_t>>{frame(2, 100.0f * 15.0f / 519.0f),
                                                            frame(5, 0.021f)}));
  EXPECT_EQ(pm.FindControl("spk_delay_9")->GetText(), "1");  // 0.021 ms is 0.7 cm
}

// The output menu on the real window: the menu file's groups open as
// sub-menus, the types in use carry the check icon, refused types are
// disabled, and a type chosen in a sub-menu reaches the channel and the unit.
TEST_F(MainPageEditing, output_menu_marks_used_types_and_its_choice_reaches_the_unit) {
  CMainWnd& wnd = OpenConnected();
  wnd.OnMenuItem("output_menu_front_left_high_freq", "", 0);
  wnd.OnMenuItem("output_menu_front_left_low_freq", "", 2);
  SettlePastThrottles(wnd);
  unit_.Recorder().Clear();
  auto& pm = wnd.GetPaintManager();
  pm.SendNotify(pm.FindControl("ch_output_btn_1"), "click");
  kit::CMenuWnd* menu = wnd.popup_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(wnd.menu_channel(), 1);
  kit::CMenuElementUI* tweeter = menu->FindMenuElement("output_menu_front_left_high_freq");
  ASSERT_NE(tweeter, nullptr);
  EXPECT_EQ(tweeter->GetIcon(), "right.png");
  EXPECT_EQ(tweeter->GetIconSize(), (kit::Size{18, 18}));
  EXPECT_FALSE(tweeter->IsEnabled()) << "channel 0 holds the front left tweeter";
  EXPECT_TRUE(menu->FindMenuElement("output_menu_front_left_mid_freq")->IsEnabled());
  EXPECT_EQ(menu->FindMenuElement("output_menu_front")->GetAlignment(), 0);

  kit::CMenuElementUI* front = menu->FindMenuElement("output_menu_front");
  ASSERT_TRUE(menu->OpenSubMenu(*front));
  kit::CMenuWnd* sides = menu->GetSubMenu();
  ASSERT_TRUE(sides->OpenSubMenu(*sides->FindMenuElement("output_menu_front_left")));
  kit::CMenuWnd* types = sides->GetSubMenu();
  ASSERT_NE(types, nullptr);
  EXPECT_FALSE(types->FindMenuElement("output_menu_front_left_low_freq")->IsEnabled());
  kit::CMenuElementUI* midrange = types->FindMenuElement("output_menu_front_left_mid_freq");
  types->GetPaintManager().UpdateLayout();
  const kit::Rect at = midrange->GetPos();
  const auto where = kit::MakeLParam((at.left + at.right) / 2, (at.top + at.bottom) / 2);
  types->SendMessage(kit::WM_LBUTTONDOWN, 0, where);
  types->SendMessage(kit::WM_LBUTTONUP, 0, where);
  Pump();
  EXPECT_EQ(wnd.manager().profile().outputs[1], 2) << "front left midrange";
  EXPECT_FALSE(menu->GetHWND()) << "the choice ends every menu";
  SettlePastThrottles(wnd);
  // Scene 0, source 0, channel 1 to 1, type 2.
  const emulator::Frame type_frame{
      device::group::DSP, device::DSP_CH_TYPE, device::OP_SET, {0, 0, 1, 1, 2}};
  const auto& received = unit_.Recorder().Received();
  EXPECT_NE(std::find(received.begin(), received.end(), type_frame), received.end());

  pm.SendNotify(pm.FindControl("ch_output_btn_5"), "click");
  ASSERT_NE(wnd.popup_menu(), nullptr);
  EXPECT_EQ(wnd.popup_menu()->FindMenuElement("output_menu_rear")->GetAlignment(), 44)
      << "a right-half channel opens its groups leftward";
}

// Clicks controls of the open link-selection window from a timer, while the
// main page's handler runs the window's modal loop.
class LinkSelClicker : public kit::testing::TestWindow {
 public:
  LinkSelClicker() : TestWindow(R"(<Window size="50,50"><Control/></Window>)") {}
  std::vector<std::string> clicks;
  bool found = false;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 78) return 0;
    platform::KillTimer(GetHWND(), 78);
    auto* w = dynamic_cast<CMsgLinkSelWnd*>(
        kit::CWindowWnd::FromHandle(kit::FindWindowByTitle("msgcbwnd")));
    found = w != nullptr;
    for (const std::string& name : clicks) {
      kit::CControlUI* c = w ? w->GetPaintManager().FindControl(name) : nullptr;
      if (c) kit::testing::Click(*w, kit::testing::Centre(*c));
    }
    bHandled = true;
    return 0;
  }
};

TEST_F(MainPageEditing, link_button_links_the_pairs_picked_in_the_selection_window) {
  // The selection window joins the launchers as the program registers it.
  RegisterDialog(DialogId::kLinkSel, &OpenLinkSelWindow);
  model::ModelConfig m = model::CompiledInModel();
  m.mSELECT_LINK_CHANNEL = true;
  model::ScopedModelTableForTest use({m});
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  model::Profile& p = wnd.manager().profile();
  const int types[] = {1, 7, 2, 8, 3, 9, 6, 12};
  std::copy(std::begin(types), std::end(types), std::begin(p.outputs));
  p.GetChannelEqBands(3)[5].gain = -3.5f;  // to be copied into CH3
  p.linkMode = 0;
  p.lockMode = 0;
  unit_.Recorder().Clear();

  LinkSelClicker clicker;
  ASSERT_TRUE(clicker.CreateHidden());
  clicker.clicks = {"check_box_right", "check_box_1", "confirm_btn"};
  ASSERT_TRUE(platform::SetTimer(clicker.GetHWND(), 78, platform::Millis(10)));
  pm.SendNotify(pm.FindControl("btn_link_output"), "click");
  EXPECT_TRUE(clicker.found);
  SettlePastThrottles(wnd);
  clicker.DestroyWindow();

  // Right to left, box 1: CH4 (channel 3) is copied into CH3 (channel 2).
  EXPECT_EQ(p.linkMode, 1);
  EXPECT_EQ(p.linkOutputs[3], 2);
  EXPECT_EQ(p.linkOutputs[2], 3);
  std::vector<emulator::Frame> sent;
  for (const emulator::Frame& f : unit_.Recorder().Received())
    if (f.group == device::group::DSP && f.op == device::OP_SET &&
        (f.command == device::DSP_CH_LINK || f.command == device::DSP_CH_LOCK))
      sent.push_back(f);
  // What was copied into CH3 reached the unit.
  EXPECT_FLOAT_EQ(p.GetChannelEqBands(2)[5].gain, -3.5f);
  ExpectUnitHoldsSettings(p, 2);
  // Scene 0, link on, one pair sent second then first; then the lock.
  EXPECT_EQ(sent, (std::vector<emulator::Frame>{
                      {device::group::DSP, device::DSP_CH_LINK, device::OP_SET, {0, 1, 1, 2, 3}},
                      {device::group::DSP, device::DSP_CH_LOCK, device::OP_SET, {0, 1}}}));
}

// A channel's delay slider shows while its delay field or slider has the
// focus, in place of the empty strip that keeps the panel's height, and hides
// when any other control takes the focus.
TEST_F(MainPageEditing, delay_slider_shows_only_while_its_channel_delay_has_the_focus) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  const auto shown = [&] {
    std::string out;
    for (int ch = 0; ch < 8; ++ch) {
      kit::CControlUI* slider = pm.FindControl(platform::Format("slider_ch_delay_%d", ch));
      kit::CControlUI* box = pm.FindControl(platform::Format("container_ch_delay_%d", ch));
      kit::CControlUI* empty = pm.FindControl(platform::Format("control_empty_%d", ch));
      if (!slider || !box || !empty) return std::string("missing controls");
      EXPECT_EQ(slider->IsVisible() && box->IsVisible(), !empty->IsVisible()) << ch;
      if (box->IsVisible() && slider->IsVisible()) out += std::to_string(ch);
    }
    return out;
  };
  EXPECT_EQ(shown(), "");
  pm.SetFocus(pm.FindControl("edit_ch_delay_3"));
  EXPECT_EQ(shown(), "3");
  EXPECT_EQ(wnd.manager().profile().currOutChannel, 3) << "the focused channel is made current";
  pm.SetFocus(pm.FindControl("slider_ch_delay_3"));
  EXPECT_EQ(shown(), "3");
  pm.SetFocus(pm.FindControl("edit_ch_delay_6"));
  EXPECT_EQ(shown(), "6");
  pm.SetFocus(pm.FindControl("hp_freq"));
  EXPECT_EQ(shown(), "");

  // The slider covers the whole delay range: 15 ms is its top.
  auto* slider = dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_ch_delay_6"));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetMaxValue(), 15000);
}

// A main volume typed and confirmed with Enter reaches the unit once: the
// focus leaving the edit afterwards, or Enter on a value the unit already
// holds, sends nothing more.
TEST_F(MainPageEditing, a_typed_main_volume_is_sent_once_per_change) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  kit::CControlUI* edit = pm.FindControl("edit_main_volume");
  kit::CControlUI* elsewhere = pm.FindControl("edit_acc");
  ASSERT_TRUE(edit && elsewhere);
  struct Step {
    const char* typed;
    std::vector<std::vector<std::uint8_t>> sent;
  } steps[] = {{"50", {{16}}}, {"50", {}}, {"40", {{26}}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    unit_.Recorder().Clear();
    TypeAndEnter(wnd, "edit_main_volume", step.typed);
    Drain(wnd);
    pm.SetFocus(elsewhere);  // the edit loses the focus
    Drain(wnd);
    EXPECT_EQ(Sent(device::DSP_VOLUME), step.sent);
    EXPECT_EQ(edit->GetText(), wnd.manager().MainVolumeFieldText(std::atoi(step.typed)));
  }
}

// The focus arriving at a value edit of the page or leaving it commits only a
// changed value, and Enter on the value the unit holds sends nothing: a
// typed change reaches the unit once, whichever way the user commits it.
TEST_F(MainPageEditing, focus_and_enter_send_a_typed_value_once) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  model::Profile& p = wnd.manager().profile();
  for (int ch = 0; ch < model::kMaxEqChannels; ++ch) {
    p.linkGroup[ch] = 0;
    p.delayLinkGroup[ch] = 0;
    p.outChannels[ch].mute = 0;
  }
  p.linkMode = 0;
  SettlePastThrottles(wnd);
  // The DSP writes the unit received since the last call: "group/command".
  const auto writes = [&] {
    std::vector<std::string> out;
    for (const emulator::Frame& f : unit_.Recorder().Received())
      if (f.group == device::group::DSP && f.op == device::OP_SET)
        out.push_back(std::to_string(f.group) + "/" + std::to_string(f.command));
    unit_.Recorder().Clear();
    return out;
  };
  const struct {
    const char* field;
    const char* typed;
    const char* elsewhere;  // where the user clicks afterwards
  } cases[] = {
      {"edit_main_volume", "30", "edit_ch_delay_2"}, {"edit_ch_volume_2", "-7", "edit_main_volume"},
      {"edit_ch_volume", "-8", "edit_main_volume"},  {"edit_ch_delay_2", "3", "edit_ch_volume_2"},
      {"edit_ch_delay_3", "1", "edit_ch_delay_2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto* edit = pm.FindControlAs<kit::CEditUI>(c.field);
    ASSERT_NE(edit, nullptr);
    pm.SetFocus(nullptr);
    SettlePastThrottles(wnd);
    writes();
    ClickOn(wnd, c.field);
    SettlePastThrottles(wnd);
    EXPECT_EQ(pm.GetFocus(), edit);
    EXPECT_EQ(writes(), std::vector<std::string>{}) << "the click into the edit";
    kit::testing::Key(wnd, kit::VK_RETURN);
    SettlePastThrottles(wnd);
    EXPECT_EQ(writes(), std::vector<std::string>{}) << "Enter on the value held";
    TypeAndEnter(wnd, c.field, c.typed);
    SettlePastThrottles(wnd);
    const std::vector<std::string> sent = writes();
    EXPECT_EQ(sent.size(), 1u) << "the typed value, once: " << ::testing::PrintToString(sent);
    const std::string shown = edit->GetText();
    ClickOn(wnd, c.elsewhere);
    SettlePastThrottles(wnd);
    EXPECT_EQ(writes(), std::vector<std::string>{}) << "the focus leaving";
    EXPECT_EQ(edit->GetText(), shown);
  }
}

// The ACC level typed on the page reaches the unit as one MCU write.
TEST_F(MainPageEditing, typed_acc_level_reaches_the_unit) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  unit_.Recorder().Clear();
  // This model's page keeps the ACC edit hidden: its notifications stand for
  // the typing.
  kit::CControlUI* edit = pm.FindControl("edit_acc");
  ASSERT_NE(edit, nullptr);
  edit->SetText("5");
  pm.SendNotify(edit, "return");
  pm.SendNotify(edit, "valuechangedup");
  Drain(wnd);
  std::vector<std::vector<std::uint8_t>> acc;
  for (const emulator::Frame& f : unit_.Recorder().Received()) {
    if (f.group == device::group::MCU && f.command == device::MCU_ACC && f.op == device::OP_SET)
      acc.push_back(f.payload);
  }
  EXPECT_EQ(acc, (std::vector<std::vector<std::uint8_t>>{{5}, {6}}));
  EXPECT_EQ(wnd.manager().profile().acc, 6);
  EXPECT_EQ(edit->GetText(), "6");
  // A text that is no value is refused: nothing is sent, the level held shows.
  unit_.Recorder().Clear();
  for (const char* text : {"", "abc", "2,5"}) {
    edit->SetText(text);
    pm.SendNotify(edit, "return");
    Drain(wnd);
    EXPECT_EQ(edit->GetText(), "6") << '"' << text << '"';
  }
  for (const emulator::Frame& f : unit_.Recorder().Received())
    EXPECT_NE(f.op, device::OP_SET) << "sent " << int(f.group) << "/" << int(f.command);
  EXPECT_EQ(wnd.manager().profile().acc, 6);
}

// ---- an installer's session: what reaches the unit, what reads back --------

// Confirms every message box that opens while it lives (from a timer, while
// a handler of the main page runs the box's modal loop).
class BoxConfirmer : public kit::testing::TestWindow {
 public:
  BoxConfirmer() : TestWindow(R"(<Window size="50,50"><Control/></Window>)") {
    EXPECT_TRUE(CreateHidden());
    EXPECT_TRUE(platform::SetTimer(GetHWND(), 79, platform::Millis(10)));
  }
  ~BoxConfirmer() override { DestroyWindow(); }
  int confirmed = 0;
  kit::ARGB confirm_fill = 0;       // of the last box confirmed
  std::vector<std::string> titles;  // of every box confirmed
  std::vector<std::string> acts;    // the confirm button's text of every box confirmed
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 79) return 0;
    bHandled = true;
    auto* box = dynamic_cast<kit::WindowImplBase*>(
        kit::CWindowWnd::FromHandle(kit::FindWindowByTitle("msgwnd")));
    kit::CControlUI* confirm = box ? box->GetPaintManager().FindControl("confirm_btn") : nullptr;
    if (!confirm) return 0;
    ++confirmed;
    confirm_fill = confirm->GetBkColor();
    if (kit::CControlUI* title = box->GetPaintManager().FindControl("MessageTitle"))
      titles.push_back(title->GetText());
    acts.push_back(confirm->GetText());
    kit::testing::Click(*box, kit::testing::Centre(*confirm));
    return 0;
  }
};

// The band type list holds every type at its own index: each item chosen from
// the list sends and stores its type, and a type the unit reports shows.
TEST_F(MainPageEditing, each_band_type_chosen_from_the_list_reaches_the_unit) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 2);
  auto* chart = dynamic_cast<UIEqualizer*>(pm.FindControl("equalizer"));
  ASSERT_NE(chart, nullptr);
  PickBand(wnd, 3);
  SettlePastThrottles(wnd);
  ASSERT_EQ(chart->GetSelectedBand(), 3);
  model::Profile& p = wnd.manager().profile();
  const char* texts[] = {"${eq_peak}", "${eq_all_pass}", "${eq_low_shelf}", "${eq_high_shelf}"};
  for (int type : {1, 2, 3, 0}) {
    SCOPED_TRACE(texts[type]);
    unit_.Recorder().Clear();
    ChooseItem(wnd, "comb_eq_type", type);
    Drain(wnd);
    const model::EqBand band = p.GetChannelEqBands(2)[3];
    EXPECT_EQ(band.type, type);
    EXPECT_EQ(pm.FindControl("comb_eq_type")->GetText(), texts[type]);
    const auto eq = Sent(device::DSP_EQ_CH);
    ASSERT_FALSE(eq.empty());
    EXPECT_EQ(eq.back(), EqWrite(wnd, 2, 3, band));
    WithUnit([&](const emulator::DspStateView& unit) { EXPECT_EQ(unit.EqBand(2, 3).type, type); });
  }
  // A high shelf the unit reports shows as one.
  model::EqBand shelf = p.GetChannelEqBands(2)[3];
  shelf.freq = 8000;
  shelf.q = 5.8f;
  shelf.gain = 3.0f;
  shelf.type = 3;
  unit_.SendReport(EqReport(wnd, 2, 3, shelf));
  EXPECT_TRUE(WaitFor([&] { return p.GetChannelEqBands(2)[3].type == 3; }));
  SettlePastThrottles(wnd);
  EXPECT_EQ(pm.FindControl("comb_eq_type")->GetText(), "${eq_high_shelf}");
}

// A bridge button shows the pair's bridge after every click, fast clicks
// too, and every click changes the right channel once.
TEST_F(MainPageEditing, bridge_button_shows_the_bridge_after_every_click) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  model::Profile& p = wnd.manager().profile();
  auto* option = dynamic_cast<kit::COptionUI*>(pm.FindControl("bridge_checkbox_0"));
  ASSERT_NE(option, nullptr);
  ASSERT_EQ(p.bridgeOutputs[0], 0);
  const int left_type = p.outputs[0];
  const int right_type = p.outputs[1];
  unit_.Recorder().Clear();
  // Three clicks, each before the page had time for anything else.
  std::vector<int> shown;
  for (int click = 0; click < 3; ++click) {
    ClickOn(wnd, "bridge_checkbox_0");
    EXPECT_EQ(option->IsSelected(), p.bridgeOutputs[0] != 0) << "click " << click;
    shown.push_back(p.bridgeOutputs[0]);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 0, 1}));
  SettlePastThrottles(wnd);
  EXPECT_TRUE(WaitFor([&] { return !wnd.is_loading_shown(); }));
  EXPECT_TRUE(option->IsSelected());
  // The right channel's type: left's when bridged, its own when unbridged.
  std::vector<std::vector<std::uint8_t>> right_types;
  for (const auto& payload : Sent(device::DSP_CH_TYPE))
    if (payload.size() == 5 && payload[2] == 1) right_types.push_back(payload);
  const auto type_of_right = [](int type) {
    return std::vector<std::uint8_t>{0, 0, 1, 1, static_cast<std::uint8_t>(type)};
  };
  EXPECT_EQ(right_types,
            (std::vector<std::vector<std::uint8_t>>{
                type_of_right(left_type), type_of_right(right_type), type_of_right(left_type)}));
  WithUnit([](const emulator::DspStateView& unit) {
    EXPECT_EQ(unit.ChannelByte(emulator::dsp::kOutputBridge, 0), 1);
  });
  // The bridged partner is highlighted with the current channel.
  for (int ch : {0, 1}) {
    auto* button = dynamic_cast<CSButtonUI*>(pm.FindControl(platform::Format("ch_enable_%d", ch)));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->IsSelected()) << "ch_enable_" << ch;
  }
  // One more click unbridges, and the button says so.
  ClickOn(wnd, "bridge_checkbox_0");
  SettlePastThrottles(wnd);
  EXPECT_EQ(p.bridgeOutputs[0], 0);
  EXPECT_FALSE(option->IsSelected());
}

// The main volume: typed values are sent as the unit's attenuation byte; the
// unit reports them back as the same volume; values outside the slider are
// held to it on the way to the unit (a file's or the default -5).
TEST_F(MainPageEditing, main_volume_reaches_the_unit_in_range_and_reads_back_as_set) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  kit::CControlUI* edit = pm.FindControl("edit_main_volume");
  auto* slider = dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_main_volume"));
  ASSERT_TRUE(edit && slider);
  struct Case {
    const char* typed;
    int shown;
    std::uint8_t byte;
  } cases[] = {{"0", 0, 66}, {"50", 50, 16}, {"66", 66, 0}, {"-5", 0, 66}, {"80", 66, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    unit_.Recorder().Clear();
    TypeAndEnter(wnd, "edit_main_volume", c.typed);
    Drain(wnd);
    EXPECT_EQ(Sent(device::DSP_VOLUME), (std::vector<std::vector<std::uint8_t>>{{c.byte}}));
    WithUnit([&](const emulator::DspStateView& unit) { EXPECT_EQ(unit.MainVolumeByte(), c.byte); });
    // The unit asked: what it reports is the volume that was set.
    edit->SetText("");
    wnd.manager().link().Get_Main_Volume();
    ASSERT_TRUE(WaitFor([&] { return !edit->GetText().empty(); }));
    EXPECT_EQ(edit->GetText(), wnd.manager().MainVolumeFieldText(c.shown));
    EXPECT_EQ(slider->GetValue(), c.shown);
    EXPECT_EQ(wnd.manager().profile().mainVolume, c.shown);
  }
}

// The bypass button and the chart show a bypassed channel one way, whether
// the user bypassed it or the unit reported it: the button deselected with
// the restore text, the curve flat and the band points at 0 dB.
TEST_F(MainPageEditing, bypass_shows_one_way_after_an_edit_and_after_a_read) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  model::Profile& p = wnd.manager().profile();
  SelectChannel(wnd, 0);
  kit::CControlUI* freq = pm.FindControl("eq_freq_3");
  ASSERT_NE(freq, nullptr);
  TypeAndEnter(wnd, "eq_freq_3", "1000");
  DragBand(wnd, 3, 6.0f);
  SettlePastThrottles(wnd);
  auto* bypass = dynamic_cast<CSButtonUI*>(pm.FindControl("btn_bypass"));
  auto* chart = dynamic_cast<UIEqualizer*>(pm.FindControl("equalizer"));
  ASSERT_TRUE(bypass && chart);
  EXPECT_TRUE(bypass->IsSelected()) << "the EQ plays";
  const std::vector<int> playing = MiddleCurve(wnd);
  ASSERT_FALSE(playing.empty());

  {
    BoxConfirmer confirmer;
    ClickOn(wnd, "btn_bypass");
    EXPECT_EQ(confirmer.confirmed, 1);
  }
  SettlePastThrottles(wnd);
  ASSERT_EQ(p.outChannels[0].bypass, 1);
  const auto look = [&] {
    std::vector<int> curve = MiddleCurve(wnd);  // paints: the points are laid out
    return std::tuple(bypass->IsSelected(), bypass->GetText(), curve, chart->GetBandPoint(3).y);
  };
  const auto edited = look();
  EXPECT_FALSE(std::get<0>(edited));
  EXPECT_NE(std::get<2>(edited), playing);
  const int zero = static_cast<int>(std::lround(chart->GainToY(0.0f)));
  for (int y : std::get<2>(edited)) EXPECT_NEAR(y, zero, 1) << "flat";
  EXPECT_NEAR(std::get<3>(edited), zero, 1) << "the band point at 0 dB";

  // The unit reports the bypass and the band, as a read does.
  const model::EqBand band = p.GetChannelEqBands(0)[3];
  unit_.SendReport({static_cast<std::uint8_t>(emulator::Group::kDsp),
                    emulator::dsp::kEqBypass,
                    static_cast<std::uint8_t>(emulator::Op::kUpdate),
                    {0, 0, 0, 0, 1}});
  unit_.SendReport(EqReport(wnd, 0, 3, band));
  SettlePastThrottles(wnd);
  EXPECT_EQ(look(), edited);

  // Saved to a scene file and loaded back: the same again.
  PrivateWorkingFolder cwd;
  ScriptedFileDialogs dialogs;
  dialogs.answers = {cwd.path() / "bypassed.spf", cwd.path() / "bypassed.spf"};
  wnd.OnMenuItem("scene_item_save_file", "", 0);
  wnd.OnMenuItem("scene_item_load_file", "", 0);
  EXPECT_TRUE(WaitFor([&] { return !wnd.is_loading_shown(); }));
  Drain(wnd);
  ASSERT_EQ(dialogs.answers.size(), 0u);
  ASSERT_EQ(p.outChannels[0].bypass, 1);
  EXPECT_EQ(look(), edited);
}

// The main page's questions are titled by their subject, as the boxes show
// them: the output lock and unlock, the EQ bypass and its restore, the EQ
// reset and the output reset.
TEST_F(MainPageEditing, the_main_page_questions_are_titled_by_their_subject) {
  CMainWnd& wnd = OpenConnected();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 0);
  DragBand(wnd, 3, 6.0f);  // a gain, so the bypass asks
  SettlePastThrottles(wnd);
  const struct {
    const char* button;
    const char* title;
  } asked[] = {
      {"btn_lock_output", "${output_lock_title}"},
      {"btn_lock_output", "${output_lock_title}"},
      {"btn_bypass", "${eq_bypass_title}"},
      {"btn_bypass", "${eq_bypass_title}"},
      {"btn_reset_eq", "${reset_eq}"},
      {"btn_reset_output", "${reset_output}"},
  };
  for (const auto& a : asked) {
    SCOPED_TRACE(a.button);
    boxes_.titles.clear();
    BoxConfirmer confirmer;
    ClickOn(wnd, a.button);
    SettlePastThrottles(wnd);
    // Drawn, or asked through the program's box service (the warnings).
    std::vector<std::string> titles = confirmer.titles;
    titles.insert(titles.end(), boxes_.titles.begin(), boxes_.titles.end());
    EXPECT_EQ(titles, std::vector<std::string>{a.title});
  }
}

// The main page's questions name their act on the button that accepts them,
// as the boxes show them: never a plain OK beside Cancel.
TEST_F(MainPageEditing, the_main_page_questions_name_their_act) {
  CMainWnd& wnd = OpenConnected();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 0);
  DragBand(wnd, 3, 6.0f);  // a gain, so the bypass asks
  SettlePastThrottles(wnd);
  const struct {
    const char* button;
    const char* act;
  } asked[] = {
      {"btn_lock_output", "${lock}"},
      {"btn_lock_output", "${unlock}"},
      {"btn_bypass", "${bypass}"},
      {"btn_bypass", "${restore}"},
  };
  for (const auto& a : asked) {
    SCOPED_TRACE(a.act);
    BoxConfirmer confirmer;
    ClickOn(wnd, a.button);
    SettlePastThrottles(wnd);
    EXPECT_EQ(confirmer.acts, std::vector<std::string>{a.act});
  }
}

// After "Reset outputs" the outputs are neither linked nor locked, and every
// channel's link group buttons work again.
TEST_F(MainPageEditing, reset_outputs_enables_the_link_group_buttons) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  model::Profile& p = wnd.manager().profile();
  wnd.OnMenuItem("output_menu_front_left_high_freq", "", 0);
  wnd.OnMenuItem("output_menu_front_right_high_freq", "", 1);
  SettlePastThrottles(wnd);
  AnsweringOwner owner;
  ASSERT_TRUE(owner.CreateHidden());
  owner.choice = "check_box_0";
  ASSERT_TRUE(platform::SetTimer(owner.GetHWND(), 77, platform::Millis(20)));
  ClickOn(wnd, "btn_link_output");
  SettlePastThrottles(wnd);
  owner.DestroyWindow();
  ASSERT_EQ(p.linkMode, 1);
  const auto enabled = [&] {
    std::string out;
    for (int ch = 0; ch < 8; ++ch) {
      for (const char* prefix : {"ch_synchronize_", "delay_link_"}) {
        kit::CControlUI* c = pm.FindControl(prefix + std::to_string(ch));
        out += c && c->IsEnabled() ? "1" : "0";
      }
    }
    return out;
  };
  ASSERT_EQ(enabled(), std::string(16, '0')) << "linked outputs wait with link groups";

  {
    BoxConfirmer confirmer;  // the default layout
    ClickOn(wnd, "btn_reset_output");
    EXPECT_EQ(confirmer.confirmed, 1);
    // Resetting every output cannot be undone: asked in the warning colour.
    EXPECT_EQ(confirmer.confirm_fill, 0xFFE5534Bu);
  }
  SettlePastThrottles(wnd);
  EXPECT_TRUE(WaitFor([&] { return !wnd.is_loading_shown(); }));
  EXPECT_EQ(p.linkMode, 0);
  EXPECT_EQ(p.lockMode, 0);
  EXPECT_EQ(enabled(), std::string(16, '1'));
}

// The "Current channel" panel's level slider follows a drag of the current
// channel's own strip slider, as its text does.
TEST_F(MainPageEditing, panel_level_slider_follows_a_strip_slider_drag) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 2);
  auto* strip = dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_ch_volume_2"));
  auto* panel = dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_ch_volume"));
  ASSERT_TRUE(strip && panel);
  pm.UpdateLayout();
  const kit::Rect thumb = strip->GetThumbRect();
  kit::Point at{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  kit::testing::Press(wnd, at);
  ASSERT_TRUE(strip->IsCaptured());
  for (int step = 0; step < 3; ++step) {
    at.x -= 8;
    kit::testing::Move(wnd, at);
    EXPECT_LT(strip->GetValue(), 0) << "step " << step;
    EXPECT_EQ(panel->GetValue(), strip->GetValue()) << "step " << step;
    EXPECT_EQ(pm.FindControl("edit_ch_volume")->GetText(),
              pm.FindControl("edit_ch_volume_2")->GetText());
  }
  kit::testing::Release(wnd, at);
  SettlePastThrottles(wnd);
  EXPECT_EQ(panel->GetValue(), strip->GetValue());
  EXPECT_FLOAT_EQ(wnd.manager().profile().outChannels[2].gain, strip->GetValue() / 10.0f);
}

// A shelf stored at 0 Hz shelves nothing: the chart draws the channel flat.
TEST_F(MainPageEditing, a_shelf_stored_at_zero_hertz_is_drawn_flat) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 2);
  model::Profile& p = wnd.manager().profile();
  model::EqBand shelf = p.GetChannelEqBands(2)[3];
  shelf.freq = 0;
  shelf.q = 5.8f;
  shelf.gain = 6.0f;
  shelf.type = 3;
  unit_.SendReport(EqReport(wnd, 2, 3, shelf));
  ASSERT_TRUE(WaitFor([&] { return p.GetChannelEqBands(2)[3].type == 3; }));
  SettlePastThrottles(wnd);
  ASSERT_EQ(p.GetChannelEqBands(2)[3].freq, 0);
  auto* chart = dynamic_cast<UIEqualizer*>(pm.FindControl("equalizer"));
  ASSERT_NE(chart, nullptr);
  const std::vector<int> curve = MiddleCurve(wnd);
  const int zero = static_cast<int>(std::lround(chart->GainToY(0.0f)));
  ASSERT_FALSE(curve.empty());
  for (int y : curve) EXPECT_NEAR(y, zero, 1) << "flat";
}

// At every scale the bridge buttons and each strip's buttons keep their
// whole box inside their row, and a list with hidden items opens with one
// row per shown item.
TEST_F(MainPageEditing, bridge_and_strip_buttons_fit_and_lists_have_no_blank_rows) {
  for (int dpi : {96, 120, 144}) {
    SCOPED_TRACE(dpi);
    ScopedScreenFitDpi scale([dpi] { return dpi; });
    CMainWnd& wnd = OpenConnected();
    kit::CPaintManagerUI& pm = wnd.GetPaintManager();
    pm.NeedUpdate();
    pm.UpdateLayout();
    std::vector<std::string> names;
    for (int pair = 0; pair < 4; ++pair)
      names.push_back(platform::Format("bridge_checkbox_%d", pair));
    for (int ch = 0; ch < 8; ++ch) {
      for (const char* prefix :
           {"ch_mute_", "ch_solo_", "ch_phase_", "ch_synchronize_", "delay_link_"})
        names.push_back(prefix + std::to_string(ch));
    }
    for (const std::string& name : names) {
      kit::CControlUI* c = pm.FindControl(name);
      ASSERT_NE(c, nullptr) << name;
      if (!c->IsVisible()) continue;
      const kit::Rect box = c->GetPos();
      const kit::Rect row = c->GetParent()->GetPos();
      EXPECT_GE(box.Width(), c->Scale(20)) << name << " keeps its width";
      EXPECT_LE(box.right, row.right) << name;
      EXPECT_GE(box.left, row.left) << name;
    }
    if (dpi == 96) {
      // Linkwitz-Riley high-pass: only the even slopes are offered.
      SelectChannel(wnd, 2);
      ChooseItem(wnd, "hp_type", 2);
      auto* slopes = dynamic_cast<kit::CComboUI*>(pm.FindControl("hp_slop"));
      ASSERT_NE(slopes, nullptr);
      int shown = 0;
      for (int i = 0; i < slopes->GetCount(); ++i) shown += slopes->GetItemAt(i)->IsVisible();
      ASSERT_LT(shown, slopes->GetCount()) << "some slopes are hidden";
      kit::testing::Click(wnd, kit::testing::Centre(*slopes));
      ASSERT_TRUE(slopes->IsDroppedDown());
      const int row = slopes->Scale(slopes->GetListInfo().item_height);
      EXPECT_EQ(slopes->GetDropWindow()->GetWindowRect().Height(),
                std::min(row * shown + 2, slopes->Scale(slopes->GetDropBoxSize().cy)));
      slopes->CloseDropDown();
      Pump();
    }
    wnd_->DestroyWindow();
    Pump();
    wnd_.reset();
  }
}

// End to end: an installer's session. Band types chosen from the list, a
// pair bridged and unbridged three times quickly and bridged again, the main
// volume set to 0, 50 and 66; then a reconnect, a scene file saved and loaded
// back. The unit gets exactly these writes, and the unit, the window and the
// file agree on every value throughout.
TEST_F(MainPageEditing, a_session_agrees_on_the_unit_in_the_window_and_in_its_file) {
  PrivateWorkingFolder cwd;
  ScriptedFileDialogs dialogs;
  CMainWnd* wnd = &OpenConnected();
  Drain(*wnd);
  model::Profile* p = &wnd->manager().profile();

  // Band types, each chosen from the list for a band picked on the chart.
  SelectChannel(*wnd, 2);
  const std::pair<int, int> types[] = {{3, 3}, {6, 2}, {9, 1}, {12, 0}};
  for (const auto& [band, type] : types) {
    SCOPED_TRACE(band);
    auto* chart = dynamic_cast<UIEqualizer*>(wnd->GetPaintManager().FindControl("equalizer"));
    ASSERT_NE(chart, nullptr);
    PickBand(*wnd, band);
    Drain(*wnd);
    ASSERT_EQ(chart->GetSelectedBand(), band);
    unit_.Recorder().Clear();
    ChooseItem(*wnd, "comb_eq_type", type == 0 ? 1 : type);
    if (type == 0) ChooseItem(*wnd, "comb_eq_type", 0);
    Drain(*wnd);
    const model::EqBand held = p->GetChannelEqBands(2)[band];
    EXPECT_EQ(held.type, type);
    const auto eq = Sent(device::DSP_EQ_CH);
    ASSERT_FALSE(eq.empty());
    EXPECT_EQ(eq.back(), EqWrite(*wnd, 2, band, held));
  }

  // "7+8" bridged and unbridged three times, quickly, then bridged.
  unit_.Recorder().Clear();
  const int left_type = p->outputs[6];
  const int right_type = p->outputs[7];
  auto* bridge =
      dynamic_cast<kit::COptionUI*>(wnd->GetPaintManager().FindControl("bridge_checkbox_3"));
  ASSERT_NE(bridge, nullptr);
  for (int click = 0; click < 7; ++click) {
    ClickOn(*wnd, "bridge_checkbox_3");
    EXPECT_EQ(p->bridgeOutputs[3], click % 2 == 0 ? 1 : 0) << "click " << click;
    EXPECT_EQ(bridge->IsSelected(), p->bridgeOutputs[3] != 0) << "click " << click;
  }
  Drain(*wnd);
  EXPECT_TRUE(WaitFor([&] { return !wnd->is_loading_shown(); }));
  std::vector<std::vector<std::uint8_t>> right_types, expected_types;
  for (const auto& payload : Sent(device::DSP_CH_TYPE))
    if (payload.size() == 5 && payload[2] == 7) right_types.push_back(payload);
  for (int click = 0; click < 7; ++click)
    expected_types.push_back(
        {0, 0, 7, 7, static_cast<std::uint8_t>(click % 2 == 0 ? left_type : right_type)});
  EXPECT_EQ(right_types, expected_types) << "each click changes channel 8 once";
  // The bridge write: scene 0, source 0, one byte per pair.
  const auto bridge_write = [](int count, bool bridged) {
    std::vector<std::uint8_t> v{0, 0, static_cast<std::uint8_t>(count)};
    for (int pair = 0; pair < count; ++pair) v.push_back(pair == 3 && bridged ? 1 : 0);
    return v;
  };
  const auto bridges = Sent(device::DSP_OUPUT_BRIDGE);
  ASSERT_EQ(bridges.size(), 7u);
  const int pairs = bridges[0].size() > 2 ? bridges[0][2] : 0;
  ASSERT_GE(pairs, 4);
  for (int click = 0; click < 7; ++click)
    EXPECT_EQ(bridges[click], bridge_write(pairs, click % 2 == 0)) << "click " << click;

  // The main volume: 0, 50 and 66.
  unit_.Recorder().Clear();
  kit::CControlUI* volume = wnd->GetPaintManager().FindControl("edit_main_volume");
  ASSERT_NE(volume, nullptr);
  for (const char* typed : {"0", "50", "66"}) {
    TypeAndEnter(*wnd, "edit_main_volume", typed);
    Drain(*wnd);
  }
  EXPECT_EQ(Sent(device::DSP_VOLUME), (std::vector<std::vector<std::uint8_t>>{{66}, {16}, {0}}));
  Drain(*wnd);
  const model::Profile edited = *p;

  // What the unit holds is what the window holds.
  const auto unit_agrees = [&](const model::Profile& q) {
    for (int ch = 0; ch < 8; ++ch) ExpectUnitHoldsChannel(q, ch);
    WithUnit([&](const emulator::DspStateView& unit) {
      EXPECT_EQ(66 - unit.MainVolumeByte(), q.mainVolume);
      for (int pair = 0; pair < 4; ++pair)
        EXPECT_EQ(unit.ChannelByte(emulator::dsp::kOutputBridge, pair), q.bridgeOutputs[pair]);
    });
  };
  unit_agrees(edited);

  // A reconnect reads the same back.
  const auto window_agrees = [&](CMainWnd& w, const model::Profile& q) {
    kit::CPaintManagerUI& pm = w.GetPaintManager();
    const model::Profile& read = w.manager().profile();
    EXPECT_EQ(read.mainVolume, q.mainVolume);
    EXPECT_EQ(pm.FindControl("edit_main_volume")->GetText(), w.manager().MainVolumeFieldText(66));
    EXPECT_EQ(dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_main_volume"))->GetValue(), 66);
    for (int pair = 0; pair < 4; ++pair) {
      EXPECT_EQ(read.bridgeOutputs[pair], q.bridgeOutputs[pair]) << "pair " << pair;
      auto* option = dynamic_cast<kit::COptionUI*>(
          pm.FindControl(platform::Format("bridge_checkbox_%d", pair)));
      EXPECT_EQ(option->IsSelected(), q.bridgeOutputs[pair] != 0) << "pair " << pair;
    }
    for (int ch = 0; ch < 8; ++ch) {
      SCOPED_TRACE(ch);
      EXPECT_EQ(read.outputs[ch], q.outputs[ch]);
      EXPECT_FLOAT_EQ(read.outChannels[ch].gain, q.outChannels[ch].gain);
      EXPECT_NEAR(read.outChannels[ch].delay, q.outChannels[ch].delay, 1e-3);
      EXPECT_EQ(read.outChannels[ch].bypass, q.outChannels[ch].bypass);
      EXPECT_EQ(read.outChannels[ch].mute, q.outChannels[ch].mute);
      for (int b = 0; b < q.GetEqSize(ch); ++b) {
        const model::EqBand& x = read.GetChannelEqBands(ch)[b];
        const model::EqBand& y = q.GetChannelEqBands(ch)[b];
        EXPECT_EQ(std::tuple(x.freq, x.type), std::tuple(y.freq, y.type)) << "band " << b;
        EXPECT_NEAR(x.gain, y.gain, 0.051) << "band " << b;
        EXPECT_NEAR(x.q, y.q, 0.011) << "band " << b;
      }
    }
    // The current channel's bridged partner is highlighted with it.
    const int current = read.currOutChannel;
    for (int ch = 0; ch < 8; ++ch) {
      const bool partner = read.bridgeOutputs[ch / 2] != 0 && (ch ^ 1) == current;
      auto* button =
          dynamic_cast<CSButtonUI*>(pm.FindControl(platform::Format("ch_enable_%d", ch)));
      EXPECT_EQ(button->IsSelected(), ch == current || partner) << "ch_enable_" << ch;
    }
  };
  wnd_->DestroyWindow();
  Pump();
  wnd_.reset();
  wnd = &OpenConnected();
  SettlePastThrottles(*wnd);
  p = &wnd->manager().profile();
  window_agrees(*wnd, edited);

  // Saved to a file: the file holds what the window holds.
  dialogs.answers = {cwd.path() / "session"};
  wnd->OnMenuItem("scene_item_save_file", "", 0);
  const std::filesystem::path saved = cwd.path() / "session.spf";
  model::Profile file;
  ASSERT_TRUE(model::ProfileCodec().LoadSceneProfile(saved, file, false));
  EXPECT_EQ(file.mainVolume, 66);
  EXPECT_EQ(file.bridgeOutputs[3], 1);
  for (const auto& [band, type] : types) EXPECT_EQ(file.GetChannelEqBands(2)[band].type, type);

  // Something changed, then the file loaded back: the unit gets the file's
  // values, and unit, window and file agree again.
  volume = wnd->GetPaintManager().FindControl("edit_main_volume");
  TypeAndEnter(*wnd, "edit_main_volume", "20");
  ClickOn(*wnd, "bridge_checkbox_3");
  Drain(*wnd);
  EXPECT_TRUE(WaitFor([&] { return !wnd->is_loading_shown(); }));
  ASSERT_EQ(p->bridgeOutputs[3], 0);
  unit_.Recorder().Clear();
  dialogs.answers = {saved};
  wnd->OnMenuItem("scene_item_load_file", "", 0);
  EXPECT_TRUE(WaitFor([&] { return !wnd->is_loading_shown(); }));
  SettlePastThrottles(*wnd);
  EXPECT_EQ(Sent(device::DSP_VOLUME), (std::vector<std::vector<std::uint8_t>>{{0}}));
  const auto loaded_bridges = Sent(device::DSP_OUPUT_BRIDGE);
  ASSERT_FALSE(loaded_bridges.empty());
  EXPECT_EQ(loaded_bridges.back(), bridge_write(pairs, true));
  for (const auto& [band, type] : types) {
    const auto eq = Sent(device::DSP_EQ_CH);
    const auto want = EqWrite(*wnd, 2, band, file.GetChannelEqBands(2)[band]);
    EXPECT_NE(std::find(eq.begin(), eq.end(), want), eq.end()) << "band " << band;
  }
  window_agrees(*wnd, file);
  unit_agrees(*p);

  // A file holding the model's default main volume (-5, below the slider)
  // loads as the slider's bottom: the unit never gets more than 66.
  file.mainVolume = -5;
  ASSERT_TRUE(model::ProfileCodec().SaveSceneProfile(file, saved, false));
  unit_.Recorder().Clear();
  dialogs.answers = {saved};
  wnd->OnMenuItem("scene_item_load_file", "", 0);
  EXPECT_TRUE(WaitFor([&] { return !wnd->is_loading_shown(); }));
  Drain(*wnd);
  EXPECT_EQ(Sent(device::DSP_VOLUME), (std::vector<std::vector<std::uint8_t>>{{66}}));
}

// ---- how the page marks its states --------------------------------------

// The skin's colours the marks are drawn in.
constexpr kit::ARGB kAccent = 0xFF38B2A3;
constexpr kit::ARGB kWarning = 0xFFE5534B;
constexpr kit::ARGB kCaution = 0xFFE0A43A;

// What one control paints, as the screen shows it.
std::vector<kit::DrawCall> Drawn(CMainWnd& wnd, std::string_view name) {
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  pm.UpdateLayout();
  kit::CControlUI* control = pm.FindControl(name);
  EXPECT_NE(control, nullptr) << name;
  kit::RecordingCanvas canvas;
  if (control) control->DoPaint(canvas, control->GetPos());
  return canvas.calls();
}
bool Fills(const std::vector<kit::DrawCall>& calls, kit::ARGB colour) {
  return std::any_of(calls.begin(), calls.end(), [&](const kit::DrawCall& c) {
    return (c.op == kit::DrawOp::kFillRect && c.color == colour);
  });
}
// The width of the outline drawn in `colour` (0: none).
int Outline(const std::vector<kit::DrawCall>& calls, kit::ARGB colour) {
  for (const kit::DrawCall& c : calls)
    if (c.op == kit::DrawOp::kDrawRect && c.color == colour) return c.width;
  return 0;
}
kit::ARGB TextColour(const std::vector<kit::DrawCall>& calls) {
  for (const kit::DrawCall& c : calls)
    if (c.op == kit::DrawOp::kDrawText) return c.color;
  return 0;
}

// A muted channel shows it on its selector (a 2 px warning border) and on its
// level bars (a warning fill); unmuted, both look like any other channel's.
TEST_F(MainPageEditing, a_muted_channel_shows_on_its_selector_and_its_level_bars) {
  CMainWnd& wnd = OpenConnected();
  SettlePastThrottles(wnd);
  model::Profile& p = wnd.manager().profile();
  SelectChannel(wnd, 0);
  const auto marked = [&](int ch) {
    return std::tuple(Outline(Drawn(wnd, platform::Format("ch_enable_%d", ch)), kWarning),
                      Fills(Drawn(wnd, platform::Format("slider_ch_volume_%d", ch)), kWarning));
  };
  // A click on a mute toggle: the unit and the Profile hold the new mute.
  const auto click_mute = [&](std::string_view toggle, int held) {
    ClickOn(wnd, toggle);
    SettlePastThrottles(wnd);
    ASSERT_EQ(p.outChannels[5].mute, held);
    WithUnit([&](const emulator::DspStateView& unit) {
      EXPECT_EQ(unit.ChannelByte(emulator::dsp::kMuteChannel, 5), held);
    });
  };
  for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(marked(ch), std::tuple(0, false)) << ch;

  click_mute("ch_mute_5", 1);
  EXPECT_EQ(marked(5), std::tuple(2, true));
  EXPECT_EQ(marked(4), std::tuple(0, false)) << "its neighbour stays unmarked";
  EXPECT_FALSE(Fills(Drawn(wnd, "slider_ch_volume"), kWarning)) << "CH1's panel is not muted";

  // Made current, the panel's level bar shows the mute too; the selector
  // keeps its mark over the channel's fill.
  SelectChannel(wnd, 5);
  EXPECT_TRUE(Fills(Drawn(wnd, "slider_ch_volume"), kWarning));
  EXPECT_EQ(marked(5), std::tuple(2, true));

  // Unmuted from the panel's toggle: every mark goes.
  click_mute("ch_mute", 0);
  EXPECT_EQ(marked(5), std::tuple(0, false));
  EXPECT_FALSE(Fills(Drawn(wnd, "slider_ch_volume"), kWarning));
}

// Amber means the channel's EQ is bypassed: while the EQ plays the bypass
// button is a plain button. "Connected" is accent text on the button fill.
TEST_F(MainPageEditing, amber_marks_a_bypassed_eq_and_connected_is_quiet_text) {
  CMainWnd& wnd = OpenConnected();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 2);
  DragBand(wnd, 3, 6.0f);  // an EQ worth bypassing
  SettlePastThrottles(wnd);
  const auto connect = Drawn(wnd, "btnConnect");
  EXPECT_FALSE(Fills(connect, kAccent)) << "no solid accent block";
  EXPECT_EQ(TextColour(connect), kAccent);

  ASSERT_EQ(wnd.manager().profile().outChannels[2].bypass, 0);
  EXPECT_FALSE(Fills(Drawn(wnd, "btn_bypass"), kCaution)) << "the EQ plays";
  {
    BoxConfirmer confirmer;
    ClickOn(wnd, "btn_bypass");
    EXPECT_EQ(confirmer.confirmed, 1);
  }
  SettlePastThrottles(wnd);
  ASSERT_EQ(wnd.manager().profile().outChannels[2].bypass, 1);
  WithUnit([](const emulator::DspStateView& unit) {
    EXPECT_EQ(unit.ChannelByte(emulator::dsp::kEqBypass, 2), 1);
  });
  kit::testing::Move(wnd, {4, 4});  // the pointer leaves the button
  EXPECT_TRUE(Fills(Drawn(wnd, "btn_bypass"), kCaution)) << "bypassed";
  // Another channel's EQ plays: its button is calm again, and amber once more
  // on the bypassed channel.
  SelectChannel(wnd, 3);
  EXPECT_FALSE(Fills(Drawn(wnd, "btn_bypass"), kCaution));
  SelectChannel(wnd, 2);
  EXPECT_TRUE(Fills(Drawn(wnd, "btn_bypass"), kCaution));
}

// The current channel's panel names the channel, and its crossover rows read
// frequency, slope, type from left to right.
TEST_F(MainPageEditing, current_channel_panel_names_the_channel_and_reads_frequency_slope_type) {
  CMainWnd& wnd = OpenConnected();
  SettlePastThrottles(wnd);
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  for (int ch : {3, 7, 0}) {
    ClickOn(wnd, platform::Format("ch_enable_%d", ch));
    ASSERT_EQ(wnd.manager().profile().currOutChannel, ch);
    const std::vector<std::string> texts = [&] {
      kit::RecordingCanvas canvas;
      pm.UpdateLayout();
      kit::CControlUI* name = pm.FindControl("current_channel_name");
      if (name) name->DoPaint(canvas, name->GetPos());
      return canvas.Texts();
    }();
    EXPECT_EQ(texts, std::vector<std::string>{platform::Format("CH%d", ch + 1)});
  }
  // A channel made current by the controller, not by a click on the strip
  // (here a delay-link group picked from CH3's menu), renames the panel too.
  ClickOn(wnd, "ch_enable_7");
  wnd.OnMenuItem("delay_link_group_1", "1", 2);
  SettlePastThrottles(wnd);
  EXPECT_EQ(wnd.manager().profile().delayLinkGroup[2], 1);
  EXPECT_EQ(wnd.manager().profile().currOutChannel, 2);
  pm.UpdateLayout();
  EXPECT_EQ(pm.FindControl("current_channel_name")->GetText(), "CH3");
  for (const char* filter : {"hp", "lp"}) {
    const auto left = [&](const char* part) {
      kit::CControlUI* c = pm.FindControl(std::string(filter) + part);
      return c ? c->GetPos().left : -1;
    };
    EXPECT_LT(left("_freq"), left("_slop")) << filter;
    EXPECT_LT(left("_slop"), left("_type")) << filter;
  }
}

// An output type's name that does not fit its strip button ends in an
// ellipsis, and the button's tooltip then holds the whole name; a name that
// fits needs no tooltip.
TEST_F(MainPageEditing, a_cut_output_type_name_ends_in_an_ellipsis_with_the_name_in_the_tooltip) {
  CMainWnd& wnd = OpenConnected();
  SettlePastThrottles(wnd);
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  const struct {
    int channel;
    const char* item;
    const char* name;
  } cases[] = {
      {0, "output_menu_front_left_mid_low_freq", "Front left mid-woofer"},
      {1, "output_menu_front_right_mid_low_freq", "Front right mid-woofer"},
      {6, "output_menu_subwoof_left", "Subwoofer left"},
  };
  for (const auto& c : cases) wnd.OnMenuItem(c.item, "", c.channel);
  SettlePastThrottles(wnd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string button = platform::Format("ch_output_btn_%d", c.channel);
    kit::CControlUI* control = pm.FindControl(button);
    ASSERT_NE(control, nullptr);
    pm.UpdateLayout();
    EXPECT_EQ(pm.ToolTipAt(kit::testing::Centre(*control)), "") << "the strip has room for it";
    // Narrowed as a long name on a small screen would be.
    control->SetFixedWidth(48);
    pm.UpdateLayout();
    const auto calls = Drawn(wnd, button);
    const auto text = std::find_if(calls.begin(), calls.end(), [](const kit::DrawCall& d) {
      return d.op == kit::DrawOp::kDrawText;
    });
    ASSERT_NE(text, calls.end());
    EXPECT_EQ(text->text, c.name);
    EXPECT_TRUE(text->flags & kit::TextFlags::kEndEllipsis);
    EXPECT_EQ(pm.ToolTipAt(kit::testing::Centre(*control)), c.name);
    // A disabled button shows no tooltip.
    control->SetEnabled(false);
    EXPECT_EQ(pm.ToolTipAt(kit::testing::Centre(*control)), "");
    control->SetEnabled(true);
    control->SetFixedWidth(0);
  }
}

// The band grid's header shows the band picked on the chart in the accent;
// the others keep their quiet colour.
TEST_F(MainPageEditing, the_band_picked_on_the_chart_is_the_accent_in_the_band_header) {
  CMainWnd& wnd = OpenConnected();
  SettlePastThrottles(wnd);
  SelectChannel(wnd, 1);
  const kit::ARGB quiet = TextColour(Drawn(wnd, "pt_enable_6"));
  ASSERT_NE(quiet, kAccent);
  for (int band : {6, 2}) {
    PickBand(wnd, band);
    Pump();
    for (int b = 0; b < 8; ++b)
      EXPECT_EQ(TextColour(Drawn(wnd, platform::Format("pt_enable_%d", b))),
                b == band ? kAccent : quiet)
          << "band " << b << " with band " << band << " picked";
  }
}

}  // namespace
}  // namespace velmox::ui
