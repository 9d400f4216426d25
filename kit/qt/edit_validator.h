// What the native line edit of an edit control takes from the user: a change
// (a key, a paste, a drop, an input method's text) is taken whole or not at
// all. A change that would leave more characters than the control holds is
// refused whole, never cut to fit: a cut would turn a pasted value into
// another one ("0x00000000DEADBEEF" into "0x00000000DE"). A number-only
// control takes digits only.
#pragma once

#include <QValidator>

namespace velmox::kit::qt {

class EditValidator final : public QValidator {
 public:
  explicit EditValidator(QObject* parent) : QValidator(parent) {}
  // At most `max_chars` code points (none: no limit); digits only when
  // `digits_only`.
  void SetRule(int max_chars, bool digits_only) {
    max_chars_ = max_chars;
    digits_only_ = digits_only;
  }
  State validate(QString& text, int& position) const override;

 private:
  int max_chars_ = 0;
  bool digits_only_ = false;
};

}  // namespace velmox::kit::qt
