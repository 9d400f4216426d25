// A log of every frame the emulated amplifier received and sent, for tests
// to assert on the wire bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/frames.h"
#include "platform/clock.h"

namespace velmox::emulator {

enum class Direction { kReceived, kSent };

struct RecordedFrame {
  Direction direction = Direction::kReceived;
  platform::TimePoint time;
  // Received: the output report as the host wrote it. Sent: the frame's
  // bytes (AA ... checksum), as encoded, corrupted ones included.
  std::vector<std::uint8_t> bytes;
  // The decoded frame; for a refused report only what could be read.
  Frame frame;
  // Received reports the unit refused say why ("bad checksum"...); empty
  // for accepted ones and for everything sent.
  std::string refusal;
};

class FrameRecorder {
 public:
  void Add(RecordedFrame frame);
  std::vector<RecordedFrame> All() const;
  // Decoded frames of one direction, in order (received: accepted only).
  std::vector<Frame> Received() const;
  std::vector<Frame> Sent() const;
  // Received reports that were refused.
  std::vector<RecordedFrame> Refused() const;
  void Clear();
  // Keeps only the newest `frames` entries from now on (0: keep all, the
  // default). Long emulated runs of the program set one.
  void SetLimit(std::size_t frames);

 private:
  mutable std::mutex mutex_;
  std::deque<RecordedFrame> frames_;
  std::size_t limit_ = 0;
};

}  // namespace velmox::emulator
