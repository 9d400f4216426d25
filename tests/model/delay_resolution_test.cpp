// The unit's delay resolution: every delay is rounded to whole microseconds
// once, from the decimal it was written as, and what is held there stays.
#include "model/delay_resolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace velmox::model {
namespace {

TEST(DelayResolution, a_delay_rounds_to_the_nearest_microsecond_from_its_decimal) {
  struct Case {
    float ms;
    std::int64_t us;
  };
  const Case cases[] = {
      {2.4999f, 2500}, {2.0006f, 2001},  {2.0005f, 2001},  // 2.0005f is 2.00049996 in binary
      {2.0004f, 2000}, {14.999f, 14999}, {28.852f, 28852}, {0.0f, 0},
      {-0.0f, 0},      {0.0004f, 0},     {-2.4999f, -2500}, {1e-30f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DelayMicroseconds(c.ms), c.us) << c.ms;
  EXPECT_EQ(DelayMicroseconds(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(DelayMicroseconds(std::numeric_limits<float>::infinity()), 0);
  EXPECT_GT(DelayMicroseconds(3.0e38f), 0) << "huge delays saturate instead of overflowing";
  EXPECT_EQ(DelayMsDigits(2.4999f), "2.500");
  EXPECT_EQ(DelayMsDigits(-0.0f), "0.000") << "zero has no sign";
  EXPECT_EQ(DelayMsDigits(0.0004f), "0.000");
}

// Every delay the unit can hold (up to 1000 ms, far beyond any model's) is
// held as itself: its text, its microseconds and the float that stands for
// it go round without moving.
TEST(DelayResolution, a_held_delay_stays_where_it_is_held) {
  for (std::int64_t us = 0; us <= 1'000'000; ++us) {
    const float ms = DelayFromMicroseconds(us);
    ASSERT_EQ(DelayMicroseconds(ms), us) << us;
    ASSERT_EQ(DelayOnWire(ms), ms) << us;
  }
}

// Delays written with more decimals than the unit keeps, no one picked: the
// held delay is within half a microsecond of what was written, and its text
// is exactly its microseconds.
TEST(DelayResolution, any_delay_is_held_within_half_a_microsecond_and_shown_as_held) {
  std::mt19937 random(17);
  for (int i = 0; i < 200'000; ++i) {
    const int decimals = std::uniform_int_distribution<int>(0, 7)(random);
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals,
                  std::uniform_real_distribution<double>(0.0, 40.0)(random));
    const float written = std::strtof(text, nullptr);
    const float held = DelayOnWire(written);
    // (Half a microsecond, and the float's own grain.)
    ASSERT_LE(std::fabs(static_cast<double>(held) - std::strtod(text, nullptr)),
              0.0005 + 1e-6 * std::fabs(static_cast<double>(held)))
        << text;
    const std::int64_t us = DelayMicroseconds(held);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%lld.%03lld", static_cast<long long>(us / 1000),
                  static_cast<long long>(us % 1000));
    ASSERT_EQ(DelayMsDigits(written), shown) << text;
    ASSERT_EQ(DelayOnWire(held), held) << text;
  }
}

}  // namespace
}  // namespace velmox::model
