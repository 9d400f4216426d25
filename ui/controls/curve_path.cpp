// Running-mean curve points and Bézier padding.
#include "ui/controls/curve_path.h"

#include <algorithm>
#include <cmath>

#include "model/model_config.h"

namespace velmox::ui {

namespace {
// The model whose chart starts at 15 Hz.
constexpr int kFifteenHertzModel = 47;
}  // namespace

// Prepares chart data for drawing: the grid frequencies, the smoothed pixel points of a response
// curve, and the padding a Bézier chain needs. The current model is read on each call, so grid and
// curve limits follow it.
bool IsFifteenHertzModel() {
  return model::CurrentModel().mSwModelID == kFifteenHertzModel;
}

std::vector<int> ChartGridFrequencies() {
  std::vector<int> grid;
  const bool fifteen = IsFifteenHertzModel();
  if (fifteen) grid.push_back(15);
  for (int decade = 10; decade <= 1000; decade *= 10) {
    // 10 Hz is skipped: the decades give 8 + 9 + 9 = 26 lines, and the two end lines make 28.
    for (int m = (decade == 10 ? 2 : 1); m <= 9; ++m) grid.push_back(m * decade);
  }
  grid.push_back(10000);
  if (!fifteen) grid.push_back(20000);
  return grid;
}

int BuildRunningMeanCurve(std::span<const double> freq, std::span<const double> values,
                          std::span<const double> values2, const CurveMapping& map,
                          std::vector<kit::Point>& out, std::vector<kit::Point>& out2) {
  out.clear();
  out2.clear();
  const bool second = !values2.empty();
  std::size_t count = std::min(freq.size(), values.size());
  if (second) count = std::min(count, values2.size());
  bool started = false;
  float rx = 0, ry = 0, ry2 = 0;
  for (std::size_t k = count; k-- > 0;) {
    const double f = freq[k];
    // Written as a negated range test so that a NaN frequency is skipped too.
    if (!(f >= map.lo && f <= map.hi)) continue;
    const float x = map.x_of(f);
    const float y = map.y_of(values[k]);
    const float y2 = second ? map.y_of(values2[k]) : 0.0f;
    // A broken value (NaN, infinity) leaves no point rather than a wild one.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(y2)) continue;
    if (x >= map.left) {
      if (!started) {
        rx = x;
        ry = y;
        ry2 = y2;
        started = true;
      } else {
        // Each step halves the distance to the new point, so older points fade: x of 100, 90, 80
        // gives 100, 95, 87.5. The float is kept and only the stored copy is rounded, so rounding
        // errors do not build up.
        rx = (rx + x) / 2;
        ry = (ry + y) / 2;
        ry2 = (ry2 + y2) / 2;
      }
    }
    // A point left of the chart before any running value exists has nothing
    // to repeat.
    if (!started) continue;
    out.push_back({static_cast<int>(std::lround(rx)), static_cast<int>(std::lround(ry))});
    if (second) {
      out2.push_back({static_cast<int>(std::lround(rx)), static_cast<int>(std::lround(ry2))});
    }
  }
  return static_cast<int>(out.size());
}

// Five points become seven, one becomes four, and four stay as they are.
void PadToBezierCount(std::vector<kit::Point>& points) {
  if (points.empty()) return;
  const kit::Point last = points.back();
  while (points.size() < 4 || (points.size() - 1) % 3 != 0) points.push_back(last);
}

}  // namespace velmox::ui
