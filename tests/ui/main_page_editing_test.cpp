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
#include <vector>

#include "device/command_codes.h"
#include "device/device_registry.h"
#include "device/wire_values.h"
#include "emulator/dsp_state.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/combo.h"
#include "kit/menu.h"
#include "kit/slider.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "tests/ui/main_wnd_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/controls/equalizer.h"
#include "ui/main_wnd.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_link_sel_wnd.h"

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
  void Settle(CMainWnd& wnd) {
    // Past every throttle interval, then until the command queue drained.
    const auto end = std::chrono::steady_clock::now() + 700ms;
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(WaitFor([&] { return wnd.manager().link().IsQueueIdle(); }));
    Pump();
  }
};

std::string W(std::uint8_t command, int channel) {
  return std::to_string(command) + ":" + std::to_string(channel);
}

TEST_F(MainPageEditing, edits_reach_the_unit_in_order_and_match_the_profile) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  control::EqualizerManager& m = wnd.manager();
  Settle(wnd);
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
  kit::CControlUI* hp = pm.FindControl("hp_freq");
  ASSERT_NE(hp, nullptr);
  hp->SetText("150");
  pm.SendNotify(hp, "return");
  EXPECT_EQ(p.outChannels[2].crossover.GetHpFreq(), 150);
  Settle(wnd);
  // The crossover edit takes the focus from the volume edit, whose focus loss
  // commits it once more (the same value, sent again).
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{W(device::DSP_EQ_CH, 2), W(device::DSP_TRIM_CH, 2),
                                      W(device::DSP_TRIM_CH, 2), W(device::DSP_FILTER_SET, 2)}));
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
  Settle(wnd);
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
  kit::CPaintManagerUI& pm = first.GetPaintManager();
  Settle(first);
  SelectChannel(first, 2);
  DragBand(first, 3, -4.5f);
  ReleaseVolumeSlider(first, 2, -120);
  for (const auto& [field, text] : {std::pair{"hp_freq", "150"}, {"edit_ch_delay_2", "2.5"}}) {
    kit::CControlUI* control = pm.FindControl(field);
    ASSERT_NE(control, nullptr);
    control->SetText(text);
    pm.SendNotify(control, "return");
  }
  Settle(first);
  const model::Profile edited = first.manager().profile();

  wnd_->DestroyWindow();
  Pump();
  wnd_.reset();
  CMainWnd& second = OpenConnected();
  Settle(second);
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
  Settle(wnd);
  ReleaseVolumeSlider(wnd, 0, -120);
  SelectChannel(wnd, 2);
  auto* panel_slider = dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_ch_volume"));
  auto* own_slider = dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_ch_volume_2"));
  ASSERT_NE(panel_slider, nullptr);
  ASSERT_NE(own_slider, nullptr);
  EXPECT_EQ(pm.FindControl("edit_ch_volume")->GetText(), "0dB") << "channel 3, not channel 1";
  EXPECT_EQ(panel_slider->GetValue(), 0);

  unit_.Recorder().Clear();
  panel_slider->SetValue(-60);
  pm.SendNotify(panel_slider, "valuechanged");
  EXPECT_FLOAT_EQ(wnd.manager().profile().outChannels[2].gain, -6.0f);
  EXPECT_EQ(own_slider->GetValue(), -60);
  EXPECT_EQ(pm.FindControl("edit_ch_volume_2")->GetText(), "-6dB");
  EXPECT_EQ(pm.FindControl("edit_ch_volume")->GetText(), "-6dB");

  kit::CControlUI* panel_edit = pm.FindControl("edit_ch_volume");
  panel_edit->SetText("-20");
  pm.SendNotify(panel_edit, "return");
  EXPECT_FLOAT_EQ(wnd.manager().profile().outChannels[2].gain, -20.0f);
  EXPECT_EQ(own_slider->GetValue(), -200);
  Settle(wnd);  // the throttled level is sent (and lifts a mute) before the mute below

  auto* panel_mute = dynamic_cast<kit::COptionUI*>(pm.FindControl("ch_mute"));
  ASSERT_NE(panel_mute, nullptr);
  panel_mute->Selected(true, false);
  pm.SendNotify(panel_mute, "selectchanged");
  EXPECT_EQ(wnd.manager().profile().outChannels[2].mute, 1);
  auto* own_mute = dynamic_cast<kit::COptionUI*>(pm.FindControl("ch_mute_2"));
  ASSERT_NE(own_mute, nullptr);
  EXPECT_TRUE(own_mute->IsSelected());
  Settle(wnd);
  WithUnit([](const emulator::DspStateView& unit) {
    EXPECT_EQ(unit.Trim(2), 20.0);
    EXPECT_EQ(unit.ChannelByte(emulator::dsp::kMuteChannel, 2), 1);
  });

  SelectChannel(wnd, 0);
  EXPECT_EQ(pm.FindControl("edit_ch_volume")->GetText(), "-12dB");
  EXPECT_FALSE(panel_mute->IsSelected());
}

// The filter type lists show a type by one item whether the unit reported it
// or the channel was shown again by the editing handlers; a choice stores and
// sends the type of the item chosen.
TEST_F(MainPageEditing, a_filter_type_shows_one_item_after_a_report_and_after_a_channel_change) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  Settle(wnd);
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
  Settle(wnd);
  EXPECT_EQ(hp->GetText(), "Butterworth");
  EXPECT_EQ(wnd.manager().profile().outChannels[2].crossover.GetHpType(), 1);
  WithUnit([](const emulator::DspStateView& unit) {
    EXPECT_EQ(unit.Filter(2, emulator::kHighPassFilter).type, 1);
  });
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
  Settle(wnd);
  model::Profile& p = m.profile();

  // Channel 0 plays front left high, channel 1 front right high: a pair.
  wnd.OnMenuItem("output_menu_front_left_high_freq", "", 0);
  wnd.OnMenuItem("output_menu_front_right_high_freq", "", 1);
  // Channel 0 gets its own volume and band; the band is copied to channel 1.
  ReleaseVolumeSlider(wnd, 0, -60);
  SelectChannel(wnd, 0);
  DragBand(wnd, 5, -3.5f);
  Settle(wnd);
  ASSERT_EQ(p.outputs[0], 1);
  ASSERT_EQ(p.outputs[1], 7);

  // Linked, copying left to right.
  AnsweringOwner owner;
  ASSERT_TRUE(owner.CreateHidden());
  owner.choice = "check_box_0";
  ASSERT_TRUE(platform::SetTimer(owner.GetHWND(), 77, platform::Millis(20)));
  pm.SendNotify(pm.FindControl("btn_link_output"), "click");
  EXPECT_TRUE(owner.answered);
  Settle(wnd);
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
  Settle(wnd);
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
  Settle(wnd);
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
    field->SetText(c.other);
    pm.SendNotify(field, "return");
    Drain(wnd);
    const std::string before = field->GetText();
    unit_.SendReport(c.report);
    ASSERT_TRUE(WaitFor([&] { return field->GetText() != before; })) << "the report shows";
    const std::string reported = field->GetText();
    field->SetText(c.typed);
    pm.SendNotify(field, "return");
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
  Settle(wnd);
  model::Profile& p = m.profile();
  for (int ch = 0; ch < 8; ++ch) {
    p.delayLinkGroup[ch] = 0;
    p.linkGroup[ch] = 0;
    p.outChannels[ch].delay = 0;
  }
  p.linkMode = 0;
  wnd.OnMenuItem("output_menu_front_left_low_freq", "", 2);   // speaker 3
  wnd.OnMenuItem("output_menu_front_right_low_freq", "", 5);  // speaker 9
  Settle(wnd);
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

  left->SetText("100");
  pm.SendNotify(left, "return");
  EXPECT_EQ(left->GetText(), "100");
  EXPECT_NEAR(p.outChannels[2].delay, 100.0f * 15.0f / 519.0f, 1e-5);
  pm.SendNotify(pm.FindControl("speaker_9"), "click");
  EXPECT_EQ(p.currOutChannel, 5);
  pm.SendNotify(pm.FindControl("btn_delay_up"), "click");
  Settle(wnd);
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
  Settle(wnd);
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
  Settle(wnd);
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
  Settle(wnd);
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
  Settle(wnd);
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
  Settle(wnd);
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

// The ACC level typed on the page reaches the unit as one MCU write.
TEST_F(MainPageEditing, typed_acc_level_reaches_the_unit) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  Settle(wnd);
  unit_.Recorder().Clear();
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
}

}  // namespace
}  // namespace velmox::ui
