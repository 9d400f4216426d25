// Small helpers the main-page editing handlers share: control names with an
// index, fixed-point texts, band-type and output-count look-ups.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "model/channel_records.h"
#include "model/model_config.h"
#include "model/profile.h"

namespace velmox::control {

// A skin control name with its index filled in ("eq_freq_%d", 3).
inline std::string Name(const char* format, int n) {
  char text[48];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// `v` with `decimals` digits after the point.
inline std::string Fixed(int decimals, float v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

inline bool IsShelf(int type) {
  return type == model::kEqLowShelf || type == model::kEqHighShelf;
}

// Output channels of the current model that have EQ records.
inline int OutputCount() {
  return std::min(model::CurrentModel().mOUT_CHANNEL_NUMBER, model::kMaxEqChannels);
}

// Background colours of the link group buttons, groups 1 to 6.
inline constexpr std::uint32_t kGroupColors[7] = {0,          0xFF0088FF, 0xFF00AEAE, 0xFF0000E3,
                                                  0xFFFF0000, 0xFFFF8040, 0xFF8600FF};

}  // namespace velmox::control
