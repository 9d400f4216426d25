// What the native line edit of an edit control takes from the user: every
// change (a key, a paste, a drop, an input method's text) passes the kit's
// edit rule (kit/edit_rule.h), whole or not at all, and the validator keeps
// why it refused the last change so the edit can tell it.
#pragma once

#include <QValidator>

#include "kit/edit_rule.h"

namespace velmox::kit::qt {

class EditValidator final : public QValidator {
 public:
  explicit EditValidator(QObject* parent) : QValidator(parent) {}
  void SetRule(const EditRule& rule) { rule_ = rule; }
  State validate(QString& text, int& position) const override;
  // Why the text last validated was refused (kNone: it was taken).
  EditRefusal last_refusal() const { return last_refusal_; }

 private:
  EditRule rule_;
  mutable EditRefusal last_refusal_ = EditRefusal::kNone;
};

}  // namespace velmox::kit::qt
