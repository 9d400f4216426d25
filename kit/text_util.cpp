// Text helpers of the kit.
#include "kit/text_util.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/text.h"

namespace velmox::kit {

namespace {

// Decodes one code point at `i`; advances `i`. Returns U+FFFD for bad bytes.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  // The lead byte is consumed before any check, so each call moves `i` on by at least one and a
  // caller's loop ends even on bad input; `i` must be below the size on entry.
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // A byte that does not continue the sequence is left unread and starts the next call: C3 41
    // gives U+FFFD, then "A".
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  // A value that would fit a shorter form is refused: C0 80 decodes to 0 with one extra byte,
  // below 0x80.
  const bool overlong =
      (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  return platform::Utf8ToUtf16(text);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return platform::Utf16ToUtf8(text);
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Only the advance of `i` matters here; a damaged sequence counts as the one U+FFFD it decodes
    // to.
    DecodeUtf8(text, i);
    ++n;
  }
  return n;
}

namespace {

// Fills `text`'s marks; without `names` a "%s" is kept as written.
std::string Fill(std::string_view text, std::initializer_list<long long> numbers,
                 const std::initializer_list<std::string_view>* names) {
  std::string out;
  out.reserve(text.size() + numbers.size() * 4);
  auto number = numbers.begin();
  const std::string_view* name = names ? names->begin() : nullptr;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      const char mark = text[i + 1];
      if (mark == 'd') {
        // With the single number 3, "%d/%d %%" becomes "3/ %": the second mark finds no number and
        // vanishes.
        if (number != numbers.end()) out += std::to_string(*number++);
        ++i;
        continue;
      }
      if (mark == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (mark == 's' && names) {
        // The name goes straight to `out` and is not scanned again, so a "%d" inside it stays as
        // text.
        if (name != names->end()) out += *name++;
        ++i;
        continue;
      }
    }
    // An unknown mark, or a "%" at the very end, lands here; only the "%" is copied and the next
    // character is looked at afresh.
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string FillNumbers(std::string_view text, std::initializer_list<long long> numbers) {
  // A null list keeps "%s" as written, whereas an empty list would drop it.
  return Fill(text, numbers, nullptr);
}

std::string FillNumbersAndNames(std::string_view text, std::initializer_list<long long> numbers,
                                std::initializer_list<std::string_view> names) {
  return Fill(text, numbers, &names);
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool SameResourceName(std::string_view a, std::string_view b) {
  return EqualsIgnoreCase(NormalizeResourceName(a), NormalizeResourceName(b));
}

std::string NormalizeResourceName(std::string_view name) {
  std::string out(name);
  for (auto& c : out) {
    if (c == '\\') c = '/';
  }
  // Only leading separators go: "\a//b" becomes "a//b", and a name made of nothing but separators
  // becomes empty.
  const auto first = out.find_first_not_of('/');
  return first == std::string::npos ? std::string() : out.substr(first);
}

namespace {

int ClampSkinInt(long long v) {
  // Clamped while still 64 bits wide, since narrowing first could wrap a large number into the
  // range.
  return static_cast<int>(std::clamp<long long>(v, -kSkinIntLimit, kSkinIntLimit));
}

}  // namespace

int ParseSkinInt(std::string_view text) {
  // strtoll needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string s(text);
  return ClampSkinInt(std::strtoll(s.c_str(), nullptr, 10));
}

int ParseIntList(std::string_view text, int* out, int count) {
  std::string s(text);
  const char* p = s.c_str();
  int n = 0;
  while (n < count && *p) {
    while (*p == ' ' || *p == ',' || *p == '\t') ++p;
    if (!*p) break;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    // No digits were read, so `p` would never advance; "4,x,6" stops here with 1 returned and the
    // rest of `out` untouched.
    if (end == p) break;
    out[n++] = ClampSkinInt(v);
    p = end;
  }
  return n;
}

}  // namespace velmox::kit
