// Small text helpers of the kit: UTF-8/UTF-16 conversion, ASCII case folding
// and the comparisons skins and resource names use.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace velmox::kit {

// Invalid UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Code points in `text`.
std::size_t Utf8Length(std::string_view text);

// A language text filled with numbers. A language text is data, never a
// format string: each "%d" mark is replaced by the next number, "%%" by "%",
// and anything else is kept as written. A text with fewer marks than numbers
// leaves the rest out; a text with more marks drops the marks that have no
// number.
std::string FillNumbers(std::string_view text, std::initializer_list<long long> numbers);

// The same with names: each "%s" takes the next name (a name is never read
// for marks), and a "%s" without a name is dropped. Every window fills its
// texts with these two, the prompts' and the dialogs' alike.
std::string FillNumbersAndNames(std::string_view text, std::initializer_list<long long> numbers,
                                std::initializer_list<std::string_view> names);

std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Resource names: letter case ignored and "\" equal to "/".
bool SameResourceName(std::string_view a, std::string_view b);
// "\" turned into "/", leading separators dropped.
std::string NormalizeResourceName(std::string_view name);

// Every integer a skin gives (sizes, positions, corners, ranges, ids) is
// clamped to -kSkinIntLimit..kSkinIntLimit when it is parsed, far beyond any
// real skin, so that scaling, layout sums and drawing stay inside `int`.
inline constexpr int kSkinIntLimit = 100000;

// A skin integer: leading blanks allowed, 0 when the text is no number,
// clamped as above.
int ParseSkinInt(std::string_view text);

// Parses "a,b,c,d" (blanks allowed) into up to `count` integers, each
// clamped as above; returns how many were read.
int ParseIntList(std::string_view text, int* out, int count);

}  // namespace velmox::kit
