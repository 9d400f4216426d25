// The tool's own writes of the values the unit reports (device/own_writes.h).
#include "device/own_writes.h"

#include <algorithm>
#include <limits>

#include "device/command_codes.h"
#include "device/device_commands.h"
#include "platform/clock.h"

namespace velmox::device {

// Weighs each report of a unit value against the tool's own writes of it. A queued write passes
// through Queued and then Dequeued, a direct one through WritingDirectly; either leaves the list
// of writes out through Acknowledged or NotWritten, or by timing out. Two maps under one mutex
// carry the state: counts per value index, and the writes out per command, oldest first.
// StampReport refuses a report that crossed a write or gives it the sum of issued writes, and
// IsCurrent later compares that sum again.
bool OwnWrites::Tracks(std::uint8_t group, std::uint8_t command) {
  switch (group) {
    case group::DSP:
      switch (command) {
        // Every DSP value the main window takes from a report and the tool
        // also writes.
        case DSP_SOURCE_SWITCH:
        case DSP_VOLUME:
        case DSP_MUTE:
        case DSP_FILTER_SET:
        case DSP_EQ_CH:
        case DSP_DELAY_CH:
        case DSP_TRIM_CH:
        case DSP_MUTE_CH:
        case DSP_PHASE_CH:
        case DSP_MIX_CH:
        case DSP_CH_TYPE:
        case DSP_CH_LINK:
        case DSP_CH_LOCK:
        case DSP_EQ_BYPASS:
        case DSP_INPUT_MIX_CH_TRIM:
        case DSP_INPUT_THRESHOLD:
        case DSP_INPUT_DELAY_CH:
        case DSP_CH_SOLO:
        case DSP_AUTO_EFFECTION_ON_OFF_CONTROL:
        case DSP_COMPRESSOR_SETTING:
        case DSP_AMP_MUTE:
        case DSP_REM_OUT:
        case DSP_CROSS_SOURCE_MIX:
        case DSP_COMPRESSOR_ON_CH:
        case DSP_COMPRESSOR_SETTING2:
        case DSP_SPK_OHM:
        case DSP_OUPUT_BRIDGE:
        case DSP_CROSS_SOURCE_MIX_CS47048:
        case DSP_NOISE_GATE:
        case DSP_NOISE_GATE_DRC_GAIN:
        case DSP_NOISE_GATE_THRESHOLD:
        case DSP_SPK_OHM13_21:
        case DSP_A2B_CTRL:
        case DSP_HI_LEVEL_16CH_SWITCH:
          return true;
        default:
          return false;
      }
    case group::MCU:
      return command == MCU_POWEROFF_DELAY || command == MCU_ACC || command == MCU_USB_POWER ||
             command == MCU_REMOUT_DELAY;
    case group::KTV:
      // Both ends count, so every code numbered between the two is tracked as well.
      return command >= KTV_MIC_VOLUME && command <= KTV_TREBLE_GAIN;
    default:
      return false;
  }
}

// A span of indices 3 to 5 reaches three entries, while an all-values write has one entry of its
// own. operator[] creates a missing entry with zero counts; a span with last below first reaches
// none.
template <class F>
void OwnWrites::ForEachWritten(std::uint8_t group, std::uint8_t command, ValueSpan values, F f) {
  if (values.all()) {
    f(values_[Key{group, command, ValueSpan::kAll}]);
    return;
  }
  for (int index = values.first; index <= values.last; ++index)
    f(values_[Key{group, command, index}]);
}

// Looks entries up without creating them, so a value never written adds nothing. A report of index
// 5 reaches the all-values entry and index 5, but not index 4.
template <class F>
void OwnWrites::ForEachTouching(std::uint8_t group, std::uint8_t command, ValueSpan values,
                                F f) const {
  // A write of all the command's values touches every report of it.
  if (auto all = values_.find(Key{group, command, ValueSpan::kAll}); all != values_.end())
    f(all->second);
  // The indices, past ValueSpan::kAll.
  if (!values.all() && values.last < values.first) return;
  // Keys order by group, command and then index, so these bounds keep the scan inside one command.
  const Key from{group, command, values.all() ? 0 : values.first};
  const Key to{group, command, values.all() ? std::numeric_limits<int>::max() : values.last};
  for (auto it = values_.lower_bound(from); it != values_.end() && it->first <= to; ++it)
    f(it->second);
}

void OwnWrites::Queued(std::uint8_t group, std::uint8_t command, ValueSpan values,
                       std::uint32_t generation) {
  std::lock_guard lock(mutex_);
  // The reset comes before the count; the other way round it would wipe this write's own queued
  // mark.
  if (generation != generation_) NewGenerationLocked(generation);
  ForEachWritten(group, command, values, [](Value& value) {
    ++value.issued;
    ++value.queued;
  });
}

// Leaves issued alone, as Queued already raised it. A dropped write gets 0, which no real ticket
// equals because tickets start at 1.
std::uint64_t OwnWrites::Dequeued(std::uint8_t group, std::uint8_t command, ValueSpan values,
                                  std::uint32_t generation, bool writing) {
  std::lock_guard lock(mutex_);
  ForEachWritten(group, command, values, [&](Value& value) {
    // Writes of an older generation were no longer counted as queued.
    if (generation == generation_ && value.queued > 0) --value.queued;
  });
  if (!writing) return 0;
  // In the same step as it leaves the queue: a report read in between must
  // still find the write out.
  const std::uint64_t ticket = next_ticket_++;
  unacknowledged_[CommandKey(group, command)].push_back(
      {ticket, platform::CurrentClock().TickCount(), values});
  return ticket;
}

// Raises issued but not queued: the write counts as out from this call on, so the call must come
// before the bytes are sent.
std::uint64_t OwnWrites::WritingDirectly(std::uint8_t group, std::uint8_t command,
                                         ValueSpan values) {
  std::lock_guard lock(mutex_);
  ForEachWritten(group, command, values, [](Value& value) { ++value.issued; });
  const std::uint64_t ticket = next_ticket_++;
  unacknowledged_[CommandKey(group, command)].push_back(
      {ticket, platform::CurrentClock().TickCount(), values});
  return ticket;
}

// Finds the write by ticket, not by place, since others may have joined the list. Its issued count
// stays, so reports stamped before it still go stale.
void OwnWrites::NotWritten(std::uint8_t group, std::uint8_t command, std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto it = unacknowledged_.find(CommandKey(group, command));
  if (it == unacknowledged_.end()) return;
  std::erase_if(it->second, [ticket](const Written& w) { return w.ticket == ticket; });
}

void OwnWrites::Acknowledged(std::uint8_t group, std::uint8_t command) {
  std::lock_guard lock(mutex_);
  auto it = unacknowledged_.find(CommandKey(group, command));
  // The unit answers in order: the oldest write out is the one answered.
  if (it != unacknowledged_.end() && !it->second.empty()) it->second.pop_front();
}

// Tests the writes out first, then the queued ones, and only then makes a stamp. With a write of
// index 3 out, a report of 3 gets none, while one of 5 can still be stamped.
std::optional<std::uint32_t> OwnWrites::StampReport(std::uint8_t group, std::uint8_t command,
                                                    ValueSpan values) {
  std::lock_guard lock(mutex_);
  if (auto it = unacknowledged_.find(CommandKey(group, command)); it != unacknowledged_.end()) {
    DropUnanswered(it->second);
    for (const Written& w : it->second) {
      if (w.values.Overlaps(values)) return std::nullopt;
    }
  }
  bool queued = false;
  std::uint32_t issued = 0;
  ForEachTouching(group, command, values, [&](const Value& value) {
    queued = queued || value.queued > 0;
    issued += value.issued;
  });
  if (queued) return std::nullopt;
  return issued & kReportStampMask;
}

// A report stamped 7 stands while the sum is 7; one more write makes it 8 and the report stale.
bool OwnWrites::IsCurrent(std::uint8_t group, std::uint8_t command, ValueSpan values,
                          std::uint32_t stamp) const {
  std::lock_guard lock(mutex_);
  // The writes only ever add to the sum: it is the stamp's until one more
  // write of the values is issued.
  std::uint32_t issued = 0;
  ForEachTouching(group, command, values, [&](const Value& value) { issued += value.issued; });
  return (issued & kReportStampMask) == (stamp & kReportStampMask);
}

void OwnWrites::NewGeneration(std::uint32_t generation) {
  std::lock_guard lock(mutex_);
  NewGenerationLocked(generation);
}

// The caller holds mutex_. Only queued is zeroed: resetting issued could let an old stamp match
// again.
void OwnWrites::NewGenerationLocked(std::uint32_t generation) {
  generation_ = generation;
  for (auto& [key, value] : values_) value.queued = 0;
}

void OwnWrites::ForgetWritten() {
  std::lock_guard lock(mutex_);
  unacknowledged_.clear();
}

// The caller holds the lock. A write exactly kReplyWait old is kept; one tick more removes it.
void OwnWrites::DropUnanswered(std::deque<Written>& written) {
  const std::uint64_t now = platform::CurrentClock().TickCount();
  const auto wait = static_cast<std::uint64_t>(kReplyWait.count());
  std::erase_if(written, [&](const Written& w) { return now - w.tick > wait; });
}

}  // namespace velmox::device
