// UTF-8 <-> UTF-16 with U+FFFD for malformed input.
#include "platform/text.h"

#include <cstdint>

namespace velmox::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`, moving `pos` past it. A malformed sequence
// yields U+FFFD and consumes its longest valid prefix (at least one byte).
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos++);
  if (lead < 0x80) return lead;
  int length;
  char32_t value;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    if (pos >= text.size()) return kReplacement;
    const std::uint8_t next = byte(pos);
    const bool ok = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!ok) return kReplacement;
    value = (value << 6) | (next & 0x3F);
    ++pos;
  }
  return value;
}

// Decodes one code point at `pos` of UTF-16, moving `pos` past it.
char32_t DecodeUtf16(std::u16string_view text, std::size_t& pos) {
  const char16_t unit = text[pos++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit <= 0xDBFF && pos < text.size() && text[pos] >= 0xDC00 && text[pos] <= 0xDFFF) {
    const char16_t trail = text[pos++];
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (trail - 0xDC00);
  }
  return kReplacement;
}

// Appends `c` as UTF-8 to `out` unless that would pass `limit` bytes.
bool AppendUtf8(char32_t c, std::string& out, std::size_t limit = std::string::npos) {
  char bytes[4];
  std::size_t n;
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  if (limit != std::string::npos && out.size() + n > limit) return false;
  out.append(bytes, n);
  return true;
}

bool AppendUtf16(char32_t c, std::u16string& out, std::size_t limit = std::u16string::npos) {
  const std::size_t n = c >= 0x10000 ? 2 : 1;
  if (limit != std::u16string::npos && out.size() + n > limit) return false;
  if (n == 1) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
  return true;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) AppendUtf16(DecodeUtf8(text, pos), out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) AppendUtf8(DecodeUtf16(text, pos), out);
  return out;
}

void AnsiToWideBuf(const char* source, char16_t* destination, std::size_t capacity) {
  if (capacity == 0) return;
  std::u16string out;
  if (source) {
    const std::string_view text(source);
    for (std::size_t pos = 0; pos < text.size();) {
      if (!AppendUtf16(DecodeUtf8(text, pos), out, capacity - 1)) break;
    }
  }
  out.copy(destination, out.size());
  destination[out.size()] = u'\0';
}

void WideToAnsiBuf(const char16_t* source, char* destination, std::size_t capacity) {
  if (capacity == 0) return;
  std::string out;
  if (source) {
    const std::u16string_view text(source);
    for (std::size_t pos = 0; pos < text.size();) {
      if (!AppendUtf8(DecodeUtf16(text, pos), out, capacity - 1)) break;
    }
  }
  out.copy(destination, out.size());
  destination[out.size()] = '\0';
}

namespace {

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string MiddleShortened(std::string_view text, std::size_t most_bytes) {
  if (text.size() <= most_bytes) return std::string(text);
  static constexpr std::string_view kEllipsis = "\u2026";
  const std::size_t room = most_bytes > kEllipsis.size() ? most_bytes - kEllipsis.size() : 0;
  // A character is at most 4 bytes: the cuts move back (the start's end) or
  // on (the end's start) by at most 3 bytes to a character's first byte;
  // bytes that are not UTF-8 are cut where they fall.
  std::size_t head = room / 3;
  for (int step = 0; step < 3 && head > 0 && IsContinuationByte(text[head]); ++step) --head;
  std::size_t tail = text.size() - (room - room / 3);
  for (int step = 0; step < 3 && tail < text.size() && IsContinuationByte(text[tail]); ++step) {
    ++tail;
  }
  std::string out;
  out.reserve(head + kEllipsis.size() + (text.size() - tail));
  out.append(text.substr(0, head)).append(kEllipsis).append(text.substr(tail));
  return out;
}

}  // namespace velmox::platform
