// A car cabin's measured response for the fitter's tests and benchmarks: cabin gain in the
// bass, strong low modes, reflection dips in the midrange, a treble roll-off
// and fine ripple, on a log-spaced axis from 20 Hz to 20 kHz.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "measurement/measurement_records.h"

namespace velmox::measurement::testing {

inline std::vector<MeasurementPoint> CabinResponse(int count) {
  struct Mode {
    double frequency, q, gain;
  };
  const Mode modes[] = {{42, 6, 9},   {68, 5, -7},   {96, 8, 6},   {150, 4, -5},
                        {220, 7, 4},  {380, 3, -6},  {640, 5, -8}, {900, 9, 3},
                        {1800, 2, 4}, {3100, 6, -5}, {5200, 4, 3}, {8400, 3, -4}};
  std::vector<MeasurementPoint> points(count);
  std::uint32_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / (count - 1));
    double level = 78.0 + 10.0 / (1.0 + std::pow(f / 70.0, 2.0));  // cabin gain
    level -= 6.0 / (1.0 + std::pow(12000.0 / f, 4.0));             // treble roll-off
    for (const Mode& m : modes) {
      const double x = std::log2(f / m.frequency) * m.q;
      level += m.gain / (1.0 + x * x);
    }
    seed = seed * 1664525u + 1013904223u;
    level += (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 1.5;  // ripple
    points[i] = {f, level};
  }
  return points;
}

}  // namespace velmox::measurement::testing
