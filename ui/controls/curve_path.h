// Turning a response curve (frequency and value arrays) into the point list
// the charts draw: the usable points from the highest frequency down, each
// averaged with the one before (a running mean that smooths the curve), and
// the padding that gives a Bézier chain its 3k+1 points.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "kit/geometry.h"

namespace velmox::ui {

// Where a curve point lands on the chart.
struct CurveMapping {
  std::function<float(double)> x_of;  // frequency (Hz) -> x
  std::function<float(double)> y_of;  // value -> y
  double lo = 0;                      // lowest usable frequency (inclusive)
  double hi = 0;                      // highest usable frequency (inclusive)
  float left = 0;                     // points left of this repeat the running value
};

// Walks `freq` from its last element to its first and appends one point per
// usable frequency (lo <= f <= hi) to `out` (cleared first): the running mean
// of x and y, rounded. The running values start at the first usable point
// and are averaged with each later point whose x is at or right of `left`;
// points further left repeat them. `values` gives y; a second array `values2`
// (may be empty) is carried along in the same way into `out2`. Returns the
// point count.
int BuildRunningMeanCurve(std::span<const double> freq, std::span<const double> values,
                          std::span<const double> values2, const CurveMapping& map,
                          std::vector<kit::Point>& out, std::vector<kit::Point>& out2);

// The chart grid frequencies (28): 20, 30 .. 90, 100, 200 .. 1000, 2000 ..
// 10000, 20000 Hz; under the model whose chart starts at 15 Hz, 15 Hz first
// and no 20000.
std::vector<int> ChartGridFrequencies();
// Whether the current model's chart starts at 15 Hz (its curves then use
// their own usable-frequency limits).
bool IsFifteenHertzModel();

// Appends copies of the last point until the count is 3k+1 (k >= 1), so a
// chain of cubic Béziers draws whatever number of points the grid gives.
// Nothing for an empty list.
void PadToBezierCount(std::vector<kit::Point>& points);

}  // namespace velmox::ui
