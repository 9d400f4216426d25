// What the native line edit takes from the user.
#include "kit/qt/edit_validator.h"

#include <algorithm>

namespace velmox::kit::qt {

QValidator::State EditValidator::validate(QString& text, int& /*position*/) const {
  if (digits_only_ &&
      !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return Invalid;
  // Code points, as the control counts them: a surrogate pair is one.
  const auto pairs =
      std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
  if (max_chars_ > 0 && text.size() - pairs > max_chars_) return Invalid;
  return Acceptable;
}

}  // namespace velmox::kit::qt
