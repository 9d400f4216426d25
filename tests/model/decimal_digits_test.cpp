// The digits of a number as written: cut toward zero at some fraction
// digits, with the first digit cut off and whether anything was.
#include "model/decimal_digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace velmox::model {
namespace {

constexpr std::int64_t kNoCap = std::numeric_limits<std::int64_t>::max() / 16;

TEST(DecimalDigits, text_is_cut_toward_zero_and_tells_what_it_cut) {
  struct Case {
    const char* text;
    int digits;
    std::int64_t cut;
    int first_cut;
    bool remainder;
    std::int64_t rounded;
  };
  const Case cases[] = {
      {"2.4999", 3, 2499, 9, true, 2500},  {"2.0005", 3, 2000, 5, true, 2001},
      {"2.0004", 3, 2000, 4, true, 2000},  {"2.5", 3, 2500, 0, false, 2500},
      {"-12.5", 0, -12, 5, true, -13},     {"-12.4", 0, -12, 4, true, -12},
      {"28852", 2, 2885200, 0, false, 2885200}, {"0.7", 0, 0, 7, true, 1},
      {"-0.000", 2, 0, 0, false, 0},       {"-0.0001", 3, 0, 1, true, 0},
      {"-0.0005", 3, 0, 5, true, -1},      {"7.10000", 1, 71, 0, false, 71},
      {"7.1001", 1, 71, 0, true, 71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DecimalDigits d = ReadFixedDecimal(c.text, c.digits, kNoCap);
    EXPECT_EQ(d.Cut(), c.cut);
    EXPECT_EQ(d.first_cut, c.first_cut);
    EXPECT_EQ(d.remainder, c.remainder);
    EXPECT_EQ(d.Rounded(kNoCap), c.rounded);
    EXPECT_FALSE(d.saturated);
  }
}

TEST(DecimalDigits, zero_cut_from_zeros_has_no_sign_but_a_cut_fraction_keeps_it) {
  EXPECT_FALSE(ReadFixedDecimal("-0.000", 3, kNoCap).negative);
  EXPECT_FALSE(ReadShortestDecimal(-0.0f, 3, kNoCap).negative);
  // The sign of a cut fraction still pulls an offset sum toward it.
  EXPECT_TRUE(ReadFixedDecimal("-0.0001", 3, kNoCap).negative);
}

TEST(DecimalDigits, a_number_beyond_the_cap_stops_there_and_is_never_rounded_past_it) {
  const DecimalDigits d = ReadFixedDecimal("99999999999.9", 3, 86'400'000'000LL);
  EXPECT_TRUE(d.saturated);
  EXPECT_EQ(d.Cut(), 86'400'000'000LL);
  EXPECT_EQ(d.Rounded(86'400'000'000LL), 86'400'000'000LL);
  EXPECT_EQ(ReadFixedDecimal("-99999999999.9", 3, 86'400'000'000LL).Cut(), -86'400'000'000LL);
  // Just below the cap, a rounding up stops at it.
  EXPECT_EQ(ReadFixedDecimal("86399999.9999", 3, 86'400'000'000LL).Rounded(86'400'000'000LL),
            86'400'000'000LL);
}

TEST(DecimalDigits, a_value_is_read_from_its_shortest_decimal_not_its_binary_neighbour) {
  // 2.0005f is 2.00049996 in binary; its writer wrote 2.0005.
  EXPECT_EQ(ReadShortestDecimal(2.0005f, 3, kNoCap).first_cut, 5);
  EXPECT_EQ(ReadShortestDecimal(0.1, 1, kNoCap).Cut(), 1);
  EXPECT_FALSE(ReadShortestDecimal(0.1, 1, kNoCap).remainder);
  EXPECT_EQ(ReadShortestDecimal(std::numeric_limits<float>::quiet_NaN(), 2, kNoCap).Cut(), 0);
  EXPECT_EQ(ReadShortestDecimal(-std::numeric_limits<double>::infinity(), 2, kNoCap).Cut(), 0);
}

// Over values no one picked: the cut of a number written with up to six
// fraction digits is the integer those digits make, and the rounding moves
// it by one unit exactly when the first cut digit is five or more.
TEST(DecimalDigits, random_written_numbers_cut_and_round_by_their_digits) {
  std::mt19937_64 random(20261217);
  std::uniform_int_distribution<std::int64_t> whole(0, 99'999);
  std::uniform_int_distribution<int> digit(0, 9), keep(0, 4), extra(0, 3);
  for (int round = 0; round < 20'000; ++round) {
    const bool negative = (round & 1) != 0;
    const std::int64_t w = whole(random);
    const int kept = keep(random), more = extra(random);
    std::string fraction;
    for (int i = 0; i < kept + more; ++i) fraction += static_cast<char>('0' + digit(random));
    const std::string text =
        (negative ? "-" : "") + std::to_string(w) + (fraction.empty() ? "" : "." + fraction);
    SCOPED_TRACE(text);
    std::int64_t expected = w;
    for (int i = 0; i < kept; ++i) expected = expected * 10 + (fraction[static_cast<std::size_t>(i)] - '0');
    const int first = more > 0 ? fraction[static_cast<std::size_t>(kept)] - '0' : 0;
    const DecimalDigits d = ReadFixedDecimal(text, kept, kNoCap);
    EXPECT_EQ(d.units, expected);
    EXPECT_EQ(d.first_cut, first);
    EXPECT_EQ(d.Rounded(kNoCap), (negative ? -1 : 1) * (expected + (first >= 5 ? 1 : 0)));
  }
}

}  // namespace
}  // namespace velmox::model
