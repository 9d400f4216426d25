// Values a user typed into a value edit, read back as numbers: one rule for
// every value edit of every window, so a text the program did not write can
// never reach the unit as a value nobody meant.
//
// A typed value is a decimal number: an optional sign, digits with at most
// one decimal point (".5" and "5." count), an optional exponent ("1e3").
// Blanks (spaces, tabs, the thin space U+2009 the windows write between a
// number and its unit, the no-break spaces U+00A0 and U+202F) may stand
// before and after it, and the edit's own unit may follow, in any letter
// case ("20", "20Hz", "20 hz", "-3\u2009dB", "4.0:1"). Anything else is no
// value: an empty text, a text without digits ("abc", "inf", "nan"), a
// number followed by another unit or any other character, and a comma,
// which is refused rather than read as the end of the number ("2,5" is
// neither 2 nor 25). A number beyond the double range is no value either.
// Zero is read without a sign ("-0" is 0, not -0, through
// WithoutSignOfZero), so no window stores or shows a negative zero a user
// typed.
// The caller refuses what is no value: it sends nothing and shows the value
// it holds again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/unit_text.h"

namespace velmox::model {

// The number `text` holds, followed by nothing or by `unit` ("" when the
// edit has none); nullopt when the text is no value.
std::optional<double> ReadTypedValue(std::string_view text, std::string_view unit = {});
// The same with the unit's symbol (model/unit_text.h).
std::optional<double> ReadTypedValue(std::string_view text, Unit unit);

// A frequency in hertz: a value as above with the unit "Hz", where "k" or
// "K" after the number counts thousands ("12k" is 12000, "2.5k" 2500) and
// may carry one digit of hundreds after it ("2k5" is 2500, "1k5Hz" 1500).
std::optional<double> ReadTypedFrequency(std::string_view text);

// A 32-bit word (an address or a data word of the unit's memory), as the
// edits that show it in hexadecimal ("0x0000abcd") read it back: "0x" or
// "0X" and hexadecimal digits, or a whole decimal number as above ("4096",
// "1e3"), with blanks around it. No value: a sign before a hexadecimal
// word, a negative or fractional number, and a number beyond 32 bits,
// which is refused rather than wrapped. A decimal number is judged by its
// digits, not by the nearest double: "4294967295.0000001" and
// "0.99999999999999999999" have fractions and are refused. Leading zeros
// count for nothing, whatever the length ("0x00000000DEADBEEF" is
// 0xDEADBEEF), and a leading 0 reads as a decimal digit, as in every other
// edit ("010" is 10).
std::optional<std::uint32_t> ReadTypedWord(std::string_view text);

}  // namespace velmox::model
