// The compressor of the current output channel: bypass, threshold, ratio,
// attack, release and soft knee. Every change sends the channel's whole
// compressor record.
#include <array>
#include <vector>

#include "device/device_log.h"
#include "device/device_protocol.h"
#include "dialogs/compressor_values.h"
#include "dialogs/effect_window.h"
#include "dialogs/effect_windows.h"
#include "kit/button.h"
#include "model/profile.h"
#include "platform/log.h"
#include "ui/main_chart_header.h"

namespace velmox::dialogs {

namespace {

struct CompressorRow {
  FieldSpec spec;
  const char* step_log;  // the step's log name
};

using model::Unit;

// What the edits accept: the threshold and the times as both compressor
// windows accept them; the knee as a byte and a tenths digit, the ratio too
// but from 1.0:1 (a ratio below it is no compression, and the slider starts
// there).
constexpr ValueRange kTenthsByteAccepts{0.0, 255.9};
constexpr ValueRange kRatioAccepts{1.0, 255.9};

// Threshold, ratio and knee in tenths on the slider; attack and release in
// ms. The sliders span the ranges the skin gives them (where an installer
// works); the edits show and accept every value above.
const std::array<CompressorRow, 5> kRows = {{
    {{"slider_noise", "edit_noise", 1, Unit::kDecibel, 10, 1, ParseRule::kDecimal,
      kCompressorThresholdAccepts},
     "SetNoiseUp"},
    {{"slider_ratio", "edit_ratio", 1, Unit::kRatio, 10, 1, ParseRule::kDecimal, kRatioAccepts},
     "SetRatioUp"},
    {{"slider_attack_time", "edit_attack_time", 0, Unit::kMilliseconds, 1, 10, ParseRule::kInteger,
      kCompressorTimeAccepts},
     "SetAttackTimeUp"},
    {{"slider_release_time", "edit_release_time", 0, Unit::kMilliseconds, 1, 100,
      ParseRule::kInteger, kCompressorTimeAccepts},
     "SetReleaseTimeUp"},
    {{"slider_soft_knee", "edit_soft_knee", 1, Unit::kDecibel, 10, 1, ParseRule::kDecimal,
      kTenthsByteAccepts},
     "SetSoftKneeUp"},
}};
enum Row { kThreshold, kRatio, kAttack, kRelease, kKnee };

class CCompressorWnd : public EffectWindow {
 public:
  CCompressorWnd() : EffectWindow("CCompressorWnd") {}

 protected:
  void InitEffect() override {
    receding_.clear();
    bypass_ = Find<kit::COptionUI>("btn_bp");
    for (const CompressorRow& row : kRows) {
      fields_.emplace_back().Bind(m_pm, row.spec);
      ring_.Add(fields_.back().edit());
    }
    // While Bypass is ticked the unit does not compress: every row recedes,
    // its caption too.
    for (const ValueField& f : fields_) {
      receding_.emplace_back(
          f, f.edit() ? Find<kit::CLabelUI>("caption_" + f.edit()->GetName()) : nullptr);
    }
    if (!profile_) return;
    // The header names the channel as the main page's chart header does.
    ui::ChartHeader(m_pm).Show(*profile_);
    const int c = Channel();
    if (bypass_) bypass_->Selected(profile_->compArg1[c] != 0, false);
    for (int i = 0; i < static_cast<int>(kRows.size()); ++i) fields_[i].Show(Value(i));
    ShowBypassed(profile_->compArg1[c] != 0);
  }

  void OnFieldCommit(int i) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    if (f.edit())
      platform::LogPrint("on edit %s DUI_MSGTYPE_RETURN\n", f.edit()->GetName().c_str());
    const double v = f.ReadHeld().value_or(f.ShownValue());
    f.Show(v);
    Store(i, v);
  }
  void OnFieldNotify(const kit::TNotifyUI& msg, int) override {
    const std::string_view type = msg.sType;
    const char* name = msg.pSender->GetName().c_str();
    if (type == "valuechanged" || type == "movevaluechanged") {
      platform::LogPrint("on silder %s valuechanged\n", name);
    } else if (type != "return" && type != "killfocus") {
      platform::LogPrint("on edit %s %s\n", name, TypeWord(type));  // steps and arrows
    }
  }
  void OnFieldSlider(int i) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    const double v = f.Position() / f.spec().scale;
    switch (i) {
      case kThreshold:
        platform::LogPrint("set Noise slider to %.1fdB\n", v);
        break;
      case kRatio:
        platform::LogPrint("set Ratio slider to %.1f\n", v);
        break;
      case kAttack:
        platform::LogPrint("set AttackTime slider to %dms\n", TruncToInt(v));
        break;
      case kRelease:
        platform::LogPrint("set ReleaseTime slider to %dms\n", TruncToInt(v));
        break;
      default:
        platform::LogPrint("set SoftKnee slider to %.1fdB\n", v);
        break;
    }
    f.ShowText(v);
    f.FocusAndSelect();
    Store(i, v);
  }
  void OnFieldStep(int i, bool up, double value) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    platform::LogPrint("%s %d\n", kRows[static_cast<std::size_t>(i)].step_log, up ? 1 : 0);
    if (const std::optional<int> position = f.PositionFor(value)) {
      f.SetPosition(*position);
      OnFieldSlider(i);
      return;
    }
    // Beyond the slider's range: the thumb stays pinned at its end.
    f.Show(value);
    Store(i, value);
  }
  void OnOtherNotify(kit::TNotifyUI& msg) override {
    if (msg.sType != "selectchanged" || !bypass_ || msg.pSender != bypass_ || !profile_) return;
    const int on = bypass_->IsSelected() ? 1 : 0;
    platform::LogPrint("Bypass seleted %d\n", on);
    profile_->compArg1[Channel()] = on;
    ShowBypassed(on != 0);
    Send();
  }
  void OnButton(std::string_view name) override {
    if (name == "cancel_btn") Close(0);
    if (name == "confirm_btn") Close(1);
  }

 private:
  void ShowBypassed(bool bypassed) {
    for (const RecedingField& row : receding_) row.Show(bypassed);
  }

  int Channel() const {
    return profile_ ? std::clamp(profile_->currOutChannel, 0, model::kMaxEqChannels - 1) : 0;
  }
  double Value(int i) const {
    const int c = Channel();
    switch (i) {
      case kThreshold:
        return profile_->compThreshold[c];
      case kRatio:
        return profile_->compArg3[c];
      case kAttack:
        return profile_->compAttack[c];
      case kRelease:
        return profile_->compRelease[c];
      default:
        return profile_->compArg6[c];
    }
  }
  void Store(int i, double v) {
    if (!profile_) return;
    const int c = Channel();
    switch (i) {
      case kThreshold:
        profile_->compThreshold[c] = static_cast<float>(v);
        break;
      case kRatio:
        profile_->compArg3[c] = static_cast<float>(v);
        break;
      case kAttack:
        profile_->compAttack[c] = TruncToInt(v);
        break;
      case kRelease:
        profile_->compRelease[c] = TruncToInt(v);
        break;
      default:
        profile_->compArg6[c] = static_cast<float>(v);
        break;
    }
    Send();
  }
  void Send() {
    if (!device_ || !profile_) return;
    const int c = Channel();
    const std::uint8_t bypass = static_cast<std::uint8_t>(profile_->compArg1[c] & 0xFF);
    device_->Compressor_Ctrl(static_cast<std::uint8_t>(profile_->scene),
                             static_cast<std::uint8_t>(profile_->source & 0xFF),
                             static_cast<std::uint8_t>(c), bypass, profile_->compThreshold[c],
                             profile_->compArg3[c], profile_->compAttack[c],
                             profile_->compRelease[c], profile_->compArg6[c], false);
  }

  kit::COptionUI* bypass_ = nullptr;
  std::vector<RecedingField> receding_;  // each row, as `fields_`
};

}  // namespace

kit::UINT OpenCompressorWindow(const ui::LaunchContext& ctx) {
  CCompressorWnd window;
  return EffectWindow::Run(window, ctx);
}

}  // namespace velmox::dialogs
