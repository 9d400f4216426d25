/*
 * Exercises the automatic equaliser fit from both ends: whole fits over synthetic sweeps, and then
 * the steps beneath it, from parameter checks, rounding and Q estimation to the Jacobian, the
 * normal equations and refinement. Most fitting inputs are built backwards, by subtracting a known
 * filter response from a flat target, so the right correction is known beforehand. Results come
 * back through output arrays and a stats record, while the return code is 0 for success, -1 for a
 * missing pointer in the fit, range and validation calls, and -2 for refused values. The tests
 * share helper functions but no state, so they can run in any order.
 */
#include "measurement/auto_eq_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "measurement/response_math.h"
#include "tests/measurement/cabin_response.h"

namespace velmox::measurement {
namespace {

// Points are evenly spaced in log frequency, so each octave carries the same weight of samples.
// The exponent divides by n - 1 to make the last point land on 22000 Hz, which means n must be at
// least 2.
std::vector<MeasurementPoint> LogSweep(int n, const std::function<double(double)>& level) {
  std::vector<MeasurementPoint> points(n);
  for (int i = 0; i < n; ++i) {
    const double f = 10.0 * std::pow(2200.0, static_cast<double>(i) / (n - 1));  // 10..22000 Hz
    points[i] = {f, level(f)};
  }
  return points;
}

// A measurement that the filters `truth` would turn into the flat target.
std::vector<MeasurementPoint> InverseOf(const std::vector<AutoEqBand>& truth, double target) {
  auto points = LogSweep(2000, [](double) { return 0.0; });
  std::vector<double> f(points.size()), r(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) f[i] = points[i].frequency;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns one.
  EXPECT_EQ(BandSetResponse(f.data(), f.size(), truth.data(), truth.size(), 48000.0, r.data()), 0);
  // Adding the filters back gives target - r + r, which is the flat target. A +6 dB filter
  // therefore appears in the measurement as a dip of about 6 dB.
  for (std::size_t i = 0; i < points.size(); ++i) points[i].value = target - r[i];
  return points;
}

// Checks what a finished band list must satisfy whatever the input was. A failed ASSERT here
// leaves this helper but not the calling test.
void ExpectWellFormed(const AutoEqBand* bands, const AutoEqStats& stats, const AutoEqParams& p) {
  // Fatal because the loop below indexes bands by this count, and an oversized count would read
  // past the array.
  ASSERT_LE(stats.bandCount, p.maxBands);
  for (int i = 0; i < stats.bandCount; ++i) {
    const AutoEqBand& b = bands[i];
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.enabled, 1);
    // Gains are stored in tenths, so this bound rules out a gain of zero: the smallest that can
    // pass is 0.1 dB either way.
    EXPECT_GE(std::fabs(b.gain), 0.05) << "band " << i;
    EXPECT_GE(b.gain, p.minGainDb);
    EXPECT_LE(b.gain, p.maxGainDb);
    EXPECT_GE(b.q, p.minQ);
    EXPECT_LE(b.q, p.maxQ);
    EXPECT_GE(b.frequency, p.minFreq);
    EXPECT_LE(b.frequency, p.maxFreq);
    EXPECT_EQ(b.frequency, std::round(b.frequency)) << "whole hertz";
    EXPECT_NEAR(b.gain * 10.0, std::round(b.gain * 10.0), 1e-9) << "tenths of a dB";
    if (i > 0) {
      EXPECT_LE(bands[i - 1].frequency, b.frequency) << "sorted by frequency";
    }
  }
}

TEST(AutoEqFitter, ThreeKnownFiltersAreUndoneWell) {
  // Fields run frequency, Q, gain, kind, enabled. The set mixes boosts with a cut so that the fit
  // has to produce both signs, which the maxGain and minGain checks below rely on.
  const std::vector<AutoEqBand> truth = {
      {80.0, 2.0, 6.0, 0, 1}, {700.0, 4.0, -5.0, 0, 1}, {4000.0, 1.5, 4.0, 0, 1}};
  const auto points = InverseOf(truth, 80.0);
  AutoEqParams params;
  AutoEqBand bands[31];
  AutoEqStats stats;
  ASSERT_EQ(AutoEqFit(points.data(), points.size(), &params, bands, 31, &stats), 0);
  EXPECT_EQ(stats.status, 0);
  EXPECT_GE(stats.bandCount, 1);
  EXPECT_GT(stats.rmsBefore, 2.0);
  EXPECT_LT(stats.rmsAfter, 0.5);
  ExpectWellFormed(bands, stats, params);
  EXPECT_GT(stats.maxGain, 0.0);
  EXPECT_LT(stats.minGain, 0.0);
  // The largest absolute residual lies at one of the two signed extremes, so it cannot exceed the
  // bigger of them; the slack covers rounding.
  EXPECT_LE(stats.maxAbsResidual, std::max(stats.maxResidual, -stats.minResidual) + 1e-12);
}

TEST(AutoEqFitter, CarCabinResponseIsFlattenedWithinTheLimits) {
  const auto raw = testing::CabinResponse(4096);
  std::vector<MeasurementPoint> smoothed(raw.size());
  // The fit is given the smoothed curve, not the raw one, so the error bounds below apply to the
  // smoothed response.
  ASSERT_EQ(SmoothResponse(raw.data(), raw.size(), SmoothingWidths{}, smoothed.data()), 0);
  struct Case {
    int maxBands;
    double rmsBound;
  };
  // The same curve is fitted with a small and a large band budget, and the larger one has to reach
  // a tighter error.
  for (const Case c : {Case{10, 2.0}, Case{31, 1.0}}) {
    AutoEqParams params;
    params.maxBands = c.maxBands;
    AutoEqBand bands[31];
    AutoEqStats stats;
    ASSERT_EQ(AutoEqFit(smoothed.data(), smoothed.size(), &params, bands, 31, &stats), 0);
    EXPECT_GT(stats.rmsBefore, 4.0);
    EXPECT_LT(stats.rmsAfter, c.rmsBound) << c.maxBands << " bands";
    EXPECT_GE(stats.bandCount, 3);
    ExpectWellFormed(bands, stats, params);
  }
}

TEST(AutoEqFitter, AResponseNearTheTargetGetsNoFilter) {
  // Within 0.8 dB (weighted RMS) of the target: nothing to place.
  const auto near = LogSweep(500, [](double f) { return 80.0 + 0.5 * std::sin(std::log(f)); });
  AutoEqParams params;
  AutoEqBand bands[31];
  AutoEqStats stats;
  ASSERT_EQ(AutoEqFit(near.data(), near.size(), &params, bands, 31, &stats), 0);
  EXPECT_EQ(stats.bandCount, 0);
  // Exact equality holds because with no band placed the corrected curve is the measurement
  // itself.
  EXPECT_EQ(stats.rmsBefore, stats.rmsAfter);
  EXPECT_EQ(stats.maxQ, 0.0);

  // With no RMS stop, an error below 1e-6 everywhere still places nothing.
  params.stopRmsDb = 0.0;
  const auto flat = LogSweep(500, [](double) { return 80.0 + 5e-7; });
  ASSERT_EQ(AutoEqFit(flat.data(), flat.size(), &params, bands, 31, &stats), 0);
  EXPECT_EQ(stats.bandCount, 0);
}

TEST(AutoEqFitter, ParameterLimitsAreRefused) {
  // Each row changes one setting from the defaults and states the capacity of the caller's band
  // array. The row with 32 bands also passes capacity 32, so the refusal comes from the band limit
  // and not from a short array.
  struct Case {
    const char* name;
    std::function<void(AutoEqParams&)> change;
    int capacity;
    int expected;
  };
  const Case cases[] = {
      {"defaults", [](AutoEqParams&) {}, 31, 0},
      {"maxBands 32", [](AutoEqParams& p) { p.maxBands = 32; }, 32, -2},
      {"maxBands 0", [](AutoEqParams& p) { p.maxBands = 0; }, 31, -2},
      {"capacity below maxBands", [](AutoEqParams&) {}, 30, -2},
      {"points 31", [](AutoEqParams& p) { p.points = 31; }, 31, -2},
      {"points 4097", [](AutoEqParams& p) { p.points = 4097; }, 31, -2},
      {"points 32 and 4096", [](AutoEqParams& p) { p.points = 4096; }, 31, 0},
      {"minQ 0.4", [](AutoEqParams& p) { p.minQ = 0.4; }, 31, -2},
      {"maxQ 30", [](AutoEqParams& p) { p.maxQ = 30.0; }, 31, -2},
      {"maxQ 28.852", [](AutoEqParams& p) { p.maxQ = 28.852; }, 31, 0},
      {"minGain -20", [](AutoEqParams& p) { p.minGainDb = -20.0; }, 31, -2},
      {"maxGain 13", [](AutoEqParams& p) { p.maxGainDb = 13.0; }, 31, -2},
      {"minFreq 19", [](AutoEqParams& p) { p.minFreq = 19.0; }, 31, -2},
      {"maxFreq at half the rate", [](AutoEqParams& p) { p.maxFreq = 24000.0; }, 31, -2},
      {"44.1 kHz", [](AutoEqParams& p) { p.sampleRate = 44100.0; }, 31, 0},
      {"40 kHz", [](AutoEqParams& p) { p.sampleRate = 40000.0; }, 31, -2},
      {"NaN target", [](AutoEqParams& p) { p.targetDb = std::nan(""); }, 31, -2},
      {"negative stop", [](AutoEqParams& p) { p.stopRmsDb = -0.1; }, 31, -2},
      {"no final iterations", [](AutoEqParams& p) { p.finalIterations = 0; }, 31, -2},
  };
  for (const auto& c : cases) {
    // Fresh defaults for each row keep one row's change from leaking into the next.
    AutoEqParams params;
    c.change(params);
    EXPECT_EQ(ValidateAutoEqParams(&params, c.capacity), c.expected) << c.name;
  }
  EXPECT_EQ(ValidateAutoEqParams(nullptr, 31), -1);

  AutoEqParams params;
  EXPECT_EQ(SetAutoEqRange(&params, 50.0, 16000.0), 0);
  EXPECT_EQ(params.minFreq, 50.0);
  EXPECT_EQ(SetAutoEqRange(&params, 10.0, 16000.0), -2);
  // 30000 Hz lies above half of a 48 kHz rate, just as 10 Hz lies below the 20 Hz floor, so either
  // end alone is enough to refuse the range.
  EXPECT_EQ(SetAutoEqRange(&params, 100.0, 30000.0), -2);
  EXPECT_EQ(params.minFreq, 50.0) << "a refused range changes nothing";
  EXPECT_EQ(SetAutoEqRange(nullptr, 50.0, 16000.0), -1);
}

TEST(AutoEqFitter, FitRefusesMissingArgumentsAndTooFewPointsInRange) {
  const auto points = LogSweep(100, [](double) { return 70.0; });
  AutoEqParams params;
  AutoEqBand bands[31];
  AutoEqStats stats;
  EXPECT_EQ(AutoEqFit(points.data(), points.size(), &params, bands, 31, nullptr), -1);
  EXPECT_EQ(AutoEqFit(points.data(), points.size(), &params, nullptr, 31, &stats), -1);
  // The status is written before the band pointer is checked, so a caller who ignores the return
  // code still sees a failure.
  EXPECT_EQ(stats.status, -2) << "the status stays at its starting value";
  EXPECT_EQ(AutoEqFit(points.data(), points.size(), nullptr, bands, 31, &stats), -1);

  // Just the 1000 Hz point falls inside the fitting range; 10 and 15 Hz lie below it and 30000 Hz
  // above. Four points are passed, but the usable ones are what count.
  const MeasurementPoint few[] = {{10, 70}, {15, 70}, {1000, 70}, {30000, 70}};
  EXPECT_EQ(AutoEqFit(few, 4, &params, bands, 31, &stats), -2);
  EXPECT_EQ(stats.status, -2);
  params.sampleRate = 40000.0;
  EXPECT_EQ(AutoEqFit(points.data(), points.size(), &params, bands, 31, &stats), -2);
}

TEST(AutoEqFitter, FinalisingRoundsDropsSilentFiltersAndSortsStably) {
  AutoEqParams params;
  AutoEqBand bands[] = {
      {5000.4, 2.00049, 3.04, 0, 0},  // rounds to 5000 Hz, 2.0, 3.0 dB
      {100.6, 0.1, -0.04, 0, 1},      // 0.0 dB after rounding: dropped
      {5000.0, 30.0, -25.0, 0, 1},    // clamped to Q 8, -18 dB
      {10.0, 1.0, 0.05, 0, 1},        // clamped to 20 Hz, +0.1 dB
  };
  int count = 4;
  // Works in place and lowers count from 4 to 3. Sorting has to follow rounding: 5000.4 and 5000.0
  // become equal and keep input order, whereas sorting the raw values would put the clamped band
  // first.
  ASSERT_EQ(FinalizeBands(bands, &count, params), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(bands[0].frequency, 20.0);
  // 0.05 dB is half a step, which rounds away from zero to 0.1, so this band survives while the
  // -0.04 dB one is dropped.
  EXPECT_EQ(bands[0].gain, 0.1);
  EXPECT_EQ(bands[1].frequency, 5000.0);
  EXPECT_EQ(bands[1].q, 2.0);
  EXPECT_EQ(bands[1].gain, 3.0);
  // This band went in disabled; finalising switches on what it keeps.
  EXPECT_EQ(bands[1].enabled, 1);
  EXPECT_EQ(bands[2].frequency, 5000.0) << "equal frequencies keep their order";
  EXPECT_EQ(bands[2].q, 8.0);
  EXPECT_EQ(bands[2].gain, -18.0);
}

TEST(AutoEqFitter, RoundToStepRoundsHalfAwayFromZero) {
  struct Case {
    double value, scale, expected;
  };
  // The value is multiplied by the scale, rounded and divided back: 0.25 at 10 becomes 2.5, then
  // 3, then 0.3.
  const Case cases[] = {{2.5, 1.0, 3.0},     {-2.5, 1.0, -3.0},     {0.25, 10.0, 0.3},
                        {-0.25, 10.0, -0.3}, {1.0004, 1000.0, 1.0}, {-0.04, 10.0, 0.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(RoundToStep(c.value, c.scale), c.expected) << c.value << " at " << c.scale;
  }
}

TEST(AutoEqFitter, NewFilterQFollowsTheWidthOfTheErrorPeak) {
  const double f[] = {100, 200, 300, 400, 500, 600, 700};
  const double peak[] = {0.5, 3.0, 5.0, 8.0, 4.5, 3.9, -1.0};  // >= 4 from 300 to 500 Hz
  // The width is measured where the error stays at or above half the peak. The peak is 8 at 400
  // Hz, so the limit is 4; 3.0 and 3.9 fall short, leaving 300 to 500 Hz and Q = 400 / 200 = 2.
  EXPECT_DOUBLE_EQ(EstimateBandQ(f, peak, 7, 3, 0.404, 8.0), 400.0 / 200.0);
  const double spike[] = {0.0, 0.0, 0.0, -8.0, 0.0, 0.0, 0.0};
  // The negative peak counts by magnitude. With no neighbour at half height the width is zero, so
  // the result is the upper Q limit instead of a division by zero.
  EXPECT_EQ(EstimateBandQ(f, spike, 7, 3, 0.404, 8.0), 8.0) << "a one-point peak";
  const double none[] = {0.0, 0.0, 0.0, 1e-10, 0.0, 0.0, 0.0};
  // Also one point wide, but a peak this close to zero gives the lower Q limit, so negligible
  // error does not yield a very narrow filter.
  EXPECT_EQ(EstimateBandQ(f, none, 7, 3, 0.404, 8.0), 0.404);
  const double broad[] = {8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0};
  // The half-height width spans all 600 Hz, and 400 / 600 is about 0.67, below the minimum of 1.
  EXPECT_EQ(EstimateBandQ(f, broad, 7, 3, 1.0, 8.0), 1.0) << "held to minQ";
}

TEST(AutoEqFitter, CachedJacobianEqualsWholeSetDifferencesBitForBit) {
  AutoEqParams params;
  params.points = 200;
  std::vector<double> f(params.points), m(params.points, 80.0);
  for (int j = 0; j < params.points; ++j) f[j] = 20.0 * std::pow(1000.0, j / 199.0);
  // Includes a filter at the gain limit and one that the set skips.
  const AutoEqBand bands[] = {{60.0, 3.0, 12.0, 0, 1},
                              {900.0, 0.9, -4.0, 0, 1},
                              {2500.0, 6.0, 0.0, 0, 1},
                              {19990.0, 8.0, 2.5, 0, 1}};
  const std::size_t k = 4;
  // One row per frequency and three columns per band, in the order gain, log frequency, log Q.
  std::vector<double> response(f.size()), matrix(f.size() * 3 * k);
  ASSERT_EQ(BandSetJacobian(f.data(), m.data(), f.size(), params, bands, k, response.data(),
                            matrix.data()),
            0);

  std::vector<double> whole(f.size()), up(f.size()), down(f.size());
  ASSERT_EQ(BandSetResponse(f.data(), f.size(), bands, k, 48000.0, whole.data()), 0);
  // Compared without tolerance. Floating-point sums depend on order, so reusing cached band
  // responses must still add them in the same order as the whole-set evaluation.
  EXPECT_EQ(response, whole);
  for (std::size_t b = 0; b < k; ++b) {
    for (int p = 0; p < 3; ++p) {
      AutoEqBand upper[k], lower[k];
      std::copy(bands, bands + k, upper);
      std::copy(bands, bands + k, lower);
      double spacing = 0.0;
      if (p == 0) {
        // Steps are clamped to the limits, so the divisor is the distance actually moved. The band
        // at +12 dB cannot go up, which leaves 12.0 - 11.9 = 0.1 instead of 0.2. The zero-gain
        // band, skipped at its own setting, becomes active at +0.1 and -0.1 dB and so has a real
        // gain derivative.
        upper[b].gain = std::min(params.maxGainDb, bands[b].gain + 0.1);
        lower[b].gain = std::max(params.minGainDb, bands[b].gain - 0.1);
        spacing = upper[b].gain - lower[b].gain;
      } else if (p == 1) {
        upper[b].frequency = std::min(params.maxFreq, bands[b].frequency * std::exp(0.01));
        lower[b].frequency = std::max(params.minFreq, bands[b].frequency * std::exp(-0.01));
        // Frequency and Q are differentiated by their logarithms, so an unclamped step of 0.01
        // each way gives a spacing of 0.02 at any frequency.
        spacing = std::log(upper[b].frequency / lower[b].frequency);
      } else {
        upper[b].q = std::min(params.maxQ, bands[b].q * std::exp(0.05));
        lower[b].q = std::max(params.minQ, bands[b].q * std::exp(-0.05));
        spacing = std::log(upper[b].q / lower[b].q);
      }
      ASSERT_EQ(BandSetResponse(f.data(), f.size(), upper, k, 48000.0, up.data()), 0);
      ASSERT_EQ(BandSetResponse(f.data(), f.size(), lower, k, 48000.0, down.data()), 0);
      for (std::size_t j = 0; j < f.size(); ++j) {
        // If the limits leave no room to move, the derivative is taken as zero, avoiding a
        // division by almost nothing.
        const double expected = spacing > 1e-12 ? (up[j] - down[j]) / spacing : 0.0;
        ASSERT_EQ(matrix[j * 3 * k + 3 * b + p], expected) << "band " << b << " parameter " << p;
      }
    }
  }
}

TEST(AutoEqFitter, NormalEquationsSolveAndReportASingularSystem) {
  // Two rows, two unknowns: J d = e with d = (1, -2).
  const double j[] = {1.0, 2.0, 3.0, 4.0};
  // The right side is J times (1, -2): 1 - 4 = -3 and 3 - 8 = -5.
  const double e[] = {1.0 - 4.0, 3.0 - 8.0};
  double step[2];
  ASSERT_EQ(SolveNormalEquations(j, e, 2, 2, step), 0);
  EXPECT_NEAR(step[0], 1.0, 1e-9);
  EXPECT_NEAR(step[1], -2.0, 1e-9);
  EXPECT_EQ(SolveNormalEquations(j, e, 2, 0, step), -2);
}

TEST(AutoEqFitter, RefinementLowersTheErrorAndKeepsLimits) {
  AutoEqParams params;
  std::vector<double> f(params.points), m(params.points), r(params.points);
  for (int j = 0; j < params.points; ++j) f[j] = 20.0 * std::pow(1000.0, j / 599.0);
  const AutoEqBand truth[] = {{400.0, 2.0, -6.0, 0, 1}};
  ASSERT_EQ(BandSetResponse(f.data(), f.size(), truth, 1, 48000.0, r.data()), 0);
  for (std::size_t j = 0; j < f.size(); ++j) m[j] = 80.0 - r[j];
  // The starting guess is a boost where a cut is needed, so refinement has to carry the gain
  // through zero as well as move the frequency by 100 Hz. The band is updated in place.
  AutoEqBand guess[] = {{300.0, 1.0, 3.0, 0, 1}};
  double rms = -1.0;
  ASSERT_EQ(RefineBands(f.data(), m.data(), f.size(), params, guess, 1, 30, &rms), 0);
  EXPECT_LT(rms, 0.05);
  EXPECT_NEAR(guess[0].frequency, 400.0, 4.0);
  EXPECT_NEAR(guess[0].gain, -6.0, 0.1) << "the correction is the filter that shaped it";
  EXPECT_EQ(RefineBands(f.data(), m.data(), f.size(), params, guess, 0, 30, &rms), -2);
  // A missing RMS output gives -2 here, unlike the -1 that the fit returns for a null pointer.
  EXPECT_EQ(RefineBands(f.data(), m.data(), f.size(), params, guess, 1, 30, nullptr), -2);
}

}  // namespace
}  // namespace velmox::measurement
