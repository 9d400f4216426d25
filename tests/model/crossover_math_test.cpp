/*
 * Checks the crossover filter design in two layers: the section table that Filter2Coeff fills, and
 * the level curve that PassFilterResponse derives from a corner, slope and type. Table tests
 * compare coefficients and section kinds with closed formulas; response tests compare dB levels
 * with the known behaviour of the filter families. The Chebyshev test goes furthest and compares
 * almost the whole chart grid with the analog formula for orders 1 to 8. The sample rate is 48 kHz
 * throughout.
 */
#include "model/crossover_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "model/filter_math.h"

namespace velmox::model {
namespace {

constexpr double kPi = std::numbers::pi;
// The angle of 1 kHz per sample, about 0.1309 rad; the expected coefficients are written in terms
// of its sine and cosine.
const double kW1k = 2 * kPi * 1000 / 48000;

int SectionCount(const SectionTable& t, double kind) {
  int n = 0;
  // Row 2 of the table holds the kind of each of the four sections; rows 0 and 1 hold their
  // coefficients.
  for (int s = 0; s < 4; ++s) n += t[2][s] == kind ? 1 : 0;
  return n;
}

// Filter order a table realises: 2 per second-order and 1 per first-order section.
int DesignedOrder(const SectionTable& t) {
  return 2 * SectionCount(t, kSectionSecondOrder) + SectionCount(t, kSectionFirstOrder);
}

TEST(CrossoverMath, ReferenceP0OfTheFamilies) {
  struct Case {
    int type;
    double p0, tolerance;
  };
  // The values follow from p0 = (2 - k s) / (2 + k s) with s = sin(w) = 0.130526. Type 1 has k =
  // sqrt(2), so 1.815408 / 2.184592 = 0.83101; types 0, 2 and 3 have k = 1, 2 and sqrt(3). The
  // other coefficient is cos(w) and does not depend on the type.
  for (const Case c : {Case{0, 0.87747, 5e-6}, Case{1, 0.831006, 5e-7}, Case{2, 0.769088, 5e-7},
                       Case{3, 0.796882, 5e-7}}) {
    SectionTable t{};
    Filter2Coeff(kLowPass, 0, 1000, 2, c.type, t);
    EXPECT_NEAR(t[0][0], c.p0, c.tolerance) << "type " << c.type;
    EXPECT_NEAR(t[1][0], 0.991445, 5e-7) << "type " << c.type;
    EXPECT_EQ(t[2][0], kSectionSecondOrder) << "type " << c.type;
    EXPECT_EQ(DesignedOrder(t), 2) << "type " << c.type;
  }
}

TEST(CrossoverMath, OrderMapping) {
  struct Case {
    int type, slope, order;
  };
  // Type 2 rounds an odd slope up to an even order, 3 to 4 and 7 to 8. Type 0 is of order 2
  // whatever the slope. For type 1 the slope is held to 1 to 8, so 0 gives 1 and 9 gives 8.
  for (const Case c : {Case{2, 3, 4}, Case{2, 7, 8}, Case{0, 6, 2}, Case{1, 0, 1}, Case{1, 9, 8},
                       Case{3, 5, 5}, Case{4, 6, 6}, Case{4, 3, 3}, Case{1, 1, 1}}) {
    SectionTable t{};
    Filter2Coeff(kHighPass, 0, 1000, c.slope, c.type, t);
    EXPECT_EQ(DesignedOrder(t), c.order) << "type " << c.type << " slope " << c.slope;
  }
  SectionTable off{};
  // The second argument switches the filter off, and then none of the four sections is in use.
  Filter2Coeff(kHighPass, 1, 1000, 4, 1, off);
  EXPECT_EQ(SectionCount(off, kSectionOff), 4);
}

TEST(CrossoverMath, ButterworthOrderFiveSections) {
  SectionTable t{};
  Filter2Coeff(kHighPass, 0, 1000, 5, 1, t);
  const double s = std::sin(kW1k);
  // The damping terms of the two Butterworth pole pairs, about 1.618 and 0.618. Order 5 is these
  // two pairs plus one first-order section, and the pair with more damping comes first in the
  // table.
  const double k[2] = {2 * std::sin(3 * kPi / 10), 2 * std::sin(kPi / 10)};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(t[0][i], (2 - k[i] * s) / (2 + k[i] * s), 1e-15) << i;
    EXPECT_EQ(t[2][i], kSectionSecondOrder);
  }
  EXPECT_EQ(t[2][2], kSectionFirstOrder);
  EXPECT_NEAR(t[0][2],
              (std::cos(kW1k) + std::sin(kW1k) - 1) / (std::cos(kW1k) - std::sin(kW1k) - 1), 1e-15);
  EXPECT_EQ(t[2][3], kSectionOff);
}

TEST(CrossoverMath, CornerIsHeldBelow22kHzAndUnknownTypesHaveNoDamping) {
  SectionTable t{};
  Filter2Coeff(kLowPass, 0, 30000, 2, 1, t);
  // The 30 kHz corner would lie above half the sample rate; the cosine shows that 22 kHz was used
  // in its place.
  EXPECT_NEAR(t[1][0], std::cos(2 * kPi * 22000 / 48000), 1e-15);
  Filter2Coeff(kLowPass, 0, 1000, 2, 5, t);
  EXPECT_EQ(t[0][0], 1.0) << "k = 0: pole pair on the unit circle";
}

double ResponseAt(int kind, double fc, int slope, int type, double f) {
  // The response is computed on a three-point grid, of which the caller's frequency is the first
  // and the one that is returned.
  const std::vector<double> freqs = {f, 24000.0, 48000.0};
  std::vector<double> mag(3), phase(3);
  PassFilterResponse(kind, 48000, fc, slope, type, freqs, mag, phase);
  return mag[0];
}

TEST(CrossoverMath, FamiliesMeetTheirCornerLevels) {
  struct Case {
    int kind, slope, type;
    double atCorner, tolerance;
  };
  // Butterworth is at half power, -3.01 dB, at its corner for both orders tested. Linkwitz-Riley
  // is two such filters in series, which doubles this to -6.02 dB.
  for (const Case c : {Case{kLowPass, 2, 1, -3.0103, 0.02}, Case{2, 2, 1, -3.0103, 0.02},
                       Case{kLowPass, 4, 2, -6.0206, 0.02}, Case{kHighPass, 4, 2, -6.0206, 0.02},
                       Case{kLowPass, 8, 1, -3.0103, 0.02}}) {
    EXPECT_NEAR(ResponseAt(c.kind, 1000, c.slope, c.type, 1000), c.atCorner, c.tolerance)
        << "kind " << c.kind << " slope " << c.slope << " type " << c.type;
  }
  EXPECT_NEAR(ResponseAt(kLowPass, 1000, 4, 2, 20), 0.0, 1e-3);
  // A decade above the corner an order 4 filter has dropped by about 80 dB, and an order 2 filter
  // by about 40 dB a decade below it; both bounds leave a margin.
  EXPECT_LT(ResponseAt(kLowPass, 1000, 4, 2, 10000), -70.0);
  EXPECT_LT(ResponseAt(2, 1000, 2, 1, 100), -35.0) << "kind 2 is the high-pass";
}

// Stored corners and type codes are drawn as designed for them: a corner
// outside the editors' range where it lies (within 0.0025..22000 Hz), type
// 0 as the fixed Q = 1 section, and any unlisted type with undamped sections.
TEST(CrossoverMath, StoredCornersAndTypesAreDrawnAsDesigned) {
  EXPECT_NEAR(ResponseAt(kHighPass, 10, 2, 1, 10), -3.0103, 0.01) << "a 10 Hz corner stays";
  EXPECT_NEAR(ResponseAt(kHighPass, 0, 2, 1, 1.02), 0.0, 1e-3) << "0 Hz: at 0.0025 Hz";
  // Exact equality holds because both calls end up with the same 22 kHz corner.
  EXPECT_EQ(ResponseAt(kLowPass, 25000, 4, 1, 15000), ResponseAt(kLowPass, 22000, 4, 1, 15000));
  EXPECT_NEAR(ResponseAt(kLowPass, 1000, 6, 0, 1000), 0.0, 1e-9) << "type 0: Q 1 at any slope";

  std::vector<double> grid(kChartPoints), mag(kChartPoints), phase(kChartPoints);
  std::vector<double> other(kChartPoints), otherPhase(kChartPoints);
  LogFrequencyGrid(48000, grid);
  // The index of the grid point closest to the corner, where the undamped response has to peak.
  const auto nearest = std::min_element(grid.begin(), grid.end(),
                                        [](double a, double b) {
                                          return std::fabs(a - 1000) < std::fabs(b - 1000);
                                        }) -
                       grid.begin();
  for (int kind : {kHighPass, kLowPass}) {
    PassFilterResponse(kind, 48000, 1000, 4, 5, grid, mag, phase);
    for (int i = 0; i < kChartPoints; ++i) {
      // Undamped poles lie on the unit circle, so the ideal response grows without limit at the
      // corner; the drawn values must stay finite all the same.
      ASSERT_TRUE(std::isfinite(mag[i]) && std::isfinite(phase[i])) << kind << " point " << i;
    }
    EXPECT_EQ(std::max_element(mag.begin(), mag.end()) - mag.begin(), nearest)
        << "undamped sections peak at the corner";
    EXPECT_GT(mag[nearest], 20.0);
    // Unlisted codes, also a negative one, must give exactly the same levels as type 5.
    for (int type : {9, -3, 255}) {
      PassFilterResponse(kind, 48000, 1000, 4, type, grid, other, otherPhase);
      ASSERT_EQ(other, mag) << "type " << type;
    }
  }
}

// |H|^2 = 1 / (1 + eps^2 T_n(x)^2) of the 0.5 dB ripple Chebyshev type I
// prototype at x (1 = the corner), in dB.
double ChebyshevPrototypeDb(int n, double x) {
  // A ripple of 0.5 dB means eps^2 = 10^(0.5 / 10) - 1, about 0.122.
  const double eps2 = std::pow(10.0, 0.05) - 1.0;
  // acos is defined up to 1, so the cosh form takes over beyond the corner. At x = 1 the
  // polynomial is 1 for any order, which gives -0.5 dB.
  const double t = x <= 1.0 ? std::cos(n * std::acos(x)) : std::cosh(n * std::acosh(x));
  return -10.0 * std::log10(1.0 + eps2 * t * t);
}

// Type 4 is a true Chebyshev type I with 0.5 dB ripple of the stated order
// at the stated corner: at every point it reads the analog prototype at the
// bilinear-warped frequency, so -0.5 dB at the corner, a passband between
// -0.5 and 0 dB (starting at -0.5 dB for even orders) and 6n dB per octave.
TEST(CrossoverMath, ChebyshevIsTheRippleDesignOfItsOrderAndCorner) {
  std::vector<double> grid(kChartPoints), mag(kChartPoints), phase(kChartPoints);
  LogFrequencyGrid(48000, grid);
  const double fc = 1000;
  // The bilinear transform maps a frequency f to tan(pi f / fs); dividing by this value puts the
  // corner at x = 1.
  const double corner = std::tan(kPi * fc / 48000);
  for (int n = 1; n <= 8; ++n) {
    for (int kind : {kHighPass, kLowPass}) {
      SCOPED_TRACE("order " + std::to_string(n) + (kind == kLowPass ? " low-pass" : " high-pass"));
      EXPECT_NEAR(ResponseAt(kind, fc, n, 4, fc), -0.5, 1e-9);
      PassFilterResponse(kind, 48000, fc, n, 4, grid, mag, phase);
      int compared = 0;
      for (int i = 0; i + 1 < kChartPoints; ++i) {
        const double warped = std::tan(kPi * grid[i] / 48000) / corner;
        // A high-pass is the low-pass prototype mirrored around the corner, hence 1 / x: an octave
        // below the high-pass corner reads like roughly an octave above the low-pass one.
        const double expected = ChebyshevPrototypeDb(n, kind == kLowPass ? warped : 1 / warped);
        if (expected < -70.0) continue;  // a single section may reach the -80 dB floor there
        ASSERT_NEAR(mag[i], expected, 1e-6) << "point " << i << " at " << grid[i] << " Hz";
        ++compared;
      }
      // Points with a deep expected level are skipped above, so this makes sure that enough of
      // them were really compared.
      EXPECT_GT(compared, 150);
    }
  }
}

}  // namespace
}  // namespace velmox::model
