// The compressor overview: one column per output channel with the
// compressor's switch, threshold, attack time and release time. A change
// goes to the unit at once: the switch as that channel's on/off command, a
// value as the channel's three values in one compressor record.
#include <array>
#include <cmath>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "device/device_protocol.h"
#include "dialogs/compressor_values.h"
#include "dialogs/effect_window.h"
#include "dialogs/effect_windows.h"
#include "kit/button.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "platform/format.h"
#include "platform/log.h"

namespace velmox::dialogs {

namespace {

constexpr int kMaxColumns = 32;

using model::Unit;

// Threshold (tenths of a dB on the slider), attack and release (ms). The
// sliders span the ranges the skin gives them (where an installer works);
// the edits accept what both compressor windows accept.
const std::array<FieldSpec, 3> kParams = {{
    {"slider_threshold_%d", "edit_threshold_%d", 1, Unit::kDecibel, 10, 1, ParseRule::kDecimal,
     kCompressorThresholdAccepts},
    {"slider_attack_time_%d", "edit_attack_time_%d", 0, Unit::kMilliseconds, 1, 10,
     ParseRule::kDecimal, kCompressorTimeAccepts},
    {"slider_release_time_%d", "edit_release_time_%d", 0, Unit::kMilliseconds, 1, 100,
     ParseRule::kDecimal, kCompressorTimeAccepts},
}};
constexpr std::array<const char*, 3> kUnitWords = {"dB", "ms", "ms"};
enum Param { kThreshold, kAttack, kRelease };

void LogHandled(const kit::TNotifyUI& msg) {
  if (const char* word = EffectWindow::TypeWord(msg.sType)) {
    platform::LogPrint("on %s %s\n", msg.pSender->GetName().c_str(), word);
  }
}

class CCompressorsOnWnd : public EffectWindow {
 public:
  CCompressorsOnWnd() : EffectWindow("CCompressorsOnWnd") {}

 protected:
  void InitEffect() override {
    const model::ModelConfig& m = model::CurrentModel();
    columns_ = std::clamp(m.mMIXER_MAX_OUTPUT_CH, 0, kMaxColumns);
    shown_ = std::clamp(m.mOUT_CHANNEL_NUMBER, 0, columns_);
    // Fields in ring order: the threshold row, the attack row, the release row.
    for (std::size_t p = 0; p < kParams.size(); ++p) {
      for (int c = 0; c < columns_; ++c) fields_.emplace_back().Bind(m_pm, kParams[p], c);
    }
    for (std::size_t p = 0; p < kParams.size(); ++p) {
      for (int c = 0; c < shown_; ++c) ring_.Add(Field(static_cast<int>(p), c).edit());
    }
    receding_.clear();
    for (const ValueField& f : fields_) receding_.emplace_back(f, nullptr);
    for (int c = 0; c < columns_; ++c) {
      if (auto* column = Find(platform::Format("column_%d", c))) column->SetVisible(c < shown_);
      auto* box = Find<kit::COptionUI>(platform::Format("box_enable_%d", c));
      if (box && profile_) box->Selected(profile_->outChannels[c].compressorOn != 0, false);
      if (!profile_) continue;
      Field(0, c).Show(profile_->compThreshold[c]);
      Field(1, c).Show(profile_->compAttack[c]);
      // As its command carries it: a 250 ms release typed into the
      // compressor window shows 300 ms here, what a change here sends.
      Field(2, c).Show(HeldToCommand(kRelease, profile_->compRelease[c]));
      ShowSwitchedOn(c, profile_->outChannels[c].compressorOn != 0);
    }
  }

  double CommittedValue(int i, double typed) const override {
    // The release to its grid first: held whole first, 349.9 ms would go to
    // 350 and on to 400, not to the nearest 300.
    const int p = i / columns_;
    return HeldToCommand(p, fields_[static_cast<std::size_t>(i)].Held(HeldToCommand(p, typed)));
  }
  void OnFieldCommit(int i) override {
    const int p = i / columns_, c = i % columns_;
    ValueField& f = Field(p, c);
    const double typed = f.Read().value_or(f.ShownValue());
    platform::LogPrint("SetEdit %g %s\n", typed, kUnitWords[static_cast<std::size_t>(p)]);
    const double v = CommittedValue(i, typed);
    f.Show(v);
    Store(p, c, v);
  }
  void OnFieldSlider(int i) override {
    const int p = i / columns_, c = i % columns_;
    ValueField& f = Field(p, c);
    const double v = HeldToCommand(p, f.Position() / f.spec().scale);
    platform::LogPrint("SetSlider %g %s\n", v, kUnitWords[static_cast<std::size_t>(p)]);
    f.ShowText(v);
    f.FocusAndSelect();
    Store(p, c, v);
  }
  double StepFrom(int i, double from, bool up) const override {
    const ValueField& f = fields_[static_cast<std::size_t>(i)];
    const double next = f.StepFrom(from, up);
    // On the slider, steps of more than one position land on a multiple of
    // the step.
    const int step = f.spec().step;
    const double position = from * f.spec().scale;
    if (step == 1 || position < f.MinPosition() || position > f.MaxPosition()) return next;
    return std::trunc(next * f.spec().scale / step) * step / f.spec().scale;
  }
  void OnFieldStep(int i, bool, double value) override {
    const int p = i / columns_, c = i % columns_;
    ValueField& f = Field(p, c);
    if (f.edit()) platform::LogPrint("SetSliderUp %s\n", f.edit()->GetName().c_str());
    if (const std::optional<int> position = f.PositionFor(value)) {
      f.SetPosition(*position);
      OnFieldSlider(i);
      return;
    }
    // Beyond the slider's range: the thumb stays pinned at its end.
    f.Show(value);
    Store(p, c, value);
  }
  void OnFieldNotify(const kit::TNotifyUI& msg, int) override { LogHandled(msg); }
  void OnOtherNotify(kit::TNotifyUI& msg) override {
    if (msg.sType != "selectchanged") return;
    const int c = NameIndex(msg.pSender, "box_enable_");
    auto* box = dynamic_cast<kit::COptionUI*>(msg.pSender);
    if (c < 0 || c >= kMaxColumns || !box) return;
    LogHandled(msg);
    // The controller stores the switch in the channel and sends it.
    if (manager_) manager_->SetChCompressor(c, box->IsSelected());
    ShowSwitchedOn(c, box->IsSelected());
  }
  // The target edit of an arrow gets the focus with its whole text selected.
  void OnArrow(kit::CControlUI& from, bool right) override { ring_.Move(m_pm, &from, right, true); }
  void OnButton(std::string_view name) override {
    if (name == "cancel_btn") Close(0);
    if (name == "confirm_btn") Close(1);
    if (name == "third_btn") Close(2);
  }

 private:
  // The release goes to the unit in tenths of a second: a value in ms is
  // held to the nearest 100 ms (halves away from zero, as the command's
  // encoding rounds it), so the edit shows what the unit gets. Threshold
  // and attack travel as they are shown.
  static double HeldToCommand(int p, double v) {
    return p == kRelease ? control::HeldWhole(v / 100.0) * 100.0 : v;
  }
  // A channel whose compressor is switched off: its column's values recede
  // as the compressor window's rows do while bypassed, and stay editable.
  void ShowSwitchedOn(int c, bool on) {
    for (std::size_t p = 0; p < kParams.size(); ++p) {
      const std::size_t i = p * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c);
      if (i < receding_.size()) receding_[i].Show(!on);
    }
  }
  ValueField& Field(int p, int c) { return fields_[static_cast<std::size_t>(p * columns_ + c)]; }
  void Store(int p, int c, double v) {
    if (!profile_) return;
    if (p == kThreshold) profile_->compThreshold[c] = static_cast<float>(v);
    if (p == kAttack) profile_->compAttack[c] = TruncToInt(v);
    if (p == kRelease) profile_->compRelease[c] = TruncToInt(v);
    SendCompressorCtrl(c);
  }
  void SendCompressorCtrl(int c) {
    if (!device_ || !profile_) return;
    const device::Compressor2ChannelSettings settings[] = {
        {profile_->compThreshold[c], profile_->compAttack[c],
         static_cast<std::uint32_t>(std::max(0, profile_->compRelease[c]))}};
    device_->Compressor_Ctrl2(static_cast<std::uint8_t>(profile_->scene),
                              static_cast<std::uint8_t>(profile_->source & 0xFF), c, c, settings,
                              false);
  }

  int columns_ = 0;
  int shown_ = 0;
  std::vector<RecedingField> receding_;  // each field, as `fields_`
};

}  // namespace

kit::UINT OpenCompressorsOnWindow(const ui::LaunchContext& ctx) {
  CCompressorsOnWnd window;
  return EffectWindow::Run(window, ctx);
}

}  // namespace velmox::dialogs
