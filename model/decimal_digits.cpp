// The digits of a number as its writer gave them.
#include "model/decimal_digits.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace velmox::model {
namespace {

// Turns a number into decimal digits cut at a chosen fraction digit, keeping enough about the cut
// part to round later. A float or double is first printed in fixed notation and then parsed by
// ReadFixedDecimal like any text, so both inputs are cut alike.
template <class F>
DecimalDigits ReadShortest(F value, int fraction_digits, std::int64_t saturate) {
  if (!std::isfinite(value)) return {};
  // Shortest fixed notation that reads back as the same value: the decimal
  // the caller wrote. A float needs fewer than 64 characters, a double fewer
  // than 330.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc{}) return {};
  return ReadFixedDecimal(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)),
                          fraction_digits, saturate);
}

}  // namespace

std::int64_t DecimalDigits::Rounded(std::int64_t saturate) const {
  std::int64_t magnitude = units;
  // 12.345 kept to two digits has units 1234 and first_cut 5, so it gives 1235. This step can pass
  // the limit, so the cap has to follow it.
  if (!saturated && first_cut >= 5) ++magnitude;
  if (saturated || magnitude > saturate) magnitude = saturate;
  return negative ? -magnitude : magnitude;
}

DecimalDigits ReadFixedDecimal(std::string_view text, int fraction_digits, std::int64_t saturate) {
  DecimalDigits out;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    out.negative = true;
    ++i;
  }
  std::int64_t units = 0;
  const auto push_digit = [&](char c) {
    if (out.saturated) return;
    units = units * 10 + (c - '0');
    // Checked after each digit, so units is within the limit before the next multiplication by
    // ten.
    if (units > saturate) out.saturated = true;
  };
  for (; i < text.size() && text[i] != '.'; ++i) push_digit(text[i]);
  if (i < text.size() && text[i] == '.') ++i;
  int taken = 0;
  bool first = true;
  for (; i < text.size(); ++i) {
    if (taken < fraction_digits) {
      push_digit(text[i]);
      ++taken;
      continue;
    }
    if (first) out.first_cut = text[i] - '0';
    first = false;
    if (text[i] != '0') out.remainder = true;
  }
  // A short fraction is padded to full scale: "2.5" at three digits becomes 2500.
  for (; taken < fraction_digits; ++taken) push_digit('0');
  out.units = out.saturated ? saturate : units;
  // "-0.0004" at three digits keeps its sign with units 0, because a nonzero digit was cut.
  if (out.units == 0 && !out.remainder) out.negative = false;
  return out;
}

DecimalDigits ReadShortestDecimal(float value, int fraction_digits, std::int64_t saturate) {
  return ReadShortest(value, fraction_digits, saturate);
}

DecimalDigits ReadShortestDecimal(double value, int fraction_digits, std::int64_t saturate) {
  return ReadShortest(value, fraction_digits, saturate);
}

}  // namespace velmox::model
