// The one mark a password edit shows for each character it holds: the
// control draws it while it shows its own text, and the native editor echoes
// it while the edit has the keyboard, so the field looks the same in both.
#pragma once

#include <string>
#include <string_view>

#include "kit/text_util.h"

namespace velmox::kit {

// U+25CF BLACK CIRCLE, in the program's interface face.
inline constexpr char16_t kPasswordMark = u'\u25CF';
inline constexpr std::string_view kPasswordMarkUtf8 = "\xE2\x97\x8F";

// `text` (UTF-8) as a password edit shows it: one mark per character.
inline std::string PasswordMasked(std::string_view text) {
  std::string masked;
  const std::size_t count = Utf8Length(text);
  masked.reserve(count * kPasswordMarkUtf8.size());
  for (std::size_t i = 0; i < count; ++i) masked += kPasswordMarkUtf8;
  return masked;
}

}  // namespace velmox::kit
