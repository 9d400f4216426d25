// The compressor values both compressor windows accept: what the
// single-channel command (threshold as a level byte from -100.0 dB, times as
// 16-bit milliseconds) and the per-channel command (threshold as a signed
// byte and tenths up to 127.9 dB, attack in 16-bit milliseconds, release in
// tenths of a second up to 255.9 s) carry alike. A value typed into either
// window goes out unchanged from the other.
#pragma once

#include "dialogs/value_field.h"

namespace velmox::dialogs {

inline constexpr ValueRange kCompressorThresholdAccepts{-100.0, 127.9};  // dB
inline constexpr ValueRange kCompressorTimeAccepts{0.0, 65535.0};        // ms

}  // namespace velmox::dialogs
