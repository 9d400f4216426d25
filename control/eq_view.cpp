// The EQ view: the curves of a channel, what the chart shows of the current
// channel, the band rows and the bypass button.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "control/edit_helpers.h"
#include "control/eq_read_trace.h"
#include "control/equalizer_manager.h"
#include "control/value_text.h"
#include "device/device_log.h"
#include "device/device_messages.h"
#include "model/channel_curve.h"
#include "model/model_config.h"
#include "model/output_types.h"
#include "platform/messages.h"

namespace velmox::control {
namespace {
// Turns the Profile's EQ settings into chart curves, band rows and the bypass button. CountAxisXY
// fills the curve tables inside the Profile; UpdateEqualizer recalculates the current channel with
// its partner and shown link members, then hands those tables to the chart. The row methods write
// texts, slider positions and enable states from the same bands, so rows and chart agree only when
// both are refreshed. After a device read, queued values are dispatched into the Profile before
// the redraw, and a timer merges a burst of reads into one later refresh.
constexpr std::uint32_t kTypeColors[4] = {0x00666666, 0xFF0088FF, 0xFF00AEAE, 0xFF0000E3};
}  // namespace

// Results go straight into the Profile's tables of this channel, which the chart later receives by
// pointer. With `zero_gains` the stored bands stay untouched; only the calculation is told to
// ignore their gains, and the crossover is passed to it either way.
void EqualizerManager::CountAxisXY(int channel, bool zero_gains) {
  if (channel < 0 || channel >= model::kMaxEqChannels) return;
  const model::EqBand* bands = profile_.GetChannelEqBands(channel);
  const int count = std::min(profile_.GetEqSize(channel), model::kMaxEqBands);
  if (!bands || count <= 0) return;  // a channel without bands keeps its curve
  const model::ResponseGrid& grid = model::ResponseGrid::Chart();
  std::span<double> mag(profile_.curveMag[channel], model::kCurvePoints);
  std::span<double> phase(profile_.curvePhase[channel], model::kCurvePoints);
  model::ComputeChannelCurve(grid, profile_.outChannels[channel].crossover, bands, count,
                             zero_gains, mag, phase);
  const auto freq = grid.Frequencies();
  for (int i = 0; i < model::kCurvePoints && i < static_cast<int>(freq.size()); ++i) {
    profile_.curveFreq[channel][i] = freq[i];
    // Scales in place, so a value of pi becomes 12 and -pi/2 becomes -6. It must run exactly once
    // after each ComputeChannelCurve; a second pass would scale the scaled values again.
    profile_.curvePhase[channel][i] *= 12.0 / std::numbers::pi;
  }
}

// A negative `selected_band` keeps the band the chart has selected. The curves are calculated
// before the chart is looked at, because the tables belong to the Profile and are filled even when
// no chart is bound.
void EqualizerManager::UpdateEqualizer(int selected_band, bool ignore_bypass) {
  const model::ModelConfig& m = model::CurrentModel();
  const int ch = profile_.currOutChannel;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  if (!bands || ch >= model::kMaxEqChannels) return;
  // Bypass is judged per channel: a bypassed partner is drawn without gains while the current
  // channel keeps its own. With `ignore_bypass` the stored gains are used for them all.
  const auto zero = [&](int c) { return !ignore_bypass && profile_.outChannels[c].bypass == 1; };
  CountAxisXY(ch, zero(ch));
  // GetLinkedPartnerChannel fills the partner cache, so it has to run before edit_.partner and
  // edit_.partner_valid are read.
  if (GetLinkedPartnerChannel(ch) >= 0 && edit_.partner_valid &&
      edit_.partner < model::kMaxEqChannels)
    CountAxisXY(edit_.partner, zero(edit_.partner));
  model::ForEachLinkedChannel(profile_, ch, [&](int i) {
    // Hidden members keep their old tables; RefreshChCurve recalculates a channel when its show
    // button changes.
    if (profile_.showOutChEqualizer[i]) CountAxisXY(i, zero(i));
  });
  if (!edit_.chart) return;
  const int count = std::min(profile_.GetEqSize(ch), model::kMaxEqBands);
  // The chart gets a copy, so setting a gain to 0 for a bypassed channel or a disabled band never
  // reaches the gain stored in the Profile.
  model::EqBand shown[model::kMaxEqBands];
  for (int i = 0; i < count; ++i) {
    shown[i] = bands[i];
    if (zero(ch) || !bands[i].enable) shown[i].gain = 0;
  }
  const int selected = selected_band >= 0 ? selected_band : edit_.chart->SelectedBand();
  edit_.chart->SetBands(shown, count, selected);
  const model::Crossover& x = profile_.outChannels[ch].crossover;
  edit_.chart->SetPassFilters(x.GetHpFreq(), x.GetLpFreq());
  // The clamp keeps the channel count within the rows the curve tables have, whatever the model
  // states.
  const int channels = std::clamp(m.mOUT_CHANNEL_NUMBER, 0, model::kMaxEqChannels);
  edit_.chart->SetCurves(&profile_.curveFreq[0][0], &profile_.curveMag[0][0],
                         &profile_.curvePhase[0][0], channels, ch, profile_.showOutChEqualizer);
  EditControls* c = edit_.controls;
  if (!c) return;
  // The chart's selection may be negative or lie past this channel's bands, for example 12 on a
  // channel with 10. This test guards the reads of bands[selected] below.
  const bool has_selection = selected >= 0 && selected < count;
  if (c->Has("comb_eq_type")) {
    c->SetEnabled("comb_eq_type", has_selection);
    if (has_selection) c->SelectComboItem("comb_eq_type", bands[selected].type);
  }
  if (has_selection) c->SelectComboItem(Name("comb_eq_type_%d", selected), bands[selected].type);
}

// Takes the show flag from the channel's button into the Profile first, since SetCurves passes the
// whole flag array to the chart. The curve is recalculated on hiding too, so the table matches the
// current bands either way.
void EqualizerManager::RefreshChCurve(int channel) {
  if (channel < 0 || channel >= model::kMaxEqChannels || !edit_.controls) return;
  profile_.showOutChEqualizer[channel] =
      edit_.controls->IsSelected(Name("ch_show_%d", channel)) ? 1 : 0;
  CountAxisXY(channel, profile_.outChannels[channel].bypass == 1);
  if (!edit_.chart) return;
  const int channels =
      std::clamp(model::CurrentModel().mOUT_CHANNEL_NUMBER, 0, model::kMaxEqChannels);
  edit_.chart->SetCurves(&profile_.curveFreq[0][0], &profile_.curveMag[0][0],
                         &profile_.curvePhase[0][0], channels, profile_.currOutChannel,
                         profile_.showOutChEqualizer);
}

void EqualizerManager::OnPhaseCurveButton() {
  if (!edit_.controls || !edit_.chart) return;
  edit_.chart->SetShowPhase(edit_.controls->IsSelected("phaseCurveBtn"));
  UpdateEqualizer(-1);
}

// The slider counts tenths of a dB: a shelf gets -6 to +6 dB, other types -18 to +12 dB. The
// position is read before the range changes and written back after it, so that the new range is
// applied to the old position.
void EqualizerManager::SetEqSliderRange(int band, int type) {
  if (!edit_.controls) return;
  const std::string slider = Name("eq_slider_%d", band);
  if (!edit_.controls->Has(slider)) return;
  const int value = edit_.controls->Slider(slider).value;
  if (IsShelf(type))
    edit_.controls->SetSliderRange(slider, -60, 60);
  else
    edit_.controls->SetSliderRange(slider, -180, 120);
  edit_.controls->SetSliderValue(slider, value);
}

// Fills one row from the current channel's band. A row beyond the model's rows or the channel's
// bands is left alone; RefreshChEqControls blanks the latter.
void EqualizerManager::RefreshEqBandControls(int band, bool ignore_bypass) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const int ch = profile_.currOutChannel;
  const model::EqBand* bands = profile_.GetChannelEqBands(ch);
  if (!c || !bands || band < 0 || band >= std::min(m.mOUTPUT_EQ_NUMBER, model::kMaxEqBands) ||
      band >= profile_.GetEqSize(ch))
    return;
  const model::EqBand& b = bands[band];
  const bool bypassed = !ignore_bypass && profile_.outChannels[ch].bypass == 1;
  // The range depends on the type and must be set before the gain position further down, which
  // would otherwise meet the range of the band shown before.
  SetEqSliderRange(band, b.type);
  // The mask keeps the index inside the four colours: type 5 takes entry 1.
  c->SetBkColor(Name("eq_container_%d", band), kTypeColors[b.type & 3]);
  c->SetText(Name("eq_freq_%d", band), EqFrequencyText(b.freq));
  c->SetText(Name("eq_q_%d", band), EqQText(b.q));
  // Only the display drops to 0 here; b.gain keeps the stored value for when the band or channel
  // is active again.
  const float gain = (bypassed || !b.enable) ? 0.0f : b.gain;
  c->SetText(Name("eq_gain_%d", band), EqGainText(gain));
  // Rounding matters: 2.96 dB gives position 30, where a plain cast would give 29.
  c->SetSliderValue(Name("eq_slider_%d", band), static_cast<int>(std::lround(gain * 10.0f)));
  // Tests the stored gain, so an enabled band at 0 dB also shows as deselected.
  c->SetSelected(Name("pt_enable_%d", band), b.gain != 0 && b.enable && !bypassed);
  c->SetEnabled(Name("comb_eq_type_%d", band), true);
  c->SelectComboItem(Name("comb_eq_type_%d", band), b.type);
  // Models with this flag keep the enable states they have. On the others an all-pass band loses
  // its gain controls and a shelf its Q field.
  if (!m.mEQ_4BANDS_NOT_AJUST) {
    const bool has_gain = b.type != model::kEqAllPass;
    c->SetEnabled(Name("eq_gain_%d", band), has_gain);
    c->SetEnabled(Name("eq_slider_%d", band), has_gain);
    c->SetEnabled(Name("pt_enable_%d", band), has_gain);
    c->SetEnabled(Name("eq_q_%d", band), !IsShelf(b.type));
  }
}

// Parametric unless the skin's mode button (a selectable btn_arg_eq) says
// graphic; a skin without that switch edits parametrically.
bool EqualizerManager::IsParametricEqMode() const {
  EditControls* c = edit_.controls;
  return !c || !c->IsSelectable("btn_arg_eq") || c->IsSelected("btn_arg_eq");
}

// `channel` is expected to be the current channel: the band count and shelf test come from it, but
// RefreshEqBandControls fills the rows from currOutChannel.
void EqualizerManager::RefreshChEqControls(int channel, bool ignore_bypass) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const model::EqBand* bands = profile_.GetChannelEqBands(channel);
  if (!c || !bands) return;
  const bool parametric = IsParametricEqMode();
  const int rows = std::min(m.mOUTPUT_EQ_NUMBER, model::kMaxEqBands);
  const int count = profile_.GetEqSize(channel);
  for (int band = 0; band < rows; ++band) {
    if (band < count) {
      RefreshEqBandControls(band, ignore_bypass);
      // These two must follow RefreshEqBandControls, which sets the Q field by type alone. Here
      // the mode is added: in graphic mode frequency and Q are both locked.
      c->SetEnabled(Name("eq_freq_%d", band), parametric);
      c->SetEnabled(Name("eq_q_%d", band), parametric && !IsShelf(bands[band].type));
      continue;
    }
    // Rows the channel has no band for are disabled and blanked, so values of a channel with more
    // bands do not linger. With 31 rows and 10 bands these are rows 10 to 30.
    for (const char* row :
         {"comb_eq_type_%d", "eq_freq_%d", "eq_q_%d", "eq_gain_%d", "eq_slider_%d", "pt_enable_%d"})
      c->SetEnabled(Name(row, band), false);
    c->SetSelected(Name("pt_enable_%d", band), false);
    c->SetText(Name("eq_freq_%d", band), "0");
    c->SetText(Name("eq_q_%d", band), "0");
    c->SetText(Name("eq_gain_%d", band), EqGainText(0.0f));
    c->SetSliderValue(Name("eq_slider_%d", band), 0);
    c->SetBkColor(Name("eq_container_%d", band), kTypeColors[0]);
  }
}

void EqualizerManager::RefreshBypassButton(int channel) {
  if (channel < 0 || channel >= model::CurrentModel().mOUT_CHANNEL_NUMBER ||
      channel >= model::kMaxOutChannels)
    return;
  SetBypassButtonText(profile_.outChannels[channel].bypass == 0);
}

void EqualizerManager::RefreshEqUiAfterDeviceRead() {
  ProcessEqReadTrace().RefreshEqUiAfterDeviceRead("RefreshEqUiAfterDeviceRead");
  // Draining comes first: a dispatched report can change the bands, the bypass flags and even the
  // current channel, which is why currOutChannel is read only afterwards.
  DrainPendingEqReadMessages();
  const int ch = profile_.currOutChannel;
  // A bypassed channel shows as the editing handlers show it: gains at 0,
  // drawn flat, the bypass button deselected (one rule on every path, so the
  // button's next click restores what the unit holds).
  RefreshBypassButton(ch);
  RefreshChEqControls(ch, false);
  const int channels =
      std::clamp(model::CurrentModel().mOUT_CHANNEL_NUMBER, 0, model::kMaxEqChannels);
  // Every channel's table is renewed, hidden ones included, because a read may have changed them
  // all. UpdateEqualizer alone would cover just the current channel and its links.
  for (int i = 0; i < channels; ++i) CountAxisXY(i, profile_.outChannels[i].bypass == 1);
  UpdateEqualizer(-1, false);
}

void EqualizerManager::ScheduleEqReadUiRefresh() {
  // From a worker the call posts itself to the UI thread and leaves. Epoch 0 means the posted call
  // is not dropped when the worker's epoch goes stale.
  if (!IsUiThread() && main_window_.load() != platform::HWND{}) {
    PostToUi(0, [this] { ScheduleEqReadUiRefresh(); });
    return;
  }
  ProcessEqReadTrace().ScheduleEqReadUiRefresh();
  edit_.eq_read_refresh_pending = true;
  if (edit_.timers) {
    // Killing and re-arming restarts the wait: calls at 0, 100 and 250 ms give one refresh at
    // about 550 ms.
    edit_.timers->Kill(kEqReadUiTimer);
    edit_.timers->Arm(kEqReadUiTimer, 300);
  }
}

void EqualizerManager::FlushEqReadUiRefresh() {
  // A tick that arrives after the pending refresh was already done does nothing.
  if (!edit_.eq_read_refresh_pending) return;
  device::DeviceLog("CACHE_EQ_READ_UI_TIMER\n");
  ProcessEqReadTrace().FlushEqReadUiRefresh();
  // The flag and timer are cleared before the refresh. Its drain dispatches messages, and a
  // refresh scheduled from there would be lost if the clearing came after.
  edit_.eq_read_refresh_pending = false;
  if (edit_.timers) edit_.timers->Kill(kEqReadUiTimer);
  RefreshEqUiAfterDeviceRead();
}

// Every read value already queued is taken off the queue first and then
// dispatched through the main window, in its order, so values the unit
// reported before the refresh are in the Profile when the refresh reads it.
// Other messages keep their places. UI thread only (the queue is the UI
// thread's).
int EqualizerManager::DrainPendingEqReadMessages() {
  const platform::HWND window = main_window_.load();
  if (!window || !IsUiThread()) return 0;
  std::vector<platform::Message> queued;
  platform::Message message;
  // The batch is collected completely before the first handler runs, so messages posted by
  // handlers are not part of it and remain queued.
  while (platform::PeekMessage(message, window, device::WM_READ_DSP_VALUE))
    queued.push_back(std::move(message));
  const int drained = static_cast<int>(queued.size());
  for (platform::Message& m : queued)
    platform::SendMessage(window, m.message, m.wParam, m.lParam, std::move(m.record));
  // Whether more arrived meanwhile (the trace wants a count; 1 means "some").
  const int after = platform::HasQueuedMessage(window, device::WM_READ_DSP_VALUE) ? 1 : 0;
  ProcessEqReadTrace().DrainPendingEqRead(drained, drained, after);
  return drained;
}

// Each join makes its channel current; the channel that was current before
// is made current again at the end, so re-applying stored groups does not
// move the user to the last channel.
void EqualizerManager::ApplyAllLinkGroups() {
  if (!model::CurrentModel().mHAS_LINK_SEL_CH_BUTTON) return;
  const int current = profile_.currOutChannel;
  for (int ch = 0; ch < OutputCount(); ++ch) SetChLinkGroup(ch, profile_.linkGroup[ch]);
  // Skipped when the joins left the user's channel current, or when there was no valid channel to
  // go back to.
  if (current >= 0 && current < OutputCount() && profile_.currOutChannel != current)
    SetCurChannelChange(current);
}

void EqualizerManager::CompletePresetSceneLoadUi() {
  ProcessEqReadTrace().CompletePresetSceneLoadUi();
  DrainPendingEqReadMessages();
  // Without bound controls the speaker and label part is skipped, but the EQ refresh at the end
  // still runs.
  if (EditControls* c = edit_.controls) {
    // All 32 positions are cleared first, so a speaker whose type the new scene no longer uses
    // disappears. Slots count from 0 and speaker controls from 1: slot 4 belongs to speaker_5.
    for (int slot = 0; slot < 32; ++slot) {
      SetSpeakerDelayText(slot, -1);
      const std::string speaker = Name("speaker_%d", slot + 1);
      c->SetText(speaker, "");
      c->SetVisible(speaker, false);
    }
    for (int ch = 0; ch < OutputCount(); ++ch) {
      const int type = profile_.outputs[ch];
      // A channel without a type shows the button's prompt, as everywhere
      // else on the page.
      const char* label = model::GetOutputTypeLabel(type);
      c->SetText(Name("ch_output_btn_%d", ch),
                 !label ? "" : (type == 0 ? "${output_type}" : label));
      // Type 0 has no speaker position, and numbers above 32 have no slot.
      if (type <= 0 || type > 32) continue;
      SetSpeakerDelayText(type - 1, ch);
      const std::string speaker = Name("speaker_%d", type);
      if (!c->Has(speaker)) continue;
      c->SetVisible(speaker, true);
      SetSpeakerButtonImages(speaker, type, ch);
    }
  }
  RefreshEqUiAfterDeviceRead();
  // The second, delayed refresh picks up values that reach the queue after the drain above.
  ScheduleEqReadUiRefresh();
}

}  // namespace velmox::control
