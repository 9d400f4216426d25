// A delay at the unit's resolution (whole microseconds).
#include "model/delay_resolution.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace velmox::model {
namespace {

constexpr int kFractionDigits = 3;                      // ms to microseconds
constexpr std::int64_t kSaturate = 86'400'000'000LL;  // a day, in microseconds

}  // namespace

std::int64_t DelayMicroseconds(float ms) {
  if (!std::isfinite(ms)) return 0;
  // Shortest fixed notation that reads back as the same float: the decimal
  // the caller wrote. A float needs fewer than 64 characters.
  char buffer[128];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, ms, std::chars_format::fixed);
  if (result.ec != std::errc{}) return 0;
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  std::int64_t units = 0;
  bool saturated = false;
  const auto push_digit = [&](char c) {
    if (saturated) return;
    units = units * 10 + (c - '0');
    if (units > kSaturate) saturated = true;
  };
  for (; i < text.size() && text[i] != '.'; ++i) push_digit(text[i]);
  if (i < text.size() && text[i] == '.') ++i;
  int taken = 0;
  for (; taken < kFractionDigits; ++taken) push_digit(i < text.size() ? text[i++] : '0');
  // The first digit cut off rounds: halves away from zero.
  if (!saturated && i < text.size() && text[i] >= '5') ++units;
  if (saturated || units > kSaturate) units = kSaturate;
  return negative ? -units : units;
}

float DelayFromMicroseconds(std::int64_t us) {
  return static_cast<float>(static_cast<double>(us) / 1000.0);
}

float DelayOnWire(float ms) {
  return DelayFromMicroseconds(DelayMicroseconds(ms));
}

std::string DelayMsDigits(float ms) {
  const std::int64_t us = DelayMicroseconds(ms);
  const std::int64_t magnitude = us < 0 ? -us : us;
  char text[48];
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%03" PRId64, us < 0 ? "-" : "", magnitude / 1000,
                magnitude % 1000);
  return text;
}

}  // namespace velmox::model
