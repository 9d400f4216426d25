#include "model/unit_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace velmox::model {

namespace {

struct UnitInfo {
  std::string_view symbol;
  int decimals;
  bool joined;  // written right after the number, with no gap
};

UnitInfo InfoOf(Unit unit) {
  switch (unit) {
    case Unit::kHertz:
      return {"Hz", 0, false};
    case Unit::kDecibel:
      return {"dB", 1, false};
    case Unit::kDecibelMicrovolt:
      return {"dBu", 0, false};
    case Unit::kMilliseconds:
      return {"ms", 0, false};
    case Unit::kSeconds:
      return {"s", 1, false};
    case Unit::kMetres:
      return {"m", 2, false};  // the unit measures in hundredths
    case Unit::kCentimetres:
      return {"cm", 0, false};
    case Unit::kInches:
      return {"in", 1, false};
    case Unit::kPercent:
      return {"%", 0, true};
    case Unit::kDegrees:
      return {"\u00b0", 0, true};
    case Unit::kRatio:
      return {":1", 1, true};
    case Unit::kNone:
      break;
  }
  return {"", 0, true};
}

}  // namespace

double WithoutSignOfZero(double value) {
  return value == 0.0 ? 0.0 : value;
}

std::string FixedText(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 9);
  // The digits, then the sign: printf rounds a magnitude the same either way.
  const double magnitude = std::fabs(value);
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, magnitude);
  if (length <= 0) return {};
  std::string digits(static_cast<std::size_t>(length), '\0');
  std::snprintf(digits.data(), digits.size() + 1, "%.*f", decimals, magnitude);
  // A number that shows as zero ("0", "0.00") is zero: a negative number
  // that rounds to it, or -0 itself.
  const bool shows_zero = digits.find_first_not_of("0.") == std::string::npos;
  const double shown = shows_zero ? WithoutSignOfZero(std::copysign(0.0, value)) : value;
  return std::signbit(shown) ? "-" + digits : digits;
}

std::string_view UnitSymbol(Unit unit) {
  return InfoOf(unit).symbol;
}

int UnitDecimals(Unit unit) {
  return InfoOf(unit).decimals;
}

std::string ValueWithUnit(double value, Unit unit, int decimals) {
  const UnitInfo info = InfoOf(unit);
  decimals = std::clamp(decimals, 0, 6);
  std::string number;
  if (!std::isfinite(value)) {
    number = "\u2013";
  } else {
    // Round half away from zero at the shown decimals; printf would round a
    // binary 0.125 down.
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    if (std::abs(rounded) >= 1e15) {
      std::array<char, 64> text{};
      std::snprintf(text.data(), text.size(), "%.*g", 15, rounded);
      number = text.data();
    } else {
      number = FixedText(rounded, decimals);
    }
  }
  if (info.symbol.empty()) return number;
  return number + std::string(info.joined ? "" : kUnitGap) + std::string(info.symbol);
}

std::string ValueWithUnit(double value, Unit unit) {
  return ValueWithUnit(value, unit, UnitDecimals(unit));
}

Unit DelayUnit(int delay_unit) {
  switch (delay_unit) {
    case 1:
      return Unit::kCentimetres;
    case 2:
      return Unit::kInches;
    default:
      return Unit::kMilliseconds;
  }
}

}  // namespace velmox::model
