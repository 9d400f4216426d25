// Constants shared by the windows that show delays and frequency bands.
#pragma once

#include <array>

namespace velmox::ui {

inline constexpr float DELAY_INCH_PER_CM = 0.3937f;  // inches per centimetre
inline constexpr float DELAY_CM_PER_MS = 34.0f;      // sound travel per millisecond
inline constexpr float DELAY_MAX_MS = 15.0f;         // longest delay
inline constexpr float DELAY_INCH_PER_MS = DELAY_CM_PER_MS * DELAY_INCH_PER_CM;
inline constexpr float DELAY_MAX_CM = DELAY_MAX_MS * DELAY_CM_PER_MS;
inline constexpr float DELAY_MAX_INCH = DELAY_MAX_MS * DELAY_INCH_PER_MS;

// Third-octave centre frequencies in Hz (31.5 Hz kept as 31).
inline constexpr std::array<int, 31> ThirdOctaveFreqs = {
    20,  25,   31,   40,   50,   63,   80,   100,  125,  160,  200,  250,   315,   400,   500,  630,
    800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

}  // namespace velmox::ui
