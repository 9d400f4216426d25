// Small helpers the main-page editing handlers share: control names with an
// index, fixed-point texts, band-type and output-count look-ups.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "control/value_edit_rule.h"
#include "model/channel_records.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "model/typed_value.h"
#include "model/unit_text.h"

namespace velmox::control {

// A skin control name with its index filled in ("eq_freq_%d", 3).
inline std::string Name(const char* format, int n) {
  char text[48];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// `v` with `decimals` digits after the point (zero without a sign).
inline std::string Fixed(int decimals, float v) {
  return model::FixedText(v, decimals);
}

// A value typed into an edit of the main page (model/typed_value.h), held
// to +-1e6 so that every later conversion to float or int is defined;
// nullopt when the text is no value (the handler refuses it: nothing is
// sent and the edit shows the value held again).
inline std::optional<double> TypedEditValue(std::string_view text, std::string_view unit) {
  const std::optional<double> v = model::ReadTypedValue(text, unit);
  if (!v) return std::nullopt;
  return std::clamp(*v, -1e6, 1e6);
}
inline std::optional<double> TypedEditValue(std::string_view text, model::Unit unit) {
  return TypedEditValue(text, model::UnitSymbol(unit));
}
// The same for a frequency ("12k", "2k5", "80Hz"), in whole hertz (a
// fraction at the nearest, control/value_edit_rule.h).
inline std::optional<int> TypedEditFrequency(std::string_view text) {
  const std::optional<double> v = model::ReadTypedFrequency(text);
  if (!v) return std::nullopt;
  return static_cast<int>(HeldWhole(std::clamp(*v, -1e6, 1e6)));
}
// The same as the reading of a value edit's rule (control/value_edit_rule.h).
inline std::optional<double> TypedEditHertz(std::string_view text) {
  const std::optional<int> hz = TypedEditFrequency(text);
  if (!hz) return std::nullopt;
  return *hz;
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
