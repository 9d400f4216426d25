// The output type menu of a channel: where it opens, which entries are marked
// as used and which are enabled, the alignment of a right-half channel, the
// height and VORNA switches, and missing or odd nodes of the menu file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/control/edit_fixture.h"
#include "tests/device/device_log_capture.h"

namespace velmox::control::testing {
namespace {

using Node = FakeMenus::Node;

// The order matters to the test with missing nodes, which removes the first child of the front
// left side and expects it to be "_high_freq".
const std::vector<std::string> kFrontSuffixes = {"_high_freq",     "_mid_freq",     "_low_freq",
                                                 "_mid_high_freq", "_mid_low_freq", "_all_freq",
                                                 "_sky_freq"};
// The rear sides have no "_mid_high_freq" or "_mid_low_freq" entry, so the two lists cannot be
// merged.
const std::vector<std::string> kRearSuffixes = {"_high_freq", "_mid_freq", "_low_freq", "_all_freq",
                                                "_sky_freq"};

// The menu file's tree: an empty entry, four groups, their sides and types.
void OutputMenuTree(Node& root) {
  // Add returns the node it created, which lets the calls below hang children on it directly or in
  // a chain.
  root.Add("output_item_empty");
  Node& front = root.Add("output_menu_front");
  // An entry's name is its side's name plus a suffix, for example output_menu_front_left plus
  // _high_freq. The tests look nodes up by these full names.
  for (const char* side : {"output_menu_front_left", "output_menu_front_right"}) {
    Node& sub = front.Add(side);
    for (const auto& suffix : kFrontSuffixes) sub.Add(side + suffix);
  }
  front.Add("output_menu_front_center").Add("output_menu_front_center_all_freq");
  Node& rear = root.Add("output_menu_rear");
  for (const char* side : {"output_menu_rear_left", "output_menu_rear_right"}) {
    Node& sub = rear.Add(side);
    for (const auto& suffix : kRearSuffixes) sub.Add(side + suffix);
  }
  rear.Add("output_menu_rear_center").Add("output_menu_rear_center_all_freq");
  // The center and subwoofer groups have no side level; their types hang directly below the group.
  Node& center = root.Add("output_menu_center");
  for (const char* type : {"_high_freq", "_low_freq", "_all_freq"})
    center.Add(std::string("output_menu_center") + type);
  Node& sub = root.Add("output_menu_subwoof");
  for (const char* type : {"_left", "_right", "_low"})
    sub.Add(std::string("output_menu_subwoof") + type);
}

// A test calls Start, sets up the profile and then calls Open. Changes to the model have to come
// before Start, because Start creates the manager; the profile can be changed only after it, and
// Start clears the output types.
class OutputMenuTest : public EditTest {
 protected:
  void SetUp() override { log.Install(); }
  void TearDown() override {
    // The log capture is taken out before the base fixture tears down, the reverse of the order in
    // which a test builds things up.
    log.Restore();
    EditTest::TearDown();
  }
  void Start() {
    // Only channels 0 to 7 get a button, so channel 9 can stand for one the page lacks.
    for (int i = 0; i < 8; ++i) controls.Add("ch_output_btn_" + std::to_string(i));
    NewManager();
    manager->BindEditMenus(&menus);
    // The tree is built by this function when a menu is loaded, not here. A test may therefore
    // swap it after Start, as long as it does so before Open.
    menus.build = OutputMenuTree;
    // With type 0 on every channel no entry counts as used, so marks and disabled entries come
    // only from what a test assigns afterwards.
    std::fill(std::begin(profile().outputs), std::end(profile().outputs), 0);
  }
  void Open(int channel) {
    manager->ShowFreqSettingMenu("ch_output_btn_" + std::to_string(channel), channel);
  }
  // True when the entry was updated (every updated entry gets an 18x18 icon size).
  bool Updated(const std::string& name) { return menus[name].icon_width == 18; }

  FakeMenus menus;
  device::testing::DeviceLogCapture log;
};

TEST_F(OutputMenuTest, opens_at_the_channel_button_for_its_channel) {
  Start();
  Open(2);
  ASSERT_EQ(menus.opened.size(), 1u);
  EXPECT_EQ(menus.opened[0].file, "xml/output_menu.xml");
  EXPECT_EQ(menus.opened[0].anchor, "ch_output_btn_2");
  EXPECT_EQ(menus.opened[0].alignment, 6);
  EXPECT_EQ(menus.opened[0].channel, 2);
  EXPECT_EQ(menus.shown, 1);
  // An icon width of 0 means the walk did not touch the entry, while the updated ones below carry
  // 18.
  EXPECT_EQ(menus["output_item_empty"].icon_width, 0) << "the empty entry keeps the file's look";
  for (const char* updated : {"output_menu_front_left_high_freq", "output_menu_rear_right_all_freq",
                              "output_menu_center_low_freq", "output_menu_subwoof_low"}) {
    EXPECT_EQ(menus[updated].icon_height, 18) << updated;
  }
}

// The two flags are independent. A mark says that some channel holds this very type, the opened
// channel included; an entry is disabled when another channel holds the type or one that overlaps
// it.
struct ItemCase {
  const char* name;
  int channel;  // the channel the menu is opened for
  const char* item;
  bool marked;  // shows "right.png"
  bool enabled;
};

class OutputMenuItemTest : public OutputMenuTest, public ::testing::WithParamInterface<ItemCase> {};

// Channel 0 holds the front left tweeter, channel 3 the front right woofer.
TEST_P(OutputMenuItemTest, used_types_are_marked_and_refused_types_disabled) {
  const ItemCase& c = GetParam();
  Start();
  // Seen from channel 1, the tweeter on channel 0 makes the front left tweeter entry marked and
  // disabled, and the mid-tweeter entry disabled without a mark. Seen from channel 0 the same
  // tweeter entry is marked but stays enabled, as a channel does not block itself.
  profile().outputs[0] = 1;
  profile().outputs[3] = 9;
  Open(c.channel);
  EXPECT_EQ(menus[c.item].icon, c.marked ? "right.png" : "");
  EXPECT_EQ(menus[c.item].enabled, c.enabled);
}

// The right side shows that sides are judged apart: the woofer on channel 3 refuses the right
// woofer and right full range, yet leaves the right tweeter free, although the left tweeter is
// taken.
INSTANTIATE_TEST_SUITE_P(
    Items, OutputMenuItemTest,
    ::testing::Values(
        ItemCase{"tweeter_held_elsewhere", 1, "output_menu_front_left_high_freq", true, false},
        ItemCase{"mid_tweeter_overlaps_the_tweeter", 1, "output_menu_front_left_mid_high_freq",
                 false, false},
        ItemCase{"woofer_beside_the_tweeter", 1, "output_menu_front_left_low_freq", false, true},
        ItemCase{"own_type_stays_selectable", 0, "output_menu_front_left_high_freq", true, true},
        ItemCase{"right_woofer_held_elsewhere", 1, "output_menu_front_right_low_freq", true, false},
        ItemCase{"right_full_range_overlaps_the_woofer", 1, "output_menu_front_right_all_freq",
                 false, false},
        ItemCase{"right_tweeter_free", 1, "output_menu_front_right_high_freq", false, true},
        ItemCase{"subwoofer_free", 1, "output_menu_subwoof_left", false, true}),
    [](const auto& info) { return info.param.name; });

struct HalfCase {
  const char* name;
  int channel;
  int alignment;
};

class OutputMenuHalfTest : public OutputMenuTest, public ::testing::WithParamInterface<HalfCase> {};

TEST_P(OutputMenuHalfTest, right_half_channels_align_groups_and_entries_to_44) {
  const HalfCase& c = GetParam();
  Start();
  Open(c.channel);
  // The nodes are picked from each level, groups, sides and single types, because the alignment
  // has to reach all three.
  for (const char* node : {"output_menu_front", "output_menu_front_left", "output_menu_rear_right",
                           "output_menu_center", "output_menu_subwoof",
                           "output_menu_front_right_mid_freq", "output_menu_subwoof_right"}) {
    EXPECT_EQ(menus[node].alignment, c.alignment) << node;
  }
  // The empty entry lies outside the groups and keeps 0 even for a right-half channel.
  EXPECT_EQ(menus["output_item_empty"].alignment, 0);
  EXPECT_EQ(menus.opened[0].alignment, 6) << "the menu itself always opens down and right";
}

// Channels 3 and 4 lie on either side of the change from left to right half, and 7 is the last
// channel with a button.
INSTANTIATE_TEST_SUITE_P(Channels, OutputMenuHalfTest,
                         ::testing::Values(HalfCase{"channel_3_left_half", 3, 0},
                                           HalfCase{"channel_4_right_half", 4, 44},
                                           HalfCase{"channel_7_right_half", 7, 44}),
                         [](const auto& info) { return info.param.name; });

struct SwitchCase {
  const char* name;
  bool sky, vorna;
};

class OutputMenuSwitchTest : public OutputMenuTest,
                             public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(OutputMenuSwitchTest, height_and_vorna_entries_follow_the_model) {
  const SwitchCase& c = GetParam();
  // The model has to be in place before Start creates the manager.
  UseModel([&](model::ModelConfig& m) {
    m.mUSE_SKY_OUTPUT_TYPE = c.sky;
    m.mUSE_VORNA_OUTPUT_TYPE = c.vorna;
  });
  Start();
  Open(1);
  // The tree holds these nodes whatever the model says. With the switch off the walk passes them
  // by, so they keep an icon width of 0 and Updated is false.
  for (const char* sky : {"output_menu_front_left_sky_freq", "output_menu_front_right_sky_freq",
                          "output_menu_rear_left_sky_freq", "output_menu_rear_right_sky_freq"}) {
    EXPECT_EQ(Updated(sky), c.sky) << sky;
  }
  // This switch also governs the rear mid entries and the center full range, not just the front
  // and rear center types.
  for (const char* vorna : {"output_menu_front_center_all_freq", "output_menu_rear_left_mid_freq",
                            "output_menu_rear_right_mid_freq", "output_menu_rear_center_all_freq",
                            "output_menu_center_all_freq"}) {
    EXPECT_EQ(Updated(vorna), c.vorna) << vorna;
  }
  // These two entries depend on neither switch. They show that a false result above comes from the
  // switch and not from a walk that never reached the rear or center group.
  EXPECT_TRUE(Updated("output_menu_rear_left_low_freq"));
  EXPECT_TRUE(Updated("output_menu_center_high_freq"));
}

// All four combinations are run, so a switch that also affected the other one's entries would show
// up.
INSTANTIATE_TEST_SUITE_P(Models, OutputMenuSwitchTest,
                         ::testing::Values(SwitchCase{"compiled_in", false, false},
                                           SwitchCase{"height", true, false},
                                           SwitchCase{"vorna", false, true},
                                           SwitchCase{"both", true, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(OutputMenuTest, missing_and_odd_nodes_are_logged_and_the_walk_goes_on) {
  Start();
  // The full tree is built first and then damaged, so all nodes not named here are as in the other
  // tests.
  menus.build = [](Node& root) {
    OutputMenuTree(root);
    // No rear group; the center group is a plain control; one front entry gone.
    root.children.erase(std::find_if(root.children.begin(), root.children.end(),
                                     [](const auto& n) { return n->name == "output_menu_rear"; }));
    // The node keeps its children, but as a plain control it is not accepted as a group. That is
    // why its high-frequency entry is logged as missing further down although it is still in the
    // tree.
    static_cast<Node*>(root.Find("output_menu_center"))->element = false;
    auto& left = static_cast<Node*>(root.Find("output_menu_front_left"))->children;
    left.erase(left.begin());  // "_high_freq"
  };
  Open(2);
  // Removing the rear group takes its whole subtree along. The walk does not stop at the group but
  // looks for the sides and entries below it as well, and logs each of these names.
  EXPECT_TRUE(log.Logged("output menu node missing: output_menu_rear\n"));
  EXPECT_TRUE(log.Logged("output menu node missing: output_menu_rear_left\n"));
  EXPECT_TRUE(log.Logged("output menu node missing: output_menu_rear_right_all_freq\n"));
  EXPECT_TRUE(log.Logged("output menu node has unexpected type: output_menu_center\n"));
  EXPECT_TRUE(log.Logged("output menu node missing: output_menu_center_high_freq\n"));
  EXPECT_TRUE(log.Logged("output menu node missing: output_menu_front_left_high_freq\n"));
  EXPECT_TRUE(log.Logged("skip invalid output menu item channel=2\n"));
  // This is a later sibling of the removed front left entry, so one gap does not end the walk of
  // its side.
  EXPECT_TRUE(Updated("output_menu_front_left_mid_freq"));
  EXPECT_TRUE(Updated("output_menu_subwoof_low")) << "the groups after the gaps are walked";
  EXPECT_EQ(menus.shown, 1);
}

TEST_F(OutputMenuTest, nothing_opens_without_the_menu_slot_the_button_or_the_file) {
  Start();
  // Each step takes away one thing and puts the previous one back, so only one cause can be at
  // work at a time.
  manager->BindEditMenus(nullptr);
  Open(2);
  EXPECT_TRUE(log.LoggedContaining("ShowFreqSettingMenu invalid argument menu="));
  manager->BindEditMenus(&menus);
  manager->ShowFreqSettingMenu("ch_output_btn_9", 9);
  // The list has been empty since the start, so this also covers the call without a menu slot.
  EXPECT_TRUE(menus.opened.empty()) << "a button the page lacks opens nothing";
  // Without a build function the load fails. The slot is bound and channel 2 has its button, so
  // the log line can only come from the file.
  menus.build = nullptr;
  Open(2);
  EXPECT_TRUE(log.Logged("ShowFreqSettingMenu failed to load output menu XML\n"));
  EXPECT_EQ(menus.shown, 0);
}

}  // namespace
}  // namespace velmox::control::testing
