// Where the emulated amplifier keeps its DSP settings in its value store, and
// a read-only view of them for tests that compare what the unit holds with
// what the tool believes it holds. The command handlers write and read through
// the same keys, so the view sees exactly what a read reply would encode.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "emulator/amplifier_state.h"
#include "emulator/state_store.h"
#include "emulator/wire.h"

namespace velmox::emulator {

// The store key of a DSP value: command, scene, source, channel (or pair,
// input), sub index (band, filter, output) and field.
inline ValueKey DspKey(std::uint8_t command, std::uint8_t scene, std::uint8_t source, int index,
                       int sub = 0, std::uint8_t field = 0) {
  return ValueKey{static_cast<std::uint8_t>(Group::kDsp),
                  command,
                  scene,
                  source,
                  static_cast<std::uint16_t>(index),
                  static_cast<std::uint16_t>(sub),
                  field};
}

// Crossover filters: sub index 1 is the low-pass, 2 the high-pass.
enum FilterField : std::uint8_t { kFilterType, kFilterFrequency, kFilterSlope };
inline constexpr int kLowPassFilter = 1;
inline constexpr int kHighPassFilter = 2;

// EQ bands: sub index is the band.
enum EqField : std::uint8_t { kEqFrequency, kEqQ, kEqGain, kEqType };
inline constexpr int kEqBandCount = 31;

// Links: index 0 field 0 the link byte, index 0 field 1 the number of pairs
// written, index 1 + i the pair i as (from << 4) | to.
enum LinkField : std::uint8_t { kLinkOn, kLinkPairCount };

// The payload of the unit's report of the trims of channels first..last it
// holds: scene, source, first, last, then each channel's trim as a read
// answers it (one signed byte; with the two-byte-trim flag, integer and
// hundredths, a negative trim as 0).
std::vector<std::uint8_t> TrimReportPayload(const AmplifierState& state, std::uint8_t scene,
                                            std::uint8_t source, int first, int last);

// The main volume: a write carries the attenuation from the top of the
// range (0 = loudest, kMainVolumeTop = silent), which the unit holds; a read
// reports the level as a signed byte, kMainVolumeReportOffset below the
// level shown (the top reports +6, silence -60).
inline constexpr int kMainVolumeTop = 66;
inline constexpr int kMainVolumeReportOffset = 60;
// What a unit never written holds: the level 60, which reports 0.
inline constexpr int kDefaultMainVolumeByte = kMainVolumeTop - kMainVolumeReportOffset;
inline std::uint8_t MainVolumeReport(int held) {
  return static_cast<std::uint8_t>(kMainVolumeTop - kMainVolumeReportOffset - held);
}
inline ValueKey MainVolumeKey() {
  return ValueKey{static_cast<std::uint8_t>(Group::kDsp), dsp::kVolume};
}

// What a band or filter reads back before anything was written to it.
int DefaultEqFrequency(int band);
double DefaultFilterValue(int filter, std::uint8_t field);

struct StoredEqBand {
  int frequency = 0;
  double q = 0;
  double gain = 0;  // dB
  int type = 0;
};

struct StoredFilter {
  int type = 0;
  int frequency = 0;
  int slope = 0;
};

struct StoredLinks {
  bool on = false;
  std::vector<std::pair<int, int>> pairs;  // (from, to) in the order written
};

// What the unit holds for one scene and source (0, 0: the running settings).
// Values never written read as the unit's defaults, as its read replies do.
class DspStateView {
 public:
  explicit DspStateView(const AmplifierState& state, std::uint8_t scene = 0,
                        std::uint8_t source = 0)
      : state_(state), scene_(scene), source_(source) {}

  StoredEqBand EqBand(int channel, int band) const;
  // filter: kLowPassFilter or kHighPassFilter.
  StoredFilter Filter(int channel, int filter) const;
  // The trim as the unit took it: the attenuation in dB (positive = quieter).
  double Trim(int channel) const;
  // Delay in milliseconds.
  double Delay(int channel) const;
  // One-byte-per-channel values (mute, phase, channel type, EQ bypass...).
  int ChannelByte(std::uint8_t command, int channel) const;
  // Output link (kChannelLink), trim link or delay link.
  StoredLinks Links(std::uint8_t command = dsp::kChannelLink) const;
  bool Locked() const;
  // The main volume byte the unit holds (the attenuation last written).
  int MainVolumeByte() const;

 private:
  const AmplifierState& state_;
  std::uint8_t scene_;
  std::uint8_t source_;
};

}  // namespace velmox::emulator
