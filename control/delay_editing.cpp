// Channel delay: one channel's delay stored, shown and sent.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "control/equalizer_manager.h"
#include "model/model_config.h"

namespace velmox::control {

void EqualizerManager::ApplyChDelay(int channel, float delay_ms, bool send) {
  if (channel < 0 ||
      channel >= std::min(model::CurrentModel().mOUT_CHANNEL_NUMBER, model::kMaxOutChannels))
    return;
  const float ms = std::clamp(delay_ms, 0.0f, model::CurrentModel().mMAX_DELAY_MS);
  profile_.outChannels[channel].delay = ms;
  if (EditControls* c = edit_.controls) {
    char name[48];
    std::snprintf(name, sizeof name, "slider_ch_delay_%d", channel);
    if (c->Has(name)) c->SetSliderValue(name, static_cast<int>(std::lround(ms * 1000.0f)));
    char text[32];
    std::snprintf(text, sizeof text, "%.3fms", ms);
    std::snprintf(name, sizeof name, "edit_ch_delay_%d", channel);
    c->SetText(name, text);
  }
  if (send) SendChDelay(channel, ms, true);
}

}  // namespace velmox::control
