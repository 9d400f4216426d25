// Parameters, fitted filters and statistics of the automatic EQ, and the
// status codes its numerical functions return.
#pragma once

#include <cstdint>

namespace velmox::measurement {

inline constexpr int kAutoEqOk = 0;
inline constexpr int kAutoEqMissingArgument = -1;
inline constexpr int kAutoEqInvalidValue = -2;
inline constexpr int kAutoEqOutOfMemory = -3;
inline constexpr int kAutoEqNumericalFailure = -5;

struct AutoEqParams {
  double sampleRate = 48000.0;
  double targetDb = 80.0;
  double minFreq = 20.0;
  double maxFreq = 20000.0;
  std::int32_t points = 600;  // size of the log-spaced fitting grid
  std::int32_t maxBands = 31;
  double minGainDb = -18.0;
  double maxGainDb = 12.0;
  double minQ = 0.404;
  double maxQ = 8.0;
  double stopRmsDb = 0.8;          // placing stops at or below this RMS error
  double minImprovementDb = 0.01;  // a new filter must gain at least this
  std::int32_t refineIterations = 12;
  std::int32_t finalIterations = 24;
};

// One fitted peaking filter.
struct AutoEqBand {
  double frequency = 0.0;  // Hz
  double q = 0.0;
  double gain = 0.0;      // dB
  std::int32_t kind = 0;  // always 0: peaking
  std::int32_t enabled = 0;
};

// Residual = target - (measured level + filters' response).
struct AutoEqStats {
  std::int32_t status = 0;
  std::int32_t bandCount = 0;
  double rmsBefore = 0.0;
  double rmsAfter = 0.0;
  double maxAbsResidual = 0.0;
  double maxResidual = 0.0;  // 0 when no residual is positive
  double minResidual = 0.0;  // 0 when no residual is negative
  double maxGain = 0.0;      // 0 when no gain is positive
  double minGain = 0.0;      // 0 when no gain is negative
  double maxQ = 0.0;         // 0 without filters
};

// Writes the defaults above; null is ignored.
void AutoEqDefaultParams(AutoEqParams* params);

}  // namespace velmox::measurement
