// Reading a measurement file of 65,536 points (target: under 20 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "measurement/mdat_reader.h"

namespace velmox::measurement {
namespace {

// Each pass parses the same file again into one document and result that outlive the loop, so the
// point count can be read afterwards.
void BM_ReadMdat65536(benchmark::State& state) {
  const std::string path = std::string(VELMOX_MEASUREMENT_TEST_DATA) + "/large_65536.mdat";
  MeasurementDocument document;
  MdatParseResult result;
  for (auto _ : state) {
    if (!ParseMdatFile(path, &document, &result)) state.SkipWithError(result.message.c_str());
    // Makes the parsed records count as used, since nothing else in the loop reads them.
    benchmark::DoNotOptimize(document.records.data());
  }
  // After a failed parse there may be no record to index, so an empty list reports 0.
  state.counters["points"] = document.records.empty() ? 0 : document.records[0].points.size();
}
BENCHMARK(BM_ReadMdat65536)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmox::measurement
BENCHMARK_MAIN();
