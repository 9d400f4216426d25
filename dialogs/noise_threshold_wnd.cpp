// The noise threshold window.
#include "dialogs/noise_threshold_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "kit/text_util.h"
#include "model/model_config.h"
#include "model/typed_value.h"
#include "model/unit_text.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/log.h"

namespace velmox::dialogs {

using platform::LogPrint;

namespace {

std::string LevelText(int dbu) {
  return model::ValueWithUnit(dbu, model::Unit::kDecibelMicrovolt);
}

}  // namespace

std::optional<int> NoiseThresholdRules::Read(std::string_view text, std::string_view off_text,
                                             int step) const {
  if (!off_text.empty() && text == off_text) return Stepped(min, step);
  const std::optional<double> typed = model::ReadTypedValue(text, model::Unit::kDecibelMicrovolt);
  if (!typed) return std::nullopt;
  // Held in range before it is an integer: "1e40" is no undefined conversion.
  const double v = control::HeldWhole(std::clamp(*typed, static_cast<double>(min) - 1,
                                                 static_cast<double>(kMaxNoiseThreshold) + 1));
  return Stepped(static_cast<int>(v), step);
}

int NoiseThresholdRules::Stepped(int value, int step) const {
  return std::clamp(value + step, min, kMaxNoiseThreshold);
}

std::string NoiseThresholdRules::Shown(int value, std::string_view off_text) const {
  if (value == min) return std::string(off_text);
  return LevelText(value);
}

std::optional<std::pair<int, int>> NoisePoller::Tick(std::uint64_t now_ms) {
  if (inputs_ <= 0) return std::nullopt;
  if (last_ && now_ms - *last_ < static_cast<std::uint64_t>(kNoiseMinGapMs)) return std::nullopt;
  last_ = now_ms;
  if (inputs_ <= 16) return std::pair{0, inputs_ - 1};
  const bool second = second_half_;
  second_half_ = !second_half_;
  return second ? std::pair{16, inputs_ - 1} : std::pair{0, 15};
}

std::pair<int, int> NoiseWindowSize(int width, int height, int inputs, int scale, int group_width) {
  const int n = std::max(inputs, 6);
  if (n < 16) {
    width -= (16 - n) * group_width;
    height -= 160;
  }
  return {scale * width / 100, scale * height / 100};
}

// ---- the window ---------------------------------------------------------------------

std::string CNoiseThresholdWnd::OffText() const {
  return kit::CResourceManager::GetInstance().GetText("off");
}

void CNoiseThresholdWnd::InitControls() {
  const model::ModelConfig& model = model::CurrentModel();
  rules_.min = model.mMIN_NOISE_THRESHOLD;
  edit_ = Find<kit::CEditUI>("value_edt");
  // A text that is no value is refused at its commit, and told.
  if (edit_) {
    edit_->SetValueReader(
        [this](std::string_view text) { return ThresholdRule().read(text).has_value(); });
  }
  if (!manager_) return;
  model::Profile& profile = manager_->profile();
  if (edit_) edit_->SetText(LevelText(profile.inputThreshold));
  inputs_ = std::clamp(profile.GetSourceInputCount(profile.source), 0, kNoiseMeters);
  for (int i = 0; i < kNoiseMeters; ++i) {
    if (auto* meter = Find<kit::CProgressUI>(platform::Format("progress_%d", i)))
      meter->SetValue(-100);
    if (i >= inputs_) {
      if (auto* c = Find(platform::Format("in_%d", i))) c->SetVisible(false);
      if (auto* c = Find(platform::Format("prg_group_%d", i))) c->SetVisible(false);
    }
  }
  // The second row of meters (inputs 17 to 32) shows only when used: a
  // window made lower for fewer inputs has no room for it.
  if (inputs_ <= 16) {
    if (auto* second = Find("progress_bar_array_1")) second->SetVisible(false);
  }
  device::DeviceProtocol& link = manager_->link();
  link.SetNoiseThresholdWindow(GetHWND());
  if (profile.inputThreshold <= rules_.min && edit_) edit_->SetText(OffText());
  const kit::Size init = m_pm.GetInitSize();
  const int scale = std::max(m_pm.GetScale(), 1);
  // The groups are as wide as their level text ("-100.0 dBu") and the gap
  // between groups need, so neighbouring levels never run together; the
  // skin says how wide.
  const kit::CControlUI* group = Find("prg_group_0");
  const int group_width = group ? group->GetFixedWidth() * 100 / scale : 0;
  const auto [w, h] =
      NoiseWindowSize(init.cx * 100 / scale, init.cy * 100 / scale, inputs_, scale, group_width);
  ResizeClient(w, h);
  poller_.emplace(inputs_);
  if (link.IsDeviceOpen())
    platform::SetTimer(GetHWND(), kNoisePollTimer, platform::Millis{kNoisePollMs});
}

void CNoiseThresholdWnd::OnButton(std::string_view name) {
  if (name == "confirm_btn" || name == "cancel_btn") {
    closing_ = true;
    platform::KillTimer(GetHWND(), kNoisePollTimer);
    Close(name == "confirm_btn" ? 1 : 0);
  }
}

void CNoiseThresholdWnd::Notify(kit::TNotifyUI& msg) {
  DialogBase::Notify(msg);  // logs "Notify %s"
  if (!msg.pSender) return;
  const std::string& name = msg.pSender->GetName();
  if (msg.sType == "click" && msg.pSender == close_btn_) closing_ = true;
  if ((msg.sType == "valuechangedup" || msg.sType == "valuechangeddown") &&
      name.starts_with("value_edt")) {
    StepThreshold(msg.sType == "valuechangedup");
  } else if (msg.sType == "return" && name == "value_edt") {
    OnThresholdEdit();
  } else if (msg.sType == "killfocus" && name == "value_edt") {
    // The focus is leaving (to a button the user is clicking): what was
    // typed is committed without pulling the focus back; an edit that still
    // shows the stored threshold has nothing to commit.
    if (!ShowsStoredThreshold()) Commit(0, false);
  }
}

control::ValueEditRule CNoiseThresholdWnd::ThresholdRule() const {
  const std::string off = OffText();
  return {[this, off](std::string_view text) -> std::optional<double> {
            const std::optional<int> level = rules_.Read(text, off, 0);
            if (!level) return std::nullopt;
            return *level;
          },
          [this](double level) { return rules_.Stepped(static_cast<int>(level), 0); },
          [this, off](double level) { return rules_.Shown(static_cast<int>(level), off); }};
}

std::string CNoiseThresholdWnd::StoredThresholdText() const {
  const int stored = manager_ ? manager_->profile().inputThreshold : rules_.min;
  return stored <= rules_.min ? OffText() : LevelText(stored);
}

bool CNoiseThresholdWnd::ShowsStoredThreshold() const {
  if (!manager_ || !edit_) return true;
  return edit_->GetText() == StoredThresholdText();
}

void CNoiseThresholdWnd::StepThreshold(bool up) {
  Commit(up ? 1 : -1, true);
}

void CNoiseThresholdWnd::OnThresholdEdit() {
  Commit(0, true);
}

void CNoiseThresholdWnd::Commit(int step, bool refocus) {
  if (!manager_ || !edit_ || closing_) return;
  const std::string off = OffText();
  const int stored = manager_->profile().inputThreshold;
  const control::ValueEditRule rule = ThresholdRule();
  const std::string text = edit_->GetText();
  const control::ValueEditOutcome typed =
      step == 0 ? rule.Commit(text, stored)
                : rule.Step(text, stored, [step](double v) { return v + step; });
  if (typed.Refused()) {
    // No value, on Enter and on a step alike: nothing is sent and the edit
    // shows the stored threshold.
    LogPrint("input threshold '%s' is no value, kept %d\n", text, stored);
    edit_->SetText(StoredThresholdText());
    if (refocus) edit_->SetSelAll();
    return;
  }
  if (!typed.Sends()) {
    // The threshold the unit holds (typed again, or a step past an end):
    // nothing is sent, and the edit shows it as held.
    edit_->SetText(StoredThresholdText());
    if (refocus) edit_->SetSelAll();
    return;
  }
  const int v = static_cast<int>(typed.value);
  LogPrint("on input threshold edit change to %d dB\n", v);
  edit_->SetText(rules_.Shown(v, off));
  manager_->profile().inputThreshold = v;
  manager_->link().Input_Ch_Threshold_Ctrl(v, false);
  if (!refocus) return;
  edit_->SetFocus();
  edit_->SetSelAll();
}

void CNoiseThresholdWnd::Poll() {
  if (inputs_ <= 0 || !manager_) return;
  LogPrint("WM_TIMER %d mInputChannelSize = %d\n", static_cast<int>(kNoisePollTimer), inputs_);
  if (closing_ || !poller_) return;
  const auto range = poller_->Tick(platform::CurrentClock().TickCount());
  if (!range) return;
  manager_->link().Get_Input_Noise(static_cast<std::uint8_t>(range->first),
                                   static_cast<std::uint8_t>(range->second), false);
}

void CNoiseThresholdWnd::ShowNoise() {
  const auto* r = CurrentRecordAs<device::DspLevelRecord>();
  if (!r) return;
  LogPrint("in_ch: %d ~ %d\n", r->first, r->last);
  LogPrint("input noise value %.1f %.1f %.1f %.1f %.2f %.1f\n", r->levels[0], r->levels[1],
           r->levels[2], r->levels[3], r->levels[4], r->levels[5]);
  for (int ch = std::max(r->first, 0); ch <= r->last && ch < kNoiseMeters; ++ch) {
    const float value = r->levels[static_cast<std::size_t>(ch)];
    // The input's level in the threshold's unit, to a tenth ("-91.6 dBu").
    if (auto* text = Find(platform::Format("noise_%d", ch)))
      text->SetText(model::ValueWithUnit(value, model::Unit::kDecibelMicrovolt, 1));
    if (auto* meter = Find<kit::CProgressUI>(platform::Format("progress_%d", ch))) {
      // Held in the meter's range before the integer conversion (a value
      // that is not finite never reaches it).
      if (std::isfinite(value) && value >= meter->GetMinValue() && value <= meter->GetMaxValue())
        meter->SetValue(static_cast<int>(value));
    }
  }
}

LRESULT CNoiseThresholdWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                bool& bHandled) {
  (void)lParam;
  bHandled = false;
  if (uMsg == kit::WM_KEYDOWN && (wParam == 38 || wParam == 40)) {
    // In the edit the key is the edit's own step. Anywhere else the window
    // steps, which takes the focus to the edit: the key goes no further, or
    // the edit would step once more (a key is one step, never two).
    if (!edit_ || m_pm.GetFocus() != edit_) {
      StepThreshold(wParam == 38);
      bHandled = true;
    }
  } else if (uMsg == kit::WM_TIMER && wParam == kNoisePollTimer) {
    Poll();
  } else if (uMsg == device::WM_READ_DSP_VALUE && wParam == device::DSP_INPUT_NOISE) {
    ShowNoise();
    bHandled = true;
  }
  return 0;
}

void CNoiseThresholdWnd::OnFinalMessage(HWND hwnd) {
  // The link's replies stop here: a later one goes to no window.
  if (manager_ && manager_->link().noise_threshold_window() == hwnd)
    manager_->link().SetNoiseThresholdWindow({});
  DialogBase::OnFinalMessage(hwnd);
}

UINT ShowNoiseThresholdWindow(HWND parent, control::EqualizerManager& manager) {
  CNoiseThresholdWnd wnd;
  wnd.SetManager(&manager);
  return wnd.RunModal(parent);
}

UINT OpenNoiseThresholdWindow(const ui::LaunchContext& ctx) {
  return ctx.manager ? ShowNoiseThresholdWindow(ctx.parent, *ctx.manager) : 0;
}

}  // namespace velmox::dialogs
