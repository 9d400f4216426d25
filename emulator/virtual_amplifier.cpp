// The emulated amplifier's transport: ports, report queues, timing, fault
// knobs and dropping off the bus. Command meaning lives in the command table.
#include "emulator/virtual_amplifier.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "emulator/dsp_state.h"

namespace velmox::emulator {

using platform::Millis;
using platform::TimePoint;

namespace detail {

// Carries frames between host ports and the emulated unit, and takes the unit off the bus and
// back. HostPort::Write parses and records a report, applies a matching fault, runs the command's
// handler and queues the encoded replies on every live port; HostPort::Read hands them out once
// they are due. Both work on one shared AmplifierCore, guarded by its mutex, with one condition
// variable for the waits. A restart waits until its answer is read or the port holding it is
// closed; if no port got an answer it happens at once. DropOff then detaches the unit and calls
// the listener with the mutex released.
bool IsUpgradeCommand(const Frame& f) {
  if (f.group == static_cast<std::uint8_t>(Group::kFlash)) {
    return f.command >= flash::kSectorErase && f.command <= flash::kProgramFinish;
  }
  if (f.group != static_cast<std::uint8_t>(Group::kMcu)) return false;
  return (f.command >= mcu::kUpgradeEnter && f.command <= mcu::kUpgradeFinish) ||
         (f.command >= mcu::kBootloaderUpgradeEnter &&
          f.command <= mcu::kBootloaderUpgradeFinish) ||
         (f.command >= mcu::kMcu2UpgradeStart && f.command <= mcu::kMcu2UpgradeFinish);
}

struct PendingReport {
  std::vector<std::uint8_t> bytes;
  // Read looks only at the front report's time, so a report queued behind a delayed one waits for
  // it even when its own time has come.
  TimePoint due;
  bool then_drop = false;  // reading it makes the unit leave the bus (reboot)
};

struct PortQueue {
  std::deque<PendingReport> reports;
  // The core's attachment number when the port was opened. Once the core's number moves on, this
  // port is dead for good.
  std::uint64_t attachment = 0;
  bool closed = false;
  // Ends the read in progress. Read clears it on entry and on exit, so it does not carry over to a
  // later read.
  bool cancel = false;
  // Reads in progress on this port; Close waits for it to reach 0.
  int readers = 0;
  std::string last_error;
};

struct AppliedRule {
  FaultRule rule;
  int used = 0;
  int passed = 0;  // matching requests let through while `after` lasts
};

struct AmplifierCore {
  mutable std::mutex mutex;
  std::condition_variable changed;

  AmplifierState state;
  CommandTable commands = CommandTable::Standard();
  FrameRecorder recorder;
  std::vector<AppliedRule> faults;
  ReportFormat format;
  bool realistic_timing = false;
  bool holding_reports = false;
  std::optional<Frame> endless;

  bool attached = true;
  std::uint64_t attachment = 1;
  // Weak, so a queue goes away with its HostPort; QueueReports removes the expired entries.
  std::vector<std::weak_ptr<PortQueue>> ports;
  // With realistic timing, the times last given out to a reply and to a host report; the next one
  // in the same direction comes at least 1 ms later.
  TimePoint last_in_due{};
  TimePoint last_out_slot{};
  // A restart whose answer is queued but not yet read. Read or Close takes it out and carries it
  // out.
  std::optional<DropReason> pending_drop;

  // Set to null when the owner's destructor begins, so no new callback can start on it.
  VirtualAmplifier* owner = nullptr;
  AmplifierListener* listener = nullptr;
  // Calls running on the owner or its listener without the mutex; the owner's destructor waits for
  // 0.
  int callbacks_in_flight = 0;

  // ---- everything below is called with `mutex` held

  bool PortAlive(const PortQueue& q) const {
    // Being attached is not enough: a port opened under attachment 1 stays dead after the unit has
    // left and come back under 2.
    return !q.closed && attached && q.attachment == attachment;
  }

  TimePoint Due(Millis delay) {
    TimePoint due = platform::CurrentClock().Now() + delay;
    if (realistic_timing) {
      // Spaces replies 1 ms apart. Three undelayed reports queued at time 100 on an idle unit are
      // due at 100, 101 and 102.
      due = std::max(due, last_in_due + Millis{1});
      last_in_due = due;
    }
    return due;
  }

  void RecordSent(const std::vector<std::uint8_t>& bytes, const Frame& frame) {
    recorder.Add(RecordedFrame{Direction::kSent, platform::CurrentClock().Now(), bytes, frame, {}});
  }

  // Queues reports to every live port; returns how many ports got them.
  int QueueReports(const std::vector<std::vector<std::uint8_t>>& reports, Millis delay,
                   bool then_drop) {
    if (reports.empty()) return 0;
    int reached = 0;
    std::vector<TimePoint> dues;
    // Times are worked out once for the batch, so every port sees the same times and a second open
    // port does not slow the pacing.
    for (std::size_t i = 0; i < reports.size(); ++i) dues.push_back(Due(delay));
    std::erase_if(ports, [](const std::weak_ptr<PortQueue>& w) { return w.expired(); });
    for (const auto& weak : ports) {
      auto q = weak.lock();
      if (!q || !PortAlive(*q)) continue;
      for (std::size_t i = 0; i < reports.size(); ++i) {
        // Only the last report of the batch triggers the drop, so an answer spread over several
        // reports can be read in full first.
        q->reports.push_back({reports[i], dues[i], then_drop && i + 1 == reports.size()});
      }
      ++reached;
    }
    changed.notify_all();
    return reached;
  }

  // Encodes frames (recording them) and queues them as reports.
  int SendFrames(const std::vector<Frame>& frames, Millis delay, bool bad_checksum, bool bad_length,
                 bool then_drop) {
    std::vector<std::vector<std::uint8_t>> encoded;
    for (const Frame& frame : frames) {
      std::vector<std::uint8_t> bytes = EncodeFrame(frame, format.sync2);
      // The damage is done after encoding, so the recorder holds the damaged bytes next to the
      // intact frame. Flipping every bit guarantees a different last byte: 3C becomes C3.
      if (bad_checksum) bytes.back() ^= 0xFF;
      if (bad_length) bytes[2] = kMaxLength + 1;
      RecordSent(bytes, frame);
      encoded.push_back(std::move(bytes));
    }
    return QueueReports(PackReports(encoded, format), delay, then_drop);
  }

  // Whether the unit answers this request in its current mode: a unit
  // waiting for its password only talks about the link itself; the loader
  // also takes the firmware upgrade commands.
  bool Answers(const Frame& f) const {
    HandshakeMode mode = state.Mode();
    if (mode == HandshakeMode::kApplication) return true;
    if (mode == HandshakeMode::kLoader && IsUpgradeCommand(f)) return true;
    if (f.group != static_cast<std::uint8_t>(Group::kMcu)) return false;
    switch (f.command) {
      case mcu::kHandshake:
      case mcu::kPcConnect:
      case mcu::kPing:
      case mcu::kReboot:
        return true;
      case mcu::kPasswordControl:
        return mode == HandshakeMode::kPasswordRequired;
      default:
        return false;
    }
  }

  // The first matching rule with uses left; its use is counted.
  std::optional<FaultRule> TakeFault(const Frame& f) {
    for (AppliedRule& applied : faults) {
      if (!applied.rule.match.Matches(f)) continue;
      // With `after` 2 and `times` 1, the first two matching requests pass, the third gets the
      // fault and later ones pass again. A request that one rule lets through is still offered to
      // the rules behind it. A negative `times` sets no limit.
      if (applied.passed < applied.rule.after) {
        ++applied.passed;
        continue;
      }
      if (applied.rule.times >= 0 && applied.used >= applied.rule.times) continue;
      ++applied.used;
      return applied.rule;
    }
    return std::nullopt;
  }

  // The owning amplifier, kept alive (its destructor waits) until
  // ReleaseOwner(); nullptr once it is being destroyed.
  VirtualAmplifier* AcquireOwner() {
    // A null owner is not counted, and DropOffAndRelease returns early for it, so the count stays
    // balanced.
    if (owner) ++callbacks_in_flight;
    return owner;
  }

  void Detach() {
    // Returning early keeps the attachment number from moving twice for one departure.
    if (!attached) return;
    attached = false;
    ++attachment;  // every open port is now dead
    changed.notify_all();
  }
};

}  // namespace detail

using detail::AmplifierCore;
using detail::PortQueue;

bool CommandMatch::Matches(const Frame& frame) const {
  // A negative field matches anything, so a rule can cover a whole group or a single operation.
  return (group < 0 || group == frame.group) && (command < 0 || command == frame.command) &&
         (op < 0 || op == frame.op);
}

// ---------------------------------------------------------------- HostPort

namespace {

// Runs DropOff on an owner taken with AcquireOwner(), then lets it go.
void DropOffAndRelease(AmplifierCore& core, VirtualAmplifier* owner, DropReason reason) {
  if (!owner) return;
  // DropOff locks the same mutex, so this must be called without it. The lock is taken afterwards
  // to lower the count and wake a destructor waiting for it.
  owner->DropOff(reason);
  std::lock_guard lock(core.mutex);
  --core.callbacks_in_flight;
  core.changed.notify_all();
}

}  // namespace

HostPort::HostPort(std::shared_ptr<AmplifierCore> core, std::shared_ptr<PortQueue> queue)
    : core_(std::move(core)), queue_(std::move(queue)) {}

HostPort::~HostPort() {
  Close();
}

// Returns the report's size even when the unit ignores or does not answer it, as a real transfer
// would still succeed. It is -1 only when the port is dead, the report is too long or a fault
// unplugs the unit.
int HostPort::Write(std::span<const std::uint8_t> report) {
  AmplifierCore& core = *core_;
  std::unique_lock lock(core.mutex);
  if (!core.PortAlive(*queue_)) {
    queue_->last_error = "the device is not connected";
    return -1;
  }
  if (report.size() > kOutputReportSize) {
    queue_->last_error = "the report is longer than the device's output report";
    return -1;
  }
  if (core.realistic_timing) {
    // One OUT transfer per millisecond: wait for this report's slot.
    platform::Clock& clock = platform::CurrentClock();
    // If the last slot was at 10 ms and it is still 10 ms, this report gets 11 ms. The slot is
    // stored before the mutex is released, so a second writer gets the one after it.
    TimePoint slot = std::max(clock.Now(), core.last_out_slot + Millis{1});
    core.last_out_slot = slot;
    auto wait = std::chrono::ceil<Millis>(slot - clock.Now());
    if (wait > Millis{0}) {
      lock.unlock();
      clock.SleepFor(wait);
      lock.lock();
      // The unit may have left the bus while the mutex was released for the sleep.
      if (!core.PortAlive(*queue_)) {
        queue_->last_error = "the device is not connected";
        return -1;
      }
    }
  }

  HostFrame parsed = ParseHostReport(report);
  RecordedFrame record{Direction::kReceived,
                       platform::CurrentClock().Now(),
                       {report.begin(), report.end()},
                       parsed.frame,
                       {}};
  if (parsed.error != ReportError::kNone) {
    record.refusal = ReportErrorText(parsed.error);
    core.recorder.Add(std::move(record));
    return static_cast<int>(report.size());  // the unit ignores what it cannot read
  }
  // Recorded before faults and mode are looked at, so requests that get no answer show up too.
  core.recorder.Add(std::move(record));
  const Frame& request = parsed.frame;

  // Taken before Answers(), so a request that the unit would not answer in its current mode still
  // uses up a matching rule.
  std::optional<FaultRule> fault = core.TakeFault(request);
  if (fault && fault->vanish) {
    queue_->last_error = "the device was unplugged";
    // The owner is secured under the mutex, which must then be released because DropOff locks it
    // again.
    VirtualAmplifier* owner = core.AcquireOwner();
    lock.unlock();
    DropOffAndRelease(core, owner, DropReason::kVanished);
    return -1;
  }
  if (!core.Answers(request)) return static_cast<int>(report.size());
  const CommandHandler* handler = core.commands.Find(request.group, request.command, request.op);
  if (!handler) return static_cast<int>(report.size());  // an unknown command is ignored

  // The handler runs with the mutex held, so it must work through its context; calling a locking
  // method of the amplifier from it would deadlock.
  CommandContext ctx(request, core.state);
  (*handler)(ctx);
  std::vector<Frame> replies = ctx.replies();
  std::vector<std::pair<Millis, Frame>> later = ctx.later();
  Millis delay{0};
  bool bad_checksum = false, bad_length = false;
  if (fault) {
    // Only the answers are dropped. What the handler changed stays, and a restart it asked for
    // still takes place.
    if (fault->silence) {
      replies.clear();
      later.clear();
    }
    if (fault->ack_status) {
      const auto restatus = [&](Frame& f) {
        // Acknowledgements without a status byte and frames with other operations stay as they
        // are.
        if (f.op == static_cast<std::uint8_t>(Op::kAck) && !f.payload.empty()) {
          f.payload[0] = *fault->ack_status;
        }
      };
      for (Frame& f : replies) restatus(f);
      for (auto& [after, f] : later) restatus(f);
    }
    if (!replies.empty()) {
      // A separate copy is needed because a vector cannot insert a range of its own elements. One
      // reply with `duplicates` 2 is sent three times.
      std::vector<Frame> once = replies;
      for (int i = 0; i < fault->duplicates; ++i)
        replies.insert(replies.end(), once.begin(), once.end());
    }
    // Added after the duplication and the status change, so these frames go out once and as given,
    // even when the real answer is silenced.
    replies.insert(replies.begin(), fault->before.begin(), fault->before.end());
    delay = fault->delay;
    bad_checksum = fault->bad_checksum;
    bad_length = fault->bad_length;
  }

  std::optional<DropReason> drop;
  if (ctx.after() == AfterReply::kReboot) drop = DropReason::kReboot;
  if (ctx.after() == AfterReply::kFactoryReset) drop = DropReason::kFactoryReset;
  int reached = core.SendFrames(replies, delay, bad_checksum, bad_length, drop.has_value());
  for (const auto& [after, frame] : later)
    core.SendFrames({frame}, delay + after, bad_checksum, bad_length, false);
  if (drop) {
    // When a port received the answer, the drop waits for Read or Close. Otherwise nobody could
    // read it and trigger the drop, so the unit leaves right away.
    if (reached > 0) {
      core.pending_drop = drop;  // once the host has read the answer
    } else {
      VirtualAmplifier* owner = core.AcquireOwner();
      lock.unlock();
      DropOffAndRelease(core, owner, *drop);
    }
  }
  return static_cast<int>(report.size());
}

// Returns the number of bytes copied, 0 on timeout or cancellation and -1 when the port is dead. A
// negative timeout waits without limit; 0 looks once and returns.
int HostPort::Read(std::span<std::uint8_t> buffer, Millis timeout) {
  AmplifierCore& core = *core_;
  PortQueue& q = *queue_;
  platform::Clock& clock = platform::CurrentClock();
  std::unique_lock lock(core.mutex);
  if (!core.PortAlive(q)) {
    q.last_error = "the device is not connected";
    return -1;
  }
  // The wait below releases the mutex; this count keeps Close from returning while the read is
  // still using the queue.
  ++q.readers;
  q.cancel = false;
  const bool infinite = timeout < Millis{0};
  const TimePoint deadline = clock.Now() + (infinite ? Millis{0} : timeout);
  int result = 0;
  bool drop_now = false;
  for (;;) {
    if (!core.PortAlive(q)) {
      q.last_error = "the device is not connected";
      result = -1;
      break;
    }
    if (q.cancel) break;
    TimePoint now = clock.Now();
    const bool held = core.holding_reports;
    if (!held && !q.reports.empty() && q.reports.front().due <= now) {
      detail::PendingReport report = std::move(q.reports.front());
      q.reports.pop_front();
      // A report longer than the buffer is cut, and the rest is lost because the report has
      // already left the queue.
      std::size_t n = std::min(buffer.size(), report.bytes.size());
      std::memcpy(buffer.data(), report.bytes.data(), n);
      result = static_cast<int>(n);
      drop_now = report.then_drop && core.pending_drop.has_value();
      break;
    }
    // Queued reports go first. With the queue empty, each read gets a fresh copy at once, filled
    // with zeros up to the input report size, and each copy is recorded.
    if (q.reports.empty() && core.endless) {
      std::vector<std::uint8_t> bytes = EncodeFrame(*core.endless, core.format.sync2);
      core.RecordSent(bytes, *core.endless);
      bytes.resize(kInputReportSize, 0);
      std::size_t n = std::min(buffer.size(), bytes.size());
      std::memcpy(buffer.data(), bytes.data(), n);
      result = static_cast<int>(n);
      break;
    }
    if (!infinite && now >= deadline) break;
    Millis wait = platform::kInfinite;
    // Rounded up, since 0.4 ms left would otherwise become a wait of 0 and the loop would spin
    // until the deadline.
    if (!infinite) wait = std::chrono::ceil<Millis>(deadline - now);
    if (!held && !q.reports.empty()) {
      Millis until_due =
          std::max(Millis{1}, std::chrono::ceil<Millis>(q.reports.front().due - now));
      wait = infinite ? until_due : std::min(wait, until_due);
    }
    // A report queued meanwhile may be due before this wait's end: wake up
    // and work out the wait again rather than sleep past it.
    const std::size_t queued = q.reports.size();
    clock.WaitFor(lock, core.changed, wait, [&] {
      return q.cancel || !core.PortAlive(q) || core.endless.has_value() ||
             q.reports.size() != queued || core.holding_reports != held ||
             (!held && !q.reports.empty() && q.reports.front().due <= clock.Now());
    });
  }
  // Lowered before DropOff runs, so a listener that closes this port from its callback does not
  // wait for this very read.
  --q.readers;
  q.cancel = false;
  std::optional<DropReason> drop;
  VirtualAmplifier* owner = nullptr;
  if (drop_now) {
    // Taken out under the mutex, so only one reader carries out the restart even when several
    // ports hold the answer.
    drop = std::exchange(core.pending_drop, std::nullopt);
    owner = core.AcquireOwner();
  }
  core.changed.notify_all();
  lock.unlock();
  // The bytes already copied are still returned; the host learns of the departure on its next
  // call.
  if (drop) DropOffAndRelease(core, owner, *drop);
  return result;
}

int HostPort::CancelRead() {
  std::lock_guard lock(core_->mutex);
  // With no read in progress there is nothing to cancel, and no flag is left behind.
  if (queue_->readers > 0) queue_->cancel = true;
  core_->changed.notify_all();
  return 0;
}

void HostPort::Close() {
  AmplifierCore& core = *core_;
  std::unique_lock lock(core.mutex);
  if (queue_->closed) return;
  // A restart waiting for its answer to be read goes ahead when the handle
  // holding that answer is closed unread.
  bool unread_restart = core.PortAlive(*queue_) && core.pending_drop &&
                        std::any_of(queue_->reports.begin(), queue_->reports.end(),
                                    [](const detail::PendingReport& r) { return r.then_drop; });
  queue_->closed = true;
  queue_->reports.clear();
  core.changed.notify_all();
  // Setting `closed` makes PortAlive false, so a read woken here leaves with -1. Closing returns
  // only after the last one is out.
  core.changed.wait(lock, [this] { return queue_->readers == 0; });
  if (!unread_restart) return;
  std::optional<DropReason> drop = std::exchange(core.pending_drop, std::nullopt);
  VirtualAmplifier* owner = core.AcquireOwner();
  lock.unlock();
  DropOffAndRelease(core, owner, *drop);
}

bool HostPort::IsOpen() const {
  std::lock_guard lock(core_->mutex);
  return core_->PortAlive(*queue_);
}

bool HostPort::IsReading() const {
  std::lock_guard lock(core_->mutex);
  return queue_->readers > 0;
}

std::string HostPort::LastError() const {
  std::lock_guard lock(core_->mutex);
  return queue_->last_error;
}

// -------------------------------------------------------- VirtualAmplifier

VirtualAmplifier::VirtualAmplifier(AmplifierConfig config)
    : core_(std::make_shared<AmplifierCore>()) {
  core_->state.config = std::move(config);
  // A plain back pointer, as the core can outlive the amplifier through the ports that share it;
  // the destructor clears it.
  core_->owner = this;
}

VirtualAmplifier::~VirtualAmplifier() {
  std::unique_lock lock(core_->mutex);
  // Clearing both pointers first stops new callbacks, Detach wakes blocked reads, and the wait
  // lets running callbacks finish. Destroying the amplifier from inside OnDroppedOff would wait
  // forever, because that call is itself counted.
  core_->owner = nullptr;
  core_->listener = nullptr;
  core_->Detach();
  core_->changed.wait(lock, [this] { return core_->callbacks_in_flight == 0; });
}

std::shared_ptr<HostPort> VirtualAmplifier::Open() {
  std::lock_guard lock(core_->mutex);
  if (!core_->attached) return nullptr;
  auto queue = std::make_shared<PortQueue>();
  // Ties the port to the present stay on the bus; after a drop the host has to open a new one.
  queue->attachment = core_->attachment;
  core_->ports.push_back(queue);
  return std::make_shared<HostPort>(core_, queue);
}

int VirtualAmplifier::OpenPorts() const {
  std::lock_guard lock(core_->mutex);
  int open = 0;
  for (const auto& weak : core_->ports) {
    if (auto q = weak.lock(); q && core_->PortAlive(*q)) ++open;
  }
  return open;
}

bool VirtualAmplifier::IsAttached() const {
  std::lock_guard lock(core_->mutex);
  return core_->attached;
}

void VirtualAmplifier::Detach() {
  std::lock_guard lock(core_->mutex);
  core_->Detach();
}

void VirtualAmplifier::Attach() {
  std::lock_guard lock(core_->mutex);
  if (core_->attached) return;
  core_->attached = true;
  // The link starts afresh: the connection and the unlocking are forgotten, while the
  // configuration and the stored values stay.
  core_->state.pc_connected = false;
  core_->state.unlocked = false;
  core_->pending_drop.reset();
}

std::uint64_t VirtualAmplifier::Attachment() const {
  std::lock_guard lock(core_->mutex);
  return core_->attachment;
}

void VirtualAmplifier::SetListener(AmplifierListener* listener) {
  std::lock_guard lock(core_->mutex);
  core_->listener = listener;
}

AmplifierConfig VirtualAmplifier::Config() const {
  std::lock_guard lock(core_->mutex);
  return core_->state.config;
}

void VirtualAmplifier::WithState(const std::function<void(AmplifierState&)>& change) {
  std::lock_guard lock(core_->mutex);
  // Runs with the mutex held, so `change` must not call the amplifier's own locking methods.
  change(core_->state);
}

void VirtualAmplifier::SetHandler(std::uint8_t group, std::uint8_t command, Op op,
                                  CommandHandler handler) {
  std::lock_guard lock(core_->mutex);
  core_->commands.Add(group, command, op, std::move(handler));
}

FrameRecorder& VirtualAmplifier::Recorder() {
  return core_->recorder;
}

void VirtualAmplifier::AddFault(FaultRule rule) {
  std::lock_guard lock(core_->mutex);
  core_->faults.push_back({std::move(rule), 0, 0});
}

void VirtualAmplifier::ClearFaults() {
  std::lock_guard lock(core_->mutex);
  core_->faults.clear();
}

void VirtualAmplifier::SetReportFormat(const ReportFormat& format) {
  std::lock_guard lock(core_->mutex);
  core_->format = format;
}

void VirtualAmplifier::SetRealisticTiming(bool on) {
  std::lock_guard lock(core_->mutex);
  core_->realistic_timing = on;
}

void VirtualAmplifier::HoldReports(bool hold) {
  std::lock_guard lock(core_->mutex);
  core_->holding_reports = hold;
  // Wakes blocked reads, which compare the setting with the one they went to sleep with and work
  // out their wait again.
  core_->changed.notify_all();
}

void VirtualAmplifier::SendReport(const Frame& frame) {
  std::lock_guard lock(core_->mutex);
  core_->SendFrames({frame}, Millis{0}, false, false, false);
}

void VirtualAmplifier::SendRawReport(std::vector<std::uint8_t> report) {
  std::lock_guard lock(core_->mutex);
  // Recorded without a frame, because the bytes are queued exactly as given, without encoding or
  // packing.
  core_->recorder.Add(
      RecordedFrame{Direction::kSent, platform::CurrentClock().Now(), report, {}, {}});
  core_->QueueReports({std::move(report)}, Millis{0}, false);
}

void VirtualAmplifier::Flood(std::size_t count, const Frame& frame) {
  std::lock_guard lock(core_->mutex);
  std::vector<std::uint8_t> bytes = EncodeFrame(frame, core_->format.sync2);
  std::vector<std::vector<std::uint8_t>> reports;
  for (std::size_t i = 0; i < count; ++i) {
    core_->RecordSent(bytes, frame);
    // Each frame is packed by itself, so PackReports has no chance to join several of them in one
    // report.
    auto packed = PackReports({bytes}, core_->format);
    reports.insert(reports.end(), packed.begin(), packed.end());
  }
  core_->QueueReports(reports, Millis{0}, false);
}

void VirtualAmplifier::SetEndlessReports(std::optional<Frame> frame) {
  std::lock_guard lock(core_->mutex);
  core_->endless = std::move(frame);
  core_->changed.notify_all();
}

void VirtualAmplifier::Vanish() {
  DropOff(DropReason::kVanished);
}

void VirtualAmplifier::TurnVolumeKnob(int level) {
  std::lock_guard lock(core_->mutex);
  // The stored number runs against the level: turning the knob up by 1 lowers it by 1.
  const int held = kMainVolumeTop - kMainVolumeReportOffset - level;
  core_->state.values.Set(MainVolumeKey(), held);
  core_->SendFrames({Frame{static_cast<std::uint8_t>(Group::kDsp),
                           dsp::kVolume,
                           static_cast<std::uint8_t>(Op::kUpdate),
                           {MainVolumeReport(held)}}},
                    Millis{0}, false, false, false);
}

void VirtualAmplifier::SwitchSourceOnUnit(int source) {
  std::lock_guard lock(core_->mutex);
  auto byte = static_cast<std::uint8_t>(source);
  // The key's other fields stay 0, so the value belongs to the current scene.
  core_->state.values.Set(ValueKey{static_cast<std::uint8_t>(Group::kDsp), dsp::kSourceSwitch},
                          byte);
  core_->SendFrames({Frame{static_cast<std::uint8_t>(Group::kDsp),
                           dsp::kSourceSwitch,
                           static_cast<std::uint8_t>(Op::kUpdate),
                           {byte}}},
                    Millis{0}, false, false, false);
}

void VirtualAmplifier::SetLevelsOnUnit(const std::vector<std::pair<int, int>>& changes, int first,
                                       int last) {
  std::lock_guard lock(core_->mutex);
  // The levels are stored first because TrimReportPayload builds the report from the state. The
  // single report covers `first` to `last`, whichever channels changed.
  for (const auto& [channel, attenuation] : changes)
    core_->state.values.Set(DspKey(dsp::kTrimChannel, 0, 0, channel), attenuation);
  core_->SendFrames({Frame{static_cast<std::uint8_t>(Group::kDsp), dsp::kTrimChannel,
                           static_cast<std::uint8_t>(Op::kUpdate),
                           TrimReportPayload(core_->state, 0, 0, first, last)}},
                    Millis{0}, false, false, false);
}

void VirtualAmplifier::SetApplicationRunning(bool running) {
  std::lock_guard lock(core_->mutex);
  AmplifierState& s = core_->state;
  s.config.application_running = running;
  const AmplifierConfig& c = s.config;
  Frame report{static_cast<std::uint8_t>(Group::kMcu),
               mcu::kHandshake,
               static_cast<std::uint8_t>(Op::kUpdate),
               {static_cast<std::uint8_t>(s.Mode()), 0, 0, 0, 0}};
  // Only a unit in its application reports model, version and password setting; in other modes the
  // four bytes after the mode stay 0.
  if (s.Mode() == HandshakeMode::kApplication) {
    report.payload = {report.payload[0], c.model, c.firmware_major, c.firmware_minor,
                      static_cast<std::uint8_t>(c.password_control ? 1 : 0)};
  }
  core_->SendFrames({report}, Millis{0}, false, false, false);
}

void VirtualAmplifier::DropOff(DropReason reason) {
  AmplifierListener* listener = nullptr;
  {
    std::lock_guard lock(core_->mutex);
    // If two callers race to drop the unit, the second stops here, so the listener hears of each
    // departure once.
    if (!core_->attached) return;
    core_->Detach();
    core_->pending_drop.reset();
    if (reason == DropReason::kFactoryReset) core_->state.FactoryReset();
    listener = core_->listener;
    // Counted under the mutex but called without it, so the listener can call Attach() or other
    // locking methods while the destructor still waits for it.
    if (listener) ++core_->callbacks_in_flight;
  }
  if (listener) {
    listener->OnDroppedOff(*this, reason);
    std::lock_guard lock(core_->mutex);
    --core_->callbacks_in_flight;
    core_->changed.notify_all();
  } else if (reason == DropReason::kReboot || reason == DropReason::kFactoryReset) {
    // With no listener to bring it back, a restarting unit returns at once under its new
    // attachment number. After kVanished it stays away until Attach() is called.
    Attach();
  }
}

}  // namespace velmox::emulator
