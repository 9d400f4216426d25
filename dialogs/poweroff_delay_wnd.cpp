// How long the unit keeps running after it is switched off: 0 to 1000 ms,
// sent to the microcontroller as the value changes.
#include "device/device_protocol.h"
#include "dialogs/effect_window.h"
#include "dialogs/effect_windows.h"
#include "model/profile.h"

namespace velmox::dialogs {

namespace {

const FieldSpec kDelaySpec{
    "slider_poweroff_delay", "value_edt", 0, model::Unit::kMilliseconds, 1, 1, ParseRule::kInteger};
constexpr double kMaxDelayMs = 1000;

class CPowerOffDelayWnd : public EffectWindow {
 public:
  CPowerOffDelayWnd() : EffectWindow("CPowerOffDelayWnd") {}

 protected:
  void InitEffect() override {
    fields_.emplace_back().Bind(m_pm, kDelaySpec);
    if (!profile_) return;
    fields_[0].Show(profile_->powerOffDelay);
  }

  void OnFieldCommit(int) override { Commit(Typed()); }
  void OnFieldStep(int, bool, double value) override { Commit(value); }
  // Up at 1000 ms sends 1000 ms again: every key reaches the unit.
  bool StepResendsValueHeld() const override { return true; }
  void OnFieldSlider(int) override {
    ValueField& f = fields_[0];
    const int v = f.Position();
    f.ShowText(v);
    Store(v);
    f.FocusAndSelect();
  }
  // Left and right do nothing here.
  void OnArrow(kit::CControlUI&, bool) override {}
  void OnButton(std::string_view name) override {
    if (name == "cancel_btn") Close(0);
    if (name == "confirm_btn") {
      // A text that is no value is not committed by the confirm button either.
      if (fields_[0].Read()) Commit(Typed());
      Close(1);
    }
  }
  // The Up and Down keys step the delay wherever the focus is; in the edit
  // its own step notifications do it. A key is one step, never two: the
  // step here takes the focus to the edit, so the key that made it goes no
  // further (the edit would step once more).
  kit::LRESULT HandleMessage(kit::UINT uMsg, kit::WPARAM wParam, kit::LPARAM lParam) override {
    if (uMsg == kit::WM_KEYDOWN && IsInitialised() && (wParam == 0x26 || wParam == 0x28) &&
        m_pm.GetFocus() != fields_[0].edit()) {
      StepField(0, wParam == 0x26);
      return 0;
    }
    return EffectWindow::HandleMessage(uMsg, wParam, lParam);
  }

 private:
  // The typed value, else (no value typed) the value shown.
  double Typed() const { return fields_[0].Read().value_or(fields_[0].ShownValue()); }
  void Commit(double typed) {
    ValueField& f = fields_[0];
    const int v = TruncToInt(Hold(typed, 0, kMaxDelayMs));
    f.ShowText(v);
    Store(v);
    f.SetPosition(v);
    TakeFocus(f);
  }
  void Store(int v) {
    if (profile_) profile_->powerOffDelay = static_cast<std::uint32_t>(v);
    if (device_) device_->Set_Power_Off_Time(v, false);
  }
};

}  // namespace

kit::UINT OpenPowerOffDelayWindow(const ui::LaunchContext& ctx) {
  CPowerOffDelayWnd window;
  return EffectWindow::Run(window, ctx);
}

}  // namespace velmox::dialogs
