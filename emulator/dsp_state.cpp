/*
 * Answers what the emulated amplifier holds by looking DSP values up in its store, and encodes the
 * trim report. Each read builds a key from a command, a position and the view's scene, then takes
 * the stored number or a default. The view keeps a reference to the state rather than a copy, so
 * the state must outlive it and later writes show up in the next read.
 */
#include "emulator/dsp_state.h"

#include <algorithm>
#include <cmath>

namespace velmox::emulator {
namespace {

constexpr int kThirdOctave[kEqBandCount] = {
    20,  25,   31,   40,   50,   63,   80,   100,  125,  160,  200,  250,   315,   400,   500,  630,
    800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

}  // namespace

int DefaultEqFrequency(int band) {
  return band >= 0 && band < kEqBandCount ? kThirdOctave[band] : 0;
}

// A unit fresh from the factory has both filters bypassed (slope 0), of the
// first filter type, at the ends of the band.
double DefaultFilterValue(int filter, std::uint8_t field) {
  switch (field) {
    case kFilterType:
      return 1;
    case kFilterFrequency:
      return filter == kHighPassFilter ? 20 : 20000;
    default:
      return 0;
  }
}

StoredEqBand DspStateView::EqBand(int channel, int band) const {
  // Each field has its own key, so a band with only its gain written still reads its default
  // frequency and a Q of 1.
  const auto get = [&](std::uint8_t field, double fallback) {
    return state_.values.Get(DspKey(dsp::kEqChannel, scene_, source_, channel, band, field),
                             fallback);
  };
  return {static_cast<int>(get(kEqFrequency, DefaultEqFrequency(band))), get(kEqQ, 1.0),
          get(kEqGain, 0), static_cast<int>(get(kEqType, 0))};
}

StoredFilter DspStateView::Filter(int channel, int filter) const {
  const auto get = [&](std::uint8_t field) {
    return static_cast<int>(
        state_.values.Get(DspKey(dsp::kFilterSet, scene_, source_, channel, filter, field),
                          DefaultFilterValue(filter, field)));
  };
  return {get(kFilterType), get(kFilterFrequency), get(kFilterSlope)};
}

std::vector<std::uint8_t> TrimReportPayload(const AmplifierState& state, std::uint8_t scene,
                                            std::uint8_t source, int first, int last) {
  std::vector<std::uint8_t> out = {scene, source, static_cast<std::uint8_t>(first),
                                   static_cast<std::uint8_t>(last)};
  // The counter is an int, so a last of 255 still ends the loop; with first above last only the
  // four header bytes come back.
  for (int ch = first; ch <= last; ++ch) {
    const double trim = state.values.Get(DspKey(dsp::kTrimChannel, scene, source, ch));
    if (state.config.two_byte_trim) {
      // Rounding the whole value before splitting it lets the carry reach the integer byte: 2.999
      // becomes 300 and is sent as 3, 0, while 3.25 is sent as 3, 25.
      const long hundredths = std::lround(std::max(0.0, trim) * 100);
      out.push_back(static_cast<std::uint8_t>(hundredths / 100));
      out.push_back(static_cast<std::uint8_t>(hundredths % 100));
    } else {
      // The cast drops the fraction and keeps the sign in two's complement, so -3.5 is sent as
      // 0xFD, which is -3.
      out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(trim)));
    }
  }
  return out;
}

double DspStateView::Trim(int channel) const {
  return state_.values.Get(DspKey(dsp::kTrimChannel, scene_, source_, channel));
}

double DspStateView::Delay(int channel) const {
  return state_.values.Get(DspKey(dsp::kDelayChannel, scene_, source_, channel));
}

int DspStateView::ChannelByte(std::uint8_t command, int channel) const {
  return static_cast<int>(state_.values.Get(DspKey(command, scene_, source_, channel)));
}

StoredLinks DspStateView::Links(std::uint8_t command) const {
  StoredLinks links;
  links.on = state_.values.Get(DspKey(command, scene_, 0, 0, 0, kLinkOn)) != 0;
  const int count =
      static_cast<int>(state_.values.Get(DspKey(command, scene_, 0, 0, 0, kLinkPairCount)));
  for (int i = 0; i < count; ++i) {
    // Index 0 is taken by the flag and the count, so pairs start at 1. A stored 0x12 unpacks to
    // from 1, to 2.
    const auto pair = static_cast<int>(state_.values.Get(DspKey(command, scene_, 0, 1 + i)));
    links.pairs.emplace_back(pair >> 4, pair & 0x0F);
  }
  return links;
}

int DspStateView::MainVolumeByte() const {
  // The fallback must be given here, because a plain 0 would mean the loudest setting.
  return static_cast<int>(state_.values.Get(MainVolumeKey(), kDefaultMainVolumeByte));
}

bool DspStateView::Locked() const {
  return state_.values.Get(DspKey(dsp::kChannelLock, scene_, 0, 0)) != 0;
}

}  // namespace velmox::emulator
