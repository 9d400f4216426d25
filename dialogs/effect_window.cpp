// The frame the effect windows share.
#include "dialogs/effect_window.h"

#include <optional>
#include <string>
#include <utility>

#include "control/equalizer_manager.h"
#include "kit/text_util.h"
#include "model/profile.h"
#include "platform/log.h"
#include "ui/controls/control_factory.h"
#include "ui/window_table.h"

namespace velmox::dialogs {

namespace {
// One hook serves the whole process and stays set until the next SetOpenHookForTest. As a
// function-local static it is built on first use, so setting it during static initialisation is
// fine too.
EffectWindow::OpenHook& Hook() {
  static EffectWindow::OpenHook hook;
  return hook;
}
}  // namespace

EffectWindow::EffectWindow(std::string_view class_name) : DialogBase(ui::WindowClass(class_name)) {}

// The pointers are borrowed, not owned, and may be null: CKtvWnd checks profile_ and device_
// before each use.
void EffectWindow::SetContext(const ui::LaunchContext& ctx) {
  manager_ = ctx.manager;
  device_ = ctx.device;
  profile_ = ctx.profile;
}

void EffectWindow::SetSnapshot(const model::Profile& profile) {
  snapshot_ = std::make_unique<model::Profile>(profile);
}

// The context goes in before Open because set-up reads it: CKtvWnd::InitEffect fills no values
// when profile_ is null. A failed Open returns 0, the same value as a closed window.
kit::UINT EffectWindow::Run(EffectWindow& window, const ui::LaunchContext& ctx) {
  window.SetContext(ctx);
  if (!window.Open(ctx.parent)) return 0;
  if (Hook()) Hook()(window);
  return window.ShowModal();
}

void EffectWindow::SetOpenHookForTest(OpenHook hook) {
  Hook() = std::move(hook);
}

// Clearing first keeps a repeated set-up from appending a second set of rows, which would shift no
// index but leave stale ones. initialised_ is set last, so notifications raised while InitEffect
// fills the controls stop in Notify.
void EffectWindow::InitControls() {
  fields_.clear();
  ring_.Clear();
  InitEffect();
  initialised_ = true;
}

const char* EffectWindow::TypeWord(std::string_view type) {
  static constexpr std::pair<std::string_view, const char*> kWords[] = {
      {"selectchanged", "DUI_MSGTYPE_SELECTCHANGED"},
      {"killfocus", "DUI_MSGTYPE_KILLFOCUS"},
      {"valuechangedright", "DUI_MSGTYPE_VALUECHANGED_RIGHT"},
      {"valuechangedleft", "DUI_MSGTYPE_VALUECHANGED_LEFT"},
      {"valuechanged", "DUI_MSGTYPE_VALUECHANGED"},
      {"movevaluechanged", "DUI_MSGTYPE_VALUECHANGED_MOVE"},
      {"valuechangedup", "DUI_MSGTYPE_VALUECHANGED_UP"},
      {"valuechangeddown", "DUI_MSGTYPE_VALUECHANGED_DOWN"},
      {"return", "DUI_MSGTYPE_RETURN"},
  };
  for (const auto& [t, word] : kWords) {
    if (t == type) return word;
  }
  return nullptr;
}

// The index is the row's position in the order InitEffect added it, and every handler's `field`
// argument relies on that order.
int EffectWindow::FieldOf(const kit::CControlUI* control) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].Owns(control)) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<kit::CControlUI> EffectWindow::CreateControl(std::string_view tag) {
  return ui::CreateProgramControl(tag);
}

// `field` must be a valid index: the access is unchecked, and -1 from FieldOf would turn into a
// huge one.
double EffectWindow::CommittedValue(int field, double typed) const {
  return fields_[static_cast<std::size_t>(field)].Held(typed);
}

// The lambdas refer to the row inside fields_, so a rule must not outlive a change to that vector.
// Holding goes through the virtual CommittedValue, so a window's override governs commits and
// steps alike.
control::ValueEditRule EffectWindow::FieldRule(int field) const {
  const ValueField& f = fields_[static_cast<std::size_t>(field)];
  return {[&f](std::string_view text) { return f.ReadText(text); },
          [this, field](double value) { return CommittedValue(field, value); },
          [&f](double value) { return f.Format(value); }};
}

void EffectWindow::CommitTyped(int field) {
  ValueField& f = fields_[static_cast<std::size_t>(field)];
  const std::string text = f.edit() ? f.edit()->GetText() : std::string();
  // With 5 held, typing 5 sends nothing and a text without a value is refused; both go on to the
  // restore below.
  const control::ValueEditOutcome typed = FieldRule(field).Commit(text, f.ShownValue());
  if (typed.Sends()) {
    OnFieldCommit(field);
    return;
  }
  if (f.edit()) {
    platform::LogPrint("%s: '%s' is %s\n", f.edit()->GetName().c_str(), text.c_str(),
                       typed.Refused() ? "no value, kept" : "the value held");
  }
  f.ShowHeldText();
  if (f.edit() && m_pm.GetFocus() == f.edit()) f.SelectAll();
}

double EffectWindow::StepFrom(int field, double from, bool up) const {
  return fields_[static_cast<std::size_t>(field)].StepFrom(from, up);
}

void EffectWindow::StepField(int field, bool up) {
  ValueField& f = fields_[static_cast<std::size_t>(field)];
  const std::string text = f.edit() ? f.edit()->GetText() : std::string();
  // From the value the edit shows, typed or written by the window: at an
  // end the step holds it there, so a typed value beyond the end goes out
  // once, held, and the value held sends nothing.
  const control::ValueEditOutcome step = FieldRule(field).Step(
      text, f.ShownValue(), [this, field, up](double from) { return StepFrom(field, from, up); });
  // CommitTyped reads the same text, refuses it again and so does the logging and restoring in one
  // place.
  if (step.Refused()) {
    CommitTyped(field);
    return;
  }
  // With 10 as the top and 10 held, a step up is held back to 10 and sends nothing, unless the
  // window resends held values.
  if (step.Sends() || StepResendsValueHeld()) {
    OnFieldStep(field, up, step.value);
  } else {
    f.ShowHeldText();
  }
  if (f.edit() && m_pm.GetFocus() == f.edit()) f.SelectAll();
}

void EffectWindow::TakeFocus(ValueField& field) {
  if (!leaving_focus_) field.FocusAndSelect();
}

namespace {
bool IsEditNotification(std::string_view type) {
  return type == "return" || type == "killfocus" || type == "valuechangedup" ||
         type == "valuechangeddown" || type == "valuechangedleft" || type == "valuechangedright";
}
bool IsSliderNotification(std::string_view type) {
  return type == "valuechanged" || type == "movevaluechanged";
}
}  // namespace

void EffectWindow::RouteField(int field, const kit::TNotifyUI& msg) {
  const std::string_view type = msg.sType;
  kit::CControlUI& sender = *msg.pSender;
  const ValueField& f = fields_[static_cast<std::size_t>(field)];
  const bool is_edit = &sender == static_cast<kit::CControlUI*>(f.edit());
  // OnFieldNotify also hears a "killfocus" that commits nothing below.
  if (is_edit ? IsEditNotification(type) : IsSliderNotification(type)) OnFieldNotify(msg, field);
  if (is_edit) {
    if (type == "return") {
      CommitTyped(field);
    } else if (type == "killfocus") {
      if (!CommitsOnFocusLoss() || f.IsUntouched()) {
        // Nothing to commit: the focus only passed through.
      } else if (close_press_) {
        held_commit_ = &sender;
      } else {
        // The flag spans just this commit, so TakeFocus does nothing if OnFieldCommit calls it.
        // Left set, it would block every later TakeFocus.
        leaving_focus_ = true;
        CommitTyped(field);
        leaving_focus_ = false;
      }
    } else if (type == "valuechangedup" || type == "valuechangeddown") {
      StepField(field, type == "valuechangedup");
    } else if (type == "valuechangedleft" || type == "valuechangedright") {
      OnArrow(sender, type == "valuechangedright");
    }
  } else if (type == "valuechanged" || type == "movevaluechanged") {
    OnFieldSlider(field);
  }
}

void EffectWindow::Notify(kit::TNotifyUI& msg) {
  // Handled ahead of the initialised_ check, so minimising works during set-up. The base is
  // skipped, hence the separate log line.
  if (msg.sType == "click" && msg.pSender &&
      kit::ToLowerAscii(msg.pSender->GetName()) == "minbtn") {
    if (ClassInfo().traits & ui::kTraitLogsNotify) platform::LogPrint("Notify %s\n", msg.sType);
    SendMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE);
    return;
  }
  DialogBase::Notify(msg);  // "Notify %s", then the kit's own handling (clicks)
  if (!initialised_ || !msg.pSender) return;
  const int field = FieldOf(msg.pSender);
  if (field >= 0) {
    RouteField(field, msg);
    return;
  }
  // Field controls have returned by now, so this serves ring members that belong to no field.
  if ((msg.sType == "valuechangedleft" || msg.sType == "valuechangedright") &&
      ring_.Contains(msg.pSender)) {
    OnArrow(*msg.pSender, msg.sType == "valuechangedright");
    return;
  }
  OnOtherNotify(msg);
}

void EffectWindow::OnClick(kit::TNotifyUI& msg) {
  // HandleMessage reads closed_ after the base has handled the release, and then drops the held
  // edit instead of committing it.
  if (msg.pSender && IsCloseButton(kit::ToLowerAscii(msg.pSender->GetName()))) closed_ = true;
  DialogBase::OnClick(msg);
}

kit::LRESULT EffectWindow::HandleMessage(kit::UINT uMsg, kit::WPARAM wParam, kit::LPARAM lParam) {
  // The hit test precedes the base call so that a "killfocus" raised by this press already finds
  // close_press_ set.
  if (uMsg == kit::WM_LBUTTONDOWN) {
    kit::CControlUI* hit = m_pm.FindControl(kit::PointFromLParam(lParam));
    close_press_ = hit && IsCloseButton(kit::ToLowerAscii(hit->GetName()));
  }
  if (uMsg == kit::WM_PAINT) ++painted_frames_;
  const kit::LRESULT result = DialogBase::HandleMessage(uMsg, wParam, lParam);
  // Members are read after the base returns, so the window object must outlive the message that
  // closes it. Both press fields are reset before CommitTyped, so a focus change during that
  // commit is treated normally.
  if (uMsg == kit::WM_LBUTTONUP && close_press_) {
    close_press_ = false;
    // The press did not close the window: the edit it left is committed now.
    kit::CControlUI* held = held_commit_;
    held_commit_ = nullptr;
    const int field = FieldOf(held);
    if (field >= 0 && !closed_) CommitTyped(field);
  }
  return result;
}

}  // namespace velmox::dialogs
