// The EQ chart's work after an edit: the EQ-plus-crossover magnitude and
// phase curves of every output channel of the compiled-in model (31 bands,
// high-pass and low-pass each) on the 512-point grid.
//
// The one-pass curve multiplies every section into two running complex
// products at every point: 26 floating-point operations per section and
// point (the numerator and denominator polynomials, 14; two complex
// multiplications, 12). Its floor is a bare vectorised kernel doing just
// that arithmetic for the same sections and points, timed in the same run
// ("floor_us", "floor_GFLOP"); the target is within 1.3 times the floor.
// Reported per 8-channel update: the time, the effective GFLOP/s and the
// multiple of the floor ("x_floor").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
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

// The floor's arithmetic on 4-wide double vectors: for every section, the
// numerator and the denominator at every point (7 operations each, from
// the point's cos w, sin w, cos 2w, sin 2w) multiplied into the running
// products (6 each). Nothing else: no design, no logarithm, no phase.
// Loads and stores through it need no alignment and may alias the doubles.
using V4 = double __attribute__((vector_size(32), aligned(8), may_alias));

struct FloorData {
  std::vector<double> c1, s1, c2, s2, nr, ni, dr, di;
  explicit FloorData(std::size_t points)
      : c1(points),
        s1(points),
        c2(points),
        s2(points),
        nr(points),
        ni(points),
        dr(points),
        di(points) {
    for (std::size_t i = 0; i < points; ++i) {
      const double w = 3.14159 * static_cast<double>(i) / static_cast<double>(points);
      c1[i] = std::cos(w);
      s1[i] = std::sin(w);
      c2[i] = std::cos(2 * w);
      s2[i] = std::sin(2 * w);
    }
  }
};

inline V4& At(std::vector<double>& v, std::size_t i) {
  return *reinterpret_cast<V4*>(v.data() + i);
}

// Inlined into each of the two entry points below, so it is compiled for
// each one's instruction set.
__attribute__((always_inline)) inline void FloorKernelBody(FloorData& d, int sections) {
  const std::size_t n = d.c1.size();
  std::fill(d.nr.begin(), d.nr.end(), 1.0);
  std::fill(d.ni.begin(), d.ni.end(), 0.0);
  std::fill(d.dr.begin(), d.dr.end(), 1.0);
  std::fill(d.di.begin(), d.di.end(), 0.0);
  for (int s = 0; s < sections; ++s) {
    const double b0 = 1.0 + 1e-3 * s, b1 = -1.9, b2 = 0.95, a1 = -1.8, a2 = 0.9;
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
      const V4 c1 = At(d.c1, i), s1 = At(d.s1, i), c2 = At(d.c2, i), s2 = At(d.s2, i);
      const V4 xr = b0 + b1 * c1 + b2 * c2;
      const V4 xi = -(b1 * s1 + b2 * s2);
      const V4 yr = 1.0 + a1 * c1 + a2 * c2;
      const V4 yi = -(a1 * s1 + a2 * s2);
      const V4 pr = At(d.nr, i), pi = At(d.ni, i), qr = At(d.dr, i), qi = At(d.di, i);
      At(d.nr, i) = pr * xr - pi * xi;
      At(d.ni, i) = pr * xi + pi * xr;
      At(d.dr, i) = qr * yr - qi * yi;
      At(d.di, i) = qr * yi + qi * yr;
    }
  }
}

__attribute__((target("avx2,fma"))) void FloorKernelAvx(FloorData& d, int sections) {
  FloorKernelBody(d, sections);
}
void FloorKernelPlain(FloorData& d, int sections) {
  FloorKernelBody(d, sections);
}

// Seconds the floor kernel takes for `sections` sections per channel
// (summed over the channels) on the chart's points: the best of a few
// timed rounds, so the floor is what the machine can do.
double FloorSeconds(const std::vector<int>& sections) {
  FloorData data(kChartPoints);
  const bool avx = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  double best = 1e9;
  for (int round = 0; round < 20; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int rep = 0; rep < 10; ++rep) {
      for (int count : sections) avx ? FloorKernelAvx(data, count) : FloorKernelPlain(data, count);
      benchmark::DoNotOptimize(data.nr[0]);
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 10;
    best = std::min(best, s);
  }
  return best;
}

// The same curves through the one-pass channel curve; argument 1 picks the
// kernel (0 the one the processor gets, 1 the portable one).
void BM_ChannelCurvesAllChannels(benchmark::State& state) {
  auto p = BusyProfile(static_cast<int>(state.range(0)));
  const CurveKernel kernel = state.range(1) == 0 ? CurveKernel::kAuto : CurveKernel::kPortable;
  const ResponseGrid& grid = ResponseGrid::Chart();
  const int channels = CurrentModel().mOUT_CHANNEL_NUMBER;
  double flops = 0.0;
  std::vector<int> sections;
  for (int ch = 0; ch < channels; ++ch) {
    sections.push_back(ChannelSections(*p, ch));
    flops += kFlopsPerSectionPoint * sections.back() * kChartPoints;
  }
  const double floor_s = FloorSeconds(sections);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int ch = 0; ch < channels; ++ch) {
      ComputeChannelCurve(grid, p->outChannels[ch].crossover, p->GetChannelEqBands(ch),
                          p->GetEqSize(ch), false, p->curveMag[ch], p->curvePhase[ch], kernel);
    }
    benchmark::DoNotOptimize(p->curveMag[0][100]);
  }
  const double update_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["curves/s"] = benchmark::Counter(static_cast<double>(channels),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["GFLOP"] =
      benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["floor_us"] = floor_s * 1e6;
  state.counters["floor_GFLOP"] = flops * 1e-9 / floor_s;
  // Time per update over the bare kernel's time for the same operations.
  state.counters["x_floor"] = update_s / floor_s;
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
