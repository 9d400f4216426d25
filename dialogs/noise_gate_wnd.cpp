// The noise gate: its switch, its threshold (1.5 dB per slider position,
// sent as a level index) and its DRC gain (1 dB per position).
#include <cmath>

#include "control/equalizer_manager.h"
#include "device/device_protocol.h"
#include "dialogs/effect_window.h"
#include "dialogs/effect_windows.h"
#include "model/profile.h"
#include "platform/log.h"
#include "ui/controls/sbutton.h"

namespace velmox::dialogs {

namespace {

const FieldSpec kThresholdSpec{
    "slider_noise_threshold", "edit_noise_threshold", 1, model::Unit::kDecibel, 1, 1,
    ParseRule::kDecimal};
// The unit holds the DRC gain in whole dB: its edit shows whole numbers.
const FieldSpec kDrcGainSpec{"slider_drc_gain",  "edit_drc_gain", 0, model::Unit::kDecibel, 1, 1,
                             ParseRule::kDecimal};
enum Row { kThreshold, kDrcGain };

// Threshold position s stands for s x 1.5 - 76.5 dB; the unit takes 31 - s.
constexpr double kThresholdStep = 1.5;
constexpr double kThresholdOffset = 76.5;
constexpr int kThresholdTop = 31;
// DRC gain position s stands for s - 32 dB; the unit takes s.
constexpr int kDrcOffset = 32;

constexpr kit::ARGB kOnColor = 0xFFFFFFFF;
constexpr kit::ARGB kOffColor = 0xFFFF0000;

class CNoiseGateWnd : public EffectWindow {
 public:
  CNoiseGateWnd() : EffectWindow("CNoiseGateWnd") {}

 protected:
  void InitEffect() override {
    switch_ = Find<ui::CSButtonUI>("btn_noise_gate");
    fields_.emplace_back().Bind(m_pm, kThresholdSpec);
    fields_.emplace_back().Bind(m_pm, kDrcGainSpec);
    ring_.Add(fields_[kThreshold].edit());
    ring_.Add(fields_[kDrcGain].edit());
    ShowSwitch(snapshot_ && snapshot_->noiseGate != 0);
    if (!profile_) return;
    const double db = profile_->noiseGateThreshold;
    fields_[kThreshold].ShowText(db);
    fields_[kThreshold].SetPosition(RoundToInt((db + kThresholdOffset) / kThresholdStep));
    // A gain with a fraction (a settings file may carry one) shows as the
    // whole dB its slider position, the value the unit takes, stands for.
    const int s = TruncToInt(profile_->noiseGateDrcGain + kDrcOffset);
    fields_[kDrcGain].SetPosition(s);
    fields_[kDrcGain].ShowText(fields_[kDrcGain].Position() - kDrcOffset);
  }

  // Both values lie on the grid of their slider's positions.
  double CommittedValue(int i, double typed) const override {
    return ValueOf(i, PositionOf(i, typed));
  }
  void ShowValue(int i, double value) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    f.ShowText(value);
    f.SetPosition(PositionOf(i, value));
  }
  void OnFieldCommit(int i) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    if (f.edit())
      platform::LogPrint("on edit %s DUI_MSGTYPE_RETURN\n", f.edit()->GetName().c_str());
    const double typed = f.Read().value_or(f.ShownValue());
    if (i == kThreshold) {
      const int s = PositionOf(i, typed);
      const double db = ValueOf(i, s);
      f.ShowText(db);
      f.SetPosition(s);
      StoreThreshold(db, s);
    } else {
      // The unit takes whole positions: the nearest one, shown as sent.
      const int s = PositionOf(i, typed);
      const double db = ValueOf(i, s);
      f.ShowText(db);
      f.SetPosition(s);
      TakeFocus(f);
      StoreDrcGain(db, s);
    }
  }
  void OnFieldNotify(const kit::TNotifyUI& msg, int) override {
    if (msg.sType == "valuechanged" || msg.sType == "movevaluechanged")
      platform::LogPrint("on silder %s valuechanged\n", msg.pSender->GetName().c_str());
  }
  void OnFieldSlider(int i) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    const int s = f.Position();
    if (i == kThreshold) {
      const double db = s * kThresholdStep - kThresholdOffset;
      platform::LogPrint("set Noise threshold slider to %.1fdB (%g)\n", db, static_cast<double>(s));
      f.ShowText(db);
      if (!f.IsThumbHeld()) f.FocusAndSelect();
      StoreThreshold(db, s);
    } else {
      const double db = s - kDrcOffset;
      platform::LogPrint("set noise gate DrcGain slider to %.1fdB(%g)\n", db,
                         static_cast<double>(s));
      f.ShowText(db);
      if (!f.IsThumbHeld()) f.FocusAndSelect();
      StoreDrcGain(db, s);
    }
  }
  // One position of the slider on from the position of `from`, as the
  // slider holds the value (the threshold's grid of 1.5 dB).
  double StepFrom(int i, double from, bool up) const override {
    const ValueField& f = fields_[static_cast<std::size_t>(i)];
    const double position = PositionOf(i, from) + (up ? 1 : -1);
    return ValueOf(i, TruncToInt(Hold(position, f.MinPosition(), f.MaxPosition())));
  }
  void OnFieldStep(int i, bool up, double value) override {
    platform::LogPrint("%s %d\n", i == kThreshold ? "SetNoiseThresholdUp" : "SetDrcGainUp",
                       up ? 1 : 0);
    fields_[static_cast<std::size_t>(i)].SetPosition(PositionOf(i, value));
    OnFieldSlider(i);
  }
  void OnButton(std::string_view name) override {
    if (name == "cancel_btn") Close(0);
    if (name == "confirm_btn") Close(1);
    if (name != "btn_noise_gate" || !switch_) return;
    const bool on = !switch_->IsSelected();
    if (manager_) manager_->SendNoiseGate(on);
    ShowSwitch(on);
    for (ValueField& f : fields_) {
      if (f.edit()) f.edit()->SetEnabled(on);
      if (f.slider()) f.slider()->SetEnabled(on);
    }
  }

 private:
  // The slider position nearest to `db`, held to the slider's range: rounded
  // and held in double, converted only then.
  int PositionOf(int i, double db) const {
    const ValueField& f = fields_[static_cast<std::size_t>(i)];
    const double position = i == kThreshold
                                ? control::HeldWhole((db + kThresholdOffset) / kThresholdStep)
                                : control::HeldWhole(db) + kDrcOffset;
    return TruncToInt(Hold(position, f.MinPosition(), f.MaxPosition()));
  }
  static double ValueOf(int i, int s) {
    return i == kThreshold ? s * kThresholdStep - kThresholdOffset : s - kDrcOffset;
  }
  void ShowSwitch(bool on) {
    if (!switch_) return;
    switch_->SetText(on ? "${on}" : "${off}");
    switch_->SetSelected(on);
    switch_->SetTextColor(on ? kOnColor : kOffColor);
  }
  void StoreThreshold(double db, int s) {
    if (profile_) profile_->noiseGateThreshold = static_cast<float>(db);
    if (device_) device_->Noise_Gate_Threshold_Ctrl(0, 0, kThresholdTop - s, false);
  }
  void StoreDrcGain(double db, int s) {
    if (profile_) profile_->noiseGateDrcGain = static_cast<float>(db);
    if (device_) device_->Noise_Gate_Drc_Gain_Ctrl(0, 0, s, false);
  }

  ui::CSButtonUI* switch_ = nullptr;
};

}  // namespace

kit::UINT OpenNoiseGateWindow(const ui::LaunchContext& ctx) {
  CNoiseGateWnd window;
  if (ctx.profile) window.SetSnapshot(*ctx.profile);
  return EffectWindow::Run(window, ctx);
}

}  // namespace velmox::dialogs
