// Imported room measurements: one measured response per record, all records
// of one measurement file in a document. Plain values with copy semantics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmox::measurement {

// One point of a response; 16 bytes (two doubles) in the smoothing cache.
struct MeasurementPoint {
  double frequency = 0.0;  // Hz, greater than 0
  double value = 0.0;      // dB SPL as measured, or a smoothed level
};

struct MeasurementRecord {
  std::string name;       // the file's short description, raw modified UTF-8
  std::string notes;      // HTML notes of this measurement, or empty
  std::int64_t date = 0;  // ms since 1970-01-01 UTC; 0 when unknown
  std::int32_t sampleRate = 48000;
  double startFreq = 0.0;
  double endFreq = 0.0;
  double freqStep = 0.0;  // meaningful for linear spacing only
  bool logSpaced = false;
  std::vector<MeasurementPoint> points;
};

struct MeasurementDocument {
  std::string title;  // the file's header string
  std::string notes;  // the first text beginning with "Notes:", or empty
  std::vector<MeasurementRecord> records;
};

}  // namespace velmox::measurement
