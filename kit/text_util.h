// Small text helpers of the kit: UTF-8/UTF-16 conversion, ASCII case folding
// and the comparisons skins and resource names use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmox::kit {

// Invalid UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Code points in `text`.
std::size_t Utf8Length(std::string_view text);

std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Resource names: letter case ignored and "\" equal to "/".
bool SameResourceName(std::string_view a, std::string_view b);
// "\" turned into "/", leading separators dropped.
std::string NormalizeResourceName(std::string_view name);

// Parses "a,b,c,d" (blanks allowed) into up to `count` integers; returns how
// many were read.
int ParseIntList(std::string_view text, int* out, int count);

}  // namespace velmox::kit
