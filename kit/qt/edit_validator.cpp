// What the native line edit takes from the user.
#include "kit/qt/edit_validator.h"

namespace velmox::kit::qt {

QValidator::State EditValidator::validate(QString& text, int& /*position*/) const {
  last_refusal_ = JudgeEditText(rule_, text.toStdString());
  return last_refusal_ == EditRefusal::kNone ? Acceptable : Invalid;
}

}  // namespace velmox::kit::qt
