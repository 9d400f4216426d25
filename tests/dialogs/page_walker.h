// A seeded random walk through one window's real events against the
// emulated unit, and the invariants it checks after every step:
// - every value the unit takes is one the user typed or stepped, for the
//   value it was typed or stepped for (or that channel's linked partners);
// - the edit being typed in keeps the keyboard and its digits unless the
//   step moved them (a click, a drag, Tab, Escape, Enter or a step);
// - once the link is idle, every edit not being typed in shows, whole, what
//   the unit holds, and no zero has a sign;
// - the unit never holds a value no edit showed.
// What a window's edits and sliders stand for, and how the unit holds it,
// is the window's WalkTargets; the steps and the checks are the same for
// every window.
#pragma once

#include <Qt>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/amplifier_state.h"
#include "emulator/virtual_amplifier.h"
#include "kit/edit.h"
#include "kit/paint_manager.h"
#include "kit/slider.h"
#include "kit/window.h"
#include "tests/dialogs/walk.h"

namespace velmox::dialogs::testing {

// One value the unit holds ("level 2", "eq gain 1.3").
using Target = std::string;

// The index after `prefix` in a control's name ("edit_ch_volume_3" after
// "edit_ch_volume_" is 3); none when `name` is not `prefix` and a number.
std::optional<int> IndexAfter(std::string_view name, std::string_view prefix);

// `v` at the nearest multiple of `grid`, halves away from zero.
double Nearest(double v, double grid);

// What one window's controls stand for. Each answer is for the moment it is
// asked (a panel's edit stands for the current channel).
class WalkTargets {
 public:
  virtual ~WalkTargets() = default;
  // The value an edit or a slider stands for; none for one the walk leaves
  // unchecked.
  virtual std::optional<Target> OfControl(const kit::CControlUI& control) = 0;
  // A value the unit takes (called as its store takes it, `state` still
  // holding what it held): what it stands for, the value in the units its
  // edit shows and what the unit held for it before; none for a value that
  // is no edit's (or not yet whole: a value written a byte at a time).
  struct Stored {
    Target target;
    double value;
    std::optional<double> before;
  };
  virtual std::optional<Stored> OfStored(const emulator::AmplifierState& state,
                                         const emulator::ValueKey& key, double value) = 0;
  // What the unit holds now for `target`, in the units its edit shows.
  virtual std::optional<double> Held(const emulator::AmplifierState& state,
                                     const Target& target) = 0;
  // Whether the walk checks where a value written for `target` came from
  // (typed or stepped for it); what the edits show and the unit holds is
  // checked for every target.
  virtual bool WhereItGoesChecked(const Target&) { return true; }
  // The values that follow `target` by a link (the partners of its channel).
  virtual std::set<Target> Partners(const Target&) { return {}; }
  // The number an edit's text stands for ("Off" included); none for a text
  // that is no value.
  virtual std::optional<double> Number(const Target& target, const std::string& text);
  // The value Up and Down step wherever the keyboard is (a window of one
  // value); none where they step the control that has the keyboard.
  virtual std::optional<Target> SteppedByArrows() { return std::nullopt; }
  // The buttons that change what the window's panel edits stand for (a
  // channel's select button).
  virtual std::vector<kit::CControlUI*> SelectButtons(kit::CPaintManagerUI&) { return {}; }
  // A change the unit makes on its own and reports (a knob turned), logged
  // as a step: what it changed and to what; none when the window has none.
  virtual std::optional<std::pair<Target, double>> Report(emulator::VirtualAmplifier&, Walk& walk) {
    walk.Step("the unit reports nothing here");
    return std::nullopt;
  }
};

// Drives a window (already open) through a walk and checks its invariants.
// `settle` waits until the link is idle and no throttle holds a change back.
class PageWalker {
 public:
  PageWalker(kit::WindowImplBase& window, emulator::VirtualAmplifier& unit, WalkTargets& targets,
             std::function<void()> settle, std::function<void()> pump);
  ~PageWalker();
  PageWalker(const PageWalker&) = delete;
  PageWalker& operator=(const PageWalker&) = delete;

  // A dialog: Escape closes it, so the walk leaves Escape out.
  void EscapeClosesWindow() { escape_closes_ = true; }
  // Runs `steps` steps of `walk`; returns the first failure (the replay
  // text), empty when every step held.
  std::string Run(Walk& walk, int steps);

 private:
  struct Typing {
    kit::CEditUI* edit = nullptr;
    Target target;  // what the edit stood for when the typing began
    std::string text;
  };
  struct Span {
    double lo, hi;
  };
  struct Written {
    Target target;
    double value;
    std::optional<double> before;
  };

  // The steps.
  void ClickEdit(Walk& walk);
  void ClickSelect(Walk& walk);
  void ClickEmpty(Walk& walk);
  void Type(Walk& walk, const std::string& text, const std::string& what, bool keypad);
  void Paste(Walk& walk);
  void WheelSlider(Walk& walk);
  void DragSlider(Walk& walk);
  void StepKey(Walk& walk, Qt::Key key, const std::string& what);
  void Commit(Walk& walk, bool keypad);
  void TabKey(Walk& walk, bool back);
  void Escape(Walk& walk);
  void UnitReport(Walk& walk);

  // The step's commits: the typed text goes to what it was typed for.
  void CommitTyping();
  void ResolveTyping(bool commits);
  // Records what every edit shows now (whole values only) and, for the
  // values the step touched, takes what they show as stepped or typed.
  void Observe();
  std::string CheckTyping();
  std::string CheckSettled();

  std::vector<kit::CEditUI*> Edits();
  std::vector<kit::CSliderUI*> Sliders();
  kit::CEditUI* FocusedEdit();
  // The middle of what the window shows of `control`; none when it shows
  // none of it (hidden, scrolled out of sight, or beyond a window cut to
  // fit its screen).
  std::optional<kit::Point> SpotOf(const kit::CControlUI& control);
  static bool Within(const std::vector<Span>& spans, double v);
  Span SpanOf(const Target& target, const std::string& text);

  kit::WindowImplBase& w_;
  kit::HWND hwnd_;
  kit::CPaintManagerUI& pm_;
  emulator::VirtualAmplifier& unit_;
  WalkTargets& targets_;
  std::function<void()> settle_;
  std::function<void()> pump_;

  std::optional<Typing> typing_;
  // The edit whose typing a slider's step committed: it gives the keyboard up.
  kit::CEditUI* keyboard_kept_on_ = nullptr;
  std::set<Target> touched_;                         // since the last settle
  std::map<Target, std::vector<double>> committed_;  // typed values committed since then
  std::map<Target, std::vector<Span>> shown_;        // every value an edit showed
  std::map<Target, std::vector<Span>> given_;        // typed or stepped by the user
  // What each edit showed, not typed in, when the link was last idle: a
  // write of a value its window holds (a record that goes out whole)
  // changes nothing.
  std::map<Target, double> settled_shown_;
  void RecordSettled();
  bool moved_ = false;
  bool escape_closes_ = false;  // the step moved the keyboard or the digits

  std::mutex written_mutex_;
  std::vector<Written> written_;
  bool unit_acting_ = false;  // a report step: the unit changes its own state
};

}  // namespace velmox::dialogs::testing
