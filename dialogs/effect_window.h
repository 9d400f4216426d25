// The frame every effect window shares: what its launcher hands it, the
// program's custom controls, the routing of the value notifications to the
// window's fields, the focus ring of the arrow keys, and the rule that a
// window only reacts once its own set-up is done.
//
// A window fills `fields_` (ValueField rows) and `ring_` in InitEffect and
// overrides the handlers of its table: a commit of a field's edit ("return"
// or "killfocus"), a move of its slider ("valuechanged" or
// "movevaluechanged") and a step of its edit ("valuechangedup" /
// "valuechangeddown"). "valuechangedleft" / "valuechangedright" move the
// focus around the ring. Everything else goes to OnOtherNotify.
//
// A click on "minbtn" (the windows whose layout has one) minimises the
// window and goes no further.
//
// Moving the focus sends nothing by itself: an edit left with the text the
// window wrote into it is not committed again. A window whose edits commit
// on Enter only says so (CommitsOnFocusLoss). A text that is no value
// (ValueField::Read) commits nothing on Enter, on an arrow step or on the
// focus leaving: the edit shows the value the window holds again. Nor does
// a value that comes to the one the window holds (CommittedValue): the edit
// shows it as the window holds it, and nothing is sent.
//
// An arrow step or the wheel over an edit steps by the value-edit rule
// (control/value_edit_rule.h), as every window's edits do: from what the
// edit shows, typed or not, one step of the field's own (StepFrom), held as
// a commit holds it. A step that comes to the value held (an end) sends
// nothing; any other value goes to OnFieldStep, once.
//
// Closing sends nothing: an edit that loses the focus because the close or
// cancel button is pressed is not committed (what it holds is dropped with
// the window). A press that does not end in a close commits it on release.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "control/value_edit_rule.h"
#include "dialogs/value_field.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"

namespace velmox::control {
class EqualizerManager;
}
namespace velmox::device {
class DeviceProtocol;
}

namespace velmox::dialogs {

class EffectWindow : public ui::DialogBase {
 public:
  explicit EffectWindow(std::string_view class_name);

  // What the launcher hands the window (before Open).
  void SetContext(const ui::LaunchContext& ctx);
  // A copy of the current Profile the launcher takes for the windows that
  // keep one (noise gate, power-on delay).
  void SetSnapshot(const model::Profile& profile);

  // The opener's steps: Open over ctx.parent, then the modal loop. Tests set
  // a hook that drives the open window before its modal loop runs (the hook
  // closes it).
  static kit::UINT Run(EffectWindow& window, const ui::LaunchContext& ctx);
  using OpenHook = std::function<void(EffectWindow&)>;
  static void SetOpenHookForTest(OpenHook hook);

  // The log name of a notification type the windows handle
  // ("DUI_MSGTYPE_RETURN" for "return"), null for any other type.
  static const char* TypeWord(std::string_view type);

  kit::CPaintManagerUI& pm() { return m_pm; }
  bool IsInitialised() const { return initialised_; }
  // Frames the window has painted so far (WM_PAINT handled).
  int PaintedFrames() const { return painted_frames_; }

 protected:
  // Window-specific set-up (controls found, values shown).
  virtual void InitEffect() = 0;
  virtual void OnFieldCommit(int field) { (void)field; }
  virtual void OnFieldSlider(int field) { (void)field; }
  // A step of the field's edit came to `value` (held, and not the value
  // held): the window shows it, on the slider where it lies there, and
  // sends it.
  virtual void OnFieldStep(int field, bool up, double value) { (void)field, (void)up, (void)value; }
  // The value one step on from `from` (up or down), before the rule holds
  // it: by default the field's own step (ValueField::StepFrom); a window
  // whose values lie on a grid of its own says so.
  virtual double StepFrom(int field, double from, bool up) const;
  // Whether a step that comes to the value held (an end) sends it again,
  // for a window whose unit hears every step (karaoke, the power-off delay).
  virtual bool StepResendsValueHeld() const { return false; }
  // A notification of one of the field's controls that the window handles
  // (a commit, step or arrow of its edit, a move of its slider), before it
  // is handled.
  virtual void OnFieldNotify(const kit::TNotifyUI& msg, int field) { (void)msg, (void)field; }
  // Any notification that is not one of the field notifications above.
  virtual void OnOtherNotify(kit::TNotifyUI& msg) { (void)msg; }
  // Arrow left / right on a control; the ring moves the focus by default.
  virtual void OnArrow(kit::CControlUI& from, bool right) { ring_.Move(m_pm, &from, right); }
  // Whether an edit that loses the focus commits what was typed into it.
  virtual bool CommitsOnFocusLoss() const { return true; }
  // The value a commit of the typed value `typed` gives the field, as the
  // window holds it (in the range the edit accepts, to the precision it
  // shows; a window that holds values on a grid of its own says so).
  virtual double CommittedValue(int field, double typed) const;
  // Shows `value`, a value the field holds, in its edit and on its slider
  // (nothing is sent).
  virtual void ShowValue(int field, double value) {
    fields_[static_cast<std::size_t>(field)].Show(value);
  }
  // The rule of a field's edit (control/value_edit_rule.h): read as the
  // field reads it, held as a commit holds it (CommittedValue), shown as the
  // field formats it.
  control::ValueEditRule FieldRule(int field) const;
  // The commit of a field's edit: a text that is no value is refused (the
  // edit shows the value the window holds again, selected while the edit
  // keeps the focus, and nothing is sent); a value goes to OnFieldCommit,
  // which therefore always finds one in the edit.
  void CommitTyped(int field);
  // An arrow or the wheel over a field's edit: the rule's step from what the
  // edit shows (a text that is no value is refused as CommitTyped refuses
  // it). Every step of every effect window passes through here.
  void StepField(int field, bool up);
  // Close and cancel buttons (clicks close with 0; presses hold commits back).
  virtual bool IsCloseButton(std::string_view lower_name) const {
    return lower_name == "closebtn" || lower_name == "cancel_btn";
  }

  // The edit gets the focus with its text selected, except while a commit
  // runs because the focus is leaving it (taking it back would trap the
  // focus in that edit).
  void TakeFocus(ValueField& field);
  bool IsLeavingFocus() const { return leaving_focus_; }

  // The field that owns `control`, -1 for none.
  int FieldOf(const kit::CControlUI* control) const;

  void InitControls() final;
  void Notify(kit::TNotifyUI& msg) final;
  void OnClick(kit::TNotifyUI& msg) override;
  std::unique_ptr<kit::CControlUI> CreateControl(std::string_view tag) override;
  kit::LRESULT HandleMessage(kit::UINT uMsg, kit::WPARAM wParam, kit::LPARAM lParam) override;

  std::unique_ptr<model::Profile> snapshot_;  // null unless the launcher took one
  control::EqualizerManager* manager_ = nullptr;
  device::DeviceProtocol* device_ = nullptr;
  model::Profile* profile_ = nullptr;
  std::vector<ValueField> fields_;
  FocusRing ring_;

 private:
  void RouteField(int field, const kit::TNotifyUI& msg);

  bool initialised_ = false;
  int painted_frames_ = 0;
  bool leaving_focus_ = false;              // a "killfocus" commit is running
  bool closed_ = false;                     // a close or cancel button was clicked
  bool close_press_ = false;                // the left button is down on close/cancel
  kit::CControlUI* held_commit_ = nullptr;  // an edit left during that press
};

}  // namespace velmox::dialogs
