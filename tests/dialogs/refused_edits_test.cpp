// What reaches the unit from a value edit is only what the user typed as a
// value, over the real main window and every window its launchers open,
// against the emulated unit:
// - an empty field, a text without a number and "2,5", ended with Enter,
//   with Tab or with a click on another edit, send nothing, and the edit
//   shows the value it held again (never 0, the minimum or 2);
// - a value the unit reports while the user types into a main-page edit
//   (the knob, a read) does not break the typed digits: what was typed is
//   sent, and the edit then shows what the unit holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator/virtual_amplifier.h"
#include "emulator/wire.h"
#include "kit/edit.h"
#include "kit_test_support.h"
#include "model/profile.h"
#include "tests/dialogs/edits_over_main_window.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs {
namespace {

using ui::CMainWnd;

class RefusedEdits : public testing::EditsOverMainWindow {};

// The value edits of each window this model shows. A window's next edit in
// its row is the one clicked to leave an edit.
struct WindowEdits {
  const char* window;                         // window class ("" for the main page)
  testing::EditsOverMainWindow::Opener open;  // its launcher (none for the main page)
  std::vector<const char*> edits;
  int source = -1;  // the input source it is opened on (-1: as it is)
};

// Speakers 3 and 9 given to channels 3 and 6, so that the page shows their
// delay edits.
void ShowSpeakerDelays(CMainWnd& main) {
  main.OnMenuItem("output_menu_front_left_low_freq", "", 2);
  main.OnMenuItem("output_menu_front_right_low_freq", "", 5);
}

enum class End { kEnter, kTab, kClickOther };

const char* EndName(End end) {
  switch (end) {
    case End::kEnter:
      return "Enter";
    case End::kTab:
      return "Tab";
    case End::kClickOther:
      return "a click on another edit";
  }
  return "";
}

TEST_F(RefusedEdits, no_value_is_sent_and_the_edit_shows_what_it_held) {
  const WindowEdits windows[] = {
      {"",
       nullptr,
       {"edit_main_volume", "edit_ch_volume", "edit_ch_volume_1", "edit_ch_delay_1", "hp_freq",
        "lp_freq", "eq_freq_0", "eq_q_0", "eq_gain_0", "spk_delay_3"}},
      {"MixerWnd", ui::ShowMixerDialog, {"box_edit_0_0", "box_edit_1_0"}},
      // The cross-source gains show on the optical source.
      {"MixerWnd",
       ui::ShowMixerDialog,
       {"csm_vice_gain_edit_0", "box_edit_0_0"},
       model::kSourceOpt},
      {"KtvWnd",
       ui::ShowKtvDialog,
       {"edit_mic_volume", "edit_bgmusic_volume", "edit_echo_level", "edit_echo_delay",
        "edit_reverb_level", "edit_reverb_time", "edit_voice_changer", "edit_bass", "edit_treble"}},
      {"CustomEqWnd",
       ui::ShowCompressorDialog,
       {"edit_noise", "edit_ratio", "edit_attack_time", "edit_release_time", "edit_soft_knee"}},
      {"CompressorsOnWnd",
       ui::ShowCompressorsOnDialog,
       {"edit_threshold_0", "edit_attack_time_0", "edit_release_time_0", "edit_threshold_1"}},
      {"NoiseGateWnd", ui::ShowNoiseGateDialog, {"edit_noise_threshold", "edit_drc_gain"}},
      {"NoiseThresholdWnd", ui::ShowNoiseThresholdDialog, {"value_edt"}},
      {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, {"value_edt"}},
      {"PowerOnDelayWnd", ui::ShowPowerOnDelayDialog, {"edit_acc", "edit_remout_delay"}},
      {"CSAutoWnd", ui::ShowCSAutoDialog, {"edit_auto_0", "edit_auto_8"}},
      {"CustomEqWnd", ui::ShowCustomEqDialog, {"eq_freq_0", "eq_q_0", "eq_gain_0"}},
  };
  const char* const texts[] = {"", "abc", "2,5"};
  CMainWnd& main = OpenConnected();
  ShowSpeakerDelays(main);
  SettlePastThrottles(main);
  for (const WindowEdits& win : windows) {
    const int source = main.manager().profile().source;
    if (win.source >= 0) main.manager().profile().source = win.source;
    InWindow(main, win.window, win.open, win.edits.front(), [&](kit::WindowImplBase& w) {
      kit::CPaintManagerUI& pm = w.GetPaintManager();
      for (std::size_t e = 0; e < win.edits.size(); ++e) {
        auto* edit = pm.FindControlAs<kit::CEditUI>(win.edits[e]);
        auto* other = pm.FindControlAs<kit::CEditUI>(win.edits[(e + 1) % win.edits.size()]);
        ASSERT_TRUE(edit && other) << win.edits[e];
        for (const char* text : texts) {
          for (End end : {End::kEnter, End::kTab, End::kClickOther}) {
            if (end == End::kClickOther && other == edit) continue;  // the window's only edit
            SCOPED_TRACE(std::string(*win.window ? win.window : "main page") + " " + win.edits[e] +
                         ": \"" + text + "\", then " + EndName(end));
            ClickInto(main, w, *edit);
            const std::string held = edit->GetText();
            Settle(main);
            Writes();
            if (*text) {
              kit::testing::TypeKeys(w, text);
            } else {
              kit::testing::Key(w, kit::VK_BACK);  // the selected value cleared
            }
            ASSERT_EQ(edit->GetText(), text);
            if (end == End::kEnter) kit::testing::Key(w, kit::VK_RETURN);
            if (end == End::kTab) kit::testing::Key(w, kit::VK_TAB);
            if (end == End::kClickOther) kit::testing::Click(w, kit::testing::Centre(*other));
            Settle(main);
            const std::vector<std::string> sent = Writes();
            EXPECT_TRUE(sent.empty()) << "sent " << sent.front();
            EXPECT_EQ(edit->GetText(), held);
          }
        }
      }
    });
    main.manager().profile().source = source;
  }
  // Nothing waits in a throttle either.
  SettlePastThrottles(main);
  const std::vector<std::string> later = Writes();
  EXPECT_TRUE(later.empty()) << "sent later " << later.front();
}

// Enter on the value an edit of the main page holds sends nothing, as it
// shows or typed again as a number.
TEST_F(RefusedEdits, enter_on_the_value_held_sends_nothing) {
  const char* const edits[] = {
      "edit_main_volume", "edit_ch_volume", "edit_ch_volume_1", "edit_ch_delay_1", "hp_freq",
      "lp_freq",          "eq_freq_0",      "eq_q_0",           "eq_gain_0",       "spk_delay_3"};
  CMainWnd& main = OpenConnected();
  ShowSpeakerDelays(main);
  SettlePastThrottles(main);
  for (const char* name : edits) {
    auto* edit = main.GetPaintManager().FindControlAs<kit::CEditUI>(name);
    ASSERT_NE(edit, nullptr) << name;
    ClickInto(main, main, *edit);
    const std::string held = edit->GetText();
    // The number alone: the shown text up to its unit.
    const std::string number = held.substr(0, held.find_first_not_of("-.0123456789"));
    for (const std::string& typed : {std::string(), number}) {
      SCOPED_TRACE(std::string(name) + ", Enter on \"" + (typed.empty() ? held : typed) + '"');
      ClickInto(main, main, *edit);
      Settle(main);
      Writes();
      kit::testing::TypeKeys(main, typed);
      kit::testing::Key(main, kit::VK_RETURN);
      SettlePastThrottles(main);
      const std::vector<std::string> sent = Writes();
      EXPECT_TRUE(sent.empty()) << "sent " << sent.front();
      EXPECT_EQ(edit->GetText(), held);
    }
  }
}

emulator::Frame DspReport(std::uint8_t command, std::vector<std::uint8_t> payload) {
  return {static_cast<std::uint8_t>(emulator::Group::kDsp), command,
          static_cast<std::uint8_t>(emulator::Op::kUpdate), std::move(payload)};
}

TEST_F(RefusedEdits, a_report_between_two_typed_digits_leaves_the_typed_value) {
  namespace d = emulator::dsp;
  struct Case {
    const char* edit;
    const char* first;  // typed before the report
    std::function<void()> report;
    const char* second;  // typed after it, then Enter
    std::vector<std::string> sent;
    const char* shown;  // what the unit then holds
  };
  // clang-format off
  const Case cases[] = {
      // The unit's volume knob turned while 35 is typed (60 before).
      {"edit_main_volume", "3", [&] { unit_.TurnVolumeKnob(-20); }, "5", {"1/2: 1F"}, "35"},
      // Channel 1's level read as -3 dB.
      {"edit_ch_volume_0", "-1", [&] { unit_.SendReport(DspReport(d::kTrimChannel, {0, 0, 0, 0, 3})); },
       "2", {"1/8: 00 00 00 00 0C"}, "-12\u2009dB"},
      // Channel 1's delay read as 2.5 ms.
      {"edit_ch_delay_0", "1", [&] { unit_.SendReport(DspReport(d::kDelayChannel, {0, 0, 0, 0, 2, 0x01, 0xF4})); },
       "5", {"1/7: 00 00 00 00 0F 00 00"}, "15.000 ms"},
      // High-pass read as 150 Hz.
      {"hp_freq", "8", [&] { unit_.SendReport(DspReport(d::kFilterSet, {0, 0, 0, 0, 1, 0x00, 0x96, 0, 1, 0x4E, 0x20, 0})); },
       "0", {"1/5: 00 00 00 02 01 00 50 00"}, "80\u2009Hz"},
      // Low-pass read as 15 kHz.
      {"lp_freq", "9", [&] { unit_.SendReport(DspReport(d::kFilterSet, {0, 0, 0, 0, 1, 0x00, 0x50, 0, 1, 0x3A, 0x98, 0})); },
       "000", {"1/5: 00 00 00 01 01 23 28 00"}, "9000\u2009Hz"},
      // Band 1 (20 Hz, Q 1.000) read with -3.5 dB.
      {"eq_gain_0", "-", [&] { unit_.SendReport(DspReport(d::kEqChannel, {0, 0, 0, 0, 0, 0x00, 0x14, 1, 0x00, 0x00, 14, 5})); },
       "6", {"1/6: 00 00 00 00 00 14 01 00 00 0C 00"}, "-6.0"},
      // Band 1 read with Q 2.345.
      {"eq_q_0", "2", [&] { unit_.SendReport(DspReport(d::kEqChannel, {0, 0, 0, 0, 0, 0x00, 0x14, 2, 0x01, 0x59, 12, 0})); },
       "5", {"1/6: 00 00 00 00 00 14 19 00 00 0C 00"}, "25.000"},
      // Band 1 read at 1000 Hz.
      {"eq_freq_0", "2", [&] { unit_.SendReport(DspReport(d::kEqChannel, {0, 0, 0, 0, 0, 0x03, 0xE8, 25, 0x00, 0x00, 12, 0})); },
       "5", {"1/6: 00 00 00 00 00 19 19 00 00 0C 00"}, "25"},
  };
  // clang-format on
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + ": " + c.first + ", a report, " + c.second);
    auto* edit = main.GetPaintManager().FindControlAs<kit::CEditUI>(c.edit);
    ASSERT_NE(edit, nullptr);
    ClickInto(main, main, *edit);
    const std::string held = edit->GetText();
    kit::testing::TypeKeys(main, c.first);
    c.report();
    ASSERT_TRUE(WaitFor([&] { return edit->GetHeldText() != held; }))
        << "the report reached the edit";
    EXPECT_EQ(edit->GetText(), c.first) << "the report waits while the user types";
    Settle(main);
    Writes();
    kit::testing::TypeKeys(main, c.second);
    kit::testing::Key(main, kit::VK_RETURN);
    SettlePastThrottles(main);
    EXPECT_EQ(Writes(), c.sent);
    EXPECT_EQ(edit->GetText(), c.shown);
  }
}

// A typed "-0" is the value 0: the unit gets 0 and the edit shows "0.000 ms",
// never "-0.000 ms".
TEST_F(RefusedEdits, a_typed_minus_zero_delay_is_zero) {
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  auto* edit = main.GetPaintManager().FindControlAs<kit::CEditUI>("edit_ch_delay_1");
  ASSERT_NE(edit, nullptr);
  const struct {
    const char* typed;
    std::vector<std::string> sent;
    const char* shown;
  } steps[] = {
      {"2", {"1/7: 00 00 01 01 02 00 00"}, "2.000 ms"},
      {"-0", {"1/7: 00 00 01 01 00 00 00"}, "0.000 ms"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed);
    ClickInto(main, main, *edit);
    kit::testing::TypeKeys(main, step.typed);
    kit::testing::Key(main, kit::VK_RETURN);
    SettlePastThrottles(main);
    EXPECT_EQ(Writes(), step.sent);
    EXPECT_EQ(edit->GetText(), step.shown);
  }
}

}  // namespace
}  // namespace velmox::dialogs
