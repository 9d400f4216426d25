// Smoothing a long measurement and fitting filters to a car cabin's response.
#include <benchmark/benchmark.h>

#include <vector>

#include "measurement/auto_eq_fitter.h"
#include "measurement/response_math.h"
#include "tests/measurement/cabin_response.h"

namespace velmox::measurement {
namespace {

// Target: under 20 ms per smoothing of 65,536 points. Peak pass over half
// the width, mean pass over the width, like the default 0.625 / 1.25 octaves.
void BM_Smooth65536(benchmark::State& state, double octaves) {
  const auto points = testing::CabinResponse(65536);
  std::vector<MeasurementPoint> out(points.size());
  const SmoothingWidths widths{octaves / 2.0, octaves};
  for (auto _ : state) {
    if (SmoothResponse(points.data(), points.size(), widths, out.data()) != 0) {
      state.SkipWithError("smoothing failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK_CAPTURE(BM_Smooth65536, third_octave, 1.0 / 3.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Smooth65536, sixth_octave, 1.0 / 6.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Smooth65536, twelfth_octave, 1.0 / 12.0)->Unit(benchmark::kMillisecond);

// Target: a 31-band fit on the 600-point grid under 500 ms.
void BM_Fit(benchmark::State& state) {
  const auto raw = testing::CabinResponse(4096);
  std::vector<MeasurementPoint> smoothed(raw.size());
  SmoothResponse(raw.data(), raw.size(), SmoothingWidths{1.0 / 12.0, 1.0 / 6.0}, smoothed.data());
  AutoEqParams params;
  params.maxBands = static_cast<int>(state.range(0));
  params.stopRmsDb = 0.0;  // place every band the error allows
  AutoEqBand bands[31];
  AutoEqStats stats;
  for (auto _ : state) {
    if (AutoEqFit(smoothed.data(), smoothed.size(), &params, bands, 31, &stats) != 0) {
      state.SkipWithError("fit failed");
    }
  }
  state.counters["bands"] = stats.bandCount;
  state.counters["rms_before"] = stats.rmsBefore;
  state.counters["rms_after"] = stats.rmsAfter;
}
BENCHMARK(BM_Fit)->Arg(10)->Arg(31)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmox::measurement
