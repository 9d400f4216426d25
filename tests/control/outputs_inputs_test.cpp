// Link groups, the L/R link and lock, output types, bridging and the output
// reset, input routing and sources, the device buttons, and the main volume,
// driven through a fake page and a recording device.
#include <gtest/gtest.h>

#include <functional>

#include "model/output_types.h"
#include "tests/control/edit_fixture.h"

namespace velmox::control::testing {
namespace {

using Lines = std::vector<std::string>;

// Fixture for the output tests: eight channels without a type, a page that holds the link, lock,
// bridge and type buttons, and an empty command record. A test changes the profile after Start,
// calls the manager, then compares the profile, the controls and device.lines.
class OutputTest : public EditTest {
 protected:
  // Tests that need other model options call UseModel first, because Start builds the manager.
  // Values a test puts into the profile have to come after it, since the output types are reset
  // here.
  void Start() {
    AddPage();
    for (const char* name : {"btn_link_output", "btn_lock_output"}) controls.Add(name);
    for (int i = 0; i < 8; ++i) {
      controls.Add("ch_synchronize_" + std::to_string(i));
      controls.Add("ch_output_btn_" + std::to_string(i));
    }
    // One button for each bridge pair. Pair p covers channels 2p and 2p + 1, so pair 1 is channels
    // 2 and 3, and four buttons serve the eight channels.
    for (int p = 0; p < 4; ++p) controls.Add("ch_bridge_" + std::to_string(p));
    NewManager();
    // With every type at 0 no two channels form a left/right pair, so a test gets just the pairs
    // it sets up itself.
    std::fill(std::begin(profile().outputs), std::end(profile().outputs), 0);
    // Drops whatever building the manager recorded, so tests can compare the whole list with the
    // commands of the one call they make.
    device.lines.clear();
  }
  // Returns a reference into the profile, so the same helper sets a band before the call and reads
  // it back afterwards.
  model::EqBand& Band(int ch, int band) { return profile().GetChannelEqBands(ch)[band]; }
};

// ---- link groups and the L/R link ------------------------------------------------

TEST_F(OutputTest, joining_a_group_copies_the_last_member) {
  // With this option off the copy has to cover bands that were not selected. The test never
  // selects band 3, yet expects its gain to arrive.
  UseModel([](model::ModelConfig& m) { m.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK = false; });
  Start();
  // Both members of group 2 get a different gain in the same band, which tells the source of the
  // copy apart: 1.0 would come from channel 0, 4.0 from channel 1, the last member.
  profile().linkGroup[0] = profile().linkGroup[1] = 2;
  Band(0, 3).gain = 1.0f;
  Band(1, 3).gain = 4.0f;
  manager->SetChLinkGroup(4, 2);
  EXPECT_FLOAT_EQ(Band(4, 3).gain, 4.0f);
  EXPECT_EQ(profile().linkGroup[4], 2);
  EXPECT_TRUE(controls["ch_synchronize_4"].selected);
  // Joining also makes the joining channel the current one.
  EXPECT_EQ(profile().currOutChannel, 4);
}

// Joining a group sends every channel's stored volume, not the whole-dB
// text its volume edit shows.
TEST_F(OutputTest, joining_a_group_sends_the_stored_volumes) {
  Start();
  // The stored gain and the text differ by half a decibel on purpose of the check: a handler that
  // read the edit back would store -12 and send 12 in place of 12.5.
  profile().outChannels[2].gain = -12.5f;
  controls["edit_ch_volume_2"].text = "-12dB";
  manager->SetChLinkGroup(5, 1);
  EXPECT_FLOAT_EQ(profile().outChannels[2].gain, -12.5f);
  // Channel 2 is in no group here; channel 5 is the one that joins. Its trim must go out all the
  // same, once, and as a positive attenuation: a gain of -12.5 becomes 12.5.
  const Lines trims = device.Only("Trim 2-2");
  ASSERT_EQ(trims.size(), 1u);
  EXPECT_EQ(trims[0], "Trim 2-2 [12.5]");
}

// The L/R link button and the link groups exclude each other: one channel in a group is enough to
// disable the button, and setting the last member back to 0 enables it again.
TEST_F(OutputTest, link_button_is_disabled_while_any_group_is_set) {
  Start();
  manager->SetChLinkGroup(3, 1);
  EXPECT_FALSE(controls["btn_link_output"].enabled);
  manager->SetChLinkGroup(3, 0);
  EXPECT_TRUE(controls["btn_link_output"].enabled);
}

// Bridge pair 1 joins channels 2 and 3, so giving group 4 to channel 2 must give it to channel 3
// as well. Otherwise the two halves of one bridged output could follow different groups.
TEST_F(OutputTest, bridged_channel_takes_its_pair_into_the_group) {
  Start();
  profile().bridgeOutputs[1] = 1;
  manager->SetLinkGroup(2, 4);
  EXPECT_EQ(profile().linkGroup[3], 4);
}

// Types 1 and 7 make channels 0 and 1 a left/right pair. Choice 1 copies left to right, so the
// gain of 5.0 set on channel 0 must appear on channel 1.
TEST_F(OutputTest, linking_left_to_right_copies_and_sends_one_link_command) {
  Start();
  profile().outputs[0] = 1;  // front left high
  profile().outputs[1] = 7;  // front right high
  Band(0, 2).gain = 5.0f;
  controls.choice = 1;
  manager->SetOutputLink();
  EXPECT_EQ(profile().linkMode, 1);
  // Linking locks as well: the handler sets both modes and sends both commands, though only the
  // link was asked for.
  EXPECT_EQ(profile().lockMode, 1);
  EXPECT_FLOAT_EQ(Band(1, 2).gain, 5.0f);
  EXPECT_EQ(device.Only("Link"), (Lines{"Link 1 [0>1]"}));
  EXPECT_EQ(device.Only("Lock"), (Lines{"Lock 1"}));
  // The type buttons are disabled by the link, because a new output type on either side would
  // break up the pair.
  EXPECT_FALSE(controls["ch_output_btn_0"].enabled);
}

// A link cannot outlive the lock, so releasing the lock also resets linkMode and sets the partner
// entry to -1, the value for no partner.
TEST_F(OutputTest, unlocking_while_linked_clears_the_link_before_the_lock) {
  Start();
  profile().linkMode = 1;
  profile().lockMode = 1;
  profile().linkOutputs[0] = 1;
  manager->SetOutpuLock();
  EXPECT_EQ(profile().linkMode, 0);
  EXPECT_EQ(profile().linkOutputs[0], -1);
  const Lines sent = device.lines;
  // Guards the iterator arithmetic below: with fewer than two commands, end() - 2 would point
  // before the start of the list.
  ASSERT_GE(sent.size(), 2u);
  // Only the last two commands are compared, so others may come before them. The unit has to hear
  // that the link is gone before it hears that the lock is.
  EXPECT_EQ(Lines(sent.end() - 2, sent.end()), (Lines{"Link 0 []", "Lock 0"}));
}

// Choice 0 stands for a cancelled link question and confirm = false for a refused lock question.
// The pair of types 1 and 7 is present, so the link fails to happen because of the answer and not
// for want of a pair.
TEST_F(OutputTest, declined_link_and_lock_change_nothing) {
  Start();
  profile().outputs[0] = 1;
  profile().outputs[1] = 7;
  controls.choice = 0;
  manager->SetOutputLink();
  EXPECT_EQ(profile().linkMode, 0);
  EXPECT_TRUE(device.lines.empty());
  controls.confirm = false;
  manager->SetOutpuLock();
  EXPECT_EQ(profile().lockMode, 0);
  EXPECT_EQ(device.lines, (Lines{"Lock 0"}));  // the unit is told the unchanged state
}

// ---- the L/R link of the pairs picked in the link-selection window ----------------

class SelectedLinkTest : public OutputTest {
 protected:
  // The model option is set before Start builds the manager. With it on, SetOutputLink asks
  // through the link-selection window, whose answer the tests prepare in link_pairs and
  // link_confirmed.
  void SetUp() override {
    UseModel([](model::ModelConfig& m) { m.mSELECT_LINK_CHANNEL = true; });
    Start();
    // Each right type is the left type plus 6, as in 1 and 7 or 6 and 12, so channels 0-1, 2-3,
    // 4-5 and 6-7 are pairs.
    const int types[] = {1, 7, 2, 8, 3, 9, 6, 12};  // four left/right pairs
    std::copy(std::begin(types), std::end(types), std::begin(profile().outputs));
    // Channel 2 becomes current so that tests can recognise the later activation of ch_enable_2.
    // The traces this call leaves are cleared right after it.
    manager->SetCurChannelChange(2);
    controls.activated.clear();
    device.lines.clear();
  }
};

// Each chosen pair lists the channel to copy from first and the one to copy to second. The test
// follows two such pairs through the copy, the partner table, the buttons and the commands.
TEST_F(SelectedLinkTest, confirmed_pairs_are_copied_partnered_and_sent_second_first) {
  Band(0, 2).gain = 5.0f;
  Band(5, 1).gain = -3.0f;
  profile().linkOutputs[6] = 7;  // a partner from before that is not chosen again
  // The second pair runs from the higher channel to the lower, which shows that the direction
  // comes from the order inside the pair and not from the channel numbers.
  controls.link_pairs = {{0, 1}, {5, 4}};
  manager->SetOutputLink();
  EXPECT_EQ(controls.asked, (Lines{"link_sel"}));
  EXPECT_EQ(controls.link_sel_outputs[3], 8);  // the window saw the profile
  EXPECT_FLOAT_EQ(Band(1, 2).gain, 5.0f);
  EXPECT_FLOAT_EQ(Band(4, 1).gain, -3.0f);
  EXPECT_FLOAT_EQ(Band(0, 1).gain, 0.0f);  // copies go one way only
  // Partners point at each other: 0 and 1, 4 and 5. The rest must be -1, both channels 2 and 3,
  // which could be paired but were not chosen, and channel 6, whose old partner 7 must not
  // survive.
  const int partners[8] = {1, 0, -1, -1, 5, 4, -1, -1};
  EXPECT_TRUE(std::equal(std::begin(partners), std::end(partners), profile().linkOutputs));
  EXPECT_EQ(profile().linkMode, 1);
  EXPECT_EQ(profile().lockMode, 1);
  EXPECT_TRUE(controls["btn_link_output"].selected);
  EXPECT_TRUE(controls["btn_lock_output"].selected);
  for (int i = 0; i < 8; ++i)
    EXPECT_FALSE(controls["ch_output_btn_" + std::to_string(i)].enabled) << i;
  // The settings copied into each second channel go out, then the link and
  // the lock.
  ASSERT_GE(device.lines.size(), 2u);
  // The command names the channel copied into before its source, so pair {0, 1} is sent as 1>0 and
  // pair {5, 4} as 4>5. This differs from the plain left-to-right link, which sends 0>1.
  EXPECT_EQ(Lines(device.lines.end() - 2, device.lines.end()),
            (Lines{"Link 1 [1>0 4>5]", "Lock 1"}));
  // The space at the end of the filter keeps out bands such as b20 and lets only band 2 through.
  EXPECT_EQ(device.Only("EQ 1 b2 "), (Lines{"EQ 1 b2 31Hz q5.80 g5.0 t0"}));
  EXPECT_EQ(device.Only("EQ 4 b1 "), (Lines{"EQ 4 b1 25Hz q5.80 g-3.0 t0"}));
  EXPECT_TRUE(device.Only("EQ 0 ").empty()) << "nothing is copied into the first channels";
  // The current channel is activated again once, so its panel takes up the new state.
  EXPECT_EQ(controls.activated, (Lines{"ch_enable_2"}));
}

// Unusable pairs are dropped one by one without spoiling the rest: {3, 3} links a channel to
// itself, 8 lies past the last channel 7, and -1 lies below the first. Only {2, 3} is left and is
// sent as 3>2.
TEST_F(SelectedLinkTest, pairs_outside_the_outputs_are_not_linked) {
  controls.link_pairs = {{3, 3}, {2, 8}, {-1, 0}, {2, 3}};
  manager->SetOutputLink();
  EXPECT_EQ(device.Only("Link"), (Lines{"Link 1 [3>2]"}));
  // Here the sole pair is invalid. The link made by the previous call must then be dissolved, not
  // kept.
  controls.link_pairs = {{7, 40}};
  manager->SetOutputLink();
  EXPECT_EQ(device.Only("Link").back(), "Link 0 []");  // nothing valid: unlinked
}

// An empty selection that was confirmed is an answer in its own right: it ends an existing link.
// The test therefore starts from a linked and locked state, with buttons to match.
TEST_F(SelectedLinkTest, confirmed_without_pairs_unlinks_and_unlocks) {
  profile().linkMode = 1;
  profile().lockMode = 1;
  profile().linkOutputs[0] = 1;
  profile().linkOutputs[1] = 0;
  controls["btn_link_output"].selected = true;
  controls["btn_lock_output"].selected = true;
  for (int i = 0; i < 8; ++i) controls["ch_output_btn_" + std::to_string(i)].enabled = false;
  controls.link_pairs = {};
  manager->SetOutputLink();
  EXPECT_EQ(profile().linkMode, 0);
  EXPECT_EQ(profile().lockMode, 0);
  EXPECT_EQ(profile().linkOutputs[0], -1);
  EXPECT_FALSE(controls["btn_link_output"].selected);
  EXPECT_FALSE(controls["btn_lock_output"].selected);
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(controls["ch_output_btn_" + std::to_string(i)].enabled) << i;
  // The lock goes out before the link here, the reverse of what the lock button sends when it ends
  // a link.
  EXPECT_EQ(device.lines, (Lines{"Lock 0", "Link 0 []"}));
  EXPECT_EQ(controls.activated, (Lines{"ch_enable_2"}));
}

// Closing the window is not the same as confirming an empty selection: modes, partners and device
// stay untouched, whether the outputs were linked before or not.
TEST_F(SelectedLinkTest, closing_the_window_changes_nothing) {
  const struct {
    int link_mode;
    // The click has already flipped the button when the handler runs: unlinked gives a selected
    // button, linked gives an unselected one. The handler has to turn it back.
    bool clicked;  // the button's state after the user's click
  } cases[] = {{0, true}, {1, false}};
  for (const auto& c : cases) {
    profile().linkMode = static_cast<std::uint8_t>(c.link_mode);
    profile().lockMode = static_cast<std::uint8_t>(c.link_mode);
    profile().linkOutputs[0] = c.link_mode ? 1 : -1;
    controls["btn_link_output"].selected = c.clicked;
    controls.link_confirmed = false;
    // A valid pair is left in the answer, so a handler that used the pairs without looking at the
    // confirmation would link channels 2 and 3 and fail.
    controls.link_pairs = {{2, 3}};
    manager->SetOutputLink();
    EXPECT_EQ(profile().linkMode, c.link_mode);
    EXPECT_EQ(profile().lockMode, c.link_mode);
    EXPECT_EQ(profile().linkOutputs[0], c.link_mode ? 1 : -1);
    // The button must again agree with linkMode, the opposite of c.clicked in both cases.
    EXPECT_EQ(controls["btn_link_output"].selected, c.link_mode == 1);
    EXPECT_TRUE(device.lines.empty());
    EXPECT_TRUE(controls.activated.empty());
  }
}

// Types 1 and 7 belong together, but on channels 0 and 6 they do not share a bank and cannot be
// linked. The user is told so in place of getting a window with nothing to choose.
TEST_F(SelectedLinkTest, without_pairs_on_one_bank_the_window_is_not_shown) {
  std::fill(std::begin(profile().outputs), std::end(profile().outputs), 0);
  profile().outputs[0] = 1;
  profile().outputs[6] = 7;  // its counterpart sits in the other bank
  manager->SetOutputLink();
  // A statement, not a question: one button that acknowledges it, no Cancel.
  EXPECT_EQ(controls.told, (Lines{"${not_linkable_tips}"}));
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(controls.asked.empty()) << "the box offers a choice: " << controls.asked.front();
  EXPECT_EQ(controls.titles, (Lines{"${link_sel_title}"}));
  // Even without a question the unit receives the unlinked state.
  EXPECT_EQ(device.lines, (Lines{"Link 0 []"}));
  EXPECT_EQ(profile().linkMode, 0);
}

// ---- output types, bridging and reset ---------------------------------------------

TEST_F(OutputTest, bridging_copies_the_left_channel_into_the_right) {
  Start();
  profile().outputs[2] = 1;
  // Every setting of channel 2 gets a value of its own, so that a setting left out of the copy
  // shows up as a difference on channel 3.
  Band(2, 4) = model::EqBand(3.0f, 1.5f, 2000, 1, model::kEqPeaking);
  profile().outChannels[2].crossover = model::Crossover(100, 1, 2, 5000, 1, 2);
  profile().outChannels[2].delay = 1.25f;
  profile().outChannels[2].gain = -7.0f;
  profile().outChannels[2].mute = 1;
  profile().outChannels[2].phase = 1;
  profile().linkGroup[2] = 3;
  // The first argument is the pair, not a channel: pair 1 bridges channels 2 and 3, with 2 as the
  // source.
  manager->SetChBridge(1, true, true, false);
  const model::ChannelSettings& r = profile().outChannels[3];
  EXPECT_FLOAT_EQ(Band(3, 4).gain, 3.0f);
  EXPECT_EQ(r.crossover.GetHpFreq(), 100);
  EXPECT_FLOAT_EQ(r.delay, 1.25f);
  EXPECT_FLOAT_EQ(r.gain, -7.0f);
  EXPECT_EQ(r.mute, 1);
  EXPECT_EQ(r.phase, 1);
  EXPECT_EQ(profile().linkGroup[3], 3);
  EXPECT_EQ(profile().outputs[3], 1);
  // One digit per pair in pair order, so pair 1 sets the second digit. The bridge command comes
  // first, ahead of whatever the copied settings cause to be sent.
  EXPECT_EQ(device.lines.front(), "Bridge 0100");
  EXPECT_TRUE(controls["ch_bridge_1"].selected);
}

// One model setting with the types it leaves on channels 0 and 1 after their bridge is taken away.
struct UnbridgeCase {
  const char* name;
  bool null_types;
  int left_type, right_type;
};

// Adds the parameter to the output fixture, so each case starts with the same page and profile.
class UnbridgeTest : public OutputTest, public ::testing::WithParamInterface<UnbridgeCase> {};

// While bridged, both channels carry type 1. The type the right channel had before is kept in
// outputs_bk, here 7, and either comes back or is discarded together with the left type, depending
// on the model.
TEST_P(UnbridgeTest, right_channel_gets_its_backup_type_or_none) {
  const UnbridgeCase& c = GetParam();
  UseModel([&](model::ModelConfig& m) { m.mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE = c.null_types; });
  Start();
  profile().bridgeOutputs[0] = 1;
  profile().outputs[0] = 1;
  profile().outputs[1] = 1;
  profile().outputs_bk[1] = 7;
  manager->SetChBridge(0, false, true, false);
  EXPECT_EQ(profile().outputs[0], c.left_type);
  EXPECT_EQ(profile().outputs[1], c.right_type);
  EXPECT_EQ(profile().bridgeOutputs[0], 0);
}

// With the option off the left channel keeps 1 and the right one returns to 7; with it on both end
// at 0. The lambda turns each case's name into part of the test name, so names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Models, UnbridgeTest,
                         ::testing::Values(UnbridgeCase{"backup_type", false, 1, 7},
                                           UnbridgeCase{"types_cleared", true, 0, 0}),
                         [](const auto& info) { return info.param.name; });

// A bridge the unit reports is kept even when the skin shows no bridge
// controls: the Profile (and so scene files) hold it.
TEST_F(EditTest, bridge_without_bridge_controls_keeps_the_flag) {
  // No ch_bridge control is added here, so storing and sending must not depend on finding one.
  NewManager();
  manager->SetChBridge(2, true, false, false);
  EXPECT_EQ(profile().bridgeOutputs[2], 1);
  EXPECT_EQ(device.lines, (Lines{"Bridge 0010"}));
}

// One reset choice on a six- or eight-channel device with the types expected on all eight
// channels. Channels the device does not have are expected at 0.
struct LayoutCase {
  const char* name;
  bool six_channels;
  int choice;
  std::vector<int> types;
};

class ResetLayoutTest : public OutputTest, public ::testing::WithParamInterface<LayoutCase> {};

// Besides the types, a reset loads the matching crossover preset for each channel and dissolves
// link and lock, since the old pairs no longer fit the new types.
TEST_P(ResetLayoutTest, gives_the_default_layout_or_empty_types) {
  const LayoutCase& c = GetParam();
  Start();
  profile().outChannelCount = c.six_channels ? 6 : 8;
  // Starts linked and locked, so the zeros expected below come from the reset and not from the
  // starting state.
  profile().linkMode = profile().lockMode = 1;
  manager->ResetOutputs(c.choice);
  for (std::size_t ch = 0; ch < c.types.size(); ++ch) {
    EXPECT_EQ(profile().outputs[ch], c.types[ch]) << ch;
    // The preset is built from the expected type, so a channel that got the right type but kept
    // its old crossover would still fail.
    const model::Crossover preset = model::MakeCrossoverPreset(c.types[ch]);
    EXPECT_EQ(profile().outChannels[ch].crossover.GetHpFreq(), preset.GetHpFreq()) << ch;
  }
  EXPECT_EQ(profile().linkMode, 0);
  EXPECT_EQ(profile().lockMode, 0);
  EXPECT_EQ(device.Only("Link"), (Lines{"Link 0 []"}));
}

// Choice 1 gives the default layout and choice 2 empties it. On six channels the layout is no
// plain cut of the longer one: 19 and 20 are left out and 22 and 23 move up to channels 4 and 5.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ResetLayoutTest,
    ::testing::Values(LayoutCase{"eight_default", false, 1, {6, 12, 15, 18, 19, 20, 22, 23}},
                      LayoutCase{"six_default", true, 1, {6, 12, 15, 18, 22, 23, 0, 0}},
                      LayoutCase{"emptied", false, 2, {0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return info.param.name; });

// Choice 0 cancels. Type 5 is stored beforehand, so a reset that ran anyway would overwrite it and
// show.
TEST_F(OutputTest, cancelled_reset_does_nothing) {
  Start();
  controls.choice = 0;
  profile().outputs[0] = 5;
  manager->SetOutputReset();
  EXPECT_EQ(profile().outputs[0], 5);
  EXPECT_TRUE(device.lines.empty());
}

// The type arrives as its name key, which the manager has to turn back into the number 22. Asking
// the model for the key keeps the test independent of the key's text.
TEST_F(OutputTest, choosing_a_type_loads_its_preset_and_sends_it) {
  Start();
  const std::string key = model::GetOutputTypeNameKey(22);
  manager->SetOutputValue(4, key, false);
  EXPECT_EQ(profile().outputs[4], 22);
  // The backup is written along with the type, which is what allows a later end of a bridge to
  // bring the type back.
  EXPECT_EQ(profile().outputs_bk[4], 22);
  EXPECT_EQ(profile().currOutChannel, 4);
  const Lines sent = device.lines;
  // Fixes the count before entries are read by index. The type goes out first and the trim last.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], "Type 4 22");
  EXPECT_EQ(sent[3], "Trim 4-4 [0]");
}

// Channel 6 already holds the other subwoofer type, 23. Once channel 4 becomes 22, its own volume
// of -9 wins and is copied to channel 6, and both trims are sent as 9.
TEST_F(OutputTest, subwoofer_type_brings_the_other_subwoofer_to_its_volume) {
  UseModel([](model::ModelConfig& m) { m.mLINK_SUB_CH_VOL = true; });
  Start();
  profile().outputs[6] = 23;
  profile().outChannels[4].gain = -9.0f;
  manager->SetOutputValue(4, model::GetOutputTypeNameKey(22), false);
  EXPECT_FLOAT_EQ(profile().outChannels[6].gain, -9.0f);
  EXPECT_EQ(device.Only("Trim"), (Lines{"Trim 4-4 [9]", "Trim 6-6 [9]"}));
}

// ---- input routing and sources ----------------------------------------------------

TEST_F(EditTest, routing_an_input_sets_its_bit_and_gives_it_full_volume) {
  NewManager();
  profile().source = model::kSourceBt;
  // Starts at 0 so that the 100 expected later must have been written by the routing.
  profile().inputMixVolume[model::kSourceBt][1][3] = 0;
  // Input numbers in control names and in SetInputIn count from 1, while bits and volume indexes
  // count from 0. Input 2 is therefore bit 0b10 and index 1; the channel, 3, counts from 0
  // everywhere.
  controls.Add("option_ch_in2_3").selected = true;
  manager->SetInputIn(2, 3);
  EXPECT_EQ(profile().inputs[model::kSourceBt][3] & 0b10, 0b10);
  EXPECT_EQ(profile().inputMixVolume[model::kSourceBt][1][3], 100);
  ASSERT_EQ(device.lines.size(), 2u);
  // The routing mask is sent first and the mix volume after it, with the input as its index, in1.
  EXPECT_EQ(device.lines[1], "MixTrim s2 in1 3 100");
  controls["option_ch_in2_3"].selected = false;
  manager->SetInputIn(2, 3);
  EXPECT_EQ(profile().inputs[model::kSourceBt][3] & 0b10, 0);
  EXPECT_EQ(device.lines.size(), 3u);  // the mask only
}

TEST_F(EditTest, source_switch_shows_its_inputs_and_is_sent_only_when_connected) {
  // Controls for all six inputs of channel 0 exist, so the ones beyond a source's input count must
  // be hidden and disabled, not merely absent.
  for (int i = 1; i <= 6; ++i) controls.Add("option_ch_in" + std::to_string(i) + "_0");
  controls.Add("btnConnect");
  NewManager();
  profile().inputs[model::kSourceAux][0] = 0b1;
  manager->SetInputSourceTo(model::kSourceAux);  // two inputs
  EXPECT_TRUE(controls["option_ch_in1_0"].selected);
  EXPECT_TRUE(controls["option_ch_in2_0"].visible);
  EXPECT_FALSE(controls["option_ch_in3_0"].visible);
  EXPECT_FALSE(controls["option_ch_in6_0"].enabled);
  EXPECT_TRUE(device.lines.empty());
  // The connect button's selected state is what counts as connected. Until now the switch changed
  // only the page; from here on it is sent too.
  controls["btnConnect"].selected = true;
  manager->SetInputSourceTo(model::kSourceHi);
  EXPECT_TRUE(controls["option_ch_in6_0"].visible);
  EXPECT_EQ(device.lines, (Lines{"Source 86"}));
}

TEST_F(EditTest, source_list_shows_the_sources_the_model_has_and_one_usb_item) {
  for (const char* item : {"source_opt", "source_coax", "source_bt", "source_aux", "source_low",
                           "source_hi", "source_dmp", "source_udp", "source_scp", "source_a2b"})
    controls.Add(item);
  NewManager();
  // The two USB items share one place in the list, and this value decides which of them appears: 1
  // shows source_scp and hides source_udp.
  manager->mUsbUdpOrScp = 1;
  manager->SetupInputSourceList();
  std::string shown;
  // Collects the visible items in the container's iteration order. The expected text is
  // alphabetical, so the comparison relies on that order.
  for (const auto& [name, c] : controls.controls)
    if (c.visible) shown += name + " ";
  EXPECT_EQ(shown, "source_aux source_bt source_hi source_opt source_scp ");
}

// Changing the USB mode while the other USB source is playing must move the source along, or the
// profile would point at an item the list no longer shows.
TEST_F(EditTest, usb_mode_moves_a_current_usb_source_to_the_chosen_one) {
  for (const char* name : {"btn_source", "btnConnect", "source_udp", "source_scp"})
    controls.Add(name);
  controls["btnConnect"].selected = true;
  NewManager();
  profile().source = model::kSourceUdp;
  manager->SetUsbUdpOrScp(true);
  EXPECT_EQ(profile().source, model::kSourceScp);
  EXPECT_EQ(device.lines, (Lines{"UsbPower 0", "Source 89"}));
  EXPECT_FALSE(controls["source_udp"].visible);
  EXPECT_TRUE(controls["source_scp"].visible);
}

TEST_F(EditTest, dsp_switch_shows_its_state_and_sends_it) {
  controls.Add("btn_auto_on").selected = false;
  NewManager();
  manager->SetDspOnOff(false);
  EXPECT_EQ(controls["btn_auto_on"].text, "DSP OFF");
  EXPECT_EQ(device.lines, (Lines{"AutoOn 0 0"}));
}

// ---- device buttons ----------------------------------------------------------------

TEST_F(EditTest, amp_toggle_shows_off_and_mutes_the_amplifier) {
  controls.Add("btn_amp_onoff").selected = true;
  NewManager();
  manager->OnAmpOnOffButton();
  EXPECT_EQ(controls["btn_amp_onoff"].text, "${amp_off}");
  // The stored value and the command are opposites: ampOn 0 is sent as mute 1.
  EXPECT_EQ(profile().ampOn, 0);
  EXPECT_EQ(device.lines, (Lines{"AmpMute 1"}));
}

// A state the unit reports is stored as reported even when the skin has no
// button to show it.
TEST_F(EditTest, missing_button_stores_the_reported_state) {
  NewManager();
  manager->SetAmpOnOffButton(false);
  manager->SetRemOut2OnOffButton(false);
  manager->SetSpkOhmButton13(false);
  EXPECT_EQ(profile().ampOn, 0);
  EXPECT_EQ(profile().remOut2On, 0);
  EXPECT_EQ(profile().spkOhm13, 0);
}

// One command carries both outputs. The value of output 2 has no button to come from, so it is
// taken from the profile.
TEST_F(EditTest, remote_outputs_go_out_together) {
  controls.Add("btn_rem_out1_onoff").selected = true;
  NewManager();
  profile().remOut1On = 1;
  profile().remOut2On = 0;  // no button for output 2
  manager->OnRemOut1Button();
  EXPECT_EQ(device.lines, (Lines{"RemOut 0 0"}));
}

// Each two-state button: a click on the selected button shows its off text,
// keeps the off state and sends it; a second click turns it back on.
TEST_F(EditTest, device_button_clicks_show_store_and_send_the_other_state) {
  // A button with its click handler, its two texts, the profile field behind it and the commands
  // expected from two clicks. The handler and the field are pointers to members, so one loop can
  // serve all the buttons.
  struct Case {
    const char* button;
    void (control::EqualizerManager::*click)();
    const char* off_text;
    const char* on_text;
    std::int32_t model::Profile::*field;
    // First the command for the off click, then the one for the on click. Where a command carries
    // two states, the other one stays at 1, as in "SpkOhm13_21 0 1".
    Lines sent;
  } cases[] = {
      {"btn_amp_onoff",
       &control::EqualizerManager::OnAmpOnOffButton,
       "${amp_off}",
       "${amp_on}",
       &model::Profile::ampOn,
       {"AmpMute 1", "AmpMute 0"}},
      {"btn_rem_out2_onoff",
       &control::EqualizerManager::OnRemOut2Button,
       "${rem_out2_off}",
       "${rem_out2_on}",
       &model::Profile::remOut2On,
       {"RemOut 1 0", "RemOut 1 1"}},
      {"btn_2ohm_spk",
       &control::EqualizerManager::OnSpkOhmButton,
       "${btn_4ohm_spk}",
       "${btn_2ohm_spk}",
       &model::Profile::spkOhm,
       {"SpkOhm 0", "SpkOhm 1"}},
      {"btn_2ohm_spk_13",
       &control::EqualizerManager::OnSpkOhm13Button,
       "${btn_4ohm_spk_13}",
       "${btn_2ohm_spk_13}",
       &model::Profile::spkOhm13,
       {"SpkOhm13_21 0 1", "SpkOhm13_21 1 1"}},
      {"btn_2ohm_spk_21",
       &control::EqualizerManager::OnSpkOhm21Button,
       "${btn_4ohm_spk_21}",
       "${btn_2ohm_spk_21}",
       &model::Profile::spkOhm21,
       {"SpkOhm13_21 1 0", "SpkOhm13_21 1 1"}},
      {"btn_noise_gate",
       &control::EqualizerManager::OnNoiseGateButton,
       "${btn_noise_gate_off}",
       "${btn_noise_gate_on}",
       &model::Profile::noiseGate,
       {"NoiseGate 0", "NoiseGate 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    controls.Add(c.button).selected = true;
    NewManager();
    // The field is set to 1 to agree with the selected button before the first click.
    profile().*c.field = 1;
    device.lines.clear();
    (manager.get()->*c.click)();
    EXPECT_EQ(controls[c.button].text, c.off_text);
    EXPECT_FALSE(controls[c.button].selected);
    EXPECT_EQ(profile().*c.field, 0);
    (manager.get()->*c.click)();
    EXPECT_EQ(controls[c.button].text, c.on_text);
    EXPECT_EQ(profile().*c.field, 1);
    EXPECT_EQ(device.lines, c.sent);
  }
}

// Both states are sent as a threshold: -60 when the switch is on and -100 when it is off. The text
// belongs to the second call.
TEST_F(EditTest, noise_switch_sends_its_threshold) {
  controls.Add("option_noise");
  NewManager();
  manager->SetNoiseOpenButton(true);
  manager->SetNoiseOpenButton(false);
  EXPECT_EQ(device.lines, (Lines{"Threshold -60", "Threshold -100"}));
  EXPECT_EQ(controls["option_noise"].text, "${noise_close}");
}

// ---- main volume -------------------------------------------------------------------

struct MainVolumeCase {
  int slider;
  const char* sent;
};

class MainVolumeTest : public EditTest, public ::testing::WithParamInterface<MainVolumeCase> {};

// The device counts attenuation down from the maximum of 66, so slider 60 is sent as 66 - 60 = 6.
TEST_P(MainVolumeTest, device_value_is_the_maximum_less_the_volume) {
  controls.AddSlider("slider_main_volume", 0, 66, GetParam().slider);
  controls.Add("edit_main_volume");
  NewManager();
  // -1 lies outside the slider's range, so each case is a real change, including the one that sets
  // 0.
  profile().mainVolume = -1;
  manager->SetMainVolumeSlider();
  EXPECT_EQ(device.lines, (Lines{GetParam().sent}));
}

// The slider's two ends map to each other's value: 66 gives 0 and 0 gives 66.
INSTANTIATE_TEST_SUITE_P(Values, MainVolumeTest,
                         ::testing::Values(MainVolumeCase{60, "MainVolume 6"},
                                           MainVolumeCase{66, "MainVolume 0"},
                                           MainVolumeCase{0, "MainVolume 66"}));

TEST_F(EditTest, mapped_main_volume_follows_the_log_curve) {
  UseModel([](model::ModelConfig& m) {
    m.mVOLUME_MAP = true;
    m.mMAIN_VOLUME_MIN = -60;
    m.mMAIN_VOLUME_MAX = 0;
  });
  NewManager();
  // The limits now run from -60 to 0, so 10 and 65 both lie above the maximum as plain numbers;
  // the expected values show that the first is mapped to 18.75 and only the second ends at 0.
  manager->SetMainVolumeRelatedAfterDecidedValue(10, true);
  manager->SetMainVolumeRelatedAfterDecidedValue(65, true);  // held at the maximum
  EXPECT_EQ(device.lines, (Lines{"MainVolume 18.75", "MainVolume 0"}));
}

// Typing "OFF" means volume 0, sent as 66. Even this lowest volume counts as a change and lifts
// the mute, and the volume goes out before the mute is released.
TEST_F(EditTest, main_volume_change_lifts_the_main_mute) {
  controls.AddSlider("slider_main_volume", 0, 66);
  controls.Add("edit_main_volume");
  controls.Add("main_mute").selected = true;
  NewManager();
  profile().mainVolumeMute = 1;
  controls["edit_main_volume"].text = "OFF";
  manager->SetMainVolumeEdit();
  EXPECT_EQ(profile().mainVolume, 0);
  EXPECT_EQ(controls["edit_main_volume"].text, "OFF");
  EXPECT_EQ(device.lines, (Lines{"MainVolume 66", "MainMute 0"}));
  EXPECT_FALSE(controls["main_mute"].selected);
}

// Twenty changes at 20 ms each take 400 ms of fake time. The unit may get only two to four of
// them, but the final position must arrive: 66 - 20 = 46.
TEST_F(EditTest, main_volume_drag_is_throttled) {
  controls.AddSlider("slider_main_volume", 0, 66);
  NewManager();
  for (int v = 1; v <= 20; ++v) {
    Drag("slider_main_volume", v, true);
    manager->SetMainVolumeSlider();
    timers.Advance(20);
  }
  // Gives the last waiting step time to go out after the drag has stopped.
  timers.Advance(300);
  const Lines sent = device.Only("MainVolume");
  EXPECT_GE(sent.size(), 2u);
  EXPECT_LE(sent.size(), 4u);
  EXPECT_EQ(sent.back(), "MainVolume 46");
}

// A value entered while a turned slider's last step still waits for its tick
// is sent once: the entered value supersedes the step, and the tick then has
// nothing left to send.
TEST_F(EditTest, a_volume_entered_while_a_slider_step_waits_is_sent_once) {
  controls.AddSlider("slider_main_volume", 0, 66);
  controls.Add("edit_main_volume");
  NewManager();
  // The first notch is sent at once, and the record is cleared afterwards, so only what follows
  // the typed value is counted.
  for (int v = 21; v <= 22; ++v) {  // two notches: the second waits for the tick
    Drag("slider_main_volume", v, false);
    manager->SetMainVolumeSlider();
  }
  device.lines.clear();
  controls["edit_main_volume"].text = "35";
  manager->SetMainVolumeEdit();
  // Lets the tick run. The typed 35 is sent as 66 - 35 = 31, and a second command here would mean
  // that the old step was still waiting.
  timers.Advance(300);
  EXPECT_EQ(device.Only("MainVolume"), (Lines{"MainVolume 31"}));
}

// ---- channel delay -----------------------------------------------------------------

class DelayTest : public EditTest {
 protected:
  // The optional change runs after the defaults and can therefore override them. An empty function
  // tests as false and is skipped.
  void Start(const std::function<void(model::ModelConfig&)>& change = {}) {
    UseModel([&](model::ModelConfig& m) {
      m.mHAS_DELAY_LINK_BUTTON = true;
      m.mLINK_LR_CH_DELAY = true;
      if (change) change(m);
    });
    AddPage();
    // Item 0 is milliseconds and item 1 centimetres. The sliders count microseconds, so their
    // maximum of 15000 is 15 ms.
    controls.Add("comb_ch_unit").combo = 0;
    controls.Add("btn_link_output");
    for (int i = 0; i < 8; ++i) {
      controls.AddSlider("slider_ch_delay_" + std::to_string(i), 0, 15000);
      controls.Add("edit_ch_delay_" + std::to_string(i));
      controls.Add("delay_link_" + std::to_string(i));
    }
    NewManager();
    device.lines.clear();
  }
  float Delay(int ch) { return profile().outChannels[ch].delay; }
};

TEST_F(DelayTest, centimetres_are_turned_into_milliseconds_and_held_in_range) {
  Start();
  controls["comb_ch_unit"].combo = 1;
  controls["edit_ch_delay_2"].text = "100";
  manager->SetChDelayEdit(2);
  EXPECT_EQ(Delay(2), 2.890f) << "100 cm is 2.89017 ms, held in whole microseconds";
  // Moves past the throttle time, so the second entry is handled like a fresh one.
  timers.Advance(1000);
  controls["edit_ch_delay_2"].text = "600";
  manager->SetChDelayEdit(2);
  // 600 cm would be about 17.3 ms and is held at 15 ms. The edit then shows that limit converted
  // back, about 519 cm, and not the 600 that was typed.
  EXPECT_FLOAT_EQ(Delay(2), 15.0f);
  EXPECT_EQ(controls["edit_ch_delay_2"].text.substr(0, 3), "519");
}

// From 0, one step up gives 0.021 ms, sent in milliseconds with three decimals.
TEST_F(DelayTest, one_arrow_step_is_21_microseconds) {
  Start();
  manager->SetChDelayUp(1, true);
  EXPECT_NEAR(Delay(1), 0.021f, 1e-6);
  EXPECT_EQ(device.lines, (Lines{"Delay 1 0.021"}));
}

// Tells the two ways a delay group can follow apart by the value its other member ends with.
struct DelayGroupCase {
  const char* name;
  bool delta;
  float member_after;  // the member started at 1.0 ms; the edited channel goes 0 -> 0.5
};

class DelayGroupTest : public DelayTest, public ::testing::WithParamInterface<DelayGroupCase> {};

// Channel 0 goes from 0 to 0.5 ms while channel 4 stands at 1.0. Following by value gives 0.5 and
// loses the offset; following by difference gives 1.0 + 0.5 = 1.5 and keeps it.
TEST_P(DelayGroupTest, group_member_follows_by_value_or_difference) {
  Start([&](model::ModelConfig& m) { m.mLINK_CH_DELAY_WITH_DELTA = GetParam().delta; });
  profile().delayLinkGroup[0] = profile().delayLinkGroup[4] = 2;
  profile().outChannels[4].delay = 1.0f;
  controls["edit_ch_delay_0"].text = "0.5";
  manager->SetChDelayEdit(0);
  EXPECT_NEAR(Delay(4), GetParam().member_after, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Modes, DelayGroupTest,
                         ::testing::Values(DelayGroupCase{"copy", false, 0.5f},
                                           DelayGroupCase{"delta", true, 1.5f}),
                         [](const auto& info) { return info.param.name; });

// The tick sends the throttled channel, its group and the partner it had
// when it was changed, even after another channel was made current.
TEST_F(DelayTest, throttled_delay_reaches_the_group_and_the_partner_on_the_tick) {
  Start();
  // The bridge makes channel 1 the partner of channel 0, while channel 5 follows through the
  // group. Each is reached by a different rule.
  profile().bridgeOutputs[0] = 1;
  profile().delayLinkGroup[0] = profile().delayLinkGroup[5] = 3;
  manager->SetCurChannelChange(0);
  Drag("slider_ch_delay_0", 1000, true);
  manager->SetChDelaySlider(0);  // sent at once
  timers.Advance(20);
  Drag("slider_ch_delay_0", 2000, true);
  manager->SetChDelaySlider(0);  // throttled
  // The three commands belong to the first change, for channels 0, 5 and 1. The second change has
  // sent nothing yet.
  EXPECT_EQ(device.Only("Delay").size(), 3u);
  // Channel 6 is neither in the group nor the partner, so a tick that looked at the current
  // channel would send the wrong set.
  manager->SetCurChannelChange(6);
  device.lines.clear();
  timers.Advance(200);
  EXPECT_EQ(device.lines, (Lines{"Delay 0 2.000", "Delay 5 2.000", "Delay 1 2.000"}));
}

// Like the link groups, a delay group given to channel 2 passes to channel 3 through bridge pair
// 1, colours its button, and disables the L/R link button.
TEST_F(DelayTest, bridged_pair_shares_its_delay_group) {
  Start();
  profile().bridgeOutputs[1] = 1;
  manager->SetDelayLinkGroup(2, 4);
  EXPECT_EQ(profile().delayLinkGroup[3], 4);
  EXPECT_EQ(controls["delay_link_3"].color, 0xFFFF0000u);
  EXPECT_FALSE(controls["btn_link_output"].enabled);
}

}  // namespace
}  // namespace velmox::control::testing
