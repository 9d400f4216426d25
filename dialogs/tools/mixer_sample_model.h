// The largest mixer a model may ask for, for the mixer's benchmarks and
// screenshots: 34 A2B inputs by 32 outputs in smaller cells, 12 rows and 16
// columns shown at once.
#pragma once

#include "model/model_config.h"

namespace velmox::dialogs {

inline model::ModelConfig LargestMixerModel() {
  model::ModelConfig m = model::CompiledInModel();
  m.mOUT_CHANNEL_NUMBER = 32;
  m.mMIXER_MAX_OUTPUT_CH = 32;
  m.mMIXER_MAX_INPUT_CH = 34;
  m.mA2B_INPUT_CHANNEL_NUMBER = 34;
  m.mMAX_INPUT_CHANNEL_NUMBER = 34;
  m.mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER = 16;
  m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 12;
  m.mMIXER_CH_WIDTH = 64;
  m.mMIXER_CH_HEIGHT = 40;
  return m;
}

}  // namespace velmox::dialogs
