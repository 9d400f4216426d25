// The compressor values both compressor windows accept: what the
// single-channel command (threshold as a level byte from -100.0 dB, times as
// 16-bit milliseconds) and the per-channel command (threshold as a signed
// byte and tenths up to 127.9 dB, attack in 16-bit milliseconds, release in
// tenths of a second up to 255.9 s) carry alike. A threshold (held to tenths
// of a dB) or an attack typed into either window goes out unchanged from the
// other. The release is where the commands differ: the overview holds a
// typed release to whole tenths of a second, which the compressor window
// sends unchanged; a release typed into the compressor window between two
// tenths shows in the overview, and goes out from it when a value of that
// channel is changed there, rounded to the nearest tenth (250 ms as
// 300 ms, 0.3 s), while the compressor window keeps and sends it as typed.
// The ratio and the knee are the compressor window's alone: a byte and a
// tenths digit, the ratio from 1.0:1 (below it is no compression) to 255.9:1
// (beyond its slider's 20:1, so a stored ratio of 100 shows as it is).
#pragma once

#include "dialogs/value_field.h"

namespace velmox::dialogs {

inline constexpr ValueRange kCompressorThresholdAccepts{-100.0, 127.9};  // dB
inline constexpr ValueRange kCompressorTimeAccepts{0.0, 65535.0};        // ms

}  // namespace velmox::dialogs
