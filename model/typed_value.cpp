// Typed values read back as numbers.
#include "model/typed_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

namespace velmox::model {

namespace {

// The length in bytes of the blank `text` starts with; 0 when none.
std::size_t BlankAt(std::string_view text) {
  if (text.empty()) return 0;
  switch (text.front()) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '\f':
    case '\v':
      return 1;
    default:
      break;
  }
  for (std::string_view blank : {"\u00a0", "\u2009", "\u202f"}) {
    if (text.starts_with(blank)) return blank.size();
  }
  return 0;
}

std::string_view SkipBlanks(std::string_view text) {
  while (const std::size_t n = BlankAt(text)) text.remove_prefix(n);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// A decimal number as written: its sign, its digits before and after the
// point, and its exponent (held to +-kExponentBound, beyond which every
// nonzero number is out of any range the readers take).
struct NumberText {
  bool negative = false;
  std::string_view integer_digits;
  std::string_view fraction_digits;
  bool has_point = false;
  bool has_exponent = false;
  long long exponent = 0;
  std::string_view text;  // the number's characters, sign included
  std::string_view rest;  // what follows the number
};

constexpr long long kExponentBound = 1'000'000'000;

std::string_view DigitsAt(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return text.substr(from, end - from);
}

// The decimal number `text` starts with (no blanks before it).
std::optional<NumberText> ScanNumber(std::string_view text) {
  NumberText number;
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    number.negative = text[0] == '-';
    ++i;
  }
  number.integer_digits = DigitsAt(text, i);
  i += number.integer_digits.size();
  if (i < text.size() && text[i] == '.') {
    number.has_point = true;
    number.fraction_digits = DigitsAt(text, i + 1);
    i += 1 + number.fraction_digits.size();
  }
  if (number.integer_digits.empty() && number.fraction_digits.empty()) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    const bool negative_exponent = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::string_view digits = DigitsAt(text, j);
    if (!digits.empty()) {
      long long exponent = 0;
      for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), kExponentBound);
      number.has_exponent = true;
      number.exponent = negative_exponent ? -exponent : exponent;
      i = j + digits.size();
    }
  }
  number.text = text.substr(0, i);
  number.rest = text.substr(i);
  return number;
}

struct LeadingNumber {
  double value = 0;
  bool negative = false;  // written with a minus sign ("-0" too)
  bool whole = true;      // written with neither a point nor an exponent
  std::string_view rest;  // what follows the number
};

// The decimal number `text` starts with (no blanks before it), as a double.
std::optional<LeadingNumber> ReadLeadingNumber(std::string_view text) {
  const std::optional<NumberText> number = ScanNumber(text);
  if (!number) return std::nullopt;
  // from_chars takes no '+'; it reads exactly the characters scanned above.
  std::string_view digits = number->text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value))
    return std::nullopt;
  return LeadingNumber{WithoutSignOfZero(value), number->negative,
                       !number->has_point && !number->has_exponent, number->rest};
}

// The whole number `number` stands for, worked out from its digits rather
// than from a double (which rounds "4294967295.0000001" and
// "0.99999999999999999999" to whole numbers); nullopt when it has a
// fraction, however small, is negative, or is beyond `max`.
std::optional<std::uint64_t> ExactWholeNumber(const NumberText& number, std::uint64_t max) {
  // The digits as one run, the exponent moving the point `point` digits
  // from its start: those before it are the whole part, those after it the
  // fraction.
  const std::size_t count = number.integer_digits.size() + number.fraction_digits.size();
  auto digit = [&](std::size_t k) {
    const std::size_t before_point = number.integer_digits.size();
    return k < before_point ? number.integer_digits[k] : number.fraction_digits[k - before_point];
  };
  const long long point = static_cast<long long>(number.integer_digits.size()) + number.exponent;
  const auto whole_digits =
      static_cast<std::size_t>(std::clamp<long long>(point, 0, static_cast<long long>(count)));
  for (std::size_t k = whole_digits; k < count; ++k) {
    if (digit(k) != '0') return std::nullopt;  // a fraction
  }
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < whole_digits; ++k) {
    value = value * 10 + static_cast<std::uint64_t>(digit(k) - '0');
    if (value > max) return std::nullopt;
  }
  // Zeros the exponent adds after the digits.
  for (long long k = static_cast<long long>(count); value != 0 && k < point; ++k) {
    value *= 10;
    if (value > max) return std::nullopt;
  }
  if (number.negative && value != 0) return std::nullopt;
  return value;
}

// Whether `rest` is nothing but blanks, or `unit` with blanks around it.
bool OnlyUnitFollows(std::string_view rest, std::string_view unit) {
  rest = SkipBlanks(rest);
  if (rest.empty()) return true;
  if (unit.empty() || rest.size() < unit.size()) return false;
  if (!EqualsIgnoringCase(rest.substr(0, unit.size()), unit)) return false;
  return SkipBlanks(rest.substr(unit.size())).empty();
}

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  const char lower = LowerAscii(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

}  // namespace

std::optional<double> ReadTypedValue(std::string_view text, std::string_view unit) {
  const std::optional<LeadingNumber> number = ReadLeadingNumber(SkipBlanks(text));
  if (!number || !OnlyUnitFollows(number->rest, unit)) return std::nullopt;
  return number->value;
}

std::optional<double> ReadTypedValue(std::string_view text, Unit unit) {
  return ReadTypedValue(text, UnitSymbol(unit));
}

std::optional<double> ReadTypedFrequency(std::string_view text) {
  const std::string_view hertz = UnitSymbol(Unit::kHertz);
  std::optional<LeadingNumber> number = ReadLeadingNumber(SkipBlanks(text));
  if (!number) return std::nullopt;
  std::string_view rest = SkipBlanks(number->rest);
  if (rest.empty() || LowerAscii(rest.front()) != 'k') {
    if (!OnlyUnitFollows(rest, hertz)) return std::nullopt;
    return number->value;
  }
  rest.remove_prefix(1);
  double hz = number->value * 1000;
  // One digit of hundreds after the mark, for a whole number of thousands.
  if (!rest.empty() && IsDigit(rest.front())) {
    if (!number->whole) return std::nullopt;
    hz += (number->negative ? -100 : 100) * (rest.front() - '0');
    rest.remove_prefix(1);
  }
  if (!OnlyUnitFollows(rest, hertz) || !std::isfinite(hz)) return std::nullopt;
  return hz;
}

std::optional<std::uint32_t> ReadTypedWord(std::string_view text) {
  constexpr std::uint64_t kMax = 0xFFFFFFFFu;
  const std::string_view word = SkipBlanks(text);
  if (word.size() >= 2 && word[0] == '0' && LowerAscii(word[1]) == 'x') {
    std::size_t i = 2;
    std::uint64_t value = 0;
    for (; i < word.size() && HexDigit(word[i]) >= 0; ++i) {
      value = value * 16 + static_cast<std::uint64_t>(HexDigit(word[i]));
      if (value > kMax) return std::nullopt;
    }
    if (i == 2 || !SkipBlanks(word.substr(i)).empty()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  }
  const std::optional<NumberText> number = ScanNumber(word);
  if (!number || !SkipBlanks(number->rest).empty()) return std::nullopt;
  const std::optional<std::uint64_t> value = ExactWholeNumber(*number, kMax);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace velmox::model
