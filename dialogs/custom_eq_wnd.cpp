// The custom EQ window: the 20 custom bands of the current output channel
// (band slots 11 to 30, which the main page does not show), each with a
// frequency, Q and gain edit, a gain slider and an enable button, and an EQ
// chart of the 20 points and their combined response. Every change goes to
// the unit at once as that band's EQ write.
#include "dialogs/custom_eq_wnd.h"

#include <cmath>
#include <numbers>

#include "device/device_protocol.h"
#include "dialogs/effect_windows.h"
#include "kit/edit.h"
#include "model/filter_math.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "model/shell_services.h"
#include "model/typed_value.h"
#include "model/unit_text.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/log.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/sbutton.h"
#include "ui/dsp_constants.h"

namespace velmox::dialogs {

namespace {

constexpr int kMaxFrequency = 20000;
constexpr double kSampleRate = 48000;
constexpr float kResetQ = 5.8f;
// A band's response floor, as the band math draws it.
constexpr double kFloorPower = 1e-8;
constexpr double kFloorDb = -400.0;

std::string QText(double q) {
  return model::FixedText(Hold(q, -1e9, 1e9), model::CurrentModel().mEQ_FACTOR_PRECISION);
}
std::string GainText(double gain) {
  return model::FixedText(Hold(gain, -1e9, 1e9), 1);
}

}  // namespace

CCustomEqWnd::CCustomEqWnd() : EffectWindow("CCustomEqWnd") {}
CCustomEqWnd::~CCustomEqWnd() = default;

namespace {
// A frequency in whole hertz as a band takes it: one beyond the EQ range
// gives `stored`.
int HeldFrequency(double hz, int stored) {
  hz = control::HeldWhole(hz);
  if (hz < model::CurrentModel().mEQ_FREQ_MIN || hz > kMaxFrequency) return stored;
  return static_cast<int>(hz);
}
}  // namespace

std::optional<int> CustomEqFrequency(std::string_view text, int stored) {
  const std::optional<double> typed = model::ReadTypedFrequency(text);
  if (!typed) return std::nullopt;
  return HeldFrequency(*typed, stored);
}

int StepEqFrequency(int f, bool up) {
  const model::ModelConfig& m = model::CurrentModel();
  const int fmin = m.mEQ_FREQ_MIN;
  if (m.mENABLE_FREQ_ADJUST_SMALL) {
    return up ? std::min(f + 1, kMaxFrequency) : std::max(f - 1, fmin);
  }
  const double lo = std::log10(static_cast<double>(std::max(fmin, 1)));
  const double span = std::log10(static_cast<double>(kMaxFrequency)) - lo;
  const double here = std::log10(static_cast<double>(std::max(f, 1)));
  const int k = RoundToInt(200 * (here - lo) / span);
  auto at = [&](int delta) {
    const int next = std::clamp(k + (up ? delta : -delta), 0, 200);
    return RoundToInt(std::pow(10.0, next * span / 200 + lo));
  };
  const int result = at(1);
  return result == f ? at(2) : result;
}

void CCustomEqWnd::InitEffect() {
  chart_ = Find<ui::UIEqualizer>("equalizer");
  for (int i = 0; i < kBands; ++i) {
    freq_[i] = Find<kit::CEditUI>(platform::Format("eq_freq_%d", i));
    q_[i] = Find<kit::CEditUI>(platform::Format("eq_q_%d", i));
    gain_[i] = Find<kit::CEditUI>(platform::Format("eq_gain_%d", i));
    slider_[i] = Find<kit::CSliderUI>(platform::Format("eq_slider_%d", i));
    enable_[i] = Find<ui::CSButtonUI>(platform::Format("pt_enable_%d", i));
    // A text a band's rule reads as no value is refused at its commit, and
    // told.
    if (freq_[i]) {
      freq_[i]->SetValueReader(
          [this, i](std::string_view text) { return FreqRule(i).read(text).has_value(); });
    }
    if (q_[i]) {
      q_[i]->SetValueReader(
          [this](std::string_view text) { return QRule().read(text).has_value(); });
    }
    if (gain_[i]) {
      gain_[i]->SetValueReader(
          [this, i](std::string_view text) { return GainRule(i).read(text).has_value(); });
    }
  }
  if (profile_) {
    channel_ = std::clamp(profile_->currOutChannel, 0, model::kMaxEqChannels - 1);
    bands_ = profile_->GetChannelEqBands(channel_) + kFirstSlot;
    if (model::CurrentModel().mENABLE_CUSTOM_EQ) profile_->customEqView = bands_;
  }
  if (chart_) chart_->SetShowQ(true);
  UpdateEqualizer(-1);
  RefreshBandEdits();
}

int CCustomEqWnd::BandOf(const kit::CControlUI* control) const {
  const int i = UserIndex(control);
  return i >= 0 && i < kBands ? i : -1;
}

void CCustomEqWnd::OnOtherNotify(kit::TNotifyUI& msg) {
  kit::CControlUI* sender = msg.pSender;
  const std::string& name = sender->GetName();
  const std::string_view type = msg.sType;
  auto begins = [&](std::string_view prefix) { return name.rfind(prefix, 0) == 0; };
  const bool is_edit = begins("eq_freq_") || begins("eq_q_") || begins("eq_gain_");
  const int i = BandOf(sender);
  if ((type == "valuechanged" || type == "movevaluechanged") && begins("eq_slider_")) {
    platform::LogPrint("on eq silder %s valuechanged index %d value %d\n", name.c_str(), i,
                       slider_[std::max(i, 0)] ? slider_[std::max(i, 0)]->GetValue() : 0);
    OnEqSlider(i);
  } else if ((type == "valuechangedup" || type == "valuechangeddown") && is_edit) {
    const bool up = type == "valuechangedup";
    if (begins("eq_freq_")) SetEqFreqUp(i, up);
    if (begins("eq_q_")) SetEqQUp(i, up);
    if (begins("eq_gain_")) SetEqGainUp(i, up);
  } else if ((type == "valuechangedleft" || type == "valuechangedright" || type == "return") &&
             is_edit) {
    platform::LogPrint("%s %s\n", std::string(type).c_str(), name.c_str());
    MoveFocus(*sender, type == "return" ? 0 : (type == "valuechangedright" ? 1 : -1));
  } else if (type == "killfocus" && is_edit) {
    // A band whose edits still show it has nothing to commit: passing the
    // focus through never switches a band on or sends it.
    if (i >= 0 && !ShowsBand(i)) SetChEqEdit(i);
  } else if (type == "setfocus" && is_edit) {
    if (i >= 0) UpdateEqualizer(i);
  } else if (type == "equalizer_eq" && sender == chart_) {
    const int band = UserIndex(sender);
    platform::LogPrint("on DUI_MSGTYPE_EQUALIZERCHANGED index %d\n", band);
    if (band >= 0) EqualizerCallback(band, 0);
  }
}

void CCustomEqWnd::OnButton(std::string_view name) {
  if (name == "cancel_btn") Close(0);
  if (name == "confirm_btn") Close(1);
  if (name == "btn_reset_eq") SetOutputEqReset();
  if (name == "btn_reset_custom_eq") SetOutputEqRestore();
  if (name.rfind("pt_enable_", 0) == 0) {
    const int i = NameIndex(Find(name), "pt_enable_");
    if (i >= 0 && i < kBands) OnEqEnable(i);
  }
}

void CCustomEqWnd::MoveFocus(kit::CControlUI& from, int move) {
  const std::string& name = from.GetName();
  const int i = BandOf(&from);
  if (i < 0) return;
  const int kind = name.rfind("eq_freq_", 0) == 0 ? 0 : (name.rfind("eq_q_", 0) == 0 ? 1 : 2);
  kit::CEditUI* const* rows[3] = {freq_.data(), q_.data(), gain_.data()};
  kit::CEditUI* target = nullptr;
  const int last = kBands - 1;
  if (move < 0) {
    if (i > 0) {
      target = rows[kind][i - 1];
    } else if (kind == 2) {
      target = q_[last] && q_[last]->IsEnabled() ? q_[last] : gain_[last];
    } else {
      target = freq_[last];
    }
  } else if (move > 0) {
    target = i < last ? rows[kind][i + 1] : rows[(kind + 1) % 3][0];
  } else {
    target = kind < 2 ? rows[kind + 1][i] : freq_[i < last ? i + 1 : 0];
  }
  if (target) m_pm.SetFocus(target);
}

void CCustomEqWnd::SendBand(int i) {
  if (bands_) SendBandWithGain(i, bands_[i].gain);
}

void CCustomEqWnd::SendBandWithGain(int i, float gain) {
  if (!device_ || !profile_ || !bands_) return;
  const model::EqBand& b = bands_[i];
  device_->EQ_Ctrl(static_cast<std::uint8_t>(profile_->scene), 0,
                   static_cast<std::uint8_t>(channel_), static_cast<std::uint8_t>(kFirstSlot + i),
                   b.freq, b.q, gain, b.type, false);
}

void CCustomEqWnd::SetEnableButton(int i, bool selected) {
  if (enable_[i]) enable_[i]->SetSelected(selected);
}

double CCustomEqWnd::SliderMin(int i) const {
  return slider_[i] ? slider_[i]->GetMinValue() / 10.0 : -18.0;
}
double CCustomEqWnd::SliderMax(int i) const {
  return slider_[i] ? slider_[i]->GetMaxValue() / 10.0 : 12.0;
}
void CCustomEqWnd::SetSlider(int i, double gain) {
  if (slider_[i])
    slider_[i]->SetValue(
        std::clamp(RoundToInt(gain * 10), slider_[i]->GetMinValue(), slider_[i]->GetMaxValue()));
}
std::string CCustomEqWnd::TextOf(const kit::CEditUI* edit) const {
  return edit ? edit->GetText() : std::string();
}

void CCustomEqWnd::OnEqEnable(int i) {
  if (!bands_) return;
  platform::LogPrint("OnEqEnable mEqIndex %d\n", i);
  model::EqBand& b = bands_[i];
  const double v = slider_[i] ? slider_[i]->GetValue() / 10.0 : 0;
  if (b.enable && std::fabs(v) > 0.001) {
    b.enable = 0;
    SetEnableButton(i, false);
    SetSlider(i, 0);
    if (gain_[i]) gain_[i]->SetText("0.0");
    SendBandWithGain(i, 0);
    UpdateEqualizer(-1);
  } else if (!b.enable && std::fabs(b.gain - v) > 0.001) {
    SetEnableButton(i, true);
    b.enable = 1;
    SetSlider(i, b.gain);
    if (gain_[i]) gain_[i]->SetText(GainText(b.gain));
    SendBand(i);
    UpdateEqualizer(-1);
  }
}

void CCustomEqWnd::SetChEqEdit(int i) {
  if (i < 0 || i >= kBands || !bands_) return;
  platform::LogPrint("SetChEqEdit band=%d\n", i);
  model::EqBand& b = bands_[i];
  const std::optional<double> typed_freq = FreqRule(i).Typed(TextOf(freq_[i]));
  const std::optional<double> typed_q = QRule().Typed(TextOf(q_[i]));
  const std::optional<double> typed_gain = GainRule(i).Typed(TextOf(gain_[i]));
  if (!typed_freq || !typed_q || !typed_gain) {
    // A text that is no value: the band is left as it is and shown again.
    platform::LogPrint("SetChEqEdit band=%d: no value typed, kept\n", i);
    ShowBandEdits(i);
    return;
  }
  const int freq = static_cast<int>(*typed_freq);
  if (freq_[i]) freq_[i]->SetText(std::to_string(freq));
  const double q = *typed_q;
  if (q_[i]) q_[i]->SetText(QText(q));
  // The gain as the unit gets it (held to the slider's range, in tenths).
  const double gain = *typed_gain;
  if (gain_[i]) gain_[i]->SetText(GainText(gain));
  SetSlider(i, gain);
  platform::LogPrint("freqValue(%d) ,qValue(%f) ,gainValue(%.1f)\n", freq, q, gain);
  // Held or changed is the value-edit rule's decision, field by field: the
  // band goes out when a value shows otherwise than the one it holds, or
  // the band is off.
  const bool changed = FreqRule(i).Decide(freq, b.freq).Sends() || QRule().Decide(q, b.q).Sends() ||
                       GainRule(i).Decide(gain, b.gain).Sends();
  if (changed || !b.enable) {
    b.freq = freq;
    b.q = static_cast<float>(q);
    b.gain = static_cast<float>(gain);
    b.enable = 1;
    SetEnableButton(i, true);
    UpdateEqualizer(i);
    SendBand(i);
  }
}

void CCustomEqWnd::OnEqSlider(int i) {
  if (i < 0 || i >= kBands || !bands_ || !slider_[i]) return;
  const model::ModelConfig& m = model::CurrentModel();
  const double gain = slider_[i]->GetValue() * 0.1;
  model::EqBand& b = bands_[i];
  // The frequency and Q as typed, held to the ranges the unit takes; a text
  // that is no value gives the band's own (and shows it again).
  const int freq = CustomEqFrequency(TextOf(freq_[i]), b.freq).value_or(b.freq);
  const double q =
      Hold(model::ReadTypedValue(TextOf(q_[i])).value_or(b.q), m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX);
  if (freq_[i]) freq_[i]->SetText(std::to_string(freq));
  if (q_[i]) q_[i]->SetText(QText(q));
  if (gain_[i]) gain_[i]->SetText(GainText(gain));
  platform::LogPrint("sliderValue (%.1f) ,freqValue(%d) ,qValue(%f) @band(%d)\n", gain, freq, q, i);
  // The band's gain edit takes the keyboard, unless another edit is being
  // typed in: that one keeps it and its digits.
  if (gain_[i]) kit::FocusAndSelectAll(*gain_[i]);
  b.freq = freq;
  b.q = static_cast<float>(q);
  b.gain = static_cast<float>(gain);
  b.enable = 1;
  SetEnableButton(i, true);
  UpdateEqualizer(i);
  SendBand(i);
}

control::ValueEditRule CCustomEqWnd::FreqRule(int i) const {
  return {[](std::string_view text) { return model::ReadTypedFrequency(text); },
          [this, i](double hz) {
            const int stored = bands_ ? bands_[i].freq : model::CurrentModel().mEQ_FREQ_MIN;
            return static_cast<double>(HeldFrequency(hz, stored));
          },
          [](double hz) { return std::to_string(static_cast<int>(hz)); }};
}

control::ValueEditRule CCustomEqWnd::QRule() const {
  return {[](std::string_view text) { return model::ReadTypedValue(text); },
          [](double q) {
            const model::ModelConfig& m = model::CurrentModel();
            const double held = Hold(q, m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX);
            return model::ReadTypedValue(QText(held)).value_or(held);
          },
          [](double q) { return QText(q); }};
}

control::ValueEditRule CCustomEqWnd::GainRule(int i) const {
  return {[](std::string_view text) { return model::ReadTypedValue(text, model::Unit::kDecibel); },
          [this, i](double gain) {
            const double held = Hold(gain, SliderMin(i), SliderMax(i));
            return model::ReadTypedValue(GainText(held)).value_or(held);
          },
          [](double gain) { return GainText(gain); }};
}

// A step writes the typed value one step on (held) into the edit, and the
// band's commit takes it; a text that is no value is left for the commit to
// refuse.
void CCustomEqWnd::SetEqFreqUp(int i, bool up) {
  if (i < 0 || i >= kBands || !freq_[i] || !bands_) return;
  kit::FocusAndSelectAll(*freq_[i]);
  platform::LogPrint("SetEqFreqUp index(%d) up(%d)\n", i, up ? 1 : 0);
  const control::ValueEditRule rule = FreqRule(i);
  const auto next = [up](double hz) { return StepEqFrequency(static_cast<int>(hz), up); };
  if (const std::optional<double> hz = rule.Stepped(TextOf(freq_[i]), next))
    freq_[i]->SetText(rule.text(*hz));
  SetChEqEdit(i);
  freq_[i]->SetSelAll();
}

void CCustomEqWnd::SetEqQUp(int i, bool up) {
  if (i < 0 || i >= kBands || !q_[i]) return;
  kit::FocusAndSelectAll(*q_[i]);
  platform::LogPrint("SetEqQUp index(%d) up(%d)\n", i, up ? 1 : 0);
  const model::ModelConfig& m = model::CurrentModel();
  const double step = m.mEQ_FACTOR_STEP;
  const control::ValueEditRule rule = QRule();
  // Within one step of an end the Q does not step.
  const double q = model::ReadTypedValue(TextOf(q_[i])).value_or(0.0);
  const bool guard = up ? std::fabs(q - m.mEQ_FACTOR_MAX) + 0.000001 < step
                        : std::fabs(q - m.mEQ_FACTOR_MIN) + 0.000001 < step;
  const std::optional<double> stepped =
      rule.Stepped(TextOf(q_[i]), [up, step](double v) { return v + (up ? step : -step); });
  if (stepped && !guard) q_[i]->SetText(rule.text(*stepped));
  SetChEqEdit(i);
  q_[i]->SetSelAll();
}

void CCustomEqWnd::SetEqGainUp(int i, bool up) {
  if (i < 0 || i >= kBands || !gain_[i]) return;
  kit::FocusAndSelectAll(*gain_[i]);
  platform::LogPrint("SetEqGainUp index(%d) up(%d)\n", i, up ? 1 : 0);
  const control::ValueEditRule rule = GainRule(i);
  // At an end of the slider the gain does not step.
  const double gain = model::ReadTypedValue(TextOf(gain_[i]), model::Unit::kDecibel).value_or(0.0);
  const bool guard =
      up ? std::fabs(gain - SliderMax(i)) < 0.01 : std::fabs(gain - SliderMin(i)) < 0.01;
  const std::optional<double> stepped =
      rule.Stepped(TextOf(gain_[i]), [up](double v) { return v + (up ? 0.1 : -0.1); });
  if (stepped && !guard) gain_[i]->SetText(rule.text(*stepped));
  SetChEqEdit(i);
  gain_[i]->SetSelAll();
}

void CCustomEqWnd::EqualizerCallback(int i, int command) {
  platform::LogPrint("%s cmd %d index %d\n", "EqualizerCallback", command, i);
  if (command != 0 || i < 0 || i >= kBands || !chart_ || !bands_) return;
  const model::ModelConfig& m = model::CurrentModel();
  const model::EqBand& moved = chart_->GetBand(i);
  model::EqBand& b = bands_[i];
  // The chart's values held to what the unit takes.
  const int freq = std::clamp(moved.freq, m.mEQ_FREQ_MIN, kMaxFrequency);
  const float q = static_cast<float>(Hold(moved.q, m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX));
  const float gain = static_cast<float>(Hold(moved.gain, SliderMin(i), SliderMax(i)));
  if (freq != b.freq || std::fabs(q - b.q) + 0.000001 >= m.mEQ_FACTOR_STEP ||
      (std::fabs(gain - b.gain) >= 0.01 && std::fabs(gain) >= 0.001) || !b.enable) {
    b.freq = freq;
    b.q = q;
    b.gain = gain;
    b.enable = 1;
    SetEnableButton(i, gain != 0);
    SendBand(i);
    RefreshBandEdits();
    UpdateEqualizer(i);
    if (gain_[i]) kit::FocusAndSelectAll(*gain_[i]);
  }
}

void CCustomEqWnd::ResetBands(bool factory) {
  if (!bands_) return;
  for (int i = 0; i < kBands; ++i) {
    model::EqBand& b = bands_[i];
    b.freq = factory ? model::DefaultEqFreq(model::kMaxEqBands, kFirstSlot + i)
                     : ui::ThirdOctaveFreqs[static_cast<std::size_t>(i)];
    b.gain = 0;
    b.q = kResetQ;
    b.enable = 1;
    b.type = model::kEqPeaking;
    SendBand(i);
  }
  RefreshBandEdits();
  UpdateEqualizer(-1);
}

void CCustomEqWnd::SetOutputEqReset() {
  platform::LogPrint("on %s\n", "CCustomEqWnd::SetOutputEqReset");
  if (model::CurrentMsgBoxService().ShowWarningChoice(GetHWND(), "${custom_eq}",
                                                      "${reset_all_eq_tips}",
                                                      {"${reset}", "${cancel}", ""}, 2) == 1) {
    ResetBands(false);
  }
}

void CCustomEqWnd::SetOutputEqRestore() {
  platform::LogPrint("on %s\n", "CCustomEqWnd::SetOutputEqRestore");
  if (model::CurrentMsgBoxService().ShowWarningChoice(GetHWND(), "${custom_eq}",
                                                      "${restore_all_factory_eq_tips}",
                                                      {"${restore}", "${cancel}", ""}, 2) == 1) {
    ResetBands(true);
  }
}

void CCustomEqWnd::ShowBandEdits(int i) {
  if (!bands_) return;
  const model::EqBand& b = bands_[i];
  if (freq_[i]) freq_[i]->SetText(std::to_string(b.freq));
  if (q_[i]) q_[i]->SetText(QText(b.q));
  if (gain_[i]) gain_[i]->SetText(b.enable ? GainText(b.gain) : "0.0");
}

bool CCustomEqWnd::ShowsBand(int i) const {
  if (!bands_) return true;
  const model::EqBand& b = bands_[i];
  return TextOf(freq_[i]) == std::to_string(b.freq) && TextOf(q_[i]) == QText(b.q) &&
         TextOf(gain_[i]) == (b.enable ? GainText(b.gain) : "0.0");
}

void CCustomEqWnd::RefreshBandEdits() {
  if (!bands_) return;
  for (int i = 0; i < kBands; ++i) {
    const model::EqBand& b = bands_[i];
    for (kit::CControlUI* c :
         {static_cast<kit::CControlUI*>(freq_[i]), static_cast<kit::CControlUI*>(q_[i]),
          static_cast<kit::CControlUI*>(gain_[i]), static_cast<kit::CControlUI*>(slider_[i]),
          static_cast<kit::CControlUI*>(enable_[i])}) {
      if (c) c->SetEnabled(true);
    }
    ShowBandEdits(i);
    SetSlider(i, b.enable ? b.gain : 0.0);
    SetEnableButton(i, b.enable && b.gain != 0);
  }
}

void CCustomEqWnd::UpdateEqualizer(int selected) {
  platform::LogPrint("UpdateEqualizer \n");
  const auto start = platform::CurrentClock().Now();
  if (!bands_) return;
  std::array<model::EqBand, kBands> shown{};
  for (int i = 0; i < kBands; ++i) {
    const model::EqBand& b = bands_[i];
    shown[i] = model::EqBand(b.enable ? b.gain : 0.0f, b.q, b.freq, b.enable, model::kEqPeaking);
  }
  ComputeCurves(kCurvePoints);
  if (chart_) {
    chart_->SetBands(shown.data(), kBands, selected);
    chart_->SetPassFilters(-1, -1);
    const std::uint8_t visible[2] = {1, 1};
    chart_->SetCurves(curve_->freq.data(), curve_->mag.data(), curve_->phase.data(), 1, 0, visible,
                      0);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(platform::CurrentClock().Now() - start);
  platform::LogPrint("UpdateEqualizer 1 cost time %d ms\n", static_cast<int>(elapsed.count()));
}

void CCustomEqWnd::ComputeCurves(int n) {
  n = std::clamp(n, 2, kCurvePoints);
  if (!curve_) curve_ = std::make_unique<Curve>();
  Curve& c = *curve_;
  const std::size_t points = static_cast<std::size_t>(n);
  if (c.points != n) {
    // The grid and the cosines of its angles (w and 2w, the angle normalised
    // by the grid's second-last frequency, half the sample rate) stay the
    // same from one update to the next.
    model::LogFrequencyGrid(kSampleRate, std::span<double>(c.freq.data(), points));
    const double half = c.freq[points - 2];
    for (std::size_t k = 0; k < points; ++k) {
      const double w = std::numbers::pi * c.freq[k] / half;
      c.cos1[k] = std::cos(w);
      c.cos2[k] = std::cos(2 * w);
    }
    c.points = n;
  }
  std::fill(c.mag.begin(), c.mag.end(), 0.0);
  std::fill(c.phase.begin(), c.phase.end(), 0.0);
  if (!bands_) return;
  // The summed dB of the 20 bands is 10 log10 of the product of their
  // squared magnitudes |B(w)|^2 / |A(w)|^2, each taken from the band's
  // section in closed form: one logarithm per point instead of one per band,
  // and no sine, cosine or arc tangent per band (the phase is not shown).
  std::array<model::Biquad, kBands> sections;
  for (int i = 0; i < kBands; ++i) {
    const model::EqBand& b = bands_[i];
    sections[i] = model::EqBandBiquad(kSampleRate, b.freq, b.enable ? b.gain : 0.0, b.q, b.type);
  }
  for (std::size_t k = 0; k < points; ++k) {
    const double c1 = c.cos1[k], c2 = c.cos2[k];
    double product = 1.0;
    double floor_db = 0.0;
    for (const model::Biquad& q : sections) {
      const double b0 = q.b[0], b1 = q.b[1], b2 = q.b[2], a1 = q.a[1], a2 = q.a[2];
      const double num =
          b0 * b0 + b1 * b1 + b2 * b2 + 2 * (b0 * b1 + b1 * b2) * c1 + 2 * b0 * b2 * c2;
      double den = 1 + a1 * a1 + a2 * a2 + 2 * (a1 + a1 * a2) * c1 + 2 * a2 * c2;
      if (!(den >= model::kMinDenominatorPower)) den = model::kMinDenominatorPower;
      const double power = num / den;
      // A band at or below the response floor counts as the floor itself.
      if (power > kFloorPower) {
        product *= power;
      } else {
        floor_db += kFloorDb;
      }
      if (product > 1e150 || product < 1e-150) {  // kept in range: fold into dB
        floor_db += 10.0 * std::log10(product);
        product = 1.0;
      }
    }
    c.mag[k] = 10.0 * std::log10(product) + floor_db;
  }
}

std::span<const double> CCustomEqWnd::Magnitudes() const {
  if (!curve_) return {};
  return {curve_->mag.data(), static_cast<std::size_t>(curve_->points)};
}
std::span<const double> CCustomEqWnd::Frequencies() const {
  if (!curve_) return {};
  return {curve_->freq.data(), static_cast<std::size_t>(curve_->points)};
}

const model::EqBand* CCustomEqWnd::Bands() const {
  return bands_;
}

kit::UINT OpenCustomEqWindow(const ui::LaunchContext& ctx) {
  CCustomEqWnd window;
  return EffectWindow::Run(window, ctx);
}

}  // namespace velmox::dialogs
