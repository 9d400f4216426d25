/*
 * Checks the filter math behind the response charts: coefficients against reference numbers,
 * magnitude and phase at chosen frequencies, and what happens to band values outside the usable
 * range. Most tests build the grid with ChartGrid, hand it to EqBandResponse with a band, and read
 * the magnitude and phase vectors it fills. Others compute coefficients first and run them through
 * CascadeFrequencyResponse, which gives a second route to compare with. The band type passed last
 * to EqBandResponse is 0 for a peak, 1 for an all-pass, 2 for a low shelf and 3 for a high shelf.
 */
#include "model/filter_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "model/crossover_math.h"

namespace velmox::model {
namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> ChartGrid() {
  std::vector<double> grid(kChartPoints);
  LogFrequencyGrid(kFilterSampleRate, grid);
  return grid;
}

TEST(FilterMath, ChartGridRisesLogarithmicallyThenEndsAtTheSampleRate) {
  const auto grid = ChartGrid();
  // Points 0 to 510 are powers of one ratio, 24000^(1/511) = 1.01993: the first point is that
  // ratio, the second its square, 1.0403, and point 510 its 511th power, 24000. Point 511 is set
  // apart from the series at the sample rate.
  EXPECT_NEAR(grid[0], 1.0199, 5e-5);
  EXPECT_NEAR(grid[1], 1.0403, 5e-5);
  EXPECT_DOUBLE_EQ(grid[510], 24000.0);
  EXPECT_DOUBLE_EQ(grid[511], 48000.0);
  for (int i = 1; i < 511; ++i) ASSERT_GT(grid[i], grid[i - 1]);
}

TEST(FilterMath, ReferenceCoefficients) {
  struct Case {
    const char* name;
    Biquad actual;
    std::array<double, 3> a, b;
    double tolerance;
  };
  // The numbers can be checked by hand. The all-pass b is its a reversed, which gives unit gain at
  // every frequency. For the high shelf, the sums of b and a are both about 0.0217, so 0 dB at 0
  // Hz; with alternating signs they are 7.150 and 3.583, a ratio of 1.995 or +6 dB at half the
  // sample rate. A tolerance of 0 demands exact equality.
  const Case cases[] = {
      {"all-pass 1 kHz Q 0.707",
       AllPassCoefficients(48000, 1000, 0, 0.707),
       {1, -1.815318, 0.830982},
       {0.830982, -1.815318, 1},
       5e-7},
      {"high shelf 1 kHz +6 dB",
       ShelfCoefficients(48000, 1000, 1, 6),
       {1, -1.780867, 0.802613},
       {1.932341, -3.564119, 1.653523},
       5e-7},
      {"low shelf 1 kHz +6 dB",
       ShelfCoefficients(48000, 1000, 0, 6),
       {1, -1.844457, 0.85571},
       {1.032562, -1.838857, 0.828748},
       5e-6},
      {"shelf at 0 Hz is the identity", ShelfCoefficients(48000, 0, 1, 6), {1, 0, 0}, {1, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(c.actual.a[i], c.a[i], c.tolerance) << c.name << " a" << i;
      EXPECT_NEAR(c.actual.b[i], c.b[i], c.tolerance) << c.name << " b" << i;
    }
  }
}

TEST(FilterMath, FlatPeakAndAllPassPhase) {
  const auto grid = ChartGrid();
  std::vector<double> mag(kChartPoints), phase(kChartPoints);
  EqBandResponse(48000, 1000, 0.0, 2.0, grid, mag, phase, 0);
  for (int i = 0; i < kChartPoints; ++i) {
    ASSERT_EQ(mag[i], 0.0) << i;
    ASSERT_EQ(phase[i], 0.0) << i;
  }

  // The 12 dB passed here must not show: an all-pass changes phase only.
  EqBandResponse(48000, 1000, 12.0, 0.707, grid, mag, phase, 1);
  for (int i = 0; i < kChartPoints; ++i) ASSERT_NEAR(mag[i], 0.0, 1e-9) << i;
  const std::vector<double> atCorner = {1000.0, 24000.0, 48000.0};
  std::vector<double> m3(3), p3(3);
  EqBandResponse(48000, 1000, 0.0, 0.707, atCorner, m3, p3, 1);
  // A second-order all-pass turns the phase by half a circle at its corner, which may come out as
  // +pi or -pi, so only the size is compared.
  EXPECT_NEAR(std::fabs(p3[0]), kPi, 1e-9);
}

TEST(FilterMath, LastGridPointShowsTheDcResponseAndDeepCutsFloorAt400) {
  const auto grid = ChartGrid();
  std::vector<double> mag(kChartPoints), phase(kChartPoints);
  EqBandResponse(48000, 100, 6.0, 1.0, grid, mag, phase, 2);
  EXPECT_NEAR(mag[0], 6.0, 1e-3);
  EXPECT_NEAR(mag[511], mag[0], 1e-3) << "48000 Hz is evaluated at -2 pi, like 0 Hz";

  SectionTable table{};
  Filter2Coeff(kHighPass, 0, 1000, 2, 1, table);
  std::array<double, 3> b{}, a{};
  // The arrays start as zeros, so going on after a failure would test a filter without
  // coefficients.
  ASSERT_TRUE(PassSectionCoefficients(table, 0, kHighPass, b, a));
  const std::vector<double> freqs = {0.0, 24000.0, 48000.0};
  std::vector<double> m3(3), p3(3);
  ASSERT_EQ(CascadeFrequencyResponse(b, a, 2, 1, m3, freqs, p3, kResponseDb), 3);
  // The high-pass has zero gain at 0 Hz, which is minus infinity in decibels; the decibel output
  // stops at -400 instead. The linear output below shows the plain zero.
  EXPECT_EQ(m3[0], -400.0);
  EXPECT_EQ(p3[0], 0.0);
  ASSERT_EQ(CascadeFrequencyResponse(b, a, 2, 1, m3, freqs, p3, kResponseLinear), 3);
  EXPECT_NEAR(m3[0], 0.0, 1e-12);
  EXPECT_EQ(p3[0], 0.0);
  EXPECT_NEAR(m3[1], 1.0, 1e-9) << "a high-pass passes fs/2";
}

TEST(FilterMath, ResponseRefusesShortCoefficientArraysAndShortGrids) {
  const double b[3] = {1, 0, 0};
  const double a[3] = {1, 0, 0};
  std::vector<double> m(4), p(4), f = {10, 20, 30, 40};
  // Three coefficients make one second-order section, and two sections would need six. The call
  // then returns 0 instead of the number of points it filled.
  EXPECT_EQ(CascadeFrequencyResponse(b, a, 2, 2, m, f, p, kResponseDb), 0);
  std::vector<double> one = {1000.0}, m1(1), p1(1);
  EXPECT_EQ(CascadeFrequencyResponse(b, a, 2, 1, m1, one, p1, kResponseDb), 1);
  EXPECT_EQ(m1[0], 0.0);
}

// A stored band the unit accepts is drawn as stored, even outside the
// editors' ranges: the chart shows what the unit receives.
TEST(FilterMath, StoredBandsAreDrawnAsStored) {
  const auto grid = ChartGrid();
  struct Case {
    double f0, gain, q;
  };
  std::vector<double> mag(kChartPoints), phase(kChartPoints), ref(kChartPoints),
      refPhase(kChartPoints);
  for (const Case c : {Case{1000, -6, 0.2}, Case{1000, 9, 40}, Case{21000, 6, 2}, Case{5, -12, 1},
                       Case{1000, 60, 1}}) {
    EqBandResponse(48000, c.f0, c.gain, c.q, grid, mag, phase, 0);
    const Biquad bq = PeakingEqCoefficients(48000, c.f0, c.gain, c.q);
    // The reference takes the coefficients unchanged, so the exact comparison below fails if
    // EqBandResponse limits any of these values first. Q 0.2 and 40 lie outside the model record's
    // 0.404 to 28.852, and 5 Hz lies below its mEQ_FREQ_MIN of 20.
    CascadeFrequencyResponse(bq.b, bq.a, 2, 1, ref, grid, refPhase, kResponseDb);
    for (int i = 0; i < kChartPoints; ++i) {
      ASSERT_EQ(mag[i], ref[i]) << c.f0 << " Hz Q " << c.q << " point " << i;
    }
  }
  // Q 0.2 is twice as wide as the editors' lowest Q: an octave and a half
  // away from a 1 kHz cut the two differ by decibels.
  EqBandResponse(48000, 1000, -6, 0.2, grid, mag, phase, 0);
  EqBandResponse(48000, 1000, -6, 0.404, grid, ref, refPhase, 0);
  double widest = 0.0;
  // Both curves are cuts, so the wider one lies lower and ref minus mag is positive beside the
  // centre.
  for (int i = 0; i < kChartPoints; ++i) widest = std::max(widest, ref[i] - mag[i]);
  EXPECT_GT(widest, 1.0);
}

// Values the band math cannot take (from a file or the unit) are held to
// the nearest it can: every point finite, equal to the held band's response.
TEST(FilterMath, BandValuesBeyondTheMathAreHeldToItsRange) {
  const auto grid = ChartGrid();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double f0, gain, q;
    int type;
    double heldF0, heldGain, heldQ;
  };
  // Each row gives a band, its type and the band it must be drawn as. Frequency is held to
  // 1..23999 Hz, Q to 0.001..1000000 and gain to -200..200 dB; a NaN gain counts as 0 and a NaN Q
  // as the lowest Q.
  const Case cases[] = {
      {0.0, -6, 2.0, 0, 1.0, -6, 2.0},          {-50.0, 6, 2.0, 0, 1.0, 6, 2.0},
      {24000.0, 6, 2.0, 0, 23999.0, 6, 2.0},    {30000.0, 6, 2.0, 3, 23999.0, 6, 2.0},
      {1000.0, 6, 0.0, 0, 1000.0, 6, 1e-3},     {1000.0, 6, -1.0, 1, 1000.0, 6, 1e-3},
      {1000.0, 6, nan, 0, 1000.0, 6, 1e-3},     {1000.0, 6, inf, 0, 1000.0, 6, 1e6},
      {1000.0, 1e30, 1.0, 0, 1000.0, 200, 1.0}, {1000.0, -inf, 1.0, 0, 1000.0, -200, 1.0},
      {1000.0, 1e30, 1.0, 2, 1000.0, 200, 1.0}, {1000.0, nan, 1.0, 0, 1000.0, 0, 1.0},
  };
  std::vector<double> mag(kChartPoints), phase(kChartPoints), ref(kChartPoints),
      refPhase(kChartPoints);
  for (const auto& c : cases) {
    EqBandResponse(48000, c.f0, c.gain, c.q, grid, mag, phase, c.type);
    EqBandResponse(48000, c.heldF0, c.heldGain, c.heldQ, grid, ref, refPhase, c.type);
    for (int i = 0; i < kChartPoints; ++i) {
      // Equality alone would let two equal infinities pass, and the phase is not compared at all.
      ASSERT_TRUE(std::isfinite(mag[i]) && std::isfinite(phase[i]))
          << c.f0 << " " << c.gain << " " << c.q << " point " << i;
      ASSERT_EQ(mag[i], ref[i]) << c.f0 << " " << c.gain << " " << c.q << " point " << i;
    }
  }
  // A huge boost peaks at the held gain.
  EqBandResponse(48000, 1000, 1e30, 1.0, grid, mag, phase, 0);
  // The grid has no point at exactly 1 kHz; the nearest is about 1000.3 Hz, hence the tolerance.
  EXPECT_NEAR(*std::max_element(mag.begin(), mag.end()), 200.0, 0.5);
}

// A shelf stored at 0 Hz (or below) shelves nothing: it is flat at every
// point, whatever its gain, as the shelf coefficients give it.
TEST(FilterMath, ShelvesAtZeroHertzAreFlat) {
  const auto grid = ChartGrid();
  std::vector<double> mag(kChartPoints), phase(kChartPoints);
  for (int type : {2, 3}) {
    for (double f0 : {0.0, -50.0}) {
      // Unlike the peak above, a shelf at or below 0 Hz must not be moved up to 1 Hz, or a high
      // shelf would lift the whole chart.
      EqBandResponse(48000, f0, 6.0, 5.8, grid, mag, phase, type);
      for (int i = 0; i < kChartPoints; ++i) {
        ASSERT_EQ(mag[i], 0.0) << "type " << type << " at " << f0 << " Hz, point " << i;
        ASSERT_EQ(phase[i], 0.0) << "type " << type << " at " << f0 << " Hz, point " << i;
      }
    }
  }
  // One hertz is a shelf: the whole chart lies above it.
  EqBandResponse(48000, 1.0, 6.0, 5.8, grid, mag, phase, 3);
  // The middle of the chart is near 160 Hz, far enough above the corner for the full 6 dB.
  EXPECT_NEAR(mag[kChartPoints / 2], 6.0, 0.01);
}

TEST(FilterMath, LibraryHelpers) {
  EXPECT_EQ(ToFixedPoint(false, 31, -0.5), -1);
  EXPECT_EQ(ToFixedPoint(true, 31, -0.5), -1073741823);
  EXPECT_EQ(ToFixedPoint(true, 32, 0.5), -1);
  // With eight fraction bits, 1.5 becomes 1.5 * 256 = 384.
  EXPECT_EQ(ToFixedPoint(false, 8, 1.5), 384);
  EXPECT_EQ(ToFixedPoint(true, 8, -1.5), -384);
  EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(DbToGain(-100.0, 1, 1), 0.0);
  // 20 dB is a factor of 10, times 2 and 3. At -100 dB the result above is exactly zero, not
  // 0.00001.
  EXPECT_NEAR(DbToGain(20.0, 2, 3), 60.0, 1e-12);

  double out[3];
  BandCoefficients48k(0.0, 1000.0, 1.0, out);
  EXPECT_NEAR(out[1], std::cos(2 * kPi * 1000 / 48000), 1e-15);
  EXPECT_EQ(out[2], 1.0);
  // sqrt(2) / (2 - 1) is the Q of a band one octave wide, matching the width of 1.0 given to
  // BandCoefficients48k.
  const Biquad peak = PeakingEqCoefficients(48000, 1000, 0.0, std::sqrt(2.0) / (2.0 - 1.0));
  EXPECT_NEAR(out[0], peak.a[2], 1e-12) << "the pole coefficient is the peaking band's a2";
}

}  // namespace
}  // namespace velmox::model
