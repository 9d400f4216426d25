// The progress ring, the pie/histogram chart, the round combo, the
// child-window host and the skin-tag factory.
#include "ui/controls/small_controls.h"

#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/equalizer_ac.h"
#include "ui/controls/sbutton.h"

namespace velmox::ui {
namespace {

using kit::DrawOp;
using testing::ControlHost;

// Checks the small controls mostly by what they draw: a test makes a control in a ControlHost,
// sets it up by attributes or setters, paints it into a RecordingCanvas and compares the recorded
// shapes, colours, angles and texts. Where no drawing is involved, the tests look at the chart's
// item list, the bounds and visibility of a hosted native window, the control flags and the
// classes made by the factory. Each test builds its own objects, so none depends on the order in
// which they run.
TEST(ProgressRing, SweepsTheShareOfTheRangeClockwiseFromTheBottom) {
  struct Case {
    int min, max, value;
    int sweep;
  };
  // The sweep is (value - min) / (max - min) of 360 in whole degrees. For 50..100 at 75 that is 25
  // / 50, or 180; for 0..7 at 1 it is 51.4, reported as 51.
  for (const Case c : {Case{0, 100, 25, 90}, Case{50, 100, 75, 180}, Case{50, 100, 50, 0},
                       Case{-100, 100, 100, 360}, Case{0, 3, 1, 120}, Case{0, 7, 1, 51}}) {
    ControlHost host;
    auto ring = host.Make<CCircleProgressUI>({0, 0, 60, 60});
    ring->SetAttribute("bkcolor", "#FF333333");
    ring->SetAttribute("forecolor", "#FF3DA5FF");
    ring->SetMaxValue(c.max);
    ring->SetMinValue(c.min);
    ring->SetValue(c.value);
    EXPECT_EQ(ring->SweepDegrees(), c.sweep) << c.min << ".." << c.max << " at " << c.value;
    kit::RecordingCanvas canvas;
    ring->DoPaint(canvas, ring->GetPos());
    const auto pies = canvas.Calls(DrawOp::kFillPie);
    // The full background disc comes first, then the share, then the inner disc. At a sweep of 0
    // the share is left out, which leaves two. An assertion, because the lines below index into
    // the list.
    ASSERT_EQ(pies.size(), c.sweep > 0 ? 3u : 2u);
    EXPECT_EQ(pies[0].rect, (kit::Rect{0, 0, 60, 60}));
    EXPECT_EQ(pies[0].color, 0xFF333333u);
    EXPECT_FLOAT_EQ(pies[0].sweep_degrees, 360.0f);
    if (c.sweep > 0) {
      // Angles run clockwise from the right-hand side, so 90 is the bottom of the ring.
      EXPECT_FLOAT_EQ(pies[1].start_degrees, 90.0f);
      EXPECT_FLOAT_EQ(pies[1].sweep_degrees, static_cast<float>(c.sweep));
      EXPECT_EQ(pies[1].color, 0xFF3DA5FFu);
    }
    // The inner disc is drawn last and covers the middle, which turns the pies into a ring. It is
    // inset by 10 on each side: 60 wide becomes 10 to 50.
    EXPECT_EQ(pies.back().rect, (kit::Rect{10, 10, 50, 50})) << "a ring 10 pixels wide";
  }
}

// With min equal to max there is no span to divide by, so the answer has to be 0 without a
// division.
TEST(ProgressRing, EmptyRangeSweepsNothing) {
  ControlHost host;
  auto ring = host.Make<CCircleProgressUI>({0, 0, 60, 60});
  ring->SetMinValue(40);
  ring->SetMaxValue(40);
  EXPECT_EQ(ring->SweepDegrees(), 0);
}

TEST(ChartView, PieSlicesShareTheCircleInOrder) {
  ControlHost host;
  // The legend column takes 100 of the 310 pixels, which leaves a square of 210; a disc from 5 to
  // 205 keeps 5 pixels free on each side.
  auto chart = host.Make<CChartViewUI>({0, 0, 310, 210});
  chart->Add("a", 1);
  chart->Add("b", 1);
  chart->Add("c", 1);
  kit::RecordingCanvas canvas;
  chart->DoPaint(canvas, chart->GetPos());
  const auto slices = canvas.Calls(DrawOp::kFillPie);
  ASSERT_EQ(slices.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Each slice starts where the one before it ended. With a sum of 3, a value of 1 is 120
    // degrees, so the starts are 0, 120 and 240.
    EXPECT_FLOAT_EQ(slices[i].start_degrees, 120.0f * i);
    EXPECT_FLOAT_EQ(slices[i].sweep_degrees, 120.0f);
    EXPECT_EQ(slices[i].color, CChartViewUI::kPieColors[i]);
  }
  // Legend column of 100 pixels: the disc is 200 wide, centred in 200.
  EXPECT_EQ(slices[0].rect, (kit::Rect{5, 5, 205, 205}));
  // One text for each item, in the order of the Add calls.
  EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ChartView, LegendDrawsNamesAsMarkupWithShowHtml) {
  for (const bool html : {true, false}) {
    ControlHost host;
    auto chart = host.Make<CChartViewUI>({0, 0, 310, 210});
    chart->SetAttribute("showhtml", html ? "true" : "false");
    chart->Add("{c #FFFF0000}hot{/c} {b}1{/b}", 1);
    chart->Add("cold", 1);
    kit::RecordingCanvas canvas;
    chart->DoPaint(canvas, chart->GetPos());
    const auto texts = canvas.Calls(DrawOp::kDrawText);
    std::vector<std::string> expected{"{c #FFFF0000}hot{/c} {b}1{/b}", "cold"};
    // Markup is drawn run by run, so the first name becomes three texts, the space between the
    // tags being one of them. Without showhtml the tags are plain characters and the name stays
    // one text.
    if (html) expected = {"hot", " ", "1", "cold"};
    ASSERT_EQ(canvas.Texts(), expected) << "html " << html;
    // A black text colour is drawn as RGB 1 so that it is never read as unset.
    EXPECT_EQ(texts[0].color, html ? 0xFFFF0000u : 0x00000001u);
    EXPECT_EQ(texts.back().color, 0x00000001u);
    // Index 2 is the "1" inside the bold tags. Without markup the whole first name is at index 0
    // and must not be bold.
    EXPECT_EQ(texts[html ? 2 : 0].font.bold, html);
    // The names stand in the legend column, right of the rows' squares.
    for (const auto& t : texts) EXPECT_GE(t.rect.left, 205 + 10 + 18 + 5) << t.text;
  }
}

// The index may equal the number of items, which appends. With two items index 2 is accepted; with
// the resulting three, index 4 is refused, as is -1. A refused call leaves the list as it was, so
// four items remain, from "first" to "end".
TEST(ChartView, AddAtInsertsOnlyWithinTheList) {
  CChartViewUI chart;
  chart.Add("a", 1);
  chart.Add("b", 2);
  EXPECT_TRUE(chart.AddAt("end", 3, 2));
  EXPECT_FALSE(chart.AddAt("past", 4, 4));
  EXPECT_FALSE(chart.AddAt("negative", 4, -1));
  EXPECT_TRUE(chart.AddAt("first", 0, 0));
  ASSERT_EQ(chart.Items().size(), 4u);
  EXPECT_EQ(chart.Items()[0].name, "first");
  EXPECT_EQ(chart.Items()[3].name, "end");
}

// Values that sum to 0 give the pie nothing to divide by, and a largest value of 0 does the same
// to the histogram. Both views must paint without drawing a share.
TEST(ChartView, NothingToScaleByDrawsNoShares) {
  ControlHost host;
  auto chart = host.Make<CChartViewUI>({0, 0, 310, 210});
  chart->Add("zero", 0);
  chart->Add("nothing", 0);
  kit::RecordingCanvas canvas;
  chart->DoPaint(canvas, chart->GetPos());
  EXPECT_TRUE(canvas.Calls(DrawOp::kFillPie).empty());
  chart->SetAttribute("view", "histpgram");
  EXPECT_EQ(chart->GetView(), CChartViewUI::kHistogram);
  // Not cleared again between the two histogram paints, so the last check covers both of them.
  canvas.Clear();
  chart->DoPaint(canvas, chart->GetPos());  // pillar width 0
  chart->SetAttribute("pillarimagewidth", "20");
  chart->DoPaint(canvas, chart->GetPos());  // largest value 0
  EXPECT_TRUE(canvas.Calls(DrawOp::kDrawImage).empty());
}

TEST(RoundCombo, BackgroundIsADisc) {
  ControlHost host;
  auto combo = host.Make<CMyComboUI>({0, 0, 40, 40});
  combo->SetAttribute("bkcolor", "#FF202830");
  kit::RecordingCanvas canvas;
  // Called directly instead of through DoPaint, so that only the background is recorded. The disc
  // must replace the rectangular fill, not lie on top of one.
  combo->PaintBkColor(canvas);
  const auto discs = canvas.Calls(DrawOp::kFillEllipse);
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_EQ(discs[0].rect, (kit::Rect{0, 0, 40, 40}));
  EXPECT_EQ(discs[0].color, 0xFF202830u);
  EXPECT_TRUE(canvas.Calls(DrawOp::kFillRect).empty());
  EXPECT_EQ(combo->GetClass(), "MyCombo");
}

TEST(WindowHost, ChildWindowFollowsTheControlOnScreen) {
  ControlHost host;
  host.window.SetBounds({100, 200, 900, 800});
  kit::HeadlessNativeWindow child(kit::NativeWindowParams{});
  auto wnd = host.Make<CWndUI>({10, 20, 110, 70});
  wnd->Attach(&child);
  // Attaching alone places and shows the child. Its bounds are the control's position moved by the
  // window's origin: 100 + 10, 200 + 20, 100 + 110 and 200 + 70.
  EXPECT_EQ(child.GetBounds(), (kit::Rect{110, 220, 210, 270}));
  EXPECT_TRUE(child.IsVisible());
  wnd->SetPos({0, 0, 50, 50});
  EXPECT_EQ(child.GetBounds(), (kit::Rect{100, 200, 150, 250}));
  wnd->SetVisible(false);
  EXPECT_FALSE(child.IsVisible());
  wnd->SetVisible(true);
  // The control's own visibility is back on at this point, so the child is hidden by the internal
  // flag alone: either flag is enough to hide it.
  wnd->SetInternVisible(false);
  EXPECT_FALSE(child.IsVisible());
  wnd->Attach(nullptr);
  wnd->SetInternVisible(true);
  EXPECT_FALSE(child.IsVisible()) << "a detached window is left alone";
}

TEST(ControlFlags, ChartsSetTheCursorButtonsAndCombosAreTabStops) {
  using kit::UIFLAG_SETCURSOR;
  using kit::UIFLAG_TABSTOP;
  struct Case {
    std::unique_ptr<kit::CControlUI> control;
    unsigned enabled;
    unsigned disabled;
  };
  // A Case owns its control through a unique_ptr and cannot be copied, so the cases are in a
  // modifiable array and the loop takes them by reference.
  Case cases[] = {
      {std::make_unique<UIEqualizer>(), UIFLAG_SETCURSOR, 0},
      {std::make_unique<UIEqualizerAc>(), UIFLAG_SETCURSOR, 0},
      {std::make_unique<CSButtonUI>(), UIFLAG_TABSTOP | UIFLAG_SETCURSOR, UIFLAG_TABSTOP},
      {std::make_unique<CMyComboUI>(), UIFLAG_TABSTOP, UIFLAG_TABSTOP},
      {std::make_unique<CCircleProgressUI>(), 0, 0},
      {std::make_unique<CChartViewUI>(), 0, 0},
      {std::make_unique<CWndUI>(), 0, 0},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.control->GetControlFlags(), c.enabled) << c.control->GetClass();
    c.control->SetEnabled(false);
    // Disabling takes away the cursor flag but keeps the tab stop.
    EXPECT_EQ(c.control->GetControlFlags(), c.disabled) << c.control->GetClass() << " disabled";
    EXPECT_EQ(c.control->GetControlFlags() & kit::UIFLAG_WANTRETURN, 0u);
  }
}

TEST(ControlFactory, KnowsTheProgramsSkinTags) {
  auto curve = CreateProgramControl("Curve");
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->GetClass(), "UIEqualizer");
  EXPECT_EQ(CreateProgramControl("CurveAc")->GetClass(), "UIEqualizerAc");
  EXPECT_EQ(CreateProgramControl("SButton")->GetClass(), "SButtonUI");
  EXPECT_EQ(CreateProgramControl("CircleProgress")->GetClass(), "CircleProgress");
  // An unknown tag, the empty one included, gives null. ChartView, MyCombo and Wnd are refused
  // too, although the program has such controls.
  for (const char* other : {"Button", "ChartView", "MyCombo", "Wnd", "NTGraphic", ""}) {
    EXPECT_EQ(CreateProgramControl(other), nullptr) << other;
  }
  UIEqualizerAc ac;
  // The second equalizer also answers to the first one's tag, and the pointer it returns is the
  // object itself.
  EXPECT_EQ(ac.GetInterface("Curve"), &ac);
}

}  // namespace
}  // namespace velmox::ui
