// Channel volume: slider, arrow steps and edit commits of a channel's trim,
// throttled sends, and the propagation to the link group, the L/R partner
// and the subwoofer pair.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "control/value_text.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {
namespace {
bool ValidChannel(int channel) {
  return channel >= 0 &&
         channel < std::min(model::CurrentModel().mOUT_CHANNEL_NUMBER, model::kMaxEqChannels);
}
}  // namespace

void EqualizerManager::SetChVolumeSlider(int channel, bool ui, bool force, bool immediate) {
  if (!ValidChannel(channel) || !edit_.controls) return;
  // A change the user makes on a channel's slider makes it current; one that
  // waited for a throttle's tick (or went out as the focus left) does not:
  // the user may be typing in the panel for the current channel by then.
  if (channel != profile_.currOutChannel && ui && !edit_.focus_leaving)
    edit_.controls->Activate(Name("ch_enable_%d", channel));
  const std::string slider = GetChVolumeSlider(channel);
  if (slider.empty()) return;
  const SliderState s = edit_.controls->Slider(slider);
  if (s.value * 0.1f != profile_.outChannels[channel].gain || immediate ||
      edit_.ch_volume.pending()) {
    SetChVolumeRelatedAfterDecidedValue(channel, s.value, ui, force, immediate || !s.captured);
  } else if (ui && !s.captured) {
    const std::string edit = GetChVolumeEdit(channel);
    if (!edit.empty()) FocusEdit(edit);
  }
}

void EqualizerManager::SetChVolumeUp(int channel, bool up) {
  device::DeviceLog("SetChVolumeUp %d \n", up ? 1 : 0);
  if (ValidChannel(channel)) {
    // In tenths of a dB, as the slider holds the level.
    const int step = model::CurrentModel().mChVolumeStep;
    if (StepTypedValue(
            GetChVolumeEdit(channel), ChVolumeRule(channel),
            [up, step](double tenths) { return tenths + (up ? step : -step); },
            [this, channel] { SetChVolumeEdit(channel, false); }))
      return;
  }
  if (SliderStep(GetChVolumeSlider(channel), up, model::CurrentModel().mChVolumeStep))
    SetChVolumeSlider(channel, true, false, false);
}

void EqualizerManager::SetChVolumeEdit(int channel, bool force) {
  if (!ValidChannel(channel) || !edit_.controls) return;
  // What was typed is read before the channel is made current, which shows
  // the level the channel holds in its edits (a slider of another channel
  // may have been turned while this edit was typed in).
  const std::string edit = GetChVolumeEdit(channel);
  const ValueEditOutcome typed =
      ChVolumeRule(channel).Commit(edit_.controls->Text(edit), ChVolumeTenths(channel));
  // Enter makes the channel current; the focus leaving for another control
  // does not: that control was pressed for what it showed then (the
  // panel's slider for the current channel), and the typing goes to its own
  // channel all the same.
  if (channel != profile_.currOutChannel && !edit_.focus_leaving)
    edit_.controls->Activate(Name("ch_enable_%d", channel));
  if (typed.Refused()) device::DeviceLog("SetChVolumeEdit %d: no value, kept\n", channel);
  // Enter commits, and so does the focus leaving the edit: the unit hears a
  // level once, when it differs from what the channel holds (or a change of
  // the slider still waits for its tick). A text that is no value is
  // refused: the edit shows the level held.
  if (typed.Refused() || (!typed.Sends() && !force && !edit_.ch_volume.pending())) {
    SetChVolumeEditText(channel, ChVolumeTenths(channel));
    if (!edit.empty()) FocusEdit(edit);
    return;
  }
  SetChVolumeRelatedAfterDecidedValue(channel, static_cast<int>(typed.value), true, force, false);
}

void EqualizerManager::SendPendingChVolume() {
  if (!edit_.ch_volume.TakePending()) return;
  const int channel = std::exchange(edit_.ch_volume.index, -1);
  if (!ValidChannel(channel)) return;
  const bool leaving = edit_.focus_leaving;
  edit_.focus_leaving = true;
  SetChVolumeSlider(channel, channel == profile_.currOutChannel, true, true);
  edit_.focus_leaving = leaving;
}

int EqualizerManager::ChVolumeTenths(int channel) const {
  return static_cast<int>(std::lround(profile_.outChannels[channel].gain * 10.0f));
}

// The level ApplyChVolume would store for `value`: held to the slider's range.
int EqualizerManager::ChVolumeAfterLimits(int channel, int value) const {
  std::string slider = GetChVolumeSlider(channel);
  if (slider.empty()) slider = GetChVolumeSlider(profile_.currOutChannel);
  if (!edit_.controls || slider.empty()) return std::clamp(value, -600, 0);
  const SliderState s = edit_.controls->Slider(slider);
  return std::clamp(value, s.min, s.max);
}

std::optional<double> EqualizerManager::ChVolumeTextValue(std::string_view text) const {
  if (text == OffText()) return -60.0;
  const std::optional<double> typed = TypedEditValue(text, model::Unit::kDecibel);
  if (!typed) return std::nullopt;
  return *typed - model::CurrentModel().mChVolumeEditDiff;
}

ValueEditRule EqualizerManager::ChVolumeRule(int channel) const {
  // The level typed in tenths as it is, rounded once, by the hold, to the
  // model's trim grid: -2.45 dB is -2 dB, not -2.5 first and then -3.
  return {[this](std::string_view text) -> std::optional<double> {
            const std::optional<double> db = ChVolumeTextValue(text);
            if (!db) return std::nullopt;
            return *db * 10.0;
          },
          [this, channel](double tenths) {
            return ChVolumeAfterLimits(channel, HeldTrimTenths(tenths));
          },
          [this](double tenths) { return ChVolumeFieldText(static_cast<int>(tenths)); }};
}

void EqualizerManager::SetChVolumeRelatedAfterDecidedValue(int channel, int value, bool ui,
                                                           bool force, bool immediate) {
  if (!ValidChannel(channel)) return;
  const model::ModelConfig& m = model::CurrentModel();
  // The throttle holds back the change of one channel: another channel's
  // change coming first sends the held one now, so that neither is lost.
  if (!immediate && edit_.ch_volume.index >= 0 && edit_.ch_volume.index != channel)
    FlushPendingChVolume(false);
  const bool send_now = immediate || edit_.ch_volume.Touch();
  if (!send_now) edit_.ch_volume.index = channel;
  const float old = profile_.outChannels[channel].gain;
  const bool grouped = profile_.linkGroup[channel] > 0;
  const bool send = send_now && !(m.mSEND_TOGETHER && grouped);
  ApplyChVolume(channel, value, ui, send);
  if (ui && edit_.controls) {
    const std::string slider = GetChVolumeSlider(channel);
    const bool dragging = !slider.empty() && edit_.controls->Slider(slider).captured;
    const std::string edit = GetChVolumeEdit(channel);
    if (!dragging && !edit.empty()) FocusEdit(edit);
  }
  const float diff = profile_.outChannels[channel].gain - old;
  if (diff != 0 || force) {
    const int v = static_cast<int>(std::lround(profile_.outChannels[channel].gain * 10.0f));
    if (m.mHAS_LINK_SEL_CH_BUTTON) LinkChVolumeToGroup(channel, v, diff, ui, send);
    if (m.mLINK_LR_CH_VOL) LinkChVolumeToPartner(channel, v, diff, ui, send);
    if (m.mLINK_SUB_CH_VOL) LinkChVolumeToSubPair(channel, v, ui, send);
  }
  if (m.mSEND_TOGETHER && send_now && grouped && edit_.device) {
    const int n = std::min(m.mOUT_CHANNEL_NUMBER, model::kMaxOutChannels);
    std::vector<float> trims(n);
    for (int i = 0; i < n; ++i) trims[i] = 0.0f - profile_.outChannels[i].gain;
    edit_.device->Trim_Ctrl(SceneByte(), 0, n - 1, trims);
    if (ui && !m.mNO_MUTE_ON_CH_VOL) {
      bool cleared = false;
      for (int i = 0; i < n && i < model::kMaxEqChannels; ++i) {
        if (profile_.linkGroup[i] != profile_.linkGroup[channel]) continue;
        const std::string option = GetChMuteOption(i);
        if (option.empty() || !edit_.controls->IsSelected(option)) continue;
        edit_.controls->SetSelected(option, false);
        profile_.outChannels[i].mute = 0;
        cleared = true;
      }
      if (cleared) {
        std::vector<std::uint8_t> mutes(n);
        for (int i = 0; i < n; ++i) mutes[i] = profile_.outChannels[i].mute ? 1 : 0;
        edit_.device->Mute_Ch_Ctrl(SceneByte(), 0, n - 1, mutes);
      }
    }
  }
}

void EqualizerManager::FlushPendingChVolume(bool ui) {
  if (!edit_.ch_volume.TakePending() || edit_.ch_volume.index < 0) return;
  const int channel = edit_.ch_volume.index;
  edit_.ch_volume.index = -1;
  device::DeviceLog("on volume silder CACHE_CH_VOLUME_TIMER index %d\n", channel);
  SetChVolumeSlider(channel, ui, true, true);
}

void EqualizerManager::ApplyChVolume(int channel, int value, bool ui, bool send) {
  if (!ValidChannel(channel)) return;
  const std::string slider = GetChVolumeSlider(channel);
  if (edit_.controls && !slider.empty()) {
    SetSliderValue(slider, static_cast<float>(value));
    value = edit_.controls->Slider(slider).value;
  } else {
    value = ChVolumeAfterLimits(channel, value);
  }
  profile_.outChannels[channel].gain = static_cast<float>(value) / 10.0f;
  if (send) SendChTrim(channel, true);
  SetChVolumeEditText(channel, value);
  if (ui && send && profile_.outChannels[channel].mute && !model::CurrentModel().mNO_MUTE_ON_CH_VOL)
    SetChMute(channel, false, true);
}

void EqualizerManager::SetChVolumeEditText(int channel, int value) {
  if (!edit_.controls) return;
  const std::string edit = GetChVolumeEdit(channel);
  if (edit.empty()) return;
  edit_.controls->SetText(edit, ChVolumeFieldText(value));
}

// The range is channel 0's own volume slider, else the shared one.
std::string EqualizerManager::ChVolumeFieldText(int tenths) const {
  int minimum = -600;
  if (const EditControls* c = edit_.controls) {
    std::string range_slider = GetChVolumeSlider(0);
    if (range_slider != "slider_ch_volume_0") range_slider = "slider_ch_volume";
    if (c->Has(range_slider)) minimum = c->Slider(range_slider).min;
  }
  return ChannelVolumeText(tenths, minimum, OffText());
}

void EqualizerManager::LinkChVolumeToPartner(int channel, int value, float diff, bool ui,
                                             bool send) {
  (void)channel;
  const int partner = GetLinkedPartnerChannel(profile_.currOutChannel);
  if (!edit_.partner_valid || !ValidChannel(partner)) return;
  if (model::CurrentModel().mLINK_CH_VOL_WITH_DELTA)
    value = static_cast<int>(std::lround((profile_.outChannels[partner].gain + diff) * 10.0f));
  ApplyChVolume(partner, value, ui, send);
}

// Every other member of the channel's link group takes the value (or keeps
// its difference); a member whose pair is bridged carries its pair partner
// (the other channel of the same pair) along.
void EqualizerManager::LinkChVolumeToGroup(int channel, int value, float diff, bool ui, bool send) {
  const int group = profile_.linkGroup[channel];
  if (group <= 0) return;
  const int partner = GetLinkedPartnerChannel(profile_.currOutChannel);
  const int n = std::min(model::CurrentModel().mOUT_CHANNEL_NUMBER, model::kMaxEqChannels);
  std::vector<bool> done(n, false);
  for (int i = 0; i < n; ++i) {
    if (done[i] || i == channel || (edit_.partner_valid && i == partner)) continue;
    if (profile_.linkGroup[i] != group) continue;
    int v = value;
    if (model::CurrentModel().mLINK_CH_VOL_WITH_DELTA)
      v = static_cast<int>(std::lround((profile_.outChannels[i].gain + diff) * 10.0f));
    ApplyChVolume(i, v, ui, send);
    done[i] = true;
    const int pair_partner = i ^ 1;
    if (IsPairBridged(i) && pair_partner < n && pair_partner != channel && !done[pair_partner]) {
      ApplyChVolume(pair_partner, v, ui, send);
      done[pair_partner] = true;
    }
  }
}

void EqualizerManager::LinkChVolumeToSubPair(int channel, int value, bool ui, bool send) {
  const int type = profile_.outputs[channel];
  if (type != 22 && type != 23) return;
  const int n = std::min(model::CurrentModel().mOUT_CHANNEL_NUMBER, model::kMaxEqChannels);
  for (int i = 0; i < n; ++i) {
    if (i == channel || (profile_.outputs[i] != 22 && profile_.outputs[i] != 23)) continue;
    if (profile_.outChannels[i].gain != value * 0.1f) ApplyChVolume(i, value, ui, send);
  }
}

}  // namespace velmox::control
