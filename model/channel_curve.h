// The chart curve of one output channel (high-pass + low-pass + every EQ
// band, in dB, and the summed phase wrapped into -pi..pi) computed in one
// pass over a precomputed grid: the same values as adding up the per-band
// responses, fast enough to redraw every channel at display rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/channel_records.h"

namespace velmox::model {

// The unit-circle points of a response grid, computed once: the frequencies
// and, per point, z^-1 and z^-2 at the angle CascadeFrequencyResponse uses.
// The point arrays are padded (repeating the last point) to a whole number
// of kCurveBlock points so the kernels never need a remainder loop.
class ResponseGrid {
 public:
  static constexpr std::size_t kCurveBlock = 8;

  explicit ResponseGrid(std::span<const double> freq);

  // The chart's grid: LogFrequencyGrid(48000, 512). Built on first use.
  static const ResponseGrid& Chart();

  std::span<const double> Frequencies() const { return freq_; }
  // Unique to this grid within the process (never reused when a grid is
  // destroyed), so what is remembered for one grid is never used with
  // another at the same address.
  std::uint64_t id() const { return id_; }
  std::size_t size() const { return freq_.size(); }
  // Points rounded up to a whole number of blocks.
  std::size_t padded_size() const { return padded_; }
  const double* c1() const { return c1_; }
  const double* s1() const { return s1_; }
  const double* c2() const { return c2_; }
  const double* s2() const { return s2_; }

  ResponseGrid(const ResponseGrid&) = delete;
  ResponseGrid& operator=(const ResponseGrid&) = delete;

 private:
  std::vector<double> freq_;
  std::uint64_t id_ = 0;
  std::size_t padded_ = 0;
  // The four point arrays, in one block (see SpreadArrays in the source).
  std::unique_ptr<std::byte[]> points_;
  double *c1_ = nullptr, *s1_ = nullptr, *c2_ = nullptr, *s2_ = nullptr;
};

// The code that multiplies the sections together: chosen once from what the
// processor offers (kAuto), or a given one (tests compare them).
enum class CurveKernel {
  kAuto,
  kPortable,  // plain C++, any processor
  kAvx2,      // 4 doubles per instruction with fused multiply-add
};

// True when `kernel` can run on this processor (kAuto and kPortable always).
bool CurveKernelAvailable(CurveKernel kernel);

// Fills `mag` (dB) and `phase` (radians, wrapped into -pi..pi) with the
// response of the channel's active pass filters (a filter whose bypass flag
// is set adds nothing) and its first `bandCount` bands at the grid's points.
// With `zeroGains` every band is taken at 0 dB (all-pass bands still turn
// the phase); a disabled band is always taken at 0 dB. Stored values are
// held as PassFilterResponse and EqBandResponse hold them, and every
// section that falls to -80 dB or below at a point counts -400 dB with no
// phase there, as in those functions: the result is their sum, finite for
// any stored values (the running products are renormalised, so no stack of
// sections under- or overflows). Writes min(grid, mag, phase) points.
//
// The sections designed for a channel are remembered per thread, for the
// channel's crossover and band storage (their addresses) and the grid:
// a call redesigns only the filters and bands whose values changed since
// the last call for the same storage, so redrawing every channel after an
// edit of one band designs one band.
void ComputeChannelCurve(const ResponseGrid& grid, const Crossover& crossover, const EqBand* bands,
                         int bandCount, bool zeroGains, std::span<double> mag,
                         std::span<double> phase, CurveKernel kernel = CurveKernel::kAuto);

}  // namespace velmox::model
