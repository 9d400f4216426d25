// Typed values read back as numbers.
#include "model/typed_value.h"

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

struct LeadingNumber {
  double value = 0;
  bool whole = true;      // written with neither a point nor an exponent
  std::string_view rest;  // what follows the number
};

// The decimal number `text` starts with (no blanks before it).
std::optional<LeadingNumber> ReadLeadingNumber(std::string_view text) {
  std::size_t i = 0;
  const bool plus = !text.empty() && text[0] == '+';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
  std::size_t digits = 0;
  bool whole = true;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    whole = false;
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t end = j;
    while (end < text.size() && IsDigit(text[end])) ++end;
    if (end > j) {
      i = end;
      whole = false;
    }
  }
  // from_chars takes no '+'; it reads exactly the characters scanned above.
  const char* first = text.data() + (plus ? 1 : 0);
  double value = 0;
  const auto [end, error] = std::from_chars(first, text.data() + i, value);
  if (error != std::errc{} || end != text.data() + i || !std::isfinite(value)) return std::nullopt;
  return LeadingNumber{value, whole, text.substr(i)};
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
    hz += (std::signbit(number->value) ? -100 : 100) * (rest.front() - '0');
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
  const std::optional<double> number = ReadTypedValue(word);
  if (!number || *number < 0 || *number > static_cast<double>(kMax) ||
      std::trunc(*number) != *number)
    return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

}  // namespace velmox::model
