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

TEST(ProgressRing, SweepsTheShareOfTheRangeClockwiseFromTheBottom) {
  struct Case {
    int min, max, value;
    int sweep;
  };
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
    ASSERT_EQ(pies.size(), c.sweep > 0 ? 3u : 2u);
    EXPECT_EQ(pies[0].rect, (kit::Rect{0, 0, 60, 60}));
    EXPECT_EQ(pies[0].color, 0xFF333333u);
    EXPECT_FLOAT_EQ(pies[0].sweep_degrees, 360.0f);
    if (c.sweep > 0) {
      EXPECT_FLOAT_EQ(pies[1].start_degrees, 90.0f);
      EXPECT_FLOAT_EQ(pies[1].sweep_degrees, static_cast<float>(c.sweep));
      EXPECT_EQ(pies[1].color, 0xFF3DA5FFu);
    }
    EXPECT_EQ(pies.back().rect, (kit::Rect{10, 10, 50, 50})) << "a ring 10 pixels wide";
  }
}

TEST(ProgressRing, EmptyRangeSweepsNothing) {
  ControlHost host;
  auto ring = host.Make<CCircleProgressUI>({0, 0, 60, 60});
  ring->SetMinValue(40);
  ring->SetMaxValue(40);
  EXPECT_EQ(ring->SweepDegrees(), 0);
}

TEST(ChartView, PieSlicesShareTheCircleInOrder) {
  ControlHost host;
  auto chart = host.Make<CChartViewUI>({0, 0, 310, 210});
  chart->Add("a", 1);
  chart->Add("b", 1);
  chart->Add("c", 1);
  kit::RecordingCanvas canvas;
  chart->DoPaint(canvas, chart->GetPos());
  const auto slices = canvas.Calls(DrawOp::kFillPie);
  ASSERT_EQ(slices.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(slices[i].start_degrees, 120.0f * i);
    EXPECT_FLOAT_EQ(slices[i].sweep_degrees, 120.0f);
    EXPECT_EQ(slices[i].color, CChartViewUI::kPieColors[i]);
  }
  // Legend column of 100 pixels: the disc is 200 wide, centred in 200.
  EXPECT_EQ(slices[0].rect, (kit::Rect{5, 5, 205, 205}));
  EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"a", "b", "c"}));
}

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
  EXPECT_EQ(child.GetBounds(), (kit::Rect{110, 220, 210, 270}));
  EXPECT_TRUE(child.IsVisible());
  wnd->SetPos({0, 0, 50, 50});
  EXPECT_EQ(child.GetBounds(), (kit::Rect{100, 200, 150, 250}));
  wnd->SetVisible(false);
  EXPECT_FALSE(child.IsVisible());
  wnd->SetVisible(true);
  wnd->SetInternVisible(false);
  EXPECT_FALSE(child.IsVisible());
  wnd->Attach(nullptr);
  wnd->SetInternVisible(true);
  EXPECT_FALSE(child.IsVisible()) << "a detached window is left alone";
}

TEST(ControlFactory, KnowsTheProgramsSkinTags) {
  auto curve = CreateProgramControl("Curve");
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->GetClass(), "UIEqualizer");
  EXPECT_EQ(CreateProgramControl("CurveAc")->GetClass(), "UIEqualizerAc");
  EXPECT_EQ(CreateProgramControl("SButton")->GetClass(), "SButtonUI");
  EXPECT_EQ(CreateProgramControl("CircleProgress")->GetClass(), "CircleProgress");
  for (const char* other : {"Button", "ChartView", "MyCombo", "Wnd", "NTGraphic", ""}) {
    EXPECT_EQ(CreateProgramControl(other), nullptr) << other;
  }
  UIEqualizerAc ac;
  EXPECT_EQ(ac.GetInterface("Curve"), &ac);
}

}  // namespace
}  // namespace velmox::ui
