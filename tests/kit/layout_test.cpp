// Layout: fixed and stretched sizes, padding, inset, child padding, float
// positions and visibility, at two DPI values.
#include <gtest/gtest.h>

#include "kit/container.h"
#include "kit_test_support.h"

namespace velmox::kit {
namespace {

constexpr char kLayout[] = R"(<Window size="200,100">
  <VerticalLayout name="root" inset="4,4,4,4" childpadding="2">
    <HorizontalLayout name="bar" height="20" childpadding="5">
      <Button name="fixed" width="40"/>
      <Button name="stretch"/>
      <Button name="padded" width="30" padding="3,2,1,0"/>
    </HorizontalLayout>
    <Control name="fill"/>
    <Control name="float" float="true" pos="10,60,50,80"/>
    <Control name="hidden" height="10" visible="false"/>
    <Control name="bottom" height="16"/>
  </VerticalLayout>
</Window>)";

struct DpiCase {
  int dpi;
  Size window;
  std::vector<std::pair<const char*, Rect>> rects;
};

TEST(KitLayout, RectanglesFollowSizesPaddingAndDpi) {
  const DpiCase cases[] = {
      {96,
       {200, 100},
       {{"bar", {4, 4, 196, 24}},
        {"fixed", {4, 4, 44, 24}},
        {"stretch", {49, 4, 157, 24}},
        {"padded", {165, 6, 195, 24}},
        {"fill", {4, 26, 196, 78}},
        {"bottom", {4, 80, 196, 96}},
        {"float", {10, 60, 50, 80}}}},
      {144,
       {300, 150},
       {{"bar", {6, 6, 294, 36}},
        {"fixed", {6, 6, 66, 36}},
        {"stretch", {74, 6, 234, 36}},
        {"padded", {247, 9, 292, 36}},
        {"fill", {6, 39, 294, 117}},
        {"bottom", {6, 120, 294, 144}},
        {"float", {15, 90, 75, 120}}}},
  };
  for (const auto& c : cases) {
    testing::TestWindow w(kLayout);
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    pm.SetDPI(c.dpi);
    pm.UpdateLayout();
    EXPECT_EQ(w.GetWindowRect().Width(), c.window.cx) << c.dpi;
    EXPECT_EQ(w.GetWindowRect().Height(), c.window.cy) << c.dpi;
    for (const auto& [name, rect] : c.rects) {
      EXPECT_EQ(pm.FindControl(name)->GetPos(), rect) << name << " at dpi " << c.dpi;
    }
  }
}

TEST(KitLayout, HidingAControlGivesItsSpaceToTheStretchedOne) {
  testing::TestWindow w(kLayout);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  pm.FindControl("hidden")->SetVisible(true);
  pm.FindControl("fixed")->SetVisible(false);
  pm.UpdateLayout();
  // fill loses the 10 px of "hidden" and one more child padding.
  EXPECT_EQ(pm.FindControl("fill")->GetPos(), (Rect{4, 26, 196, 66}));
  EXPECT_EQ(pm.FindControl("hidden")->GetPos(), (Rect{4, 68, 196, 78}));
  // stretch now starts at the left edge and takes the fixed button's space.
  EXPECT_EQ(pm.FindControl("stretch")->GetPos(), (Rect{4, 4, 157, 24}));
}

TEST(KitLayout, HitTestFindsTheDeepestVisibleControl) {
  testing::TestWindow w(kLayout);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  EXPECT_EQ(pm.FindControl(Point{50, 10}), pm.FindControl("stretch"));
  EXPECT_EQ(pm.FindControl(Point{20, 70}), pm.FindControl("float")) << "float lies over fill";
  EXPECT_EQ(pm.FindControl(Point{100, 50}), pm.FindControl("fill"));
  EXPECT_EQ(pm.FindControl(Point{2, 2}), pm.FindControl("root")) << "the inset belongs to root";
  EXPECT_EQ(pm.FindControl(Point{250, 50}), nullptr);
}

TEST(KitLayout, TabLayoutShowsOnlyTheSelectedPage) {
  testing::TestWindow w(R"(<Window size="100,100"><TabLayout name="tabs" selectedid="1">
      <Control name="p0"/><Control name="p1"/><Control name="p2"/></TabLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* tabs = pm.FindControlAs<CTabLayoutUI>("tabs");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_FALSE(pm.FindControl("p0")->IsVisible());
  EXPECT_TRUE(pm.FindControl("p1")->IsVisible());
  ASSERT_TRUE(tabs->SelectItem(2));
  EXPECT_FALSE(pm.FindControl("p1")->IsVisible());
  EXPECT_TRUE(pm.FindControl("p2")->IsVisible());
  EXPECT_FALSE(tabs->SelectItem(3));
  pm.UpdateLayout();
  EXPECT_EQ(pm.FindControl("p2")->GetPos(), (Rect{0, 0, 100, 100}));
}

TEST(KitLayout, OverflowingContentGetsAScrollBarAndScrolls) {
  testing::TestWindow w(R"(<Window size="100,100"><VerticalLayout name="list" vscrollbar="true">
      <Control name="a" height="60"/><Control name="b" height="60"/><Control name="c" height="60"/>
      </VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* list = pm.FindControlAs<CVerticalLayoutUI>("list");
  pm.UpdateLayout();
  ASSERT_NE(list->GetVerticalScrollBar(), nullptr);
  EXPECT_TRUE(list->GetVerticalScrollBar()->IsVisible());
  EXPECT_EQ(list->GetScrollRange().cy, 80);
  EXPECT_EQ(pm.FindControl("a")->GetPos().right, 92) << "the bar takes 8 px";
  testing::Wheel(w, {50, 50}, -1);
  pm.UpdateLayout();
  EXPECT_EQ(list->GetScrollPos().cy, 8);
  EXPECT_EQ(pm.FindControl("a")->GetPos().top, -8);
  list->SetScrollPos({0, 1000});
  pm.UpdateLayout();
  EXPECT_EQ(list->GetScrollPos().cy, 80);
  EXPECT_EQ(pm.FindControl("c")->GetPos().bottom, 100);
}

}  // namespace
}  // namespace velmox::kit
