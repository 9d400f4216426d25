// A read whose wait another thread can end: the wait is cut into short
// slices of a reader that can only wait for a bounded time (hidapi's
// hid_read_timeout), and a cancel or a close is seen between two slices.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "platform/clock.h"

namespace velmox::hid {

class CancellableRead {
 public:
  // Reads one report into the buffer, waiting at most `slice` (0: do not
  // wait). Bytes read, 0 when nothing came, -1 on an error.
  using SliceReader = std::function<int(std::span<std::uint8_t> buffer, platform::Millis slice)>;

  // A cancel ends a blocked read within one slice.
  static constexpr platform::Millis kDefaultSlice{2};

  explicit CancellableRead(SliceReader reader, platform::Millis slice = kDefaultSlice);
  ~CancellableRead();
  CancellableRead(const CancellableRead&) = delete;
  CancellableRead& operator=(const CancellableRead&) = delete;

  // Reads one report within `timeout` (kInfinite: until one comes or a
  // cancel; 0: one poll). Bytes read, 0 on time-out or cancel, -1 on an
  // error or after Shutdown(). One reader thread at a time.
  int Read(std::span<std::uint8_t> buffer, platform::Millis timeout);

  // Ends a Read() running in another thread (it returns 0) and returns 0: a
  // sliced read never leaves a report pending, so there is never data to
  // collect. A cancel while no read runs changes nothing. Any thread.
  int Cancel();

  // Cancels a running read and returns once no Read() runs any more; every
  // later Read() returns -1. Any thread except the reader's. Idempotent.
  void Shutdown();

  // True while a Read() runs (the read-busy flag).
  bool IsReading() const;

 private:
  SliceReader reader_;
  platform::Millis slice_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool busy_ = false;
  bool cancel_ = false;
  bool shut_down_ = false;
};

}  // namespace velmox::hid
