// The rule every value edit follows.
#include "control/value_edit_rule.h"

#include <cmath>

#include "model/unit_text.h"

namespace velmox::control {

double HeldWhole(double value) {
  return model::WithoutSignOfZero(std::round(value));
}

std::optional<double> ValueEditRule::Typed(std::string_view text) const {
  const std::optional<double> value = read(text);
  if (!value) return std::nullopt;
  return hold(*value);
}

std::optional<double> ValueEditRule::Stepped(std::string_view text,
                                             const std::function<double(double)>& next) const {
  const std::optional<double> from = Typed(text);
  if (!from) return std::nullopt;
  return hold(next(*from));
}

ValueEditOutcome ValueEditRule::Commit(std::string_view text, double held) const {
  return Decide(Typed(text), held);
}

ValueEditOutcome ValueEditRule::Step(std::string_view text, double held,
                                     const std::function<double(double)>& next) const {
  return Decide(Stepped(text, next), held);
}

ValueEditOutcome ValueEditRule::Decide(std::optional<double> value, double held) const {
  using Kind = ValueEditOutcome::Kind;
  std::string held_text = this->text(held);
  if (!value) return {Kind::kRefused, held, std::move(held_text)};
  // What the edit would show is what it shows for the value held: the user
  // entered the value held, whatever lies beyond the digits shown.
  std::string shown = this->text(*value);
  if (shown == held_text) return {Kind::kHeld, held, std::move(held_text)};
  return {Kind::kChanged, *value, std::move(shown)};
}

}  // namespace velmox::control
