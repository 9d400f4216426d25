// A delay at the unit's resolution (whole microseconds).
#include "model/delay_resolution.h"

#include <cinttypes>
#include <cstdio>

#include "model/decimal_digits.h"

namespace velmox::model {
namespace {

// Converts delays between float milliseconds and whole microseconds, and formats them. The other
// functions build on DelayMicroseconds, so held and shown values round alike.
constexpr int kFractionDigits = 3;                      // ms to microseconds
constexpr std::int64_t kSaturate = 86'400'000'000LL;  // a day, in microseconds

}  // namespace

std::int64_t DelayMicroseconds(float ms) {
  return ReadShortestDecimal(ms, kFractionDigits, kSaturate).Rounded(kSaturate);
}

float DelayFromMicroseconds(std::int64_t us) {
  // Divided in double, so the result is rounded to float only once at the end.
  return static_cast<float>(static_cast<double>(us) / 1000.0);
}

float DelayOnWire(float ms) {
  return DelayFromMicroseconds(DelayMicroseconds(ms));
}

std::string DelayMsDigits(float ms) {
  const std::int64_t us = DelayMicroseconds(ms);
  // The sign is printed separately: -500 / 1000 is 0 and would lose it, while this gives "-0.500".
  const std::int64_t magnitude = us < 0 ? -us : us;
  char text[48];
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%03" PRId64, us < 0 ? "-" : "", magnitude / 1000,
                magnitude % 1000);
  return text;
}

}  // namespace velmox::model
