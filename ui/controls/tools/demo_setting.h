// A realistic eight-channel car setting for pictures and benchmarks of the
// EQ chart: tweeters, mids, rears and subs with their pass filters and a few
// boosts and cuts each, the left mid shown as the current channel with a
// high-pass, a low-pass and one band selected.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/channel_curve.h"
#include "model/channel_records.h"
#include "ui/controls/equalizer.h"

namespace velmox::ui::demo {

inline constexpr int kChannels = 8;
inline constexpr int kBands = 31;
inline constexpr int kCurrent = 2;
inline constexpr int kSelectedBand = 17;
// One colour per channel, the same as the channel's selector button.
inline constexpr const char* kCurveColors =
    "#FF9BCBFD #FFE78113 #FFD3E4AB #FFFCB2C7 #FF8F90FC #FFE3E446 #FFBB8CB8 #FFACA871";

struct Setting {
  std::array<model::Crossover, kChannels> crossover;
  std::array<std::array<model::EqBand, kBands>, kChannels> bands;
  std::vector<double> freq = std::vector<double>(kChannels * 512);
  std::vector<double> mag = std::vector<double>(kChannels * 512);
  std::vector<double> phase = std::vector<double>(kChannels * 512);
  std::array<std::uint8_t, kChannels> visible{1, 1, 1, 1, 1, 1, 1, 1};

  // Recomputes the curve of one channel from its crossover and bands.
  void Compute(int ch) {
    const model::ResponseGrid& grid = model::ResponseGrid::Chart();
    const std::size_t at = static_cast<std::size_t>(ch) * 512;
    std::copy(grid.Frequencies().begin(), grid.Frequencies().end(), freq.begin() + at);
    model::ComputeChannelCurve(grid, crossover[ch], bands[ch].data(), kBands, false,
                               std::span<double>(mag).subspan(at, 512),
                               std::span<double>(phase).subspan(at, 512));
  }
  void ComputeAll() {
    for (int ch = 0; ch < kChannels; ++ch) Compute(ch);
  }
};

inline Setting MakeSetting() {
  Setting s;
  // high-pass Hz/slope, low-pass Hz/slope (slope 0 = off), Linkwitz-Riley.
  const int pass[kChannels][4] = {{3500, 4, 20000, 0}, {3500, 4, 20000, 0}, {80, 4, 3500, 4},
                                  {80, 4, 3500, 4},    {70, 2, 20000, 0},   {70, 2, 20000, 0},
                                  {20, 0, 80, 4},      {20, 0, 80, 4}};
  for (int ch = 0; ch < kChannels; ++ch) {
    s.crossover[ch] = model::Crossover(pass[ch][0], 2, pass[ch][1], pass[ch][2], 2, pass[ch][3]);
    for (int b = 0; b < kBands; ++b) {
      model::EqBand& band = s.bands[ch][b];
      band = model::EqBand(0.0f, 4.3f, model::DefaultEqFreq(kBands, b), 1, model::kEqPeaking);
    }
  }
  // Boosts and cuts as a tuned car has them (band index: gain dB, Q).
  struct Edit {
    int band;
    float gain;
    float q;
  };
  const std::vector<std::vector<Edit>> edits = {
      {{21, -3.5f, 3.0f}, {24, 2.0f, 2.0f}, {27, -2.5f, 4.0f}},
      {{20, -2.0f, 3.0f}, {25, 1.5f, 2.5f}, {28, -3.0f, 4.0f}},
      {{4, 3.0f, 1.5f},
       {8, -4.5f, 4.0f},
       {11, -2.0f, 2.0f},
       {14, 2.5f, 1.8f},
       {17, -6.0f, 5.0f},
       {20, 1.5f, 2.0f}},
      {{5, 2.5f, 1.5f}, {9, -3.5f, 4.0f}, {13, 2.0f, 2.0f}, {17, -4.0f, 4.0f}},
      {{6, -3.0f, 2.0f}, {12, -2.0f, 3.0f}, {19, 1.5f, 2.0f}},
      {{6, -2.5f, 2.0f}, {13, -1.5f, 3.0f}},
      {{1, 4.0f, 1.2f}, {3, -5.0f, 6.0f}},
      {{1, 3.5f, 1.2f}, {4, -4.0f, 6.0f}},
  };
  for (int ch = 0; ch < kChannels; ++ch) {
    for (const Edit& e : edits[ch]) {
      s.bands[ch][e.band].gain = e.gain;
      s.bands[ch][e.band].q = e.q;
    }
  }
  s.ComputeAll();
  return s;
}

// Hands the setting to the chart as the owner does: bands and pass filters of
// the current channel, then every channel's curve.
inline void Apply(const Setting& s, UIEqualizer& eq, int selected) {
  const model::Crossover& x = s.crossover[kCurrent];
  eq.SetBands(s.bands[kCurrent].data(), kBands, selected);
  eq.SetPassFilters(x.GetHpSlope() ? x.GetHpFreq() : -1, x.GetLpSlope() ? x.GetLpFreq() : -1);
  eq.SetCurves(s.freq.data(), s.mag.data(), s.phase.data(), kChannels, kCurrent, s.visible.data(),
               0.0f);
}

}  // namespace velmox::ui::demo
