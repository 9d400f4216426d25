// Measurement files: any bytes either fail with a code and a message or
// give records that keep the reader's promises (two or more points, finite
// values, strictly rising frequencies above 0).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "measurement/mdat_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::measurement;
  MeasurementDocument document;
  MdatParseResult result;
  if (!ParseMdatBytes(std::span(data, size), &document, &result)) {
    if (result.code < 1 || result.code > 5 || result.message.empty()) std::abort();
    return 0;
  }
  if (result.code != 0 || document.records.empty()) std::abort();
  for (const MeasurementRecord& record : document.records) {
    if (record.points.size() < 2 || record.name.empty() || record.sampleRate <= 0) std::abort();
    double previous = 0.0;
    for (const MeasurementPoint& p : record.points) {
      if (!std::isfinite(p.frequency) || !std::isfinite(p.value) || !(p.frequency > previous)) {
        std::abort();
      }
      previous = p.frequency;
    }
  }
  return 0;
}
