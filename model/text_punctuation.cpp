// The current language's punctuation between a label and its value.
#include "model/text_punctuation.h"

#include "model/shell_services.h"

namespace velmox::model {

// Looks up both marks in the installed text source on every call, caching nothing, keeps the
// default for a mark whose text is empty, and joins label and value with the first mark.
TextPunctuation CurrentPunctuation() {
  TextPunctuation marks;
  const TextSource& texts = CurrentTextSource();
  if (std::string gap = texts.LookupText("${label_gap}"); !gap.empty()) marks.label_gap = gap;
  if (std::string gap = texts.LookupText("${list_gap}"); !gap.empty()) marks.list_gap = gap;
  return marks;
}

std::string Labelled(std::string_view label, std::string_view value) {
  std::string text(label);
  text += CurrentPunctuation().label_gap;
  text += value;
  return text;
}

}  // namespace velmox::model
