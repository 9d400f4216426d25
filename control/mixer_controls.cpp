// What the mixer window asks of the controller: one input's delay and the
// high-level 16-channel switch.
#include <array>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {

// Sends one input's delay to the device and keeps the 16-channel switch in step between profile_,
// the cached profile of the selected device and the mixer labels. ToggleHiLevel16ChSwitch stores
// the flipped value through SetHiLevel16ChSwitch before it sends, so the device is told what was
// stored. On models without the switch both do nothing.
void EqualizerManager::SendInputDelay(int source, int input, float delay_ms) {
  const std::array<float, 1> delay{delay_ms};
  link_->Input_Delay_Ctrl(static_cast<std::uint8_t>(SceneByte()), static_cast<std::uint8_t>(source),
                          input, input, delay, false);
}

void EqualizerManager::SetHiLevel16ChSwitch(bool on) {
  if (!model::CurrentModel().mSUPPORT_HI_LEVEL_16CH_SWITCH) return;
  profile_.hiLevel16ChSwitch = on ? 1 : 0;
  const std::string key = session_.devices.Selection().key;
  // With no device selected there is no cache entry to update.
  if (!key.empty()) {
    session_.profile_cache.Update(
        key, true, [this](model::Profile& cached) { cached.CopyA2bFields(profile_); });
  }
  if (mixer_input_labels) mixer_input_labels();
}

void EqualizerManager::ToggleHiLevel16ChSwitch() {
  if (!model::CurrentModel().mSUPPORT_HI_LEVEL_16CH_SWITCH) return;
  SetHiLevel16ChSwitch(profile_.hiLevel16ChSwitch == 0);
  link_->Hi_Level_16Ch_Switch_Ctrl(profile_.hiLevel16ChSwitch, false);
}

}  // namespace velmox::control
