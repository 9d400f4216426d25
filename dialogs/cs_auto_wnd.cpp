// Cross-source automatic switching: eleven switches, nine levels and four
// list choices held in one 52-byte record that goes to the unit whole after
// every change. The restore button puts the defaults back.
#include <algorithm>
#include <array>
#include <cmath>

#include "control/equalizer_manager.h"
#include "device/device_protocol.h"
#include "dialogs/effect_window.h"
#include "dialogs/effect_windows.h"
#include "kit/button.h"
#include "kit/combo.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "model/shell_services.h"
#include "platform/format.h"
#include "platform/log.h"

namespace velmox::dialogs {

namespace {

// The controls are numbered from zero, btn_auto_0 to btn_auto_10, and the same number indexes the
// record's switches.
constexpr int kOptions = 11;
constexpr int kValues = 9;
// Sliders hold the value x 100.
const FieldSpec kValueSpec{"slider_auto_%d",   "edit_auto_%d", 3, model::Unit::kNone, 100, 1,
                           ParseRule::kDecimal};
constexpr std::array<const char*, 4> kCombos = {"combo_mode", "combo_front", "combo_surround",
                                                "combo_subwoofer"};

// value x 100 to the nearest position, ties to even.
int PositionOf(double value) {
  // The product is held within a billion either way before the cast so that it fits an int. With
  // the default rounding mode 0.125 gives 12.5 and then position 12, while 0.375 gives 37.5 and
  // then 38.
  return TruncToInt(std::nearbyint(Hold(value * 100, -1e9, 1e9)));
}

// A handler takes its new value from the control, writes it into record_ and then calls Send, so
// the record must be up to date before Send runs. The way back is ShowRecord, which fills the
// controls from the record and sends nothing.
class CSAutoWnd : public EffectWindow {
 public:
  CSAutoWnd() : EffectWindow("CSAutoWnd") {}

 protected:
  void InitEffect() override {
    // With a manager the window edits the manager's record in place, so changes outlast the
    // window. The pointer starts at own_ and is never null, which is why the handlers use it
    // unchecked.
    record_ = manager_ ? &manager_->csAutoSettings : &own_;
    // The record carries the low eight bits of the scene number, filled in here before a handler
    // can send it.
    if (profile_) record_->first = static_cast<std::uint8_t>(profile_->scene & 0xFF);
    for (int n = 0; n < kOptions; ++n)
      options_[n] = Find<kit::COptionUI>(platform::Format("btn_auto_%d", n));
    for (int n = 0; n < kValues; ++n) {
      // Fields are appended in number order because the handlers use n as the index into fields_.
      fields_.emplace_back().Bind(m_pm, kValueSpec, n);
      ring_.Add(fields_.back().edit());
    }
    for (std::size_t k = 0; k < kCombos.size(); ++k) combos_[k] = Find<kit::CComboUI>(kCombos[k]);
    // This has to follow the lookups and binds above, since it writes through the pointers they
    // fill.
    ShowRecord();
    SizeToModel();
  }

  void OnFieldCommit(int n) override {
    ValueField& f = fields_[static_cast<std::size_t>(n)];
    if (f.edit())
      platform::LogPrint("on edit %s DUI_MSGTYPE_RETURN\n", f.edit()->GetName().c_str());
    // Text that yields no value falls back to the value already shown. Edit, thumb and record are
    // then all set from the same v.
    const double v = f.ReadHeld().value_or(f.ShownValue());
    f.ShowText(v);
    f.SetPosition(PositionOf(v));
    record_->values[static_cast<std::size_t>(n)] = static_cast<float>(v);
    Send();
  }
  void ShowValue(int n, double value) override {
    ValueField& f = fields_[static_cast<std::size_t>(n)];
    f.ShowText(value);
    f.SetPosition(PositionOf(value));
  }
  // An edit commits on Enter only; leaving it keeps what the record holds.
  bool CommitsOnFocusLoss() const override { return false; }
  // Nothing here changes the record or sends it; slider moves and steps are stored by
  // OnFieldSlider and OnFieldStep.
  void OnFieldNotify(const kit::TNotifyUI& msg, int n) override {
    const std::string_view type = msg.sType;
    const char* name = msg.pSender->GetName().c_str();
    if (type == "killfocus") {
      // What was typed and not entered is dropped: the edit shows the value
      // the unit holds again.
      ValueField& f = fields_[static_cast<std::size_t>(n)];
      if (!f.IsUntouched()) f.ShowText(record_->values[static_cast<std::size_t>(n)]);
    } else if (type == "valuechanged" || type == "movevaluechanged") {
      platform::LogPrint("on cs auto silder %s valuechanged index %d\n", name,
                         UserIndex(msg.pSender));
    } else if (type == "valuechangedup" || type == "valuechangeddown") {
      platform::LogPrint("on edit %s %s\n", name, TypeWord(type));
    }
  }
  void OnFieldSlider(int n) override {
    ValueField& f = fields_[static_cast<std::size_t>(n)];
    const double v = f.Position() * 0.01;
    platform::LogPrint("set auto %d slider to %.3f\n", n, v);
    f.ShowText(v);
    f.FocusAndSelect();
    record_->values[static_cast<std::size_t>(n)] = static_cast<float>(v);
    Send();
  }
  void OnFieldStep(int n, bool up, double value) override {
    platform::LogPrint("SetChVolumeUp %d \n", up ? 1 : 0);
    ValueField& f = fields_[static_cast<std::size_t>(n)];
    // A value that falls on a slider position takes the slider's path. One that does not, such as
    // 0.125, is stored as it is, because reading it back from thumb position 12 would give 0.12.
    if (const std::optional<int> position = f.PositionFor(value)) {
      f.SetPosition(*position);
      // OnFieldSlider reads its value from the thumb, so the position must be set first.
      OnFieldSlider(n);
      return;
    }
    // Between two of the slider's positions: the thumb at the nearest.
    ShowValue(n, value);
    record_->values[static_cast<std::size_t>(n)] = static_cast<float>(value);
    Send();
  }
  void OnOtherNotify(kit::TNotifyUI& msg) override {
    if (msg.sType == "selectchanged") {
      const int n = NameIndex(msg.pSender, "btn_auto_");
      auto* option = dynamic_cast<kit::COptionUI*>(msg.pSender);
      // The index is checked before it reaches the switches array, and a sender that is not an
      // option control is ignored.
      if (n < 0 || n >= kOptions || !option) return;
      platform::LogPrint("on option %s DUI_MSGTYPE_SELECTCHANGED index %d\n",
                         option->GetName().c_str(), n);
      const int on = option->IsSelected() ? 1 : 0;
      platform::LogPrint("cs auto %d seleted %d\n", n, on);
      record_->switches[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(on);
      Send();
    } else if (msg.sType == "itemselect") {
      for (std::size_t k = 0; k < kCombos.size(); ++k) {
        if (!combos_[k] || msg.pSender != combos_[k]) continue;
        // A negative selection index is stored as 0, the first entry.
        const int index = std::max(0, combos_[k]->GetCurSel());
        // Adding 6 skips the "combo_" prefix, so the log shows "mode" for "combo_mode".
        platform::LogPrint("set combo %s to %s index %d\n", kCombos[k] + 6,
                           combos_[k]->GetText().c_str(), index);
        *Choice(k) = static_cast<std::uint8_t>(index & 0xFF);
        Send();
      }
    }
  }
  void OnButton(std::string_view name) override {
    // No button here undoes anything: changes were stored and sent as they were made, and the
    // three differ just in the code given to Close.
    if (name == "cancel_btn") Close(0);
    if (name == "confirm_btn") Close(1);
    if (name == "third_btn") Close(2);
    if (name == "btn_restore_cs_auto") Restore();
  }

 private:
  // The cases follow the order of kCombos, so reordering one without the other would store a
  // choice in the wrong byte.
  std::uint8_t* Choice(std::size_t k) {
    switch (k) {
      case 0:
        return &record_->mode;
      case 1:
        return &record_->front;
      case 2:
        return &record_->surround;
      default:
        return &record_->subwoofer;
    }
  }
  void ShowRecord() {
    for (int n = 0; n < kOptions; ++n) {
      // Any nonzero byte shows as on, though OnOtherNotify stores just 0 or 1.
      if (options_[n]) options_[n]->Selected(record_->switches[n] != 0, false);
    }
    for (int n = 0; n < kValues; ++n) {
      const double v = record_->values[static_cast<std::size_t>(n)];
      fields_[n].ShowText(v);
      fields_[n].SetPosition(PositionOf(v));
    }
    for (std::size_t k = 0; k < kCombos.size(); ++k) {
      if (combos_[k]) combos_[k]->SelectItem(*Choice(k), false);
    }
  }
  void Restore() {
    platform::LogPrint("on %s\n", "CSAutoWnd::RestoreCSAuto");
    // Every switch, level and choice is overwritten: a warning.
    const int answer = model::CurrentMsgBoxService().ShowWarningChoice(
        GetHWND(), "${cs_auto}", "${restore_cs_auto}", {"${restore}", "${cancel}", ""}, 2);
    // Any answer but 1 leaves the record and the unit as they are.
    if (answer != 1) return;
    control::ApplyCsAutoDefaults(*record_);
    ShowRecord();
    Send();
  }
  void Send() {
    // Without a device the change stays in the record.
    if (device_) device_->CS_Auto_Setting_Ctrl(*record_, false);
  }
  // The model's outputs and the current source's inputs decide the size.
  void SizeToModel() {
    // The floor of 1 keeps the divisions below from dividing by zero.
    const int scale = std::max(m_pm.GetScale(), 1);
    // The paint manager keeps the layout's sizes scaled; back to 100 %.
    const auto unscaled = [scale](kit::Size s) {
      // Adding half the scale rounds to nearest: at 150 %, 301 becomes 30175 / 150, which is 201.
      return kit::Size{(s.cx * 100 + scale / 2) / scale, (s.cy * 100 + scale / 2) / scale};
    };
    const kit::Size skin = unscaled(m_pm.GetInitSize());
    if (skin.cx <= 0 || skin.cy <= 0) return;
    // Without a profile six inputs are assumed, the count that takes nothing off the height.
    const int inputs = profile_ ? profile_->GetSourceInputCount(profile_->source) : 6;
    const kit::Size size =
        CsAutoWindowSize(skin, unscaled(m_pm.GetMinInfo()), unscaled(m_pm.GetMaxInfo()),
                         model::CurrentModel().mOUT_CHANNEL_NUMBER, inputs, scale);
    ResizeClient(size.cx, size.cy);
  }

  device::CsAutoSettings own_;  // without a controller (never in the program)
  device::CsAutoSettings* record_ = &own_;
  std::array<kit::COptionUI*, kOptions> options_{};
  std::array<kit::CComboUI*, 4> combos_{};
};

}  // namespace

kit::Size CsAutoWindowSize(kit::Size skin, kit::Size min, kit::Size max, int outputs, int inputs,
                           int scale) {
  // Limits apply at 100 % and scaling comes last, rounding down. A limit of zero or less is
  // ignored, and the minimum is applied after the maximum, so it wins if the two conflict.
  const auto side = [scale](long long v, int lo, int hi) {
    if (hi > 0) v = std::min<long long>(v, hi);
    if (lo > 0) v = std::max<long long>(v, lo);
    v = std::clamp<long long>(v, 0, 100000);
    return static_cast<int>(v * scale / 100);
  };
  // Each output short of eight takes 115 off the width and each input short of six takes 83 off
  // the height. A 1000 by 700 skin with 6 outputs and 4 inputs gives 770 by 534, or 1155 by 801 at
  // 150 % if no limit applies. Outputs are not clamped, so more than eight widen the window.
  const long long width = skin.cx - (8LL - outputs) * 115;
  const long long height = skin.cy - (6LL - std::clamp(inputs, 0, 6)) * 83;
  return {side(width, min.cx, max.cx), side(height, min.cy, max.cy)};
}

kit::UINT OpenCsAutoWindow(const ui::LaunchContext& ctx) {
  CSAutoWnd window;
  return EffectWindow::Run(window, ctx);
}

}  // namespace velmox::dialogs
