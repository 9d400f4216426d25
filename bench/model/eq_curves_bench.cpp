// The EQ chart's work after an edit: the EQ-plus-crossover magnitude and
// phase curves of every output channel of the compiled-in model (31 bands,
// high-pass and low-pass each) on the 512-point grid.
//
// The one-pass curve multiplies every section into two running complex
// products at every point: 26 floating-point operations per section and
// point (the numerator and denominator polynomials, 14; two complex
// multiplications, 12). Its arithmetic floor is that count at 16 GFLOP/s,
// one AVX2 core; the target is within 1.3 times the floor. Reported per
// 8-channel update: the time, the effective GFLOP/s and the multiple of
// the floor ("x_floor").
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "model/channel_curve.h"
#include "model/conversions.h"
#include "model/crossover_math.h"
#include "model/filter_math.h"
#include "model/model_config.h"
#include "model/profile.h"

namespace velmox::model {
namespace {

// Every channel busy: all bands with a gain (a few shelves and an all-pass),
// both pass filters on.
std::unique_ptr<Profile> BusyProfile(int passOrder) {
  auto p = std::make_unique<Profile>();
  const int channels = CurrentModel().mOUT_CHANNEL_NUMBER;
  for (int ch = 0; ch < channels; ++ch) {
    ChannelSettings& c = p->outChannels[ch];
    c.bypass = 0;
    c.crossover = Crossover(40 + 10 * ch, 2, passOrder, 8000 + 500 * ch, 2, passOrder);
    EqBand* bands = p->GetChannelEqBands(ch);
    for (int b = 0; b < c.eqSize; ++b) {
      bands[b].gain = static_cast<float>(((b * 7 + ch) % 13) - 6) + 0.5f;
      bands[b].q = 0.7f + 0.3f * static_cast<float>(b % 9);
      bands[b].type =
          b == 0 ? kEqLowShelf : (b == 30 ? kEqHighShelf : (b == 15 ? kEqAllPass : kEqPeaking));
    }
  }
  return p;
}

// The curves of one channel as the EQ view composes them from the
// per-band functions: high-pass + low-pass + every band, phase wrapped.
void ComposedChannelCurve(const Profile& p, int ch, std::span<const double> grid,
                          std::span<double> mag, std::span<double> phase,
                          std::vector<double>& work1, std::vector<double>& work2) {
  const Crossover& x = p.outChannels[ch].crossover;
  std::fill(mag.begin(), mag.end(), 0.0);
  std::fill(phase.begin(), phase.end(), 0.0);
  auto add = [&] {
    for (int i = 0; i < kChartPoints; ++i) {
      mag[i] += work1[i];
      phase[i] += work2[i];
    }
  };
  if (!x.GetHpBypass()) {
    PassFilterResponse(2, 48000, x.GetHpFreq(), x.GetHpSlope(), x.GetHpType(), grid, work1, work2);
    add();
  }
  if (!x.GetLpBypass()) {
    PassFilterResponse(kLowPass, 48000, x.GetLpFreq(), x.GetLpSlope(), x.GetLpType(), grid, work1,
                       work2);
    add();
  }
  const EqBand* bands = p.GetChannelEqBands(ch);
  for (int b = 0; b < p.GetEqSize(ch); ++b) {
    const EqBand& band = bands[b];
    EqBandResponse(48000, band.freq, band.enable ? band.gain : 0.0, band.q, grid, work1, work2,
                   band.type);
    add();
  }
  for (double& v : phase) v = WrapPhase(v);
}

void BM_ComposedCurvesAllChannels(benchmark::State& state) {
  auto p = BusyProfile(static_cast<int>(state.range(0)));
  std::vector<double> grid(kChartPoints), work1(kChartPoints), work2(kChartPoints);
  LogFrequencyGrid(48000, grid);
  const int channels = CurrentModel().mOUT_CHANNEL_NUMBER;
  for (auto _ : state) {
    for (int ch = 0; ch < channels; ++ch) {
      ComposedChannelCurve(*p, ch, grid, p->curveMag[ch], p->curvePhase[ch], work1, work2);
    }
    benchmark::DoNotOptimize(p->curveMag[0][100]);
  }
  state.counters["curves/s"] = benchmark::Counter(static_cast<double>(channels),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ComposedCurvesAllChannels)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// Sections the one-pass curve multiplies for a channel: the active pass
// filter sections and every band not at exactly 0 dB.
int ChannelSections(const Profile& p, int ch) {
  const Crossover& x = p.outChannels[ch].crossover;
  std::array<Biquad, 4> designed;
  int sections = 0;
  if (!x.hp.bypass)
    sections += DesignPassSections(kHighPass, x.hp.fs, x.hp.slope, x.hp.type, designed);
  if (!x.lp.bypass)
    sections += DesignPassSections(kLowPass, x.lp.fs, x.lp.slope, x.lp.type, designed);
  const EqBand* bands = p.GetChannelEqBands(ch);
  for (int b = 0; b < p.GetEqSize(ch); ++b)
    sections += bands[b].enable && bands[b].gain != 0 ? 1 : 0;
  return sections;
}

constexpr double kFlopsPerSectionPoint = 26.0;
constexpr double kFloorFlopsPerSecond = 16e9;

// The same curves through the one-pass channel curve; argument 1 picks the
// kernel (0 the one the processor gets, 1 the portable one).
void BM_ChannelCurvesAllChannels(benchmark::State& state) {
  auto p = BusyProfile(static_cast<int>(state.range(0)));
  const CurveKernel kernel = state.range(1) == 0 ? CurveKernel::kAuto : CurveKernel::kPortable;
  const ResponseGrid& grid = ResponseGrid::Chart();
  const int channels = CurrentModel().mOUT_CHANNEL_NUMBER;
  double flops = 0.0;
  for (int ch = 0; ch < channels; ++ch) {
    flops += kFlopsPerSectionPoint * ChannelSections(*p, ch) * kChartPoints;
  }
  for (auto _ : state) {
    for (int ch = 0; ch < channels; ++ch) {
      ComputeChannelCurve(grid, p->outChannels[ch].crossover, p->GetChannelEqBands(ch),
                          p->GetEqSize(ch), false, p->curveMag[ch], p->curvePhase[ch], kernel);
    }
    benchmark::DoNotOptimize(p->curveMag[0][100]);
  }
  state.counters["curves/s"] = benchmark::Counter(static_cast<double>(channels),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["GFLOP"] =
      benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  // Time per update over the floor's time for the same operations.
  state.counters["x_floor"] = benchmark::Counter(
      flops / kFloorFlopsPerSecond,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChannelCurvesAllChannels)
    ->ArgNames({"order", "portable"})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmox::model

BENCHMARK_MAIN();
