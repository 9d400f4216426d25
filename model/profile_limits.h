// Counts of the current model held within a Profile's capacities, shared by
// the Profile's source files (not part of the layer's interface).
#pragma once

#include <cstdint>

namespace velmox::model {

// mOUT_CHANNEL_NUMBER held within 0..34.
int ClampedOutCount();
// Mixer rows (mMIXER_MAX_INPUT_CH + mSPLIT_CROSS_SOURCE_MIX_CH) within 0..34.
int ClampedMixerRows();
// Mix volume of input row `row` at output `out` under routing mask `mask`:
// 0 when the row's bit is clear (rows from 32 on count as clear), else 100,
// or mLESS_PERCENT for subwoofer outputs when the model says so.
std::int32_t MixVolumeForRow(std::int32_t mask, int row, int out);

}  // namespace velmox::model
