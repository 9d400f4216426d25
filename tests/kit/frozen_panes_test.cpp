// A view with frozen panes, as a spreadsheet's: the body scrolls both ways,
// the column heads with it sideways, the row heads with it up and down, the
// corner not at all; each pane is drawn and hit inside its own area; the
// wheel, the bars and a key moving the focus scroll it.
#include "kit/frozen_panes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kit/container.h"
#include "kit/recording_canvas.h"
#include "kit_test_support.h"

namespace velmox::kit {
namespace {

// Four heads of 60 by 20, six rows of 40 by 30, and a body of 4 x 6 cells
// (edits, so the focus can go there) in a 200 x 150 window: the body area
// is 40..192 by 20..142 (8 px bars), the body 240 x 180.
std::string Layout() {
  std::string heads, rows, body;
  for (int c = 0; c < 4; ++c)
    heads += "<Label name=\"head_" + std::to_string(c) + "\" text=\"H" + std::to_string(c) +
             "\" width=\"60\"/>";
  for (int r = 0; r < 6; ++r) {
    rows += "<Label name=\"row_" + std::to_string(r) + "\" text=\"R" + std::to_string(r) +
            "\" height=\"30\"/>";
    body += "<HorizontalLayout height=\"30\">";
    for (int c = 0; c < 4; ++c) {
      const std::string cell = std::to_string(r) + "_" + std::to_string(c);
      body += "<Edit name=\"cell_" + cell + "\" text=\"C" + cell + "\" width=\"60\"/>";
    }
    body += "</HorizontalLayout>";
  }
  return R"(<Window size="200,150"><FrozenPanes name="view" vscrollbar="true" hscrollbar="true">
    <Label name="corner" text="corner"/>
    <HorizontalLayout name="heads" height="20">)" +
         heads + R"(</HorizontalLayout>
    <VerticalLayout name="rows" width="40">)" +
         rows + R"(</VerticalLayout>
    <VerticalLayout name="body" width="240" height="180">)" +
         body + "</VerticalLayout></FrozenPanes></Window>";
}

class FrozenPanes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(w_.CreateHidden());
    view_ = pm().FindControlAs<CFrozenPanesUI>("view");
    ASSERT_NE(view_, nullptr);
    pm().UpdateLayout();
  }
  CPaintManagerUI& pm() { return w_.GetPaintManager(); }
  Rect Pos(const std::string& name) {
    pm().UpdateLayout();
    return pm().FindControl(name)->GetPos();
  }
  std::string At(Point pt) {
    CControlUI* hit = pm().FindControl(pt);
    return hit ? hit->GetName() : std::string();
  }
  void Scroll(Size to) {
    view_->SetScrollPos(to);
    pm().UpdateLayout();
  }

  testing::TestWindow w_{Layout()};
  CFrozenPanesUI* view_ = nullptr;
};

TEST_F(FrozenPanes, TheHeadsStayWhileTheBodyScrollsAndEachPaneIsHitInItsArea) {
  EXPECT_EQ(view_->PaneArea(CFrozenPanesUI::kBody), (Rect{40, 20, 192, 142}));
  EXPECT_EQ(view_->GetScrollRange(), (Size{240 - 152, 180 - 122}));
  Scroll({30, 25});
  EXPECT_EQ(Pos("corner"), (Rect{0, 0, 40, 20}));
  EXPECT_EQ(Pos("head_0"), (Rect{10, 0, 70, 20})) << "sideways with the body";
  EXPECT_EQ(Pos("row_0"), (Rect{0, -5, 40, 25})) << "up and down with the body";
  EXPECT_EQ(Pos("cell_0_0"), (Rect{10, -5, 70, 25}));
  // Where a cell has scrolled under a head, the head is hit; under the row
  // heads, the row; the rest of the body, the cell.
  EXPECT_EQ(At({60, 10}), "head_0");
  EXPECT_EQ(At({20, 10}), "corner");
  EXPECT_EQ(At({20, 40}), "row_1");
  EXPECT_EQ(At({60, 40}), "cell_1_0");
  EXPECT_EQ(At({195, 60}), "") << "the vertical bar, not a cell";
  // Scrolled to the far end: the last cell ends at the body area's corner.
  Scroll({1000, 1000});
  EXPECT_EQ(Pos("cell_5_3").right, 192);
  EXPECT_EQ(Pos("cell_5_3").bottom, 142);
  EXPECT_EQ(Pos("head_3").right, 192);
  EXPECT_EQ(Pos("row_5").bottom, 142);
}

TEST_F(FrozenPanes, EachPaneIsDrawnInsideItsOwnArea) {
  Scroll({30, 25});
  RecordingCanvas canvas;
  pm().Paint(canvas, {0, 0, 200, 150});
  // The clip each text was drawn under (the clips pushed, intersected).
  std::map<std::string, Rect> clip_of;
  std::vector<Rect> clips{{0, 0, 200, 150}};
  for (const DrawCall& call : canvas.calls()) {
    if (call.op == DrawOp::kPushClip) clips.push_back(clips.back().Intersect(call.rect));
    if (call.op == DrawOp::kPopClip) clips.pop_back();
    if (call.op == DrawOp::kDrawText) clip_of[call.text] = clips.back();
  }
  const struct {
    const char* text;
    CFrozenPanesUI::Pane pane;
  } cases[] = {{"corner", CFrozenPanesUI::kCorner},
               {"H0", CFrozenPanesUI::kColumnHeads},
               {"R0", CFrozenPanesUI::kRowHeads},
               {"C0_0", CFrozenPanesUI::kBody},
               {"C1_1", CFrozenPanesUI::kBody}};
  for (const auto& c : cases) {
    ASSERT_TRUE(clip_of.count(c.text)) << c.text << " is drawn";
    const Rect area = view_->PaneArea(c.pane);
    EXPECT_EQ(clip_of[c.text].Intersect(area), clip_of[c.text]) << c.text << " stays in its pane";
  }
  // The cell scrolled under the heads is drawn only below them.
  EXPECT_GE(clip_of["C0_0"].top, 20);
  EXPECT_GE(clip_of["C0_0"].left, 40);
}

TEST_F(FrozenPanes, TheWheelScrollsUpAndDownAndWithShiftSideways) {
  const Point cell = testing::Centre(*pm().FindControl("row_2"));
  testing::Wheel(w_, cell, -1);
  pm().UpdateLayout();
  EXPECT_EQ(view_->GetScrollPos(), (Size{0, 8}));
  w_.SendMessage(WM_MOUSEWHEEL, MakeWheelWParam(-WHEEL_DELTA, MK_SHIFT),
                 MakeLParam(cell.x, cell.y));
  pm().UpdateLayout();
  EXPECT_EQ(view_->GetScrollPos(), (Size{8, 8}));
  EXPECT_EQ(Pos("head_0").left, 32);
  EXPECT_EQ(Pos("row_0").left, 0);
  testing::Wheel(w_, cell, 1);
  pm().UpdateLayout();
  EXPECT_EQ(view_->GetScrollPos(), (Size{8, 0}));
}

TEST_F(FrozenPanes, DraggingTheThumbMovesTheBodyAndItsHeadsAlone) {
  CScrollBarUI* bar = view_->GetHorizontalScrollBar();
  ASSERT_TRUE(bar && bar->IsVisible());
  EXPECT_EQ(bar->GetPos(), (Rect{40, 142, 192, 150})) << "the bar runs along the body";
  const Rect thumb = bar->GetThumbRect();
  const Point from{(thumb.left + thumb.right) / 2, 146};
  testing::Press(w_, from);
  testing::Move(w_, {from.x + 200, 146});
  testing::Release(w_, {from.x + 200, 146});
  pm().UpdateLayout();
  EXPECT_EQ(view_->GetScrollPos(), (Size{88, 0})) << "held at the end";
  EXPECT_EQ(Pos("head_3").right, 192);
  EXPECT_EQ(Pos("cell_0_3").right, 192);
  EXPECT_EQ(Pos("row_0").left, 0);
  EXPECT_EQ(Pos("corner"), (Rect{0, 0, 40, 20}));
}

TEST_F(FrozenPanes, AKeyMovingTheFocusShowsTheControlWholeClearOfTheHeads) {
  // Tab goes through the cells in tree order; the view follows the focus.
  pm().FindControl("cell_0_0")->SetFocus();
  for (int k = 0; k < 3; ++k) testing::Key(w_, VK_TAB);
  ASSERT_EQ(pm().GetFocus()->GetName(), "cell_0_3");
  const Rect body = view_->PaneArea(CFrozenPanesUI::kBody);
  EXPECT_EQ(Pos("cell_0_3").right, body.right);
  EXPECT_GE(Pos("cell_0_3").top, body.top);
  // Back to the first cell: it shows right of the row heads, below the
  // column heads, not under them.
  pm().FindControl("cell_0_0")->SetFocus();
  EXPECT_EQ(Pos("cell_0_0").left, body.left);
  EXPECT_EQ(Pos("cell_0_0").top, body.top);
  pm().FindControl("cell_5_0")->SetFocus();
  EXPECT_EQ(Pos("cell_5_0").bottom, body.bottom);
}

TEST_F(FrozenPanes, AClickedControlScrollsIntoViewOnlyOnceTheClickIsDone) {
  Scroll({0, 10});  // row 0 partly under the column heads
  const Point pt{60, 25};
  ASSERT_EQ(At(pt), "cell_0_0");
  testing::Move(w_, pt);
  testing::Press(w_, pt);
  pm().UpdateLayout();
  EXPECT_EQ(pm().GetFocus()->GetName(), "cell_0_0");
  EXPECT_EQ(view_->GetScrollPos(), (Size{0, 10})) << "the press lands where it was aimed";
  testing::Release(w_, pt);
  pm().UpdateLayout();
  EXPECT_EQ(view_->GetScrollPos(), (Size{0, 0}));
  EXPECT_EQ(Pos("cell_0_0").top, 20);
}

TEST(ScrollBars, AreDrawnInTheSkinsColoursAndLightenUnderTheMouse) {
  testing::TestWindow w(R"(<Window size="100,100"><VerticalLayout name="list" vscrollbar="true">
      <Control height="300"/></VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  pm.UpdateLayout();
  CScrollBarUI* bar = pm.FindControlAs<CContainerUI>("list")->GetVerticalScrollBar();
  ASSERT_TRUE(bar && bar->IsVisible());
  const auto fills = [&] {
    RecordingCanvas canvas;
    pm.Paint(canvas, {0, 0, 100, 100});
    std::vector<ARGB> colours;
    for (const DrawCall& call : canvas.Calls(DrawOp::kFillRect))
      if (bar->GetPos().Contains({call.rect.left, call.rect.top})) colours.push_back(call.color);
    return colours;
  };
  // The track in the field colour, the thumb in the control border colour.
  EXPECT_EQ(fills(), (std::vector<ARGB>{0xFF101316, 0xFF3A4149}));
  const Rect thumb = bar->GetThumbRect();
  const Point on_thumb{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  testing::Move(w, on_thumb);
  EXPECT_EQ(fills().back(), 0xFF59616Au) << "under the mouse";
  testing::Press(w, on_thumb);
  EXPECT_EQ(fills().back(), 0xFF8E979Fu) << "while dragged";
  testing::Release(w, on_thumb);
  EXPECT_EQ(fills().back(), 0xFF59616Au);
}

}  // namespace
}  // namespace velmox::kit
