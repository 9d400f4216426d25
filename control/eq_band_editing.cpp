// EQ band editing of the current channel: typed edits, gain sliders with the
// one-band edit cache, propagation to the link group and the partner, the
// bypass byte kept in step with the gains, and the chart redraw.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "control/value_text.h"
#include "device/device_log.h"
#include "model/conversions.h"
#include "model/model_config.h"
#include "model/output_types.h"

namespace velmox::control {
namespace {

// A Q as the edit shows it: rounded to the model's Q decimals.
float ShownQ(float q) {
  // Reading the number back from the displayed text makes the stored Q exactly what the edit
  // shows, with the same rounding.
  return static_cast<float>(std::atof(EqQText(q).c_str()));
}
// A gain as the edit shows it: rounded to tenths of a dB.
float ShownGain(float gain) {
  // Goes through the text as well: -2.34 is shown as -2.3 and comes back as -2.3.
  return static_cast<float>(std::atof(EqGainText(gain).c_str()));
}

// A typed or slid band: frequency, Q and gain as given, the band enabled.
EqBandEdit EnabledBandEdit(int band, int freq, float q, float gain) {
  // The type is not marked as set, so typing a value or moving a slider leaves the band's filter
  // type as it is.
  EqBandEdit e;
  e.band = band;
  e.has_freq = e.has_q = e.has_gain = e.has_enable = true;
  e.freq = freq;
  e.q = q;
  e.gain = gain;
  e.enable = 1;
  return e;
}
}  // namespace

// Sets the non-zero gains of a channel to 0 and sends those bands, enabled. The stored gains are
// overwritten, not just muted on the unit.
void EqualizerManager::SendChEqZeroGains(int channel) {
  model::EqBand* bands = profile_.GetChannelEqBands(channel);
  if (!bands) return;
  const int count = std::min(profile_.GetEqSize(channel), model::kMaxEqBands);
  for (int i = 0; i < count; ++i) {
    model::EqBand& b = bands[i];
    // Gains within 0.001 dB of zero count as silent already and cost no command.
    if (std::fabs(b.gain) <= 0.001f) continue;
    b.gain = 0;
    b.enable = 1;
    SendStoredEqBand(channel, i);
  }
}

// Sends what the profile holds, so a caller stores its change first. The band index is not checked
// here; it must lie within the channel's bands.
void EqualizerManager::SendStoredEqBand(int channel, int band) {
  const model::EqBand* bands = profile_.GetChannelEqBands(channel);
  if (!bands) return;
  const model::EqBand& b = bands[band];
  SendEqBand(channel, band, b.gain, b.q, b.freq, b.enable, b.type, true);
}

// Runs before an edit that may lift the bypass. Without it, lifting the bypass for one changed
// band would bring back the old gains of the others too. Linked channels are zeroed by their own
// bypass byte, while the partner follows this channel's byte. The partner must be up to date
// before the call.
void EqualizerManager::SendZeroGainsWhileBypassed(int channel) {
  if (profile_.outChannels[channel].bypass != 1) return;
  SendChEqZeroGains(channel);
  model::ForEachLinkedChannel(profile_, channel, [&](int i) {
    if (profile_.outChannels[i].bypass) SendChEqZeroGains(i);
  });
  if (edit_.partner_valid) SendChEqZeroGains(edit_.partner);
}

// Copies the whole band of the current channel, type and enable included, to its linked channels
// and the partner, and sends them. The current channel goes last. ApplyEqBandEdit uses this for
// edits without propagation options, and ResetBandToDefault after a reset.
void EqualizerManager::SendEqBandToLinked(int band) {
  const model::ModelConfig& m = model::CurrentModel();
  const int ch = profile_.currOutChannel;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  if (!bands || band < 0 || band >= std::min(m.mOUTPUT_EQ_NUMBER, model::kMaxEqBands)) return;
  const model::EqBand b = bands[band];
  if (m.mHAS_LINK_SEL_CH_BUTTON) {
    model::ForEachLinkedChannel(profile_, ch, [&](int i) {
      model::EqBand* target = profile_.GetChannelEqBands(i);
      if (!target) return;
      target[band] = b;
      SendStoredEqBand(i, band);
    });
  }
  if (edit_.partner_valid) {
    model::EqBand* target = profile_.GetChannelEqBands(edit_.partner);
    if (target) {
      target[band] = b;
      SendStoredEqBand(edit_.partner, band);
    }
  }
  SendStoredEqBand(ch, band);
}

// Stores the marked fields in the current channel's band, then takes one of two ways. Without
// propagate, the chart is redrawn and SendEqBandToLinked copies and sends the band. With
// propagate, the linked channels get a delta or a copy, the partner a copy, and the bypass byte
// may be derived from the gains.
void EqualizerManager::ApplyEqBandEdit(const EqBandEdit& edit, const EqApplyOptions& options) {
  const model::ModelConfig& m = model::CurrentModel();
  const int ch = profile_.currOutChannel;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  const int count = std::min(profile_.GetEqSize(ch), model::kMaxEqBands);
  if (!bands || edit.band < 0 || edit.band >= m.mOUTPUT_EQ_NUMBER || edit.band >= count) return;
  model::EqBand& band = bands[edit.band];
  // A copy from before the change, needed for the deltas below, since band is a reference into the
  // profile.
  const model::EqBand old = band;
  if (edit.has_type) band.type = static_cast<std::uint8_t>(edit.type);
  if (edit.has_freq) band.freq = edit.freq;
  if (edit.has_gain) band.gain = edit.gain;
  if (edit.has_q) band.q = edit.q;
  if (edit.has_enable) band.enable = edit.enable;
  EditControls* c = edit_.controls;
  const std::string enable_button = Name("pt_enable_%d", edit.band);

  if (!options.propagate) {
    UpdateEqualizer(edit.band);
    SendEqBandToLinked(edit.band);
    return;
  }
  const float dq = band.q - old.q;
  const float dgain = band.gain - old.gain;
  const int dfreq = band.freq - old.freq;
  if (edit.has_enable && edit.enable == 1 && c) c->SetSelected(enable_button, true);

  // With deferSend the values are stored in the profile at once, but the sending is left to
  // FlushCachedEqBand.
  const auto send_band = [&](int channel) {
    if (!options.deferSend) SendStoredEqBand(channel, edit.band);
  };
  if (m.mHAS_LINK_SEL_CH_BUTTON && profile_.linkGroup[ch] > 0) {
    model::ForEachLinkedChannel(profile_, ch, [&](int i) {
      model::EqBand* target_bands = profile_.GetChannelEqBands(i);
      if (!target_bands) return;
      model::EqBand& t = target_bands[edit.band];
      if (m.mLINK_SELECTED_CH_EQ_WITH_DELTA) {
        // Every delta result is held in range, so what is stored is what the
        // unit receives (a typed edit too, not only a slider move).
        t.q = std::clamp(t.q + dq, m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX);
        t.gain += dgain;
        // The limit is the shelf's as soon as either band is a shelf. With a change of +1.5 dB, a
        // linked band at 11.0 would reach 12.5 and is held at 12.0; with a shelf involved, 5.0
        // would reach 6.5 and is held at 6.0.
        if (IsShelf(band.type) || IsShelf(t.type))
          t.gain = std::clamp(t.gain, -6.0f, 6.0f);
        else
          t.gain = std::clamp(t.gain, -18.0f, 12.0f);
        t.freq = std::clamp(t.freq + dfreq, m.mEQ_FREQ_MIN, model::kEqFreqMax);
        t.enable = 1;
      } else {
        // Without delta linking the linked band becomes an exact copy, type and enable included;
        // the delta way leaves the linked band's type alone.
        t = band;
      }
      send_band(i);
    });
  }
  // Without this option the partner found by the caller is used, so the caller must have called
  // GetLinkedPartnerChannel itself.
  if (options.refreshPartner) GetLinkedPartnerChannel(ch);
  if (edit_.partner_valid) {
    model::EqBand* target_bands = profile_.GetChannelEqBands(edit_.partner);
    if (target_bands) {
      // The partner receives a full copy even where the link group works with deltas.
      target_bands[edit.band] = band;
      send_band(edit_.partner);
    }
  }
  // A band with gain means the channel is not bypassed. A band at zero switches its button off,
  // and the channel counts as bypassed once the gains of its bands add up to nothing; magnitudes
  // are summed so that +3 and -3 do not cancel.
  if (options.deriveBypass) {
    std::uint8_t bypass = 0;
    if (std::fabs(band.gain) > 0.001f) {
      if (c) c->SetSelected(enable_button, true);
      SetBypassButtonText(true);
    } else {
      if (c) c->SetSelected(enable_button, false);
      float sum = 0;
      for (int i = 0; i < count; ++i) sum += std::fabs(bands[i].gain);
      // A slider edit allows a small remainder, a typed one does not: with gains summing to 0.005
      // the slider gives bypass 1 and the typed edit 0.
      bypass = options.sliderEdit ? (sum < 0.01f ? 1 : 0) : (sum == 0 ? 1 : 0);
      SetBypassButtonText(bypass == 0);
    }
    const auto apply_bypass = [&](int channel) {
      if (channel < 0 || channel >= model::kMaxOutChannels) return;
      // A channel that already has the byte is skipped, so a long slider drag does not repeat the
      // command. It also lets the same channel come up twice below without a second send.
      if (profile_.outChannels[channel].bypass == bypass) return;
      profile_.outChannels[channel].bypass = bypass;
      if (!options.deferSend)
        SendEqBypass(channel, bypass, true);
      else if (channel < 64)
        edit_.eq_bypass_unsent |= std::uint64_t{1} << channel;
    };
    apply_bypass(ch);
    if (m.mHAS_LINK_SEL_CH_BUTTON) model::ForEachLinkGroupChannel(profile_, ch, apply_bypass);
    if (edit_.partner_valid) apply_bypass(edit_.partner);
  }
  UpdateEqualizer(edit.band);
  if (!options.deferSend) SendStoredEqBand(ch, edit.band);
}

// A frequency typed in whole hertz; one beyond the EQ range is not taken:
// the band keeps its own.
ValueEditRule EqualizerManager::EqFreqRule(int band) const {
  // The rule consists of three functions: reading the text, holding the value, and writing it back
  // as text. The current channel is looked up when the rule runs, not when it is made.
  return {TypedEditHertz,
          [this, band](double hz) {
            if (hz >= model::CurrentModel().mEQ_FREQ_MIN && hz <= model::kEqFreqMax) return hz;
            const model::EqBand* bands = profile_.GetChannelEqBands(profile_.currOutChannel);
            const bool known = bands && band >= 0 && band < model::kMaxEqBands;
            // Without a band to take the old frequency from, the value is clamped to the nearer
            // end of the range instead.
            return known ? static_cast<double>(bands[band].freq)
                         : std::clamp(hz, static_cast<double>(model::CurrentModel().mEQ_FREQ_MIN),
                                      static_cast<double>(model::kEqFreqMax));
          },
          [](double hz) { return EqFrequencyText(static_cast<int>(hz)); }};
}

// A Q held to the model's range, to the decimals the edit shows.
ValueEditRule EqualizerManager::EqQRule() const {
  return {[](std::string_view text) { return TypedEditValue(text, model::Unit::kNone); },
          [](double q) {
            const model::ModelConfig& m = model::CurrentModel();
            // Clamping comes before rounding, so the result is the number the edit will show for
            // the held value.
            return static_cast<double>(
                ShownQ(std::clamp(static_cast<float>(q), m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX)));
          },
          [](double q) { return EqQText(static_cast<float>(q)); }};
}

// A gain in tenths of a dB (the band's rules and its slider hold it when it
// is committed: one beyond the band's range is not taken).
ValueEditRule EqualizerManager::EqGainRule() const {
  return {[](std::string_view text) { return TypedEditValue(text, model::Unit::kDecibel); },
          [](double gain) { return static_cast<double>(ShownGain(static_cast<float>(gain))); },
          [](double gain) { return EqGainText(static_cast<float>(gain)); }};
}

// Commits the three edits of a band together. The texts are read, the pass-band rules and the
// slider adjust the values, and the edits are rewritten with the result. Only then is the band
// compared with the stored one and, if needed, applied. The step handlers also end up here through
// CommitEqFieldText.
void EqualizerManager::SetChEqEdit(int band) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  if (!c || band < 0 || band >= std::min(m.mOUTPUT_EQ_NUMBER, model::kMaxEqBands)) return;
  device::DeviceLog("SetChEqEdit band=%d\n", band);
  const int ch = profile_.currOutChannel;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  if (!bands) return;
  const int count = std::min(profile_.GetEqSize(ch), model::kMaxEqBands);
  model::EqBand& b = bands[band];
  const std::string freq_edit = Name("eq_freq_%d", band);
  const std::string q_edit = Name("eq_q_%d", band);
  const std::string gain_edit = Name("eq_gain_%d", band);
  const std::string slider = Name("eq_slider_%d", band);

  // The three fields, each read and held by its edit's rule.
  const std::optional<double> typed_freq = EqFreqRule(band).Typed(c->Text(freq_edit));
  const std::optional<double> typed_q = EqQRule().Typed(c->Text(q_edit));
  const std::optional<double> typed_gain = EqGainRule().Typed(c->Text(gain_edit));
  if (!typed_freq || !typed_q || !typed_gain) {
    // A text that is no value: the band is left as it is and shown again.
    device::DeviceLog("SetChEqEdit band=%d: no value, kept\n", band);
    // One unreadable field refuses all three, so a band is not stored half changed.
    RefreshEqBandControls(band, false);
    return;
  }
  int freq = static_cast<int>(*typed_freq);
  float q = static_cast<float>(*typed_q);
  float gain = static_cast<float>(*typed_gain);
  // Frequency, gain and Q are passed so that the rules can change them; the edits are therefore
  // written after this call.
  if (band < count) model::ApplyPassBandRules(band, freq, gain, q, bands, count);
  device::DeviceLog("freqValue(%d) ,qValue(%f) ,gainValue(%.1f)\n", freq, q, gain);
  c->SetText(freq_edit, EqFrequencyText(freq));
  c->SetText(q_edit, EqQText(q));
  if (c->Has(slider)) {
    // The slider's range holds the gain.
    c->SetSliderValue(slider, static_cast<int>(std::lround(gain * 10.0f)));
    // The gain is read back after the control has limited it. On a slider ending at 120, a typed
    // 15.0 is set as 150, comes back as 120 and is stored as 12.0.
    gain = c->Slider(slider).value / 10.0f;
  }
  // The edits show what the band will hold, whatever was typed.
  c->SetText(gain_edit, EqGainText(gain));
  // A band the model shows but this channel does not have gets its texts tidied and nothing stored
  // or sent.
  if (band >= count) return;
  // Both calls that follow rely on the partner, and the options passed below do not ask for a
  // refresh.
  GetLinkedPartnerChannel(ch);
  // This comes before the comparison on purpose of order: b refers to the stored band, which may
  // be zeroed here. A bypassed band holding 3.0 and typed again as 3.0 is compared with 0, so it
  // counts as changed and is sent.
  SendZeroGainsWhileBypassed(ch);
  // Held or changed is the value-edit rule's decision, field by field: a
  // band whose three values show as the ones it holds, and which is on,
  // is not sent again.
  const bool held = !EqFreqRule(band).Decide(freq, b.freq).Sends() &&
                    !EqQRule().Decide(q, b.q).Sends() && !EqGainRule().Decide(gain, b.gain).Sends();
  // A disabled band goes on even with equal values, since the edit switches it on.
  if (held && b.enable) return;
  const EqBandEdit e = EnabledBandEdit(band, freq, q, gain);
  ApplyEqBandEdit(e, {.propagate = true, .deriveBypass = true});
}

// Handles a slider move. The gain comes from the slider, the frequency and Q from their edits. The
// band is stored and the chart redrawn at once, while the commands are cached and sent by
// FlushCachedEqBand at a limited rate, so a drag does not flood the unit.
void EqualizerManager::SetChEqSlider(int band) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  if (!c || band < 0 || band >= model::kMaxEqBands) return;
  const int ch = profile_.currOutChannel;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  if (!bands) return;
  const std::string slider = Name("eq_slider_%d", band);
  const SliderState s = c->Slider(slider);
  int value = s.value;
  // One position is a tenth of a dB, so a shelf is held to 6 dB either way: position 95 becomes
  // 60, a gain of 6.0.
  if (IsShelf(bands[band].type)) value = std::clamp(value, -60, 60);
  const float gain = value / 10.0f;
  // The frequency and Q as their edits hold them, held to what the unit
  // takes; a text there that is no value gives the band's own (shown again).
  const model::EqBand& held = bands[band];
  int freq = TypedEditFrequency(c->Text(Name("eq_freq_%d", band))).value_or(held.freq);
  // A readable frequency outside the range is replaced by the band's own, as EqFreqRule does for a
  // typed edit.
  if (freq < m.mEQ_FREQ_MIN || freq > model::kEqFreqMax) freq = held.freq;
  const float q = ShownQ(std::clamp(
      static_cast<float>(
          TypedEditValue(c->Text(Name("eq_q_%d", band)), model::Unit::kNone).value_or(held.q)),
      m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX));
  c->SetText(Name("eq_freq_%d", band), EqFrequencyText(freq));
  c->SetText(Name("eq_q_%d", band), EqQText(q));
  c->SetText(Name("eq_gain_%d", band), EqGainText(gain));
  device::DeviceLog("sliderValue (%.1f) ,freqValue(%d) ,qValue(%f) @band(%d) @ channel(%d)\n", gain,
                    freq, q, band, ch);
  if (band >= profile_.GetEqSize(ch)) return;
  GetLinkedPartnerChannel(ch);
  // Zeroing comes before the new gain is stored; the other way round it would wipe the gain just
  // set.
  SendZeroGainsWhileBypassed(ch);
  const EqBandEdit e = EnabledBandEdit(band, freq, q, gain);
  ApplyEqBandEdit(e, {.propagate = true,
                      .deriveBypass = true,
                      .sliderEdit = true,
                      .refreshPartner = true,
                      .deferSend = true});
  // The cache holds just the band and channel numbers. The values are read from the profile at the
  // flush, so several moves of one band collapse into its latest state.
  edit_.eq_pending = true;
  edit_.eq_cached_band = band;
  edit_.eq_cached_channel = ch;
  const std::uint64_t now = edit_.timers ? edit_.timers->NowMs() : 0;
  // A slider that is not being dragged is flushed at once, and so is a drag once the interval
  // since the last flush has passed. With an interval of 50 and a flush at 1000, a move at 1040
  // waits and one at 1051 is sent.
  if (!s.captured || now - edit_.eq_last_flush > edit_.eq_flush_interval) {
    GetLinkedPartnerChannel(ch);
    FlushCachedEqBand(true);
  } else if (edit_.timers) {
    // Stopping the timer first restarts the wait from the latest move, so it does not run out in
    // the middle of steady dragging.
    edit_.timers->Kill(kEqSliderTimer);
    edit_.timers->Arm(kEqSliderTimer, 100);
  }
}

// Sends the cached band on the channel it was edited on, its linked channels
// and the partner, then every bypass byte the deferred path changed.
void EqualizerManager::FlushCachedEqBand(bool force) {
  if (!edit_.eq_pending) return;
  const int ch = edit_.eq_cached_channel;
  const int band = edit_.eq_cached_band;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  // The profile may have changed since the slider moved. If the cached band no longer exists, the
  // entry is dropped instead of reading past the bands.
  if (!bands || band < 0 || band >= profile_.GetEqSize(ch) || band >= model::kMaxEqBands) {
    edit_.eq_pending = false;
    return;
  }
  // Only a forced flush sends; without force the pending mark is just cleared.
  if (force) {
    device::DeviceLog("FlushCachedEqBand band=%d channel=%d changed=%d force=%d\n", band, ch, 1, 1);
    SendStoredEqBand(ch, band);
    if (model::CurrentModel().mHAS_LINK_SEL_CH_BUTTON)
      model::ForEachLinkedChannel(profile_, ch, [&](int i) { SendStoredEqBand(i, band); });
    if (edit_.partner_valid) SendStoredEqBand(edit_.partner, band);
    // The loop ends as soon as the mask is empty. With bits 0 and 2 set, channels 0 and 2 are sent
    // and channel 3 is not looked at. The byte is read from the profile now, so a bypass changed
    // several times goes out once with its last value.
    for (int i = 0; i < model::kMaxOutChannels && edit_.eq_bypass_unsent != 0; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (!(edit_.eq_bypass_unsent & bit)) continue;
      edit_.eq_bypass_unsent &= ~bit;
      SendEqBypass(i, profile_.outChannels[i].bypass, true);
    }
    // SetChEqSlider measures its interval from this time.
    edit_.eq_last_flush = edit_.timers ? edit_.timers->NowMs() : 0;
  }
  edit_.eq_pending = false;
}

// Sends a slider change that is still waiting when the focus leaves. The partner is looked up for
// the cached channel, because the current channel may be another one by now.
void EqualizerManager::FlushChEqOnKillFocus() {
  if (!edit_.eq_pending) return;
  device::DeviceLog("FlushChEqOnKillFocus band=%d channel=%d\n", edit_.eq_cached_band,
                    edit_.eq_cached_channel);
  GetLinkedPartnerChannel(edit_.eq_cached_channel);
  FlushCachedEqBand(true);
}

// The common start of the frequency and Q steps: checks, log line and focus. A null result ends
// the step; any other also tells the caller that the controls exist, which CommitEqFieldText
// needs.
const model::EqBand* EqualizerManager::BeginEqFieldStep(int band, bool up, const char* log_name,
                                                        const std::string& edit) {
  const model::EqBand* bands = profile_.GetChannelEqBands(profile_.currOutChannel);
  if (!edit_.controls || !bands || band < 0 || band >= model::kMaxEqBands) return nullptr;
  device::DeviceLog("%s index(%d) up(%d)\n", log_name, band, up ? 1 : 0);
  FocusEdit(edit);
  return &bands[band];
}

// A step is written into the edit and committed as if typed, so it passes the same rules as
// SetChEqEdit. The controls must exist, and the focus is set again after the commit.
void EqualizerManager::CommitEqFieldText(int band, const std::string& edit,
                                         const std::string& text) {
  edit_.controls->SetText(edit, text);
  SetChEqEdit(band);
  FocusEdit(edit);
}

void EqualizerManager::SetEqFreqUp(int band, bool up) {
  const std::string edit = Name("eq_freq_%d", band);
  const model::EqBand* b = BeginEqFieldStep(band, up, "SetEqFreqUp", edit);
  if (!b) return;
  // When StepTypedValue reports true, the step has been dealt with from the text in the edit.
  // Otherwise the code below steps from the stored frequency.
  if (StepTypedValue(
          edit, EqFreqRule(band),
          [up](double hz) { return model::StepFrequencyLog(static_cast<int>(hz), up); },
          [this, band, edit] { CommitEqFieldText(band, edit, edit_.controls->Text(edit)); }))
    return;
  const int freq = b->freq;
  // At the end of the range nothing is committed, so holding the button there sends no commands.
  if ((up && freq >= model::kEqFreqMax) || (!up && freq <= model::CurrentModel().mEQ_FREQ_MIN))
    return;
  CommitEqFieldText(band, edit, EqFrequencyText(model::StepFrequencyLog(freq, up)));
}

void EqualizerManager::SetEqQUp(int band, bool up) {
  const model::ModelConfig& m = model::CurrentModel();
  const std::string edit = Name("eq_q_%d", band);
  const model::EqBand* b = BeginEqFieldStep(band, up, "SetEqQUp", edit);
  if (!b) return;
  const float step = m.mEQ_FACTOR_STEP;
  if (StepTypedValue(
          edit, EqQRule(), [up, step](double q) { return q + (up ? step : -step); },
          [this, band, edit] { CommitEqFieldText(band, edit, edit_.controls->Text(edit)); }))
    return;
  const float q = b->q;
  // Half a step of tolerance absorbs float rounding. With a maximum of 10 and a step of 0.1, 9.98
  // counts as the maximum and stays; 9.94 still steps, and 10.04 is held at 10.
  if (up && std::fabs(q - m.mEQ_FACTOR_MAX) < step / 2) return;
  if (!up && std::fabs(q - m.mEQ_FACTOR_MIN) < step / 2) return;
  CommitEqFieldText(
      band, edit,
      EqQText(up ? std::min(m.mEQ_FACTOR_MAX, q + step) : std::max(m.mEQ_FACTOR_MIN, q - step)));
}

// Steps the gain by way of the slider, whose range then limits it, instead of from the stored gain
// as the frequency and Q steps do.
void EqualizerManager::SetEqGainUp(int band, bool up) {
  EditControls* c = edit_.controls;
  if (!c || band < 0 || band >= model::kMaxEqBands) return;
  device::DeviceLog("SetEqGainUp index(%d) up(%d)\n", band, up ? 1 : 0);
  const std::string slider = Name("eq_slider_%d", band);
  // A tenth of a dB, one position of the slider.
  const std::string edit = Name("eq_gain_%d", band);
  if (StepTypedValue(
          edit, EqGainRule(), [up](double gain) { return gain + (up ? 0.1 : -0.1); },
          [this, band, edit] { CommitEqFieldText(band, edit, edit_.controls->Text(edit)); }))
    return;
  if (!SliderStep(slider, up, 1)) return;
  // The gain is read after the slider moved: from position 35 to 36 the committed text stands for
  // 3.6 dB.
  CommitEqFieldText(band, Name("eq_gain_%d", band), EqGainText(c->Slider(slider).value / 10.0f));
}

// Switches a band between its gain and silence; a disabled band keeps its
// stored gain.
void EqualizerManager::OnEqEnable(int band) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const int ch = profile_.currOutChannel;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  if (!c || !bands || band < 0 || band >= std::min(profile_.GetEqSize(ch), model::kMaxEqBands))
    return;
  device::DeviceLog("OnEqEnable mEqIndex %d\n", band);
  model::EqBand& b = bands[band];
  const std::string slider = Name("eq_slider_%d", band);
  const std::string button = Name("pt_enable_%d", band);
  // The displayed gain, not the stored one, since a disabled band shows 0 while keeping its gain.
  const float shown = c->Slider(slider).value / 10.0f;
  // With 4.0 dB shown, a click disables the band and moves the slider to 0, but b.gain stays 4.0.
  // The next click finds 4.0 stored against 0 shown, enables the band and puts the slider back at
  // 40. If stored and shown gain are both zero, neither branch runs.
  if (b.enable && std::fabs(shown) > 0.001f) {
    b.enable = 0;
    c->SetSelected(button, false);
    c->SetSliderValue(slider, 0);
    c->SetText(Name("eq_gain_%d", band), EqGainText(0.0f));
    SendStoredEqBand(ch, band);
    UpdateEqualizer(-1);
  } else if (!b.enable && std::fabs(b.gain - shown) > 0.001f) {
    c->SetSelected(button, true);
    b.enable = 1;
    c->SetSliderValue(slider, static_cast<int>(std::lround(b.gain * 10.0f)));
    c->SetText(Name("eq_gain_%d", band), EqGainText(b.gain));
    SendStoredEqBand(ch, band);
    UpdateEqualizer(-1);
  }
  if (m.mHAS_LINK_SEL_CH_BUTTON) {
    model::ForEachLinkedChannel(profile_, ch, [&](int i) {
      model::EqBand* t = profile_.GetChannelEqBands(i);
      if (!t) return;
      // Linked channels take over the enable state alone and keep their own gain, frequency and Q.
      t[band].enable = b.enable;
      SendStoredEqBand(i, band);
    });
  }
  if (GetLinkedPartnerChannel(ch) >= 0 && edit_.partner_valid) {
    if (model::EqBand* t = profile_.GetChannelEqBands(edit_.partner)) {
      t[band].enable = b.enable;
      SendStoredEqBand(edit_.partner, band);
    }
  }
  // The button follows the slider, so an enabled band at 0 dB still shows as off.
  c->SetSelected(button, c->Slider(slider).value != 0);
  bool any = false;
  for (int i = 0; i < profile_.GetEqSize(ch) && i < model::kMaxEqBands; ++i)
    any = any || c->IsSelected(Name("pt_enable_%d", i));
  // Changes the button's text by the selected bands; the stored bypass byte is not written in this
  // method.
  SetBypassButtonText(any);
}

// Resets the band in the profile first, then refreshes its controls and the chart from there.
// Linked channels and the partner receive the default band as a copy.
void EqualizerManager::ResetBandToDefault(int band) {
  const int ch = profile_.currOutChannel;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  const int count = std::min(profile_.GetEqSize(ch), model::kMaxEqBands);
  if (!bands || band < 0 || band >= count) return;
  model::ResetEqBand(bands, count, band);
  RefreshEqBandControls(band, false);
  UpdateEqualizer(edit_.chart ? edit_.chart->SelectedBand() : -1);
  SendEqBandToLinked(band);
}

// One low shelf and one high shelf per channel; a type change zeroes the gain.
void EqualizerManager::ApplyEqBandType(int band, int type) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const int ch = profile_.currOutChannel;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  const int count = std::min(profile_.GetEqSize(ch), model::kMaxEqBands);
  // The type is later an index into four colours, so values outside 0 to 3, such as an empty combo
  // selection of -1, must stop here.
  if (!c || !bands || band < 0 || band >= std::min(m.mOUTPUT_EQ_NUMBER, model::kMaxEqBands) ||
      type < 0 || type > 3)
    return;
  if (IsShelf(type)) {
    // The search leaves out the band being changed. If band 2 is the low shelf and band 5 becomes
    // one, band 2 is reset to its default and sent before band 5 changes.
    const int other = model::FindBandOfType(bands, count, type, band);
    if (other >= 0) ResetBandToDefault(other);
  }
  constexpr std::uint32_t kColors[4] = {0x00666666, 0xFF0088FF, 0xFF00AEAE, 0xFF0000E3};
  c->SetBkColor(Name("eq_container_%d", band), kColors[type]);
  // An all-pass band has no gain to set, so its gain edit, slider and enable button are disabled.
  const bool has_gain = type != model::kEqAllPass;
  c->SetEnabled(Name("eq_gain_%d", band), has_gain);
  c->SetEnabled(Name("eq_slider_%d", band), has_gain);
  c->SetEnabled(Name("pt_enable_%d", band), has_gain);
  SetEqSliderRange(band, type);
  // A shelf gets the default Q below, so its Q edit is closed to typing.
  c->SetEnabled(Name("eq_q_%d", band), !IsShelf(type));
  EqBandEdit e;
  e.band = band;
  if (band < count && bands[band].type != type) {
    e.has_type = true;
    e.type = type;
    e.has_gain = true;
    // Starting again at 0 also keeps a gain of, say, 10 dB from being carried into a shelf, which
    // is held to 6 dB.
    e.gain = 0;
    if (type == model::kEqAllPass) c->SetText(Name("eq_gain_%d", band), EqGainText(0.0f));
    int freq = bands[band].freq;
    if (IsShelf(type)) {
      // The shelf's frequency may be moved to fit the channel's other bands; the edit shows the
      // adjusted value.
      freq = model::ClampPassBandFreq(type, bands[band].freq, bands, count, band);
      e.has_freq = true;
      e.freq = freq;
      e.has_q = true;
      e.q = model::kDefaultEqQ;
    }
    if (type != model::kEqAllPass) {
      c->SetText(Name("eq_gain_%d", band), EqGainText(0.0f));
      c->SetText(Name("eq_freq_%d", band), EqFrequencyText(freq));
      c->SetText(Name("eq_q_%d", band),
                 EqQText(IsShelf(type) ? model::kDefaultEqQ : bands[band].q));
    }
    c->SetSliderValue(Name("eq_slider_%d", band), 0);
  }
  // If the type is the one already stored, no field is marked, and the band goes through with its
  // values unchanged.
  ApplyEqBandEdit(e, {});
}

void EqualizerManager::SetEqType() {
  EditControls* c = edit_.controls;
  if (!c || !c->Has("comb_eq_type") || !edit_.chart) return;
  device::DeviceLog("on eq comb_eq_type valuechanged\n");
  // The combo's position is used as the type number, so its entries must stand in the order of the
  // type values. It acts on the band selected in the chart; a negative band is refused by
  // ApplyEqBandType.
  ApplyEqBandType(edit_.chart->SelectedBand(), c->ComboSelection("comb_eq_type"));
}

void EqualizerManager::OnEqTypeComboChanged(int band) {
  if (!edit_.controls) return;
  // The same change from a band's own combo, with no need for a chart or a selected band.
  ApplyEqBandType(band, edit_.controls->ComboSelection(Name("comb_eq_type_%d", band)));
}

}  // namespace velmox::control
