// The edits of the current channel's panel (level, high-pass, low-pass, the
// EQ bands) stand for the channel that is current. A value typed in one of
// them and not yet entered goes to the channel it was typed for, whatever
// makes another channel current before Enter: the wheel over another
// channel's strip slider while the edit keeps the keyboard, a click on
// that channel's button, a link group that takes the channel. Checked on
// the real main page, through its events, against the frames the emulated
// unit received once the link went idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "device/device_protocol.h"
#include "hid/device_change.h"
#include "device/wire_values.h"
#include "emulator/dsp_state.h"
#include "kit/edit.h"
#include "kit/slider.h"
#include "kit_test_support.h"
#include "platform/text.h"
#include "tests/dialogs/edits_over_main_window.h"

namespace velmox::dialogs {
namespace {

using ui::CMainWnd;

class PanelEditsChannel : public testing::EditsOverMainWindow {
 protected:
  // The trims the unit received since the last call, in order, as
  // {channel, trim byte}; the recorder is cleared.
  std::vector<std::pair<int, int>> TakeTrims() {
    std::vector<std::pair<int, int>> out;
    for (const emulator::Frame& f : unit_.Recorder().Received()) {
      if (f.op != device::OP_SET || f.command != device::DSP_TRIM_CH) continue;
      // scene, source, first channel, last channel, one trim byte each
      for (int ch = f.payload[2]; ch <= f.payload[3]; ++ch)
        out.emplace_back(ch, f.payload[4 + ch - f.payload[2]]);
    }
    unit_.Recorder().Clear();
    return out;
  }
  // The attenuation the unit holds for `channel`, in dB.
  double UnitTrim(int channel) {
    double trim = 0;
    unit_.WithState([&](emulator::AmplifierState& s) {
      trim = emulator::DspStateView(s).Trim(channel);
    });
    return trim;
  }
  // Until every change throttle of the page has sent what waited, and the
  // link went idle.
  static void SettleEdits(CMainWnd& main) {
    const control::ChannelEditState& s = main.manager().edit_state();
    EXPECT_TRUE(WaitFor([&] {
      return !s.ch_volume.pending() && !s.main_volume.pending() && !s.delay.pending() &&
             !s.eq_callback.pending() && !s.eq_pending && main.manager().link().IsQueueIdle();
    }));
    Pump();
  }
  static void ClickOn(CMainWnd& main, const std::string& name) {
    kit::CControlUI* c = main.GetPaintManager().FindControl(name);
    ASSERT_TRUE(c) << name;
    kit::testing::Click(main, kit::testing::Centre(*c));
  }
  static float Gain(CMainWnd& main, int channel) {
    return main.manager().profile().outChannels[channel].gain;
  }
};

// The steps the issue reported: CH1 current, a level typed in the panel, the
// wheel over CH2's strip slider, Enter.
TEST_F(PanelEditsChannel, a_level_typed_for_ch1_reaches_ch1_when_ch2s_strip_slider_turns_first) {
  CMainWnd& main = OpenConnected();
  kit::CPaintManagerUI& pm = main.GetPaintManager();
  ClickOn(main, "ch_enable_0");
  SettlePastThrottles(main);
  ASSERT_EQ(main.manager().profile().currOutChannel, 0);
  auto* level = pm.FindControlAs<kit::CEditUI>("edit_ch_volume");
  auto* strip = pm.FindControlAs<kit::CSliderUI>("slider_ch_volume_1");
  ASSERT_TRUE(level && strip);
  const float ch2_before = Gain(main, 1);
  ClickInto(main, main, *level);
  TakeTrims();
  kit::testing::TypeKeys(main, "-3");
  const int from = strip->GetValue();
  kit::testing::Wheel(main, kit::testing::Centre(*strip), -1);
  kit::testing::Wheel(main, kit::testing::Centre(*strip), -1);
  const int to = strip->GetValue();
  ASSERT_LT(to, from) << "the wheel turns CH2's slider";
  kit::testing::Key(main, kit::VK_RETURN);
  SettleEdits(main);

  // CH1 got the level typed for it, once; CH2 only levels its slider
  // stepped through, ending where the slider stands.
  std::vector<int> ch1, ch2;
  for (const auto& [ch, byte] : TakeTrims()) {
    if (ch == 0) ch1.push_back(byte);
    else if (ch == 1) ch2.push_back(byte);
    else ADD_FAILURE() << "a trim for CH" << ch + 1;
  }
  EXPECT_EQ(ch1, std::vector<int>{device::wire::TrimByte(3.0f)}) << "CH1 gets -3 dB";
  ASSERT_FALSE(ch2.empty());
  std::set<int> stepped;
  for (int p = to; p < from; ++p) stepped.insert(device::wire::TrimByte(-p / 10.0f));
  for (int byte : ch2) EXPECT_TRUE(stepped.contains(byte)) << "CH2 got trim byte " << byte;
  EXPECT_EQ(ch2.back(), device::wire::TrimByte(-to / 10.0f));
  EXPECT_FLOAT_EQ(Gain(main, 0), -3.0f);
  EXPECT_FLOAT_EQ(Gain(main, 1), to / 10.0f);
  EXPECT_NE(Gain(main, 1), ch2_before);
  EXPECT_EQ(UnitTrim(0), 3.0);
  EXPECT_EQ(UnitTrim(1), std::trunc(-to / 10.0));
}

// Every panel edit, and every way another channel becomes current while the
// edit holds typed text: the typed value goes to the channel it was typed
// for, and the channel made current keeps what it held (apart from what the
// way itself changes: its slider's steps).
TEST_F(PanelEditsChannel, every_panel_edit_commits_to_its_channel_whatever_makes_another_current) {
  struct PanelEdit {
    const char* edit;
    const char* before;  // entered for CH1 first
    const char* typed;
    // The value the channel holds, as the edit's text reads it.
    std::function<double(const model::Profile&, int channel)> held;
    double value;  // the typed value as the channel holds it
  };
  const PanelEdit edits[] = {
      {"edit_ch_volume", "-2", "-7", [](const model::Profile& p, int ch) { return p.outChannels[ch].gain; },
       -7.0},
      {"hp_freq", "100", "150",
       [](const model::Profile& p, int ch) { return p.outChannels[ch].crossover.GetHpFreq(); },
       150},
      {"lp_freq", "8000", "9000",
       [](const model::Profile& p, int ch) { return p.outChannels[ch].crossover.GetLpFreq(); },
       9000},
      {"eq_freq_1", "80", "90", [](const model::Profile& p, int ch) { return p.GetChannelEqBands(ch)[1].freq; },
       90},
      {"eq_q_2", "2", "3", [](const model::Profile& p, int ch) { return p.GetChannelEqBands(ch)[2].q; }, 3},
      {"eq_gain_3", "-2", "-4", [](const model::Profile& p, int ch) { return p.GetChannelEqBands(ch)[3].gain; },
       -4},
  };
  struct Way {
    const char* name;
    std::function<void(CMainWnd&, int channel)> make_current;
  };
  const Way ways[] = {
      {"the wheel over its strip slider",
       [](CMainWnd& main, int ch) {
         auto* strip = main.GetPaintManager().FindControlAs<kit::CSliderUI>(
             "slider_ch_volume_" + std::to_string(ch));
         ASSERT_TRUE(strip);
         kit::testing::Wheel(main, kit::testing::Centre(*strip), -1);
       }},
      {"a click on its button", [](CMainWnd& main, int ch) { ClickOn(main, "ch_enable_" + std::to_string(ch)); }},
      {"a link group given to it",
       [](CMainWnd& main, int ch) { main.OnMenuItem("link_group_1", "1", ch); }},
  };
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  const model::Profile& p = main.manager().profile();
  int other = 2;
  for (const Way& way : ways) {
    for (const PanelEdit& e : edits) {
      SCOPED_TRACE(std::string(e.edit) + ", then " + way.name);
      ClickOn(main, "ch_enable_0");
      SettleEdits(main);
      ASSERT_EQ(p.currOutChannel, 0);
      auto* edit = main.GetPaintManager().FindControlAs<kit::CEditUI>(e.edit);
      ASSERT_TRUE(edit);
      // The channel made current holds another value than the one typed.
      other = other == 2 ? 4 : 2;
      const double others_before = e.held(p, other);
      ASSERT_NE(others_before, e.value);
      // CH1 starts from another value than the one typed too.
      ClickInto(main, main, *edit);
      kit::testing::TypeKeys(main, e.before);
      kit::testing::Key(main, kit::VK_RETURN);
      SettleEdits(main);
      ASSERT_NE(e.held(p, 0), e.value);

      ClickInto(main, main, *edit);
      kit::testing::TypeKeys(main, e.typed);
      way.make_current(main, other);
      ASSERT_EQ(p.currOutChannel, other);
      kit::testing::Key(main, kit::VK_RETURN);
      SettleEdits(main);
      EXPECT_NEAR(e.held(p, 0), e.value, 1e-3) << "CH1 holds what was typed for it";
      if (std::string_view(e.edit) != "edit_ch_volume" || std::string_view(way.name).find("wheel") == std::string_view::npos) {
        EXPECT_NEAR(e.held(p, other), others_before, 1e-3) << "the other channel keeps its own";
      } else {
        EXPECT_NE(e.held(p, other), e.value) << "the other channel only took its slider's step";
      }
      // What the unit holds is what the page holds.
      EXPECT_EQ(UnitTrim(0), std::trunc(-Gain(main, 0)));
      EXPECT_EQ(UnitTrim(other), std::trunc(-Gain(main, other)));
      // Undone, for the next way.
      main.OnMenuItem("link_group_0", "0", other);
      SettleEdits(main);
    }
  }
}


// A value typed in the panel and not yet entered goes to the channel it was
// typed for before anything replaces the settings the panel shows: a scene
// file loaded from the menu (which makes its own channel current), the unit
// unplugged and plugged in again (a connect starts from the defaults, CH1
// current). After the load or the connect nothing typed is left: the edit
// shows what its channel now holds, Enter changes nothing, and the typed
// value reached no other channel, on the page or at the unit. The channel
// typed for is drawn from a seeded generator.
TEST_F(PanelEditsChannel, a_typed_value_never_outlives_a_load_or_a_reconnect_into_another_channel) {
  struct PanelEdit {
    const char* edit;
    const char* typed;
    std::function<double(const model::Profile&, int channel)> held;
    double value;  // the typed value as the channel holds it
  };
  const PanelEdit edits[] = {
      {"edit_ch_volume", "-7", [](const model::Profile& p, int ch) { return p.outChannels[ch].gain; },
       -7.0},
      {"hp_freq", "150",
       [](const model::Profile& p, int ch) { return p.outChannels[ch].crossover.GetHpFreq(); }, 150},
      {"lp_freq", "9000",
       [](const model::Profile& p, int ch) { return p.outChannels[ch].crossover.GetLpFreq(); }, 9000},
      {"eq_freq_1", "90", [](const model::Profile& p, int ch) { return p.GetChannelEqBands(ch)[1].freq; },
       90},
      {"eq_q_2", "3", [](const model::Profile& p, int ch) { return p.GetChannelEqBands(ch)[2].q; }, 3},
      {"eq_gain_3", "-4", [](const model::Profile& p, int ch) { return p.GetChannelEqBands(ch)[3].gain; },
       -4},
  };
  ui::PrivateWorkingFolder cwd;
  ui::ScriptedFileDialogs dialogs;
  CMainWnd* main = &OpenConnected();
  SettlePastThrottles(*main);
  // The scene file: CH1 current, every channel as the unit holds it now.
  ClickOn(*main, "ch_enable_0");
  SettleEdits(*main);
  const std::filesystem::path scene = cwd.path() / "scene.spf";
  dialogs.answers = {scene};
  main->OnMenuItem("scene_item_save_file", "", 0);
  ASSERT_TRUE(std::filesystem::exists(scene));
  const auto connected = [this](CMainWnd& wnd) {
    return WaitFor([&] {
      auto* button = wnd.GetPaintManager().FindControl("btnConnect");
      return button && button->GetText() == "${btn_connected}" && !wnd.is_loading_shown() &&
             wnd.manager().workers().running() == 0;
    }, std::chrono::seconds(30));
  };
  struct Way {
    const char* name;
    std::function<void(CMainWnd&)> replace;
  };
  const Way ways[] = {
      {"a scene file loaded",
       [&](CMainWnd& wnd) {
         dialogs.answers = {scene};
         wnd.OnMenuItem("scene_item_load_file", "", 0);
         EXPECT_TRUE(WaitFor([&] { return !wnd.is_loading_shown(); }));
       }},
      {"the unit plugged in again",
       [&](CMainWnd& wnd) {
         const std::u16string node = platform::Utf8ToUtf16(bus_.PathOf(unit_));
         bus_.Unplug(unit_);
         hid::BroadcastDeviceChange(hid::DBT_DEVICEREMOVECOMPLETE, node);
         EXPECT_TRUE(WaitFor([&] { return !wnd.manager().link().IsDeviceOpen(); }));
         bus_.Plug(unit_);
         hid::BroadcastDeviceChange(hid::DBT_DEVICEARRIVAL,
                                    platform::Utf8ToUtf16(bus_.PathOf(unit_)));
         EXPECT_TRUE(connected(wnd)) << "connected again";
       }},
  };
  std::mt19937 random(0x74C1);
  for (const Way& way : ways) {
    for (const PanelEdit& e : edits) {
      const int channel = 1 + static_cast<int>(random() % 5);  // never the one made current
      SCOPED_TRACE(std::string(e.edit) + " typed for CH" + std::to_string(channel + 1) + ", then " +
                   way.name);
      ClickOn(*main, "ch_enable_" + std::to_string(channel));
      SettleEdits(*main);
      const model::Profile& p = main->manager().profile();
      ASSERT_EQ(p.currOutChannel, channel);
      for (int ch = 0; ch < p.outChannelCount; ++ch) ASSERT_NE(e.held(p, ch), e.value) << ch;
      auto* edit = main->GetPaintManager().FindControlAs<kit::CEditUI>(e.edit);
      ASSERT_TRUE(edit);
      ClickInto(*main, *main, *edit);
      TakeTrims();
      kit::testing::TypeKeys(*main, e.typed);
      way.replace(*main);
      SettleEdits(*main);
      ASSERT_EQ(p.currOutChannel, 0) << "the load or the connect made CH1 current";
      EXPECT_NE(edit->GetText(), e.typed) << "the edit shows what CH1 holds, not what was typed";
      std::vector<double> held;
      for (int ch = 0; ch < p.outChannelCount; ++ch) held.push_back(e.held(p, ch));
      // Enter, as the user who typed would press it.
      main->GetPaintManager().SetFocus(edit);
      kit::testing::Key(*main, kit::VK_RETURN);
      SettleEdits(*main);
      for (int ch = 0; ch < p.outChannelCount; ++ch) {
        EXPECT_NEAR(e.held(p, ch), held[static_cast<std::size_t>(ch)], 1e-3)
            << "CH" << ch + 1 << " changed on Enter";
        EXPECT_NE(e.held(p, ch), e.value) << "CH" << ch + 1 << " holds the value typed for CH"
                                         << channel + 1;
      }
      // A level typed reached the unit for its own channel only, if at all,
      // and the unit holds what the page holds.
      const bool level = std::string_view(e.edit) == "edit_ch_volume";
      for (const auto& [ch, byte] : TakeTrims()) {
        if (level && byte == device::wire::TrimByte(static_cast<float>(-e.value))) {
          EXPECT_EQ(ch, channel) << "the typed level reached CH" << ch + 1;
        }
      }
      for (int ch = 0; ch < p.outChannelCount; ++ch)
        EXPECT_EQ(UnitTrim(ch), std::trunc(-Gain(*main, ch))) << "CH" << ch + 1;
    }
  }
}

}  // namespace
}  // namespace velmox::dialogs
