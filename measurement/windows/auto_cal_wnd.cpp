// The automatic calibration window.
#include "measurement/windows/auto_cal_wnd.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "device/value_records.h"
#include "kit/slider.h"
#include "kit/text_util.h"
#include "measurement/windows/reachable_modal.h"
#include "model/filter_math.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "model/shell_services.h"
#include "model/unit_text.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/equalizer_ac.h"

namespace velmox::measurement {

namespace {

using ui::UIEqualizerAc;

// Runs the automatic calibration of the unit and draws its results. OnStart copies the chosen
// options and starts Worker, which polls the device on its own thread. The reports come back to
// the window as messages, and OnIrcValue stores the status that Worker reads to choose its next
// request. Band and point records gather in result_ and spectrum_, are turned into flat arrays
// when a channel is complete, and then go to the chart. A run ends through Finished, after which
// the user keeps or discards the result. StopWorker has to join the old thread before the fields
// of a run are written again.
constexpr double kFs = 48000.0;
// Length of one channel's slice in the flat curve arrays: channel c starts at c * kLong, or at c *
// kShort for the spectrum.
constexpr std::size_t kLong = kIrcCurvePoints;
constexpr std::size_t kShort = kIrcSpectrumPoints;

// One band of two target curves side by side: f0, g0 and q0 belong to the first, f1 and g1 to the
// second, which has no Q of its own. The row at 194 Hz with gain 1.5 has its counterpart at 200 Hz
// with gain 0.
struct TargetRow {
  int f0;
  float g0, q0;
  int f1;
  float g1;
};
constexpr TargetRow kTargets[31] = {
    {20, 6.5f, 5.8f, 20, 6.5f},        {25, 6.5f, 5.8f, 25, 6.5f},
    {31, 6.5f, 5.8f, 31, 6.5f},        {40, 5.5f, 5.8f, 40, 5.5f},
    {50, 5.0f, 5.8f, 50, 5.0f},        {63, 4.5f, 3.0f, 63, 4.5f},
    {80, 4.0f, 1.7f, 80, 4.0f},        {100, 3.0f, 5.8f, 100, 3.0f},
    {125, 2.0f, 5.8f, 125, 2.0f},      {160, 1.0f, 5.8f, 160, 1.0f},
    {194, 1.5f, 1.3f, 200, 0.0f},      {250, 0.0f, 5.8f, 250, 0.0f},
    {300, 0.3f, 1.0f, 315, 0.0f},      {400, 0.0f, 5.8f, 400, 0.0f},
    {500, 0.0f, 5.8f, 500, 0.0f},      {630, 0.0f, 5.8f, 630, 0.0f},
    {800, -3.0f, 3.0f, 800, 0.0f},     {1000, 0.0f, 5.8f, 1000, 0.0f},
    {1250, -1.0f, 3.0f, 1250, 0.0f},   {1600, -2.0f, 5.8f, 1600, 0.0f},
    {2000, -2.0f, 5.8f, 2000, -0.5f},  {2500, -2.0f, 5.8f, 2500, -1.0f},
    {3150, -2.0f, 5.8f, 3150, -1.5f},  {4000, -2.0f, 3.0f, 4000, -2.1f},
    {5000, 0.0f, 5.8f, 5000, -2.3f},   {6300, 0.0f, 5.8f, 6300, -2.5f},
    {8000, 0.0f, 5.8f, 8000, -2.7f},   {10000, 0.0f, 3.0f, 10000, -2.9f},
    {12500, 0.0f, 5.8f, 12500, -3.1f}, {16000, 3.0f, 1.2f, 16000, -3.3f},
    {20000, 0.0f, 5.8f, 20000, -5.0f}};

// Indexed by the value that comes with status 11, so the order is fixed by the unit's codes: value
// 3 shows "${irc_failed_delay}".
constexpr const char* kFailKeys[] = {"${irc_failed_level}",     "${irc_failed_mic}",
                                     "${irc_failed_speaker}",   "${irc_failed_delay}",
                                     "${irc_failed_ch_volume}", "${irc_failed_eq}"};

// Limits the curve count to what the chart can take, whatever number of outputs the model has; a
// negative number becomes 0.
int ShownChannels() {
  return std::clamp(std::min(model::CurrentModel().mOUT_CHANNEL_NUMBER, UIEqualizerAc::kMaxCurves),
                    0, UIEqualizerAc::kMaxCurves);
}

// The limit of 16 matches the 16-bit channel mask that OnStart fills, one bit per channel.
int CalChannels() {
  return std::clamp(model::CurrentModel().mAUTO_CAL_CHANNEL_NUM, 0, 16);
}

}  // namespace

// Guards the array indexes that arrive in device records. The limit is exclusive, and a caller
// that has just a channel to check passes index 0 with limit 1.
bool IrcRecordInRange(int channel, int index, int limit) {
  return channel >= 0 && channel < kIrcChannels && index >= 0 && index < limit;
}

// Both outputs need room for kLong values. The bands act one after another, so their magnitudes in
// dB add up: +3 dB and -1 dB at one frequency give +2 dB. With a count of 0 the grid is still
// filled and the curve is a flat 0 dB.
void BuildBandCurve(const model::EqBand* bands, int count, double* freq, double* mag) {
  std::span<double> f(freq, kLong), m(mag, kLong);
  model::LogFrequencyGrid(kFs, f);
  std::fill(m.begin(), m.end(), 0.0);
  std::vector<double> one, phase;
  for (int b = 0; b < count; ++b) {
    const model::EqBand& band = bands[b];
    // A peaking or shelving band at 0 dB is a pass-through section (equal
    // numerator and denominator): it adds exactly 0 dB everywhere. The window
    // opens with every band there, for every channel; an all-pass band is
    // flat in magnitude only up to rounding, so it is always computed.
    if (band.type != model::kEqAllPass && model::HoldBandGain(band.gain) == 0.0) continue;
    // The scratch buffers are allocated at the first band that needs computing and reused for the
    // later ones, so a flat channel costs no allocation.
    if (one.empty()) {
      one.resize(kLong);
      phase.resize(kLong);
    }
    model::EqBandResponse(kFs, band.freq, band.gain, band.q, f, one, phase, band.type);
    for (std::size_t i = 0; i < kLong; ++i) m[i] += one[i];
  }
}

// Mode 1 takes the second curve with a fixed Q of 4; any other mode takes the first. InitControls
// starts with mode 0, and "audio_effect_0" switches to mode 1.
std::array<model::EqBand, 31> IrcTargetBands(int mode) {
  std::array<model::EqBand, 31> bands{};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const TargetRow& r = kTargets[i];
    bands[i] = mode == 1 ? model::EqBand(r.g1, 4.0f, r.f1, 1, model::kEqPeaking)
                         : model::EqBand(r.g0, r.q0, r.f0, 1, model::kEqPeaking);
  }
  return bands;
}

// The arrays hold the channels back to back, because the chart takes one pointer and a channel
// count. The bands start flat, so the first curves are lines at 0 dB until the unit reports.
CAutoCalWnd::CAutoCalWnd()
    : DialogBase(ui::WindowClass("CAutoCalWnd")),
      eq_freq_(kIrcChannels * kLong),
      eq_mag_(kIrcChannels * kLong),
      spk_freq_(kIrcChannels * kShort),
      spk_val_(kIrcChannels * kShort),
      target_freq_(kIrcChannels * kLong),
      target_mag_(kIrcChannels * kLong) {
  const model::ModelConfig& m = model::CurrentModel();
  const int fmin = m.mEQ_FREQ_MIN;
  for (int c = 0; c < kIrcChannels; ++c) {
    show_[static_cast<std::size_t>(c)] = 1;
    auto& bands = result_[static_cast<std::size_t>(c)];
    for (int b = 0; b < kIrcBands; ++b)
      bands[static_cast<std::size_t>(b)] = model::EqBand(
          0.0f, model::kDefaultEqQ, model::DefaultEqFreq(31, b), 1, model::kEqPeaking);
    // BuildBandCurve runs over this many entries of the channel's row in result_, so the model's
    // number may not exceed kIrcBands.
    band_count_[static_cast<std::size_t>(c)] = std::clamp(m.mOUT_CH_EQ_BANDS[c], 0, kIrcBands);
    for (int k = 0; k < kIrcSpectrumPoints; ++k) {
      model::EqBand& point = spectrum_[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
      // Placeholder frequencies in equal steps from fmin to just below 20000, replaced when
      // spectrum records arrive. Multiplying before dividing keeps the steps from being lost to
      // integer rounding.
      point.freq = fmin + (20000 - fmin) * k / kIrcSpectrumPoints;
      point.gain = 0;
    }
  }
}

CAutoCalWnd::~CAutoCalWnd() {
  // The worker uses this object and the device, so it is joined before anything is torn down. Then
  // the device is given an empty handle, so that it no longer addresses a window that is gone.
  StopWorker();
  if (device_) device_->SetCalibrationWindow({});
}

std::unique_ptr<kit::CControlUI> CAutoCalWnd::CreateControl(std::string_view pstrClass) {
  if (pstrClass == "CurveAc" || pstrClass == "CurveAxes" || pstrClass == "SButton")
    return ui::CreateProgramControl(pstrClass);
  return nullptr;
}

void CAutoCalWnd::SetTips(std::string_view key) {
  if (tips_) tips_->SetText(key);
}

void CAutoCalWnd::BuildChannelCurves(int channel, int points) {
  // The slices have a fixed length, so any other number of points is refused instead of running
  // into the next channel.
  if (channel < 0 || channel >= kIrcChannels || points != kIrcCurvePoints) return;
  const std::size_t at = static_cast<std::size_t>(channel) * kLong;
  BuildBandCurve(result_[static_cast<std::size_t>(channel)].data(),
                 band_count_[static_cast<std::size_t>(channel)], &eq_freq_[at], &eq_mag_[at]);
}

// Turns the gathered points of one channel into the form the chart takes. While reports arrive it
// is called at the last point, so the chart does not show a half-filled spectrum.
void CAutoCalWnd::CopySpectrum(int channel) {
  if (channel < 0 || channel >= kIrcChannels) return;
  const std::size_t at = static_cast<std::size_t>(channel) * kShort;
  for (std::size_t k = 0; k < kShort; ++k) {
    spk_freq_[at + k] = spectrum_[static_cast<std::size_t>(channel)][k].freq;
    spk_val_[at + k] = spectrum_[static_cast<std::size_t>(channel)][k].gain;
  }
}

void CAutoCalWnd::BuildTargetCurve(int channel, int points, int mode) {
  if (channel < 0 || channel >= kIrcChannels || points != kIrcCurvePoints) return;
  auto& slots = target_[static_cast<std::size_t>(channel)];
  const int count = band_count_[static_cast<std::size_t>(channel)];
  // Without mENABLE_TARGET_EQ the reset bands are what gets drawn.
  model::ResetEqBands(slots.data(), count);
  if (model::CurrentModel().mENABLE_TARGET_EQ) {
    const auto table = IrcTargetBands(mode);
    // The whole table of 31 bands is copied, but the curve uses the first count of them: with a
    // count of 10 the target covers the rows from 20 to 160 Hz. The slots must have room for 31
    // bands whatever the count is.
    std::copy(table.begin(), table.end(), slots.begin());
  }
  const std::size_t at = static_cast<std::size_t>(channel) * kLong;
  BuildBandCurve(slots.data(), count, &target_freq_[at], &target_mag_[at]);
}

std::array<std::uint8_t, kIrcChannels> CAutoCalWnd::ShownWithData(
    bool display, const std::array<bool, kIrcChannels>& has_data) const {
  // A channel the unit has sent nothing for yet holds zeros, which would
  // draw as a flat line at the reference level and read as a target.
  std::array<std::uint8_t, kIrcChannels> shown{};
  for (std::size_t c = 0; c < shown.size(); ++c) {
    // Three conditions must hold together: the curve kind is switched on, the channel is shown,
    // and its data has arrived in full.
    shown[c] = display && show_[c] != 0 && has_data[c] ? 1 : 0;
  }
  return shown;
}

// Must be called after a change to the curves, to display_eq_ or to show_, as the chart and the
// colour key are brought up to date together here. If the chart is absent, the key is still
// refreshed.
void CAutoCalWnd::SendEqCurves() {
  const auto shown = ShownWithData(display_eq_, eq_shown_);
  if (auto* chart = dynamic_cast<UIEqualizerAc*>(chart_))
    chart->SetCurves(eq_freq_.data(), eq_mag_.data(), ShownChannels(), 0, shown.data());
  ShowKey();
}

void CAutoCalWnd::SendSpectrumCurves() {
  const auto shown = ShownWithData(display_spk_, spectrum_shown_);
  if (auto* chart = dynamic_cast<UIEqualizerAc*>(chart_))
    chart->SetCurves121(spk_freq_.data(), spk_val_.data(), ShownChannels(), 0, shown.data());
  ShowKey();
}

void CAutoCalWnd::ShowKey() {
  // The key names the channels whose curves are on the chart: a channel the
  // unit has sent nothing for, or one the user has hidden, draws nothing, and
  // a colour in the key with no line to match would send the eye looking.
  const auto eq = ShownWithData(display_eq_, eq_shown_);
  const auto spectrum = ShownWithData(display_spk_, spectrum_shown_);
  for (int i = 0; i < kIrcChannels; ++i) {
    const auto c = static_cast<std::size_t>(i);
    // One key entry serves both curve kinds, so it stays while either is drawn: hiding the EQ
    // curves leaves the entry of a channel whose spectrum is still shown.
    if (auto* key = Find("legend_ch_" + std::to_string(i)))
      key->SetVisible(i < CalChannels() && (eq[c] != 0 || spectrum[c] != 0));
  }
}

// The target comes from the built-in table and not from the unit, so it follows show_ without
// waiting for data.
void CAutoCalWnd::SendTargetCurves() {
  if (auto* chart = dynamic_cast<UIEqualizerAc*>(chart_))
    chart->SetSecondCurves(target_freq_.data(), target_mag_.data(), ShownChannels(), 0,
                           display_target_ ? show_.data() : hidden_.data());
}

void CAutoCalWnd::InitControls() {
  const model::ModelConfig& m = model::CurrentModel();
  // These pointers are kept for the life of the window. A skin may lack a control, so later uses
  // test for null.
  tips_ = Find("tips");
  progress_bar_ = Find("progress");
  start_ = Find("start_auto_cal");
  close_text_ = Find("close_text_btn");
  chart_ = Find("equalizer_ac");
  EnableResultButtons();
  if (auto* r = Find("returnBtn"); r && !m.mENABLE_AUTO_RETURN) r->SetVisible(false);
  if (!m.mENABLE_IRC_TARGET_CURVE) {
    for (const char* name : {"display_target", "target_swatch"})
      if (auto* control = Find(name)) control->SetVisible(false);
  }
  for (int i = 0; i < CalChannels(); ++i) {
    auto* box = Find<kit::COptionUI>("ch_checkbox_" + std::to_string(i));
    if (!box) continue;
    box->SetVisible(true);
    box->Selected(true, false);
    // Outputs go in pairs, and in a bridged pair the odd channel is not measured by itself: for
    // channel 3 the flag is bridgeOutputs[1], and its box is unticked and locked.
    const bool bridged = profile_ && profile_->bridgeOutputs[i / 2] != 0 && (i % 2) == 1;
    if (bridged) {
      box->Selected(false, false);
      box->SetEnabled(false);
      box->SetTextColor(0xFF888888);
    }
    // In a factory test channel 0 alone starts ticked.
    if (m.mENABLE_FACTORY_TEST && i > 0) box->Selected(false, false);
    show_[static_cast<std::size_t>(i)] =
        m.mENABLE_DETECT_SUBWOOFER_ONLY ? 1 : (box->IsSelected() ? 1 : 0);
  }
  // This second pass must follow the first, because it overrides the ticks and show_ flags set
  // there.
  for (int i = 0; i < CalChannels(); ++i) {
    BuildChannelCurves(i, kIrcCurvePoints);
    CopySpectrum(i);
    if (m.mENABLE_IRC_TARGET_CURVE) BuildTargetCurve(i, kIrcCurvePoints, 0);
    if (!profile_) continue;
    auto* box = Find<kit::COptionUI>("ch_checkbox_" + std::to_string(i));
    const int type = profile_->outputs[i];
    // Types 22 to 24 are treated as subwoofers and left out unless the model can detect them. Type
    // 0 is left out in any case, without a tooltip that gives a reason.
    const bool subwoofer = type >= 22 && type <= 24;
    if (type == 0 || (!m.mENABLE_DETECT_SUBWOOFER && subwoofer)) {
      if (box) {
        box->Selected(false, false);
        box->SetEnabled(false);
        if (type != 0) box->SetToolTip("${irc_subwoof_not_test}");
      }
      show_[static_cast<std::size_t>(i)] = 0;
    }
  }
  SendEqCurves();
  SendSpectrumCurves();
  if (m.mENABLE_IRC_TARGET_CURVE) SendTargetCurves();
  // From here on device reports can be addressed to this window; the destructor takes the handle
  // back.
  if (device_) device_->SetCalibrationWindow(GetHWND());
}

// ---- clicks and options --------------------------------------------------------

void CAutoCalWnd::Notify(kit::TNotifyUI& msg) {
  DialogBase::Notify(msg);  // logs, then clicks reach OnClick
  if (msg.sType == "selectchanged") OnSelectChanged(msg);
}

void CAutoCalWnd::OnClick(kit::TNotifyUI& msg) {
  // Lower-cased, so "returnBtn" of the skin matches "returnbtn" below. OnSelectChanged compares
  // names exactly as written.
  const std::string name = msg.pSender ? kit::ToLowerAscii(msg.pSender->GetName()) : "";
  if (name == "closebtn" || name == "close_text_btn" ||
      (name == "returnbtn" && model::CurrentModel().mENABLE_AUTO_RETURN)) {
    CloseWindow();
  } else if (name == "start_auto_cal") {
    OnStart();
  } else if (name == "irc_save_data") {
    OnKeepOrDiscard(true);
  } else if (name == "irc_cancel_data") {
    OnKeepOrDiscard(false);
  }
}

// One button both starts and stops a run, and running_ decides which. The options are read again
// at each press.
void CAutoCalWnd::OnStart() {
  if (irc_model_ == 0) {
    model::CurrentMsgBoxService().ShowMsgBoxChoice(
        GetHWND(), "${auto_cal}", "${irc_option_warning_tips}", {"${confirm}", "", ""}, 1, 0);
    return;
  }
  // The first selected option counts, stored as its number plus one: "audio_effect_2" gives 3, and
  // 0 means that none is selected.
  eq_mode_ = 0;
  for (int i = 0; i < 9; ++i) {
    auto* option = Find<kit::COptionUI>("audio_effect_" + std::to_string(i));
    if (option && option->IsSelected()) {
      eq_mode_ = static_cast<std::uint8_t>(i + 1);
      break;
    }
  }
  irc_ch_ = 0;
  // Bit i stands for channel i, so ticks on channels 0 and 3 give 0x9.
  for (int i = 0; i < CalChannels(); ++i) {
    auto* box = Find<kit::COptionUI>("ch_checkbox_" + std::to_string(i));
    if (box && box->IsSelected()) irc_ch_ = static_cast<std::uint16_t>(irc_ch_ | (1u << i));
  }
  platform::LogPrint("mIrcCh = 0x%x\n", static_cast<unsigned>(irc_ch_));
  if (running_.load()) {
    // Sent before the join, so that the unit does not have to wait for the worker to end.
    if (device_) device_->IRC_Ctrl(0, 0, 0, true);
    StopWorker();
    Finished(false);
    SetTips("${irc_stoped}");
  } else {
    // Only answer 1, the first button, goes on. Any other leaves before the run's state is
    // touched, so an earlier result can still be kept or discarded.
    if (model::CurrentModel().mENABLE_3POINT_SPK_IRC &&
        model::CurrentMsgBoxService().ShowWarningChoice(
            GetHWND(), "${auto_cal}", "${irc_warning_tips}",
            {"${irc_start_test}", "${cancel}", ""}, 2) != 1)
      return;
    ShowStartButton(true);
    SetTips("${start_irc_tips}");
    EnableClose(false);
    // Joins a worker that has ended by itself as well. It sets stop_, so it has to come before
    // stop_ is cleared below; otherwise the new worker would quit at once.
    StopWorker();
    stop_ = false;
    skip_once_ = false;
    // A final status left from the previous run, such as 10, would end the new worker's loop
    // before its first poll.
    status_ = 0;
    result_ready_ = false;
    running_ = true;
    // The worker reads these copies, so ticks changed during the run do not affect it and need no
    // lock. They must be written before the thread starts.
    run_mask_ = irc_ch_;
    run_model_ = irc_model_;
    run_mode_ = eq_mode_;
    run_window_ = GetHWND();
    // Marks the messages of this run. If run 3 posts a failure that is still queued when run 4
    // starts, HandleMessage sees 3 instead of 4 and drops it.
    ++run_number_;
    worker_ = device::WorkerThread([this, run = run_number_] { Worker(run); },
                                   [this, run = run_number_] { WorkerFailed(run); });
  }
  handled_ = false;
  EnableResultButtons();
}

void CAutoCalWnd::OnKeepOrDiscard(bool keep) {
  // A result can be answered once, and not before the run has ended; otherwise the user gets a
  // hint and the unit is sent nothing.
  if (running_.load() || !result_ready_ || handled_) {
    SetTips("${irc_start_tips}");
    return;
  }
  if (device_) {
    if (keep) {
      // The first argument is the command, as used in this window: 0 stops, 1 starts, 2 keeps the
      // result and 3 discards it. Start and keep also carry the EQ mode.
      device_->IRC_Ctrl(2, 0, eq_mode_, true);
    } else {
      device_->IRC_Ctrl(3, 0, 0, true);
    }
  }
  SetTips(keep ? "${irc_applyed}" : "${irc_canceled}");
  handled_ = true;
  EnableResultButtons();
  // The result is answered: what is left to do is close the window (which
  // then asks nothing), so the next key does that, not this answer again.
  m_pm.OfferKeyboardTo(close_text_);
}

void CAutoCalWnd::OnSelectChanged(kit::TNotifyUI& msg) {
  if (!msg.pSender) return;
  const model::ModelConfig& m = model::CurrentModel();
  auto* option = dynamic_cast<kit::COptionUI*>(msg.pSender);
  const bool on = option && option->IsSelected();
  const std::string& name = msg.pSender->GetName();
  const int index = std::atoi(msg.pSender->GetUserData().c_str());
  platform::LogPrint("on option %s DUI_MSGTYPE_SELECTCHANGED index %d\n", name, index);
  if (name == "display_eq") {
    display_eq_ = on;
    SendEqCurves();
  } else if (name == "display_spk") {
    display_spk_ = on;
    SendSpectrumCurves();
  } else if (name == "display_target" && m.mENABLE_IRC_TARGET_CURVE) {
    display_target_ = on;
    SendTargetCurves();
  } else if ((name == "audio_effect_null" || name == "audio_effect_0") &&
             m.mENABLE_IRC_TARGET_CURVE) {
    // The option without an effect shows the first target curve, "audio_effect_0" the second. The
    // curves are rebuilt before they are sent.
    const int mode = name == "audio_effect_null" ? 0 : 1;
    for (int c = 0; c < std::min(m.mOUT_CHANNEL_NUMBER, kIrcChannels); ++c)
      BuildTargetCurve(c, kIrcCurvePoints, mode);
    SendTargetCurves();
  } else if (name.rfind("ch_checkbox_", 0) == 0) {
    // The index comes from the control's user data, so it is checked before use. The tick changes
    // the display at once, while the set of measured channels is read at the next start.
    if (index >= 0 && index < kIrcChannels) show_[static_cast<std::size_t>(index)] = on ? 1 : 0;
    SendEqCurves();
    SendSpectrumCurves();
  } else if (name == "irc_eq" || name == "irc_delay" || name == "irc_phase") {
    // Each option owns one bit: EQ 1, delay 2, phase 4. With EQ and delay on the value is 3;
    // switching delay off leaves 3 & ~2 = 1. OnStart refuses 0.
    const std::uint8_t bit = name == "irc_eq" ? 1 : name == "irc_delay" ? 2 : 4;
    if (name == "irc_phase") platform::LogPrint("mOptionIrcDelay %d\n", on ? 1 : 0);
    irc_model_ = static_cast<std::uint8_t>(on ? (irc_model_ | bit) : (irc_model_ & ~bit));
    platform::LogPrint("mIrcModel %02x\n", static_cast<unsigned>(irc_model_));
  }
}

// ---- the worker ----------------------------------------------------------------

bool CAutoCalWnd::WaitOrStop(int ms) {
  // A pause that a stop cuts short. It returns true when stop_ is set, even if that was so before
  // the wait, and false after the full time.
  std::unique_lock lock(wait_mutex_);
  return platform::CurrentClock().WaitFor(lock, wait_cv_, platform::Millis(ms),
                                          [this] { return stop_.load(); });
}

// Runs on its own thread and touches no control: it reads the run's copies and atomic values, and
// reaches the window through posted messages. stop_ is tested between requests, so a join waits
// for little more than the request in progress.
void CAutoCalWnd::Worker(ui::WPARAM run) {
  platform::LogPrint("AutoCalThread begin\n");
  device::DeviceProtocol* device = device_;
  const ui::HWND window = run_window_;
  if (device) {
    device->IRC_Sel_Test_Module(run_model_, true);
    if (!stop_) device->IRC_Ctrl(1, run_mask_, run_mode_, true);
  }
  // 10 and 12 mean completed and 11 means failed; any other status keeps the poll going.
  const auto final_status = [this] {
    const std::uint32_t s = status_.load();
    return s == 10 || s == 11 || s == 12;
  };
  // A unit whose status replies stop coming, or come damaged, would keep the
  // poll going for ever: it ends after as many unanswered or unreadable
  // replies in a row as a transfer lets pass.
  int unread = 0;
  while (!final_status() && !stop_.load()) {
    if (device) {
      const std::uint32_t read_before = device->calibration_statuses_read();
      device->IRC_Get();
      // A reply counts as read when the device's counter has moved during the request. One good
      // reply sets the count back to 0, so scattered losses do not end a run.
      unread = device->calibration_statuses_read() == read_before ? unread + 1 : 0;
      if (unread >= device::kUnansweredLimit && !stop_.load()) {
        platform::LogPrint(
            "AutoCalThread stops: %d status requests in a row unanswered or unreadable\n", unread);
        // The unit may still be calibrating (playing its test signal) with
        // only its replies lost: it gets the stop the Stop button sends
        // before the window offers a new start.
        device->IRC_Ctrl(0, 0, 0, true);
        platform::PostMessage(window, WM_IRC_NO_ANSWER, run, 0);
        break;
      }
    }
    // The reply takes effect in OnIrcValue on the window's thread, so the pause gives status_ time
    // to change before it is looked at. With the second pause below, a round takes about one
    // second.
    if (WaitOrStop(500)) break;
    const auto channel = static_cast<std::uint8_t>(current_channel_.load());
    switch (status_.load()) {
      case 14:
        if (device) device->IRC_Get_Distance(channel, channel);
        break;
      case 7:
        // The 121 points are fetched in 14 requests: thirteen of nine points, 0 to 8 up to 108 to
        // 116, and a last one of four, 117 to 120. Point 120 is the one that makes the window draw
        // the channel.
        for (int i = 0; i <= 13 && device && !stop_.load(); ++i) {
          const auto first = static_cast<std::uint8_t>(i < 13 ? 9 * i : 117);
          const auto last = static_cast<std::uint8_t>(i < 13 ? 9 * i + 8 : 120);
          device->IRC_Get_Spectrum(channel, first, last);
        }
        break;
      case 8:
        if (device) {
          // Eleven bands in two requests; the arrival of band 10 makes OnIrcValue draw the curve.
          device->IRC_Get_EQ(channel, 0, 5);
          if (!stop_.load()) device->IRC_Get_EQ(channel, 6, 10);
        }
        break;
      case 9:
        // A report of status 9 sets the flag, and exchange reads and clears it in one step. That
        // round posts no progress; with the flag clear, status 9 falls through to the default.
        if (skip_once_.exchange(false)) break;
        [[fallthrough]];
      default:
        platform::PostMessage(window, WM_IRC_PROGRESS, static_cast<ui::WPARAM>(progress_.load()));
    }
    if (WaitOrStop(500)) break;
  }
  // Cleared after the last request to the device, since the window takes it as the sign that a
  // press on the button means start. The thread object still has to be joined by StopWorker.
  running_ = false;
  platform::LogPrint("AutoCalThread end, pwm->mIrcStatus=0x%x\n", status_.load());
}

void CAutoCalWnd::WorkerFailed(ui::WPARAM run) {
  // The unit may be playing its test signal: it gets the Stop button's stop.
  if (device_) device_->IRC_Ctrl(0, 0, 0, true);
  // Cleared before the message is posted, so the window finds the run ended when it handles the
  // failure.
  running_ = false;
  platform::PostMessage(run_window_, WM_IRC_WORKER_FAILED, run, 0);
}

void CAutoCalWnd::StopWorker() {
  {
    // Setting stop_ under the mutex of WaitOrStop keeps the wake-up from falling between the
    // worker's test of stop_ and its wait, where it would be lost and the pause would run its full
    // length.
    std::lock_guard lock(wait_mutex_);
    stop_ = true;
  }
  wait_cv_.notify_all();
  worker_.Join();
  // An empty object makes started() report no worker, which CloseWindow asks about.
  worker_ = device::WorkerThread();
}

// ---- device reports ------------------------------------------------------------

void CAutoCalWnd::Finished(bool ready) {
  ShowStartButton(false);
  if (start_) start_->SetEnabled(true);
  EnableClose(true);
  // Must be set before the buttons are updated, and these before the keyboard is offered, because
  // Keep is enabled only for a waiting result.
  result_ready_ = ready;
  EnableResultButtons();
  // The run has ended, completed, failed or stopped: the keyboard goes to
  // what its end offers, as a finished dialog's default button has it. A
  // result waits for the answer to "keep it on the unit?", whose act is
  // Keep (the closing question's default too); without one, Close. The
  // keyboard was on Start, where the next key would have started another
  // run of loud test signals.
  m_pm.OfferKeyboardTo(ready ? Find("irc_save_data") : close_text_);
}

void CAutoCalWnd::EnableResultButtons() {
  // Keep and Discard work from the end of a successful run until it is answered, and not at other
  // times.
  const bool waiting = result_ready_ && !handled_;
  for (const char* name : {"irc_save_data", "irc_cancel_data"})
    if (kit::CControlUI* button = Find(name)) button->SetEnabled(waiting);
}

void CAutoCalWnd::EnableClose(bool enabled) {
  for (kit::CControlUI* close : {close_btn_, close_text_})
    if (close) close->SetEnabled(enabled);
}

void CAutoCalWnd::ShowStartButton(bool running) {
  if (!start_) return;
  start_->SetText(running ? "${stop}" : "${start_irc}");
  // The skin's primary button, or its plain one (skin/README.md, control
  // states); the primary's border shows the focus alone.
  struct Look {
    const char* name;
    const char* primary;
    const char* plain;
  };
  // Each row holds an attribute, its value while idle and its value during a run: the background
  // goes from #FF38B2A3 to #FF2A3036 when the button turns into Stop.
  static constexpr Look kLooks[] = {
      {"bkcolor", "#FF38B2A3", "#FF2A3036"},      {"hotbkcolor", "#FF4CC6B7", "#FF3A424B"},
      {"pushedbkcolor", "#FF2B8F83", "#FF22272C"}, {"textcolor", "#FF0C1716", "#FFE6E9ED"},
      {"hottextcolor", "#FF0C1716", "#FFFFFFFF"},  {"bordercolor", "#00000000", "#FF3A4149"},
      {"focusbordercolor", "#FFE6E9ED", "#FF38B2A3"}, {"font", "3", "0"},
  };
  for (const Look& look : kLooks) start_->SetAttribute(look.name, running ? look.plain : look.primary);
  start_->Invalidate();
}

// wParam is a status or a record number, and the meaning of lParam depends on it: progress for the
// stages, a channel for 7 and 8, a reason for 11.
void CAutoCalWnd::OnIrcValue(ui::WPARAM wParam, ui::LPARAM lParam) {
  // Stored before the stop test, so the worker sees the newest value. Record numbers such as 20 or
  // 22 pass through here too, and the worker's switch treats them as its default case.
  status_ = static_cast<std::uint32_t>(wParam);
  if (stop_.load()) return;  // the record is freed with the message
  const int value = static_cast<int>(lParam);
  static constexpr const char* kStageTips[] = {nullptr,
                                               "${detect_speaker}",
                                               "${detect_level}",
                                               "${detect_location}",
                                               "${adjust_ch_volume}",
                                               "${compensate_eq}",
                                               "${test_freq_response}"};
  switch (wParam) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      // Status 0 has no text of its own, so the tip already shown stays.
      if (kStageTips[wParam]) SetTips(kStageTips[wParam]);
      // Just stored here: the worker posts it back as WM_IRC_PROGRESS in its next round, and that
      // message moves the bar.
      progress_ = value;
      break;
    case 7:
    case 8:
      // The worker uses this channel when it asks for the spectrum, the EQ bands or the distance.
      current_channel_ = value;
      break;
    case 9:
      SetTips("${test_freq_response}");
      skip_once_ = true;
      break;
    case 10:
    case 12:
      SetTips("${irc_completed}");
      Finished(true);
      progress_ = value;
      // The worker's loop ends on this status and posts no more progress, so the bar is set
      // directly.
      if (auto* bar = dynamic_cast<kit::CProgressUI*>(progress_bar_)) bar->SetValue(value);
      break;
    case 11:
      Finished(false);
      // A reason outside 0 to 5 has no text; the run still ends, with the old tip left standing.
      if (value >= 0 && value <= 5) SetTips(kFailKeys[value]);
      break;
    case 20:
      if (const auto* r = CurrentRecordAs<device::IrcDistanceRecord>()) {
        if (!IrcRecordInRange(r->channel, 0, 1)) {
          platform::LogPrint("IRC distance refused: channel %d\n", r->channel);
          break;
        }
        char name[24];
        // The colon and the blank are part of the control's name, which is "ch_2: " for channel 2.
        std::snprintf(name, sizeof name, "ch_%d: ", r->channel);
        // The unit measures in hundredths of a metre: two decimals and the
        // unit, not the six of "%f".
        if (auto* label = Find(name)) {
          label->SetVisible(true);
          label->SetText(model::ValueWithUnit(r->distance, model::Unit::kMetres));
        }
      }
      break;
    case 22:
      platform::LogPrint("message DSP_IRC_EQ\n");
      if (const auto* r = CurrentRecordAs<device::IrcEqBandRecord>()) {
        if (!IrcRecordInRange(r->channel, r->band, kIrcBands)) {
          platform::LogPrint("IRC EQ band refused: channel %d band %d\n", r->channel, r->band);
          break;
        }
        model::EqBand& band =
            result_[static_cast<std::size_t>(r->channel)][static_cast<std::size_t>(r->band)];
        // The values are copied out, because the record is gone once the message has been handled.
        // The band's type stays as the constructor set it, peaking.
        band.freq = r->frequency;
        band.q = r->q;
        band.gain = r->gain;
        platform::LogPrint("ch(%d), band(%d), freq=%d, Q=%1.2f, Gain=%.2f\n", r->channel, r->band,
                           r->frequency, static_cast<double>(r->q), static_cast<double>(r->gain));
        // The worker asks for bands 0 to 10, so this holds when the last one arrives, and the
        // curve is not drawn from a partly filled set.
        if (r->band > 9) {
          platform::LogPrint("update EQ response\n");
          BuildChannelCurves(r->channel, kIrcCurvePoints);
          eq_shown_[static_cast<std::size_t>(r->channel)] = true;
          SendEqCurves();
          platform::LogPrint("update EQ response end\n");
        }
      }
      break;
    case 26:
      if (const auto* r = CurrentRecordAs<device::IrcSpectrumRecord>()) {
        if (!IrcRecordInRange(r->channel, r->band, kIrcSpectrumPoints)) {
          platform::LogPrint("IRC spectrum point refused: channel %d point %d\n", r->channel,
                             r->band);
          break;
        }
        model::EqBand& point =
            spectrum_[static_cast<std::size_t>(r->channel)][static_cast<std::size_t>(r->band)];
        point.gain = r->gain;
        point.freq = static_cast<std::int32_t>(r->frequency);
        // The last point the worker asks for: the channel is now complete and may be shown.
        if (r->band == 120) {
          CopySpectrum(r->channel);
          spectrum_shown_[static_cast<std::size_t>(r->channel)] = true;
          SendSpectrumCurves();
        }
      }
      break;
    default:
      break;  // 14 and the records 21, 23-25, 27: nothing further
  }
}

ui::LRESULT CAutoCalWnd::HandleMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (uMsg) {
    case device::WM_READ_IRC_VALUE:
      OnIrcValue(wParam, lParam);
      return 0;
    case WM_IRC_PROGRESS:
      if (auto* bar = dynamic_cast<kit::CProgressUI*>(progress_bar_))
        bar->SetValue(static_cast<int>(wParam));
      return 0;
    case WM_IRC_DONE:
      SetTips("${irc_completed}");
      EnableClose(true);
      return 0;
    case WM_IRC_NO_ANSWER:
      // Drops a message from an earlier run, and one that was still queued when the user pressed
      // Stop, whose own tip would otherwise be overwritten.
      if (wParam != run_number_ || stop_.load()) return 0;
      Finished(false);
      SetTips("${irc_no_answer}");
      return 0;
    case WM_IRC_WORKER_FAILED:
      if (wParam != run_number_ || stop_.load()) return 0;
      Finished(false);
      SetTips("${irc_failed}");
      return 0;
    case WM_IRC_FAILED:
    case WM_IRC_STOPPED:
      EnableClose(true);
      SetTips(uMsg == WM_IRC_FAILED ? "${irc_failed}" : "${irc_stoped}");
      result_ready_ = false;
      EnableResultButtons();
      return 0;
    default:
      return DialogBase::HandleMessage(uMsg, wParam, lParam);
  }
}

// ---- closing -------------------------------------------------------------------

void CAutoCalWnd::CloseWindow() {
  // A run still going means the unit is playing its test signal: it is
  // stopped before its result is thrown away.
  const bool was_running = running_.load();
  // The running state has to be read before this join, because an ending worker clears running_
  // and the unit would then not be told to stop.
  if (worker_.started()) StopWorker();
  if (handled_) {
    Close(1);
    return;
  }
  if (result_ready_) {
    const int answer = model::CurrentMsgBoxService().ShowMsgBoxChoice(
        GetHWND(), "${auto_cal}", "${irc_apply_tips}", {"${irc_keep}", "${irc_discard}", ""}, 2,
        0);
    // The first button keeps the result and closes with 1. Any other answer discards it and closes
    // with 0.
    if (answer == 1) {
      if (device_) device_->IRC_Ctrl(2, 0, eq_mode_, true);
      Close(1);
    } else {
      if (device_) device_->IRC_Ctrl(3, 0, 0, true);
      Close(0);
    }
    return;
  }
  if (device_) {
    // The stop goes out before the discard. With no run in progress the discard alone is sent.
    if (was_running) device_->IRC_Ctrl(0, 0, 0, true);
    device_->IRC_Ctrl(3, 0, 0, true);
  }
  Close(0);
}

ui::UINT OpenAutoCalWindow(ui::HWND parent, model::Profile* profile,
                           device::DeviceProtocol* device) {
  // The window lives on the stack for the length of the dialog, and its destructor joins the
  // worker and detaches the device. The profile and the device are borrowed: they must outlive
  // this call, and are set before opening because InitControls reads them. A window that cannot be
  // opened returns 0, the same value as a discarded result.
  CAutoCalWnd wnd;
  wnd.SetProfile(profile);
  wnd.SetDevice(device);
  return OpenReachable(wnd, parent) ? ShowModalReachable(wnd, parent) : 0;
}

}  // namespace velmox::measurement
