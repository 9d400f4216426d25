// A seeded random walk through one window's events in Qt's input path (the
// window's own native window, its native line edit, the clipboard) against
// the emulated unit: clicks anywhere (edits, buttons, sliders, empty spots,
// the menus' buttons, and outside an open menu), drags of a slider, the
// wheel over any spot, every key (digits, signs and the point on the
// keyboard or the keypad, letters, Backspace, Delete, Home, End, the arrows,
// Page Up and Down, Enter, keypad Enter, Space, Tab, Shift+Tab, Escape),
// pastes through the native line edit, numbers typed and entered, a
// notice opened over the window and closed again, and a window opened from
// one of the window's menus and closed (Escape, its close button, its
// Cancel or its own act). At random steps the unit sets a value on its own
// and reports it, as a real unit does when its knob is turned or its
// source switched (WalkTargets::DrawOnUnit): between two steps, in the
// middle of a step (after its keys or clicks, before the window handles
// anything, as a write of the step may be out or held for its throttle's
// tick), with the unit's reports held back over the next steps (the
// window's writes reach the unit and wait for their answers behind the
// report), or as a report alone that comes just ahead of the answer to the
// window's next write of that value. After every step it checks:
// - every value the unit takes is one the user typed or stepped, for the
//   value it was typed or stepped for (or that channel's linked partners),
//   or one the unit set on its own.
//   A typed value is taken only once its
//   typing is committed (Enter, Tab, a click elsewhere...), exactly as its
//   edit holds it (WalkTargets::Hold: in range, to its precision), nothing
//   between it and the value held before; a stepped value is exactly the
//   one its edit shows after the step;
// - after a commit the unit holds the committed value once the link is
//   idle, unless the unit set that value on its own after the write
//   reached it (the write that reaches the unit last is what it holds); a
//   text that is no value is refused: the unit takes nothing for it, and
//   Enter on it tells why beside the edit;
// - a value the unit set on its own before the window's write of what a
//   step showed reached it (the write queued, out and unanswered, or held
//   for its throttle's tick) never undoes that write: once the link is
//   idle the unit holds the step's value; one it set after the write
//   reached it stands, and the edit shows it (WalkTargets::HeldForTick);
// - the edit being typed in keeps the keyboard and its digits unless the
//   step moved them (a click, a drag, Tab, Escape, Enter or an arrow): a
//   report from the unit never rewrites them;
// - a wheel changes only what is under the pointer: a key pressed after it
//   goes where it would have gone before (the control that had the keyboard
//   keeps it and still stands for the same value), or nowhere;
// - no menu stays open after a click outside it, and once a notice opened
//   over the window or a window opened from its menu closes, the keyboard
//   is back where it was;
// - once the link is idle, every edit not being typed in shows, whole, what
//   the unit holds, and no zero has a sign; so does what the window shows
//   beside its edits (WalkTargets::ShownBesideEdits: the source);
// - the unit never holds a value no edit showed, or the unit set itself.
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
#include <thread>
#include <vector>

#include "emulator/amplifier_state.h"
#include "emulator/virtual_amplifier.h"
#include "kit/edit.h"
#include "kit/notify.h"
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

// Whether two values are fields of one EQ band ("eq q 0.11" and "eq gain
// 0.11"): a band goes to the unit whole, so a step of one field sends the
// others as they are typed (WalkTargets::GoesWith).
bool SameEqBand(const Target& a, const Target& b);

// What one window's controls stand for. Each answer is for the moment it is
// asked (a panel's edit stands for the current channel).
class WalkTargets {
 public:
  virtual ~WalkTargets() = default;
  // The value an edit, a slider or an option stands for; none for one the
  // walk leaves unchecked.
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
  // The value the unit holds once `typed` is committed for `target` while
  // it holds `held`: held to the value's range and precision, or `held`
  // for a value it does not take. None where the walk takes the value the
  // edit shows after the commit as the one committed.
  virtual std::optional<double> Hold(const Target&, double typed, std::optional<double> held) {
    (void)typed, (void)held;
    return std::nullopt;
  }
  // Whether the walk checks where a value written for `target` came from
  // (typed or stepped for it); what the edits show and the unit holds is
  // checked for every target.
  virtual bool WhereItGoesChecked(const Target&) { return true; }
  // The values that follow `target` by a link (the partners of its channel).
  virtual std::set<Target> Partners(const Target&) { return {}; }
  // Whether a step of `stepped` sends what is typed for `typed` with it (a
  // band's field stepped sends the band with its other fields as typed).
  virtual bool GoesWith(const Target& typed, const Target& stepped) {
    (void)typed, (void)stepped;
    return false;
  }
  // The kind of value `target` is ("level", "eq"): the walk clicks each
  // kind of edit as often as any other, however many edits it has.
  virtual std::string KindOf(const Target&) { return {}; }
  // The number an edit's text stands for ("Off" included); none for a text
  // that is no value.
  virtual std::optional<double> Number(const Target& target, const std::string& text);
  // The unit a typed value may be followed by ("dB", "Hz", "" for none);
  // none where it is the one the edit shows after its number.
  virtual std::optional<std::string> Unit(const Target&) { return std::nullopt; }
  // Whether a frequency typed for `target` may be given in kilohertz
  // ("1k5", "2.5k").
  virtual bool TakesKilohertz(const Target&) { return false; }
  // The value Up and Down step wherever the keyboard is (a window of one
  // value); none where they step the control that has the keyboard.
  virtual std::optional<Target> SteppedByArrows() { return std::nullopt; }
  // The buttons that change what the window's panel edits stand for (a
  // channel's select button).
  virtual std::vector<kit::CControlUI*> SelectButtons(kit::CPaintManagerUI&) { return {}; }
  // A control the walk never clicks, nor presses Enter or Space on: one that
  // ends the link, closes the window, opens a file, a box or a window, or
  // changes what every value stands for (the source).
  virtual bool LeftOut(const kit::CControlUI&) { return false; }
  // A control the walk never sends a key or the wheel to (a drop-down list
  // whose choice changes what every value stands for, however it is
  // opened), beyond those it never clicks.
  virtual bool KeysLeftOut(const kit::CControlUI& c) { return LeftOut(c); }
  // The buttons that open the window's menus.
  virtual std::vector<std::string> MenuButtons() { return {}; }
  // A window one of the menus opens: the menu's button, the entry, and
  // whether the window's own act (its confirm button) may be worked (it
  // changes no value the walk follows).
  struct MenuWindow {
    std::string button;
    std::string entry;
    bool act = false;
  };
  virtual std::vector<MenuWindow> MenuWindows() { return {}; }

  // Something done on the unit itself (its knob turned, its source
  // switched, a level set on it): the unit sets values on its own and
  // reports them. `what` is the step's log; `act` sets the values and sends
  // the report. `ahead`, where the window writes the value as one
  // (the main volume), sends the report alone just ahead of the unit's
  // answer to the window's next write of it: the unit sent it before it took
  // the write, which sets the value again.
  struct OnUnit {
    std::string what;
    std::function<void(emulator::VirtualAmplifier&)> act;
    std::optional<emulator::FaultRule> ahead;
  };
  // What the unit may do on its own now, drawn from `walk`; none where the
  // unit sets no value the window shows. `near`: the values the steps since
  // the link was last idle worked, the keyboard's among them, drawn more
  // often (a report that crosses a write of its own value).
  virtual std::optional<OnUnit> DrawOnUnit(Walk& walk, const std::set<Target>& near) {
    (void)walk, (void)near;
    return std::nullopt;
  }
  // The values the window shows beside its edits (a drop-down list's
  // choice), as the numbers the unit holds them as.
  virtual std::map<Target, double> ShownBesideEdits() { return {}; }
  // The values whose write a throttle of the window holds back now for its
  // tick: the tick writes them after anything the unit sets meanwhile.
  virtual std::set<Target> HeldForTick() { return {}; }
};

// Drives a window (already open) through a walk and checks its invariants.
// `settle` waits until the link is idle, no throttle holds a change back
// and the window has handled every report the unit sent; `pump` delivers
// the platform's messages and Qt's events.
class PageWalker : private kit::INotifyUI {
 public:
  PageWalker(kit::WindowImplBase& window, emulator::VirtualAmplifier& unit, WalkTargets& targets,
             std::function<void()> settle, std::function<void()> pump);
  ~PageWalker();
  PageWalker(const PageWalker&) = delete;
  PageWalker& operator=(const PageWalker&) = delete;

  // Runs up to `steps` steps of `walk`; returns the first failure (the
  // replay text), empty when every step held. A step that closes the window
  // (Escape or Enter in a dialog) ends the run early: closed() tells.
  std::string Run(Walk& walk, int steps);
  bool closed() const { return closed_; }
  int steps_run() const { return steps_run_; }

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
    bool by_unit = false;   // set by the unit on its own
    std::uint64_t seq = 0;  // the store's order
  };
  // What a step showed last for a value, and where the store's order stood
  // then: a value the unit set on its own after that, before the window's
  // write of it reached the unit, never undoes the write.
  struct Stepped {
    double value;
    std::uint64_t mark;
  };
  void StepShowed(const Target& target, double value);
  // Told of the window's notifications after the window handled them: what
  // an edit shows right after its commit is the value committed.
  void Notify(kit::TNotifyUI& msg) override;
  // How a step leaves what was being typed.
  enum class Typed { kCommitted, kStepped, kCancelled };

  // The steps.
  void ClickAnywhere(Walk& walk);
  void ClickEdit(Walk& walk);
  void ClickSelect(Walk& walk);
  void ClickMenuButton(Walk& walk);
  void Type(Walk& walk, const std::string& text, const std::string& what, bool keypad);
  void EditKey(Walk& walk);
  void Paste(Walk& walk);
  void Wheel(Walk& walk);
  void Drag(Walk& walk);
  void StepKey(Walk& walk, Qt::Key key, const std::string& what);
  void Commit(Walk& walk, bool keypad);
  void Space(Walk& walk);
  void TabKey(Walk& walk, bool back);
  void Escape(Walk& walk);
  void BoxOver(Walk& walk);
  void WindowFromMenu(Walk& walk);
  // A step of the unit's own, drawn from `unit` (a stream of its own, so
  // that a seed's steps of the user stay what they were).
  void OnUnitStep(Walk& walk, Walk& unit, const WalkTargets::OnUnit& change);
  void ActOnUnit(const WalkTargets::OnUnit& change);
  // The values the steps since the link was last idle worked, and the one
  // the keyboard is on.
  std::set<Target> Near();
  // The unit's reports held back are let go.
  void LetReportsGo();

  // A click at `pt`, what it is logged as, and how it leaves the typing.
  void Click(Walk& walk, kit::Point pt, const std::string& what);
  // The step's effect on the typing: it goes on while the edit keeps the
  // keyboard and its text; else it ended as `how` says.
  void ResolveTyping(Typed how);
  void CommitTyping();
  // Before a step: what the edit typed in holds, the step's marks cleared.
  void BeforeStep();
  // Records what every edit shows now (whole values only) and, for the
  // values the step touched, takes what they show as stepped.
  void Observe();
  void Touch(const Target& target);
  std::string CheckTyping();
  std::string CheckWheel();
  std::string CheckMenus() const;
  std::string CheckRefusal();
  std::string CheckBox();
  std::string CheckSettled();
  // After a step: now and then (and after the last), once the unit's
  // reports held back are let go, the link goes idle and CheckSettled runs;
  // the replay text of its failure. `draw` draws whether the link goes idle
  // (the unit's stream after a step of the unit's own).
  std::string Settle(Walk& walk, Walk& draw, bool last);

  std::vector<kit::CEditUI*> Edits();
  std::vector<kit::CSliderUI*> Sliders();
  kit::CEditUI* FocusedEdit();
  // The middle of what the window shows of `control`; none when it shows
  // none of it (hidden, scrolled out of sight, or beyond a window cut to
  // fit its screen).
  std::optional<kit::Point> SpotOf(const kit::CControlUI& control);
  // A spot drawn in the window's client area that is no menu's and no
  // left-out control's (for keys and the wheel too with `keys`); none when
  // 40 draws found none.
  std::optional<kit::Point> AnySpot(Walk& walk, bool keys);
  bool MenuOpen() const;
  bool InsideMenu(kit::Point pt) const;
  static bool Within(const std::vector<Span>& spans, double v);
  Span SpanOf(const Target& target, const std::string& text);
  std::optional<double> NumberOf(const Target& target, const std::string& text);
  // What `text` typed into `edit` for `target` reads as; none for no value.
  std::optional<double> TypedOf(const Target& target, const kit::CEditUI& edit,
                                const std::string& text);

  kit::WindowImplBase& w_;
  kit::HWND hwnd_;
  kit::CPaintManagerUI& pm_;
  emulator::VirtualAmplifier& unit_;
  WalkTargets& targets_;
  std::function<void()> settle_;
  std::function<void()> pump_;

  std::optional<Typing> typing_;
  // What the edit typed in showed right after the window committed it.
  std::optional<double> shown_at_commit_;
  std::optional<double> held_before_;                 // what the typed edit held before the step
  std::set<Target> touched_;                          // stepped since the last settle
  std::set<Target> touched_by_step_;                  // stepped by the step running
  std::set<Target> changed_by_step_;                  // stepped or committed by it
  std::map<Target, std::vector<double>> committed_;   // committed since then, exactly
  std::map<Target, double> expected_;                 // what the unit holds once idle
  std::map<Target, std::vector<Span>> shown_;         // every value an edit showed
  std::map<Target, std::vector<Span>> given_;         // stepped by the user
  std::map<const kit::CEditUI*, std::string> units_;  // after the number each edit shows
  // What each edit showed, not typed in, when the link was last idle: a
  // write of a value its window holds (a record that goes out whole)
  // changes nothing.
  std::map<Target, double> settled_shown_;
  void RecordSettled();
  bool moved_ = false;  // the step moved the keyboard or the digits
  bool closed_ = false;
  int steps_run_ = 0;

  // The wheel's rule: the control that had the keyboard before the wheel
  // and what it stood for.
  struct Keyboard {
    kit::CControlUI* control = nullptr;
    std::optional<Target> target;
  };
  std::optional<Keyboard> before_wheel_;
  // A click outside the open menus: none may stay open.
  bool clicked_outside_menu_ = false;
  // A box, or a window from a menu, opened over the window and closed (as
  // `box_` names it): the keyboard is back on `control`, in this window.
  std::optional<Keyboard> before_box_;
  std::string box_;
  std::string box_failure_;
  // Enter on a text that is no value: the edit tells why.
  kit::CEditUI* refusal_due_ = nullptr;

  std::mutex written_mutex_;
  std::vector<Written> written_;
  std::uint64_t written_count_ = 0;
  std::map<Target, Stepped> stepped_;  // since the link was last idle
  // The store's order over each act of the unit's own while a throttle of
  // the window held a write of the value back for its tick.
  std::map<Target, std::vector<std::pair<std::uint64_t, std::uint64_t>>> over_tick_;

  // The unit's own acts: the thread that runs them (the walk's), and
  // whether one runs now (a value the store takes meanwhile on that thread
  // is the unit's own; the window's writes reach it on the link's thread).
  std::thread::id walk_thread_;
  bool acting_on_unit_ = false;
  bool unit_acted_in_step_ = false;
  // The unit acts in the middle of the next step that changes a value.
  bool due_in_step_ = false;
  // Steps left while the unit's reports are held back (0: none held).
  int held_steps_ = 0;
  bool faults_added_ = false;
};

}  // namespace velmox::dialogs::testing
