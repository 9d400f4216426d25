// What an edit control takes from the user: the one rule every change of
// its text passes (a key typed, a paste, a drop, an input method's text),
// in the native editor and without it. A change is taken whole or refused
// whole, never cut to fit: a cut would turn a pasted value into another one
// ("0x00000000DEADBEEF" into "0x00000000DE"). The edit tells the user why
// it refused (CEditUI).
#pragma once

#include <string_view>

namespace velmox::kit {

struct EditRule {
  int max_chars = 255;       // code points the text may hold; 0: no limit
  bool digits_only = false;  // 0-9 and nothing else
};

enum class EditRefusal {
  kNone,       // taken
  kTooLong,    // more code points than the edit holds
  kNotADigit,  // something else than a digit in a digits-only edit
  // A value edit's text committed (Enter, a step, the wheel, the focus
  // leaving) that its window reads as no value (CEditUI::SetValueReader).
  kNoValue,
};

// Why an edit under `rule` may not hold `text` (UTF-8, the whole text a
// change would leave); kNone when it may.
EditRefusal JudgeEditText(const EditRule& rule, std::string_view text);

}  // namespace velmox::kit
