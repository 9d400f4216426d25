// The EQ chart's band numbers standing off the curve ("numbersoffcurve"):
// the curve drawn is the sum of the bands, not each band's own response, so
// it can run above a boost's point or below a cut's. Whatever the curve
// does, each number is drawn beside its own point, clear of the curve as
// drawn, of every point and of the other numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "ui/controls/equalizer.h"

namespace velmox::ui {
namespace {

using kit::DrawOp;
using testing::ControlHost;
using testing::CurveStore;

constexpr kit::Rect kChart{10, 20, 610, 320};

// How far a number may stand from its point and still read as its band's,
// at 100 %.
constexpr int kNearPoint = 30;

int Distance(const kit::Rect& r, kit::Point p) {
  const int dx = std::max({r.left - p.x, 0, p.x - (r.right - 1)});
  const int dy = std::max({r.top - p.y, 0, p.y - (r.bottom - 1)});
  return std::max(dx, dy);
}

TEST(EqualizerNumbers, EachNumberIsClearOfTheDrawnCurveThePointsAndTheOtherNumbers) {
  const struct Case {
    const char* name;
    std::vector<model::EqBand> bands;
    double curve_db;  // the curve: flat at this level
    int scale;
  } cases[] = {
      {"a boost under a higher curve", {model::EqBand(3.0f, 2.0f, 1000, 1, 0)}, 4.0, 100},
      {"a cut over a lower curve", {model::EqBand(-3.0f, 2.0f, 1000, 1, 0)}, -4.0, 100},
      {"the same at 150 %", {model::EqBand(3.0f, 2.0f, 1000, 1, 0)}, 4.0, 150},
      {"a boost at the top under the curve", {model::EqBand(12.0f, 2.0f, 1000, 1, 0)}, 11.0, 100},
      {"two boosts a few hertz apart",
       {model::EqBand(3.0f, 2.0f, 1000, 1, 0), model::EqBand(3.0f, 2.0f, 1030, 1, 0)},
       0.0,
       100},
      {"a row of close bands on the curve",
       {model::EqBand(1.0f, 2.0f, 1000, 1, 0), model::EqBand(1.0f, 2.0f, 1100, 1, 0),
        model::EqBand(1.0f, 2.0f, 1200, 1, 0), model::EqBand(1.0f, 2.0f, 1300, 1, 0)},
       1.0,
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host(c.scale);
    const kit::Rect chart{kChart.left * c.scale / 100, kChart.top * c.scale / 100,
                          kChart.right * c.scale / 100, kChart.bottom * c.scale / 100};
    auto eq = host.Make<UIEqualizer>(chart);
    eq->SetAttribute("numbersoffcurve", "true");
    eq->SetShowQ(true);
    const int count = static_cast<int>(c.bands.size());
    eq->SetBands(c.bands.data(), count, -1);
    CurveStore store(1, c.curve_db);
    eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 1, 0,
                  store.visible.data(), 0);
    kit::RecordingCanvas canvas;
    eq->DoPaint(canvas, eq->GetPos());
    const auto curves = canvas.Calls(DrawOp::kDrawBeziers);
    ASSERT_EQ(curves.size(), 1u) << "the current curve";

    // The small squares that mark the points.
    std::vector<kit::Rect> marks;
    for (const kit::DrawCall& call : canvas.Calls(DrawOp::kFillRect)) {
      if (call.rect.Width() >= chart.Width() / 4) continue;
      for (int j = 0; j < count; ++j) {
        if (!call.rect.Contains(eq->GetBandPoint(j))) continue;
        marks.push_back(call.rect);
        break;
      }
    }
    ASSERT_EQ(marks.size(), c.bands.size());

    std::vector<kit::Rect> numbers;
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i + 1);
      std::vector<kit::Rect> drawn;
      for (const kit::DrawCall& call : canvas.Calls(DrawOp::kDrawText))
        if (call.text == std::to_string(i + 1)) drawn.push_back(call.rect);
      ASSERT_EQ(drawn.size(), 1u);
      const kit::Rect number = drawn[0];
      EXPECT_FALSE(kit::BeziersCross(curves[0], number)) << "the curve runs through the number";
      EXPECT_EQ(number.Intersect(chart), number) << "inside the chart";
      for (const kit::Rect& mark : marks)
        EXPECT_TRUE(number.Intersect(mark).IsEmpty()) << "over a point";
      for (const kit::Rect& other : numbers)
        EXPECT_TRUE(number.Intersect(other).IsEmpty()) << "over another number";
      EXPECT_LE(Distance(number, eq->GetBandPoint(i)), kNearPoint * c.scale / 100)
          << "far from its point";
      EXPECT_EQ(eq->GetBandNumberRect(i), number) << "a press finds it where it is drawn";
      numbers.push_back(number);
    }
  }
}

}  // namespace
}  // namespace velmox::ui
