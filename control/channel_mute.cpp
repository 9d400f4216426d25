// Channel mute, phase and solo: shown without notifications, stored, sent at
// once, and carried to the bridged pair and (by preference) the link group.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {

// Applies mute, phase and solo changes to output channels. For mute and phase, an option handler
// settles the new state and a setter shows it on the control, stores it in the profile and sends
// it through SendMute or SendPhase, which also reach the mirroring monitor outputs. The handler
// then repeats the setter for the bridged neighbour and, if the link preference is set, for the
// group. Solo works differently: one pass updates the flags and a single command carries them for
// the whole output range.
void EqualizerManager::SetChMute(int channel, bool mute, bool send) {
  if (channel < 0 || channel >= model::kMaxOutChannels) return;
  const std::string option = GetChMuteOption(channel);
  if (!option.empty()) edit_.controls->SetSelected(option, mute);
  device::DeviceLog("channel %d mute seleted %d\n", channel, mute ? 1 : 0);
  profile_.outChannels[channel].mute = mute ? 1 : 0;
  if (send) SendMute(channel, mute ? 1 : 0, true);
}

// The group step skips the channel's own partner, which it looks up first
// (the partner of whichever channel was asked last would skip a real member).
void EqualizerManager::OnChMuteOption(int channel) {
  if (channel < 0 || channel >= OutputCount() || GetChMuteOption(channel).empty()) return;
  const bool mute = profile_.outChannels[channel].mute != 0;
  SetChMute(channel, mute, true);
  // Flipping the lowest bit finds the other half of a pair from either side: 4 gives 5, and 5
  // gives 4.
  if (IsPairBridged(channel)) SetChMute(channel ^ 1, mute, true);
  const int group = profile_.linkGroup[channel];
  // A group of 0 or below means unlinked. Without this test, all channels holding 0 would act as
  // one group.
  if (!mLinkMute || group <= 0) return;
  const int partner = GetLinkedPartnerChannel(channel);
  for (int i = 0; i < OutputCount(); ++i) {
    if (i == channel || profile_.linkGroup[i] != group) continue;
    if (edit_.partner_valid && i == partner) continue;
    SetChMute(i, mute, true);
  }
}

void EqualizerManager::SetChPhase(int channel, bool phase, bool send) {
  if (channel < 0 || channel >= model::kMaxOutChannels) return;
  device::DeviceLog("channel %d phase seleted %d\n", channel, phase ? 1 : 0);
  const std::string option = GetChPhaseOption(channel);
  if (!option.empty()) {
    edit_.controls->SetSelected(option, phase);
    edit_.controls->SetText(option, phase ? "${reverse_phase}" : "${positive_phase}");
  }
  profile_.outChannels[channel].phase = phase ? 1 : 0;
  if (send) SendPhase(channel, phase ? 1 : 0, true);
}

void EqualizerManager::OnChPhaseOption(int channel) {
  if (channel < 0 || channel >= OutputCount()) return;
  const std::string option = GetChPhaseOption(channel);
  if (option.empty()) return;
  const bool phase = edit_.controls->IsSelected(option);
  SetChPhase(channel, phase, true);
  // This model flag ends the handler before the group step as well as the bridge step.
  if (model::CurrentModel().mNO_BRIDGE_PHASE) return;
  if (IsPairBridged(channel)) SetChPhase(channel ^ 1, phase, true);
  const int group = profile_.linkGroup[channel];
  if (!mLinkPhase || group <= 0) return;
  // Must run before the loop, since it also sets the partner_valid flag tested there.
  const int partner = GetLinkedPartnerChannel(channel);
  for (int i = 0; i < OutputCount(); ++i) {
    if (i == channel || profile_.linkGroup[i] != group) continue;
    if (edit_.partner_valid && i == partner) continue;
    SetChPhase(i, phase, true);
  }
}

void EqualizerManager::OnChSoloOption(int channel) {
  if (channel < 0 || channel >= OutputCount()) return;
  profile_.soloChannel = channel;
  const std::string option = Name("ch_solo_%d", channel);
  if (edit_.controls && edit_.controls->Has(option))
    SetChSolo(channel, edit_.controls->IsSelected(option));
  SetCurChannelChange(channel);
}

void EqualizerManager::SetChSolo(int channel, bool solo) {
  device::DeviceLog("channel %d solo seleted %d\n", channel, solo ? 1 : 0);
  const int partner = GetLinkedPartnerChannel(channel);
  const int n = OutputCount();
  for (int c = 0; c < n; ++c) {
    const bool own = c == channel || (edit_.partner_valid && c == partner);
    // Switching on is exclusive, switching off is local. With 4 outputs and channel 2 partnered
    // with 3, solo on stores 0, 0, 1, 1 and so clears an earlier solo on 0; solo off clears 2 and
    // 3 and leaves the others alone.
    if (!own && !solo) continue;
    profile_.outChannels[c].solo = own ? (solo ? 1 : 0) : 0;
    if (edit_.controls)
      edit_.controls->SetSelected(Name("ch_solo_%d", c), profile_.outChannels[c].solo != 0);
  }
  if (!edit_.device || n <= 0) return;
  std::vector<std::uint8_t> solos(n);
  for (int c = 0; c < n; ++c) solos[c] = profile_.outChannels[c].solo ? 1 : 0;
  edit_.device->Solo_Ctrl(SceneByte(), 0, n - 1, solos);
}

}  // namespace velmox::control
