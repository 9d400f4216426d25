// Layout: fixed and stretched sizes, padding, inset, child padding, float
// positions and visibility, at two DPI values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/container.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"

namespace velmox::kit {
namespace {

// Lays out small windows from inline text and compares control rectangles, hit tests, scroll
// positions and recorded drawing calls with values worked out by hand. Tests change a control or
// the DPI first and then call UpdateLayout or Paint, since positions are read from the last
// layout. The font and skin tests also touch process-wide state, namely the face substitution, the
// resource manager and the shared resources, and reset it before they end.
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

// One DPI with the window size and rectangles expected at it, in device pixels relative to the
// window.
struct DpiCase {
  int dpi;
  Size window;
  std::vector<std::pair<const char*, Rect>> rects;
};

TEST(KitLayout, RectanglesFollowSizesPaddingAndDpi) {
  // At 96 DPI the inset leaves 192x92. The bar's stretch button gets 192 - 40 - 30 - 3 - 1 - 2*5 =
  // 108, from 49 to 157. fill gets 92 - 20 - 16 - 2*2 = 52, from 26 to 78; the float and the
  // hidden control take neither space nor child padding. At 144 DPI each length is scaled by 1.5
  // on its own and halves round up: child padding 5 becomes 8, so stretch starts at 66 + 8 = 74.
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
    // A new window for each case, so one DPI change does not build on another.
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
  // stretch begins at x = 49, just after the 5 px gap that follows the fixed button.
  EXPECT_EQ(pm.FindControl(Point{50, 10}), pm.FindControl("stretch"));
  EXPECT_EQ(pm.FindControl(Point{20, 70}), pm.FindControl("float")) << "float lies over fill";
  EXPECT_EQ(pm.FindControl(Point{100, 50}), pm.FindControl("fill"));
  EXPECT_EQ(pm.FindControl(Point{2, 2}), pm.FindControl("root")) << "the inset belongs to root";
  // x = 250 lies outside the 200 px wide window, and the result is null rather than the root.
  EXPECT_EQ(pm.FindControl(Point{250, 50}), nullptr);
}

TEST(KitLayout, TabLayoutShowsOnlyTheSelectedPage) {
  testing::TestWindow w(R"(<Window size="100,100"><TabLayout name="tabs" selectedid="1">
      <Control name="p0"/><Control name="p1"/><Control name="p2"/></TabLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* tabs = pm.FindControlAs<CTabLayoutUI>("tabs");
  ASSERT_NE(tabs, nullptr);
  // Page indexes start at 0, so selectedid="1" is the middle page.
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_FALSE(pm.FindControl("p0")->IsVisible());
  EXPECT_TRUE(pm.FindControl("p1")->IsVisible());
  ASSERT_TRUE(tabs->SelectItem(2));
  EXPECT_FALSE(pm.FindControl("p1")->IsVisible());
  EXPECT_TRUE(pm.FindControl("p2")->IsVisible());
  // Three pages end at index 2. The refused call leaves p2 selected, which the full-size rectangle
  // below confirms.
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
  // Three controls of 60 make 180; less the 100 visible, 80 remain to scroll.
  EXPECT_EQ(list->GetScrollRange().cy, 80);
  EXPECT_EQ(pm.FindControl("a")->GetPos().right, 92) << "the bar takes 8 px";
  // A negative count scrolls towards the end of the content, here by 8 px, so the first control
  // moves to -8.
  testing::Wheel(w, {50, 50}, -1);
  pm.UpdateLayout();
  EXPECT_EQ(list->GetScrollPos().cy, 8);
  EXPECT_EQ(pm.FindControl("a")->GetPos().top, -8);
  // A position past the end is limited to the range: at 80 the content's bottom edge is 180 - 80 =
  // 100, exactly the window's.
  list->SetScrollPos({0, 1000});
  pm.UpdateLayout();
  EXPECT_EQ(list->GetScrollPos().cy, 80);
  EXPECT_EQ(pm.FindControl("c")->GetPos().bottom, 100);
}

// Start-up registers its faces at the first font asked for, so that
// building a window never waits for the font system: the preparation runs
// once, before the first text, and what it sets up applies to that text.
TEST(KitFonts, PreparationRunsOnceBeforeTheFirstFontIsHandedOut) {
  int prepared = 0;
  // The callback holds a reference to the local counter, so it must run before this test returns;
  // the first Paint below sees to that.
  CPaintManagerUI::PrepareFontsBeforeFirstUse([&prepared] {
    ++prepared;
    CPaintManagerUI::SetFontFaceSubstitution(
        [](std::string_view face) { return face == "Body" ? std::string("Registered") : std::string(face); });
  });
  testing::TestWindow w(R"(<Window size="100,40">
      <Font id="0" name="Body" size="12" default="true"/>
      <VerticalLayout><Label name="plain" text="t"/><Label text="u"/></VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  EXPECT_EQ(prepared, 0) << "building the window asked for no font";

  RecordingCanvas canvas;
  w.GetPaintManager().Paint(canvas, {0, 0, 100, 40});
  EXPECT_EQ(prepared, 1);
  const auto texts = canvas.Calls(DrawOp::kDrawText);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].font.face, "Registered") << "the first text already uses what it set up";
  w.GetPaintManager().Paint(canvas, {0, 0, 100, 40});
  EXPECT_EQ(prepared, 1) << "once";
  // The substitution is static and outlives the window. Left in place, it would turn "Body" into
  // "Registered" for later tests, among them the skin test below that expects "Body".
  CPaintManagerUI::SetFontFaceSubstitution(nullptr);
}

}  // namespace
}  // namespace velmox::kit

namespace velmox::kit {
namespace {

// A skin folder on disk with one 4x2 image.
class KitSkinFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("velmox_kit_skin_" + std::to_string(::getpid()));
    // Creates the skin folder and its xml subfolder in one call, which both files below need.
    std::filesystem::create_directories(dir_ / "xml");
    // A 4x2 24-bit BMP, rows padded to 12 bytes.
    std::vector<std::uint8_t> bmp = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                     4,   0,   0,  0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 24, 0,
                                     0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
    // Two rows of 12 bytes give 24 bytes of pixels, all the same grey.
    bmp.resize(bmp.size() + 24, 0x7F);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a window can load it.
    std::ofstream(dir_ / "bar.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    std::ofstream(dir_ / "xml" / "row.xml")
        << R"(<HorizontalLayout height="10"><Label name="cell" text="x"/></HorizontalLayout>)";
    auto& rm = CResourceManager::GetInstance();
    rm.SetResourceKind(CResourceManager::kResourceFile);
    rm.SetResourcePath(dir_.string() + "/");
  }
  void TearDown() override {
    // The manager is a singleton that would keep pointing at this folder, so it is reset before
    // the folder is deleted.
    CResourceManager::GetInstance().Release();
    CPaintManagerUI::ReleaseSharedResources();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(KitSkinFolder, ImagesFontsDefaultsAndIncludesFollowTheDpi) {
  // The names differ from those on disk on purpose: 'BAR.bmp' against bar.bmp and a backslash in
  // xml\row.xml. Both must still be found.
  testing::TestWindow w(R"(<Window size="100,60">
      <Font id="0" name="Body" size="12" default="true"/><Font id="3" name="Big" size="20" bold="true"/>
      <Default name="Label" value="textcolor=&quot;#FF112233&quot; font=&quot;3&quot;"/>
      <VerticalLayout>
        <Control name="pic" height="20" bkimage="file='BAR.bmp' source='1,0,3,2' dest='2,4,12,14' corner='1,1,1,1'"/>
        <Label name="plain" height="20" text="t" font="0"/>
        <Include source="xml\row.xml" count="2"/>
      </VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  pm.SetDPI(144);
  RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, 150, 90});
  const auto images = canvas.Calls(DrawOp::kDrawImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].image->width, 4);
  // The source is in image pixels and is not scaled by the DPI, unlike dest and corner.
  EXPECT_EQ(images[0].image_draw.source, (Rect{1, 0, 3, 2}));
  EXPECT_EQ(images[0].image_draw.dest, (Rect{3, 6, 18, 21}))
      << "dest is scaled and control-relative";
  // 1 * 1.5 = 1.5 rounds up to 2.
  EXPECT_EQ(images[0].image_draw.corner, (Rect{2, 2, 2, 2}));
  const auto texts = canvas.Calls(DrawOp::kDrawText);
  ASSERT_EQ(texts.size(), 3u) << "the label and the two included cells";
  // The label's own font="0" overrides the default font 3, while the default text colour still
  // applies; 12 * 1.5 = 18.
  EXPECT_EQ(texts[0].font, (FontSpec{"Body", 18}));
  EXPECT_EQ(texts[0].color, 0xFF112233u) << "the Label default applies";
  EXPECT_EQ(texts[1].font, (FontSpec{"Big", 30, true})) << "cells take the default font 3";
  // Both included rows hold a control named "cell", and the lookup gives the first. It starts
  // below two 20 px controls, at 40 * 1.5 = 60, and is 10 * 1.5 = 15 high.
  EXPECT_EQ(pm.FindControl("cell")->GetPos(), (Rect{0, 60, 150, 75}));
}

}  // namespace
}  // namespace velmox::kit
