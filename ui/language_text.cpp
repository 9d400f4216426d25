// Language texts filled with numbers.
#include "ui/language_text.h"

#include "kit/resource_manager.h"

namespace velmox::ui {

std::string LanguageTextWithNumbers(std::string_view key,
                                    std::initializer_list<long long> numbers) {
  return FillNumbers(kit::CResourceManager::GetInstance().GetText(key), numbers);
}

std::string SkinTextSource::LookupText(std::string_view key) const {
  return kit::CResourceManager::GetInstance().GetText(key);
}

}  // namespace velmox::ui
