// Language texts filled with numbers. A language text is data, never a
// format string: each "%d" mark is replaced by the next number, "%%" by "%",
// and anything else is kept as written. A text with fewer marks than numbers
// leaves the rest out; a text with more marks drops the marks that have no
// number.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "model/shell_services.h"

namespace velmox::ui {

std::string FillNumbers(std::string_view text, std::initializer_list<long long> numbers);

// The current language's text of language key `key` filled with `numbers`.
std::string LanguageTextWithNumbers(std::string_view key, std::initializer_list<long long> numbers);

// The model's text source answered by the kit's resource manager.
class SkinTextSource : public model::TextSource {
 public:
  std::string LookupText(std::string_view key) const override;
};

}  // namespace velmox::ui
