// The frame recorder.
#include "emulator/recorder.h"

namespace velmox::emulator {

// Keeps a mutex-guarded log of wire frames, oldest first. Add appends and then drops entries from
// the front while a non-zero limit is exceeded, so with a limit of 3 a fourth frame pushes out the
// first. The readers return copies made under the lock, which later calls cannot change.
void FrameRecorder::Add(RecordedFrame frame) {
  std::lock_guard lock(mutex_);
  frames_.push_back(std::move(frame));
  while (limit_ != 0 && frames_.size() > limit_) frames_.pop_front();
}

std::vector<RecordedFrame> FrameRecorder::All() const {
  std::lock_guard lock(mutex_);
  return {frames_.begin(), frames_.end()};
}

// A lower limit trims the existing log at once, without waiting for the next Add.
void FrameRecorder::SetLimit(std::size_t frames) {
  std::lock_guard lock(mutex_);
  limit_ = frames;
  while (limit_ != 0 && frames_.size() > limit_) frames_.pop_front();
}

std::vector<Frame> FrameRecorder::Received() const {
  std::lock_guard lock(mutex_);
  std::vector<Frame> out;
  for (const auto& f : frames_) {
    // An empty refusal is what marks a report as accepted, so partly decoded frames stay out.
    if (f.direction == Direction::kReceived && f.refusal.empty()) out.push_back(f.frame);
  }
  return out;
}

std::vector<Frame> FrameRecorder::Sent() const {
  std::lock_guard lock(mutex_);
  std::vector<Frame> out;
  for (const auto& f : frames_) {
    if (f.direction == Direction::kSent) out.push_back(f.frame);
  }
  return out;
}

std::vector<RecordedFrame> FrameRecorder::Refused() const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedFrame> out;
  for (const auto& f : frames_) {
    if (!f.refusal.empty()) out.push_back(f);
  }
  return out;
}

void FrameRecorder::Clear() {
  std::lock_guard lock(mutex_);
  frames_.clear();
}

}  // namespace velmox::emulator
