// Value encodings of command payloads, computed in exact decimal arithmetic.
#include "device/wire_values.h"

#include <limits>

#include "model/decimal_digits.h"
#include "model/delay_resolution.h"

namespace velmox::device::wire {
namespace {

// The cap leaves headroom: an int offset times 10^6 is about 2.1e15 at most, so adding it to a
// capped value cannot overflow.
constexpr std::int64_t kSaturate = std::numeric_limits<std::int64_t>::max() / 16;

// The value keeps its own type, since the shortest decimal of 0.1f is 0.1, but that of the same
// number widened to double is longer.
template <class F>
model::DecimalDigits TruncateValue(F value, int digits) {
  return model::ReadShortestDecimal(value, digits, kSaturate);
}

std::int64_t Pow10(int digits) {
  std::int64_t p = 1;
  for (int i = 0; i < digits; ++i) p *= 10;
  return p;
}

// Holding digits to 0..6 keeps Pow10 at a million or less.
int ClampDigits(int digits) {
  return digits < 0 ? 0 : (digits > 6 ? 6 : digits);
}

}  // namespace

std::int64_t ScaledDecimal(double value, int digits) {
  return TruncateValue(value, ClampDigits(digits)).Cut();
}

std::int64_t ScaledDecimal(float value, int digits) {
  return TruncateValue(value, ClampDigits(digits)).Cut();
}

// For -0.25 with offset 18 and one digit the base is 180 - 2 = 178. The exact sum is 177.5, so the
// cut-off remainder brings the result to 177.
std::int64_t ScaledDecimalWithOffset(float value, int offset, int digits) {
  digits = ClampDigits(digits);
  const model::DecimalDigits t = TruncateValue(value, digits);
  const std::int64_t base = static_cast<std::int64_t>(offset) * Pow10(digits) + t.Cut();
  if (!t.remainder) return base;
  // The digits cut off pull the exact sum toward the value's sign; truncation
  // toward zero of the sum moves by one unit when that crosses the base.
  if (!t.negative && base < 0) return base + 1;
  if (t.negative && base > 0) return base - 1;
  return base;
}

// The first decimal alone settles the rounding, and the sign is put back last: -2.5 has 25 units,
// gives 3 and returns -3.
std::int64_t RoundHalfAwayFromZero(float value) {
  const model::DecimalDigits t = TruncateValue(value, 1);
  std::int64_t whole = t.units / 10;
  if (t.units % 10 >= 5) ++whole;
  return t.negative ? -whole : whole;
}

std::array<std::uint8_t, 2> EqGainPair(float gain_db, int band_type) {
  const std::int64_t tenths = ScaledDecimalWithOffset(gain_db, 18, 1);
  const std::int64_t whole = tenths / 10;
  return {static_cast<std::uint8_t>((LowByte(whole) & 0x1F) | (LowByte(band_type) << 5)),
          LowByte(tenths % 10)};
}

std::array<std::uint8_t, 2> QShort(float q) {
  const std::int64_t tenths = ScaledDecimal(q, 1);
  return {LowByte(tenths / 10), LowByte(tenths % 10)};
}

// A Q of 0.707 becomes 0, 0x02, 0xC3: the whole part, then 707 with its high byte first.
std::array<std::uint8_t, 3> QExtended(float q) {
  const std::int64_t thousandths = ScaledDecimal(q, 3);
  const auto fraction = BigEndian16(thousandths % 1000);
  return {LowByte(thousandths / 1000), fraction[0], fraction[1]};
}

std::array<std::uint8_t, 3> DelayTriple(float ms) {
  // The one rounding of a delay, which the texts that show it share.
  const std::int64_t us = model::DelayMicroseconds(ms);
  const auto fraction = BigEndian16(us % 1000);
  return {LowByte(us / 1000), fraction[0], fraction[1]};
}

std::array<std::uint8_t, 2> WholeAndTenthsWithOffset(float value, int offset) {
  const std::int64_t tenths = ScaledDecimalWithOffset(value, offset, 1);
  return {LowByte(tenths / 10), LowByte(tenths % 10)};
}

std::uint8_t TrimByte(float db) {
  return LowByte(ScaledDecimal(db, 0));
}

// Division and remainder both keep the sign, so -1.25 gives -1 and -25, sent as 0xFF and 0xE7.
std::array<std::uint8_t, 2> TrimTwoBytes(float db) {
  const std::int64_t hundredths = ScaledDecimal(db, 2);
  return {LowByte(hundredths / 100), LowByte(hundredths % 100)};
}

std::array<std::uint8_t, 2> WholeAndTenths(float value) {
  const std::int64_t tenths = ScaledDecimal(value, 1);
  return {LowByte(tenths / 10), LowByte(tenths % 10)};
}

std::array<std::uint8_t, 2> ReleaseSecondsAndTenths(std::uint32_t release_ms) {
  // Rounded to the tenth before it is split: 250 ms is 0.3 s, and 1950 ms
  // is 2.0 s rather than 1 s and a tenths digit of 10.
  const std::uint64_t tenths = (static_cast<std::uint64_t>(release_ms) + 50) / 100;
  return {LowByte(static_cast<std::int64_t>(tenths / 10)),
          LowByte(static_cast<std::int64_t>(tenths % 10))};
}

// A denominator of zero or less drops the fraction instead of dividing by it.
float WholePlusFraction(int whole, int fraction, int denominator) {
  if (denominator <= 0) return static_cast<float>(whole);
  return static_cast<float>(
      static_cast<double>(static_cast<std::int64_t>(whole) * denominator + fraction) / denominator);
}

float EqGain(std::uint8_t gain_byte, std::uint8_t tenths) {
  const int units = (gain_byte & 0x1F) * 10 + tenths - 180;
  return static_cast<float>(units / 10.0);
}

// The offset is 100: bytes 97 and 5 give 975 - 1000 = -25 tenths, or -2.5.
float Level(std::uint8_t whole, std::uint8_t tenths) {
  const int units = static_cast<int>(whole) * 10 + tenths - 1000;
  return static_cast<float>(units / 10.0);
}

}  // namespace velmox::device::wire
