// The curve point builder: usable range, the running mean from high to low
// frequencies, points left of the chart, and the Bézier padding.
#include "ui/controls/curve_path.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmox::ui {
namespace {

// x = frequency / 10, y = value: easy to follow by hand.
CurveMapping Linear(double lo, double hi, float left) {
  CurveMapping map;
  map.x_of = [](double f) { return static_cast<float>(f / 10); };
  map.y_of = [](double v) { return static_cast<float>(v); };
  map.lo = lo;
  map.hi = hi;
  map.left = left;
  return map;
}

TEST(CurvePath, RunningMeanFromTheHighestUsableFrequencyDown) {
  const std::vector<double> freq{50, 100, 200, 400, 800, 1600};
  const std::vector<double> value{0, 8, 16, 0, 40, 99};
  std::vector<kit::Point> out, out2;
  // 1600 Hz lies above the range; the walk starts at 800 Hz (80, 40).
  const int n = BuildRunningMeanCurve(freq, value, {}, Linear(100, 1000, 0), out, out2);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out, (std::vector<kit::Point>{{80, 40}, {60, 20}, {40, 18}, {25, 13}}));
  EXPECT_TRUE(out2.empty());
}

TEST(CurvePath, PointsLeftOfTheChartRepeatTheRunningValue) {
  const std::vector<double> freq{100, 200, 400, 800};
  const std::vector<double> value{50, 50, 20, 20};
  const std::vector<double> phase{-8, -8, 4, 4};
  std::vector<kit::Point> out, out2;
  const int n = BuildRunningMeanCurve(freq, value, phase, Linear(0, 1000, 30), out, out2);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out, (std::vector<kit::Point>{{80, 20}, {60, 20}, {60, 20}, {60, 20}}));
  EXPECT_EQ(out2, (std::vector<kit::Point>{{80, 4}, {60, 4}, {60, 4}, {60, 4}}));
}

TEST(CurvePath, BrokenValuesLeaveNoPoint) {
  const std::vector<double> freq{100, 200, 400};
  const std::vector<double> value{10, std::nan(""), INFINITY};
  std::vector<kit::Point> out, out2;
  EXPECT_EQ(BuildRunningMeanCurve(freq, value, {}, Linear(0, 1000, 0), out, out2), 1);
  EXPECT_EQ(out[0], (kit::Point{10, 10}));
}

TEST(CurvePath, PaddingMakesAWholeBezierChain) {
  struct Case {
    std::size_t in;
    std::size_t out;
  };
  for (const Case c : {Case{0, 0}, Case{1, 4}, Case{2, 4}, Case{4, 4}, Case{5, 7}, Case{6, 7},
                       Case{385, 385}, Case{386, 388}}) {
    std::vector<kit::Point> points;
    for (std::size_t i = 0; i < c.in; ++i) points.push_back({static_cast<int>(i), 7});
    PadToBezierCount(points);
    ASSERT_EQ(points.size(), c.out) << c.in;
    // The added points repeat the last one, so the curve's end stays put.
    for (std::size_t i = c.in; i < c.out; ++i) {
      EXPECT_EQ(points[i], (kit::Point{static_cast<int>(c.in) - 1, 7}));
    }
  }
}

}  // namespace
}  // namespace velmox::ui
