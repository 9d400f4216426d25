// The rule every value edit of the tool follows, in every window, written
// once: the main page's handlers, the effect windows, the mixer and the
// automatic EQ's target each describe an edit by how its text reads, how the
// unit holds a value and how a value shows, and ask this rule what a commit
// or a step comes to.
//
// - Enter and the focus leaving commit the text. A text that is no value is
//   refused: nothing is sent and the edit shows the value held again.
// - A value is held as the unit would hold it (in range, to the precision it
//   keeps). A value that shows as the one held shows (Enter on the value
//   held) sends nothing, and the edit shows the value held; any other value
//   is sent once, and shown as held.
// - An arrow or the wheel over an edit the user typed into steps from the
//   typed value (held), not from the value held, and goes on as a commit of
//   the stepped value.
//
// The kit keeps the rest (kit/edit.h): the focus arriving and every commit
// select the whole text, nothing written from code rewrites a text being
// typed, and an edit focused from code never takes the keyboard from another
// edit being typed in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmox::control {

// What a commit or a step of a value edit comes to.
struct ValueEditOutcome {
  enum class Kind {
    kRefused,  // the text is no value: nothing is sent
    kHeld,     // the value shows as the one held: nothing is sent
    kChanged,  // `value` is new: it is sent
  };
  Kind kind = Kind::kRefused;
  // The value the edit then shows: the new one, else the one held.
  double value = 0;
  // That value as the edit shows it.
  std::string shown;

  bool Sends() const { return kind == Kind::kChanged; }
  bool Refused() const { return kind == Kind::kRefused; }
};

// A value typed into an edit that holds whole numbers (or whole steps of
// one: 100 ms, half a dB) at the nearest one, halves away from zero (2.5 is
// 3, -2.5 is -3), zero without a sign. Every whole-number edit holds a typed
// fraction through here, so what the edit shows, whole, is what the unit
// holds.
double HeldWhole(double value);

struct ValueEditRule {
  // The edit's text read as a value; nullopt when the text is no value.
  std::function<std::optional<double>(std::string_view text)> read;
  // The value the unit holds for `value` (in range, to its precision).
  std::function<double(double value)> hold;
  // A held value as the edit shows it.
  std::function<std::string(double value)> text;

  // The text read and held; nullopt when it is no value.
  std::optional<double> Typed(std::string_view text) const;
  // The typed value (held) one step on (`next`), held again; nullopt when
  // the text is no value.
  std::optional<double> Stepped(std::string_view text,
                                const std::function<double(double)>& next) const;
  // Enter or the focus leaving, while the unit holds `held`.
  ValueEditOutcome Commit(std::string_view text, double held) const;
  // An arrow step or the wheel over an edit the user typed into.
  ValueEditOutcome Step(std::string_view text, double held,
                        const std::function<double(double)>& next) const;
  // A value (nullopt: a text that is no value) against the one held.
  ValueEditOutcome Decide(std::optional<double> value, double held) const;
};

}  // namespace velmox::control
