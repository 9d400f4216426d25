// The power-on delays of the unit's microcontroller: the ACC delay and the
// remote-out delay, whole numbers in the sliders' ranges.
#include "device/device_protocol.h"
#include "dialogs/effect_window.h"
#include "dialogs/effect_windows.h"
#include "model/profile.h"
#include "platform/log.h"

namespace velmox::dialogs {

namespace {

// The ACC delay in seconds, the remote-out delay in milliseconds; each goes
// out as one byte, so the skin's sliders end at 255.
const FieldSpec kAccSpec{"slider_acc",       "edit_acc", 0, model::Unit::kSeconds, 1, 1,
                         ParseRule::kDecimal};
const FieldSpec kRemOutSpec{
    "slider_remout_delay", "edit_remout_delay", 0, model::Unit::kMilliseconds, 1, 1,
    ParseRule::kDecimal};
// The values index fields_, so they must follow the order in which InitEffect adds the two fields.
enum Row { kAcc, kRemOut };

class CPowerOnDelayWnd : public EffectWindow {
 public:
  CPowerOnDelayWnd() : EffectWindow("CPowerOnDelayWnd") {}

 protected:
  // The fields are bound and their edits added to the ring before the profile is looked at, so
  // without a profile the window still has working fields, just no starting values.
  void InitEffect() override {
    fields_.emplace_back().Bind(m_pm, kAccSpec);
    fields_.emplace_back().Bind(m_pm, kRemOutSpec);
    ring_.Add(fields_[kAcc].edit());
    ring_.Add(fields_[kRemOut].edit());
    if (!profile_) return;
    ValueField& acc = fields_[kAcc];
    // The stored delay is held in the slider's range first, so text and thumb agree: with a slider
    // ending at 255, a stored 300 shows as 255 in both. The profile keeps 300 until something is
    // stored.
    const int held = TruncToInt(Hold(profile_->acc, acc.MinPosition(), acc.MaxPosition()));
    acc.ShowText(held);
    acc.SetPosition(held);
    fields_[kRemOut].ShowText(profile_->remOutDelay);
    fields_[kRemOut].SetPosition(profile_->remOutDelay);
  }

  // A text that is no value falls back to the value shown, which is then stored and sent again.
  // Only the remote-out row takes the focus back afterwards.
  void OnFieldCommit(int i) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    if (f.edit())
      platform::LogPrint("on edit %s DUI_MSGTYPE_RETURN\n", f.edit()->GetName().c_str());
    // Held in double first, then truncated: 7.9 is 7.
    const int v = TruncToInt(f.ReadHeld().value_or(f.ShownValue()));
    f.ShowText(v);
    f.SetPosition(v);
    if (i == kRemOut) TakeFocus(f);
    Store(i, v);
  }
  void OnFieldNotify(const kit::TNotifyUI& msg, int) override {
    if (msg.sType == "valuechanged" || msg.sType == "movevaluechanged")
      platform::LogPrint("on silder %s valuechanged\n", msg.pSender->GetName().c_str());
  }
  void OnFieldSlider(int i) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    const int v = f.Position();
    if (i == kAcc) {
      platform::LogPrint("set Acc slider to %d\n", v);
    } else {
      platform::LogPrint("set Rem out delay slider to %d\n", v);
    }
    f.ShowText(v);
    // During a drag the focus stays where it is; the edit gets it only when the thumb is not held.
    if (!f.IsThumbHeld()) f.FocusAndSelect();
    Store(i, v);
  }
  // A step moves the slider and then runs the slider's own path, so the text, the profile and the
  // unit all get the position the slider reports, not `value` itself.
  void OnFieldStep(int i, bool up, double value) override {
    platform::LogPrint("%s %d \n", i == kAcc ? "SetAccUp" : "SetRemOutDelayUp", up ? 1 : 0);
    fields_[static_cast<std::size_t>(i)].SetPosition(TruncToInt(value));
    OnFieldSlider(i);
  }
  // Neither button stores or reverts anything: Store has already passed on each change, so cancel
  // does not undo it, and a text still uncommitted is not read here.
  void OnButton(std::string_view name) override {
    if (name == "cancel_btn") Close(0);
    if (name == "confirm_btn") Close(1);
  }

 private:
  // Profile and device are each optional: with no device the profile still takes the value.
  void Store(int i, int v) {
    if (i == kAcc) {
      if (profile_) profile_->acc = v;
      if (device_) device_->Set_Acc(v, false);
    } else {
      if (profile_) profile_->remOutDelay = v;
      if (device_) device_->Set_RemOutDelay(v, false);
    }
  }
};

}  // namespace

kit::UINT OpenPowerOnDelayWindow(const ui::LaunchContext& ctx) {
  CPowerOnDelayWnd window;
  if (ctx.profile) window.SetSnapshot(*ctx.profile);
  return EffectWindow::Run(window, ctx);
}

}  // namespace velmox::dialogs
