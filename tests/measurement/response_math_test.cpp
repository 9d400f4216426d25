/*
 * Checks the arithmetic on frequency responses: validation, peaking filters and their sums,
 * resampling to a logarithmic grid, weighted error and smoothing. Expected values come from small
 * inputs that can be worked out by hand. The functions report through return codes: 0 for success,
 * -1 for a missing pointer, -2 for unusable values and, in the window search, -5 when no point is
 * in reach.
 */
#include "measurement/response_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velmox::measurement {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Neighbouring points keep a constant ratio: 100 to 1600 Hz with n = 5 gives 100, 200, 400, 800
// and 1600. n must be at least 2, since n - 1 is a divisor.
std::vector<MeasurementPoint> LogSweep(double f1, double f2, int n, double level) {
  std::vector<MeasurementPoint> points(n);
  for (int i = 0; i < n; ++i) {
    points[i] = {f1 * std::pow(f2 / f1, static_cast<double>(i) / (n - 1)), level};
  }
  return points;
}

TEST(ResponseMath, ValidateResponseRejectsBrokenAxesAndLevels) {
  struct Case {
    const char* name;
    std::vector<MeasurementPoint> points;
    int expected;
  };
  const Case cases[] = {
      {"rising and finite", {{20, 80}, {40, 81}, {80, 79}}, 0},
      {"no points", {}, -1},
      {"repeated frequency", {{20, 80}, {40, 81}, {40, 79}}, -2},
      {"falling frequency", {{40, 80}, {20, 81}}, -2},
      {"NaN level", {{20, 80}, {40, kNaN}}, -2},
      {"infinite level", {{20, 80}, {40, std::numeric_limits<double>::infinity()}}, -2},
      {"zero frequency", {{0, 80}, {40, 80}}, -2},
  };
  for (const auto& c : cases) {
    // An empty case is passed as a null pointer, which is why it expects -1 and not -2.
    EXPECT_EQ(ValidateResponse(c.points.empty() ? nullptr : c.points.data(), c.points.size()),
              c.expected)
        << c.name;
  }
}

TEST(ResponseMath, PeakingFilterMatchesTheUnitsDesignNotTheCookbook) {
  // 6 dB at 1 kHz, Q 1, 48 kHz: exactly 6 dB at the centre and about 2.8 dB
  // an octave either side (the cookbook peak gives 1.9 dB there).
  struct Case {
    double gain, frequency, expected;
  };
  const Case cases[] = {
      {6.0, 1000.0, 6.0},   {6.0, 500.0, 2.83},   {6.0, 2000.0, 2.81},
      {-6.0, 1000.0, -6.0}, {-6.0, 500.0, -2.83}, {-6.0, 2000.0, -2.81},
  };
  for (const auto& c : cases) {
    double level = 0.0;
    ASSERT_EQ(PeakingBandResponse(c.frequency, {1000.0, 1.0, c.gain, 0, 1}, 48000.0, &level), 0);
    EXPECT_NEAR(level, c.expected, 0.01) << c.gain << " dB at " << c.frequency << " Hz";
  }
}

TEST(ResponseMath, PeakingDesignRefusesValuesOutsideTheSampleRate) {
  double b0, b1, b2, a1, a2;
  struct Case {
    double f0, q, gain, fs;
    int expected;
  };
  // The centre must lie strictly between 0 and half the sample rate: 24000 Hz at 48000 is already
  // refused.
  const Case cases[] = {
      {1000, 1, 6, 48000, 0},  {24000, 1, 6, 48000, -2},   {0, 1, 6, 48000, -2},
      {1000, 0, 6, 48000, -2}, {1000, 1, kNaN, 48000, -2}, {1000, 1, 6, -1, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesignPeakingBiquad(c.f0, c.q, c.gain, c.fs, &b0, &b1, &b2, &a1, &a2), c.expected)
        << c.f0 << " Hz Q " << c.q;
  }
  EXPECT_EQ(DesignPeakingBiquad(1000, 1, 6, 48000, &b0, nullptr, &b2, &a1, &a2), -1);
}

TEST(ResponseMath, BandSetSkipsSilentFiltersAndFailsOnAnInvalidOne) {
  const double f[] = {100.0, 1000.0, 10000.0};
  double out[3];
  // Gain 0 and a disabled filter contribute nothing, even when unusable.
  const AutoEqBand silent[] = {{30000.0, 1.0, 0.0, 0, 1}, {1000.0, 1.0, 6.0, 0, 0}};
  ASSERT_EQ(BandSetResponse(f, 3, silent, 2, 48000.0, out), 0);
  for (const double v : out) EXPECT_EQ(v, 0.0);

  // Levels in dB add up, so +6 and -2 on the same centre give 4 there.
  const AutoEqBand two[] = {{1000.0, 1.0, 6.0, 0, 1}, {1000.0, 1.0, -2.0, 0, 1}};
  ASSERT_EQ(BandSetResponse(f, 3, two, 2, 48000.0, out), 0);
  EXPECT_NEAR(out[1], 4.0, 1e-9);

  const AutoEqBand aboveNyquist[] = {{24000.0, 1.0, 3.0, 0, 1}};
  EXPECT_EQ(BandSetResponse(f, 3, aboveNyquist, 1, 48000.0, out), -2);
  EXPECT_EQ(BandSetResponse(nullptr, 3, two, 2, 48000.0, out), -1);
}

TEST(ResponseMath, ApplyBandsAddsTheSetToEachPoint) {
  const MeasurementPoint in[] = {{500, 70}, {1000, 71}, {2000, 72}};
  MeasurementPoint out[3];
  const AutoEqBand band[] = {{1000.0, 1.0, 6.0, 0, 1}};
  ASSERT_EQ(ApplyBandsToResponse(in, 3, band, 1, 48000.0, out), 0);
  EXPECT_EQ(out[1].frequency, 1000.0);
  EXPECT_NEAR(out[1].value, 77.0, 1e-9);
  // 500 Hz is an octave below the centre, where this filter adds 2.83 dB to the 70 of the input.
  EXPECT_NEAR(out[0].value, 72.83, 0.01);
  EXPECT_EQ(ApplyBandsToResponse(in, 3, band, 1, 0.0, out), -2);
}

TEST(ResponseMath, ResampleHoldsTheEndsAndInterpolatesOverLogFrequency) {
  // The measurement starts above minFreq and ends below maxFreq.
  const MeasurementPoint points[] = {{10, 50}, {100, 60}, {1000, 80}, {10000, 70}, {30000, 0}};
  AutoEqParams params;
  params.minFreq = 20.0;
  params.maxFreq = 20000.0;
  params.points = 601;
  std::vector<double> f(601), m(601);
  ASSERT_EQ(ResampleLogGrid(points, 5, params, f.data(), m.data()), 0);
  EXPECT_DOUBLE_EQ(f.front(), 20.0);
  EXPECT_NEAR(f.back(), 20000.0, 1e-9);
  EXPECT_EQ(m.front(), 60.0) << "below the first point in range the level is held";
  EXPECT_EQ(m.back(), 70.0) << "above the last point in range the level is held";
  for (std::size_t j = 0; j < f.size(); ++j) {
    if (std::fabs(f[j] - std::sqrt(100.0 * 1000.0)) < 1e-6) {
      EXPECT_NEAR(m[j], 70.0, 1e-9) << "the geometric mean lies half way";
    }
  }
  // f = 20 * 1000^(j/600): j = 200 is 200 Hz, j = 400 is 2000 Hz.
  EXPECT_NEAR(m[200], 60.0 + 20.0 * std::log(2.0) / std::log(10.0), 1e-9);

  // Two points inside the range are the minimum; the neighbours outside do not count.
  const MeasurementPoint oneInRange[] = {{10, 50}, {100, 60}, {30000, 0}};
  EXPECT_EQ(ResampleLogGrid(oneInRange, 3, params, f.data(), m.data()), -2);
  const MeasurementPoint allBelow[] = {{5, 50}, {10, 60}};
  EXPECT_EQ(ResampleLogGrid(allBelow, 2, params, f.data(), m.data()), -2);
}

TEST(ResponseMath, WeightedRmsWeighsEachPointByItsShareOfTheLogAxis) {
  const double e1 = std::exp(1.0);
  const double f[] = {1.0, e1, e1 * e1};
  // Weights 0.5, 1, 0.5.
  const double firstOnly[] = {2.0, 0.0, 0.0};
  EXPECT_NEAR(WeightedRmsError(f, firstOnly, 3), 1.0, 1e-12);
  const double middleOnly[] = {0.0, 2.0, 0.0};
  EXPECT_NEAR(WeightedRmsError(f, middleOnly, 3), std::sqrt(2.0), 1e-12);
  const double one[] = {-3.0};
  // A single point has no interval to weigh, so the result is its absolute error.
  EXPECT_EQ(WeightedRmsError(f, one, 1), 3.0);
  EXPECT_EQ(WeightedRmsError(f, one, 0), 0.0);
  EXPECT_EQ(WeightedRmsError(nullptr, one, 1), 0.0);
}

TEST(ResponseMath, SmoothingFillsNarrowDipsAndKeepsTheAxis) {
  auto points = LogSweep(20.0, 20000.0, 961, 80.0);  // 96 points per octave
  points[480].value = 60.0;                          // one-point dip
  std::vector<MeasurementPoint> out(points.size());
  ASSERT_EQ(SmoothResponse(points.data(), points.size(), SmoothingWidths{}, out.data()), 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_EQ(out[i].frequency, points[i].frequency);
    ASSERT_NEAR(out[i].value, 80.0, 1e-9) << "at " << points[i].frequency;
  }

  // A narrow peak is kept as a broad bump of lower height.
  points[480].value = 92.0;
  ASSERT_EQ(SmoothResponse(points.data(), points.size(), SmoothingWidths{}, out.data()), 0);
  EXPECT_GT(out[480].value, 80.0 + 12.0 * 0.4);
  EXPECT_LT(out[480].value, 92.0);
  EXPECT_NEAR(out[0].value, 80.0, 1e-9);
}

TEST(ResponseMath, SmoothingRefusesItsOwnInputAndBadWidths) {
  MeasurementPoint single[] = {{1000.0, 75.0}};
  MeasurementPoint out[1];
  ASSERT_EQ(SmoothResponse(single, 1, SmoothingWidths{}, out), 0);
  EXPECT_EQ(out[0].frequency, 1000.0);
  EXPECT_EQ(out[0].value, 75.0);
  // Output must not alias the input, because neighbouring points are still read after earlier
  // results are written.
  EXPECT_EQ(SmoothResponse(single, 1, SmoothingWidths{}, single), -2);
  EXPECT_EQ(SmoothResponse(single, 1, SmoothingWidths{}, nullptr), -1);
  EXPECT_EQ(SmoothResponse(single, 1, SmoothingWidths{0.0, 1.0}, out), -2);
  EXPECT_EQ(SmoothResponse(single, 1, SmoothingWidths{1.0, kNaN}, out), -2);
  SmoothingWidths defaults{1, 1};
  SmoothingDefaults(&defaults);
  EXPECT_EQ(defaults.peak, 0.625);
  EXPECT_EQ(defaults.mean, 1.25);
}

TEST(ResponseMath, SmoothingWindowSpansTheWidthAndIsEmptyFarAway) {
  const auto points = LogSweep(100.0, 1600.0, 5, 0.0);  // one point per octave
  std::size_t start = 0, end = 0, runStart = 0, runEnd = 0;
  // A width of 2 octaves reaches one octave to each side of 400 Hz. The end index is exclusive, so
  // 1 to 4 covers the points at 200, 400 and 800.
  ASSERT_EQ(FindSmoothingWindow(points.data(), 5, 400.0, 2.0, &start, &end, &runStart, &runEnd), 0);
  EXPECT_EQ(start, 1u);  // 200 .. 800 Hz
  EXPECT_EQ(end, 4u);
  // Half an octave around 20 kHz starts near 16.8 kHz, far above the last point at 1600 Hz.
  EXPECT_EQ(FindSmoothingWindow(points.data(), 5, 20000.0, 0.5, &start, &end, &runStart, &runEnd),
            -5);
  EXPECT_EQ(FindSmoothingWindow(points.data(), 5, 400.0, 2.0, nullptr, &end, &runStart, &runEnd),
            -1);
}

}  // namespace
}  // namespace velmox::measurement
