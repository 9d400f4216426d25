// Sample mixer models for the mixer's benchmarks, screenshots and tests.
#pragma once

#include "model/model_config.h"

namespace velmox::dialogs {

// The largest mixer a model may ask for: 34 A2B inputs by 32 outputs in
// smaller cells, 12 rows and 16 columns shown at once.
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

// The compiled-in model with channel names by source area (and so input
// delays) and 24 A2B inputs mixed into the other sources: the high-level
// source gets 18 extra rows, of which the window shows 8 at once.
inline model::ModelConfig MixerWithA2bExtras() {
  model::ModelConfig m = model::CompiledInModel();
  m.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF = true;
  m.mENABLE_A2B_CROSS_SOURCE_MIX = true;
  m.mA2B_INPUT_CHANNEL_NUMBER = 24;
  m.mMAX_INPUT_CHANNEL_NUMBER = 24;
  m.mMIXER_MAX_INPUT_CH = 24;
  m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 8;
  return m;
}

}  // namespace velmox::dialogs
