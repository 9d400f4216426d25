// UTF-8 and UTF-16 (char16_t) conversions. What Windows calls the "ANSI code
// page" is UTF-8 here, so the Ansi/Wide helpers convert between the two.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmox::platform {

// Malformed input never fails: each invalid UTF-8 sequence (overlong forms,
// encoded surrogates, values past U+10FFFF, truncated sequences) and each
// lone surrogate becomes U+FFFD, as Windows' own UTF-8 conversion does.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Converts the zero-terminated `source` into `destination`, which holds
// `capacity` units including the terminator. Stops early rather than write
// past the buffer or split a character; always terminates when capacity > 0.
void AnsiToWideBuf(const char* source, char16_t* destination, std::size_t capacity);
void WideToAnsiBuf(const char16_t* source, char* destination, std::size_t capacity);

// `text` whole when it holds at most `most_bytes` bytes; else its start and
// its end with "…" between them, `most_bytes` bytes at most in all (at
// least the "…"), the end given the larger share. A cut never splits a
// UTF-8 character. Takes time in proportion to the result, not to `text`:
// a name from outside may be 64 KiB long.
std::string MiddleShortened(std::string_view text, std::size_t most_bytes);

}  // namespace velmox::platform
