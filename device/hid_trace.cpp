// The trace ring and the trace switch.
#include "device/hid_trace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include "device/frame.h"

namespace velmox::device {
namespace {

// Turns raw frame bytes into timestamped, redacted records, keeps the newest 300 in a ring and
// posts a copy to the registered window. TraceFrame builds the record before Add takes the lock,
// so the clock read, copy and redaction hold up no other thread. The ring, its counters and the
// window registration share one mutex; the switch here is a separate atomic that the ring does not
// consult.
std::atomic<bool> g_hid_trace{false};

TraceTime LocalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Uses the same clock reading as the seconds, so the second cannot roll over between two reads.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  TraceTime t;
  t.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  t.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
  t.day_of_week = static_cast<std::uint16_t>(tm.tm_wday);
  t.day = static_cast<std::uint16_t>(tm.tm_mday);
  t.hour = static_cast<std::uint16_t>(tm.tm_hour);
  t.minute = static_cast<std::uint16_t>(tm.tm_min);
  t.second = static_cast<std::uint16_t>(tm.tm_sec);
  t.milliseconds = static_cast<std::uint16_t>(millis);
  return t;
}

}  // namespace

TraceRecord MakeTraceRecord(std::uint8_t direction, std::span<const std::uint8_t> bytes) {
  TraceRecord record;
  record.time = LocalTimeNow();
  record.direction = direction;
  if (bytes.empty()) return record;
  const std::size_t stored = std::min<std::size_t>(FrameBytesLength(bytes), record.bytes.size());
  std::copy_n(bytes.begin(), stored, record.bytes.begin());
  record.length = static_cast<std::uint16_t>(stored);
  // Redacts the record's own copy before it is returned; the caller's bytes stay unchanged.
  RedactSecretFrames(std::span<std::uint8_t>(record.bytes.data(), stored));
  const std::span<const std::uint8_t> kept(record.bytes.data(), stored);
  const std::size_t start = FrameStartOffset(kept);
  // The last byte read below is start + 5, so with start 1 at least 7 bytes must be stored.
  // Otherwise parsed stays 0 and only the bytes are kept.
  if (stored >= start + 6 && IsFrameHeader(kept[start], kept[start + 1]) &&
      kept[start + 2] >= kMinFrameLength) {
    record.parsed = 1;
    record.group = kept[start + 3];
    record.command = kept[start + 4];
    record.op = kept[start + 5];
  }
  return record;
}

void HidTraceRing::TraceFrame(std::uint8_t direction, std::span<const std::uint8_t> bytes) {
  Add(MakeTraceRecord(direction, bytes));
}

void HidTraceRing::Add(const TraceRecord& record) {
  platform::HWND window;
  platform::UINT message;
  {
    std::lock_guard lock(mutex_);
    ring_[static_cast<std::size_t>(write_index_)] = record;
    write_index_ = (write_index_ + 1) % kCapacity;
    count_ = std::min(count_ + 1, kCapacity);
    // Copied under the lock so that handle and message number belong to the same registration when
    // the post runs unlocked.
    window = window_;
    message = message_;
  }
  if (window && message != 0) {
    platform::PostMessage(window, message, 0, 0, platform::MakeRecord(record));
  }
}

void HidTraceRing::SetTraceWindow(platform::HWND window, platform::UINT message) {
  std::lock_guard lock(mutex_);
  window_ = window;
  message_ = message;
}

int HidTraceRing::GetTraceRecords(std::span<TraceRecord> out) const {
  if (out.empty()) return 0;
  std::lock_guard lock(mutex_);
  const int n = std::min(static_cast<int>(out.size()), count_);
  // While the ring fills this is 0; once full it is the slot overwritten next: (7 - 300 + 300) %
  // 300 = 7. A shorter out gets the oldest records, not the newest.
  const int oldest = (write_index_ - count_ + kCapacity) % kCapacity;
  for (int i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] = ring_[static_cast<std::size_t>((oldest + i) % kCapacity)];
  return n;
}

int HidTraceRing::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool SetHidTraceEnabled(bool on) {
  return g_hid_trace.exchange(on);
}
bool IsHidTraceEnabled() {
  return g_hid_trace.load();
}

}  // namespace velmox::device
