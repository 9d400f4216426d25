// The tool's own writes of the values the unit also reports, kept so that a
// report the unit sent before it took such a write is never taken as the
// value it holds.
//
// The unit takes the commands it is sent one after the other and answers
// each in turn, and a report it sends of its own (a knob turned, a source
// switched, the answer to a read) goes out in that same order. So a report
// of a value that arrives while a write of that value is queued, or written
// and not yet acknowledged, left the unit before the unit took the write:
// the unit holds, or is about to hold, the written value, and the report is
// stale. A report that arrives after every such write was acknowledged is
// what the unit holds.
//
// The link counts the writes of each reported value (its group and command,
// and the channel, band or cell the write names: device/value_address.h) as
// they are queued or written directly, and their acknowledgements as the
// report thread reads them. A write of channel 3's level leaves a report of
// channel 5's level standing; a report of several channels is weighed one
// posted value at a time. A value message the link posts carries a stamp,
// the number of writes of its values issued when it was read; the window
// that takes it later asks IsCurrent(), so a write issued between the
// report's arrival and its handling makes it stale as well. Any thread; the
// lock is a leaf.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "device/link_locks.h"
#include "device/value_address.h"
#include "platform/messages.h"

namespace velmox::device {

// A report's stamp is cut to 24 bits: only equality is asked, and a report
// waits for its window far fewer writes than that.
inline constexpr std::uint32_t kReportStampMask = 0xFFFFFF;

// The wParam of a value message to the main window: the command code in the
// low byte, the report's stamp above it.
constexpr platform::WPARAM ValueWParam(std::uint8_t code, std::uint32_t stamp) {
  return static_cast<platform::WPARAM>(code) |
         (static_cast<platform::WPARAM>(stamp & kReportStampMask) << 8);
}
constexpr std::uint8_t ValueCode(platform::WPARAM wparam) {
  return static_cast<std::uint8_t>(wparam & 0xFF);
}
constexpr std::uint32_t ValueStamp(platform::WPARAM wparam) {
  return static_cast<std::uint32_t>(wparam >> 8) & kReportStampMask;
}

class OwnWrites {
 public:
  // Whether (group, command) names a value the unit reports and the tool
  // writes with a SET of the same command, which the unit acknowledges.
  static bool Tracks(std::uint8_t group, std::uint8_t command);

  // A write of `values` was queued under command generation `generation`.
  void Queued(std::uint8_t group, std::uint8_t command, ValueSpan values, std::uint32_t generation);
  // The command thread took a queued write off the queue: to be written now
  // (`writing`), or dropped unsent. A ticket for NotWritten when written.
  std::uint64_t Dequeued(std::uint8_t group, std::uint8_t command, ValueSpan values,
                         std::uint32_t generation, bool writing);
  // A write about to go out directly (not through the queue); its ticket.
  std::uint64_t WritingDirectly(std::uint8_t group, std::uint8_t command, ValueSpan values);
  // The write of `ticket` never reached the unit.
  void NotWritten(std::uint8_t group, std::uint8_t command, std::uint64_t ticket);
  // The unit acknowledged a write of (group, command) (report thread). The
  // unit answers in order: it is the oldest write of the command out.
  void Acknowledged(std::uint8_t group, std::uint8_t command);
  // Report thread: the stamp of a report of `values` read now; none when it
  // crossed a write of any of them (queued, or written and not acknowledged).
  std::optional<std::uint32_t> StampReport(std::uint8_t group, std::uint8_t command,
                                           ValueSpan values);
  // Whether a report of `values` stamped `stamp` still stands: no write of
  // them was issued since it was read. True for a value never written.
  bool IsCurrent(std::uint8_t group, std::uint8_t command, ValueSpan values,
                 std::uint32_t stamp) const;

  // The command generation changed: the writes queued before never go out.
  void NewGeneration(std::uint32_t generation);
  // The receive path was reset: no acknowledgement of a write out comes now.
  void ForgetWritten();

 private:
  struct Written {
    std::uint64_t ticket = 0;
    std::uint64_t tick = 0;  // when it was written
    ValueSpan values;
  };
  // One value the unit holds: (group, command, index), the index
  // ValueSpan::kAll for a write that named all of the command's values.
  using Key = std::tuple<std::uint8_t, std::uint8_t, int>;
  struct Value {
    std::uint32_t issued = 0;  // writes queued or written directly, ever
    int queued = 0;            // of the current generation, not yet taken
  };

  static std::uint16_t CommandKey(std::uint8_t group, std::uint8_t command) {
    return static_cast<std::uint16_t>(group << 8 | command);
  }
  // Calls `f` on the counts every write of `values` adds to (creating them).
  template <class F>
  void ForEachWritten(std::uint8_t group, std::uint8_t command, ValueSpan values, F f);
  // Calls `f` on the counts of every write that touches a report of `values`.
  template <class F>
  void ForEachTouching(std::uint8_t group, std::uint8_t command, ValueSpan values, F f) const;
  void NewGenerationLocked(std::uint32_t generation);
  // A write whose acknowledgement has not come within the link's reply wait
  // gets none: it stops counting, so one lost acknowledgement does not hold
  // the value's reports back for good.
  static void DropUnanswered(std::deque<Written>& written);

  mutable RankedLock<std::mutex, LinkLockRank::kOwnWrites> mutex_;
  std::map<Key, Value> values_;
  // The writes out and not yet acknowledged, of each (group, command).
  std::map<std::uint16_t, std::deque<Written>> unacknowledged_;
  std::uint32_t generation_ = 0;
  std::uint64_t next_ticket_ = 1;
};

}  // namespace velmox::device
