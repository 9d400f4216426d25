// Limits on what a skin can ask for: how many controls a layout builds, and
// attribute values at the ends of the integer range, which are clamped when
// parsed so that scaling, layout and drawing never overflow (this suite runs
// under UndefinedBehaviorSanitizer in CI).
#include <gtest/gtest.h>

#include <string>

#include "kit/container.h"
#include "kit/dialog_builder.h"
#include "kit/list.h"
#include "kit/paint_manager.h"
#include "kit/recording_canvas.h"
#include "kit/slider.h"
#include "kit/text_util.h"
#include "kit_test_support.h"

namespace velmox::kit {
namespace {

// The limit counts controls, not includes. With 3000 includes the layout holds 3000 * 5 + 1 =
// 15001 controls and is built; with 4096 it would hold 20481, over the 20000 named in the error,
// and no partial tree comes back.
TEST(KitLimits, ALayoutBuildingTooManyControlsIsRefusedWhole) {
  // Five controls per fragment, the fragment included `count` times.
  const std::string fragment =
      "&lt;VerticalLayout&gt;&lt;Label/&gt;&lt;Label/&gt;&lt;Label/&gt;&lt;Label/&gt;"
      "&lt;/VerticalLayout&gt;";
  const struct {
    int count;
    bool built;
  } cases[] = {{3000, true}, {4096, false}};
  for (const auto& c : cases) {
    // The source attribute carries the markup itself, so the fragment's angle brackets are
    // entities: a bare < inside an attribute value is not well-formed XML.
    const std::string xml = "<Window><VerticalLayout><Include source=\"" + fragment +
                            "\" count=\"" + std::to_string(c.count) +
                            "\"/></VerticalLayout></Window>";
    CDialogBuilder builder;
    auto root = builder.Create(xml, nullptr, nullptr);
    EXPECT_EQ(root != nullptr, c.built) << c.count << " includes";
    if (c.built) {
      // Only direct children count here: each include adds one VerticalLayout, and its four labels
      // sit a level lower.
      EXPECT_EQ(static_cast<CContainerUI*>(root.get())->GetCount(), c.count);
    } else {
      EXPECT_EQ(builder.GetLastError(), "layout builds more than 20000 controls");
    }
    CVerticalLayoutUI parent;
    EXPECT_EQ(builder.CreateInto(xml, nullptr, nullptr, &parent) != nullptr, c.built);
    EXPECT_EQ(parent.GetCount(), c.built ? 1 : 0) << "a refused layout adds nothing";
  }
}

// The limit is symmetric, so a clamped value can be negated, which the lowest int cannot. The
// twenty-digit number exceeds even 64 bits and must still land on the limit, not wrap or become 0,
// the result for text that is no number.
TEST(KitLimits, SkinIntegersAreClampedWhenParsed) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"2147483647", kSkinIntLimit},
      {"-2147483648", -kSkinIntLimit},
      {"99999999999999999999", kSkinIntLimit},
      {"12", 12},
      {" -7", -7},
      {"x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSkinInt(c.text), c.value) << c.text;
  int list[3] = {};
  // The result is the number of values stored. Each is clamped on its own, so the 5 passes
  // unchanged beside two extremes.
  ASSERT_EQ(ParseIntList("2147483647, -2147483648, 5", list, 3), 3);
  EXPECT_EQ(list[0], kSkinIntLimit);
  EXPECT_EQ(list[1], -kSkinIntLimit);
  EXPECT_EQ(list[2], 5);
}

// Extremes meet in one layout so that sums of clamped values are exercised too, not just single
// ones. The test finds root, big, float and slider by name, so those names must stay.
constexpr char kExtremeSkin[] = R"(<Window size="2147483647,2147483647"
    caption="0,0,0,2147483647" roundcorner="2147483647,2147483647"
    mininfo="2147483647,2147483647" maxinfo="2147483647,2147483647">
  <Font id="2147483647" name="Big" size="2147483647"/>
  <VerticalLayout name="root" inset="2147483647,-2147483648,2147483647,2147483647"
      childpadding="2147483647" vscrollbar="true" hscrollbar="true">
    <Control name="big" width="2147483647" height="2147483647" minwidth="-2147483648"
        maxwidth="2147483647" padding="2147483647,-2147483648,2147483647,2147483647"
        bordersize="2147483647" bordercolor="#FF000000" borderround="2147483647,2147483647"
        bkcolor="#FF00FF00"/>
    <Control name="float" float="true" pos="-2147483648,-2147483648,2147483647,2147483647"
        bkcolor="#FFFF0000"/>
    <Slider name="slider" min="-2147483648" max="2147483647" value="2147483647"
        step="2147483647" thumbsize="2147483647,2147483647" thumbcolor="#FF0000FF"
        height="2147483647"/>
    <Progress name="progress" min="-2147483648" max="2147483647" value="2147483647"
        showtext="true" forecolor="#FF00FF00"/>
    <Label name="label" text="x" font="2147483647" textpadding="2147483647,0,-2147483648,0"/>
    <HorizontalLayout childpadding="-2147483648" height="2147483647">
      <Control width="2147483647"/><Control width="2147483647"/><Control width="-2147483648"/>
    </HorizontalLayout>
    <List name="list" itemheight="2147483647" itemfont="2147483647"
        itemtextpadding="2147483647,2147483647,2147483647,2147483647">
      <ListHeader height="2147483647"><ListHeaderItem text="h" width="2147483647"/></ListHeader>
      <ListLabelElement text="a"/><ListLabelElement text="b"/>
    </List>
    <Combo name="combo" dropboxsize="2147483647,2147483647"
        textpadding="2147483647,2147483647,2147483647,2147483647"/>
    <Edit name="edit" maxchar="2147483647"/>
    <TabLayout selectedid="2147483647"><Control/></TabLayout>
    <ScrollBar linesize="2147483647" thickness="2147483647"/>
  </VerticalLayout>
</Window>)";

TEST(KitLimits, ExtremeAttributeValuesLayOutPaintAndScrollWithoutOverflow) {
  // 96 DPI is a scale of 1 and 384 a scale of 4, so the second round also multiplies the clamped
  // values.
  for (const int dpi : {96, 384}) {
    SCOPED_TRACE(::testing::Message() << "dpi " << dpi);
    testing::TestWindow w(kExtremeSkin);
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    pm.SetDPI(dpi);
    pm.UpdateLayout();
    RecordingCanvas canvas;
    // What was drawn is not compared; painting runs so that the sanitizer can report an overflow.
    pm.Paint(canvas, {0, 0, 800, 600});
    auto* root = pm.FindControlAs<CVerticalLayoutUI>("root");
    ASSERT_NE(root, nullptr);
    for (int lines : {-3, 3, -3}) testing::Wheel(w, {10, 10}, lines);
    // A scroll position at the limit shifts every later coordinate, so layout and painting run
    // again with it.
    root->SetScrollPos({kSkinIntLimit, kSkinIntLimit});
    pm.UpdateLayout();
    pm.Paint(canvas, {0, 0, 800, 600});
    auto* slider = pm.FindControlAs<CSliderUI>("slider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetMinValue(), -kSkinIntLimit);
    EXPECT_EQ(slider->GetMaxValue(), kSkinIntLimit);
    // Taken after the scroll and second layout, since both can move the slider.
    const Point on_slider = testing::Centre(*slider);
    testing::Click(w, on_slider);
    testing::Wheel(w, on_slider, 1);
    testing::Wheel(w, on_slider, -1);
    // Only the range is checked, because the exact value depends on where the click falls on the
    // track. The range spans twice the limit, so max minus min is itself an extreme.
    EXPECT_GE(slider->GetValue(), -kSkinIntLimit);
    EXPECT_LE(slider->GetValue(), kSkinIntLimit);
    // The same values are expected at both DPIs: these getters give the parsed skin units, not
    // scaled pixels.
    EXPECT_EQ(pm.FindControl("float")->GetFloatPos(),
              (Rect{-kSkinIntLimit, -kSkinIntLimit, kSkinIntLimit, kSkinIntLimit}));
    EXPECT_EQ(pm.FindControl("big")->GetBorderRound(), (Size{kSkinIntLimit, kSkinIntLimit}));
  }
}

}  // namespace
}  // namespace velmox::kit
