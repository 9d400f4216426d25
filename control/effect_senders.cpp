// What the effect windows send through the controller: the noise gate switch,
// one channel's compressor switch and the cross-source automatic record's
// defaults.
#include <algorithm>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {

void EqualizerManager::SendNoiseGate(bool on) {
  profile_.noiseGate = on ? 1 : 0;
  link_->Noise_Gate_Ctrl(on ? 1 : 0, false);
}

void EqualizerManager::SetChCompressor(int channel, bool on) {
  device::DeviceLog("channel %d compressor seleted %d\n", channel, on ? 1 : 0);
  if (channel < 0 || channel >= model::kMaxOutChannels) return;
  profile_.outChannels[channel].compressorOn = on ? 1 : 0;
  const std::uint8_t value[] = {profile_.outChannels[channel].compressorOn};
  link_->Compressor_Ch_Ctrl(static_cast<std::uint8_t>(profile_.scene), 0, channel, channel, value,
                            false);
}

void ApplyCsAutoDefaults(device::CsAutoSettings& record) {
  record.switches.fill(1);
  record.values.fill(1.0f);
  record.mode = 0;
  record.front = 5;
  record.surround = 5;
  record.subwoofer = 5;
}

void EqualizerManager::ResetCsAutoSettings() {
  ApplyCsAutoDefaults(csAutoSettings);
}

}  // namespace velmox::control
