// Language texts filled with numbers.
#include "ui/language_text.h"

#include "kit/resource_manager.h"

namespace velmox::ui {

std::string FillNumbers(std::string_view text, std::initializer_list<long long> numbers) {
  std::string out;
  out.reserve(text.size() + numbers.size() * 4);
  auto next = numbers.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == 'd') {
        if (next != numbers.end()) out += std::to_string(*next++);
        ++i;
        continue;
      }
      if (text[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string LanguageTextWithNumbers(std::string_view key,
                                    std::initializer_list<long long> numbers) {
  return FillNumbers(kit::CResourceManager::GetInstance().GetText(key), numbers);
}

std::string SkinTextSource::LookupText(std::string_view key) const {
  return kit::CResourceManager::GetInstance().GetText(key);
}

}  // namespace velmox::ui
