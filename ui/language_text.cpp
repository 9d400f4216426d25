// Language texts filled with numbers or words.
#include "ui/language_text.h"

#include "kit/resource_manager.h"

namespace velmox::ui {

// Fills language texts in a single pass from left to right. FillWords takes the next word at each
// %s, and the two LanguageText helpers look the key up in the resource manager before filling. For
// example, "%s: 5%%" with the word "left" gives "left: 5%".
std::string FillWords(std::string_view text, std::initializer_list<std::string_view> words) {
  std::string out;
  out.reserve(text.size() + 16);
  auto next = words.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == '%')) {
      if (text[i + 1] == '%') {
        out.push_back('%');
      } else if (next != words.end()) {
        // A % inside an inserted word is not scanned again. Once the words run out, %s is dropped
        // from the output.
        out += *next++;
      }
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string LanguageTextWithNumbers(std::string_view key,
                                    std::initializer_list<long long> numbers) {
  return FillNumbers(kit::CResourceManager::GetInstance().GetText(key), numbers);
}

std::string LanguageTextWithWords(std::string_view key,
                                  std::initializer_list<std::string_view> words) {
  return FillWords(kit::CResourceManager::GetInstance().GetText(key), words);
}

std::string SkinTextSource::LookupText(std::string_view key) const {
  return kit::CResourceManager::GetInstance().GetText(key);
}

}  // namespace velmox::ui
