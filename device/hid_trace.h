// The HID trace: a ring of the last 300 frames written and reports received,
// copied live to a registered console window, and the process-wide switch that
// also sends the frames to the diagnostic log.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "device/link_locks.h"
#include "platform/messages.h"

namespace velmox::device {

// Local time of a trace entry, field for field as the system time record.
struct TraceTime {
  std::uint16_t year = 0, month = 0, day_of_week = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// One traced frame or report; the copy posted to the console has the same
// layout. Secret payloads are already redacted.
struct TraceRecord {
  TraceTime time;
  std::uint8_t direction = 0;  // 1 written to the unit, 0 received from it
  std::uint8_t parsed = 0;     // 1 when a frame header was found and the next three are set
  std::uint8_t group = 0;
  std::uint8_t command = 0;
  std::uint8_t op = 0;
  std::uint8_t reserved = 0;
  std::uint16_t length = 0;  // bytes stored, 0 to 80
  std::array<std::uint8_t, 80> bytes{};
};

inline constexpr std::uint8_t kTraceSent = 1;
inline constexpr std::uint8_t kTraceReceived = 0;

// Builds a record of `bytes` (stored length: the bytes whole frames cover, at
// most 80), stamped with the local time. Pure apart from the clock read.
TraceRecord MakeTraceRecord(std::uint8_t direction, std::span<const std::uint8_t> bytes);

class HidTraceRing {
 public:
  static constexpr int kCapacity = 300;

  // Adds a record of `bytes` and posts a copy to the trace window when one is
  // registered (the message owns the copy). Any thread; the lock is never held
  // while posting.
  void TraceFrame(std::uint8_t direction, std::span<const std::uint8_t> bytes);

  // Stores an already built record (same posting rule).
  void Add(const TraceRecord& record);

  // Sets, or with a null window clears, the receiver of live copies.
  void SetTraceWindow(platform::HWND window, platform::UINT message);

  // Copies up to `out.size()` records, oldest first; returns how many.
  int GetTraceRecords(std::span<TraceRecord> out) const;

  int count() const;

 private:
  mutable RankedLock<std::mutex, LinkLockRank::kTrace> mutex_;  // a leaf, after the send lock
  std::array<TraceRecord, kCapacity> ring_{};
  int write_index_ = 0;
  int count_ = 0;
  platform::HWND window_{};
  platform::UINT message_ = 0;
};

// The process-wide switch that copies frames to the diagnostic log; on while
// the log is open. Returns the previous value.
bool SetHidTraceEnabled(bool on);
bool IsHidTraceEnabled();

}  // namespace velmox::device
