// Language texts filled with numbers (kit::FillNumbers: a language text is
// data, never a format string) or with words (FillWords, the same for "%s").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/text_util.h"
#include "model/shell_services.h"

namespace velmox::ui {

using kit::FillNumbers;
// `text` with each "%s" mark replaced by the next of `words` as written (a
// mark without a word dropped) and "%%" by "%"; nothing else is a mark.
std::string FillWords(std::string_view text, std::initializer_list<std::string_view> words);
using kit::FillNumbersAndNames;

// The current language's text of language key `key` filled with `numbers`.
std::string LanguageTextWithNumbers(std::string_view key, std::initializer_list<long long> numbers);
// The current language's text of language key `key` filled with `words`.
std::string LanguageTextWithWords(std::string_view key,
                                  std::initializer_list<std::string_view> words);

// The model's text source answered by the kit's resource manager.
class SkinTextSource : public model::TextSource {
 public:
  std::string LookupText(std::string_view key) const override;
};

}  // namespace velmox::ui
