// The EQ chart's work after an edit: the EQ-plus-crossover magnitude and
// phase curves of every output channel of the compiled-in model (31 bands,
// high-pass and low-pass each) on the 512-point grid.
//
// What one round of BM_ChannelCurvesAllChannels measures: one band of one
// channel moves by a quarter dB (a drag; round by round every band of every
// channel in turn), then every channel's curve is computed again, as the
// main window redraws the chart. The curve remembers each channel's section
// designs, so it designs only the edited band; then it multiplies every
// section into two running complex products at every point, 26
// floating-point operations per section and point (the numerator and
// denominator polynomials, 14; two complex multiplications, 12), with its
// guards where they can fire and its renormalisation, and turns the
// products into decibels and a phase (a logarithm and an arctangent per
// point).
//
// The floor does the same edit and the least work the result needs: it
// designs the edited band too (its other sections are designed before the
// timing), then runs the 26-operation arithmetic alone on 4-wide vectors,
// points outer and sections inner, a block of eight points holding its
// running products in registers across all sections; no guards,
// renormalisation, logarithm or arctangent. Its products are checked
// against the curve's decibels before and after the timed rounds, and it
// is timed in rounds alternating with the curve's (A B A B), so both see
// the same machine. The target is within 1.3 times the floor.
//
// Reported per 8-channel update: the time, the best round ("best_us"), the
// effective GFLOP/s, the floor's best round ("floor_us", "floor_GFLOP"),
// the best round's multiple of the floor's best ("x_floor") and the median
// of the rounds' own multiples ("x_floor_median").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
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

constexpr double kFlopsPerSectionPoint = 26.0;

// A channel's sections as the curve multiplies them: the active pass filter
// sections, then every enabled band not at exactly 0 dB.
struct ChannelBiquads {
  std::vector<Biquad> biquads;
  std::vector<int> bandSection;  // per band, its index in `biquads` (-1: none)
};

ChannelBiquads DesignChannel(const Profile& p, int ch) {
  const Crossover& x = p.outChannels[ch].crossover;
  ChannelBiquads out;
  std::array<Biquad, 4> designed;
  if (!x.hp.bypass) {
    const int n = DesignPassSections(kHighPass, x.hp.fs, x.hp.slope, x.hp.type, designed);
    out.biquads.insert(out.biquads.end(), designed.begin(), designed.begin() + n);
  }
  if (!x.lp.bypass) {
    const int n = DesignPassSections(kLowPass, x.lp.fs, x.lp.slope, x.lp.type, designed);
    out.biquads.insert(out.biquads.end(), designed.begin(), designed.begin() + n);
  }
  const EqBand* bands = p.GetChannelEqBands(ch);
  for (int b = 0; b < p.GetEqSize(ch); ++b) {
    if (!bands[b].enable || bands[b].gain == 0) {
      out.bandSection.push_back(-1);
      continue;
    }
    out.bandSection.push_back(static_cast<int>(out.biquads.size()));
    out.biquads.push_back(
        EqBandBiquad(48000, bands[b].freq, HoldBandGain(bands[b].gain), bands[b].q, bands[b].type));
  }
  return out;
}

// The floor: the 26-operation arithmetic alone, on 4-wide double vectors,
// for the channel's real sections at the chart's points. Points outer and
// sections inner: a block of eight points keeps its running numerator and
// denominator products in registers across every section, so a section
// costs its arithmetic and the loads of its coefficients and the block's
// grid values, nothing more. No guards, renormalisation, logarithm or
// phase; of the design, only the edited band's (FloorSections::Redesign).
// Leaves the products in `out` (pr, pi, qr, qi per point) so the
// run can check them against the curve. Loads through V4 need no
// alignment and may alias the doubles.
using V4 = double __attribute__((vector_size(32), aligned(8), may_alias));

struct FloorSections {
  std::vector<double> b0, b1, b2, a1, a2;
  std::vector<int> bandSection;  // per band, its section's index (-1: none)
  explicit FloorSections(const ChannelBiquads& channel) : bandSection(channel.bandSection) {
    for (const Biquad& bq : channel.biquads) {
      b0.push_back(bq.b[0]);
      b1.push_back(bq.b[1]);
      b2.push_back(bq.b[2]);
      a1.push_back(bq.a[1]);
      a2.push_back(bq.a[2]);
    }
  }
  // An edited band designed again, as the curve does.
  void Redesign(int band, const EqBand& values) {
    const int s = bandSection[band];
    const Biquad bq =
        EqBandBiquad(48000, values.freq, HoldBandGain(values.gain), values.q, values.type);
    b0[s] = bq.b[0];
    b1[s] = bq.b[1];
    b2[s] = bq.b[2];
    a1[s] = bq.a[1];
    a2[s] = bq.a[2];
  }
  int size() const { return static_cast<int>(b0.size()); }
};

struct FloorProducts {
  std::vector<double> pr, pi, qr, qi;
  explicit FloorProducts(std::size_t n) : pr(n), pi(n), qr(n), qi(n) {}
};

template <typename T>
inline V4* Vectors(T* doubles) {
  return reinterpret_cast<V4*>(const_cast<double*>(doubles));
}

// Inlined into each of the two entry points below, so it is compiled for
// each one's instruction set.
__attribute__((always_inline)) inline void FloorKernelBody(const FloorSections& k,
                                                           const ResponseGrid& grid,
                                                           FloorProducts& out) {
  const std::size_t n = grid.padded_size();
  const int count = k.size();
  for (std::size_t i = 0; i < n; i += 8) {
    const V4 *c1 = Vectors(grid.c1() + i), *s1 = Vectors(grid.s1() + i),
             *c2 = Vectors(grid.c2() + i), *s2 = Vectors(grid.s2() + i);
    V4 pr[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}}, pi[2] = {}, qr[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}},
       qi[2] = {};
    for (int s = 0; s < count; ++s) {
      const double b0 = k.b0[s], b1 = k.b1[s], b2 = k.b2[s], a1 = k.a1[s], a2 = k.a2[s];
#pragma GCC unroll 2
      for (int v = 0; v < 2; ++v) {
        const V4 nr = b0 + b1 * c1[v] + b2 * c2[v], ni = b1 * s1[v] + b2 * s2[v];
        const V4 dr = 1.0 + a1 * c1[v] + a2 * c2[v], di = a1 * s1[v] + a2 * s2[v];
        const V4 npr = pr[v] * nr - pi[v] * ni;
        pi[v] = pr[v] * ni + pi[v] * nr;
        pr[v] = npr;
        const V4 nqr = qr[v] * dr - qi[v] * di;
        qi[v] = qr[v] * di + qi[v] * dr;
        qr[v] = nqr;
      }
    }
    for (int v = 0; v < 2; ++v) {
      Vectors(&out.pr[i])[v] = pr[v];
      Vectors(&out.pi[i])[v] = pi[v];
      Vectors(&out.qr[i])[v] = qr[v];
      Vectors(&out.qi[i])[v] = qi[v];
    }
  }
}

__attribute__((target("avx2,fma"))) void FloorKernelAvx(const FloorSections& k,
                                                        const ResponseGrid& grid,
                                                        FloorProducts& out) {
  FloorKernelBody(k, grid, out);
}
void FloorKernelPlain(const FloorSections& k, const ResponseGrid& grid, FloorProducts& out) {
  FloorKernelBody(k, grid, out);
}

bool FloorHasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

void RunFloor(const std::vector<FloorSections>& channels, const ResponseGrid& grid,
              FloorProducts& out) {
  static const bool avx = FloorHasAvx2();
  for (const FloorSections& k : channels)
    avx ? FloorKernelAvx(k, grid, out) : FloorKernelPlain(k, grid, out);
}

// The largest difference in dB between the floor's products and the
// curve's magnitudes, over the points of the last channel the floor ran:
// the floor computes what the curve computes. Points the curve floors
// (a high-pass's exact zero at 0 Hz) have no level to compare.
double FloorDifferenceDb(const FloorProducts& f, std::span<const double> mag) {
  double worst = 0.0;
  for (std::size_t i = 0; i < mag.size(); ++i) {
    const double pp = f.pr[i] * f.pr[i] + f.pi[i] * f.pi[i];
    const double qq = f.qr[i] * f.qr[i] + f.qi[i] * f.qi[i];
    if (mag[i] <= -300.0) continue;
    const double db = pp > 0.0 && qq > 0.0 ? 10.0 * std::log10(pp / qq) : -1e9;
    worst = std::max(worst, std::fabs(db - mag[i]));
  }
  return worst;
}

// Seconds per 8-channel update, and the same for the floor, measured in
// alternating rounds (A B A B) so both see the same machine; the best round
// of each, so each is what the machine can do.
struct Timed {
  double curve_s = 1e9, floor_s = 1e9;
  std::vector<double> ratios;  // each round's update over the floor run after it
};

// The same curves through the one-pass channel curve; argument 1 picks the
// kernel (0 the one the processor gets, 1 the portable one). The floor is
// timed in rounds alternating with the curve's own.
void BM_ChannelCurvesAllChannels(benchmark::State& state) {
  auto p = BusyProfile(static_cast<int>(state.range(0)));
  const CurveKernel kernel = state.range(1) == 0 ? CurveKernel::kAuto : CurveKernel::kPortable;
  const ResponseGrid& grid = ResponseGrid::Chart();
  const int channels = CurrentModel().mOUT_CHANNEL_NUMBER;
  double flops = 0.0;
  std::vector<FloorSections> floorChannels;
  for (int ch = 0; ch < channels; ++ch) {
    floorChannels.emplace_back(DesignChannel(*p, ch));
    flops += kFlopsPerSectionPoint * floorChannels.back().size() * kChartPoints;
  }
  FloorProducts floorOut(grid.padded_size());
  auto update = [&] {
    for (int ch = 0; ch < channels; ++ch) {
      ComputeChannelCurve(grid, p->outChannels[ch].crossover, p->GetChannelEqBands(ch),
                          p->GetEqSize(ch), false, p->curveMag[ch], p->curvePhase[ch], kernel);
    }
    benchmark::DoNotOptimize(p->curveMag[0][100]);
  };
  const double difference = (RunFloor(floorChannels, grid, floorOut), update(),
                             FloorDifferenceDb(floorOut, p->curveMag[channels - 1]));
  if (difference > 1e-6) {
    state.SkipWithError("the floor's products differ from the curve's magnitudes");
    return;
  }
  // Before every update one band of one channel moves by a quarter dB, as
  // in a drag: round by round every band of every channel in turn, up on
  // one pass over them and back down on the next, so each edit gives the
  // band a value the curve has not just designed.
  std::int64_t edits = 0;
  auto edit = [&] {
    const int ch = static_cast<int>(edits % channels);
    const int band = static_cast<int>(edits / channels % p->GetEqSize(ch));
    const bool up = edits / (channels * p->GetEqSize(ch)) % 2 == 0;
    EqBand& values = p->GetChannelEqBands(ch)[band];
    values.gain += up ? 0.25f : -0.25f;
    ++edits;
    return std::pair{ch, band};
  };
  Timed best;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    const auto [ch, band] = edit();
    const auto t0 = Clock::now();
    update();
    const double curve_s = seconds(t0);
    best.curve_s = std::min(best.curve_s, curve_s);
    state.PauseTiming();
    const auto t1 = Clock::now();
    // The floor designs the edited band too: the curve's only design work.
    floorChannels[ch].Redesign(band, p->GetChannelEqBands(ch)[band]);
    RunFloor(floorChannels, grid, floorOut);
    benchmark::DoNotOptimize(floorOut.pr[0]);
    const double floor_s = seconds(t1);
    best.floor_s = std::min(best.floor_s, floor_s);
    best.ratios.push_back(curve_s / floor_s);
    state.ResumeTiming();
  }
  // Still the same curves after all the edits.
  RunFloor(floorChannels, grid, floorOut);
  update();
  if (FloorDifferenceDb(floorOut, p->curveMag[channels - 1]) > 1e-6) {
    state.SkipWithError("after the edits the floor's products differ from the curve's magnitudes");
    return;
  }
  state.counters["curves/s"] = benchmark::Counter(static_cast<double>(channels),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["GFLOP"] =
      benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["best_us"] = best.curve_s * 1e6;
  state.counters["floor_us"] = best.floor_s * 1e6;
  state.counters["floor_GFLOP"] = flops * 1e-9 / best.floor_s;
  state.counters["floor_dB_diff"] = difference;
  // The best update over the best floor run, both from the same rounds.
  state.counters["x_floor"] = best.curve_s / best.floor_s;
  // The median of the rounds' own ratios, each from a pair of neighbouring
  // runs.
  std::nth_element(best.ratios.begin(), best.ratios.begin() + best.ratios.size() / 2,
                   best.ratios.end());
  state.counters["x_floor_median"] = best.ratios[best.ratios.size() / 2];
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
