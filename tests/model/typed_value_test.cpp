// Typed values: a number with nothing but blanks and the edit's own unit
// around it is a value; every other text is refused, never read as 0 or as
// the digits before a stray character.
#include "model/typed_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace velmox::model {
namespace {

constexpr std::optional<double> kRefused = std::nullopt;

TEST(TypedValue, a_number_with_the_edits_own_unit_or_none_is_its_value) {
  const struct {
    const char* text;
    const char* unit;
    std::optional<double> value;
  } cases[] = {
      {"60", "dB", 60},
      {"-6", "dB", -6},
      {"+6", "dB", 6},
      {"-6dB", "dB", -6},             // as the main page writes it
      {"-3\u2009dB", "dB", -3},       // as the windows write it (thin space)
      {"-3.5 db", "dB", -3.5},        // any letter case, an ASCII space
      {"  12.25 DB  ", "dB", 12.25},  // blanks around
      {"7\u00a0ms\u202f", "ms", 7},   // no-break spaces
      {".5", "", 0.5},                // no digit before the point
      {"5.", "", 5},                  // none after it
      {"1e3", "ms", 1000},            // an exponent
      {"1e40", "", 1e40},             // beyond any range: the caller holds it
      {"2.0:1", ":1", 2},             // a ratio's joined unit
      {"50%", "%", 50},
      {"-40\u2009dBu", "dBu", -40},
      {"2.000 ms", "ms", 2},
      {"", "dB", kRefused},     // an empty field
      {"   ", "dB", kRefused},  // blanks only
      {"abc", "dB", kRefused},  // no digits
      {"dB", "dB", kRefused},   // a unit without a number
      {"-", "dB", kRefused},    // a sign without digits
      {".", "", kRefused},
      {"2,5", "dB", kRefused},      // a comma is no decimal point here, and no end
      {"2.5.1", "", kRefused},      // a second point
      {"12 dB 3", "dB", kRefused},  // something after the unit
      {"12 ms", "dB", kRefused},    // another unit
      {"12 dBu", "dB", kRefused},   // a longer one
      {"12 d", "dB", kRefused},     // a part of it
      {"12", "", 12},
      {"12 Hz", "", kRefused},  // a unit where the edit has none
      {"--5", "", kRefused},
      {"5-", "", kRefused},
      {"inf", "", kRefused},
      {"nan", "", kRefused},
      {"1e999", "", kRefused},  // beyond the double range
      {"2e", "", kRefused},     // an exponent without digits
      {"0x10", "", kRefused},
      {"\u2212"
       "5",
       "", kRefused},  // only ASCII signs
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadTypedValue(c.text, c.unit), c.value) << '"' << c.text << "\" in " << c.unit;
  }
}

TEST(TypedValue, the_unit_of_a_unit_text_is_its_symbol) {
  EXPECT_EQ(ReadTypedValue("4.0:1", Unit::kRatio), 4.0);
  EXPECT_EQ(ReadTypedValue("20\u2009ms", Unit::kMilliseconds), 20.0);
  EXPECT_EQ(ReadTypedValue("20\u2009ms", Unit::kSeconds), kRefused);
  EXPECT_EQ(ReadTypedValue("17.3 in", Unit::kInches), 17.3);
  EXPECT_EQ(ReadTypedValue("5", Unit::kNone), 5.0);
}

TEST(TypedValue, a_frequency_may_count_thousands_with_k) {
  const struct {
    const char* text;
    std::optional<double> hz;
  } cases[] = {
      {"80", 80},        {"80Hz", 80},        {"3500\u2009Hz", 3500}, {"12k", 12000},
      {"12K", 12000},    {"1k5", 1500},       {"2k5Hz", 2500},        {"2.5k", 2500},
      {"2.5 kHz", 2500}, {"20000 hz", 20000}, {"", kRefused},         {"k5", kRefused},
      {"K", kRefused},   {"2k55", kRefused},  {"2.5k5", kRefused},    {"2,5k", kRefused},
      {"2kk", kRefused}, {"80 dB", kRefused}, {"abc", kRefused},      {"1e3", 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadTypedFrequency(c.text), c.hz) << '"' << c.text << '"';
}

// A typed zero is zero whatever sign stands before it: what reads it never
// stores or shows "-0".
TEST(TypedValue, a_zero_is_read_without_a_sign) {
  for (const char* text : {"-0", "-0.0", "-.0", "-0e5", "-0 dB", "-0.000\u2009dB"}) {
    const std::optional<double> value = ReadTypedValue(text, "dB");
    ASSERT_EQ(value, 0.0) << '"' << text << '"';
    EXPECT_FALSE(std::signbit(*value)) << '"' << text << '"';
  }
  for (const char* text : {"-0", "-0k", "-0.0 Hz"}) {
    const std::optional<double> hz = ReadTypedFrequency(text);
    ASSERT_EQ(hz, 0.0) << '"' << text << '"';
    EXPECT_FALSE(std::signbit(*hz)) << '"' << text << '"';
  }
  // The sign still counts where the number is not zero.
  EXPECT_EQ(ReadTypedValue("-0.5"), -0.5);
  EXPECT_EQ(ReadTypedFrequency("-0k5"), -500.0);
}

TEST(TypedValue, a_memory_word_is_hexadecimal_after_0x_else_a_whole_decimal) {
  constexpr std::optional<std::uint32_t> kNoWord = std::nullopt;
  const struct {
    const char* text;
    std::optional<std::uint32_t> word;
  } cases[] = {
      {"0x00001000", 0x1000},  // as the console shows it
      {"0X1f", 31},            // either letter case
      {" 0xffffffff ", 0xFFFFFFFFu},
      {"0x000000001", 1},  // leading zeros beyond eight digits
      {"0x00000000DEADBEEF", 0xDEADBEEFu},
      {"0x00000000000000001", 1},
      {"000000000000004096", 4096},
      {"4096", 4096},  // a decimal number
      {"010", 10},     // a leading 0 is no octal mark
      {"1e3", 1000},
      {"1.5e1", 15},  // a point and an exponent that make a whole number
      {"4096.000", 4096},
      {"4.294967295e9", 0xFFFFFFFFu},
      {"4294967295", 0xFFFFFFFFu},
      {"-0", 0},
      {"", kNoWord},  // an empty field
      {"abc", kNoWord},
      {"0x", kNoWord},  // a prefix without digits
      {"0xg1", kNoWord},
      {"12abc", kNoWord},  // digits before a stray character
      {"0x12 34", kNoWord},
      {"-5", kNoWord},  // no negative word
      {"-0x5", kNoWord},
      {"1.5", kNoWord},  // no fraction, however small, even where a double has none
      {"4294967295.0000001", kNoWord},
      {"0.99999999999999999999", kNoWord},
      {"1.00000000000000000001", kNoWord},
      {"1e-30", kNoWord},
      {"1.25e1", kNoWord},
      {"-0.5", kNoWord},
      {"4294967296", kNoWord},  // beyond 32 bits: refused, not wrapped
      {"0x100000000", kNoWord},
      {"0x0000000100000000", kNoWord},
      {"4294967295.9999999999", kNoWord},
      {"4.2949672951e9", kNoWord},
      {"1e999999999999999999999", kNoWord},
      {"2,5", kNoWord},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadTypedWord(c.text), c.word) << '"' << c.text << '"';
}

}  // namespace
}  // namespace velmox::model
