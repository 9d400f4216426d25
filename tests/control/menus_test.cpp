// The popup menus' entries as the controller fits them, and the hex debug
// entry into the receive dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "model/model_config.h"
#include "tests/control/session_fixture.h"

namespace velmox::control::testing {
namespace {

// Entries are matched by exact name and the first match wins. The result points into menu.entries,
// so it is good only while that list is left alone. An unknown name gives null, and the tests
// below dereference at once, so they must ask for names the menu really carries.
const MenuEntry* Find(const MenuRequest& menu, std::string_view name) {
  for (const MenuEntry& e : menu.entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

TEST_F(SessionTest, device_entries_are_disabled_without_an_open_unit) {
  NewManager();
  manager->ShowOptionMenu("btn_option");
  manager->ShowSceneMenu("btn_scene");
  // Each Show call adds one request to view.menus, so the indexes below follow the order of the
  // calls: 0 and 1 before connecting, 2 and 3 after. The assert stops the test before it indexes a
  // shorter list.
  ASSERT_EQ(view.menus.size(), 2u);
  EXPECT_FALSE(Find(view.menus[0], "option_item_reset_default")->enabled);
  for (const char* name :
       {"scene_item_load_scene", "scene_item_saveas_scene", "scene_item_delete_scene"}) {
    EXPECT_FALSE(Find(view.menus[1], name)->enabled) << name;
  }
  EXPECT_EQ(view.menus[1].skin_file, "xml/scene_menu.xml");
  EXPECT_EQ(view.menus[1].alignment, 12);

  ASSERT_TRUE(ConnectFirst());
  // The menus are asked for again because a recorded request keeps the enabled flags it was made
  // with; connecting does not change entries 0 and 1.
  manager->ShowOptionMenu("btn_option");
  manager->ShowSceneMenu("btn_scene");
  EXPECT_TRUE(Find(view.menus[2], "option_item_reset_default")->enabled);
  EXPECT_TRUE(Find(view.menus[3], "scene_item_delete_scene")->enabled);
}

TEST_F(SessionTest, source_menu_follows_the_usb_mode_and_marks_the_current_source) {
  model::ModelConfig record = model::CompiledInModel();
  record.mSUPPORT_USB_DEVICE_OPTION = true;
  // With two UDP channels the count gives no reason to hide that entry, so its hiding below must
  // come from the value 1 stored in mUsbUdpOrScp. A2B with 0 and OPT with -1 separate "no
  // channels" from a merely negative count.
  record.mUDP_INPUT_CHANNEL_NUMBER = 2;
  record.mSCP_INPUT_CHANNEL_NUMBER = 2;
  record.mA2B_INPUT_CHANNEL_NUMBER = 0;
  record.mOPT_INPUT_CHANNEL_NUMBER = -1;
  model::ScopedModelTableForTest table({record});
  NewManager();
  manager->profile().source = 7;
  manager->mUsbUdpOrScp.store(1);
  manager->ShowSourceMenu("btn_source");
  ASSERT_EQ(view.menus.size(), 1u);
  const MenuRequest& menu = view.menus[0];
  EXPECT_EQ(menu.alignment, 6);
  EXPECT_TRUE(menu.anchor_left);
  const MenuEntry* udp = Find(menu, "source_item_udp");
  const MenuEntry* scp = Find(menu, "source_item_scp");
  EXPECT_FALSE(udp->visible);
  EXPECT_TRUE(udp->selected) << "the hidden UDP entry still carries the mark";
  EXPECT_EQ(udp->icon, "right.png");
  EXPECT_TRUE(scp->visible);
  EXPECT_FALSE(scp->selected);
  EXPECT_FALSE(Find(menu, "source_item_a2b")->visible);
  EXPECT_TRUE(Find(menu, "source_item_opt")->visible) << "only a count of 0 hides an entry";
}

TEST_F(SessionTest, model_menu_needs_run_time_model_choice) {
  NewManager();
  // The button is put on the page so that the empty menu list shows the refused model choice and
  // not a missing button.
  view.controls.insert("modelbtn");
  manager->ShowModelMenu("modelbtn");
  EXPECT_TRUE(view.menus.empty());
}

TEST_F(SessionTest, model_menu_lists_every_model_marks_the_current_one_and_shows_its_picture) {
  struct Row {
    std::int32_t sw_model_id;
    const char16_t* name;
  };
  const Row rows[] = {{124, u"DSP-8"}, {125, u"DSP-12"}, {126, u"DSP-16"}};
  std::vector<model::ModelConfig> records;
  for (const Row& row : rows) {
    model::ModelConfig record = model::CompiledInModel();
    record.mSwModelID = row.sw_model_id;
    // The copy below writes only the name's characters and no terminator. Without the zero fill,
    // the tail of the compiled-in name could remain behind a short name such as DSP-8.
    std::fill(std::begin(record.mShowName), std::end(record.mShowName), u'\0');
    std::char_traits<char16_t>::copy(record.mShowName, row.name,
                                     std::char_traits<char16_t>::length(row.name));
    records.push_back(record);
  }
  // The second argument, 1, makes the second record the current one, which is why only
  // model_item_1 is expected to be marked.
  model::ScopedModelTableForTest table(records, 1);
  NewManager();
  view.controls.insert("modelbtn");
  view.model_pictures = {{124, "/pictures/124.jpg"}, {126, "/pictures/126.jpg"}};
  manager->ShowModelMenu("modelbtn", true);
  ASSERT_EQ(view.menus.size(), 1u);
  const MenuRequest& menu = view.menus[0];
  EXPECT_EQ(menu.kind, MenuKind::kModel);
  EXPECT_EQ(menu.skin_file, "xml/option_menu.xml");
  EXPECT_TRUE(menu.replace_entries);
  EXPECT_FALSE(menu.check_menu_state);
  // Each row follows from the record's position: record 0 gives the name model_item_0, the user
  // data "0" and the show name with two spaces after it.
  const struct {
    const char* name;
    const char* user_data;
    const char* text;
    bool current;
    const char* picture;
  } expected[] = {
      {"model_item_0", "0", "DSP-8  ", false, "/pictures/124.jpg"},
      {"model_item_1", "1", "DSP-12  ", true, ""},  // no picture file for 125
      {"model_item_2", "2", "DSP-16  ", false, "/pictures/126.jpg"},
  };
  // This has to be an assert, since the loop reads menu.entries by the index of the expected rows.
  ASSERT_EQ(menu.entries.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const MenuEntry& entry = menu.entries[i];
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.user_data, expected[i].user_data);
    EXPECT_EQ(entry.text, expected[i].text);
    EXPECT_EQ(entry.selected, expected[i].current);
    EXPECT_EQ(entry.icon, expected[i].current ? "right.png" : "");
    EXPECT_EQ(entry.hover_picture, expected[i].picture);
  }

  // The first menu is still recorded, so a count that stays at 1 proves the second call added
  // nothing.
  view.controls.erase("modelbtn");
  manager->ShowModelMenu("modelbtn", true);
  EXPECT_EQ(view.menus.size(), 1u) << "a missing model button opens no menu";
}

TEST_F(SessionTest, hex_debug_text_is_dispatched_as_a_received_frame) {
  NewManager();
  std::vector<std::uint8_t> seen;
  std::uint8_t length = 0, group = 0;
  // The tap copies the fields into locals so that they can be compared after the dispatch has
  // returned.
  manager->link().SetFrameTap([&](const device::ReceivedFrame& f) {
    length = f.length;
    group = f.group;
    seen.assign(f.body.begin(), f.body.end());
  });
  // Spaces in the text do not matter. The length 3 counts the group byte 01 and the two body bytes
  // 10 EE; the closing 00 is not counted and does not show up in the body.
  manager->SendHexDebugCommand("AA5503 01 10EE 00");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(group, 1);
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x10, 0xEE}));
  // The bytes of the first frame must go first, or the final check would see them and could not
  // tell that the short frame was dropped.
  seen.clear();
  manager->SendHexDebugCommand("AA5509 01 10");  // announces more than it carries
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace velmox::control::testing
