// Drags on the EQ chart: a band point or a crossover corner of the current
// channel, applied to the Profile at every step and sent through the
// chart-drag throttle.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "control/value_text.h"
#include "device/device_log.h"
#include "model/model_config.h"
#include "model/output_types.h"

namespace velmox::control {

// Command 1 drags the high-pass corner, 2 the low-pass corner and 0 a band point; other values do
// nothing. A step that changes something updates the Profile at once, while sending waits for the
// release or for the interval to pass.
void EqualizerManager::EqualizerCallback(int band, int command, bool release) {
  device::DeviceLog("EqualizerCallback cmd %d index %d\n", command, band);
  if (!edit_.chart) return;
  const model::ModelConfig& m = model::CurrentModel();
  const int ch = profile_.currOutChannel;
  if (ch < 0 || ch >= std::min(m.mOUT_CHANNEL_NUMBER, model::kMaxEqChannels)) return;
  const std::uint64_t now = edit_.timers ? edit_.timers->NowMs() : 0;
  // The comparison is strict: a step exactly 500 ms after the last send still waits, one at 501 ms
  // goes out.
  const bool interval_passed = now - edit_.eq_callback.last_send() > 500;

  if (command == 1 || command == 2) {
    const bool high = command == 1;
    const int freq = high ? edit_.chart->HighPass() : edit_.chart->LowPass();
    model::Crossover& own = profile_.outChannels[ch].crossover;
    // On model 47 the high-pass corner of channels 0, 2 and 3 and the low-pass corner of channel 0
    // are fixed. The stored frequency is kept, and it is what the text shows and what is sent.
    const bool locked = m.mSwModelID == 47 && (high ? (ch == 0 || ch == 2 || ch == 3) : ch == 0);
    if (!locked) high ? own.SetHpFreq(freq) : own.SetLpFreq(freq);
    if (edit_.controls) {
      // The text is read back from the crossover rather than taken from the chart, so it shows
      // what was stored.
      edit_.controls->SetText(high ? "hp_freq" : "lp_freq",
                              CrossoverFrequencyText(high ? own.GetHpFreq() : own.GetLpFreq()));
    }
    // A held-back crossover step is not queued for the tick. The next step past the interval, or
    // the release, sends the corner instead.
    if (!release && !interval_passed) {
      UpdateEqualizer(-1);
      return;
    }
    edit_.eq_callback.Reset();
    const int filter = high ? 2 : 1;
    SendCrossover(ch, filter, own, true);
    if (m.mHAS_LINK_SEL_CH_BUTTON && profile_.linkGroup[ch] > 0 && ch < m.mOUT_LINK_NUMBER) {
      for (int i = 0; i < std::min(m.mOUT_LINK_NUMBER, model::kMaxEqChannels); ++i) {
        if (profile_.linkGroup[i] != profile_.linkGroup[ch]) continue;
        model::Crossover& x = profile_.outChannels[i].crossover;
        // The loop also visits ch itself, so the lock is tested again; without that this write
        // would undo the one skipped above.
        if (!(locked && i == ch)) high ? x.SetHpFreq(freq) : x.SetLpFreq(freq);
        SendCrossover(i, filter, x, true);
      }
    }
    if (GetLinkedPartnerChannel(ch) >= 0 && edit_.partner_valid) {
      model::Crossover& x = profile_.outChannels[edit_.partner].crossover;
      high ? x.SetHpFreq(freq) : x.SetLpFreq(freq);
      SendCrossover(edit_.partner, filter, x, true);
    }
    UpdateEqualizer(-1);
    return;
  }
  if (command != 0) return;

  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  const int count = std::min(profile_.GetEqSize(ch), model::kMaxEqBands);
  if (!bands || band < 0 || band >= count) return;
  const model::EqBand chart = edit_.chart->DraggedBand(band);
  model::EqBand& b = bands[band];
  const bool bypassed = profile_.outChannels[ch].bypass == 1;
  // A step that moves nothing noticeable is dropped: with a Q step of 0.1, a Q change of 0.04
  // alone does not count. On a bypassed channel a chart gain of zero also passes as unchanged, so
  // the stored gain is not overwritten by it. A release is never dropped here.
  if (!release && b.freq == chart.freq && b.type == chart.type &&
      std::fabs(b.q - chart.q) < m.mEQ_FACTOR_STEP / 2 &&
      (std::fabs(b.gain - chart.gain) < 0.01f || (bypassed && std::fabs(chart.gain) < 0.001f)) &&
      b.enable)
    return;
  int freq = chart.freq;
  float gain = chart.gain;
  float q = chart.q;
  // Shelf rules run before the differences are taken, so any change they make to these values also
  // reaches the linked channels.
  if (IsShelf(b.type)) model::ApplyPassBandRules(band, freq, gain, q, bands, count);
  // This has to come before the band is overwritten and the bypass byte cleared, while the Profile
  // still holds the state from before this step.
  if (std::fabs(gain) > 0.001f) SendZeroGainsWhileBypassed(ch);
  // The differences must be taken before b is replaced, or they would all be zero.
  const float dq = q - b.q;
  const float dgain = gain - b.gain;
  const int dfreq = freq - b.freq;
  b = model::EqBand(gain, q, freq, 1, chart.type);
  model::ForEachLinkedChannel(profile_, ch, [&](int i) {
    model::EqBand* t = profile_.GetChannelEqBands(i);
    if (!t) return;
    if (m.mLINK_SELECTED_CH_EQ_WITH_DELTA) {
      // Held in range, so the Profile keeps what the unit receives.
      const bool shelf = IsShelf(chart.type);
      // Each linked channel keeps its own setting and moves by the same amount. A non-shelf band
      // at gain 10 dragged up by 3 stops at 12, not 13; dragging back by 3 then leaves it at 9, so
      // clamping shifts the offset between channels.
      t[band] = model::EqBand(
          std::clamp(t[band].gain + dgain, shelf ? -6.0f : -18.0f, shelf ? 6.0f : 12.0f),
          std::clamp(t[band].q + dq, m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX),
          std::clamp(t[band].freq + dfreq, m.mEQ_FREQ_MIN, model::kEqFreqMax), 1, chart.type);
    } else {
      t[band] = b;
    }
  });
  // The partner gets an exact copy of the band even when linked channels follow by difference.
  if (edit_.partner_valid) {
    model::EqBand* t = profile_.GetChannelEqBands(edit_.partner);
    if (t) t[band] = b;
  }
  std::uint8_t bypass = 0;
  if (gain == 0) {
    if (edit_.controls) edit_.controls->SetSelected(Name("pt_enable_%d", band), false);
    float sum = 0;
    // Bypass is set once every band of the channel is at zero. Magnitudes are summed so that gains
    // of 3 and -3 still count as an active EQ.
    for (int i = 0; i < count; ++i) sum += std::fabs(bands[i].gain);
    bypass = sum == 0 ? 1 : 0;
    SetBypassButtonText(bypass == 0);
  } else {
    if (edit_.controls) edit_.controls->SetSelected(Name("pt_enable_%d", band), true);
    SetBypassButtonText(true);
  }
  if (release || interval_passed) {
    // Any pending band is forgotten here, because this send already carries the latest values.
    edit_.eq_callback.Reset();
    edit_.eq_callback_cmd = -1;
    edit_.eq_callback_band = -1;
    SendStoredEqBand(ch, band);
    model::ForEachLinkedChannel(profile_, ch, [&](int i) { SendStoredEqBand(i, band); });
    // The byte is sent only when it changes, so an ordinary drag does not repeat it, and meeting
    // ch again in the group loop does nothing.
    const auto apply_bypass = [&](int c) {
      if (profile_.outChannels[c].bypass == bypass) return;
      profile_.outChannels[c].bypass = bypass;
      SendEqBypass(c, bypass, true);
    };
    apply_bypass(ch);
    if (m.mHAS_LINK_SEL_CH_BUTTON && profile_.linkGroup[ch] > 0 && ch < m.mOUT_LINK_NUMBER) {
      for (int i = 0; i < std::min(m.mOUT_LINK_NUMBER, model::kMaxEqChannels); ++i)
        if (profile_.linkGroup[i] == profile_.linkGroup[ch]) apply_bypass(i);
    }
    if (edit_.partner_valid) {
      SendEqBand(edit_.partner, band, b.gain, b.q, b.freq, b.enable, b.type, true);
      apply_bypass(edit_.partner);
    }
  } else {
    // The pending record keeps the band and channel but no values. The flush reads them from the
    // Profile, so several quick steps end in one send of the newest state.
    edit_.eq_callback.ScheduleRemaining();
    edit_.eq_callback_cmd = 0;
    edit_.eq_callback_band = band;
    edit_.eq_callback_channel = ch;
  }
  if (release) {
    RefreshChEqControls(ch, false);
  } else {
    RefreshEqBandControls(band, false);
    if (edit_.controls && edit_.controls->IsSelectable("btn_arg_eq")) {
      const bool parametric = edit_.controls->IsSelected("btn_arg_eq");
      edit_.controls->SetEnabled(Name("eq_freq_%d", band), parametric);
      // Q stays disabled for a shelf band even in parametric mode; the frequency depends on the
      // mode alone.
      edit_.controls->SetEnabled(Name("eq_q_%d", band), parametric && !IsShelf(b.type));
    }
  }
  UpdateEqualizer(band);
}

// The tick sends the pending band on the channel it was dragged on (the
// current channel may have changed since).
void EqualizerManager::FlushCachedEqCallback() {
  const int ch = edit_.eq_callback_channel;
  const int band = edit_.eq_callback_band;
  const model::EqBand* bands = profile_.GetChannelEqBands(ch);
  // The channel's bands and size are looked up again, as the Profile may have changed between the
  // drag and this tick.
  if (edit_.eq_callback_cmd == 0 && bands && band >= 0 && band < profile_.GetEqSize(ch)) {
    SendStoredEqBand(ch, band);
    model::ForEachLinkedChannel(profile_, ch, [&](int i) { SendStoredEqBand(i, band); });
    if (GetLinkedPartnerChannel(ch) >= 0 && edit_.partner_valid)
      SendStoredEqBand(edit_.partner, band);
  }
  // Cleared whether or not something was sent, so the next tick does not repeat the band or retry
  // a stale one.
  edit_.eq_callback_cmd = -1;
  edit_.eq_callback_band = -1;
}

}  // namespace velmox::control
