// The run-time half of the checked printf-style formatter.
#include "platform/format.h"

#include <cstdio>

#include "platform/text.h"

namespace velmox::platform::format_internal {

// Expands a printf-style format into UTF-8 text appended to the caller's string. FormatInto walks
// the format from left to right, copies literal text and takes arguments strictly in order.
// Numbers go through AppendNumber to snprintf; strings, characters and pointers go through
// AppendPadded, which measures width in code points, not bytes.
void FormatHasAnUnknownOrCutOffConversion() {}
void FormatNeedsMoreArguments() {}
void FormatHasUnusedArguments() {}
void FormatArgumentDoesNotFitItsConversion() {}
void FormatWidthOrPrecisionIsInvalid() {}

namespace {

bool HasFlag(const Spec& spec, char flag) {
  return std::string_view(spec.flags).find(flag) != std::string_view::npos;
}

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "é" (C3 A9) counts as one.
std::size_t CodePoints(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The first `limit` code points of `utf8`.
std::string_view FirstCodePoints(std::string_view utf8, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // The cut falls on the lead byte of the first code point past the limit, so no character is
    // split: "aéb" with limit 2 stops at 'b', index 3, and gives "aé".
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && count++ == limit) {
      return utf8.substr(0, i);
    }
  }
  return utf8;
}

// Width is a minimum and never shortens the text. For "é" and width 5 it adds four spaces, where
// counting bytes would add three.
void AppendPadded(std::string& out, std::string_view text, const Spec& spec) {
  const std::size_t length = CodePoints(text);
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t padding = width > length ? width - length : 0;
  if (!HasFlag(spec, '-')) out.append(padding, ' ');
  out.append(text);
  if (HasFlag(spec, '-')) out.append(padding, ' ');
}

std::string Utf8Of(char32_t c) {
  // Surrogates and values beyond Unicode's range have no valid UTF-8 form, so U+FFFD stands in for
  // them.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  std::u16string utf16;
  if (c >= 0x10000) {
    // Splits a code point above U+FFFF into a surrogate pair: U+1F600 less 0x10000 is 0xF600,
    // giving D83D and DE00.
    utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    utf16.push_back(static_cast<char16_t>(c));
  }
  return Utf16ToUtf8(utf16);
}

// Hands one numeric conversion to snprintf with a spec rebuilt from the
// checked parts, never from the caller's text.
template <class T>
void AppendNumber(std::string& out, const Spec& spec, const char* length, char conversion,
                  T value) {
  char pattern[32];
  std::size_t n = 0;
  pattern[n++] = '%';
  for (const char* f = spec.flags; *f; ++f) pattern[n++] = *f;
  // Width and precision are passed as '*' arguments, so the pattern stays short: flag '-' with
  // length "ll" and conversion 'd' gives "%-*.*lld".
  pattern[n++] = '*';
  pattern[n++] = '.';
  pattern[n++] = '*';
  for (const char* l = length; *l; ++l) pattern[n++] = *l;
  pattern[n++] = conversion;
  pattern[n] = '\0';
  char buffer[1100];  // width and precision are at most 999
  // A precision of -1 means "none" to printf.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int written = std::snprintf(buffer, sizeof buffer, pattern, spec.width < 0 ? 0 : spec.width,
                                    spec.precision, value);
#pragma GCC diagnostic pop
  if (written > 0) {
    // snprintf returns the length it wanted, which can exceed the buffer; the cap keeps the read
    // inside it and leaves out the terminator.
    out.append(buffer, std::min(static_cast<std::size_t>(written), sizeof buffer - 1));
  }
}

unsigned long long Cut(unsigned long long value, int bits) {
  if (bits == 8) return value & 0xFF;
  if (bits == 16) return value & 0xFFFF;
  return value;
}

// Narrowing keeps the low bits and their sign: 200 cut to 8 bits becomes -56.
long long CutSigned(long long value, int bits) {
  if (bits == 8) return static_cast<std::int8_t>(value);
  if (bits == 16) return static_cast<std::int16_t>(value);
  return value;
}

}  // namespace

void FormatInto(std::string& out, std::string_view format, std::span<const Arg> args) {
  std::size_t next = 0;
  auto take = [&]() -> const Arg& { return args[next++]; };
  for (std::size_t pos = 0; pos < format.size();) {
    const std::size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(format.substr(pos));
      break;
    }
    out.append(format.substr(pos, percent - pos));
    pos = percent + 1;
    if (pos < format.size() && format[pos] == '%') {
      out.push_back('%');
      ++pos;
      continue;
    }
    Spec spec;
    if (ParseSpec(format, pos, spec) || next >= args.size()) return;  // cannot happen: checked
    // A '*' width is taken first, then a '*' precision, then the value, so "%*.*f" uses three
    // arguments in that order.
    if (spec.width_from_arg) {
      const Arg& a = take();
      long long w =
          a.kind == Kind::kUnsigned ? static_cast<long long>(a.unsigned_value) : a.signed_value;
      if (w < 0) {  // printf: a negative '*' width means '-' and its magnitude
        w = -w;
        const std::size_t n = std::string_view(spec.flags).size();
        if (n < 5) spec.flags[n] = '-';
      }
      // The clamp to 999 also bounds the padding a run-time width can ask for.
      spec.width = static_cast<int>(std::min(w, 999LL));
    }
    if (spec.precision_from_arg) {
      const Arg& a = take();
      const long long p =
          a.kind == Kind::kUnsigned ? static_cast<long long>(a.unsigned_value) : a.signed_value;
      spec.precision = p < 0 ? -1 : static_cast<int>(std::min(p, 999LL));
    }
    const Arg& arg = take();
    switch (spec.conversion) {
      case 'd':
      case 'i':
        // An unsigned argument is printed with 'u' even under %d, so a value above the signed
        // maximum does not turn negative.
        if (arg.kind == Kind::kUnsigned) {
          AppendNumber(out, spec, "ll", 'u', Cut(arg.unsigned_value, spec.cut_bits));
        } else {
          AppendNumber(out, spec, "ll", 'd', CutSigned(arg.signed_value, spec.cut_bits));
        }
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        AppendNumber(out, spec, "ll", spec.conversion, Cut(arg.unsigned_value, spec.cut_bits));
        break;
      case 'c':
        AppendPadded(out, Utf8Of(static_cast<char32_t>(arg.unsigned_value)), spec);
        break;
      case 's':
      case 'S': {
        std::string converted;
        std::string_view text = "(null)";
        if (!arg.is_null_string) {
          if (arg.is_wide) {
            converted = Utf16ToUtf8(arg.wide);
            text = converted;
          } else {
            text = arg.narrow;
          }
        }
        // Cut before padding, so the width applies to what is left: "%5.2s" of "abcd" gives three
        // spaces and "ab". "(null)" is cut the same way.
        if (spec.precision >= 0)
          text = FirstCodePoints(text, static_cast<std::size_t>(spec.precision));
        AppendPadded(out, text, spec);
        break;
      }
      case 'p': {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%p", arg.pointer);
        AppendPadded(out, buffer, spec);
        break;
      }
      default:
        AppendNumber(out, spec, "", spec.conversion, arg.float_value);
        break;
    }
  }
}

}  // namespace velmox::platform::format_internal
