// Values with their units: rounding to the unit's precision, the gap before
// the symbol (a thin space, U+2009), and the texts no number can break.
#include "model/unit_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmox::model {
namespace {

TEST(UnitText, values_round_to_the_given_decimals_and_carry_their_unit) {
  const struct {
    double value;
    Unit unit;
    int decimals;
    const char* text;
  } cases[] = {
      {0.62f, Unit::kMetres, 2, "0.62\u2009m"},  // a float distance, not "0.620000"
      {1.005, Unit::kMetres, 2, "1.00\u2009m"},  // 1.005 is 1.00499... in binary
      {0.125, Unit::kMetres, 2, "0.13\u2009m"},  // an exact half rounds away from zero
      {-0.125, Unit::kDecibel, 2, "-0.13\u2009dB"},
      {-3, Unit::kDecibel, 0, "-3\u2009dB"},
      {-59, Unit::kDecibelMicrovolt, 0, "-59\u2009dBu"},
      {-0.04, Unit::kDecibel, 1, "0.0\u2009dB"},  // never "-0.0"
      {119.6, Unit::kMilliseconds, 0, "120\u2009ms"},
      {20000, Unit::kHertz, 0, "20000\u2009Hz"},
      {7, Unit::kSeconds, 0, "7\u2009s"},
      {43.4, Unit::kCentimetres, 0, "43\u2009cm"},
      {17.25, Unit::kInches, 1, "17.3\u2009in"},
      {50, Unit::kPercent, 0, "50%"},  // joined: no gap before % and °
      {180, Unit::kDegrees, 0, "180\u00b0"},
      {2.5, Unit::kNone, 1, "2.5"},
      {4, Unit::kRatio, 1, "4.0:1"},                      // a ratio joins its ":1" too
      {1.23456789, Unit::kMetres, 9, "1.234568\u2009m"},  // decimals held to 6
      {1.5, Unit::kMetres, -2, "2\u2009m"},               // and to 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValueWithUnit(c.value, c.unit, c.decimals), c.text)
        << c.value << " with " << c.decimals << " decimals";
  }
}

// A bare number with decimals rounds as printf does, and a number that
// shows as zero shows no sign.
TEST(UnitText, a_fixed_number_that_shows_zero_has_no_sign) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {-0.0, 3, "0.000"},
      {-0.0, 0, "0"},
      {-0.04, 1, "0.0"},
      {-0.0004, 3, "0.000"},
      {-0.4, 0, "0"},
      {-0.05, 1, "-0.1"},
      {-1.5, 1, "-1.5"},
      {0.125, 2, "0.12"},
      {2.0f, 3, "2.000"},
      {-12.0, 1, "-12.0"},
      {1e20, 0, "100000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedText(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
}

TEST(UnitText, each_unit_has_the_precision_a_person_reads) {
  const struct {
    Unit unit;
    double value;
    const char* text;
  } cases[] = {
      {Unit::kMetres, 0.620000, "0.62\u2009m"}, {Unit::kDecibel, -2.96, "-3.0\u2009dB"},
      {Unit::kHertz, 1000.4, "1000\u2009Hz"},   {Unit::kMilliseconds, 300.2, "300\u2009ms"},
      {Unit::kSeconds, 7.04, "7.0\u2009s"},     {Unit::kCentimetres, 95.5, "96\u2009cm"},
      {Unit::kInches, 6.66, "6.7\u2009in"},     {Unit::kPercent, 99.5, "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueWithUnit(c.value, c.unit), c.text) << c.text;
}

TEST(UnitText, a_value_that_is_not_a_number_shows_a_dash_and_its_unit) {
  EXPECT_EQ(ValueWithUnit(std::numeric_limits<double>::quiet_NaN(), Unit::kMetres),
            "\u2013\u2009m");
  EXPECT_EQ(ValueWithUnit(std::numeric_limits<double>::infinity(), Unit::kDecibel, 1),
            "\u2013\u2009dB");
  EXPECT_EQ(ValueWithUnit(-std::numeric_limits<double>::infinity(), Unit::kNone), "\u2013");
}

TEST(UnitText, the_delay_unit_choice_names_its_unit) {
  EXPECT_EQ(UnitSymbol(DelayUnit(0)), "ms");
  EXPECT_EQ(UnitSymbol(DelayUnit(1)), "cm");
  EXPECT_EQ(UnitSymbol(DelayUnit(2)), "in");
  EXPECT_EQ(UnitSymbol(DelayUnit(7)), "ms");  // as the delays read any other choice
  EXPECT_EQ(UnitSymbol(DelayUnit(-1)), "ms");
}

}  // namespace
}  // namespace velmox::model
