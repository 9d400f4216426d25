// printf-style formatting that is checked against its arguments at compile
// time and never takes its format from data: the one formatting convention
// of the log and of every message text the program builds.
//
//   std::string line = Format("CACHE_EQ_TIMER band=%d channel=%d\n", band, channel);
//
// Conversions: d i u x X o c s S p f F e E g G a A and %%, with the flags
// "-+ #0", a width and a precision (digits or "*", which takes an int
// argument). Length modifiers (hh h l ll L z j t I32 I64 w) are accepted;
// the argument's own type decides the width, except that hh and h cut the
// value to 8 and 16 bits as printf does. %s, %S, %ls and %hs all take any
// string, narrow (UTF-8) or wide (UTF-16), and print it as UTF-8; a null
// string pointer prints "(null)". For strings and %c, width and precision
// count characters (code points), not bytes. An unsigned value printed
// with %d keeps its value instead of wrapping. Output is UTF-8.
//
// A format that does not match its arguments (a wrong count, a string for
// %d, an integer for %f, an unknown conversion) does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmox::platform {
namespace format_internal {

enum class Kind : std::uint8_t { kSigned, kUnsigned, kChar, kFloat, kString, kPointer };

template <class T>
inline constexpr bool kIsCharType =
    std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> ||
    std::is_same_v<T, wchar_t>;

template <class T>
inline constexpr bool kIsNarrowString = std::is_convertible_v<const T&, std::string_view>;
template <class T>
inline constexpr bool kIsWideString = std::is_convertible_v<const T&, std::u16string_view>;

template <class T>
struct Unsupported : std::false_type {};

template <class Raw>
consteval Kind KindOf() {
  using T = std::remove_cvref_t<Raw>;
  if constexpr (std::is_same_v<T, bool>) {
    return Kind::kUnsigned;
  } else if constexpr (kIsCharType<T>) {
    return Kind::kChar;
  } else if constexpr (std::is_enum_v<T>) {
    return std::is_signed_v<std::underlying_type_t<T>> ? Kind::kSigned : Kind::kUnsigned;
  } else if constexpr (std::is_integral_v<T>) {
    return std::is_signed_v<T> ? Kind::kSigned : Kind::kUnsigned;
  } else if constexpr (std::is_floating_point_v<T>) {
    return Kind::kFloat;
  } else if constexpr (kIsNarrowString<T> || kIsWideString<T>) {
    return Kind::kString;
  } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    return Kind::kPointer;
  } else {
    static_assert(Unsupported<T>::value, "this type cannot be formatted");
    return Kind::kPointer;
  }
}

// One conversion of a format.
struct Spec {
  char flags[6] = {};
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  bool width_from_arg = false;
  bool precision_from_arg = false;
  int cut_bits = 0;  // 8 (hh) or 16 (h); 0: no cut
  char conversion = 0;
};

// Parses the conversion that starts after the '%' at `format[pos]`; on
// success `pos` is just past it. Returns an error text or nullptr.
constexpr const char* ParseSpec(std::string_view format, std::size_t& pos, Spec& spec) {
  auto at = [&](std::size_t i) { return i < format.size() ? format[i] : '\0'; };
  std::size_t flag_count = 0;
  while (at(pos) != '\0' && std::string_view("-+ #0").find(at(pos)) != std::string_view::npos) {
    if (flag_count == 5) return "too many flags in a conversion";
    spec.flags[flag_count++] = at(pos++);
  }
  auto number = [&](int& out, bool& from_arg) -> const char* {
    if (at(pos) == '*') {
      from_arg = true;
      ++pos;
      return nullptr;
    }
    if (at(pos) < '0' || at(pos) > '9') return nullptr;
    out = 0;
    for (int digits = 0; at(pos) >= '0' && at(pos) <= '9'; ++digits, ++pos) {
      if (digits == 3) return "width or precision above 999";
      out = out * 10 + (at(pos) - '0');
    }
    return nullptr;
  };
  if (const char* error = number(spec.width, spec.width_from_arg)) return error;
  if (at(pos) == '.') {
    ++pos;
    spec.precision = 0;
    if (const char* error = number(spec.precision, spec.precision_from_arg)) return error;
  }
  const std::string_view rest = format.substr(pos);
  for (std::string_view length : {"hh", "h", "ll", "l", "L", "z", "j", "t", "I64", "I32", "w"}) {
    if (rest.starts_with(length)) {
      if (length == "hh") spec.cut_bits = 8;
      if (length == "h") spec.cut_bits = 16;
      pos += length.size();
      break;
    }
  }
  const char conversion = at(pos);
  if (conversion == '\0') return "a conversion is cut off at the end of the format";
  if (std::string_view("diuxXocsSpfFeEgGaA").find(conversion) == std::string_view::npos) {
    return "unknown conversion";
  }
  spec.conversion = conversion;
  ++pos;
  return nullptr;
}

constexpr bool Accepts(char conversion, Kind kind) {
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
      return kind == Kind::kSigned || kind == Kind::kUnsigned || kind == Kind::kChar;
    case 's':
    case 'S':
      return kind == Kind::kString;
    case 'p':
      return kind == Kind::kPointer;
    default:
      return kind == Kind::kFloat;
  }
}

constexpr bool IsInteger(Kind kind) {
  return kind == Kind::kSigned || kind == Kind::kUnsigned || kind == Kind::kChar;
}

// Checks `format` against the kinds of its arguments. Returns an error text
// or nullptr.
constexpr const char* Check(std::string_view format, std::span<const Kind> kinds) {
  std::size_t next = 0;
  for (std::size_t pos = 0; pos < format.size();) {
    if (format[pos++] != '%') continue;
    if (pos < format.size() && format[pos] == '%') {
      ++pos;
      continue;
    }
    Spec spec;
    if (const char* error = ParseSpec(format, pos, spec)) return error;
    for (bool from_arg : {spec.width_from_arg, spec.precision_from_arg}) {
      if (!from_arg) continue;
      if (next >= kinds.size()) return "fewer arguments than the format needs";
      if (!IsInteger(kinds[next++])) return "a '*' width or precision needs an integer";
    }
    if (next >= kinds.size()) return "fewer arguments than the format needs";
    if (!Accepts(spec.conversion, kinds[next++])) return "an argument does not fit its conversion";
  }
  if (next != kinds.size()) return "more arguments than the format uses";
  return nullptr;
}

// Not constexpr: reaching one during constant evaluation is the compile
// error that reports a bad format, named after what is wrong.
void FormatHasAnUnknownOrCutOffConversion();
void FormatNeedsMoreArguments();
void FormatHasUnusedArguments();
void FormatArgumentDoesNotFitItsConversion();
void FormatWidthOrPrecisionIsInvalid();

// An argument with its type erased.
struct Arg {
  Kind kind;
  long long signed_value = 0;
  unsigned long long unsigned_value = 0;  // the value as its own width's unsigned
  double float_value = 0;
  const void* pointer = nullptr;
  std::string_view narrow;
  std::u16string_view wide;
  bool is_wide = false;
  bool is_null_string = false;
};

template <class Raw>
Arg MakeArg(const Raw& value) {
  using T = std::remove_cvref_t<Raw>;
  Arg arg{KindOf<T>()};
  if constexpr (std::is_floating_point_v<T>) {
    arg.float_value = static_cast<double>(value);
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    using Int = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                            std::type_identity<T>>::type;
    const Int v = static_cast<Int>(value);
    arg.signed_value = static_cast<long long>(v);
    arg.unsigned_value = static_cast<std::make_unsigned_t<Int>>(v);
    if constexpr (std::is_same_v<Int, bool>) arg.unsigned_value = v ? 1 : 0;
  } else if constexpr (kIsNarrowString<T> || kIsWideString<T>) {
    constexpr bool wide = !kIsNarrowString<T>;
    arg.is_wide = wide;
    if constexpr (std::is_pointer_v<T>) {
      if (value == nullptr) {
        arg.is_null_string = true;
        return arg;
      }
    }
    if constexpr (wide) {
      arg.wide = std::u16string_view(value);
    } else {
      arg.narrow = std::string_view(value);
    }
  } else {
    arg.pointer = static_cast<const void*>(value);
  }
  return arg;
}

// Formats an already checked format.
void FormatInto(std::string& out, std::string_view format, std::span<const Arg> args);

}  // namespace format_internal

// A format checked at compile time against the types `Args`.
template <class... Args>
class FormatString {
 public:
  template <class T>
  requires std::is_convertible_v<const T&, std::string_view>
  consteval FormatString(const T& text) : text_(text) {
    constexpr format_internal::Kind kinds[] = {format_internal::KindOf<Args>()...,
                                               format_internal::Kind::kSigned};
    using namespace format_internal;
    if (const char* error = Check(text_, std::span(kinds, sizeof...(Args)))) {
      const std::string_view why = error;
      if (why == "fewer arguments than the format needs") {
        FormatNeedsMoreArguments();
      } else if (why == "more arguments than the format uses") {
        FormatHasUnusedArguments();
      } else if (why == "an argument does not fit its conversion" ||
                 why == "a '*' width or precision needs an integer") {
        FormatArgumentDoesNotFitItsConversion();
      } else if (why == "width or precision above 999" || why == "too many flags in a conversion") {
        FormatWidthOrPrecisionIsInvalid();
      } else {
        FormatHasAnUnknownOrCutOffConversion();
      }
    }
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

template <class... Args>
using FormatFor = FormatString<std::type_identity_t<Args>...>;

// Appends the formatted text to `out`.
template <class... Args>
void FormatAppend(std::string& out, FormatFor<Args...> format, const Args&... args) {
  const format_internal::Arg erased[] = {format_internal::MakeArg(args)...,
                                         format_internal::Arg{format_internal::Kind::kSigned}};
  format_internal::FormatInto(out, format.text(), std::span(erased, sizeof...(Args)));
}

template <class... Args>
std::string Format(FormatFor<Args...> format, const Args&... args) {
  std::string out;
  FormatAppend<Args...>(out, format, args...);
  return out;
}

// For a format that comes with data the program ships (a language text that
// takes numbers): checked at run time against the arguments; nullopt when it
// does not match them, so a broken or hostile text can never read an argument
// that is not there or of another type.
template <class... Args>
std::optional<std::string> FormatChecked(std::string_view format, const Args&... args) {
  constexpr format_internal::Kind kinds[] = {format_internal::KindOf<Args>()...,
                                             format_internal::Kind::kSigned};
  if (format_internal::Check(format, std::span(kinds, sizeof...(Args)))) return std::nullopt;
  const format_internal::Arg erased[] = {format_internal::MakeArg(args)...,
                                         format_internal::Arg{format_internal::Kind::kSigned}};
  std::string out;
  format_internal::FormatInto(out, format, std::span(erased, sizeof...(Args)));
  return out;
}

}  // namespace velmox::platform
