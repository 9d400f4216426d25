// Typing replaces what an edit shows: every value edit of the main page and
// of every window the launchers open, over the real main window against the
// emulated unit. The focus arrives as a user brings it (a click into the
// edit, or Tab from the control before it), digits are typed as key and
// character events, Enter is pressed; the unit must receive exactly the
// typed value and the edit show it formatted, as the unit holds it. Edits this model keeps hidden
// (the page's ACC and speaker delays, the mixer's input delays and
// cross-source gains) and the text edits (names, login, consoles) are typed
// into by their own windows' tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/command_codes.h"
#include "dialogs/register_dialogs.h"
#include "kit/edit.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "tests/dialogs/edits_over_main_window.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs {
namespace {

using ui::CMainWnd;

using Opener = testing::EditsOverMainWindow::Opener;

// The two ways a row brings the focus: kClick goes through ClickInto, kTab through TabInto. Work
// checks the same thing after either one, that the whole text is selected and nothing was sent, so
// a row may switch ways without changing its expected values.
enum class Arrive { kClick, kTab };

// One row: the edit to find, how to reach it, and what must be seen before and after the typing.
// The rows share one session, so shown, sent and after describe the state left by the rows above,
// not a fresh unit.
struct TypedCase {
  // A class name alone does not settle the window: "CustomEqWnd" stands both for the compressor
  // and for the custom EQ, and the launcher in the next field tells them apart.
  const char* window;  // window class ("" for the main page)
  Opener open;         // its launcher (nullptr for the main page)
  const char* edit;
  Arrive arrive;
  // Compared exactly, unit and decimals included. The second edit_main_volume row expects "20"
  // because the first one typed it over "60".
  const char* shown;  // the edit's text before
  const char* typed;
  // Payload bytes are in hex and often not the typed number itself. Volume 20 goes out as 2E,
  // which is 46 = 66 - 20, and 35 as 1F, which is 31 = 66 - 35; a channel's -6 dB goes as its
  // magnitude, 06. A release time of 300 ms is 01 2C in the compressor but 03, in hundreds of ms,
  // in the overview.
  std::vector<std::string> sent;  // the unit's writes: "group/command: payload"
  const char* after;              // the edit's text after Enter
};

// Work hands its findings back through reference parameters and leaves the comparison with the row
// to the test body, which can then also look at what arrives after the window is done with.
class TypedEdits : public testing::EditsOverMainWindow {
 protected:
  // The case worked in `w`: the focus brought in, the digits typed, Enter.
  void Work(CMainWnd& main, kit::WindowImplBase& w, const TypedCase& c, std::string& before,
            std::string& after, std::vector<std::string>& sent) {
    // A failed ASSERT leaves only Work, not the test. The three results then stay empty, the
    // comparisons for that row fail as well, and the loop goes on with the next row.
    auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>(c.edit);
    ASSERT_NE(edit, nullptr) << c.edit;
    // The click and the keys are meant to act as a user's would, so an edit that is hidden or
    // disabled in this model ends the row here instead of giving a confusing mismatch later.
    ASSERT_TRUE(edit->IsVisible() && edit->IsEnabled()) << c.edit;
    if (c.arrive == Arrive::kTab) {
      TabInto(w, *edit);
    } else {
      ClickInto(main, w, *edit);
    }
    // Read after the focus has arrived and before the first key, so it is the very text the digits
    // have to replace.
    before = edit->GetText();
    // The replacement rests on this selection: nothing below clears the edit, so without it the
    // digits would join the old text instead of taking its place.
    EXPECT_TRUE(edit->IsWholeTextSelected()) << "the focus arriving selects " << before;
    // Waits for the link first, so that a write caused by the focus alone is counted here and not
    // taken for part of the commit. The message may call front() because gtest evaluates it only
    // on failure, when the list is not empty.
    Settle(main);
    std::vector<std::string> on_focus = Writes();
    EXPECT_TRUE(on_focus.empty()) << "the focus arriving sends nothing: " << on_focus.front();
    kit::testing::TypeKeys(w, c.typed);
    kit::testing::Key(w, kit::VK_RETURN);
    // Both results are read after the link is idle: the commit's writes have reached the unit by
    // then, and the edit has had time to take its formatted text.
    Settle(main);
    after = edit->GetText();
    // Holds just the commit's writes, since the earlier call to Writes took those from before the
    // typing.
    sent = Writes();
  }
};

// The order of the rows matters, because nothing is reset between them. edit_ch_volume shows -6 dB
// only because edit_ch_volume_1 set it just before, and each edit_auto row sends the whole set of
// values again, with one more 00 00 00 40 (2.0 as a little-endian float). Adding, moving or
// removing a row means checking the later rows of the same values.
TEST_F(TypedEdits, typing_into_any_edit_replaces_its_value) {
  // Some expected bytes can be worked out from a row. The noise gate moves in steps of 1.5 dB
  // below -30: -50 lies 13.33 steps down, so step 13 (0D) is sent and -30 - 13 * 1.5 = -49.5 is
  // shown. Its gain of 6 goes as 26, which is 38 = 6 + 32, and a noise threshold of -50 goes as
  // the signed byte CE.
  constexpr Arrive click = Arrive::kClick, tab = Arrive::kTab;
  // clang-format off
  const TypedCase cases[] = {
      // The main page.
      {"", nullptr, "edit_main_volume", click, "60", "20", {"1/2: 2E"}, "20"},
      {"", nullptr, "edit_main_volume", tab, "20", "35", {"1/2: 1F"}, "35"},
      {"", nullptr, "eq_freq_0", click, "20", "25", {"1/18: 00 00 00 00 01", "1/6: 00 00 00 00 00 19 01 00 00 12 00"}, "25"},
      {"", nullptr, "eq_gain_0", click, "0.0", "6", {"1/18: 00 00 00 00 00", "1/6: 00 00 00 00 00 19 01 00 00 18 00"}, "6.0"},
      {"", nullptr, "eq_q_0", tab, "1.000", "4", {"1/6: 00 00 00 00 00 19 04 00 00 18 00"}, "4.000"},
      {"", nullptr, "hp_freq", click, "20\u2009Hz", "80", {"1/5: 00 00 00 02 01 00 50 00"},
       "80\u2009Hz"},
      {"", nullptr, "lp_freq", tab, "20000\u2009Hz", "9000", {"1/5: 00 00 00 01 01 23 28 00"},
       "9000\u2009Hz"},
      {"", nullptr, "edit_ch_volume_1", click, "0\u2009dB", "-6", {"1/8: 00 00 01 01 06"},
       "-6\u2009dB"},
      {"", nullptr, "edit_ch_volume", click, "-6\u2009dB", "-9", {"1/8: 00 00 01 01 09"},
       "-9\u2009dB"},
      {"", nullptr, "edit_ch_delay_1", click, "0.000 ms", "2", {"1/7: 00 00 01 01 02 00 00"}, "2.000 ms"},
      // The mixer.
      {"MixerWnd", ui::ShowMixerDialog, "box_edit_0_0", click, "0", "20",
       {"1/36: 00 05 00 00 00 14"}, "20"},
      {"MixerWnd", ui::ShowMixerDialog, "box_edit_1_0", tab, "0", "30",
       {"1/36: 00 05 00 01 01 1E"}, "30"},
      // Karaoke.
      {"KtvWnd", ui::ShowKtvDialog, "edit_mic_volume", click, "0\u2009dB", "20",
       {"7/1: 14"}, "20\u2009dB"},
      {"KtvWnd", ui::ShowKtvDialog, "edit_bgmusic_volume", click, "0\u2009dB", "20",
       {"7/2: 14"}, "20\u2009dB"},
      {"KtvWnd", ui::ShowKtvDialog, "edit_echo_level", click, "0\u2009dB", "20",
       {"7/4: 14"}, "20\u2009dB"},
      {"KtvWnd", ui::ShowKtvDialog, "edit_echo_delay", click, "0\u2009ms", "20",
       {"7/5: 00 14"}, "20\u2009ms"},
      {"KtvWnd", ui::ShowKtvDialog, "edit_reverb_level", click, "0%", "20",
       {"7/6: 14"}, "20%"},
      {"KtvWnd", ui::ShowKtvDialog, "edit_reverb_time", tab, "0\u2009ms", "20",
       {"7/7: 14"}, "20\u2009ms"},
      {"KtvWnd", ui::ShowKtvDialog, "edit_bass", click, "0\u2009dB", "5",
       {"7/9: 05"}, "5\u2009dB"},
      {"KtvWnd", ui::ShowKtvDialog, "edit_treble", click, "0\u2009dB", "5",
       {"7/10: 05"}, "5\u2009dB"},
      {"KtvWnd", ui::ShowKtvDialog, "edit_voice_changer", click, "0", "5",
       {"7/8: 05"}, "5"},
      // The compressor.
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_noise", click, "-10.0\u2009dB", "20",
       {"1/62: 00 05 01 00 78 00 02 00 00 00 00 14 00 C8"}, "20.0\u2009dB"},
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_ratio", click, "2.0:1", "20",
       {"1/62: 00 05 01 00 78 00 14 00 00 00 00 14 00 C8"}, "20.0:1"},
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_attack_time", tab, "20\u2009ms", "30",
       {"1/62: 00 05 01 00 78 00 14 00 00 00 00 1E 00 C8"}, "30\u2009ms"},
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_release_time", click, "200\u2009ms", "300",
       {"1/62: 00 05 01 00 78 00 14 00 00 00 00 1E 01 2C"}, "300\u2009ms"},
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_soft_knee", click, "0.0\u2009dB", "5",
       {"1/62: 00 05 01 00 78 00 14 00 05 00 00 1E 01 2C"}, "5.0\u2009dB"},
      // The compressor overview.
      {"CompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_threshold_0", click, "-10.0\u2009dB", "20",
       {"1/74: 00 05 00 00 14 00 00 14 00 02"}, "20.0\u2009dB"},
      {"CompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_attack_time_0", click, "20\u2009ms", "30",
       {"1/74: 00 05 00 00 14 00 00 1E 00 02"}, "30\u2009ms"},
      {"CompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_release_time_0", tab, "200\u2009ms", "300",
       {"1/74: 00 05 00 00 14 00 00 1E 00 03"}, "300\u2009ms"},
      // The noise gate, the noise threshold, the power delays.
      {"NoiseGateWnd", ui::ShowNoiseGateDialog, "edit_noise_threshold", click, "-30.0\u2009dB", "-50",
       {"1/80: 00 0D"}, "-49.5\u2009dB"},
      {"NoiseGateWnd", ui::ShowNoiseGateDialog, "edit_drc_gain", click, "0\u2009dB", "6",
       {"1/79: 00 26"}, "6\u2009dB"},
      {"NoiseThresholdWnd", ui::ShowNoiseThresholdDialog, "value_edt", click, "-40\u2009dBu", "-50",
       {"1/38: CE"}, "-50\u2009dBu"},
      {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "value_edt", click, "0\u2009ms", "20",
       {"3/145: 00 14"}, "20\u2009ms"},
      {"PowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_acc", click, "0\u2009s", "20",
       {"3/146: 14"}, "20\u2009s"},
      {"PowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_remout_delay", click, "0\u2009ms", "20",
       {"3/151: 14"}, "20\u2009ms"},
      // Cross-source switching.
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_0", click, "1.000", "2",
       {"1/61: 00 01 01 01 01 01 01 01 01 01 01 01 00 00 00 40 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 05 05 05"}, "2.000"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_1", tab, "1.000", "2",
       {"1/61: 00 01 01 01 01 01 01 01 01 01 01 01 00 00 00 40 00 00 00 40 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 05 05 05"}, "2.000"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_2", click, "1.000", "2",
       {"1/61: 00 01 01 01 01 01 01 01 01 01 01 01 00 00 00 40 00 00 00 40 00 00 00 40 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 05 05 05"}, "2.000"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_3", click, "1.000", "2",
       {"1/61: 00 01 01 01 01 01 01 01 01 01 01 01 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 05 05 05"}, "2.000"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_4", click, "1.000", "2",
       {"1/61: 00 01 01 01 01 01 01 01 01 01 01 01 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 05 05 05"}, "2.000"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_5", click, "1.000", "2",
       {"1/61: 00 01 01 01 01 01 01 01 01 01 01 01 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 05 05 05"}, "2.000"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_6", click, "1.000", "2",
       {"1/61: 00 01 01 01 01 01 01 01 01 01 01 01 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 80 3F 00 00 80 3F 00 05 05 05"}, "2.000"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_7", click, "1.000", "2",
       {"1/61: 00 01 01 01 01 01 01 01 01 01 01 01 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 80 3F 00 05 05 05"}, "2.000"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_8", click, "1.000", "20",
       {"1/61: 00 01 01 01 01 01 01 01 01 01 01 01 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 40 00 00 A0 40 00 05 05 05"}, "5.000"},
      // The custom EQ.
      {"CustomEqWnd", ui::ShowCustomEqDialog, "eq_freq_0", click, "250", "25",
       {"1/6: 00 00 01 0B 00 19 01 00 00 12 00"}, "25"},
      {"CustomEqWnd", ui::ShowCustomEqDialog, "eq_gain_0", click, "0.0", "6",
       {"1/6: 00 00 01 0B 00 19 01 00 00 18 00"}, "6.0"},
      {"CustomEqWnd", ui::ShowCustomEqDialog, "eq_q_0", tab, "1.000", "4",
       {"1/6: 00 00 01 0B 00 19 04 00 00 18 00"}, "4.000"},
  };
  // clang-format on
  CMainWnd& main = OpenConnected();
  // Lets the traffic of connecting and any change still held by a throttle go out before the first
  // row, so that neither is counted as that row's write.
  SettlePastThrottles(main);
  for (const TypedCase& c : cases) {
    // Names window, edit, arrival and typed text together, as no single one is unique: eq_freq_0
    // is on the main page and in the custom EQ, and edit_main_volume has both a click row and a
    // Tab row.
    const std::string what = std::string(*c.window ? c.window : "main page") + " " + c.edit +
                             (c.arrive == tab ? " (Tab)" : " (click)") + ", typed " + c.typed;
    SCOPED_TRACE(what);
    // The result is dropped on purpose: the call empties the record, so the check on the focus in
    // Work starts from nothing.
    Writes();
    // Declared inside the loop so that a row which stops early in Work cannot be compared with the
    // results of the row before it.
    std::string before, after;
    std::vector<std::string> sent;
    InWindow(main, c.window, c.open, c.edit,
             [&](kit::WindowImplBase& w) { Work(main, w, c, before, after, sent); });
    // Rows without a launcher work on the main page, where level and delay changes pass a throttle
    // that may send later than the commit. Waiting it out shows a stray second write here, instead
    // of letting the next row's opening call to Writes swallow it.
    if (!c.open) {
      SettlePastThrottles(main);
      const std::vector<std::string> later = Writes();
      EXPECT_TRUE(later.empty()) << "nothing follows the commit: " << later.front();
    }
    EXPECT_EQ(before, c.shown);
    // Compares the whole list, so an extra, missing or reordered write fails too. The first
    // eq_freq_0 row therefore has to list its 1/18 write ahead of the 1/6 write that carries the
    // frequency, 19 hex for 25.
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(after, c.after);
  }
}

}  // namespace
}  // namespace velmox::dialogs
