// What an edit control takes from the user.
#include "kit/edit_rule.h"

#include <algorithm>

#include "kit/text_util.h"

namespace velmox::kit {

EditRefusal JudgeEditText(const EditRule& rule, std::string_view text) {
  if (rule.digits_only &&
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return EditRefusal::kNotADigit;
  if (rule.max_chars > 0 && Utf8Length(text) > static_cast<std::size_t>(rule.max_chars))
    return EditRefusal::kTooLong;
  return EditRefusal::kNone;
}

}  // namespace velmox::kit
