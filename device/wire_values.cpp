// Value encodings of command payloads, computed in exact decimal arithmetic.
#include "device/wire_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

#include "model/delay_resolution.h"

namespace velmox::device::wire {
namespace {

constexpr std::int64_t kSaturate = std::numeric_limits<std::int64_t>::max() / 16;

// A decimal truncated toward zero at some number of fraction digits: its sign,
// its magnitude in those units and whether any non-zero digit was cut off.
struct Truncated {
  bool negative = false;
  std::int64_t units = 0;
  bool remainder = false;

  std::int64_t Signed() const { return negative ? -units : units; }
};

// `text` is a plain fixed-notation number ("-12.5", "0.7", "28852").
Truncated TruncateText(std::string_view text, int digits) {
  Truncated out;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    out.negative = true;
    ++i;
  }
  std::int64_t units = 0;
  bool saturated = false;
  auto push_digit = [&](char c) {
    if (saturated) return;
    units = units * 10 + (c - '0');
    if (units > kSaturate) saturated = true;
  };
  for (; i < text.size() && text[i] != '.'; ++i) push_digit(text[i]);
  if (i < text.size() && text[i] == '.') ++i;
  int taken = 0;
  for (; i < text.size(); ++i) {
    if (taken < digits) {
      push_digit(text[i]);
      ++taken;
    } else if (text[i] != '0') {
      out.remainder = true;
    }
  }
  for (; taken < digits; ++taken) push_digit('0');
  out.units = saturated ? kSaturate : units;
  if (out.units == 0 && !out.remainder) out.negative = false;
  return out;
}

template <class F>
Truncated TruncateValue(F value, int digits) {
  if (!std::isfinite(value)) return {};
  // Shortest fixed notation that reads back as the same value: the decimal
  // the caller wrote. Float needs < 64 characters, double < 330.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc{}) return {};
  return TruncateText(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)),
                      digits);
}

std::int64_t Pow10(int digits) {
  std::int64_t p = 1;
  for (int i = 0; i < digits; ++i) p *= 10;
  return p;
}

int ClampDigits(int digits) {
  return digits < 0 ? 0 : (digits > 6 ? 6 : digits);
}

}  // namespace

std::int64_t ScaledDecimal(double value, int digits) {
  return TruncateValue(value, ClampDigits(digits)).Signed();
}

std::int64_t ScaledDecimal(float value, int digits) {
  return TruncateValue(value, ClampDigits(digits)).Signed();
}

std::int64_t ScaledDecimalWithOffset(float value, int offset, int digits) {
  digits = ClampDigits(digits);
  const Truncated t = TruncateValue(value, digits);
  const std::int64_t base = static_cast<std::int64_t>(offset) * Pow10(digits) + t.Signed();
  if (!t.remainder) return base;
  // The digits cut off pull the exact sum toward the value's sign; truncation
  // toward zero of the sum moves by one unit when that crosses the base.
  if (!t.negative && base < 0) return base + 1;
  if (t.negative && base > 0) return base - 1;
  return base;
}

std::int64_t RoundHalfAwayFromZero(float value) {
  const Truncated t = TruncateValue(value, 1);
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

float WholePlusFraction(int whole, int fraction, int denominator) {
  if (denominator <= 0) return static_cast<float>(whole);
  return static_cast<float>(
      static_cast<double>(static_cast<std::int64_t>(whole) * denominator + fraction) / denominator);
}

float EqGain(std::uint8_t gain_byte, std::uint8_t tenths) {
  const int units = (gain_byte & 0x1F) * 10 + tenths - 180;
  return static_cast<float>(units / 10.0);
}

float Level(std::uint8_t whole, std::uint8_t tenths) {
  const int units = static_cast<int>(whole) * 10 + tenths - 1000;
  return static_cast<float>(units / 10.0);
}

}  // namespace velmox::device::wire
