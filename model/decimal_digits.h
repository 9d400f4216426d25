// The digits of a number as its writer gave them: the shortest decimal that
// reads back as the same float or double ("2.0005", not the binary
// 2.00049996), cut toward zero at some number of fraction digits. The wire
// encodings and the delay resolution read values this one way, so a value
// is cut or rounded from the digits the user typed, never from its binary
// neighbour.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmox::model {

struct DecimalDigits {
  bool negative = false;
  // The magnitude in units of the last kept fraction digit, capped at the
  // saturation the reader was given.
  std::int64_t units = 0;
  // The first digit cut off (0 when none was), and whether any digit cut
  // off was not zero.
  int first_cut = 0;
  bool remainder = false;
  bool saturated = false;

  // The value cut toward zero, in units.
  std::int64_t Cut() const { return negative ? -units : units; }
  // The value rounded at the first digit cut off, halves away from zero,
  // still capped at the saturation.
  std::int64_t Rounded(std::int64_t saturate) const;
};

// `text` is a plain fixed-notation number ("-12.5", "0.7", "28852").
// Zero cut from nothing but zeros has no sign.
DecimalDigits ReadFixedDecimal(std::string_view text, int fraction_digits, std::int64_t saturate);

// The shortest decimal of `value`; a value that is not finite reads as 0.
DecimalDigits ReadShortestDecimal(float value, int fraction_digits, std::int64_t saturate);
DecimalDigits ReadShortestDecimal(double value, int fraction_digits, std::int64_t saturate);

}  // namespace velmox::model
