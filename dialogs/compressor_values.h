// The compressor values both compressor windows accept: what the
// single-channel command (threshold as a level byte from -100.0 dB, times as
// 16-bit milliseconds) and the per-channel command (threshold as a signed
// byte and tenths up to 127.9 dB, attack in 16-bit milliseconds, release in
// tenths of a second up to 255.9 s) carry alike. A threshold (held to tenths
// of a dB) or an attack typed into either window goes out unchanged from the
// other. The release is where the commands differ: the overview holds a
// typed release to whole tenths of a second, which the compressor window
// sends unchanged; a release typed into the compressor window between two
// tenths goes out from the overview, when a value of that channel is changed
// there, cut to the tenth below (250 ms as 0.2 s).
#pragma once

#include "dialogs/value_field.h"

namespace velmox::dialogs {

inline constexpr ValueRange kCompressorThresholdAccepts{-100.0, 127.9};  // dB
inline constexpr ValueRange kCompressorTimeAccepts{0.0, 65535.0};        // ms

}  // namespace velmox::dialogs
