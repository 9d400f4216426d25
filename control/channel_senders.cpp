// Per-channel senders: one channel's stored settings turned into queued
// device commands, mirrored onto the monitor outputs that copy the channel,
// and the partner look-up every editor uses.
#include <algorithm>
#include <vector>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {

// Turns the stored settings of an output channel into device commands and repeats them for the
// monitor outputs that copy it. A sender called with mirror set addresses the channel first;
// ForEachMirror then finds the copies through the monitor map, and the sender's lambda updates
// their profile entries and sends again with mirror off, which ends the recursion after one level.
// Without a device these senders return early, so the mirrors' stored values stay unchanged too.
// The partner look-up is separate and leaves its answer in edit_ for the editors.
int EqualizerManager::GetMonitorChIdx(int row, int channel) const {
  const model::ModelConfig& m = model::CurrentModel();
  if (m.mFIRST_IN_CH_RUN_ON_DSP2 < 1) return -1;
  if (row < 0 || row >= m.mOUT_CHANNEL_MONITOR_NUMBER || row > 1) return -1;
  if (channel < 0 || channel >= m.mOUT_CHANNEL_NUMBER || channel >= 32) return -1;
  const int source = std::clamp(profile_.source, 0, model::kSourceCount - 1);
  // The map is read as rows of 32 entries, so row 1, channel 5 is index 37. The checks above keep
  // the index below 64.
  return profile_.monitorMap[source][row * 32 + channel];
}

bool EqualizerManager::IsMonitorOutput(int channel) const {
  const model::ModelConfig& m = model::CurrentModel();
  // Monitor outputs sit directly after the ordinary ones: with 8 outputs they are 8 and 9. The
  // last test keeps the index within the per-channel arrays.
  return m.mFIRST_IN_CH_RUN_ON_DSP2 >= 1 &&
         (channel == m.mOUT_CHANNEL_NUMBER || channel == m.mOUT_CHANNEL_NUMBER + 1) &&
         channel < model::kMaxOutChannels;
}

namespace {
// Calls `copy` then `send` for every monitor output mirroring `channel`.
template <typename Copy>
void ForEachMirror(const EqualizerManager& manager, int channel, Copy copy) {
  for (int row = 0; row < model::CurrentModel().mOUT_CHANNEL_MONITOR_NUMBER; ++row) {
    const int t = manager.GetMonitorChIdx(row, channel);
    // Drops the -1 of a failed look-up, and also an entry naming an ordinary output, whose own
    // settings the copy would overwrite.
    if (manager.IsMonitorOutput(t)) copy(t);
  }
}
}  // namespace

int EqualizerManager::GetLinkedPartnerChannel(int channel) {
  // Cleared first, so that a look-up without a result cannot leave the previous channel's partner
  // behind.
  edit_.partner = -1;
  edit_.partner_valid = false;
  if (channel < 0 || channel >= model::kMaxEqChannels) return -1;
  const int linked = profile_.linkOutputs[channel];
  // An explicit link wins over a bridge: in link mode 1, channel 2 linked to 6 yields 6 even if 2
  // and 3 are bridged. An unset or out-of-range link falls through to the bridge test.
  if (profile_.linkMode == 1 && linked != -1 && linked >= 0 && linked < model::kMaxOutChannels) {
    edit_.partner = linked;
    edit_.partner_valid = true;
  } else if (IsPairBridged(channel)) {
    edit_.partner = channel ^ 1;
    edit_.partner_valid = true;
  }
  return edit_.partner;
}

void EqualizerManager::SendChType(int channel, int type, bool mirror) {
  if (!edit_.device) return;
  edit_.device->CH_Type_Ctrl(SceneByte(), channel, static_cast<std::uint8_t>(type));
  if (!mirror) return;
  ForEachMirror(*this, channel, [&](int t) {
    profile_.outputs[t] = type;
    SendChType(t, type, false);
  });
}

void EqualizerManager::SendChDelay(int channel, float delay_ms, bool mirror) {
  if (!edit_.device) return;
  edit_.device->Delay_Ctrl(SceneByte(), channel, delay_ms);
  if (!mirror) return;
  ForEachMirror(*this, channel, [&](int t) {
    profile_.outChannels[t].delay = delay_ms;
    SendChDelay(t, delay_ms, false);
  });
}

void EqualizerManager::SendCrossover(int channel, int filter, model::Crossover crossover,
                                     bool mirror) {
  if (!edit_.device || (filter != 1 && filter != 2)) return;
  const model::PassFilter& half = filter == 1 ? crossover.lp : crossover.hp;
  edit_.device->Filter_Ctrl(SceneByte(), channel, filter, half.fs, half.slope, half.type);
  if (!mirror) return;
  ForEachMirror(*this, channel, [&](int t) {
    // The mirror stores both halves although one is sent, so a caller that changed both has to
    // send filter 1 and filter 2, as SendChannel does.
    profile_.outChannels[t].crossover = crossover;
    SendCrossover(t, filter, crossover, false);
  });
}

void EqualizerManager::SendMute(int channel, std::uint8_t mute, bool mirror) {
  if (!edit_.device) return;
  const std::uint8_t v[1] = {mute};
  // The command takes a first and a last channel; passing the same one twice narrows it to the
  // single value in v.
  edit_.device->Mute_Ch_Ctrl(SceneByte(), channel, channel, v);
  if (!mirror) return;
  ForEachMirror(*this, channel, [&](int t) {
    profile_.outChannels[t].mute = mute != 0;
    SendMute(t, mute, false);
  });
}

void EqualizerManager::SendPhase(int channel, std::uint8_t phase, bool mirror) {
  if (!edit_.device) return;
  edit_.device->Phase_Ctrl(SceneByte(), channel, phase);
  if (!mirror) return;
  ForEachMirror(*this, channel, [&](int t) {
    profile_.outChannels[t].phase = phase != 0;
    SendPhase(t, phase, false);
  });
}

void EqualizerManager::SendChTrim(int channel, bool mirror) {
  if (!edit_.device || channel < 0 || channel >= model::kMaxOutChannels) return;
  // The trim goes out with its sign turned: a stored gain of -6.5 is sent as 6.5. Subtracting from
  // 0.0f keeps a gain of 0 a plain zero, where a unary minus would give negative zero.
  const float v[1] = {0.0f - profile_.outChannels[channel].gain};
  edit_.device->Trim_Ctrl(SceneByte(), channel, channel, v);
  if (mirror) CarryChTrimToMirrors(channel);
}

void EqualizerManager::CarryChTrimToMirrors(int channel) {
  if (!edit_.device || channel < 0 || channel >= model::kMaxOutChannels) return;
  ForEachMirror(*this, channel, [&](int t) {
    // Has to be stored before the send, because SendChTrim takes no value and reads the gain from
    // the profile.
    profile_.outChannels[t].gain = profile_.outChannels[channel].gain;
    SendChTrim(t, false);
  });
}

void EqualizerManager::SendOutputBridge() {
  if (!edit_.device) return;
  // One entry per pair: 8 outputs send 4 entries, and an odd last output has none.
  const int pairs = std::clamp(model::CurrentModel().mOUT_CHANNEL_NUMBER / 2, 0, 16);
  edit_.device->Output_Bridge_Ctrl(SceneByte(),
                                   std::span<const std::int32_t>(profile_.bridgeOutputs, pairs));
}

// Every band, both crossover halves and the bypass byte of one channel. A
// band the user switched off stays off: it is sent as it is stored (a
// disabled band goes out with gain 0), never re-enabled behind the user.
void EqualizerManager::SendChannel(int channel) {
  model::EqBand* bands = profile_.GetChannelEqBands(channel);
  // A channel without bands sends nothing at all, not even its crossover or bypass.
  if (!bands || channel >= model::kMaxOutChannels) return;
  const int count = std::min(profile_.GetEqSize(channel), model::kMaxEqBands);
  for (int i = 0; i < count; ++i) {
    const model::EqBand& b = bands[i];
    SendEqBand(channel, i, b.gain, b.q, b.freq, b.enable, b.type, true);
  }
  const model::Crossover crossover = profile_.outChannels[channel].crossover;
  SendCrossover(channel, 1, crossover, true);
  SendCrossover(channel, 2, crossover, true);
  SendEqBypass(channel, profile_.outChannels[channel].bypass, true);
}

void EqualizerManager::SendEqBand(int channel, int band, float gain, float q, int freq,
                                  std::uint8_t enable, std::uint8_t type, bool mirror) {
  if (!edit_.device) return;
  const model::ModelConfig& m = model::CurrentModel();
  const float sent_q = std::clamp(q, m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX);
  // The limits shape only what is sent: an enabled gain of 15 goes out as 12, and a disabled band
  // goes out flat.
  const float sent_gain = enable ? std::clamp(gain, -18.0f, 12.0f) : 0.0f;
  const int sent_freq = std::clamp(freq, m.mEQ_FREQ_MIN, model::kEqFreqMax);
  edit_.device->EQ_Ctrl(SceneByte(), channel, band, sent_freq, sent_q, sent_gain, type);
  if (!mirror) return;
  ForEachMirror(*this, channel, [&](int t) {
    model::EqBand* target = profile_.GetChannelEqBands(t);
    // Leaves the lambda only, so the other monitor row is still visited.
    if (!target || band < 0 || band >= model::kMaxEqBands) return;
    // Stores the values as given, not the limited ones, so a disabled band keeps its gain on the
    // mirror for when it is enabled again.
    target[band] = model::EqBand(gain, q, freq, enable, type);
    SendEqBand(t, band, gain, q, freq, enable, type, false);
  });
}

void EqualizerManager::SendEqBypass(int channel, std::uint8_t bypass, bool mirror) {
  if (!edit_.device) return;
  edit_.device->PEQ_Bypass_Ctrl(SceneByte(), channel, bypass);
  if (!mirror) return;
  ForEachMirror(*this, channel, [&](int t) {
    profile_.outChannels[t].bypass = bypass != 0;
    SendEqBypass(t, bypass, false);
  });
}

}  // namespace velmox::control
