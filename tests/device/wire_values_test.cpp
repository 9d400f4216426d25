// Value encodings: the decimal the user set goes out exactly at wire
// precision, and what the unit sends back decodes to that same value.
#include "device/wire_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace velmox::device::wire {
namespace {

// Accepts the encoders' results whatever their length, so one table can hold one-, two- and
// three-byte encodings as text such as "1C 03 54".
template <class Bytes>
std::string Hex(const Bytes& bytes) {
  std::string out;
  // Two hex digits, a space and the terminating null fill the four chars exactly; a longer format
  // would be cut by snprintf.
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  // The last byte leaves a trailing space that would break the comparison. An empty input has
  // none, and pop_back on an empty string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

// `actual` is a std::string, so EXPECT_EQ compares text with the literal; two char pointers would
// be compared by address.
struct EncodingCase {
  const char* what;
  std::string actual;
  const char* expected;
};

TEST(WireValues, encodings_send_the_decimal_the_user_set) {
  // Fractions sit in their own bytes: Q 28.852 is 28 (1C) and 852 (03 54). Gain is offset by 18
  // and shares its first byte with the band type in the top three bits: -3.5 dB type 1 is 14.5, so
  // 0E | 20 = 2E, then 05. Level is offset by 100: -12.5 becomes 87.5, or 57 05. Signed pairs
  // carry the sign in both bytes, as two's complement: -12.5 is F4 (-12) and FB (-5).
  const std::vector<EncodingCase> cases = {
      // Values that binary floats cannot hold exactly: a naive truncation of
      // value * scale sends the digit below.
      {"Q 28.852 extended", Hex(QExtended(28.852f)), "1C 03 54"},
      {"Q 0.7 extended", Hex(QExtended(0.7f)), "00 02 BC"},
      {"Q 4.25 extended", Hex(QExtended(4.25f)), "04 00 FA"},
      {"Q 4.25 short keeps the tenths digit", Hex(QShort(4.25f)), "04 02"},
      {"Q 28.852 short", Hex(QShort(28.852f)), "1C 08"},
      {"delay 0.7 ms", Hex(DelayTriple(0.7f)), "00 02 BC"},
      {"delay 5.5 ms", Hex(DelayTriple(5.5f)), "05 01 F4"},
      {"delay 14.999 ms", Hex(DelayTriple(14.999f)), "0E 03 E7"},
      {"delay 0 ms", Hex(DelayTriple(0.0f)), "00 00 00"},
      {"gain -3.7 dB type 0", Hex(EqGainPair(-3.7f, 0)), "0E 03"},
      {"gain -3.5 dB type 1", Hex(EqGainPair(-3.5f, 1)), "2E 05"},
      {"gain -18 dB leaves low bits 0", Hex(EqGainPair(-18.0f, 0)), "00 00"},
      {"gain +13.5 dB", Hex(EqGainPair(13.5f, 0)), "1F 05"},
      {"gain +1.1 dB type 3", Hex(EqGainPair(1.1f, 3)), "73 01"},
      {"gain -0.05 dB truncates the sum 17.95", Hex(EqGainPair(-0.05f, 0)), "11 09"},
      {"level -12.5", Hex(LevelPair(-12.5f)), "57 05"},
      {"level -60.3", Hex(LevelPair(-60.3f)), "27 07"},
      {"trim -3.7 one byte", Hex(std::array<std::uint8_t, 1>{TrimByte(-3.7f)}), "FD"},
      {"trim -3.75 two bytes", Hex(TrimTwoBytes(-3.75f)), "FD B5"},
      {"trim 2.3 two bytes", Hex(TrimTwoBytes(2.3f)), "02 1E"},
      {"ratio 4.5", Hex(WholeAndTenths(4.5f)), "04 05"},
      {"threshold -12.5 signed", Hex(WholeAndTenths(-12.5f)), "F4 FB"},
      {"threshold -0.3 signed", Hex(WholeAndTenths(-0.3f)), "00 FD"},
      {"release 1500 ms", Hex(ReleaseSecondsAndTenths(1500)), "01 05"},
      {"release 300 ms", Hex(ReleaseSecondsAndTenths(300)), "00 03"},
      {"release 700 ms", Hex(ReleaseSecondsAndTenths(700)), "00 07"},
      // Rounded to the nearest tenth of a second before it is split.
      {"release 250 ms", Hex(ReleaseSecondsAndTenths(250)), "00 03"},
      {"release 249 ms", Hex(ReleaseSecondsAndTenths(249)), "00 02"},
      {"release 1950 ms", Hex(ReleaseSecondsAndTenths(1950)), "02 00"},
      {"release 20 ms", Hex(ReleaseSecondsAndTenths(20)), "00 00"},
      {"release 65535 ms", Hex(ReleaseSecondsAndTenths(65535)), "41 05"},
      {"frequency 1000 Hz", Hex(FrequencyWord(1000)), "03 E8"},
      {"frequency 20000 Hz", Hex(FrequencyWord(20000)), "4E 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(WireValues, main_volume_rounds_halves_away_from_zero) {
  EXPECT_EQ(RoundHalfAwayFromZero(12.5f), 13);
  EXPECT_EQ(RoundHalfAwayFromZero(12.4f), 12);
  // Adding 0.5 and taking the floor would give -12 here.
  EXPECT_EQ(RoundHalfAwayFromZero(-12.5f), -13);
  // Rounded once from the full value; going through tenths first could reach -12.5 and then -13.
  EXPECT_EQ(RoundHalfAwayFromZero(-12.45f), -12);
  EXPECT_EQ(RoundHalfAwayFromZero(0.0f), 0);
}

TEST(WireValues, scaled_decimal_truncates_toward_zero_and_survives_odd_input) {
  EXPECT_EQ(ScaledDecimal(4.2567f, 3), 4256)
      << "digits past the wire precision are cut, not rounded";
  EXPECT_EQ(ScaledDecimal(-4.2567f, 3), -4256);
  EXPECT_EQ(ScaledDecimal(1e-20f, 3), 0);
  // NaN and infinity have no digits to scale and give 0, unlike the huge but finite value below.
  EXPECT_EQ(ScaledDecimal(std::numeric_limits<float>::quiet_NaN(), 3), 0);
  EXPECT_EQ(ScaledDecimal(std::numeric_limits<float>::infinity(), 3), 0);
  EXPECT_GT(ScaledDecimal(3.0e38f, 3), 0) << "huge values saturate instead of overflowing";
  // A tiny negative value below 18 truncates to 17.9, not 18.0.
  EXPECT_EQ(ScaledDecimalWithOffset(-1e-12f, 18, 1), 179);
  // The sum -2.05 scales to -20.5 and is cut toward zero; a floor would give -21. A sum below zero
  // stays negative rather than being clamped.
  EXPECT_EQ(ScaledDecimalWithOffset(-20.05f, 18, 1), -20);
}

TEST(WireValues, decoding_returns_the_value_that_was_encoded) {
  // Exact float equality holds because no value here has more than three decimals, so the encoding
  // cuts nothing off.
  for (float q : {0.5f, 0.7f, 1.414f, 4.25f, 10.0f, 28.852f}) {
    const auto b = QExtended(q);
    EXPECT_EQ(WholePlusFraction(b[0], (b[1] << 8) | b[2], 1000), q) << q;
  }
  for (float ms : {0.0f, 0.7f, 1.001f, 5.5f, 14.999f}) {
    const auto b = DelayTriple(ms);
    EXPECT_EQ(WholePlusFraction(b[0], (b[1] << 8) | b[2], 1000), ms) << ms;
  }
  // With the offset of 18 these span 0.0 to 31.9, so the whole part just fits the five bits below
  // the band type.
  for (float gain : {-18.0f, -3.7f, -0.1f, 0.0f, 2.3f, 13.9f}) {
    const auto b = EqGainPair(gain, 2);
    // The type bits must be masked off first: 2.3 dB type 2 is sent as 54 03, and 54 without its
    // top bits is 14, or 20, giving 20.3 - 18.
    EXPECT_EQ(EqGain(b[0], b[1]), gain) << gain;
    EXPECT_EQ(b[0] >> 5, 2) << "band type in the top bits";
  }
  // The offset of 100 puts the lowest level at 00 00 and 6.1 at 6A 01.
  for (float level : {-100.0f, -60.3f, -12.5f, 0.0f, 6.1f}) {
    const auto b = LevelPair(level);
    EXPECT_EQ(Level(b[0], b[1]), level) << level;
  }
}

}  // namespace
}  // namespace velmox::device::wire
