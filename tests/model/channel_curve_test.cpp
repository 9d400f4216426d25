/*
 * Compares the channel curve computed in one pass with a slow reference that adds up the separate
 * filter and band responses. The reference is built by ComposedCurve, the inputs mostly by
 * BusyBands, and both results are compared point by point for the kernels that this processor can
 * run. One test feeds extreme settings, another edits a single channel in place between
 * evaluations, and the last two cover grid lengths and the chart grid itself. Levels are in dB, so
 * stages in series add; phases are compared modulo a full turn.
 */
#include "model/channel_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "model/conversions.h"
#include "model/crossover_math.h"
#include "model/filter_math.h"

namespace velmox::model {
namespace {

constexpr double kPi = std::numbers::pi;

// The chart curve composed from the per-band functions, as the EQ view
// defines it: high-pass + low-pass + every band, phase summed and wrapped.
void ComposedCurve(std::span<const double> grid, const Crossover& x,
                   const std::vector<EqBand>& bands, bool zeroGains, std::vector<double>& mag,
                   std::vector<double>& phase) {
  // m and p hold the response of one stage at a time; add() folds them into the totals, so it has
  // to run after each response call and before the next one overwrites them.
  const std::size_t n = grid.size();
  std::vector<double> m(n), p(n);
  mag.assign(n, 0.0);
  phase.assign(n, 0.0);
  auto add = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      mag[i] += m[i];
      phase[i] += p[i];
    }
  };
  if (!x.hp.bypass) {
    PassFilterResponse(2, 48000, x.hp.fs, x.hp.slope, x.hp.type, grid, m, p);
    add();
  }
  if (!x.lp.bypass) {
    PassFilterResponse(kLowPass, 48000, x.lp.fs, x.lp.slope, x.lp.type, grid, m, p);
    add();
  }
  for (const EqBand& b : bands) {
    // A switched-off band is evaluated at 0 dB instead of being skipped, so a phase that its type
    // has regardless of gain stays in the sum. The zeroGains flag works the same way for the whole
    // set.
    EqBandResponse(48000, b.freq, zeroGains || !b.enable ? 0.0 : b.gain, b.q, grid, m, p, b.type);
    add();
  }
  // The plain sum can run over several turns; one wrap at the end brings it back to the range of
  // -pi to pi.
  for (double& v : phase) v = WrapPhase(v);
}

void ComposedCurve(const Crossover& x, const std::vector<EqBand>& bands, bool zeroGains,
                   std::vector<double>& mag, std::vector<double>& phase) {
  std::vector<double> grid(kChartPoints);
  LogFrequencyGrid(48000, grid);
  ComposedCurve(grid, x, bands, zeroGains, mag, phase);
}

// The curve equals the per-band sum at every point of the grid, from every
// kernel this processor runs.
void ExpectCurveMatches(const ResponseGrid& grid, const Crossover& x,
                        const std::vector<EqBand>& bands, int bandCount, bool zeroGains) {
  // The vector may hold more bands than are in use; the reference must see the same first
  // bandCount bands as the kernel.
  const std::vector<EqBand> used(bands.begin(), bands.begin() + bandCount);
  std::vector<double> refMag, refPhase;
  ComposedCurve(grid.Frequencies(), x, used, zeroGains, refMag, refPhase);
  for (CurveKernel kernel : {CurveKernel::kPortable, CurveKernel::kAvx2}) {
    if (!CurveKernelAvailable(kernel)) continue;
    SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)));
    std::vector<double> mag(grid.size()), phase(grid.size());
    ComputeChannelCurve(grid, x, bands.data(), bandCount, zeroGains, mag, phase, kernel);
    for (std::size_t i = 0; i < grid.size(); ++i) {
      // The tolerance is absolute up to 1 dB and relative above it: at -200 dB it allows 2e-4 dB.
      ASSERT_NEAR(mag[i], refMag[i], 1e-6 * std::max(1.0, std::fabs(refMag[i]))) << "point " << i;
      // The remainder takes out whole turns, so -pi and +pi, which are the same phase, do not
      // count as a difference.
      ASSERT_NEAR(std::remainder(phase[i] - refPhase[i], 2 * kPi), 0.0, 1e-6) << "point " << i;
    }
  }
}

// Builds a repeatable mix of settings on the default frequencies for the count. Gains run from -6
// to 6 times the scale (band 0 gives -6, band 2 gives 10 - 6 = 4) and Q from 0.5 to 5.9. With 31
// bands, 3, 14 and 25 are all-pass and 4, 13 and 22 are switched off.
std::vector<EqBand> BusyBands(int count, float gainScale) {
  std::vector<EqBand> bands(count);
  ResetEqBands(bands.data(), count);
  for (int b = 0; b < count; ++b) {
    bands[b].gain = gainScale * static_cast<float>((b * 5) % 13 - 6);
    bands[b].q = 0.5f + 0.9f * static_cast<float>(b % 7);
    bands[b].type = static_cast<std::uint8_t>(b % 11 == 3 ? kEqAllPass : kEqPeaking);
    bands[b].enable = b % 9 == 4 ? 0 : 1;
  }
  // The outer bands become the shelves; with a single band both assignments would hit the same
  // one, so it stays as it is.
  if (count > 1) {
    bands[0].type = kEqLowShelf;
    bands[count - 1].type = kEqHighShelf;
  }
  return bands;
}

TEST(ChannelCurve, MatchesTheSumOfThePerBandResponses) {
  struct Case {
    const char* name;
    Crossover crossover;
    std::vector<EqBand> bands;
    bool zeroGains;
  };
  std::vector<EqBand> deepCut = BusyBands(5, 1.0f);
  deepCut[2] = EqBand(-100.0f, 4.0f, 1000, 1, kEqPeaking);
  // Zero Q and frequency, a frequency above the 24 kHz Nyquist limit and an unlisted type: the
  // curve must stay finite and agree with the per-band functions on how such values are treated.
  std::vector<EqBand> badValues = {EqBand(3.0f, 0.0f, 0, 1, kEqPeaking),
                                   EqBand(-4.0f, 2.0f, 50000, 1, kEqHighShelf),
                                   EqBand(2.0f, 1.0f, 800, 1, 9)};
  // Stacks whose running products leave the range of a double unless they
  // are kept normalised: 31 narrow bands at 20 Hz over a steep 20 Hz
  // high-pass reach about -200 dB and below near the low end.
  auto stack = [](int count, float gain, float q, std::uint8_t type) {
    std::vector<EqBand> bands(count);
    for (int b = 0; b < count; ++b) {
      // Boosts and cuts alternate, so the total stays small while the intermediate products do
      // not: 31 bands of 18 dB are 16 up and 15 down, a net +18 dB at the centre.
      bands[b] = EqBand(b % 2 == 0 ? gain : -gain, q, 20, 1, type);
    }
    return bands;
  };
  std::vector<EqBand> hugeGain = BusyBands(8, 1.0f);
  // In this set band 3 is an all-pass and band 5 a peaking band. Taken literally, ten to the power
  // of such a gain overflows a double, or vanishes for the negative one.
  hugeGain[3].gain = 1e30f;
  hugeGain[5].gain = -1e30f;
  // Crossover takes corner, type and slope for the high-pass, then the same for the low-pass.
  // PassFilterResponse takes the slope before the type, so the two lists must not be copied across
  // unchanged.
  const Case cases[] = {
      {"31 peaking bands at 20 Hz over LR 48 dB/oct", Crossover(20, 2, 8, 20000, 2, 0),
       stack(31, 18.0f, 28.852f, kEqPeaking), false},
      {"31 low shelves +18 dB over Butterworth 48 dB/oct", Crossover(20, 1, 8, 20000, 1, 0),
       std::vector<EqBand>(31, EqBand(18.0f, 1.0f, 20, 1, kEqLowShelf)), false},
      {"22 stacked cuts at 20 Hz", Crossover(20, 2, 8, 20000, 2, 0),
       std::vector<EqBand>(22, EqBand(-18.0f, 28.852f, 20, 1, kEqPeaking)), false},
      {"31 boosts +200 dB", Crossover(),
       std::vector<EqBand>(31, EqBand(200.0f, 2.0f, 1000, 1, kEqPeaking)), false},
      {"gains of 1e30 from a file", Crossover(80, 2, 4, 5000, 2, 4), hugeGain, false},
      {"undamped pass filters (type 7)", Crossover(1000, 7, 8, 1000, 7, 8), BusyBands(31, 1.0f),
       false},
      {"Q 0.2 and 1e-6, 21 kHz",
       Crossover(),
       {EqBand(-6.0f, 0.2f, 1000, 1, kEqPeaking), EqBand(6.0f, 1e-6f, 300, 1, kEqPeaking),
        EqBand(6.0f, 3.0f, 21000, 1, kEqPeaking)},
       false},
      {"Linkwitz-Riley 4 both, 31 bands", Crossover(80, 2, 4, 5000, 2, 4), BusyBands(31, 1.0f),
       false},
      {"Butterworth 5 / Bessel 3", Crossover(100, 1, 5, 3000, 3, 3), BusyBands(31, 1.5f), false},
      {"Chebyshev 7 / 6", Crossover(200, 4, 7, 9000, 4, 6), BusyBands(21, 1.0f), false},
      {"Bessel 8 high-pass only", Crossover(60, 3, 8, 20000, 3, 0), BusyBands(11, 1.0f), false},
      {"zero gains keep the all-pass phase", Crossover(80, 2, 2, 5000, 2, 2), BusyBands(31, 1.0f),
       true},
      {"filters bypassed", Crossover(), BusyBands(31, 1.0f), false},
      {"a cut deep enough to floor", Crossover(20, 1, 0, 20000, 1, 0), deepCut, false},
      {"values from a broken file", Crossover(0, 5, 4, 30000, 0, 3), badValues, false},
      {"no bands", Crossover(500, 2, 8, 2000, 2, 8), {}, false},
  };
  const ResponseGrid& grid = ResponseGrid::Chart();
  for (CurveKernel kernel : {CurveKernel::kAuto, CurveKernel::kPortable, CurveKernel::kAvx2}) {
    if (!CurveKernelAvailable(kernel)) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)));
      std::vector<double> refMag, refPhase;
      ComposedCurve(c.crossover, c.bands, c.zeroGains, refMag, refPhase);
      std::vector<double> mag(kChartPoints), phase(kChartPoints);
      ComputeChannelCurve(grid, c.crossover, c.bands.data(), static_cast<int>(c.bands.size()),
                          c.zeroGains, mag, phase, kernel);
      for (int i = 0; i < kChartPoints; ++i) {
        // The reference is checked first, so that a failure there points at the per-band functions
        // and not at the kernel.
        ASSERT_TRUE(std::isfinite(refMag[i])) << "the per-band sum, point " << i;
        ASSERT_TRUE(std::isfinite(mag[i]) && std::isfinite(phase[i])) << "point " << i;
        // Equal to rounding: relative to the level, as stacks reach hundreds of dB.
        ASSERT_NEAR(mag[i], refMag[i], 1e-6 * std::max(1.0, std::fabs(refMag[i]))) << "point " << i;
        const double d = std::remainder(phase[i] - refPhase[i], 2 * kPi);
        ASSERT_NEAR(d, 0.0, 1e-6) << "point " << i;
        // The comparison above ignores whole turns; this line makes sure that the returned phase
        // is itself wrapped.
        ASSERT_LE(std::fabs(phase[i]), kPi) << "point " << i;
      }
    }
  }
}

// The designs remembered for a channel's storage follow every edit made to
// it in place: each step edits the same crossover and bands, and the curve
// must equal the per-band sum of the values as they are now.
TEST(ChannelCurve, FollowsEditsOfTheSameChannel) {
  Crossover x(80, 2, 4, 5000, 2, 4);
  std::vector<EqBand> bands = BusyBands(31, 1.0f);
  int count = 31;
  bool zeroGains = false;
  // A second grid of 37 points, so that switching grids changes both the frequencies and the
  // length.
  std::vector<double> otherFreq(37);
  LogFrequencyGrid(48000, otherFreq);
  const ResponseGrid other(otherFreq);
  const ResponseGrid* grid = &ResponseGrid::Chart();
  // Steps build on one another: an edit works on the state left by the steps before it, so their
  // order matters. The bands vector is never resized, which keeps the storage address the same
  // throughout.
  struct Step {
    const char* name;
    std::function<void()> edit;
  };
  const Step steps[] = {
      {"as built", [] {}},
      {"one gain", [&] { bands[7].gain += 0.25f; }},
      {"a band switched off", [&] { bands[8].enable = 0; }},
      {"a band switched on", [&] { bands[4].enable = 1; }},
      {"a type", [&] { bands[9].type = kEqAllPass; }},
      {"a Q", [&] { bands[10].q = 9.0f; }},
      {"a frequency", [&] { bands[11].freq = 16000; }},
      {"a cut deep enough to floor",
       [&] { bands[12] = EqBand(-100.0f, 4.0f, 1000, 1, kEqPeaking); }},
      {"the cut moved", [&] { bands[12].freq = 3000; }},
      {"a band to exactly 0 dB", [&] { bands[13].gain = 0.0f; }},
      {"the high-pass corner and order", [&] { x.hp = PassFilter(300, 1, 8); }},
      {"the high-pass undamped", [&] { x.hp.type = 7; }},
      {"the low-pass bypassed", [&] { x.lp = PassFilter(5000, 2, 0); }},
      {"gains zeroed", [&] { zeroGains = true; }},
      {"gains back", [&] { zeroGains = false; }},
      {"fewer bands", [&] { count = 12; }},
      {"another grid", [&] { grid = &other; }},
      {"the chart grid again, one more gain", [&] {
         // The grid returns to one used before, and a gain changes in the same step (band 2 goes
         // from 4 to -7.5 dB), so results kept from the earlier chart evaluation no longer fit.
         grid = &ResponseGrid::Chart();
         bands[2].gain = -7.5f;
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit();
    ExpectCurveMatches(*grid, x, bands, count, zeroGains);
  }
}

// A grid whose size is not a whole number of kernel blocks: the padding
// points are computed and dropped, the real ones match the per-band sum.
TEST(ChannelCurve, GridOfAnyLength) {
  for (int n : {2, 37}) {
    std::vector<double> freq(static_cast<std::size_t>(n));
    LogFrequencyGrid(48000, freq);
    const ResponseGrid grid(freq);
    const Crossover x(100, 1, 4, 8000, 4, 3);
    const std::vector<EqBand> bands = BusyBands(31, 1.0f);
    // Both arrays are three elements longer than the grid and filled with 99, so that a padding
    // result written past the last real point shows up.
    std::vector<double> mag(freq.size() + 3, 99.0), phase(freq.size() + 3, 99.0);
    ComputeChannelCurve(grid, x, bands.data(), 31, false, mag, phase);
    std::vector<double> ref(freq.size(), 0.0), work(freq.size()), workPhase(freq.size());
    // The arguments are written out from the crossover above: 100 Hz, slope 4, type 1, then 8000
    // Hz, slope 3, type 4.
    PassFilterResponse(kHighPass, 48000, 100, 4, 1, freq, work, workPhase);
    for (std::size_t i = 0; i < freq.size(); ++i) ref[i] += work[i];
    PassFilterResponse(kLowPass, 48000, 8000, 3, 4, freq, work, workPhase);
    for (std::size_t i = 0; i < freq.size(); ++i) ref[i] += work[i];
    for (const EqBand& b : bands) {
      EqBandResponse(48000, b.freq, b.enable ? b.gain : 0.0, b.q, freq, work, workPhase, b.type);
      for (std::size_t i = 0; i < freq.size(); ++i) ref[i] += work[i];
    }
    for (std::size_t i = 0; i < freq.size(); ++i) {
      EXPECT_NEAR(mag[i], ref[i], 1e-6 * std::max(1.0, std::fabs(ref[i]))) << n << " " << i;
    }
    EXPECT_EQ(mag[freq.size()], 99.0) << "only the grid's points are written";
  }
}

TEST(ChannelCurve, GridIsTheChartGrid) {
  const ResponseGrid& grid = ResponseGrid::Chart();
  std::vector<double> ref(kChartPoints);
  LogFrequencyGrid(48000, ref);
  ASSERT_EQ(grid.size(), static_cast<std::size_t>(kChartPoints));
  // Compared exactly, because the reference curves are computed on this same frequency list; a
  // shifted grid point would look like a kernel error.
  for (int i = 0; i < kChartPoints; ++i) ASSERT_EQ(grid.Frequencies()[i], ref[i]);
}

}  // namespace
}  // namespace velmox::model
