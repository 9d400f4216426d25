// Sliced, cancellable reads.
#include "hid/cancellable_read.h"

#include <algorithm>

namespace velmox::hid {

using platform::Millis;

// Waits by calling the slice reader repeatedly, without holding the mutex during the call, and
// looks between slices at the flags Cancel and Shutdown set. The busy flag marks a running Read;
// Shutdown, which the destructor also calls, blocks until it clears.
CancellableRead::CancellableRead(SliceReader reader, Millis slice)
    : reader_(std::move(reader)), slice_(std::max(slice, Millis{1})) {}

CancellableRead::~CancellableRead() {
  Shutdown();
}

int CancellableRead::Read(std::span<std::uint8_t> buffer, Millis timeout) {
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return -1;
    busy_ = true;
    cancel_ = false;
  }
  platform::Clock& clock = platform::CurrentClock();
  const bool infinite = timeout < Millis{0};
  const auto deadline = clock.Now() + (infinite ? Millis{0} : timeout);
  int result = 0;
  for (bool first = true;; first = false) {
    Millis wait = slice_;
    if (!infinite) {
      // With 3 ms left and 2 ms slices the wait is 2 ms; with 1 ms left it is 1 ms. The first pass
      // runs even with nothing left, so a zero timeout still polls once.
      auto left = std::chrono::duration_cast<Millis>(deadline - clock.Now());
      if (left <= Millis{0} && !first) break;
      wait = std::clamp(left, Millis{0}, slice_);
    }
    result = reader_(buffer, wait);
    // Data or an error wins over a cancel that arrived during the same slice, so a report already
    // read is not lost.
    if (result != 0) break;
    std::lock_guard lock(mutex_);
    if (cancel_ || shut_down_) break;
    if (!infinite && wait == Millis{0}) break;  // a poll, or the time is up
  }
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
    cancel_ = false;
  }
  idle_.notify_all();
  return result;
}

int CancellableRead::Cancel() {
  std::lock_guard lock(mutex_);
  if (busy_) cancel_ = true;
  return 0;
}

void CancellableRead::Shutdown() {
  std::unique_lock lock(mutex_);
  shut_down_ = true;
  idle_.wait(lock, [this] { return !busy_; });
}

bool CancellableRead::IsReading() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

}  // namespace velmox::hid
