// Speaker delays and pictures, the scene-load completion of the main page
// and the read values drained before the EQ view is refreshed, driven
// through a fake page, a recording device and a real window queue.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "platform/messages.h"
#include "tests/control/edit_fixture.h"

namespace velmox::control::testing {
namespace {

using Lines = std::vector<std::string>;

// Each test calls Start() itself, because the model has to be settled before the page and the
// manager exist. Channels count from 0 to 7 and speakers from 1 to 32. A speaker's number is the
// output type stored in profile().outputs, so speaker 3 belongs to whichever channel has type 3,
// and a channel of type 0 has no speaker.
class SpeakerTest : public EditTest {
 protected:
  // A change to the model goes in before AddPage and NewManager, so the manager is built on the
  // changed model. The profile fields are set after NewManager, so nothing the manager put there
  // while starting survives. The device's lines are cleared last, which lets a test compare
  // device.lines with exactly what its own calls sent.
  void Start(const std::function<void(model::ModelConfig&)>& change = {}) {
    if (change) UseModel(change);
    AddPage();
    controls.Add("comb_ch_unit").combo = 0;
    controls.Add("spk_delay_unit").text = "ms";
    for (int i = 0; i < 8; ++i) {
      // The slider counts whole microseconds, so 15000 is the 15 ms maximum and a delay of 2.890
      // ms stands at 2890.
      controls.AddSlider("slider_ch_delay_" + std::to_string(i), 0, 15000);
      controls.Add("edit_ch_delay_" + std::to_string(i));
      controls.Add("ch_output_btn_" + std::to_string(i));
    }
    // All speaker controls start hidden, so a test that finds one visible knows the manager showed
    // it.
    for (int n = 1; n <= 32; ++n) {
      const std::string s = std::to_string(n);
      controls.Add("speaker_" + s).visible = false;
      controls.Add("spk_delay_" + s).visible = false;
      controls.Add("spk_con_" + s).visible = false;
    }
    NewManager();
    // Type 0 everywhere leaves every speaker without a channel until a test assigns one.
    std::fill(std::begin(profile().outputs), std::end(profile().outputs), 0);
    std::fill(std::begin(profile().delayLinkGroup), std::end(profile().delayLinkGroup), 0);
    std::fill(std::begin(profile().linkGroup), std::end(profile().linkGroup), 0);
    for (int i = 0; i < 8; ++i) profile().outChannels[i].delay = 0;
    device.lines.clear();
  }
  float Delay(int ch) { return profile().outChannels[ch].delay; }
  void Unit(int unit) { controls["comb_ch_unit"].combo = unit; }
  // Takes the speaker number, that is the output type, and not the channel. The channel's own edit
  // is edit_ch_delay_ with the channel number.
  FakeControls::Control& Spk(int n) { return controls["spk_delay_" + std::to_string(n)]; }
};

// ---- typed speaker delays ----------------------------------------------------------

struct TypedCase {
  const char* name;
  int unit;  // 0 ms, 1 cm, 2 inch
  const char* typed;
  // The delay expected after the edit. For refused or unchanged input it is the 1 ms the test
  // starts from.
  float stored_ms;
  const char* shown;
  // Null when the edit must send nothing.
  const char* sent;
};

class TypedSpeakerDelay : public SpeakerTest, public ::testing::WithParamInterface<TypedCase> {};

// The typed text is read in the chosen unit, rounded as that unit is shown, turned into
// milliseconds, limited to 0 to 15 and kept to three decimals. At 34.6 cm per ms, 99.6 cm first
// becomes 100 cm and then 2.890 ms; converting without that first rounding would give 2.879 ms.
// Refused text leaves the delay alone, and the field goes back to showing the stored value.
TEST_P(TypedSpeakerDelay, is_rounded_held_in_range_stored_in_ms_and_sent_at_once) {
  const TypedCase& c = GetParam();
  Start();
  profile().outputs[2] = 3;  // front left woofer: speaker 3 belongs to channel 2
  profile().outChannels[2].delay = 1.0f;  // shown as 1.000 ms, 35 cm, 14 in
  // The slider starts in step with the 1 ms delay, so the check below also holds for the cases in
  // which the edit is refused and nothing moves.
  controls["slider_ch_delay_2"].slider.value = 1000;
  Unit(c.unit);
  Spk(3).text = c.typed;
  manager->SetSpeakerDelayEdit(3);
  // The tolerance is far below the one microsecond step, so an unrounded 2.89017 would fail
  // against 2.890.
  EXPECT_NEAR(Delay(2), c.stored_ms, 1e-5);
  EXPECT_EQ(Spk(3).text, c.shown);
  // The field is expected to have the focus after a refused entry as well as after an accepted
  // one.
  EXPECT_TRUE(Spk(3).focused);
  EXPECT_EQ(controls["slider_ch_delay_2"].slider.value, std::lround(c.stored_ms * 1000.0f));
  EXPECT_EQ(device.lines, c.sent ? Lines{c.sent} : Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Units, TypedSpeakerDelay,
    ::testing::Values(
        // Held as the unit holds it, in whole microseconds: 100 cm is
        // 2.89017 ms, held and sent as 2.890 ms.
        TypedCase{"cm_100", 1, "100", 2.890f, "100", "Delay 2 2.890"},
        TypedCase{"cm_above_the_maximum", 1, "600", 15.0f, "519", "Delay 2 15.000"},
        TypedCase{"cm_rounded", 1, "99.6", 2.890f, "100", "Delay 2 2.890"},
        TypedCase{"cm_negative", 1, "-5", 0.0f, "0", "Delay 2 0.000"},
        TypedCase{"inch_10", 2, "10", 0.735f, "10", "Delay 2 0.735"},
        TypedCase{"inch_above_the_maximum", 2, "300", 15.0f, "204", "Delay 2 15.000"},
        TypedCase{"ms_held_with_three_decimals", 0, "3.14159", 3.142f, "3.142", "Delay 2 3.142"},
        TypedCase{"ms_above_the_maximum", 0, "20", 15.0f, "15.000", "Delay 2 15.000"},
        TypedCase{"cm_with_its_unit", 1, "100 cm", 2.890f, "100", "Delay 2 2.890"},
        TypedCase{"no_number_is_refused", 0, "abc", 1.0f, "1.000", nullptr},
        TypedCase{"comma_is_refused", 0, "2,5", 1.0f, "1.000", nullptr},
        TypedCase{"another_unit_is_refused", 1, "10 in", 1.0f, "35", nullptr},
        // The delay the edit already shows is not sent again.
        TypedCase{"unchanged_ms_sends_nothing", 0, "1", 1.0f, "1.000", nullptr},
        TypedCase{"unchanged_cm_sends_nothing", 1, "35 cm", 1.0f, "35", nullptr}),
    [](const auto& info) { return info.param.name; });

// Covers the two lookups one at a time: first the field exists but no channel has type 5, then
// channel 0 has type 5 but the field is gone. Both the typed edit and the arrow step must give up
// without changing or sending a delay.
TEST_F(SpeakerTest, a_speaker_without_a_channel_or_without_its_field_does_nothing) {
  Start();
  Spk(5).text = "3";
  manager->SetSpeakerDelayEdit(5);  // no channel of type 5
  manager->SetSpeakerDelayUp(5, true);
  profile().outputs[0] = 5;
  controls.controls.erase("spk_delay_5");
  manager->SetSpeakerDelayEdit(5);
  manager->SetSpeakerDelayUp(5, true);
  EXPECT_EQ(Delay(0), 0.0f);
  EXPECT_TRUE(device.lines.empty());
}

// ---- propagation -------------------------------------------------------------------

struct LinkCase {
  const char* name;
  bool group;  // channels 2 and 5 in delay link group 1
  // True: a linked channel moves by the same difference as the edited one. False: it takes over
  // the edited channel's new value.
  bool delta;
  bool partner;  // channels 2 and 3 are L/R partners, L/R delay link on
  float typed_ms;
  // The expected lines in sending order: the group's members, then the partner, then the edited
  // channel itself.
  Lines sent;
};

class LinkedSpeakerDelay : public SpeakerTest, public ::testing::WithParamInterface<LinkCase> {};

// Channel 2 is the one edited, through speaker 1. By difference, going from 1.0 to 1.5 ms is +0.5,
// so channel 5 goes from 3.0 to 3.5; by value it goes to 1.5. A partner follows in the same way:
// from 1.0 to 0.5 is -0.5, so channel 3 goes from 2.0 to 1.5. An entry equal to the current delay
// must not reach the linked channels either.
TEST_P(LinkedSpeakerDelay, reaches_the_group_and_the_partner_before_its_own_send) {
  const LinkCase& c = GetParam();
  Start([&](model::ModelConfig& m) {
    m.mLINK_SEL_CH_DELAY = true;
    m.mLINK_LR_CH_DELAY = c.partner;
    m.mLINK_CH_DELAY_WITH_DELTA = c.delta;
    m.mHAS_DELAY_LINK_BUTTON = true;
  });
  profile().outputs[2] = 1;
  profile().outputs[3] = 7;
  if (c.group) profile().delayLinkGroup[2] = profile().delayLinkGroup[5] = 1;
  if (c.partner) {
    // The partnership is entered from both sides, 2 to 3 and 3 to 2, so it can be found from
    // either channel.
    profile().linkMode = 1;
    profile().linkOutputs[2] = 3;
    profile().linkOutputs[3] = 2;
  }
  // Three different starting delays keep the two modes apart: with equal ones, moving by the
  // difference and copying the value would give the same lines.
  profile().outChannels[2].delay = 1.0f;
  profile().outChannels[3].delay = 2.0f;
  profile().outChannels[5].delay = 3.0f;
  manager->SetCurChannelChange(2);
  // Drops whatever the channel change sent, so only the edit's own lines are compared.
  device.lines.clear();
  Spk(1).text = std::to_string(c.typed_ms);
  manager->SetSpeakerDelayEdit(1);
  EXPECT_EQ(device.lines, c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedSpeakerDelay,
    ::testing::Values(
        LinkCase{
            "group_by_difference", true, true, false, 1.5f, {"Delay 5 3.500", "Delay 2 1.500"}},
        LinkCase{"group_by_value", true, false, false, 1.5f, {"Delay 5 1.500", "Delay 2 1.500"}},
        LinkCase{
            "partner_by_difference", false, true, true, 0.5f, {"Delay 3 1.500", "Delay 2 0.500"}},
        LinkCase{"group_then_partner",
                 true,
                 false,
                 true,
                 4.0f,
                 {"Delay 5 4.000", "Delay 3 4.000", "Delay 2 4.000"}},
        LinkCase{"unchanged_reaches_nobody", true, true, true, 1.0f, {}}),
    [](const auto& info) { return info.param.name; });

// ---- arrow steps -------------------------------------------------------------------

TEST_F(SpeakerTest, arrow_steps_move_21_microseconds_and_stop_at_the_range) {
  // Unlike a typed entry, an arrow step is sent even when the limit keeps the delay where it was:
  // the second step down sends 0.000 again and the step up from 15 ms sends 15.000.
  Start();
  profile().outputs[4] = 22;
  Unit(1);
  manager->SetSpeakerDelayUp(22, true);
  EXPECT_NEAR(Delay(4), 0.021f, 1e-6);
  EXPECT_EQ(Spk(22).text, "1");  // 0.73 cm
  manager->SetSpeakerDelayUp(22, false);
  manager->SetSpeakerDelayUp(22, false);  // at 0: stays, still sent
  EXPECT_EQ(Delay(4), 0.0f);
  // Written straight into the profile, so this jump to the maximum adds no line of its own.
  profile().outChannels[4].delay = 15.0f;
  manager->SetSpeakerDelayUp(22, true);
  EXPECT_EQ(Delay(4), 15.0f);
  EXPECT_EQ(Spk(22).text, "519");
  EXPECT_EQ(device.lines,
            (Lines{"Delay 4 0.021", "Delay 4 0.000", "Delay 4 0.000", "Delay 4 15.000"}));
}

TEST_F(SpeakerTest, delay_buttons_step_the_current_channels_speaker_and_not_an_empty_type) {
  Start();
  profile().outputs[1] = 12;
  // Channel 0 has no output type and so no speaker to step; both buttons must leave the device
  // untouched, although speaker 12 exists on channel 1.
  manager->SetCurChannelChange(0);  // type 0
  manager->SetCurrentSpeakerDelayUp(true);
  manager->SetCurrentSpeakerDelayUp(false);
  EXPECT_TRUE(device.lines.empty());
  manager->SetCurChannelChange(1);
  manager->SetCurrentSpeakerDelayUp(true);
  manager->SetCurrentSpeakerDelayUp(true);
  manager->SetCurrentSpeakerDelayUp(false);
  EXPECT_EQ(Spk(12).text, "0.021");
  EXPECT_EQ(device.lines, (Lines{"Delay 1 0.021", "Delay 1 0.042", "Delay 1 0.021"}));
}

// ---- focus -------------------------------------------------------------------------

TEST_F(SpeakerTest, clicking_a_speaker_selects_it_and_activates_every_channel_of_its_type) {
  // Both channels with type 24 are activated in ascending order, and the last of them, channel 6,
  // is left as the current one.
  Start();
  profile().outputs[1] = 24;
  profile().outputs[6] = 24;
  manager->SetSpeakerFocus(24);
  EXPECT_TRUE(controls["speaker_24"].selected);
  EXPECT_EQ(controls.activated, (Lines{"ch_enable_1", "ch_enable_6"}));
  EXPECT_EQ(profile().currOutChannel, 6);
  controls.activated.clear();
  // Six channels still have type 0 here, so matching by type alone would activate all of them; 0
  // has to be turned away as no speaker.
  manager->SetSpeakerFocus(0);
  EXPECT_TRUE(controls.activated.empty());
  EXPECT_TRUE(device.lines.empty());
}

TEST_F(SpeakerTest, focus_on_a_speaker_field_makes_its_channel_current_and_selects_the_text) {
  Start();
  profile().outputs[3] = 19;
  manager->OnSpeakerDelayFocus(19);
  EXPECT_EQ(profile().currOutChannel, 3);
  EXPECT_TRUE(Spk(19).focused);
}

// ---- texts and pictures ------------------------------------------------------------

TEST_F(SpeakerTest, channel_edits_and_unit_changes_rewrite_the_speaker_text) {
  Start();
  profile().outputs[0] = 6;
  // Typed in the channel's own edit and not in the speaker's, with the unit at ms. The speaker's
  // field starts hidden, so its text and visibility both come from this edit.
  controls["edit_ch_delay_0"].text = "15";
  manager->SetChDelayEdit(0);
  EXPECT_EQ(Spk(6).text, "15.000");
  EXPECT_TRUE(Spk(6).visible);
  EXPECT_TRUE(controls["spk_con_6"].visible);
  EXPECT_TRUE(controls["speaker_6"].visible);
  // The speakers' bare numbers take their unit from the caption beside them.
  const struct {
    int unit;
    const char* text;
    const char* caption;
  } cases[] = {{1, "519", "cm"}, {2, "204", "in"}, {0, "15.000", "ms"}};
  // The stored delay stays 15 ms throughout and only its display changes. Milliseconds come last,
  // so that step too is a real change of unit.
  for (const auto& c : cases) {
    Unit(c.unit);
    manager->SetChUnit();
    EXPECT_EQ(Spk(6).text, c.text);
    EXPECT_EQ(controls["spk_delay_unit"].text, c.caption);
  }
}

TEST_F(SpeakerTest, a_reported_delay_reaches_the_speaker_text_and_is_not_sent_back) {
  Start();
  profile().outputs[3] = 20;
  device::DspChannelFloatRecord r;
  r.channel = 3;
  r.value = 4.5f;
  // The report is handed straight to the callback without passing through a window, so an empty
  // window handle will do. The message carries the kind of value, and the record names the
  // channel.
  platform::Message report{platform::HWND{}, device::WM_READ_DSP_VALUE, device::DSP_DELAY_CH, 0,
                           platform::MakeRecord(r)};
  manager->ReadDspValueCallback(report);
  EXPECT_EQ(Delay(3), 4.5f);
  EXPECT_EQ(Spk(20).text, "4.500");
  EXPECT_TRUE(device.lines.empty());
}

TEST_F(SpeakerTest, speaker_text_of_no_channel_hides_the_field_and_its_box) {
  Start();
  profile().outputs[0] = 2;
  // The first argument counts speakers from 0, so 1 means speaker 2; the second is the channel,
  // with -1 for none.
  manager->SetSpeakerDelayText(1, 0);
  EXPECT_TRUE(Spk(2).visible);
  manager->SetSpeakerDelayText(1, -1);
  EXPECT_FALSE(Spk(2).visible);
  EXPECT_FALSE(controls["spk_con_2"].visible);
}

struct PictureCase {
  int type;
  int channel;
  // The part of the file name chosen by the output type; the channel number is added at the end.
  const char* prefix;
};

class SpeakerPicture : public SpeakerTest, public ::testing::WithParamInterface<PictureCase> {};

// The type picks the group and the channel picks the number. Type 1 on channel 0 gives
// speaker_left_hi_0.png, speaker_left_hi_focus_0.png and speaker_left_hi_selected_0.png. A type
// without a group still gets a visible button, with the speaker_no_pic names.
TEST_P(SpeakerPicture, per_channel_pictures_follow_the_group_and_the_channel) {
  const PictureCase& c = GetParam();
  Start([](model::ModelConfig& m) { m.mNEED_PER_CH_SPK_PIC = true; });
  profile().outputs[c.channel] = c.type;
  manager->RefreshSpeakerImage(c.channel);
  const FakeControls::Control& button = controls["speaker_" + std::to_string(c.type)];
  const std::string p = c.prefix, n = std::to_string(c.channel);
  EXPECT_TRUE(button.visible);
  EXPECT_EQ(button.normal_image, p + "_" + n + ".png");
  EXPECT_EQ(button.focused_image, p + "_focus_" + n + ".png");
  EXPECT_EQ(button.selected_image, p + "_selected_" + n + ".png");
}

INSTANTIATE_TEST_SUITE_P(Groups, SpeakerPicture,
                         ::testing::Values(PictureCase{1, 0, "speaker_left_hi"},
                                           PictureCase{5, 1, "speaker_left_all"},
                                           PictureCase{16, 2, "speaker_right_hi"},
                                           PictureCase{12, 3, "speaker_right_all"},
                                           PictureCase{19, 4, "speaker_center_hi"},
                                           PictureCase{21, 5, "speaker_center_all"},
                                           PictureCase{23, 6, "speaker_sub"},
                                           // without the VORNA types 25 has no group
                                           PictureCase{25, 7, "speaker_no_pic"}));

TEST_F(SpeakerTest, without_per_channel_pictures_a_speaker_keeps_the_pictures_of_its_layout) {
  Start([](model::ModelConfig& m) { m.mNEED_PER_CH_SPK_PIC = false; });
  profile().outputs[2] = 7;
  manager->RefreshSpeakerImage(2);
  EXPECT_TRUE(controls["speaker_7"].visible);
  EXPECT_EQ(controls["speaker_7"].normal_image, "");
  EXPECT_EQ(controls["speaker_7"].selected_image, "");
}

TEST_F(SpeakerTest, a_channel_without_a_type_has_no_speaker) {
  Start();
  manager->RefreshSpeakerImage(0);
  // Looks at all 32 speakers, since a refresh that took type 0 for a number could show any wrong
  // one.
  for (int n = 1; n <= 32; ++n) EXPECT_FALSE(controls["speaker_" + std::to_string(n)].visible);
  EXPECT_FALSE(Spk(1).visible);
}

TEST_F(SpeakerTest, choosing_an_output_type_moves_the_channels_speaker) {
  Start();
  // The delay belongs to the channel and not to the speaker, so 1.250 must show up again beside
  // speaker 24 once the type changes. Speaker 1 then has no channel left and must disappear with
  // its box.
  profile().outChannels[1].delay = 1.25f;
  manager->SetOutputValue(1, "output_menu_front_left_high_freq", false);
  EXPECT_TRUE(controls["speaker_1"].visible);
  EXPECT_TRUE(controls["spk_con_1"].visible);
  EXPECT_EQ(Spk(1).text, "1.250");
  manager->SetOutputValue(1, "output_menu_subwoof_low", false);
  EXPECT_FALSE(controls["speaker_1"].visible);
  EXPECT_FALSE(controls["spk_con_1"].visible);
  EXPECT_TRUE(controls["speaker_24"].visible);
  EXPECT_TRUE(controls["spk_con_24"].visible);
  EXPECT_EQ(Spk(24).text, "1.250");
}

// ---- scene-load completion ---------------------------------------------------------

TEST_F(SpeakerTest, scene_load_completion_shows_the_loaded_speakers_and_refreshes_twice) {
  Start();
  // No channel of the loaded scene has type 9, so completion has to hide this speaker and clear
  // its text as well as show the new ones.
  controls["speaker_9"].visible = true;  // left over from the scene before
  Spk(9).visible = true;
  controls["speaker_9"].text = "x";
  profile().outputs[0] = 1;
  profile().outputs[1] = 7;
  profile().outChannels[1].delay = 2.5f;
  manager->CompletePresetSceneLoadUi();
  EXPECT_FALSE(controls["speaker_9"].visible);
  EXPECT_EQ(controls["speaker_9"].text, "");
  EXPECT_FALSE(Spk(9).visible);
  EXPECT_TRUE(controls["speaker_1"].visible);
  EXPECT_TRUE(controls["speaker_7"].visible);
  EXPECT_EQ(Spk(7).text, "2.500");
  EXPECT_EQ(controls["ch_output_btn_0"].text, "${front_left_tweeter}");
  EXPECT_EQ(controls["ch_output_btn_1"].text, "${front_right_tweeter}");
  EXPECT_EQ(controls["ch_output_btn_2"].text, "${output_type}");
  // Later checks compare with this count, because how often one refresh pushes the curve does not
  // matter here. At 299 ms nothing more may have been pushed; at 300 ms the count must grow and
  // the timer must be gone, so it fires once.
  const int pushes = chart.curve_pushes;
  EXPECT_GE(pushes, 1);  // refreshed now
  ASSERT_TRUE(timers.armed.contains(kEqReadUiTimer));
  timers.Advance(299);
  EXPECT_EQ(chart.curve_pushes, pushes);
  timers.Advance(1);  // and once more 300 ms later
  EXPECT_GT(chart.curve_pushes, pushes);
  EXPECT_FALSE(timers.armed.contains(kEqReadUiTimer));
  // Showing a loaded scene must not write its values back to the unit.
  EXPECT_TRUE(device.lines.empty());
}

// ---- stored link groups re-applied --------------------------------------------------

struct ApplyGroupsCase {
  const char* name;
  bool buttons;  // per-channel link buttons
  bool selected;
  Lines sent;
};

class ApplyGroups : public SpeakerTest, public ::testing::WithParamInterface<ApplyGroupsCase> {};

// Channels 1 and 3 share link group 2 while the current channel, 2, is outside it. That makes it
// visible if applying the groups leaves the user on one of the members.
TEST_P(ApplyGroups, stored_groups_are_shown_and_joined_again_only_with_link_buttons) {
  const ApplyGroupsCase& c = GetParam();
  Start([&](model::ModelConfig& m) {
    m.mHAS_LINK_SEL_CH_BUTTON = c.buttons;
    m.mHAS_LINK_GROUP = true;
    m.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK = true;  // joins send crossovers only
  });
  // The buttons exist in both cases, so the case without link buttons proves that they are left
  // alone rather than missing.
  for (int i = 0; i < 8; ++i) controls.Add("ch_synchronize_" + std::to_string(i));
  profile().linkGroup[1] = profile().linkGroup[3] = 2;
  for (int ch : {1, 3}) {
    // Each member gets its own frequencies (81 and 5001 Hz, 83 and 5003 Hz), so the expected lines
    // show that joining again sends each channel's own crossover and does not copy one member's to
    // the other.
    profile().outChannels[ch].crossover.SetHpFreq(80 + ch);
    profile().outChannels[ch].crossover.SetLpFreq(5000 + ch);
  }
  manager->SetCurChannelChange(2);
  device.lines.clear();
  manager->ApplyAllLinkGroups();
  EXPECT_EQ(profile().currOutChannel, 2);  // the user stays where they were
  EXPECT_TRUE(controls["ch_enable_2"].selected);
  EXPECT_EQ(controls["ch_synchronize_1"].selected, c.selected);
  EXPECT_EQ(controls["ch_synchronize_3"].selected, c.selected);
  EXPECT_EQ(controls["ch_synchronize_3"].color, c.selected ? 0xFF00AEAEu : 0u);
  EXPECT_FALSE(controls["ch_synchronize_0"].selected);
  EXPECT_EQ(device.Only("Filter"), c.sent);
}

// The same joining, reached through SetReadProfileToView as after a read. Channel 5 keeps its 120
// Hz and channel 4 its 3500 Hz, so neither takes the other's value.
TEST_F(SpeakerTest, a_read_scene_brings_stored_link_groups_into_effect) {
  Start([](model::ModelConfig& m) {
    m.mHAS_LINK_SEL_CH_BUTTON = true;
    m.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK = true;
  });
  for (int i = 0; i < 8; ++i) controls.Add("ch_synchronize_" + std::to_string(i));
  profile().linkGroup[4] = profile().linkGroup[5] = 1;
  profile().outChannels[5].crossover.SetHpFreq(120);
  device.lines.clear();
  manager->SetReadProfileToView();
  EXPECT_TRUE(controls["ch_synchronize_4"].selected);
  EXPECT_TRUE(controls["ch_synchronize_5"].selected);
  EXPECT_FALSE(controls["ch_synchronize_3"].selected);
  // Both members' crossovers go back to the unit as the Profile holds them.
  EXPECT_EQ(device.Only("Filter"), (Lines{"Filter 4 lp 20000Hz s0 t2", "Filter 4 hp 3500Hz s2 t2",
                                          "Filter 5 lp 500Hz s2 t2", "Filter 5 hp 120Hz s4 t2"}));
}

INSTANTIATE_TEST_SUITE_P(
    Models, ApplyGroups,
    ::testing::Values(ApplyGroupsCase{"link_buttons",
                                      true,
                                      true,
                                      {"Filter 1 lp 5001Hz s0 t2", "Filter 1 hp 81Hz s0 t2",
                                       "Filter 3 lp 5003Hz s0 t2", "Filter 3 hp 83Hz s4 t2"}},
                      ApplyGroupsCase{"no_link_buttons", false, false, {}}),
    [](const auto& info) { return info.param.name; });

// ---- read values drained before the refresh ----------------------------------------

// Routes the main window's messages to the controller, as the main window does.
class Router : public platform::MessageHandler {
 public:
  // Null until Open() sets it and again from TearDown(); meanwhile messages are still recorded in
  // seen but go no further.
  EqualizerManager* manager = nullptr;
  std::vector<platform::UINT> seen;
  platform::LRESULT HandleMessage(platform::Message& message) override {
    seen.push_back(message.message);
    if (manager) manager->HandleSessionMessage(message);
    return 0;
  }
};

class DrainTest : public SpeakerTest {
 protected:
  // The window belongs to the router, so a posted message reaches the manager only by being
  // dispatched through it. Init gives the manager the window whose queue it drains, and the router
  // is connected last, when the manager is ready.
  void Open() {
    Start();
    window = platform::CreateWindowHandle(router);
    manager->Init(nullptr, window);
    router.manager = manager.get();
  }
  void TearDown() override {
    // Disconnected first, so a message dispatched during the base teardown cannot reach the
    // manager.
    router.manager = nullptr;
    SpeakerTest::TearDown();
    platform::DestroyWindowHandle(window);
  }
  // Only queues the report: the profile stays as it is until something dispatches the message.
  // Frequency and Q are fixed, so the gain tells one report from another.
  void PostBand(int channel, int band, float gain) {
    device::DspEqBandRecord r;
    r.channel = channel;
    r.band = band;
    r.frequency = 1000;
    r.q = 2.0f;
    r.gain = gain;
    platform::PostMessage(window, device::WM_READ_DSP_VALUE, device::DSP_EQ_CH, 0,
                          platform::MakeRecord(r));
  }
  Router router;
  platform::HWND window;
};

TEST_F(DrainTest, queued_read_values_are_in_the_profile_before_the_refresh_reads_them) {
  Open();
  profile().outChannels[0].bypass = 0;  // the unit plays this channel's EQ
  manager->SetCurChannelChange(0);
  PostBand(0, 1, 3.0f);
  platform::PostMessage(window, device::WM_READ_MCU_VALUE, 0, 0);
  PostBand(0, 1, 6.0f);  // the later report wins: order is kept
  PostBand(2, 0, -4.0f);
  manager->RefreshEqUiAfterDeviceRead();
  EXPECT_EQ(router.seen,
            (std::vector<platform::UINT>{device::WM_READ_DSP_VALUE, device::WM_READ_DSP_VALUE,
                                         device::WM_READ_DSP_VALUE}));
  ASSERT_GE(chart.bands.size(), 2u);
  EXPECT_FLOAT_EQ(chart.bands[1].gain, 6.0f);
  EXPECT_EQ(controls["eq_gain_1"].text, "6.0");
  EXPECT_FLOAT_EQ(profile().GetChannelEqBands(2)[0].gain, -4.0f);
  EXPECT_FALSE(platform::HasQueuedMessage(window, device::WM_READ_DSP_VALUE));
  EXPECT_TRUE(platform::HasQueuedMessage(window, device::WM_READ_MCU_VALUE));  // left in place
  // With no DSP value waiting the drain reports 0; the MCU message still queued does not count.
  EXPECT_EQ(manager->DrainPendingEqReadMessages(), 0);
}

TEST_F(DrainTest, scene_load_completion_drains_first) {
  Open();
  profile().outputs[0] = 2;
  profile().outChannels[0].bypass = 0;  // the unit plays this channel's EQ
  PostBand(0, 0, 5.0f);
  // The clock is not advanced, so the chart's 5.0 has to come from the immediate refresh and not
  // from the later one. Had the drain come after that refresh, the chart would still show the gain
  // from before the report.
  manager->CompletePresetSceneLoadUi();
  ASSERT_FALSE(chart.bands.empty());
  EXPECT_FLOAT_EQ(chart.bands[0].gain, 5.0f);
  EXPECT_EQ(router.seen, (std::vector<platform::UINT>{device::WM_READ_DSP_VALUE}));
}

}  // namespace
}  // namespace velmox::control::testing
