// How the current language joins a label to its number and two parts of one
// status line. English writes "Filters: 3" and "Ready; Ignored: 2"; Chinese
// takes its full-width marks with no space after them ("滤波器：3",
// "可以应用；已忽略：2"), so a line never mixes the two kinds of marks.
#pragma once

#include <string>
#include <string_view>

namespace velmox::model {

struct TextPunctuation {
  std::string label_gap = ": ";  // between a label and its value
  std::string list_gap = "; ";   // between two parts of one line
};

// The marks of the current language: its texts of "${label_gap}" and
// "${list_gap}" (the language files write the space English needs as a
// character reference); a language without them writes the defaults above.
TextPunctuation CurrentPunctuation();

// A label and its value joined by the current language's mark: "Filters: 3",
// "滤波器：3".
std::string Labelled(std::string_view label, std::string_view value);

}  // namespace velmox::model
