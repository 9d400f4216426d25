// The value field's number rules: the leading number counts, non-numbers and
// non-finite numbers count as 0, and every conversion is held first.
#include "dialogs/value_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmox::dialogs {
namespace {

TEST(ValueField, decimal_text_reads_its_leading_number) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"12dB", 12},
      {"-12.34dB", -12.34},
      {" +3.5", 3.5},
      {"-.5", -0.5},
      {"1e3ms", 1000},
      {"abc", 0},
      {"", 0},
      {"--3", 0},
      {"nan", 0},
      {"-nan", 0},
      {"inf", 0},
      {"-infinity", 0},
      {"1e400", 0},
      {"1e40", 1e40},
      {"250 ms", 250},
      {"0x10", 0},
      // What the windows show reads back as its value.
      {"-20.5\u2009dB", -20.5},
      {"4.0:1", 4},
      {"50%", 50},
      {"120\u2009ms", 120},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

TEST(ValueField, integer_text_reads_its_leading_digits_and_saturates) {
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"12dB", 12},
      {"250 ms", 250},
      {"250\u2009ms", 250},
      {"-3\u2009dB", -3},
      {"-3", -3},
      {"7.9", 7},
      {"abc", 0},
      {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-99999999999999999999999", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

TEST(ValueField, conversions_are_held_before_they_happen) {
  EXPECT_EQ(Hold(std::nan(""), -5, 5), -5);
  EXPECT_EQ(Hold(1e40, -5, 5), 5);
  EXPECT_EQ(TruncToInt(1e40), std::numeric_limits<int>::max());
  EXPECT_EQ(TruncToInt(-1e40), std::numeric_limits<int>::min());
  EXPECT_EQ(TruncToInt(std::nan("")), std::numeric_limits<int>::min());
  EXPECT_EQ(TruncToInt(-7.9), -7);
  EXPECT_EQ(RoundToInt(-2.5), -3);
  EXPECT_EQ(RoundToInt(24.4), 24);
}

}  // namespace
}  // namespace velmox::dialogs
