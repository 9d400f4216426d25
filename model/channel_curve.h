// The chart curve of one output channel (high-pass + low-pass + every EQ
// band, in dB, and the summed phase wrapped into -pi..pi) computed in one
// pass over a precomputed grid: the same values as adding up the per-band
// responses, fast enough to redraw every channel at display rate.
#pragma once

#include <span>
#include <vector>

#include "model/channel_records.h"

namespace velmox::model {

// The unit-circle points of a response grid, computed once: the frequencies
// and, per point, z^-1 and z^-2 at the angle CascadeFrequencyResponse uses.
class ResponseGrid {
 public:
  explicit ResponseGrid(std::span<const double> freq);

  // The chart's grid: LogFrequencyGrid(48000, 512). Built on first use.
  static const ResponseGrid& Chart();

  std::span<const double> Frequencies() const { return freq_; }
  std::size_t size() const { return freq_.size(); }

 private:
  friend void ComputeChannelCurve(const ResponseGrid&, const Crossover&, const EqBand*, int, bool,
                                  std::span<double>, std::span<double>);
  std::vector<double> freq_;
  std::vector<double> c1_, s1_, c2_, s2_;
};

// Fills `mag` (dB) and `phase` (radians, wrapped into -pi..pi) with the
// response of the channel's active pass filters (a filter whose bypass flag
// is set adds nothing) and its first `bandCount` bands at the grid's points.
// With `zeroGains` every band is taken at 0 dB (all-pass bands still turn
// the phase); a disabled band is always taken at 0 dB. Inputs are clamped as
// PassFilterResponse and EqBandResponse clamp them, and every section that
// falls to -80 dB or below at a point counts -400 dB with no phase there,
// as in those functions. Writes min(grid, mag, phase) points.
void ComputeChannelCurve(const ResponseGrid& grid, const Crossover& crossover, const EqBand* bands,
                         int bandCount, bool zeroGains, std::span<double> mag,
                         std::span<double> phase);

}  // namespace velmox::model
