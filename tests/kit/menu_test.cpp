// Menus with groups: a group's entries open as a sub-menu beside it (on the
// side its alignment asks for), carry what the opener set on them, and a
// choice in a sub-menu ends every menu; entry icons keep their size and fade
// when the entry is disabled.
#include "kit/menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/paint_manager.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "kit_test_support.h"
#include "platform/messages.h"

namespace velmox::kit {
namespace {

constexpr const char* kOwnerSkin = R"(<Window size="50,50"><Control/></Window>)";

// Two plain entries around a group of two entries; 4 px inset, 20 px rows.
constexpr const char* kGroupMenu = R"(<Window><Menu width="150" inset="1,4,1,4">
    <MenuElement name="leaf_a" text="A" height="20"/>
    <MenuElement name="grp" text="Group" height="20">
      <MenuElement name="grp_x" text="X" userdata="5" height="20"/>
      <MenuElement name="grp_y" text="Y" height="20"/>
    </MenuElement>
    <MenuElement name="leaf_b" text="B" height="20"/>
    </Menu></Window>)";

class MenuOwner : public testing::TestWindow {
 public:
  MenuOwner() : TestWindow(kOwnerSkin, "MainWnd") {}
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
    if (uMsg == WM_MENUCLICK) {
      bHandled = true;
      auto record = TakeCurrentRecord();
      if (auto* cmd = dynamic_cast<MenuCmd*>(record.get())) chosen.push_back(*cmd);
    }
    return 0;
  }
  std::vector<MenuCmd> chosen;
};

void Pump() {
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
}

class KitMenuGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("velmox_menu_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // A 4x2 24-bit BMP as the entry icon.
    std::vector<std::uint8_t> bmp = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                     4,   0,   0,  0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 24, 0,
                                     0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
    bmp.resize(bmp.size() + 24, 0x7F);
    std::ofstream(dir_ / "mark.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    auto& rm = CResourceManager::GetInstance();
    rm.SetResourceKind(CResourceManager::kResourceFile);
    rm.SetResourcePath(dir_.string() + "/");
    ASSERT_TRUE(owner.CreateHidden());
  }
  void TearDown() override {
    menu.reset();
    Pump();
    CResourceManager::GetInstance().Release();
    CPaintManagerUI::ReleaseSharedResources();
    std::filesystem::remove_all(dir_);
  }
  // The menu opened down and right of `at` (default (100, 100)) for channel 2.
  CMenuWnd& Open(const char* layout = kGroupMenu, Point at = {100, 100}) {
    menu = std::make_unique<CMenuWnd>();
    EXPECT_TRUE(menu->Init(layout, at, &owner.GetPaintManager(),
                           CMenuWnd::kAlignLeft | CMenuWnd::kAlignTop));
    menu->SetChannel(2);
    return *menu;
  }
  // The centre of entry `name` of `m`, in `m`'s client coordinates.
  static Point At(CMenuWnd& m, const char* name) {
    return testing::Centre(*m.FindMenuElement(name));
  }

  std::filesystem::path dir_;
  MenuOwner owner;
  std::unique_ptr<CMenuWnd> menu;
};

TEST_F(KitMenuGroups, pointing_at_a_group_opens_its_entries_beside_it) {
  CMenuWnd& m = Open();
  m.FindMenuElement("grp_x")->SetIcon("mark.bmp");
  m.FindMenuElement("grp_x")->SetIconSize(18, 18);
  m.FindMenuElement("grp_y")->SetEnabled(false);
  m.ShowMenu();
  EXPECT_EQ(m.GetWindowRect(), (Rect{100, 100, 250, 168}))
      << "three rows: the group's entries are not";
  EXPECT_EQ(m.GetSubMenu(), nullptr);
  testing::Move(m, At(m, "grp"));
  CMenuWnd* sub = m.GetSubMenu();
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(m.FindMenuElement("grp")->IsExpanded());
  EXPECT_EQ(sub->GetParentMenu(), &m);
  // Left edge at the group's right edge, first entry level with the group.
  EXPECT_EQ(sub->GetWindowRect(), (Rect{249, 120, 399, 168}));
  ASSERT_NE(sub->FindMenuElement("grp_x"), nullptr);
  EXPECT_EQ(sub->FindMenuElement("leaf_a"), nullptr) << "only the group's entries";
  EXPECT_EQ(sub->FindMenuElement("grp_x")->GetIcon(), "mark.bmp");
  EXPECT_EQ(sub->FindMenuElement("grp_x")->GetIconSize(), (Size{18, 18}));
  EXPECT_FALSE(sub->FindMenuElement("grp_y")->IsEnabled());
}

TEST_F(KitMenuGroups, a_choice_in_a_sub_menu_reaches_the_owner_and_ends_every_menu) {
  CMenuWnd& m = Open();
  m.ShowMenu();
  testing::Click(m, At(m, "grp"));
  Pump();
  EXPECT_TRUE(owner.chosen.empty()) << "a group is never chosen";
  CMenuWnd* sub = m.GetSubMenu();
  ASSERT_NE(sub, nullptr);
  testing::Click(*sub, At(*sub, "grp_y"));
  Pump();
  ASSERT_EQ(owner.chosen.size(), 1u);
  EXPECT_EQ(owner.chosen[0].szName, u"grp_y");
  EXPECT_EQ(owner.chosen[0].nChannel, 2) << "the sub-menu carries the menu's channel";
  EXPECT_FALSE(m.GetHWND());
  EXPECT_FALSE(sub->GetHWND());
}

TEST_F(KitMenuGroups, group_aligned_right_opens_leftward) {
  CMenuWnd& m = Open(kGroupMenu, {400, 100});
  m.FindMenuElement("grp")->SetAlignment(44);
  m.ShowMenu();
  // Opened by the program before anything was painted or pointed at.
  ASSERT_TRUE(m.OpenSubMenu(*m.FindMenuElement("grp")));
  ASSERT_NE(m.GetSubMenu(), nullptr);
  EXPECT_EQ(m.GetSubMenu()->GetWindowRect(), (Rect{251, 120, 401, 168}))
      << "right edge at the group's left edge";
}

TEST_F(KitMenuGroups, menus_stay_on_the_monitor_by_opening_on_the_other_side) {
  // Opened down and right of a point 20 px above the bottom-right corner:
  // the menu opens up and to the left of it instead.
  CMenuWnd& m = Open(kGroupMenu, {1910, 1060});
  m.ShowMenu();
  EXPECT_EQ(m.GetWindowRect(), (Rect{1760, 992, 1910, 1060}));
  // A group near the right edge opens its entries on its left.
  ASSERT_TRUE(m.OpenSubMenu(*m.FindMenuElement("grp")));
  ASSERT_NE(m.GetSubMenu(), nullptr);
  EXPECT_EQ(m.GetSubMenu()->GetWindowRect().right, 1761);
}

TEST(KitMenuPlacement, fits_each_axis_on_the_monitor_it_opens_on) {
  const std::vector<Rect> two{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  struct Case {
    Point preferred, other;
    std::vector<Rect> monitors;
    Point expected;
  };
  const Case cases[] = {
      {{100, 100}, {-50, -60}, two, {100, 100}},      // fits where it asks
      {{1850, 100}, {1700, 100}, two, {1700, 100}},   // past the right edge: other side
      {{100, 1040}, {100, 900}, two, {100, 900}},     // past the bottom: above
      {{2000, 1000}, {2000, 800}, two, {2000, 800}},  // on the second, shorter monitor
      {{10, 1040}, {10, 1090}, two, {10, 980}},       // neither side fits: pushed inside
      {{-80, 10}, {-300, 10}, two, {0, 10}},          // off the left of every monitor
      {{5000, 5000}, {0, 0}, {}, {5000, 5000}},       // no monitors known: as asked
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitMenuOnMonitors(c.preferred, c.other, {150, 100}, c.monitors), c.expected)
        << c.preferred.x << "," << c.preferred.y;
  }
}

TEST_F(KitMenuGroups, pointing_elsewhere_closes_the_sub_menu_also_from_inside_it) {
  CMenuWnd& m = Open();
  m.ShowMenu();
  testing::Move(m, At(m, "grp"));
  CMenuWnd* first = m.GetSubMenu();
  ASSERT_NE(first, nullptr);
  // The pointer leaves the sub-menu over the menu's last entry: the sub-menu
  // window gets the move and hands it on.
  const Rect sub_frame = first->GetWindowRect();
  const Point leaf = At(m, "leaf_b");
  testing::Move(*first, {100 + leaf.x - sub_frame.left, 100 + leaf.y - sub_frame.top});
  Pump();
  EXPECT_EQ(m.GetSubMenu(), nullptr);
  EXPECT_FALSE(first->GetHWND());
  EXPECT_TRUE(m.GetHWND()) << "the menu itself stays";
  EXPECT_FALSE(m.FindMenuElement("grp")->IsExpanded());
  testing::Move(m, At(m, "grp"));
  EXPECT_NE(m.GetSubMenu(), nullptr) << "and opens again";
}

TEST_F(KitMenuGroups, icons_keep_their_size_fade_when_disabled_and_groups_show_an_arrow) {
  struct Case {
    int dpi;
    bool enabled;
    int side;
    std::uint8_t fade;
  };
  for (const Case& c :
       {Case{96, true, 18, 255}, Case{96, false, 18, 96}, Case{144, true, 27, 255}}) {
    CMenuWnd& m = Open(R"(<Window><Menu width="150">
        <MenuElement name="item" text="I" height="24" textpadding="28,0,16,0" icon="mark.bmp"
                     iconsize="18,18"/>
        <MenuElement name="grp" text="G" height="24"><MenuElement name="in" text="in"/></MenuElement>
        </Menu></Window>)");
    m.GetPaintManager().SetDPI(c.dpi);
    m.FindMenuElement("item")->SetEnabled(c.enabled);
    m.ShowMenu();
    RecordingCanvas canvas;
    m.GetPaintManager().Paint(canvas, {0, 0, 400, 200});
    const auto images = canvas.Calls(DrawOp::kDrawImage);
    ASSERT_EQ(images.size(), 1u) << c.dpi;
    EXPECT_EQ(images[0].image_draw.dest.Width(), c.side);
    EXPECT_EQ(images[0].image_draw.dest.Height(), c.side);
    EXPECT_EQ(images[0].image_draw.fade, c.fade);
    const auto arrows = canvas.Calls(DrawOp::kFillPolygon);
    ASSERT_EQ(arrows.size(), 1u) << "only the group has an arrow";
    EXPECT_GT(arrows[0].points[2].x, arrows[0].points[0].x) << "pointing right";
  }
}

// A press outside every menu of the chain ends every menu, a top menu as
// well as a sub-menu, whichever menu of the chain gets it (the backend hands
// it to the popup that has the pointer), with either button or as the second
// press of a double click; it chooses nothing. A press on the menu under an
// open sub-menu is no press outside: it chooses the entry there.
TEST_F(KitMenuGroups, a_press_outside_every_menu_ends_them_all_and_chooses_nothing) {
  struct Case {
    const char* what;
    UINT message;
    bool sub_menu_open;
    bool to_sub_menu;
  };
  const Case cases[] = {
      {"left press to a top menu", WM_LBUTTONDOWN, false, false},
      {"right press to a top menu", WM_RBUTTONDOWN, false, false},
      {"middle press to a top menu", WM_MBUTTONDOWN, false, false},
      {"double click to a top menu", WM_LBUTTONDBLCLK, false, false},
      {"left press to the sub-menu", WM_LBUTTONDOWN, true, true},
      {"right press to the sub-menu", WM_RBUTTONDOWN, true, true},
      {"middle press to the sub-menu", WM_MBUTTONDOWN, true, true},
      {"left press to the top menu over its sub-menu", WM_LBUTTONDOWN, true, false},
  };
  for (const Case& c : cases) {
    CMenuWnd& m = Open();
    m.ShowMenu();
    CMenuWnd* sub = nullptr;
    if (c.sub_menu_open) {
      testing::Move(m, At(m, "grp"));
      sub = m.GetSubMenu();
      ASSERT_NE(sub, nullptr) << c.what;
    }
    EXPECT_TRUE(IsAnyPopupOpen()) << c.what;
    CMenuWnd& to = c.to_sub_menu ? *sub : m;
    // Screen point (60, 110): left of the menu, which opened at (100, 100).
    const Rect frame = to.GetWindowRect();
    to.SendMessage(c.message, 0, MakeLParam(60 - frame.left, 110 - frame.top));
    Pump();
    EXPECT_FALSE(m.GetHWND()) << c.what;
    if (sub) {
      EXPECT_FALSE(sub->GetHWND()) << c.what;
    }
    EXPECT_FALSE(IsAnyPopupOpen()) << c.what;
    EXPECT_TRUE(owner.chosen.empty()) << c.what;
  }
  CMenuWnd& m = Open();
  m.ShowMenu();
  testing::Move(m, At(m, "grp"));
  CMenuWnd* sub = m.GetSubMenu();
  ASSERT_NE(sub, nullptr);
  const Rect sub_frame = sub->GetWindowRect();
  const Point leaf = At(m, "leaf_b");
  testing::Click(*sub, {100 + leaf.x - sub_frame.left, 100 + leaf.y - sub_frame.top});
  Pump();
  ASSERT_EQ(owner.chosen.size(), 1u);
  EXPECT_EQ(owner.chosen[0].szName, u"leaf_b");
  EXPECT_FALSE(m.GetHWND());
  EXPECT_FALSE(sub->GetHWND());
}

// The release of the press that ended a menu belongs to that press: the
// page's slider under it does not step (a slider steps on a release). The
// next click is the user's again, also when that release never came.
TEST_F(KitMenuGroups, the_release_of_the_press_that_ended_a_menu_acts_on_nothing) {
  testing::TestWindow page(R"(<Window size="200,40"><VerticalLayout>
      <Slider name="s" height="20" width="110" min="0" max="100" step="1" thumbsize="10,10"/>
      </VerticalLayout></Window>)");
  ASSERT_TRUE(page.CreateHidden());
  page.GetPaintManager().UpdateLayout();
  auto* slider = page.GetPaintManager().FindControlAs<CSliderUI>("s");
  ASSERT_NE(slider, nullptr);
  slider->SetValue(50);
  const Point track{slider->GetPos().left + 100, testing::Centre(*slider).y};
  for (const UINT press : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
    CMenuWnd& m = Open();
    m.ShowMenu();
    m.SendMessage(press, 0, MakeLParam(-30, 10));
    page.SendMessage(press == WM_LBUTTONDOWN ? WM_LBUTTONUP : WM_RBUTTONUP, 0,
                     MakeLParam(track.x, track.y));
    Pump();
    EXPECT_FALSE(m.GetHWND());
    EXPECT_EQ(slider->GetValue(), 50) << (press == WM_LBUTTONDOWN ? "left" : "right");
  }
  // Ended by a press whose release went to another program.
  CMenuWnd& m = Open();
  m.ShowMenu();
  m.SendMessage(WM_LBUTTONDOWN, 0, MakeLParam(-30, 10));
  Pump();
  testing::Click(page, track);
  EXPECT_EQ(slider->GetValue(), 51) << "the next click steps it";
}

// Three buttons; a click on "b" (or Return on it) opens a menu.
constexpr const char* kMenuButtons = R"(<Window size="300,40"><HorizontalLayout>
    <Button name="a" width="60" height="30"/><Button name="b" width="60" height="30"/>
    <Button name="c" width="60" height="30"/></HorizontalLayout></Window>)";

class MenuButtonOwner : public testing::TestWindow {
 public:
  MenuButtonOwner() : TestWindow(kMenuButtons, "MainWnd") {}
  void Notify(TNotifyUI& msg) override {
    TestWindow::Notify(msg);
    if (msg.sType == "click" && msg.pSender && msg.pSender->GetName() == "b") {
      menu = std::make_unique<CMenuWnd>();
      ASSERT_TRUE(
          menu->Init(kGroupMenu, {100, 100}, &m_pm, CMenuWnd::kAlignLeft | CMenuWnd::kAlignTop));
      menu->ShowMenu();
    }
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
    if (uMsg == WM_MENUCLICK) {
      bHandled = true;
      TakeCurrentRecord();
      ++chosen;
    }
    return 0;
  }
  CControlUI* Find(const char* name) { return m_pm.FindControl(name); }
  std::unique_ptr<CMenuWnd> menu;
  int chosen = 0;
};

// However a menu ends, the keyboard goes back where it was before the click
// that opened it (the click gave it to the button); a menu opened from the
// keyboard leaves it on its button; and the keyboard stays where code or the
// user put it while the menu was open.
TEST_F(KitMenuGroups, the_keyboard_goes_back_where_it_was_before_the_menu_opened) {
  enum class End { kChoice, kEscape, kPressOutside, kFocusLost, kCloseAll };
  struct Case {
    const char* what;
    const char* before;  // the control with the keyboard before; null: none
    bool by_key;         // opened by Return on "b"
    End end;
    const char* moved_to;  // where the keyboard is put while the menu is open
    const char* after;
  };
  const Case cases[] = {
      {"a choice", "a", false, End::kChoice, nullptr, "a"},
      {"Escape", "a", false, End::kEscape, nullptr, "a"},
      {"a press outside", "a", false, End::kPressOutside, nullptr, "a"},
      {"the focus lost", "a", false, End::kFocusLost, nullptr, "a"},
      {"every menu closed by the program", "a", false, End::kCloseAll, nullptr, "a"},
      {"nothing had the keyboard", nullptr, false, End::kChoice, nullptr, nullptr},
      {"opened from the keyboard", "b", true, End::kChoice, nullptr, "b"},
      {"opened from the keyboard, Escape", "b", true, End::kEscape, nullptr, "b"},
      {"the keyboard moved on meanwhile", "a", false, End::kChoice, "c", "c"},
  };
  for (const Case& c : cases) {
    MenuButtonOwner page;
    ASSERT_TRUE(page.CreateHidden());
    CPaintManagerUI& pm = page.GetPaintManager();
    pm.UpdateLayout();
    pm.SetFocus(c.before ? page.Find(c.before) : nullptr);
    if (c.by_key) {
      testing::Key(page, VK_RETURN);
    } else {
      testing::Click(page, testing::Centre(*page.Find("b")));
    }
    ASSERT_TRUE(page.menu && page.menu->GetHWND()) << c.what;
    CMenuWnd& m = *page.menu;
    if (c.moved_to) pm.SetFocus(page.Find(c.moved_to));
    switch (c.end) {
      case End::kChoice:
        testing::Click(m, At(m, "leaf_a"));
        break;
      case End::kEscape:
        testing::Key(m, VK_ESCAPE);
        break;
      case End::kPressOutside:
        m.SendMessage(WM_LBUTTONDOWN, 0, MakeLParam(-30, 10));
        break;
      case End::kFocusLost:
        m.SendMessage(WM_KILLFOCUS);
        break;
      case End::kCloseAll:
        CMenuWnd::CloseAll();
        break;
    }
    Pump();
    EXPECT_FALSE(m.GetHWND()) << c.what;
    EXPECT_EQ(page.chosen, c.end == End::kChoice ? 1 : 0) << c.what;
    const CControlUI* focus = pm.GetFocus();
    EXPECT_EQ(focus ? focus->GetName() : "nothing", c.after ? c.after : "nothing") << c.what;
    page.menu.reset();
    page.DestroyWindow();
    Pump();
  }
}

// The control the keyboard was on is gone when the menu ends: the keyboard
// goes nowhere, not to the button that opened the menu.
TEST_F(KitMenuGroups, the_keyboard_goes_nowhere_when_its_place_is_gone) {
  MenuButtonOwner page;
  ASSERT_TRUE(page.CreateHidden());
  CPaintManagerUI& pm = page.GetPaintManager();
  pm.UpdateLayout();
  pm.SetFocus(page.Find("a"));
  testing::Click(page, testing::Centre(*page.Find("b")));
  ASSERT_TRUE(page.menu && page.menu->GetHWND());
  auto* row = dynamic_cast<CContainerUI*>(page.Find("a")->GetParent());
  ASSERT_NE(row, nullptr);
  row->Remove(page.Find("a"));
  testing::Key(*page.menu, VK_ESCAPE);
  Pump();
  EXPECT_FALSE(page.menu->GetHWND());
  EXPECT_EQ(pm.GetFocus(), nullptr);
  page.menu.reset();
  page.DestroyWindow();
  Pump();
}

}  // namespace
}  // namespace velmox::kit
