// Channel editing on the main page: the change throttle, the per-channel
// senders and their monitor mirrors, the current channel, channel volume and
// mute, phase and solo, driven through a fake page and a recording device.
#include <gtest/gtest.h>

#include "tests/control/edit_fixture.h"

namespace velmox::control::testing {
namespace {

using Lines = std::vector<std::string>;

// ---- change throttle -------------------------------------------------------------

struct ThrottleStep {
  std::uint64_t at;    // ms after the first change
  const char* action;  // "touch" or "take"
  bool result;         // Touch: may send now; take: a change was pending
  const char* armed;   // the timer arming this step leaves in the log, "" for none
};

// One script for one timer: the steps share a single CacheTimer, so what an earlier step sent or
// left pending decides what a later one returns.
struct ThrottleCase {
  const char* name;
  std::vector<ThrottleStep> steps;
};

class CacheTimerTest : public ::testing::TestWithParam<ThrottleCase> {};

// Drives one CacheTimer with a 200 ms interval through a script of touches and ticks on a
// hand-moved clock. No timer fires here by itself; a "take" step plays the tick by calling
// TakePending.
TEST_P(CacheTimerTest, sends_at_once_after_a_quiet_interval_and_waits_inside_it) {
  ManualTimers timers;
  CacheTimer record(kChVolumeTimer, 200);
  record.Bind(&timers);
  // Step times count from this moment, not from the step before, so {50, ...} followed by {200,
  // ...} means 150 ms pass between them.
  const std::uint64_t start = timers.now;
  for (const ThrottleStep& s : GetParam().steps) {
    timers.now = start + s.at;
    // The log is emptied before the action, so an arming left by an earlier step cannot pass for
    // one made by this step. The take at +200 expects "" although +50 armed the timer.
    timers.log.clear();
    // Any action text other than "touch" runs as a take, so a misspelt action in a case would
    // silently test TakePending.
    const bool result = std::string(s.action) == "touch" ? record.Touch() : record.TakePending();
    EXPECT_EQ(result, s.result) << "at +" << s.at;
    EXPECT_EQ(timers.log.empty() ? "" : timers.log.back(), std::string(s.armed)) << "at +" << s.at;
  }
}

// With a 200 ms interval, a change at +50 waits the remaining 150 ms. At +190 only 10 ms remain,
// yet the timer is armed for 100, the shortest wait. A change at +250 is past the interval: it
// goes at once and drops the change pending since +50, which is why the take at +260 finds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Steps, CacheTimerTest,
    ::testing::Values(ThrottleCase{"second_change_waits_for_the_rest_of_the_interval",
                                   {{0, "touch", true, ""},
                                    {50, "touch", false, "arm 7699 150"},
                                    {200, "take", true, ""}}},
                      ThrottleCase{"late_change_inside_the_interval_arms_the_minimum",
                                   {{0, "touch", true, ""}, {190, "touch", false, "arm 7699 100"}}},
                      ThrottleCase{"change_after_the_interval_goes_at_once_and_stops_the_timer",
                                   {{0, "touch", true, ""},
                                    {50, "touch", false, "arm 7699 150"},
                                    {250, "touch", true, ""},
                                    {260, "take", false, ""}}},
                      ThrottleCase{"tick_without_a_change_takes_nothing",
                                   {{0, "take", false, ""}}}),
    [](const auto& info) { return info.param.name; });

// A pending change taken at +200 leaves last_send at the time of the first Touch. Taking a change
// and recording a send time are separate: here only the Touch that returned true has set it.
TEST(CacheTimerForcedSend, leaves_the_last_send_time_alone) {
  ManualTimers timers;
  CacheTimer record(kChVolumeTimer, 200);
  record.Bind(&timers);
  ASSERT_TRUE(record.Touch());
  // Read before the clock moves, so the last check compares against the time of the first send.
  const std::uint64_t sent = record.last_send();
  timers.now += 50;
  EXPECT_FALSE(record.Touch());
  timers.now += 150;
  EXPECT_TRUE(record.TakePending());
  EXPECT_EQ(record.last_send(), sent);
}

// ---- senders and mirrors ---------------------------------------------------------

struct MirrorCase {
  const char* name;
  int monitor_rows;
  // The cases use 0 for a model without a second DSP, which turns mirroring off even when monitor
  // rows exist.
  int first_dsp2;
  int map_entry;  // what monitor row 0 copies for output 2
  // Expected device log in order: the trim with its mirror, if any, then the mute with its mirror.
  Lines sent;
};

class MirrorTest : public EditTest, public ::testing::WithParamInterface<MirrorCase> {};

// Sends a trim and a mute for output 2 and checks whether each is repeated for the output that
// monitor row 0 names. Mirroring needs monitor rows, a second DSP and a map entry that is a
// monitor output; if one is missing, just the two plain lines go out.
TEST_P(MirrorTest, mirrors_one_level_onto_monitor_outputs_only) {
  const MirrorCase& c = GetParam();
  // The model is changed before NewManager so that the controller is built under this
  // configuration.
  UseModel([&](model::ModelConfig& m) {
    m.mOUT_CHANNEL_MONITOR_NUMBER = c.monitor_rows;
    m.mFIRST_IN_CH_RUN_ON_DSP2 = c.first_dsp2;
  });
  NewManager();
  profile().monitorMap[profile().source][2] = c.map_entry;
  // The profile holds the level as -12.5 dB, while the device log shows it without the sign, as
  // [12.5]. The "2-2" before it is the first and last channel of the range sent.
  profile().outChannels[2].gain = -12.5f;
  manager->SendChTrim(2, true);
  manager->SendMute(2, 1, true);
  EXPECT_EQ(device.lines, c.sent);
  // Four lines mean both commands were mirrored. The profile entry of the monitor output must then
  // hold the same level and mute as output 2, so that stored state and device agree.
  if (c.sent.size() == 4) {
    EXPECT_FLOAT_EQ(profile().outChannels[c.map_entry].gain, -12.5f);
    EXPECT_EQ(profile().outChannels[c.map_entry].mute, 1);
  }
}

// The model has 8 outputs, so with two monitor rows the monitor outputs are 8 and 9. Entry 5 is an
// ordinary output and entry 10 lies one past the last monitor; both edges must leave the command
// unmirrored.
INSTANTIATE_TEST_SUITE_P(
    Maps, MirrorTest,
    ::testing::Values(
        MirrorCase{"no_monitor_rows", 0, 1, 8, {"Trim 2-2 [12.5]", "Mute 2-2 1"}},
        MirrorCase{"no_second_dsp", 2, 0, 8, {"Trim 2-2 [12.5]", "Mute 2-2 1"}},
        MirrorCase{"first_monitor_output",
                   2,
                   1,
                   8,
                   {"Trim 2-2 [12.5]", "Trim 8-8 [12.5]", "Mute 2-2 1", "Mute 8-8 1"}},
        MirrorCase{"second_monitor_output",
                   2,
                   1,
                   9,
                   {"Trim 2-2 [12.5]", "Trim 9-9 [12.5]", "Mute 2-2 1", "Mute 9-9 1"}},
        MirrorCase{"ordinary_output_is_not_a_monitor", 2, 1, 5, {"Trim 2-2 [12.5]", "Mute 2-2 1"}},
        MirrorCase{"past_the_monitor_outputs", 2, 1, 10, {"Trim 2-2 [12.5]", "Mute 2-2 1"}}),
    [](const auto& info) { return info.param.name; });

// Rows 0 and 1 both copy output 2, so one phase send gives three lines: the channel itself, then
// the rows in order. A mirrored send that started mirroring again would add lines to this list.
TEST_F(EditTest, mirror_of_a_monitor_output_does_not_mirror_again) {
  UseModel([](model::ModelConfig& m) {
    m.mOUT_CHANNEL_MONITOR_NUMBER = 2;
    m.mFIRST_IN_CH_RUN_ON_DSP2 = 1;
  });
  NewManager();
  profile().monitorMap[profile().source][2] = 8;
  // A row of the map is 32 entries wide, so row 1, output 2 is index 34.
  profile().monitorMap[profile().source][32 + 2] = 9;  // row 1 copies output 2 too
  manager->SendPhase(2, 1, true);
  EXPECT_EQ(device.lines, (Lines{"Phase 2 1", "Phase 8 1", "Phase 9 1"}));
}

// Sending a whole channel gives one line per band, then low-pass, high-pass and bypass: 11 + 3 =
// 14 lines. A band that is switched off is still sent, but with gain 0, so the unit plays it flat
// while the profile keeps the user's setting.
TEST_F(EditTest, whole_channel_send_keeps_bands_the_user_switched_off) {
  // Limits channel 1 to 11 bands, which fixes the line count checked below.
  UseModel([](model::ModelConfig& m) { m.mOUT_CH_EQ_BANDS[1] = 11; });
  NewManager();
  model::EqBand* bands = profile().GetChannelEqBands(1);
  ASSERT_EQ(profile().GetEqSize(1), 11);
  bands[4] = model::EqBand(5.0f, 2.0f, 1000, 0, model::kEqPeaking);  // switched off at +5 dB
  profile().outChannels[1].bypass = 1;
  // Each half gives the frequency, then the value logged as t, then the one logged as s: 80, 1, 2
  // becomes "hp 80Hz s2 t1". The high-pass half comes first here but goes out second.
  profile().outChannels[1].crossover = model::Crossover(80, 1, 2, 8000, 2, 4);
  manager->SendChannel(1);
  ASSERT_EQ(device.lines.size(), 14u);
  EXPECT_EQ(device.Only("EQ").size(), 11u);
  // The EQ lines come first and in band order, so index 4 of the log is band 4. Its stored +5 dB
  // goes out as g0.0.
  EXPECT_EQ(device.lines[4], "EQ 1 b4 1000Hz q2.00 g0.0 t0");
  EXPECT_EQ(Lines(device.lines.end() - 3, device.lines.end()),
            (Lines{"Filter 1 lp 8000Hz s4 t2", "Filter 1 hp 80Hz s2 t1", "Bypass 1 1"}));
  // The zero gain exists only in what was sent. Had the sender written it back to the profile,
  // switching the band on again would have lost the +5 dB.
  EXPECT_EQ(bands[4].enable, 0);
  EXPECT_FLOAT_EQ(bands[4].gain, 5.0f);
}

// Filter numbers just outside 1 and 2 are dropped without a device call, even though sending is
// asked for.
TEST_F(EditTest, crossover_sender_knows_only_filters_one_and_two) {
  NewManager();
  manager->SendCrossover(0, 3, model::Crossover(), true);
  manager->SendCrossover(0, 0, model::Crossover(), true);
  EXPECT_TRUE(device.lines.empty());
}

// ---- partner look-up -------------------------------------------------------------

struct PartnerCase {
  const char* name;
  int link_mode;
  // The value -1 means channel 2 has no linked partner.
  int link_entry;  // linkOutputs[2]
  bool bridged;    // pair 1 (channels 2 and 3)
  // The value -1 means that no partner is found.
  int partner;
};

class PartnerTest : public EditTest, public ::testing::WithParamInterface<PartnerCase> {};

// A link entry counts only while link mode is on and the entry is not negative. Otherwise the
// look-up falls back to the other channel of a bridged pair, and then to -1.
TEST_P(PartnerTest, link_entry_first_then_the_bridged_pair) {
  const PartnerCase& c = GetParam();
  NewManager();
  profile().linkMode = static_cast<std::uint8_t>(c.link_mode);
  profile().linkOutputs[2] = c.link_entry;
  profile().bridgeOutputs[1] = c.bridged ? 1 : 0;
  EXPECT_EQ(manager->GetLinkedPartnerChannel(2), c.partner);
  // The look-up also records its outcome in the edit state, so partner_valid describes the latest
  // call and must turn false when nothing was found.
  EXPECT_EQ(manager->edit_state().partner_valid, c.partner >= 0);
}

// In "linked_without_entry" link mode is on but the entry is -1, so the bridged pair still gives
// 3. In "link_off_ignores_entry" the stored 5 is passed over and, with no bridge, the answer is
// -1.
INSTANTIATE_TEST_SUITE_P(Cases, PartnerTest,
                         ::testing::Values(PartnerCase{"none", 0, -1, false, -1},
                                           PartnerCase{"link_entry", 1, 5, false, 5},
                                           PartnerCase{"link_entry_beats_bridge", 1, 5, true, 5},
                                           PartnerCase{"link_off_ignores_entry", 0, 5, false, -1},
                                           PartnerCase{"bridged_pair", 0, 5, true, 3},
                                           PartnerCase{"linked_without_entry", 1, -1, true, 3}),
                         [](const auto& info) { return info.param.name; });

// ---- frame -----------------------------------------------------------------------

TEST(FormatTrimDbTest, truncates_or_keeps_one_decimal_by_model) {
  struct Case {
    bool float_trim, align;
    const char* text;
  };
  // -3.7 shows as -3 on a model without decimals, cut towards zero and not rounded to -4. With
  // decimals it is -3.7, and with alignment to half steps -3.5. The gap before the unit is a thin
  // space (U+2009), not an ASCII one.
  for (const Case& c : {Case{false, false, "-3\u2009dB"}, Case{true, false, "-3.7\u2009dB"},
                        Case{true, true, "-3.5\u2009dB"}}) {
    model::ModelConfig m = model::CompiledInModel();
    m.mSUPPORT_FLOAT_TRIM = c.float_trim;
    m.mAlignTrimTo5 = c.align;
    // The table is replaced for one pass of the loop and put back when the scope ends, so the
    // cases do not build on one another.
    model::ScopedModelTableForTest table({m});
    EXPECT_EQ(FormatTrimDb(-3.7f), c.text);
  }
}

// The slider runs from -600 to 0 and starts at -5, so a step of 10 would reach +5 and is cut to 0.
// It returns true because the value moved; the second step has no room left and returns false, as
// does a control that does not exist.
TEST_F(EditTest, slider_step_stops_at_the_end_of_the_range) {
  controls.AddSlider("s", -600, 0, -5);
  NewManager();
  EXPECT_TRUE(manager->SliderStep("s", true, 10));
  EXPECT_EQ(controls["s"].slider.value, 0);
  EXPECT_FALSE(manager->SliderStep("s", true, 10));
  EXPECT_EQ(controls["s"].slider.value, 0);
  EXPECT_FALSE(manager->SliderStep("missing", true, 10));
}

// Selecting a channel updates the page, the profile's current channel and the chart, but must not
// reach the unit: merely looking at a muted channel must not resend its settings.
TEST_F(EditTest, making_a_channel_current_shows_it_and_sends_nothing) {
  AddPage();
  // The speaker controls are numbered from 1, so the output value 0 given to channel 3 below
  // matches none of them and no speaker may light up.
  for (int n = 1; n <= 32; ++n) controls.Add("speaker_" + std::to_string(n));
  NewManager();
  profile().outputs[3] = 0;
  profile().outChannels[3].mute = 1;
  manager->SetCurChannelChange(3);
  // Repeating the call for the channel that is already current must leave the same picture and
  // still send nothing.
  manager->SetCurChannelChange(3);
  EXPECT_TRUE(device.lines.empty());
  EXPECT_EQ(profile().currOutChannel, 3);
  EXPECT_EQ(controls["label_channel_name"].text, "CH4");
  EXPECT_TRUE(controls["ch_enable_3"].selected);
  EXPECT_FALSE(controls["ch_enable_0"].selected);
  EXPECT_TRUE(controls["ch_mute_3"].selected);
  for (int n = 1; n <= 32; ++n) EXPECT_FALSE(controls["speaker_" + std::to_string(n)].selected);
  EXPECT_EQ(chart.current, 3);
}

// Bridging pair 1 makes channel 3 the partner of channel 2. Selecting channel 2 therefore lights
// both panels and the speakers of both outputs, 1 and 2.
TEST_F(EditTest, partner_panel_and_speaker_are_highlighted_with_the_channel) {
  AddPage();
  for (int n = 1; n <= 32; ++n) controls.Add("speaker_" + std::to_string(n));
  NewManager();
  profile().bridgeOutputs[1] = 1;
  profile().outputs[2] = 1;
  profile().outputs[3] = 2;
  manager->SetCurChannelChange(2);
  EXPECT_TRUE(controls["ch_enable_3"].selected);
  EXPECT_TRUE(controls["speaker_1"].selected);
  EXPECT_TRUE(controls["speaker_2"].selected);
  EXPECT_FALSE(controls["speaker_3"].selected);
}

// ---- channel volume --------------------------------------------------------------

class VolumeTest : public EditTest {
 protected:
  // Turns off the left/right volume link and the joint send, so an edit gives plain lines such as
  // "Trim 0-0 [10]" for one channel. The tests call NewManager themselves, after this model and
  // page are in place.
  void SetUp() override {
    UseModel([](model::ModelConfig& m) {
      m.mLINK_LR_CH_VOL = false;
      m.mSEND_TOGETHER = false;
    });
    AddPage();
  }
};

// Fifty positions 20 ms apart make one second of dragging. Slider values are tenths of a dB, so
// the last one, -100, is a level of -10.0 dB and goes out as [10].
TEST_F(VolumeTest, a_one_second_drag_sends_every_200_ms_and_once_on_release) {
  NewManager();
  manager->SetCurChannelChange(0);
  for (int step = 1; step <= 50; ++step) {  // one position every 20 ms
    // The last argument tells whether the slider is still held; passing false marks the release.
    Drag("slider_ch_volume_0", -step * 2, true);
    manager->SetChVolumeSlider(0, true, false, false);
    timers.Advance(20);
  }
  const std::size_t during = device.Only("Trim").size();
  // Sends at 0, 200, 400, 600 and 800 ms make five. The upper bound leaves room for one more near
  // the end of the second, while an unthrottled drag would give fifty.
  EXPECT_GE(during, 5u);
  EXPECT_LE(during, 6u);
  Drag("slider_ch_volume_0", -100, false);
  manager->SetChVolumeSlider(0, true, false, false);
  const Lines trims = device.Only("Trim");
  EXPECT_EQ(trims.back(), "Trim 0-0 [10]");
  EXPECT_FLOAT_EQ(profile().outChannels[0].gain, -10.0f);
}

// The second position comes 10 ms after the first send and has to wait. The release reports the
// same position, so comparing values alone would see no change; the release must still push out
// the waiting -3 dB at once and not leave it to the timer.
TEST_F(VolumeTest, release_without_a_change_still_sends_the_pending_value) {
  NewManager();
  manager->SetCurChannelChange(0);
  Drag("slider_ch_volume_0", -20, true);
  manager->SetChVolumeSlider(0, true, false, false);
  timers.Advance(10);
  Drag("slider_ch_volume_0", -30, true);
  manager->SetChVolumeSlider(0, true, false, false);  // throttled
  Drag("slider_ch_volume_0", -30, false);
  manager->SetChVolumeSlider(0, true, false, false);  // released where it was
  EXPECT_EQ(device.Only("Trim"), (Lines{"Trim 0-0 [2]", "Trim 0-0 [3]"}));
}

// The first change goes at once, the second comes 50 ms later and waits the remaining 150 ms. No
// slider call follows, so the second trim can only come from the timer.
TEST_F(VolumeTest, throttled_value_reaches_the_unit_on_the_tick) {
  NewManager();
  manager->SetCurChannelChange(1);
  Drag("slider_ch_volume_1", -20, true);
  manager->SetChVolumeSlider(1, true, false, false);
  timers.Advance(50);
  Drag("slider_ch_volume_1", -40, true);
  manager->SetChVolumeSlider(1, true, false, false);
  EXPECT_EQ(device.Only("Trim"), (Lines{"Trim 1-1 [2]"}));
  timers.Advance(150);
  EXPECT_EQ(device.Only("Trim"), (Lines{"Trim 1-1 [2]", "Trim 1-1 [4]"}));
  // After the tick the record of the waiting channel is back at -1, so no channel is left marked
  // for a later send.
  EXPECT_EQ(manager->edit_state().ch_volume.index, -1);
}

// "-70" lies below the range and is raised to -60, the level that "OFF" also stands for. Either
// text ends as -60 in the profile, "OFF" in the edit and [60] on the device.
TEST_F(VolumeTest, edit_commit_takes_the_number_or_the_off_text) {
  NewManager();
  manager->SetCurChannelChange(2);
  for (const char* text : {"-70", "OFF"}) {
    // Starts each round from another level, so the second text has to change the value again to
    // pass.
    profile().outChannels[2].gain = -5;
    controls["edit_ch_volume_2"].text = text;
    // Moves the clock well past the 200 ms interval, so a send from the previous round cannot hold
    // this one back.
    timers.Advance(1000);
    manager->SetChVolumeEdit(2, false);
    EXPECT_FLOAT_EQ(profile().outChannels[2].gain, -60.0f) << text;
    EXPECT_EQ(controls["edit_ch_volume_2"].text, "OFF") << text;
    EXPECT_EQ(device.Only("Trim").back(), "Trim 2-2 [60]") << text;
  }
}

// The text an edit shows, committed as it is, reads as the level it shows.
TEST_F(VolumeTest, the_shown_text_reads_back_as_its_level) {
  NewManager();
  manager->SetCurChannelChange(2);
  // The three forms are the thin space the edit itself writes, an ordinary space and no unit at
  // all. All read as -6 and are rewritten in the first form.
  for (const char* text : {"-6\u2009dB", "-6 dB", "-6"}) {
    profile().outChannels[2].gain = -5;
    controls["edit_ch_volume_2"].text = text;
    manager->SetChVolumeEdit(2, false);
    EXPECT_FLOAT_EQ(profile().outChannels[2].gain, -6.0f) << text;
    EXPECT_EQ(controls["edit_ch_volume_2"].text, "-6\u2009dB") << text;
  }
}

// A commit raised by the edit losing the focus leaves the focus where the
// user put it; a commit by Enter keeps the edit focused with its text selected.
TEST_F(VolumeTest, commit_on_focus_loss_does_not_take_the_focus_back) {
  NewManager();
  manager->SetCurChannelChange(3);
  controls["edit_ch_volume_3"].text = "-4";
  // The flag is raised just around this call. Left on, the second commit below would also count as
  // a focus loss and the edit would not get the focus.
  manager->edit_state().focus_leaving = true;
  manager->SetChVolumeEdit(3, false);
  manager->edit_state().focus_leaving = false;
  EXPECT_FALSE(controls["edit_ch_volume_3"].focused);
  EXPECT_FLOAT_EQ(profile().outChannels[3].gain, -4.0f);
  controls["edit_ch_volume_3"].text = "-5";
  manager->SetChVolumeEdit(3, false);
  EXPECT_TRUE(controls["edit_ch_volume_3"].focused);
}

// Committing the edit of channel 4 while channel 0 is current first activates the enable control
// of channel 4, once, then applies the text.
TEST_F(VolumeTest, edit_of_another_channel_makes_it_current_first) {
  NewManager();
  manager->SetCurChannelChange(0);
  controls["edit_ch_volume_4"].text = "-6";
  manager->SetChVolumeEdit(4, false);
  EXPECT_EQ(profile().currOutChannel, 4);
  EXPECT_EQ(controls.activated, (Lines{"ch_enable_4"}));
  EXPECT_EQ(controls["edit_ch_volume_4"].text, "-6\u2009dB");
}

class UnmuteTest : public EditTest, public ::testing::WithParamInterface<bool> {};

// Runs once with mNO_MUTE_ON_CH_VOL off and once with it on. When unmuting is allowed, the trim
// goes out before the mute is lifted, so the channel does not become audible at its old level.
TEST_P(UnmuteTest, a_volume_change_unmutes_unless_the_model_says_not_to) {
  const bool no_mute = GetParam();
  UseModel([&](model::ModelConfig& m) {
    m.mNO_MUTE_ON_CH_VOL = no_mute;
    m.mLINK_LR_CH_VOL = false;
  });
  AddPage();
  NewManager();
  manager->SetCurChannelChange(1);
  profile().outChannels[1].mute = 1;
  // Both the profile and the button are set by hand, since the unmute has to clear the two of
  // them.
  controls["ch_mute_1"].selected = true;
  Drag("slider_ch_volume_1", -30, false);
  manager->SetChVolumeSlider(1, true, false, false);
  EXPECT_EQ(profile().outChannels[1].mute, no_mute ? 1 : 0);
  EXPECT_EQ(controls["ch_mute_1"].selected, no_mute);
  const Lines expected = no_mute ? Lines{"Trim 1-1 [3]"} : Lines{"Trim 1-1 [3]", "Mute 1-1 0"};
  EXPECT_EQ(device.lines, expected);
}

INSTANTIATE_TEST_SUITE_P(NoMuteOnChVol, UnmuteTest, ::testing::Bool());

// The partner moves by the same amount and not to the same level. Channel 0 goes from -10 to -12,
// a change of -2, so its bridged partner goes from -4 to -6. With the joint send off, each gets a
// trim of its own, the edited channel first.
TEST_F(EditTest, partner_keeps_its_difference_with_delta_link) {
  UseModel([](model::ModelConfig& m) { m.mSEND_TOGETHER = false; });
  AddPage();
  NewManager();
  profile().bridgeOutputs[0] = 1;
  profile().outChannels[0].gain = -10;
  profile().outChannels[1].gain = -4;
  manager->SetCurChannelChange(0);
  Drag("slider_ch_volume_0", -120, false);
  manager->SetChVolumeSlider(0, true, false, false);
  EXPECT_FLOAT_EQ(profile().outChannels[1].gain, -6.0f);
  EXPECT_EQ(device.Only("Trim"), (Lines{"Trim 0-0 [12]", "Trim 1-1 [6]"}));
}

// With the joint send, a group edit becomes one trim for outputs 0 to 7 that also repeats the
// levels of channels outside the group. Members 0, 2 and 4 take 3 and the others stay at 0. Member
// 2 was muted, so a single mute command for all outputs follows.
TEST_F(EditTest, grouped_channel_goes_out_in_one_trim_of_all_outputs) {
  AddPage();
  NewManager();  // the compiled-in model sends grouped trims together
  for (int ch : {0, 2, 4}) profile().linkGroup[ch] = 1;
  profile().outChannels[2].mute = 1;
  controls["ch_mute_2"].selected = true;
  manager->SetCurChannelChange(0);
  Drag("slider_ch_volume_0", -30, false);
  manager->SetChVolumeSlider(0, true, false, false);
  EXPECT_EQ(device.lines, (Lines{"Trim 0-7 [3,0,3,0,3,0,0,0]", "Mute 0-7 00000000"}));
  EXPECT_FALSE(controls["ch_mute_2"].selected);
}

// Channels 5, 6 and 7 carry the output values 22, 23 and 22. Moving channel 5 to -5 dB takes both
// others along, so a second channel with the same output value follows too, while channel 4 stays
// at 0.
TEST_F(EditTest, subwoofer_pair_takes_the_same_volume) {
  UseModel([](model::ModelConfig& m) {
    m.mLINK_SUB_CH_VOL = true;
    m.mLINK_LR_CH_VOL = false;
    m.mSEND_TOGETHER = false;
  });
  AddPage();
  NewManager();
  profile().outputs[5] = 22;
  profile().outputs[6] = 23;
  profile().outputs[7] = 22;
  manager->SetCurChannelChange(5);
  Drag("slider_ch_volume_5", -50, false);
  manager->SetChVolumeSlider(5, true, false, false);
  EXPECT_FLOAT_EQ(profile().outChannels[6].gain, -5.0f);
  EXPECT_FLOAT_EQ(profile().outChannels[7].gain, -5.0f);
  EXPECT_FLOAT_EQ(profile().outChannels[4].gain, 0.0f);
}

// A group member whose pair is bridged brings its own pair partner along,
// never the first channel of the next pair.
TEST_F(EditTest, bridged_group_member_carries_its_own_pair_partner) {
  UseModel([](model::ModelConfig& m) {
    m.mSEND_TOGETHER = false;
    // Without the difference link, followers take the level itself, so each channel that is
    // reached must end at exactly -8 dB.
    m.mLINK_CH_VOL_WITH_DELTA = false;
  });
  AddPage();
  NewManager();
  profile().linkMode = 1;
  for (int ch : {0, 3, 4}) profile().linkGroup[ch] = 2;
  profile().linkOutputs[0] = 2;    // L/R partner of channel 0 is 2 (skipped by the group walk)
  profile().bridgeOutputs[1] = 1;  // pair 2/3 bridged: member 3 carries channel 2
  profile().outChannels[5].gain = -1;
  manager->SetCurChannelChange(0);
  Drag("slider_ch_volume_0", -80, false);
  manager->SetChVolumeSlider(0, true, false, false);
  EXPECT_FLOAT_EQ(profile().outChannels[3].gain, -8.0f);
  EXPECT_FLOAT_EQ(profile().outChannels[2].gain, -8.0f);
  EXPECT_FLOAT_EQ(profile().outChannels[4].gain, -8.0f);
  EXPECT_FLOAT_EQ(profile().outChannels[5].gain, -1.0f);  // unrelated channel untouched
}

// The page has one slider and one edit without a channel number, so they stand for whichever
// channel is current. Reading channel 4 while 5 is current gives an empty name, and setting it
// changes nothing, so the shared slider's -70 cannot leak into another channel.
TEST_F(EditTest, shared_panel_edits_the_current_channel_only) {
  controls.AddSlider("slider_ch_volume", -600, 0);
  controls.Add("edit_ch_volume");
  for (int i = 0; i < 8; ++i) controls.Add("ch_enable_" + std::to_string(i));
  UseModel([](model::ModelConfig& m) { m.mLINK_LR_CH_VOL = false; });
  NewManager();
  manager->SetCurChannelChange(5);
  Drag("slider_ch_volume", -70, false);
  manager->SetChVolumeSlider(5, true, false, false);
  EXPECT_FLOAT_EQ(profile().outChannels[5].gain, -7.0f);
  EXPECT_EQ(controls["edit_ch_volume"].text, "-7\u2009dB");
  EXPECT_EQ(manager->GetChVolumeSlider(4), "");
  manager->SetChVolumeSlider(4, false, false, false);
  EXPECT_FLOAT_EQ(profile().outChannels[4].gain, 0.0f);
}

// ---- mute, phase and solo --------------------------------------------------------

TEST_F(EditTest, muting_a_bridged_channel_mutes_its_pair) {
  AddPage();
  NewManager();
  profile().bridgeOutputs[1] = 1;
  // Channels 2 and 5 share a group, but mLinkMute is not set, so channel 5 stays out and only the
  // bridge adds channel 3.
  profile().linkGroup[2] = profile().linkGroup[5] = 1;
  profile().outChannels[2].mute = 1;  // stored by the window from the option
  manager->OnChMuteOption(2);
  EXPECT_EQ(device.lines, (Lines{"Mute 2-2 1", "Mute 3-3 1"}));  // group link is off
  EXPECT_TRUE(controls["ch_mute_3"].selected);
}

// The group step skips the edited channel's own partner, not the partner of
// whichever channel was looked up last.
TEST_F(EditTest, linked_mute_reaches_every_group_member) {
  AddPage();
  NewManager();
  manager->mLinkMute = 1;
  for (int ch : {1, 4, 5}) profile().linkGroup[ch] = 3;
  profile().bridgeOutputs[2] = 1;       // pair 4/5
  // Leaves partner 5 in the shared edit state. A group walk that skipped the partner found there
  // would miss channel 5 and send two mutes, not three.
  manager->GetLinkedPartnerChannel(4);  // last look-up: partner 5 of channel 4
  profile().outChannels[1].mute = 1;
  manager->OnChMuteOption(1);
  // Channel 5 is both a group member and the bridged partner of member 4, yet it is muted once.
  EXPECT_EQ(device.lines, (Lines{"Mute 1-1 1", "Mute 4-4 1", "Mute 5-5 1"}));
}

TEST_F(EditTest, phase_stays_on_its_channel_when_the_model_keeps_bridges_apart) {
  for (bool no_bridge_phase : {false, true}) {
    UseModel([&](model::ModelConfig& m) { m.mNO_BRIDGE_PHASE = no_bridge_phase; });
    // Each round starts from fresh controls and an empty log, so the selection and caption of the
    // first model cannot satisfy the checks of the second.
    controls = FakeControls();
    device.lines.clear();
    AddPage();
    NewManager();
    profile().bridgeOutputs[0] = 1;
    controls["ch_phase_0"].selected = true;
    manager->OnChPhaseOption(0);
    const Lines expected = no_bridge_phase ? Lines{"Phase 0 1"} : Lines{"Phase 0 1", "Phase 1 1"};
    EXPECT_EQ(device.lines, expected);
    EXPECT_EQ(controls["ch_phase_0"].text, "${reverse_phase}");
  }
}

// Switching solo on for channel 0 takes its bridged partner along and drops channel 6, giving
// 11000000 with channel 0 leftmost. Switching it off clears just the pair: channel 6, set again by
// hand, stays as the seventh digit in 00000010.
TEST_F(EditTest, solo_covers_the_partner_and_clears_the_others) {
  AddPage();
  NewManager();
  profile().bridgeOutputs[0] = 1;
  profile().outChannels[6].solo = 1;
  manager->SetChSolo(0, true);
  EXPECT_EQ(device.lines.back(), "Solo 0-7 11000000");
  profile().outChannels[6].solo = 1;
  manager->SetChSolo(0, false);
  EXPECT_EQ(device.lines.back(), "Solo 0-7 00000010");
  EXPECT_FALSE(controls["ch_solo_1"].selected);
}

// With the last argument false, the mute is stored and shown but not sent, which suits showing a
// state the unit already has.
TEST_F(EditTest, shown_mute_without_send_changes_no_device_state) {
  AddPage();
  NewManager();
  manager->SetChMute(3, true, false);
  manager->SetChPhase(3, true, false);
  EXPECT_TRUE(device.lines.empty());
  EXPECT_EQ(profile().outChannels[3].mute, 1);
  EXPECT_TRUE(controls["ch_mute_3"].selected);
}

}  // namespace
}  // namespace velmox::control::testing
