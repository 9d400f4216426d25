#include "model/crossover_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "model/filter_math.h"

namespace velmox::model {
namespace {

constexpr double kPi = std::numbers::pi;
const double kW1k = 2 * kPi * 1000 / 48000;

int SectionCount(const SectionTable& t, double kind) {
  int n = 0;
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
  for (const Case c : {Case{2, 3, 4}, Case{2, 7, 8}, Case{0, 6, 2}, Case{1, 0, 1}, Case{1, 9, 8},
                       Case{3, 5, 5}, Case{4, 6, 6}, Case{4, 3, 3}, Case{1, 1, 1}}) {
    SectionTable t{};
    Filter2Coeff(kHighPass, 0, 1000, c.slope, c.type, t);
    EXPECT_EQ(DesignedOrder(t), c.order) << "type " << c.type << " slope " << c.slope;
  }
  SectionTable off{};
  Filter2Coeff(kHighPass, 1, 1000, 4, 1, off);
  EXPECT_EQ(SectionCount(off, kSectionOff), 4);
}

TEST(CrossoverMath, ButterworthOrderFiveSections) {
  SectionTable t{};
  Filter2Coeff(kHighPass, 0, 1000, 5, 1, t);
  const double s = std::sin(kW1k);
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
  EXPECT_NEAR(t[1][0], std::cos(2 * kPi * 22000 / 48000), 1e-15);
  Filter2Coeff(kLowPass, 0, 1000, 2, 5, t);
  EXPECT_EQ(t[0][0], 1.0) << "k = 0: pole pair on the unit circle";
}

double ResponseAt(int kind, double fc, int slope, int type, double f) {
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
  for (const Case c : {Case{kLowPass, 2, 1, -3.0103, 0.02}, Case{2, 2, 1, -3.0103, 0.02},
                       Case{kLowPass, 4, 2, -6.0206, 0.02}, Case{kHighPass, 4, 2, -6.0206, 0.02},
                       Case{kLowPass, 8, 1, -3.0103, 0.02}}) {
    EXPECT_NEAR(ResponseAt(c.kind, 1000, c.slope, c.type, 1000), c.atCorner, c.tolerance)
        << "kind " << c.kind << " slope " << c.slope << " type " << c.type;
  }
  EXPECT_NEAR(ResponseAt(kLowPass, 1000, 4, 2, 20), 0.0, 1e-3);
  EXPECT_LT(ResponseAt(kLowPass, 1000, 4, 2, 10000), -70.0);
  EXPECT_LT(ResponseAt(2, 1000, 2, 1, 100), -35.0) << "kind 2 is the high-pass";
}

TEST(CrossoverMath, DeviceOrFileValuesNeverGiveAnUnboundedResponse) {
  std::vector<double> grid(kChartPoints), mag(kChartPoints), phase(kChartPoints);
  std::vector<double> ref(kChartPoints), refPhase(kChartPoints);
  LogFrequencyGrid(48000, grid);
  struct Case {
    double fc;
    int type;
    double clampedFc;
    int clampedType;
  };
  for (const Case c : {Case{1000, 5, 1000, 4}, Case{1000, 0, 1000, 1}, Case{1000, -3, 1000, 1},
                       Case{0, 2, 20, 2}, Case{-100, 1, 20, 1}, Case{25000, 1, 20000, 1}}) {
    for (int kind : {kHighPass, kLowPass}) {
      PassFilterResponse(kind, 48000, c.fc, 4, c.type, grid, mag, phase);
      PassFilterResponse(kind, 48000, c.clampedFc, 4, c.clampedType, grid, ref, refPhase);
      for (int i = 0; i < kChartPoints; ++i) {
        ASSERT_TRUE(std::isfinite(mag[i]) && mag[i] < 1.0) << c.fc << " " << c.type << " " << i;
        ASSERT_EQ(mag[i], ref[i]) << c.fc << " " << c.type << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace velmox::model
