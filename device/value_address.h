// Which of a command's values a write or a report is of. The unit holds one
// value of a channel's level, delay or mute for each channel, one of an EQ
// band for each band of each channel, and one of a mixer cell for each input
// and output: a write of channel 3's level does not touch channel 5's, and a
// report of channels 0..7 holds eight values. The writes the link counts and
// the reports it weighs against them (device/own_writes.h) are matched here,
// value by value, and nowhere else.
#pragma once

#include <cstdint>
#include <span>

#include "platform/messages.h"

namespace velmox::device {

// Values first..last of one command (by the index below), or all of them.
// Indices: the channel for a channel's value; channel * kEqBandCount + band
// for an EQ band; input * kRecordChannels + output for a mixer cell.
struct ValueSpan {
  static constexpr int kAll = -1;
  int first = kAll;
  int last = kAll;

  static constexpr ValueSpan All() { return {}; }
  static constexpr ValueSpan Range(int first, int last) { return {first, last}; }
  bool all() const { return first == kAll; }
  // A write of one span touches a report of the other.
  bool Overlaps(const ValueSpan& other) const {
    return all() || other.all() || (first <= other.last && other.first <= last);
  }
};

// The values a write (the payload of a SET) of (group, command) sets: as its
// payload names them; all of the command's values when it names none (or
// the command's values have no index). An empty range sets none.
ValueSpan WrittenValues(std::uint8_t group, std::uint8_t command,
                        std::span<const std::uint8_t> payload);

// The values one value message of a report of (group, command) holds, read
// from the record the link posts with it; all when it has no such record.
ValueSpan ReportedValues(std::uint8_t group, std::uint8_t command,
                         const platform::MessageRecord* record);

}  // namespace velmox::device
