// The effect windows end to end: each opened through its launcher on a
// controller connected to the emulated unit, worked as the user works it,
// and checked on the exact frames the unit received and on what the window
// and the Profile show afterwards.
#include "dialogs/effect_windows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "kit/button.h"
#include "kit/combo.h"
#include "kit/recording_canvas.h"
#include "kit/text_util.h"
#include "model/output_types.h"
#include "ui/controls/sbutton.h"
#include "ui/screen_dpi.h"

namespace velmox::dialogs::testing {
namespace {

using ui::ShowCompressorDialog;
using ui::ShowCompressorsOnDialog;
using ui::ShowCSAutoDialog;
using ui::ShowKtvDialog;
using ui::ShowNoiseGateDialog;
using ui::ShowPowerOffDelayDialog;
using ui::ShowPowerOnDelayDialog;

// One row of the wire table. The frames in writes must be the complete list the unit received, in
// order, so a stray extra frame fails the row as surely as a wrong byte. Each text is read once
// the work is done and while the window is still open.
struct WireCase {
  const char* what;
  Launcher launcher;
  // Changes the Profile ahead of the window opening, because a window takes what it shows from the
  // Profile as it opens.
  std::function<void(model::Profile&)> before;  // may be empty
  std::function<void(User&)> work;
  std::vector<std::string> writes;
  std::vector<std::pair<std::string, std::string>> texts;  // control, text after
};

class EffectWindows : public EffectTest {
 protected:
  // A fresh controller whose compressors hold zeros and are switched off.
  void Fresh() {
    // A compressor frame carries the other values of its channel along with the edited one. Zeros
    // in all of them keep the expected bytes independent of the Profile's defaults, and the
    // switches start off so that one click turns a compressor on.
    NewManager();
    model::Profile& p = profile();
    for (int c = 0; c < model::kMaxEqChannels; ++c) {
      p.compArg1[c] = 0;
      p.compThreshold[c] = p.compArg3[c] = p.compArg6[c] = 0;
      p.compAttack[c] = p.compRelease[c] = 0;
      p.outChannels[c].compressorOn = 0;
    }
  }
  void RunTable(const std::vector<WireCase>& cases) {
    for (const WireCase& c : cases) {
      // Each row gets its own controller, so no value, switch or frame of one row carries over
      // into the next.
      Fresh();
      // Rows that need no preparation pass nullptr, which makes an empty std::function. Calling
      // that would throw, hence the test.
      if (c.before) c.before(profile());
      std::vector<std::pair<std::string, std::string>> shown;
      Run(c.launcher, [&](User& u) {
        c.work(u);
        // Pairs of name and text are gathered in the order of the row, so one comparison after the
        // window has closed checks them all and prints every difference.
        for (const auto& [name, text] : c.texts) shown.emplace_back(name, u.Text(name));
      });
      // Taken after Run has returned, so a frame sent while the window closes counts against the
      // row too.
      EXPECT_EQ(Writes(), c.writes) << c.what;
      EXPECT_EQ(shown, c.texts) << c.what;
    }
  }
};

// A 52-byte cross-source record: scene, 11 switches, 9 floats, 4 choices.
std::string CsRecord(const std::string& first_value, const char* choices = " 00 05 05 05",
                     const char* scene = "00") {
  // The result is plain text with fixed offsets, which other tests patch with replace(): 6
  // characters of prefix, 2 of scene, 11 x 3 = 33 of switches, then 12 for each float. Value n
  // therefore starts at 6 + 2 + 33 + 12 * n, and first_value must be four bytes, each with a
  // leading space, to keep that true.
  std::string r = std::string("1/61: ") + scene;
  for (int i = 0; i < 11; ++i) r += " 01";
  r += first_value;
  // The remaining eight levels are 1.0f, stored low byte first: 00 00 80 3F.
  for (int i = 1; i < 9; ++i) r += " 00 00 80 3F";
  return r + choices;
}

// An expected frame is the command, a colon and the payload in hex. Two-byte numbers go out high
// byte first, as with 300 = 0x012C, while the floats of the cross-source record go low byte first.
TEST_F(EffectWindows, wire_table) {
  // Prepares channel 0 for the per-channel command. There a threshold is two signed bytes, whole
  // dB and tenths: -20.5 is -20 and -5, so EC FB, and -20.4 is EC FC. The attack of 300 follows as
  // 01 2C. The 2.5 in compArg3 appears in no 1/74 frame.
  auto threshold = [](model::Profile& p) {
    p.compThreshold[0] = -20.5f;
    p.compAttack[0] = 300;
    p.compArg3[0] = 2.5f;
  };
  // The single-channel command 1/62 writes the threshold differently from 1/74: 100 is added, then
  // whole and tenths follow. So 0 is 64 00, -12.3 is 87.7 or 57 07, and -20.5 is 79.5 or 4F 05.
  // The ratio uses the same split, 2.5 being 02 05. The noise gate's DRC gain goes out with 32
  // added: 4 dB is 36, or 0x24.
  RunTable({
      {"karaoke echo delay 300 goes out high byte first",
       ShowKtvDialog,
       nullptr,
       [](User& u) { u.Enter("edit_echo_delay", "300"); },
       {"7/5: 01 2C"},
       {{"edit_echo_delay", "300\u2009ms"}}},
      {"karaoke bass -3 is one two's complement byte",
       ShowKtvDialog,
       nullptr,
       [](User& u) { u.Enter("edit_bass", "-3"); },
       {"7/9: FD"},
       {{"edit_bass", "-3\u2009dB"}}},
      {"karaoke: a value above the slider's maximum sends the maximum",
       ShowKtvDialog,
       nullptr,
       [](User& u) { u.Enter("edit_mic_volume", "500dB"); },
       {"7/1: 64"},
       {{"edit_mic_volume", "100\u2009dB"}}},
      {"karaoke: a step at the maximum still sends it",
       ShowKtvDialog,
       [](model::Profile& p) { p.ktvTrebleGain = 12; },
       [](User& u) {
         // Type only fills the edit, while Enter also commits. The Up key is therefore what sends
         // here, and with the value already at 12 it must send 0C again rather than 0D or nothing.
         u.Type("edit_treble", "12");
         u.Key(kit::VK_UP);
       },
       {"7/10: 0C"},
       {{"edit_treble", "12\u2009dB"}}},
      {"karaoke howling switch",
       ShowKtvDialog,
       nullptr,
       [](User& u) { u.Click("option_howling_control"); },
       {"7/3: 01"},
       {}},
      {"compressor ratio typed below 1.0:1 is 1.0:1",
       ShowCompressorDialog,
       nullptr,
       [](User& u) { u.Enter("edit_ratio", "-5"); },
       {"1/62: 00 00 00 00 64 00 01 00 00 00 00 00 00 00"},
       {{"edit_ratio", "1.0:1"}}},
      {"compressor threshold typed with two decimals goes out as shown",
       ShowCompressorDialog,
       nullptr,
       [](User& u) { u.Enter("edit_noise", "-12.34"); },
       {"1/62: 00 00 00 00 57 07 00 00 00 00 00 00 00 00"},
       {{"edit_noise", "-12.3\u2009dB"}}},
      {"compressor threshold -20.5 on the single-channel command",
       ShowCompressorDialog,
       [](model::Profile& p) {
         // Neither value is touched by the user, yet both must come back in the frame: the ratio
         // 2.5 as 02 05 and the attack 300 as 01 2C. This shows that editing one value keeps the
         // others of the channel.
         p.compArg3[0] = 2.5f;
         p.compAttack[0] = 300;
       },
       [](User& u) { u.Enter("edit_noise", "-20.5"); },
       {"1/62: 00 00 00 00 4F 05 02 05 00 00 01 2C 00 00"},
       {{"edit_noise", "-20.5\u2009dB"}}},
      {"compressor release stepped down from 250 ms is 150 ms",
       ShowCompressorDialog,
       [](model::Profile& p) {
         // The ratio stays 02 05 in the frame while the release alone moves.
         p.compArg3[0] = 2.5f;
         p.compRelease[0] = 250;
       },
       [](User& u) {
         // The text is typed with its unit, which the window has to accept. One step of the
         // release is 100 ms here, so 250 becomes 150, or 0x96.
         u.Type("edit_release_time", "250ms");
         u.Key(kit::VK_DOWN);
       },
       {"1/62: 00 00 00 00 64 00 02 05 00 00 00 00 00 96"},
       {{"edit_release_time", "150\u2009ms"}}},
      {"compressor threshold -20.5 on the per-channel command",
       ShowCompressorsOnDialog,
       nullptr,
       [](User& u) { u.Enter("edit_threshold_0", "-20.5"); },
       {"1/74: 00 00 00 00 EC FB 00 00 00 00"},
       {{"edit_threshold_0", "-20.5\u2009dB"}}},
      // The per-channel command carries the release in tenths of a second.
      {"compressor release typed as 250 ms is held to 300 ms",
       ShowCompressorsOnDialog,
       threshold,
       [](User& u) { u.Enter("edit_release_time_0", "250"); },
       {"1/74: 00 00 00 00 EC FB 01 2C 00 03"},
       {{"edit_release_time_0", "300\u2009ms"}}},
      {"compressor release typed as 20 ms is held to 0 ms",
       ShowCompressorsOnDialog,
       [&](model::Profile& p) {
         // A stored release other than zero makes the last two bytes tell something: 500 ms would
         // go out as 00 05, so 00 00 proves that the typed 20 was rounded to the nearest tenth of
         // a second and replaced it.
         threshold(p);
         p.compRelease[0] = 500;
       },
       [](User& u) { u.Enter("edit_release_time_0", "20"); },
       {"1/74: 00 00 00 00 EC FB 01 2C 00 00"},
       {{"edit_release_time_0", "0\u2009ms"}}},
      {"a stored release of 250 ms shows and goes out as 0.3 s",
       ShowCompressorsOnDialog,
       [&](model::Profile& p) {
         // The user edits the threshold only, but the frame also carries the release. 250 ms is
         // 2.5 tenths and goes out as 3, and the edit must show that same 300 ms rather than the
         // stored number.
         threshold(p);
         p.compRelease[0] = 250;
       },
       [](User& u) { u.Enter("edit_threshold_0", "-20.4"); },
       {"1/74: 00 00 00 00 EC FC 01 2C 00 03"},
       {{"edit_release_time_0", "300\u2009ms"}}},
      {"compressor attack 37 stepped up lands on 40",
       ShowCompressorsOnDialog,
       [](model::Profile& p) { p.compAttack[2] = 37; },
       [](User& u) {
         // A step moves to the next multiple of 10 instead of adding 10, so 37 gives 40 (0x28) and
         // not 47. The frame names channel 2 in its third and fourth bytes.
         u.Type("edit_attack_time_2", "37ms");
         u.Key(kit::VK_UP);
       },
       {"1/74: 00 00 02 02 00 00 00 28 00 00"},
       {{"edit_attack_time_2", "40\u2009ms"}}},
      {"compressor switch of one channel",
       ShowCompressorsOnDialog,
       nullptr,
       [](User& u) { u.Click("box_enable_1"); },
       {"1/73: 00 00 01 01 01"},
       {}},
      {"noise gate -40 dB is position 24, device value 7",
       ShowNoiseGateDialog,
       nullptr,
       [](User& u) { u.Enter("edit_noise_threshold", "-40"); },
       {"1/80: 00 07"},
       {{"edit_noise_threshold", "-40.5\u2009dB"}}},
      {"noise gate DRC gain 3.5 is the nearest whole dB, 4",
       ShowNoiseGateDialog,
       nullptr,
       [](User& u) { u.Enter("edit_drc_gain", "3.5"); },
       {"1/79: 00 24"},
       {{"edit_drc_gain", "4\u2009dB"}}},
      {"noise gate DRC gain 3.4 is 3",
       ShowNoiseGateDialog,
       nullptr,
       [](User& u) { u.Enter("edit_drc_gain", "3.4"); },
       {"1/79: 00 23"},
       {{"edit_drc_gain", "3\u2009dB"}}},
      {"noise gate switch",
       ShowNoiseGateDialog,
       nullptr,
       [](User& u) { u.Click("btn_noise_gate"); },
       {"1/78: 01"},
       {{"btn_noise_gate", "${on}"}}},
      {"power-off 1500 is held to 1000",
       ShowPowerOffDelayDialog,
       nullptr,
       [](User& u) { u.Enter("value_edt", "1500"); },
       {"3/145: 03 E8"},
       {{"value_edt", "1000\u2009ms"}}},
      {"power-off: confirm commits what was typed",
       ShowPowerOffDelayDialog,
       nullptr,
       [](User& u) {
         // Nothing commits the text before the button is clicked. The row expects the frame twice,
         // 250 being 0x00FA both times, so a change that commits only once on the way out fails
         // here.
         u.Type("value_edt", "250 ms");
         u.Click("confirm_btn");
       },
       {"3/145: 00 FA", "3/145: 00 FA"},
       {}},
      // A fraction at the nearest whole number (control::HeldWhole).
      {"power-on 7.9 is 8",
       ShowPowerOnDelayDialog,
       nullptr,
       [](User& u) { u.Enter("edit_acc", "7.9"); },
       {"3/146: 08"},
       {{"edit_acc", "8\u2009s"}}},
      {"power-on 7.4 is 7",
       ShowPowerOnDelayDialog,
       nullptr,
       [](User& u) { u.Enter("edit_acc", "7.4"); },
       {"3/146: 07"},
       {{"edit_acc", "7\u2009s"}}},
      {"power-on remote out 300 is held to 255, the most its one byte carries",
       ShowPowerOnDelayDialog,
       nullptr,
       [](User& u) { u.Enter("edit_remout_delay", "300"); },
       {"3/151: FF"},
       {{"edit_remout_delay", "255\u2009ms"}}},
      {"cross-source: one slider sends the whole record",
       ShowCSAutoDialog,
       nullptr,
       [](User& u) { u.Slide("slider_auto_0", 50); },
       {CsRecord(" 00 00 00 3F")},
       {{"edit_auto_0", "0.500"}}},
      {"cross-source: 0.126 rounds to position 13",
       ShowCSAutoDialog,
       nullptr,
       [](User& u) { u.Enter("edit_auto_0", "0.126"); },
       {CsRecord(" 25 06 01 3E")},
       {{"edit_auto_0", "0.126"}}},
      {"cross-source: a list choice",
       ShowCSAutoDialog,
       nullptr,
       [](User& u) { u.Get<kit::CComboUI>("combo_front").SelectItem(2); },
       {CsRecord(" 00 00 80 3F", " 00 02 05 05")},
       {}},
  });
}

// Texts that are no number ("nan", "inf") are refused and send nothing;
// out-of-range numbers never reach the unit as anything but a value in
// range. The whole table also runs under UBSan in CI.
TEST_F(EffectWindows, nan_and_inf_are_refused_and_huge_numbers_held_in_range) {
  // An empty list of writes means the text is refused: no frame may go out.
  struct Case {
    Launcher launcher;
    const char* edit;
    const char* text;
    std::vector<std::string> writes;  // "?" when only the count matters
  };
  // 1e40 is beyond the range of a float, and converting an out-of-range number to an integer is
  // undefined in C++, so the windows must limit a value before they narrow it. The limits show in
  // the bytes: echo delay 500 is 01 F4, ratio 255.9 is FF 09, attack 65535 is FF FF. For the gate
  // threshold the lowest dB gives the highest device value, 1F or 31.
  const Case cases[] = {
      {ShowKtvDialog, "edit_echo_delay", "nan", {}},
      {ShowKtvDialog, "edit_echo_delay", "99999999999999999999999", {"7/5: 01 F4"}},
      {ShowCompressorDialog, "edit_noise", "inf", {}},
      {ShowCompressorDialog,
       "edit_ratio",
       "1e40",
       {"1/62: 00 00 00 00 64 00 FF 09 00 00 00 00 00 00"}},
      {ShowCompressorsOnDialog,
       "edit_attack_time_0",
       "1e40",
       {"1/74: 00 00 00 00 00 00 FF FF 00 00"}},
      {ShowCompressorsOnDialog, "edit_threshold_0", "-nan", {}},
      {ShowNoiseGateDialog, "edit_noise_threshold", "nan", {}},
      {ShowNoiseGateDialog, "edit_noise_threshold", "-1e40", {"1/80: 00 1F"}},
      {ShowNoiseGateDialog, "edit_drc_gain", "inf", {}},
      {ShowNoiseGateDialog, "edit_drc_gain", "1e40", {"1/79: 00 30"}},
      {ShowPowerOnDelayDialog, "edit_acc", "1e40", {"3/146: FF"}},
      {ShowPowerOnDelayDialog, "edit_acc", "-inf", {}},
      {ShowPowerOffDelayDialog, "value_edt", "99999999999999999999", {"3/145: 03 E8"}},
      {ShowCSAutoDialog, "edit_auto_3", "1e40", {"?"}},
      {ShowCSAutoDialog, "edit_auto_3", "nan", {}},
  };
  for (const Case& c : cases) {
    // The compressor rows spell out whole frames, so they need the zeroed values as much as the
    // wire table does.
    Fresh();
    Run(c.launcher, [&](User& u) { u.Enter(c.edit, c.text); });
    const std::vector<std::string> writes = Writes();
    // The cross-source row is only counted here. The value it leads to is checked after the loop,
    // on the record itself.
    if (c.writes == std::vector<std::string>{"?"}) {
      EXPECT_EQ(writes.size(), 1u) << c.edit << " " << c.text;
    } else {
      EXPECT_EQ(writes, c.writes) << c.edit << " " << c.text;
    }
  }
  // The cross-source values: 1e40 is the slider's maximum (5.0); nan leaves
  // the level as it was.
  NewManager();
  // Read after NewManager, which replaces the controller, and before the window opens, so that it
  // is the level nan must leave alone.
  const float level_4 = manager->csAutoSettings.values[4];
  Run(ShowCSAutoDialog, [](User& u) {
    u.Enter("edit_auto_3", "1e40");
    EXPECT_EQ(u.Text("edit_auto_3"), "5.000");
    // The slider of a level counts in hundredths: 5.000 is position 500.
    EXPECT_EQ(u.Position("slider_auto_3"), 500);
    // The text is remembered rather than written out, because the test is about nan leaving it
    // unchanged and not about which level is the default.
    const std::string held = u.Text("edit_auto_4");
    u.Enter("edit_auto_4", "nan");
    EXPECT_EQ(u.Text("edit_auto_4"), held);
  });
  EXPECT_FLOAT_EQ(manager->csAutoSettings.values[3], 5.0f);
  EXPECT_FLOAT_EQ(manager->csAutoSettings.values[4], level_4);
}

// Text that was typed but not entered is pending when the window closes. The close buttons must
// drop it, although in the power-off window simply moving the focus elsewhere commits it.
TEST_F(EffectWindows, closing_sends_nothing_and_keeps_the_profile) {
  const struct {
    Launcher launcher;
    const char* edit;
    // The windows differ in the button that leaves them without confirming: some are closed by
    // closebtn here, others by cancel_btn.
    const char* close;
  } cases[] = {
      {ShowKtvDialog, "edit_echo_delay", "closebtn"},
      {ShowCompressorDialog, "edit_noise", "closebtn"},
      {ShowCompressorsOnDialog, "edit_threshold_0", "cancel_btn"},
      {ShowCSAutoDialog, "edit_auto_0", "cancel_btn"},
      {ShowNoiseGateDialog, "edit_noise_threshold", "closebtn"},
      {ShowPowerOnDelayDialog, "edit_acc", "closebtn"},
      {ShowPowerOffDelayDialog, "value_edt", "cancel_btn"},
  };
  for (const auto& c : cases) {
    // A new controller for each row, so the zeros expected below are untouched defaults and not
    // leftovers.
    NewManager();
    const kit::UINT result = Run(c.launcher, [&](User& u) {
      u.Type(c.edit, "7");
      u.Click(c.close);
    });
    // Run returns 0 for a window that was closed and 1 for one that was confirmed, as the launcher
    // test at the end checks.
    EXPECT_EQ(result, 0u) << c.close;
    EXPECT_TRUE(Writes().empty()) << c.edit << " then " << c.close;
    // These three fields are looked at after every row, though only the power-on, power-off and
    // karaoke rows could change them. For the other windows the empty list of frames is the check.
    EXPECT_EQ(profile().acc, 0) << c.edit;
    EXPECT_EQ(profile().powerOffDelay, 0u) << c.edit;
    EXPECT_EQ(profile().ktvEchoDelay, 0) << c.edit;
  }
}

TEST_F(EffectWindows, opening_shows_the_profile_and_sends_nothing) {
  // The Profile is filled before Run, since the window reads it on opening.
  profile().ktvHowling = 1;
  profile().ktvMicVolume = -3;
  profile().ktvEchoDelay = 120;
  Run(ShowKtvDialog, [](User& u) {
    EXPECT_TRUE(u.Get<kit::COptionUI>("option_howling_control").IsSelected());
    EXPECT_EQ(u.Text("edit_mic_volume"), "-3\u2009dB");
    EXPECT_EQ(u.Text("edit_echo_delay"), "120\u2009ms");
    // This slider counts in whole milliseconds, so position and value are the same number.
    EXPECT_EQ(u.Position("slider_echo_delay"), 120);
  });
  // More decimals than the window shows: -12.34 must be rounded for display without being sent
  // back to the unit.
  profile().compThreshold[0] = -12.34f;
  Run(ShowCompressorsOnDialog, [](User& u) {
    EXPECT_EQ(u.Text("edit_threshold_0"), "-12.3\u2009dB");
    // The threshold slider counts in tenths of a dB: -12.3 is position -123.
    EXPECT_EQ(u.Position("slider_threshold_0"), -123);
  });
  profile().noiseGateThreshold = -30.0f;
  Run(ShowNoiseGateDialog, [](User& u) {
    // Positions are 1.5 dB apart and -30 dB is position 31. The wire table's -40 fits the same
    // scale: it lands on position 24, seven steps or 10.5 dB lower, and so shows -40.5. The device
    // value is 31 minus the position.
    EXPECT_EQ(u.Position("slider_noise_threshold"), 31);
    EXPECT_EQ(u.Text("btn_noise_gate"), "${off}");
  });
  // One check for all three windows opened above.
  EXPECT_TRUE(Writes().empty());
}

TEST_F(EffectWindows, arrows_move_around_each_windows_ring) {
  Run(ShowKtvDialog, [](User& u) {
    // The reverb time is the last edit of the ring and the microphone volume the first, so Right
    // wraps forward and Left wraps back over the same seam.
    u.Get<kit::CEditUI>("edit_reverb_time").SetFocus();
    u.Key(kit::VK_RIGHT);
    EXPECT_EQ(u.Focused(), "edit_mic_volume");
    u.Key(kit::VK_LEFT);
    EXPECT_EQ(u.Focused(), "edit_reverb_time");
    u.Get<kit::CEditUI>("edit_bgmusic_volume").SetFocus();
    u.Key(kit::VK_RIGHT);
    EXPECT_EQ(u.Focused(), "edit_voice_changer");
  });
  // Six outputs of eight columns: the grid wraps after column 5.
  model::ModelConfig six = EffectModel();
  // The output count has to be set before NewManager builds the controller from the model, because
  // the window lays out its columns for that count.
  six.mOUT_CHANNEL_NUMBER = 6;
  NewManager(six);
  Run(ShowCompressorsOnDialog, [](User& u) {
    // Columns are numbered from 0, so six outputs leave column_5 as the last one visible.
    EXPECT_FALSE(u.Get("column_6").IsVisible());
    EXPECT_TRUE(u.Get("column_5").IsVisible());
    // The ring runs row by row: all thresholds, then all attacks, then all releases. Right from
    // the last threshold goes to the first attack, and Left from the first threshold goes to the
    // last release. A wrap that counted eight columns would put the focus on a hidden edit.
    u.Get<kit::CEditUI>("edit_threshold_5").SetFocus();
    u.Key(kit::VK_RIGHT);
    EXPECT_EQ(u.Focused(), "edit_attack_time_0");
    u.Get<kit::CEditUI>("edit_threshold_0").SetFocus();
    u.Key(kit::VK_LEFT);
    EXPECT_EQ(u.Focused(), "edit_release_time_5");
  });
  // Takes the frames so far and drops them, which leaves only the noise gate window for the check
  // at the end of the test.
  Writes();
  Run(ShowNoiseGateDialog, [](User& u) {
    // With just two edits in the ring, Left and Right swap between them.
    u.Get<kit::CEditUI>("edit_drc_gain").SetFocus();
    u.Key(kit::VK_LEFT);
    EXPECT_EQ(u.Focused(), "edit_noise_threshold");
    u.Key(kit::VK_RIGHT);
    EXPECT_EQ(u.Focused(), "edit_drc_gain");
  });
  // Moving the focus over edits nobody typed in sends nothing.
  EXPECT_EQ(Writes(), std::vector<std::string>{});
}

// An edit that gives the focus back to itself on commit would hold the
// focus for ever: leaving it lets the focus go.
TEST_F(EffectWindows, the_focus_can_leave_every_edit) {
  Run(ShowPowerOffDelayDialog, [](User& u) {
    u.Type("value_edt", "300");
    // Moving the focus to another control is what commits the 300 here. No key is pressed.
    u.Get("slider_poweroff_delay").SetFocus();
    EXPECT_EQ(u.Focused(), "slider_poweroff_delay");
    u.Enter("value_edt", "400");
    EXPECT_EQ(u.Focused(), "value_edt");  // Enter keeps it there, text selected
  });
  // Exactly two frames: 300 (01 2C) from leaving the edit and 400 (01 90) from Enter. Closing the
  // window with the focus still in the edit must not add a third.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"3/145: 01 2C", "3/145: 01 90"}));
  Run(ShowPowerOnDelayDialog, [](User& u) {
    u.Type("edit_remout_delay", "12");
    u.Get("edit_acc").SetFocus();
    EXPECT_EQ(u.Focused(), "edit_acc");
  });
}

TEST_F(EffectWindows, noise_gate_switch_disables_its_values) {
  Run(ShowNoiseGateDialog, [](User& u) {
    // The gate starts off, so it takes two clicks to reach an off state that the user has chosen.
    // The values are disabled by that second click.
    u.Click("btn_noise_gate");  // on
    u.Click("btn_noise_gate");  // off
    auto& button = u.Get<ui::CSButtonUI>("btn_noise_gate");
    EXPECT_EQ(button.GetText(), "${off}");
    // Opaque red as ARGB: alpha FF, red FF, green and blue 00.
    EXPECT_EQ(button.GetTextColor(), 0xFFFF0000u);
    EXPECT_FALSE(u.Get("slider_drc_gain").IsEnabled());
    EXPECT_FALSE(u.Get("edit_noise_threshold").IsEnabled());
  });
  EXPECT_EQ(Writes(), (std::vector<std::string>{"1/78: 01", "1/78: 00"}));
  // The Profile now says off, yet the window opened next must still have its values enabled. Only
  // the click disables them, not the stored state.
  EXPECT_EQ(profile().noiseGate, 0);
  // Opened again, the values are enabled as the skin has them.
  Run(ShowNoiseGateDialog, [](User& u) { EXPECT_TRUE(u.Get("slider_drc_gain").IsEnabled()); });
}

// The switch's "On" (white) and "Off" (red) read on the fill they are drawn
// on, at rest and under the pointer after a click.
TEST_F(EffectWindows, noise_gate_switch_reads_in_both_states) {
  Run(ShowNoiseGateDialog, [](User& u) {
    auto& button = u.Get<ui::CSButtonUI>("btn_noise_gate");
    // Each pass paints and checks first and clicks last, so the label names the state being
    // painted and the click prepares the next one.
    for (const char* state : {"off at rest", "on after a click", "off after a click"}) {
      SCOPED_TRACE(state);
      // Painting uses the button's rectangle, which has to be laid out first.
      button.GetManager()->UpdateLayout();
      // A new canvas for each pass records only that pass, which is what lets the single drawn
      // text be asserted below.
      kit::RecordingCanvas canvas;
      button.DoPaint(canvas, button.GetPos());
      const auto fills = canvas.Calls(kit::DrawOp::kFillRect);
      const auto texts = canvas.Calls(kit::DrawOp::kDrawText);
      ASSERT_FALSE(fills.empty());
      ASSERT_EQ(texts.size(), 1u);
      // Fills are recorded in drawing order, so the last one is the one directly behind the text.
      // An earlier fill may be hidden beneath it and would give a contrast nobody sees.
      EXPECT_GE(kit::testing::Contrast(texts[0].color, fills.back().color), 4.5)
          << texts[0].text << std::hex << " 0x" << texts[0].color << " on 0x" << fills.back().color;
      u.Click("btn_noise_gate");
    }
  });
}

TEST_F(EffectWindows, cross_source_record_defaults_restore_and_scene) {
  // Start-up gave the defaults (the scene byte left alone).
  EXPECT_EQ(manager->csAutoSettings.front, 5);
  EXPECT_FLOAT_EQ(manager->csAutoSettings.values[8], 1.0f);
  // The scene is the first byte of each record sent from here on, which is why the expected
  // records are built with "03".
  profile().scene = 3;
  // The answer the message box will give: 0 declines the restore and 1, set further down, accepts
  // it.
  boxes.answer = 0;
  Run(ShowCSAutoDialog, [](User& u) {
    // Position 20 is 0.20, which as a float is CD CC 4C 3E. It is the second level, so it sits 12
    // characters after the first one in the expected text.
    u.Slide("slider_auto_1", 20);
    u.Click("btn_restore_cs_auto");  // declined: nothing changes
    EXPECT_EQ(u.Text("edit_auto_1"), "0.200");
  });
  // The slider move; the edit it focused is not committed again as the
  // restore button takes the focus (edits commit on Enter only).
  std::vector<std::string> writes = Writes();
  // An assertion that ends the test, because the next line reads writes[0] and must not do so on
  // an empty list.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(
      writes[0],
      CsRecord(" 00 00 80 3F", " 00 05 05 05", "03").replace(6 + 2 + 33 + 12, 12, " CD CC 4C 3E"));
  boxes.answer = 1;
  Run(ShowCSAutoDialog, [](User& u) {
    u.Click("btn_restore_cs_auto");
    EXPECT_EQ(u.Text("edit_auto_1"), "1.000");
    EXPECT_EQ(u.Position("slider_auto_1"), 100);
    // Leaving by cancel does not take the restore back: the last frame sent is still the one with
    // the defaults.
    u.Click("cancel_btn");
  });
  writes = Writes();
  ASSERT_FALSE(writes.empty());
  // Only the last frame is compared, so the test does not fix how many frames a restore sends,
  // just that it ends on a full record of defaults.
  EXPECT_EQ(writes.back(), CsRecord(" 00 00 80 3F", " 00 05 05 05", "03"));
  EXPECT_EQ(boxes.texts.back(), "${restore_cs_auto}");
  EXPECT_EQ(boxes.warnings.back(), "${restore_cs_auto} ${restore}");
  EXPECT_EQ(boxes.titles.back(), "${cs_auto}") << "titled by the window";
}

// The cross-source levels commit on Enter only: what is typed and left
// reaches neither the record nor the unit, and the edit shows the level the
// unit holds again.
TEST_F(EffectWindows, cross_source_levels_commit_on_enter_and_never_on_leaving) {
  // Three ways to treat a typed level: left by moving the focus, entered, and left by closing the
  // window. Only the entered one may survive.
  Run(ShowCSAutoDialog, [](User& u) {
    u.Type("edit_auto_2", "0.5");
    u.Get<kit::CEditUI>("edit_auto_3").SetFocus();
    EXPECT_EQ(u.Text("edit_auto_2"), "1.000");
    EXPECT_EQ(u.Position("slider_auto_2"), 100);
    u.Enter("edit_auto_3", "2");
    u.Type("edit_auto_4", "3");
    u.Click("cancel_btn");
  });
  // The single frame has 2.0f (00 00 00 40) as the fourth level, after three levels of 12
  // characters each. All the others are still 1.0, including the third, whose typed 0.5 was
  // dropped.
  EXPECT_EQ(Writes(), (std::vector<std::string>{
                          CsRecord(" 00 00 80 3F").replace(6 + 2 + 33 + 36, 12, " 00 00 00 40")}));
  EXPECT_FLOAT_EQ(manager->csAutoSettings.values[2], 1.0f);
  EXPECT_FLOAT_EQ(manager->csAutoSettings.values[3], 2.0f);
  EXPECT_FLOAT_EQ(manager->csAutoSettings.values[4], 1.0f);
}

// Every value a window shows is the value the Profile holds: Enter in an
// edit nobody typed in commits the same value (a slider range that did not
// hold it would clamp it and send another).
TEST_F(EffectWindows, enter_on_a_shown_value_keeps_it) {
  // Flattens the Profile's effect values and the cross-source levels into one list, so a commit
  // that alters some other field is caught as well as one that alters its own. Widening float to
  // double is exact, so the lists can be compared for plain equality.
  const auto values = [](const model::Profile& p, const device::CsAutoSettings& cs) {
    std::vector<double> v = {double(p.acc),
                             double(p.remOutDelay),
                             double(p.powerOffDelay),
                             double(p.noiseGateThreshold),
                             double(p.noiseGateDrcGain),
                             double(p.ktvMicVolume),
                             double(p.ktvMusicVolume),
                             double(p.ktvVoiceChanger),
                             double(p.ktvTrebleGain),
                             double(p.ktvBassGain),
                             double(p.ktvEchoLevel),
                             double(p.ktvEchoDelay),
                             double(p.ktvReverbLevel),
                             double(p.ktvReverbTime)};
    for (int c = 0; c < model::kMaxEqChannels; ++c) {
      for (double x : {double(p.compThreshold[c]), double(p.compArg3[c]), double(p.compAttack[c]),
                       double(p.compRelease[c]), double(p.compArg6[c])})
        v.push_back(x);
    }
    for (float x : cs.values) v.push_back(x);
    return v;
  };
  const struct {
    Launcher launcher;
    std::vector<std::string> edits;
  } cases[] = {
      {ShowCompressorDialog,
       {"edit_noise", "edit_ratio", "edit_attack_time", "edit_release_time", "edit_soft_knee"}},
      {ShowCompressorsOnDialog,
       {"edit_threshold_0", "edit_attack_time_0", "edit_release_time_0", "edit_threshold_7",
        "edit_attack_time_7", "edit_release_time_7"}},
      {ShowKtvDialog,
       {"edit_mic_volume", "edit_bgmusic_volume", "edit_voice_changer", "edit_treble", "edit_bass",
        "edit_echo_level", "edit_echo_delay", "edit_reverb_level", "edit_reverb_time"}},
      {ShowNoiseGateDialog, {"edit_noise_threshold", "edit_drc_gain"}},
      {ShowPowerOnDelayDialog, {"edit_acc", "edit_remout_delay"}},
      {ShowPowerOffDelayDialog, {"value_edt"}},
      {ShowCSAutoDialog, {"edit_auto_0", "edit_auto_8"}},
  };
  for (const auto& c : cases) {
    NewManager();  // a Profile with its defaults
    // The snapshot is taken before the window opens, so a value changed by opening alone would
    // show up too.
    const std::vector<double> before = values(profile(), manager->csAutoSettings);
    std::vector<std::pair<std::string, std::string>> shown, after;
    Run(c.launcher, [&](User& u) {
      for (const std::string& edit : c.edits) {
        shown.emplace_back(edit, u.Text(edit));
        // The edit is focused and Enter pressed without any typing, so what gets committed is the
        // text the window itself wrote, unit and rounding included.
        u.Get<kit::CEditUI>(edit).SetFocus();
        u.Key(kit::VK_RETURN);
        after.emplace_back(edit, u.Text(edit));
      }
    });
    // Enter may send a frame even for an unchanged value. Those frames are not the subject here
    // and are dropped.
    Writes();
    EXPECT_EQ(after, shown);
    EXPECT_EQ(values(profile(), manager->csAutoSettings), before) << c.edits.front();
  }
}

TEST_F(EffectWindows, the_unit_keeps_the_cross_source_record) {
  // Position 250 is the level 2.5, different from the default 1.0, so the reply cannot match a
  // record the unit never stored.
  Run(ShowCSAutoDialog, [](User& u) { u.Slide("slider_auto_8", 250); });
  ASSERT_EQ(Writes().size(), 1u);
  // Read back: the unit answers with the same 52 bytes.
  const std::uint8_t none[] = {0};
  ASSERT_TRUE(manager->link().SendCtrlCommand(device::group::DSP, device::DSP_CS_AUTO_SETTING,
                                              device::OP_GET,
                                              std::span<const std::uint8_t>(none, 0)));
  Drain();
  std::vector<std::uint8_t> reply;
  // The reply arrives on its own time, so the loop polls until a deadline. If nothing comes within
  // two seconds, reply stays empty and the comparison below fails instead of the test hanging. The
  // steady clock keeps a change of the system time from stretching or cutting the wait.
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (reply.empty() && std::chrono::steady_clock::now() < end) {
    // The recorded frames are gone through from the start on each pass, and a later match
    // overwrites an earlier one, so the newest update wins.
    for (const emulator::Frame& f : unit.Recorder().Sent()) {
      if (f.command == device::DSP_CS_AUTO_SETTING && f.op == device::OP_UPDATE) reply = f.payload;
    }
    std::this_thread::sleep_for(1ms);
  }
  // Compared with the controller's own record as raw bytes, so switches, levels and choices are
  // all covered. The float check after it ties those bytes to the slider move.
  const auto bytes = manager->csAutoSettings.Bytes();
  EXPECT_EQ(reply, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_FLOAT_EQ(manager->csAutoSettings.values[8], 2.5f);
}

// The overview logs each notification it handles with its type and sender;
// an arrow selects the whole text of the edit it lands on.
// The compressor says which channel it edits, as the main page's chart
// header does, and edits that channel's values.
TEST_F(EffectWindows, compressor_names_the_channel_it_edits) {
  // Channels count from 0 in the Profile and from 1 on the label: 2 shows as CH3. Using a channel
  // besides 0 proves that the edit follows currOutChannel.
  for (const int channel : {0, 2}) {
    profile().currOutChannel = channel;
    const std::string type = model::GetOutputTypeLabel(profile().outputs[channel]);
    // With an empty type the label check would pass without showing that the type is there at all.
    ASSERT_FALSE(type.empty());
    Run(ShowCompressorDialog, [&](User& u) {
      EXPECT_EQ(u.Text("label_channel_name"),
                "CH" + std::to_string(channel + 1) + " \u00b7 " + type);
      u.Enter("edit_attack_time", "40");
    });
    EXPECT_EQ(profile().compAttack[channel], 40);
  }
}

TEST_F(EffectWindows, compressor_overview_logs_what_it_handles_by_type) {
  // Has to exist before the window opens and outlive it, so that every line logged during the work
  // is captured.
  ui::testing::CapturedLog log;
  // Starts the switch at off, so the click on box_enable_2 turns it on and the last frame ends in
  // 01.
  profile().outChannels[2].compressorOn = 0;
  Run(ShowCompressorsOnDialog, [](User& u) {
    u.Enter("edit_threshold_0", "-3");
    u.Key(kit::VK_UP);
    u.Key(kit::VK_DOWN);
    auto& next = u.Get<kit::CEditUI>("edit_threshold_1");
    // Clears the selection first. Otherwise a selection that was there already would pass for the
    // one the arrow key has to make.
    next.SetSel(0, 0);
    u.Key(kit::VK_RIGHT);
    EXPECT_EQ(u.Focused(), "edit_threshold_1");
    // The selection counts characters, not bytes. The shown text holds a thin space, which takes
    // three bytes in UTF-8, so the byte length would be too large.
    EXPECT_EQ(next.GetSel(),
              (std::pair<int, int>{0, static_cast<int>(kit::Utf8Length(next.GetText()))}));
    u.Key(kit::VK_LEFT);
    u.Slide("slider_attack_time_1", 120);
    auto& slider = u.Get<kit::CSliderUI>("slider_attack_time_1");
    // A drag in progress is acted out by hand: the slider gets its new value, then the move
    // notification is sent as the slider would send it. That the Profile ends with 130 and not 120
    // shows the move was applied and not merely logged.
    slider.SetValue(130);
    u.window().pm().SendNotify(&slider, "movevaluechanged");
    u.Click("box_enable_2");
  });
  const std::string text = log.Text();
  // Each line is looked for anywhere in the log, so their order is not tested. The trailing
  // newline matters: without it VALUECHANGED would also be found inside VALUECHANGED_UP.
  for (const char* line : {
           "on edit_threshold_0 DUI_MSGTYPE_RETURN\n",
           "on edit_threshold_0 DUI_MSGTYPE_VALUECHANGED_UP\n",
           "on edit_threshold_0 DUI_MSGTYPE_VALUECHANGED_DOWN\n",
           "on edit_threshold_0 DUI_MSGTYPE_VALUECHANGED_RIGHT\n",
           "on edit_threshold_0 DUI_MSGTYPE_KILLFOCUS\n",
           "on edit_threshold_1 DUI_MSGTYPE_VALUECHANGED_LEFT\n",
           "on slider_attack_time_1 DUI_MSGTYPE_VALUECHANGED\n",
           "on slider_attack_time_1 DUI_MSGTYPE_VALUECHANGED_MOVE\n",
           "on box_enable_2 DUI_MSGTYPE_SELECTCHANGED\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The focus arriving is not one of them.
  EXPECT_EQ(text.find("on edit_threshold_1 DUI_MSGTYPE_SETFOCUS"), std::string::npos);
  const std::vector<std::string> writes = Writes();
  ASSERT_FALSE(writes.empty());
  // The click on the switch was the last action, so its frame comes last: channel 2 twice, then 01
  // for on.
  EXPECT_EQ(writes.back(), "1/73: 00 00 02 02 01");
  EXPECT_EQ(profile().outChannels[2].compressorOn, 1);
  EXPECT_EQ(profile().compAttack[1], 130);
}

// What the other windows write to the diagnostic log as they are worked.
TEST_F(EffectWindows, each_window_logs_its_notifications) {
  const struct {
    Launcher launcher;
    std::function<void(User&)> work;
    // Compared letter for letter with the log, spelling and spaces included, so the wording here
    // and in the windows can only change together.
    std::vector<std::string> lines;
  } cases[] = {
      {ShowCompressorDialog,
       [](User& u) {
         // The ratio slider counts in tenths, so 25 is logged as 2.5.
         u.Slide("slider_ratio", 25);
         u.Enter("edit_attack_time", "100");
         // One step up is 10 ms, from 100 to 110. In the log, SetAttackTimeUp carries 1 for the Up
         // key.
         u.Key(kit::VK_UP);
         u.Key(kit::VK_RIGHT);
       },
       {"on silder slider_ratio valuechanged\n", "set Ratio slider to 2.5\n",
        "on edit edit_attack_time DUI_MSGTYPE_VALUECHANGED_UP\n", "SetAttackTimeUp 1\n",
        "set AttackTime slider to 110ms\n",
        "on edit edit_attack_time DUI_MSGTYPE_VALUECHANGED_RIGHT\n"}},
      {ShowNoiseGateDialog,
       [](User& u) { u.Slide("slider_drc_gain", 35); },
       {"on silder slider_drc_gain valuechanged\n",
        "set noise gate DrcGain slider to 3.0dB(35)\n"}},
      {ShowPowerOnDelayDialog,
       [](User& u) { u.Slide("slider_acc", 9); },
       {"on silder slider_acc valuechanged\n", "set Acc slider to 9\n"}},
      {ShowCSAutoDialog,
       [](User& u) {
         u.Slide("slider_auto_2", 40);
         // The switches are on by default, so a click turns this one off, which is the 0 at the
         // end of its log line.
         u.Click("btn_auto_3");
         u.Type("edit_auto_4", "1");
         // Down is logged through the same SetChVolumeUp line as a step up, with 0 in place of 1
         // for the direction.
         u.Key(kit::VK_DOWN);
       },
       {"on cs auto silder slider_auto_2 valuechanged index 2\n", "set auto 2 slider to 0.400\n",
        "on option btn_auto_3 DUI_MSGTYPE_SELECTCHANGED index 3\n", "cs auto 3 seleted 0\n",
        "on edit edit_auto_4 DUI_MSGTYPE_VALUECHANGED_DOWN\n", "SetChVolumeUp 0 \n"}},
  };
  for (const auto& c : cases) {
    // A separate capture for each window, so a line logged by an earlier window cannot satisfy a
    // later one.
    ui::testing::CapturedLog log;
    Run(c.launcher, c.work);
    const std::string text = log.Text();
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// Every effect window has one frame, its minimise button right beside its
// close button, and "minbtn" minimises it and does nothing else: the window
// stays open and nothing reaches the unit.
TEST_F(EffectWindows, the_minimise_button_minimises_and_sends_nothing) {
  for (Launcher launcher :
       {ShowKtvDialog, ShowCompressorsOnDialog, ShowCompressorDialog, ShowCSAutoDialog,
        ShowNoiseGateDialog, ShowPowerOnDelayDialog, ShowPowerOffDelayDialog,
        ui::ShowCustomEqDialog}) {
    NewManager();
    // Filled inside the callback while the window exists and checked after it has gone. Both start
    // as false, so a callback that stops early at its ASSERT fails the test out here too.
    bool iconic = false, open_after = false;
    const kit::UINT result = Run(launcher, [&](User& u) {
      // The positions compared below are only settled after a layout.
      u.window().pm().UpdateLayout();
      kit::CControlUI* minimise = u.window().pm().FindControl("minbtn");
      kit::CControlUI* close = u.window().pm().FindControl("closebtn");
      ASSERT_TRUE(minimise && close);
      EXPECT_EQ(minimise->GetPos().right, close->GetPos().left);
      EXPECT_EQ(minimise->GetPos().top, close->GetPos().top);
      EXPECT_EQ(minimise->GetPos().Height(), close->GetPos().Height());
      u.Click("minbtn");
      iconic = u.window().GetNativeWindow()->IsIconic();
      // Minimised must not mean closed: the handle has to be still there and the window still
      // initialised.
      open_after = u.window().GetHWND() != kit::HWND{} && u.window().IsInitialised();
      // Undoes the minimising before the callback returns.
      u.window().SendMessage(kit::WM_SYSCOMMAND, kit::SC_RESTORE);
    });
    EXPECT_TRUE(iconic);
    EXPECT_TRUE(open_after);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(Writes().empty());
  }
}

// The layout's 860 x 487 stands for eight outputs and six input rows. Each output more or less
// changes the width by 115 and each row below six takes 83 off the height: 6 outputs and 2 rows
// give 860 - 230 = 630 by 487 - 332 = 155. A limit of 0 x 0 means none.
TEST(CsAutoWindowSize, follows_outputs_and_input_rows_within_the_layouts_limits) {
  const kit::Size skin{860, 487}, none{0, 0};
  const struct {
    kit::Size min, max;
    int outputs, inputs, scale;
    kit::Size size;
  } cases[] = {
      {none, none, 8, 6, 100, {860, 487}},
      {none, none, 6, 2, 100, {630, 155}},        // 2 x 115 narrower, 4 x 83 lower
      {none, none, 10, 9, 100, {1090, 487}},      // more rows than six count as six
      {none, none, 6, 2, 150, {945, 232}},        // scaled after the formula
      {{712, 487}, none, 2, 0, 100, {712, 487}},  // never below the controls
      {none, {1200, 487}, 34, 6, 100, {1200, 487}},
      {none, none, 0, -3, 100, {0, 0}},  // nothing negative
  };
  // At scale 150 the sizes come out as 630 x 1.5 = 945 and 155 x 1.5 = 232.5, cut to 232. Two
  // outputs would be 170 wide and are raised to the minimum of 712. No outputs and -3 inputs would
  // both fall below zero and stay at 0.
  for (const auto& c : cases) {
    const kit::Size size = CsAutoWindowSize(skin, c.min, c.max, c.outputs, c.inputs, c.scale);
    EXPECT_EQ(size.cx, c.size.cx) << c.outputs << " outputs, scale " << c.scale;
    EXPECT_EQ(size.cy, c.size.cy) << c.inputs << " inputs, scale " << c.scale;
  }
}

// The window opened for models from two to 34 outputs: the width follows the
// output count, and the smallest window still shows every control whole.
TEST_F(EffectWindows, cross_source_window_is_sized_to_the_model) {
  // Sizes follow the same 115 per output: seven give 745 and ten give 1090. Two and 34 run into
  // the limits of 712 and 1200. At 144 dpi everything is half as large again, with fractions cut:
  // 745 x 487 becomes 1117 x 730.
  const struct {
    int outputs, source, dpi;
    kit::Size client;
  } cases[] = {
      {8, model::kSourceHi, 96, {860, 487}},  // the layout's own size
      {7, model::kSourceHi, 96, {745, 487}},
      {10, model::kSourceCoax, 96, {1090, 487}},  // no inputs: never lower than the content
      {2, model::kSourceOpt, 96, {712, 487}},
      {34, model::kSourceHi, 96, {1200, 487}},
      {7, model::kSourceHi, 144, {1117, 730}},
  };
  for (const auto& c : cases) {
    model::ModelConfig m = EffectModel();
    m.mOUT_CHANNEL_NUMBER = c.outputs;
    NewManager(m);
    // Set after NewManager, because the Profile belongs to the new controller, and before the
    // window opens, because the window is sized then.
    profile().source = c.source;
    // Overrides the screen's dpi for as long as this object lives, so it has to span the whole
    // Run. The callback refers to c, which lasts for the same pass of the loop.
    ui::ScopedScreenFitDpi dpi([&c] { return c.dpi; });
    Run(ShowCSAutoDialog, [&](User& u) {
      kit::CPaintManagerUI& pm = u.window().pm();
      const kit::Size client = pm.GetClientSize();
      EXPECT_EQ(client.cx, c.client.cx) << c.outputs << " outputs at dpi " << c.dpi;
      EXPECT_EQ(client.cy, c.client.cy) << c.outputs << " outputs at dpi " << c.dpi;
      pm.UpdateLayout();
      // If any of these reached past the client area, the limits on the window size would be too
      // small for the layout.
      for (const char* name : {"edit_auto_0", "combo_subwoofer", "btn_auto_9", "confirm_btn"}) {
        const kit::Rect r = u.Get(name).GetPos();
        EXPECT_LE(r.right, client.cx) << name << " cut off with " << c.outputs << " outputs";
        EXPECT_LE(r.bottom, client.cy) << name << " cut off with " << c.outputs << " outputs";
      }
      // Fitting inside the window is not enough, since a slider could be squeezed to nothing. It
      // must keep at least 96 units of width, scaled with the window.
      EXPECT_GE(u.Get("slider_auto_0").GetPos().right - u.Get("slider_auto_0").GetPos().left,
                pm.ScaleValue(96));
    });
    EXPECT_TRUE(Writes().empty());
  }
}

TEST_F(EffectWindows, launchers_open_each_window_on_its_skin) {
  for (Launcher launcher : {ShowKtvDialog, ShowCompressorDialog, ShowCompressorsOnDialog,
                            ShowCSAutoDialog, ShowNoiseGateDialog, ShowPowerOnDelayDialog,
                            ShowPowerOffDelayDialog, ui::ShowCustomEqDialog}) {
    bool opened = false;
    const kit::UINT result = Run(launcher, [&](User& u) {
      opened = u.window().IsInitialised();
      // Confirming without a change closes the window with 1, the counterpart of the 0 that the
      // close and cancel buttons give.
      u.Click("confirm_btn");
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(result, 1u);
  }
}

}  // namespace
}  // namespace velmox::dialogs::testing
