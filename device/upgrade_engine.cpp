// The firmware upgrade engine: operation claim, upgrade commands and start,
// the data transfer step machine, the stall log, the application wait and
// the recovery after a failure.
#include "device/upgrade_engine.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "device/device_log.h"
#include "device/payload_builder.h"

namespace velmox::device {
namespace {

// Carries a firmware image to the unit over a DeviceProtocol link. A thread claims the operation,
// UpgradeStart parses the image, sends the unit to its loader and gets the start acknowledged, and
// repeated UpgradeProcessing calls then move one step each: send a chunk, wait for its answer,
// finish. Two shared values steer this, the upgrade status, which the report thread may also
// advance, and the transfer state comm. Commands go out only on the HID session bound in
// upgrade_session_. A failed transfer ends in recovery, which leaves the status at idle or at
// kRecovery.
constexpr int kIdle = static_cast<int>(UpgradeStatus::Idle);
constexpr int kEnter = static_cast<int>(UpgradeStatus::UPG_ENTER);
constexpr int kStart = static_cast<int>(UpgradeStatus::UPG_START);
constexpr int kBinData = static_cast<int>(UpgradeStatus::BIN_DATA);
constexpr int kWaitAck = static_cast<int>(UpgradeStatus::UPG_WAIT_ACK);
constexpr int kFinished = static_cast<int>(UpgradeStatus::UPG_FINISHED);
constexpr int kFailed = static_cast<int>(UpgradeStatus::UPG_FAILED);
constexpr int kNotReady = static_cast<int>(UpgradeStatus::UPG_NOT_READY);
constexpr int kRecovery = static_cast<int>(UpgradeStatus::UPG_RECOVERY);
constexpr int kErased = static_cast<int>(UpgradeStatus::UPG_ERASED);

// Image bytes per MCU frame. The 4-byte offset in front makes a full frame 36 bytes, the value of
// kBootloaderFrame.
constexpr std::size_t kMcuChunk = 32;
// With the 4-byte offset and the length byte in front, a full flash chunk makes a payload of 55
// bytes, within the 57 a frame can carry.
constexpr std::size_t kFlashChunk = 50;
// Bootloader frames go out at this full size even for a short chunk; the rest is zeros, because
// SendStep clears frame_ first.
constexpr std::size_t kBootloaderFrame = 36;
// AA 55 L G C OP S: a frame with a status byte has at least 8 bytes with its
// checksum (L 4 or more).
constexpr std::int32_t kAckWithStatus = 8;
// Counted from zero: AA is byte 0, the operation byte 5 and the status byte 6.
constexpr std::size_t kStatusByte = 6;

// Tells the chunk frames from the enter, start, erase and finish commands. SendUpgradeCommand
// sends chunks without pausing the reader and counts them as packets.
bool IsDataFrame(std::uint8_t group, std::uint8_t command) {
  if (group == group::FLASH) return command == FLASH_PROGRAM;
  return group == group::MCU &&
         (command == MCU_UPG_DATA || command == MCU_UPG_BL_DATA || command == MCU2_UPG_DATA);
}

// The statuses in which no transfer is under way: UpgradeProcessing skips its session check in
// them, and StallWatch logs at most once.
bool IsTerminalOrIdle(int s) {
  return s == kIdle || s == kFinished || s == kFailed || s == kNotReady || s == kRecovery;
}

// Most significant byte first: 0x00000120 becomes 00 00 01 20. The caller provides room for four
// bytes.
void PutBe32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

// A thread id has no portable number, only a stream form, so the text goes through a stream.
std::string ThreadIdText(std::thread::id id) {
  std::ostringstream text;
  text << id;
  return text.str();
}

}  // namespace

// ---------------------------------------------------------------- link side

void DeviceProtocol::WakeReader() {
  // The handle is tested and used under the send lock. Callers in this engine raise the reader
  // pause first, so that a reader whose read is cancelled finds the pause already requested.
  std::lock_guard send(send_lock_);
  if (handle_ != nullptr && read_in_progress_.load() != 0) handle_->CancelRead();
}

// Each value is loaded on its own, so the result is no single moment's picture: a count may be
// newer than the tick beside it. The two queue locks are taken one after the other, not nested.
DeviceProtocol::LinkDiagnostics DeviceProtocol::GetLinkDiagnostics() const {
  LinkDiagnostics d;
  d.write_in_flight = write_in_flight_.load();
  d.write_enter_tick = write_enter_tick_.load();
  d.write_exit_tick = write_exit_tick_.load();
  d.last_write_tick = last_write_tick_.load();
  d.last_receive_tick = last_report_tick_.load();
  d.reader_stage = reader_stage_.load();
  d.reader_stage_tick = reader_stage_tick_.load();
  d.reader_cycles = reader_cycles_.load();
  d.reader_last_result = reader_last_result_.load();
  d.reader_pause = boundary_req_.load();
  d.sync_read_owner = sync_read_lock_.owner();
  d.sync_read_depth = sync_read_lock_.depth();
  d.read_control_owner = read_control_lock_.owner();
  d.read_control_depth = read_control_lock_.depth();
  {
    std::lock_guard queue(response_queue_lock_);
    d.response_queue_count = rq_count_;
  }
  {
    std::lock_guard queue(process_queue_lock_);
    d.process_queue_count = pq_count_;
  }
  d.dropped_reports = dropped_reports_.load();
  d.receive_seq = receive_seq_.load();
  return d;
}

// ---------------------------------------------------------------- status

UpgradeEngine::UpgradeEngine(DeviceProtocol& link, UpgradeTimings timings)
    : link_(link), timings_(timings) {}

UpgradeEngine::~UpgradeEngine() = default;

// Stores without looking at the old status, even over kRecovery. Where another thread may have
// moved the status, the compare-and-exchange forms below are the ones to use.
void UpgradeEngine::SetUpgradeStatus(int status) {
  std::lock_guard state(link_.state_mutex());
  link_.upgrade_status().store(status);
}

// The open test and the store share the state lock, so a closed device leaves the status as it was
// and the caller gets false.
bool UpgradeEngine::SetUpgradeStatusIfOpen(int status) {
  std::lock_guard state(link_.state_mutex());
  if (!link_.IsDeviceOpen()) return false;
  link_.upgrade_status().store(status);
  return true;
}

// The new status comes first and the expected one second, the reverse of the standard call.
// Expected is a copy, so a caller that loses must read the status again.
bool UpgradeEngine::CompareExchangeUpgradeStatus(int desired, int expected) {
  return link_.upgrade_status().compare_exchange_strong(expected, desired);
}

// A failed exchange reloads current, so a kRecovery set by another thread between two rounds is
// still seen and kept.
bool UpgradeEngine::SetUpgradeStatusUnlessRecovery(int status) {
  int current = link_.upgrade_status().load();
  for (;;) {
    if (current == kRecovery) return false;
    if (link_.upgrade_status().compare_exchange_weak(current, status)) return true;
  }
}

// ---------------------------------------------------------------- operation

bool UpgradeEngine::BeginUpgradeOperation() {
  // Operation lock first, then state lock, the order the other operation calls use as well. Taking
  // them the other way round in new code could deadlock.
  std::unique_lock operation(operation_mutex_);
  std::unique_lock state(link_.state_mutex());
  if (!link_.IsDeviceOpen() || active_.load() != 0) return false;
  // The status may move between this read and the exchange below, so the claim is tried again with
  // whatever status was found instead.
  int seen = link_.upgrade_status().load();
  for (;;) {
    int inactive = 0;
    // Only a unit at rest can be claimed, and active_ going from 0 to 1 is the claim itself.
    if ((seen != kIdle && seen != kRecovery) || !active_.compare_exchange_strong(inactive, 1)) {
      return false;
    }
    try_claim_.store(0);
    owner_.store(std::this_thread::get_id());
    int expected = seen;
    if (link_.upgrade_status().compare_exchange_strong(expected, kEnter)) {
      // The exchange has just replaced the status with kEnter, so these two flags are what still
      // tells later steps that the upgrade began in recovery.
      recovery_upgrade_.store(seen == kRecovery);
      left_application_.store(seen == kRecovery);
      start_lost_unit_.store(false);
      // The wait runs without the state lock, so threads that need that lock are not held up by
      // it. The operation lock stays held to the end.
      state.unlock();
      link_.DisableCmdCtrlAndWait();
      return true;
    }
    // The status moved, so the claim is undone before the next round. A failed exchange left the
    // status it found in expected, and the loop judges that one.
    owner_.store(std::thread::id{});
    active_.store(0);
    seen = expected;
  }
}

bool UpgradeEngine::TryBeginUpgradeOperation() {
  // The lighter claim: it accepts only kIdle, not kRecovery, leaves the status at idle and does
  // not stop command control. try_claim_ marks that this kind of claim is held.
  std::lock_guard operation(operation_mutex_);
  std::lock_guard state(link_.state_mutex());
  if (!link_.IsDeviceOpen() || active_.load() != 0 || link_.upgrade_status().load() != kIdle) {
    return false;
  }
  active_.store(1);
  owner_.store(std::this_thread::get_id());
  try_claim_.store(1);
  recovery_upgrade_.store(false);
  left_application_.store(false);
  start_lost_unit_.store(false);
  return true;
}

// Ownership belongs to a thread, so a claim must be used and ended on the thread that made it.
bool UpgradeEngine::OwnsUpgradeOperation() const {
  std::lock_guard state(link_.state_mutex());
  return active_.load() != 0 && owner_.load() == std::this_thread::get_id();
}

// Ends a claim only once the status is back at kIdle or kRecovery. A caller that gets false while
// it owns the claim still holds it, and must bring the status to rest and call again.
bool UpgradeEngine::EndUpgradeOperation() {
  std::lock_guard operation(operation_mutex_);
  std::lock_guard state(link_.state_mutex());
  if (active_.load() == 0 || owner_.load() != std::this_thread::get_id()) {
    DeviceLog("EndUpgradeOperation ignored: current thread does not own the operation\n");
    return false;
  }
  const int status = link_.upgrade_status().load();
  if (status != kIdle && status != kRecovery) {
    DeviceLog("EndUpgradeOperation deferred: non-terminal status=0x%02x\n", status);
    return false;
  }
  // left_application_ is not cleared with the others, so a later RecoverAfterUpgradeFailure
  // without a wait still knows that the unit had gone to its loader.
  owner_.store(std::thread::id{});
  active_.store(0);
  try_claim_.store(0);
  upgrade_session_.store(-1);
  invalidated_.store(0);
  recovery_upgrade_.store(false);
  return true;
}

// ---------------------------------------------------------------- commands

void UpgradeEngine::Invalidate(const char* why_line, std::int32_t expected, std::int32_t current) {
  // From here SendUpgradeCommand refuses to send until UpgradeStart or TerminalStep clears
  // invalidated_. The log line given must hold two %ld fields, for the expected and the current
  // session.
  invalidated_.store(1);
  link_.transfer_comm().store(kCommTerminal);
  SetUpgradeStatusUnlessRecovery(kFailed);
  DeviceLog(why_line, static_cast<long>(expected), static_cast<long>(current));
}

// Sends one command on the bound session or fails the whole transfer. On false, the status is
// kFailed unless it was kRecovery, and comm is terminal, so callers need only return.
bool UpgradeEngine::SendUpgradeCommand(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                                       std::span<const std::uint8_t> payload, std::int32_t* token) {
  const std::int32_t expected = upgrade_session_.load();
  const std::int32_t current = link_.hid_session();
  const int invalidated = invalidated_.load();
  if (expected < 0 || expected != current || invalidated != 0 || !link_.IsDeviceOpen()) {
    // Marks the unit as lost only if a session had been bound and is now gone. A refusal caused by
    // an earlier invalidation alone does not set it.
    if (expected >= 0 && (expected != current || !link_.IsDeviceOpen())) {
      start_lost_unit_.store(true);
    }
    invalidated_.store(1);
    link_.transfer_comm().store(kCommTerminal);
    SetUpgradeStatusUnlessRecovery(kFailed);
    DeviceLog(
        "Upgrade send rejected: session unavailable expected=%ld current=%ld invalidated=%d "
        "connected=%d\n",
        static_cast<long>(expected), static_cast<long>(current), invalidated,
        static_cast<int>(link_.IsDeviceOpen()));
    return false;
  }
  bool sent;
  {
    // SendUpgradeCommandAndWait already holds this lock when it calls here, so it must stay one
    // that a thread can take twice.
    std::lock_guard sync(link_.sync_read_mutex());
    // Data frames go out while the reader keeps reading: their
    // acknowledgement follows within a millisecond, and pausing the reader
    // for every frame would cost more than the frame. The boundary is the
    // receive sequence just before the write, so every report counted
    // after it was read after this point; the previous frame's
    // acknowledgement has been consumed before this frame is sent.
    const bool data = IsDataFrame(group, command);
    std::optional<ReaderPause> pause;
    std::unique_lock<DeviceProtocol::ReadControlLock> read_control;
    // The pause is requested and the blocked read cancelled before read control is taken;
    // otherwise this thread could wait for a read that has no reason to end. Leaving the scope
    // frees read control first and then ends the pause.
    if (!data) {
      pause.emplace(link_.reader_pause_counter());
      link_.WakeReader();
      read_control = std::unique_lock<DeviceProtocol::ReadControlLock>(link_.read_control_mutex());
    }
    if (data) link_.SetAckBoundarySeq(link_.receive_seq());
    std::int32_t local_token = 0;
    sent = link_.SendCtrlCommand(group, command, op, payload, &local_token, nullptr, expected);
    if (token != nullptr) *token = local_token;
    // The send tick is taken after the write returned, so the acknowledgement latency leaves out
    // the write itself. Commands other than data do not touch these figures.
    if (sent && data) {
      const std::uint64_t now = Tick();
      last_send_tick_.store(now);
      last_progress_tick_.store(now);
      packets_.fetch_add(1);
    }
  }
  if (!sent) {
    start_lost_unit_.store(true);
    Invalidate("Upgrade send failed; transfer aborted expected=%ld current=%ld\n", expected,
               link_.hid_session());
  }
  return sent;
}

// Zero has a meaning in several of these: no latency measured yet for ack_min_, no timing begun
// for last_progress_tick_, and terminal log line not yet written for terminal_stall_.
void UpgradeEngine::ClearTransferCounters() {
  last_progress_tick_.store(0);
  last_stall_log_tick_.store(0);
  last_send_tick_.store(0);
  packets_.store(0);
  ack_sum_.store(0);
  ack_count_.store(0);
  ack_min_.store(0);
  ack_max_.store(0);
  not_ready_.store(0);
  terminal_stall_.store(0);
}

// Sends a command and waits until the unit confirms it, moving the status from `expected` to the
// one that follows. The report thread may make the same move when it reads the answer, so the
// status is tested before the send, after the receive boundary and after the reply, and reaching
// the target by either way is success. A status that is neither stops the call without overwriting
// it.
bool UpgradeEngine::SendUpgradeCommandAndWait(std::uint8_t group, std::uint8_t command,
                                              std::span<const std::uint8_t> payload, Millis timeout,
                                              int expected, bool fail_on_timeout) {
  int target = -1;
  bool reset_counters = false;
  // Command and current status together choose the next status. An enter is accepted from kErased
  // as well, for a flash upgrade that erased first; the start commands lead to kBinData and begin
  // new transfer counts.
  if (group == group::MCU && (command == MCU_UPG_ENTER || command == MCU_UPG_BL_ENTER) &&
      (expected == kEnter || expected == kErased)) {
    target = kStart;
  } else if (group == group::MCU &&
             (command == MCU_UPG_START || command == MCU_UPG_BL_START ||
              command == MCU2_UPG_START) &&
             expected == kStart) {
    target = kBinData;
    reset_counters = true;
  } else if (group == group::FLASH && command == FLASH_CHIP_ERASE && expected == kStart) {
    target = kErased;
  } else if (group == group::FLASH && command == FLASH_PROGRAM_START && expected == kStart) {
    target = kBinData;
    reset_counters = true;
  }
  // No next status is known for this pair, so nothing is sent and the transfer fails.
  if (target < 0) {
    DeviceLog(
        "Upgrade ACK wait rejected unsupported command/status mcmd=0x%02x subcmd=0x%02x "
        "status=0x%02x\n",
        group, command, expected);
    SetUpgradeStatusUnlessRecovery(kFailed);
    link_.transfer_comm().store(kCommTerminal);
    return false;
  }
  if (reset_counters) ClearTransferCounters();

  // Fails the step only while the status is still the expected one. If the report thread moved it
  // in the meantime, status and comm stay as they are.
  auto fail_to = [&](int status) {
    if (CompareExchangeUpgradeStatus(status, expected)) {
      link_.transfer_comm().store(kCommTerminal);
      return true;
    }
    return false;
  };

  // The command lock comes before the sync read lock, and both are held until the reply is judged,
  // so no other holder of them can slip in between command and answer.
  std::lock_guard command_lock(link_.command_mutex());
  std::lock_guard sync(link_.sync_read_mutex());
  int status = GetUpgradeStatus();
  // The step is already done, so nothing is sent a second time.
  if (status == target) return true;
  if (status != expected) {
    DeviceLog(
        "Upgrade command not sent because status changed mcmd=0x%02x subcmd=0x%02x "
        "current=0x%02x expected=0x%02x\n",
        group, command, status, expected);
    return false;
  }
  std::int32_t token = 0;
  {
    // The pause and read control cover only the boundary and the send. They end with this block,
    // before the reply wait begins.
    ReaderPause pause(link_.reader_pause_counter());
    link_.WakeReader();
    std::lock_guard read_control(link_.read_control_mutex());
    // Without a boundary an old answer could be taken for this command's, so the step fails before
    // anything is sent.
    if (!link_.EstablishReceiveBoundary()) {
      DeviceLog("Upgrade command could not establish receive boundary mcmd=0x%02x subcmd=0x%02x\n",
                group, command);
      fail_to(kFailed);
      return false;
    }
    // Setting the boundary can let a late answer through, which may have moved the status, so it
    // is judged once more just before the send.
    status = GetUpgradeStatus();
    if (status == target) return true;
    if (status != expected) {
      DeviceLog(
          "Upgrade command canceled after receive-boundary drain mcmd=0x%02x subcmd=0x%02x "
          "current=0x%02x expected=0x%02x\n",
          group, command, status, expected);
      return false;
    }
    if (!SendUpgradeCommand(group, command, OP_SET, payload, &token)) return false;
  }
  ReplyMatch match;
  match.group = group;
  match.command = command;
  match.op = OP_ACK;
  match.buffer = link_.reply_buffer();
  match.timeout = timeout;
  match.min_length = 3;
  match.check_sequence = true;
  // The token filled in by the send becomes the baseline for the sequence check, which ties the
  // match to this command and not to an earlier one.
  match.baseline = token;
  // Null when the start has no cancel event.
  match.cancel = start_cancel_.load();
  if (!link_.ReadHIDDataForCommand(match)) {
    if (StartCancelled()) {
      // An enter already written may have sent the unit to its loader.
      if (group == group::MCU && command == MCU_UPG_ENTER) left_application_.store(true);
      fail_to(kFailed);
      DeviceLog("Upgrade command ACK wait cancelled mcmd=0x%02x subcmd=0x%02x\n", group, command);
      return false;
    }
    // Tells a unit that went away from one that was merely slow: a closed device or a new session
    // counts as lost.
    if (!link_.IsDeviceOpen() || link_.hid_session() != upgrade_session_.load()) {
      start_lost_unit_.store(true);
    }
    // With fail_on_timeout false the status stays at `expected`, so MCU2_Upg_Start can send the
    // same command again.
    if (fail_on_timeout && fail_to(kFailed)) {
      DeviceLog("Upgrade command ACK timeout mcmd=0x%02x subcmd=0x%02x timeout=%lu ms\n", group,
                command, static_cast<unsigned long>(timeout.count()));
    }
    return false;
  }
  // A reply under eight bytes has no status byte followed by a checksum. It is given 0xFF, which
  // appears in the log and leads to kFailed below.
  const bool whole = link_.last_reply_length() >= kAckWithStatus;
  const std::uint8_t ack = whole ? link_.reply_buffer()[kStatusByte] : 0xFF;
  if (whole && ack == ACK_READY) {
    // Losing the exchange is still success if the report thread has already set the target.
    if (CompareExchangeUpgradeStatus(target, expected) || GetUpgradeStatus() == target) {
      return true;
    }
    DeviceLog(
        "Upgrade ACK arrived in unexpected status mcmd=0x%02x subcmd=0x%02x current=0x%02x "
        "expected=0x%02x\n",
        group, command, GetUpgradeStatus(), expected);
    return false;
  }
  // A whole reply that says not ready keeps a status of its own, which the start steps report as
  // kStepNotReady; everything else is a failure.
  fail_to(whole && ack == ACK_NOT_READY ? kNotReady : kFailed);
  DeviceLog("Upgrade command ACK not ready/invalid mcmd=0x%02x subcmd=0x%02x status=0x%02x\n",
            group, command, ack);
  return false;
}

// Passes the status it found as the expected one, since both kEnter and kErased may lead to
// kStart. The outcome is left in the status, not returned.
void UpgradeEngine::MCU_Enter_Upg_Mode() {
  DeviceLog("MCU_Enter_Upg_Mode\n");
  const int status = GetUpgradeStatus();
  if (status == kEnter || status == kErased) {
    SendUpgradeCommandAndWait(group::MCU, MCU_UPG_ENTER, {}, timings_.ack_wait, status, true);
    return;
  }
  DeviceLog("MCU upgrade enter rejected unexpected status=0x%02x\n", status);
  SetUpgradeStatusUnlessRecovery(kFailed);
  link_.transfer_comm().store(kCommTerminal);
}

// Accepts kEnter alone, as no erase comes before a bootloader upgrade.
void UpgradeEngine::MCU_Enter_BL_Upg_Mode() {
  const int status = GetUpgradeStatus();
  if (status == kEnter) {
    SendUpgradeCommandAndWait(group::MCU, MCU_UPG_BL_ENTER, {}, timings_.ack_wait, kEnter, true);
    return;
  }
  DeviceLog("MCU BL upgrade enter rejected unexpected status=0x%02x\n", status);
  SetUpgradeStatusUnlessRecovery(kFailed);
  link_.transfer_comm().store(kCommTerminal);
}

// The start steps below ignore this result and read the status, which also tells not ready from
// failed.
bool UpgradeEngine::MCU_Upg_Start(std::span<const std::uint8_t> start_bytes) {
  return SendUpgradeCommandAndWait(group::MCU, MCU_UPG_START, start_bytes, timings_.ack_wait,
                                   kStart, true);
}

bool UpgradeEngine::MCU_BL_Upg_Start(std::span<const std::uint8_t> start_bytes) {
  return SendUpgradeCommandAndWait(group::MCU, MCU_UPG_BL_START, start_bytes, timings_.ack_wait,
                                   kStart, true);
}

bool UpgradeEngine::Flash_Program_Start(std::span<const std::uint8_t> start_bytes) {
  return SendUpgradeCommandAndWait(group::FLASH, FLASH_PROGRAM_START, start_bytes,
                                   timings_.ack_wait, kStart, true);
}

// Takes the status from kStart to kErased, from where MCU_Enter_Upg_Mode brings it to kStart again
// for the program start.
bool UpgradeEngine::Flash_Chip_Erase() {
  return SendUpgradeCommandAndWait(group::FLASH, FLASH_CHIP_ERASE, {}, timings_.ack_wait, kStart,
                                   true);
}

// Sends the start repeatedly, each time with the shorter-lived expectation that a timeout is not
// yet a failure. The loop ends on success, on a cancel or once the status has left kStart.
void UpgradeEngine::MCU2_Upg_Start(std::span<const std::uint8_t> header) {
  // An image without a start header cannot be started, so the transfer fails before any send.
  if (header.empty()) {
    SetUpgradeStatusUnlessRecovery(kFailed);
    link_.transfer_comm().store(kCommTerminal);
    return;
  }
  for (int attempt = 0; attempt < timings_.mcu2_start_attempts && !StartCancelled(); ++attempt) {
    const bool ok = SendUpgradeCommandAndWait(group::MCU, MCU2_UPG_START, header,
                                              timings_.mcu2_ack_wait, kStart, false);
    if (ok || GetUpgradeStatus() != kStart) break;
  }
  // Still at kStart means that no attempt was answered or that the start was cancelled. A failure
  // or not-ready status set inside the loop is left as it is.
  if (CompareExchangeUpgradeStatus(kFailed, kStart)) {
    link_.transfer_comm().store(kCommTerminal);
    DeviceLog("MCU2 upgrade start ACK timeout after 10 attempts\n");
  }
}

namespace {

// Turns the status left by a start command into a step result. Only kBinData is success, and it
// sets comm to ready, so the first UpgradeProcessing call goes straight to SendStep.
int StartResult(UpgradeEngine& engine, const char* missing_line) {
  const int status = engine.GetUpgradeStatus();
  if (status == kFailed) return kStepFailed;
  if (status == kNotReady) return kStepNotReady;
  if (status == kBinData) {
    engine.link().transfer_comm().store(kCommReady);
    return kStepDone;
  }
  DeviceLog(missing_line, status);
  return kStepFailed;
}

}  // namespace

// The result of the start call is dropped on purpose of this pattern: StartResult reads the
// status, which carries the same outcome in more detail.
int UpgradeEngine::CheckMcuStartAck() {
  MCU_Upg_Start(image_.start_payload);
  return StartResult(*this, "MCU start ACK missing; status=0x%02x\n");
}

int UpgradeEngine::CheckMcuBootloaderStartAck() {
  MCU_BL_Upg_Start(image_.start_payload);
  return StartResult(*this, "MCU bootloader start ACK missing; status=0x%02x\n");
}

int UpgradeEngine::CheckMcu2StartAck() {
  MCU2_Upg_Start(image_.start_payload);
  return StartResult(*this, "MCU2 start ACK missing; status=0x%02x\n");
}

int UpgradeEngine::CheckFlashStartAck() {
  Flash_Program_Start(image_.start_payload);
  return StartResult(*this, "Flash start ACK missing; status=0x%02x\n");
}

// The erase wait is accepted only from kStart, so kEnter is first moved there. For example, a
// flash upgrade with erase runs kEnter, kStart, kErased and then kStart again after the enter
// command.
int UpgradeEngine::CheckFlashEraseAck() {
  if (CompareExchangeUpgradeStatus(kStart, kEnter) || GetUpgradeStatus() == kStart) {
    Flash_Chip_Erase();
    const int status = GetUpgradeStatus();
    if (status == kFailed) return kStepFailed;
    if (status == kNotReady) return kStepNotReady;
    if (status == kErased) {
      // comm is set to ready although no data follows yet; the enter and the program start still
      // have to come.
      link_.transfer_comm().store(kCommReady);
      return kStepDone;
    }
    DeviceLog("Flash erase ACK missing; status=0x%02x\n", status);
    return kStepFailed;
  }
  DeviceLog("Flash erase rejected unexpected status=0x%02x\n", GetUpgradeStatus());
  return kStepFailed;
}

// ---------------------------------------------------------------- start

void UpgradeEngine::FreeUpgradeImages() {
  // Replaces the image with an empty one, so payload.size() is 0 and Progress returns 0 from then
  // on.
  image_ = FirmwareImage{};
}

// The shared way out of a start that failed. The status left behind depends on how far it came:
// kRecovery if it began in recovery, kFailed if a command may have reached the unit, else kIdle.
int UpgradeEngine::FailAfterStart(int result, bool recovery_start, bool started,
                                  bool caller_has_flag, const std::string& device_path) {
  FreeUpgradeImages();
  link_.transfer_comm().store(kCommTerminal);
  SetUpgradeStatus(recovery_start ? kRecovery : started ? kFailed : kIdle);
  // A caller that passed a started flag sees from it that the unit was touched and runs the
  // recovery itself; otherwise it is done here, waiting for the unit.
  if (started && !caller_has_flag) RecoverAfterUpgradeFailure(device_path, true);
  return result;
}

// False when no event was given, and after the start, when the slot is empty again.
bool UpgradeEngine::StartCancelled() const {
  platform::Event* cancel = start_cancel_.load();
  return cancel != nullptr && cancel->IsSet();
}

// Sleeps in a way a cancel can cut short. False means cancelled, and callers give up at once.
bool UpgradeEngine::StartPause(Millis duration) {
  platform::Event* cancel = start_cancel_.load();
  if (cancel == nullptr) {
    platform::CurrentClock().SleepFor(duration);
    return true;
  }
  if (cancel->Wait(duration)) {
    DeviceLog("UpgradeStart cancelled while waiting for the unit\n");
    return false;
  }
  return true;
}

// Guarded by its own lock, not the operation lock, so bound_device_path can be read while a long
// UpgradeStart is running.
void UpgradeEngine::BindPath(const std::string& path) {
  std::lock_guard lock(ready_path_mutex_);
  bound_path_ = path;
}

// Either this engine saw the unit leave, or a current handshake on an open device reports loader
// mode. A handshake from an earlier connection does not count.
bool UpgradeEngine::UnitLeftApplication() const {
  return left_application_.load() || (link_.IsDeviceOpen() && link_.HasCurrentHandshake() &&
                                      link_.GetHandshakeMode() == kModeLoader);
}

// Closes the old handle, waits for the unit to restart and opens it again, giving back its path
// and new session. It gives up at once when some other unit is open, when cancelled, or after
// reopen_attempts tries.
bool UpgradeEngine::FollowReenumeration(std::string& device_path, std::int32_t& session) {
  {
    std::string open_path;
    std::int32_t open_session = -1;
    if (link_.GetDevicePath(open_path, open_session)) {
      if (open_path != device_path) return false;
      // The handle belongs to the enumeration that is ending. Closing by session leaves a newer
      // connection alone if one was made since the path was read.
      link_.CloseHIDDeviceForSession(open_session, false, false);
    }
  }
  // The first open waits, so that it does not find the old node just before the unit leaves it.
  if (!StartPause(timings_.reenumerate_sleep)) return false;
  for (int attempt = 0; attempt < timings_.reopen_attempts; ++attempt) {
    std::string open_path;
    std::int32_t open_session = -1;
    // Something else may have opened the unit during the pause; its session is used if the path is
    // the right one.
    if (link_.GetDevicePath(open_path, open_session)) {
      if (open_path != device_path) return false;
      session = open_session;
      return true;
    }
    link_.OpenUSBHIDDevice(device_path);
    const bool fallback = link_.TakeFallbackOpen() != 0;
    if (!link_.GetDevicePath(open_path, open_session)) {
      if (!StartPause(timings_.reopen_interval)) return false;
      continue;
    }
    if (open_path != device_path) {
      // Another path is accepted only if the open reports that it used the fallback. The new path
      // is then bound and handed back through device_path.
      if (!fallback) return false;
      DeviceLog("UpgradeStart rebind upgrade target to enumerated path %s\n", open_path);
      device_path = open_path;
      BindPath(device_path);
    }
    session = open_session;
    return true;
  }
  return false;
}

// Handshakes with whatever unit is open, with its notifications muted. The state lock is held
// across both calls, and PC_Connect goes first.
bool UpgradeEngine::HandshakeOpenUnit() {
  DeviceProtocol::HandshakeNotifyMute mute(link_);
  std::lock_guard state(link_.state_mutex());
  link_.PC_Connect(1);
  return link_.Handshake_Connect(static_cast<std::uint32_t>(link_.login_token()),
                                 start_cancel_.load());
}

// Finds a unit that may have changed nodes since its upgrade failed. Each round looks up where the
// unit with this key is listed, tries the open handle if it is on that node, and otherwise opens
// the listed node anew. Success needs an answered handshake, not just an open handle.
bool UpgradeEngine::LocateUnitInLoader(std::string& device_path, std::int32_t& session) {
  // Read once before the loop, because the loop closes the device that the key is taken from.
  const std::u16string key = link_.OpenDeviceKey();
  for (int attempt = 0; attempt < timings_.reopen_attempts; ++attempt) {
    if (StartCancelled()) return false;
    const std::string listed = link_.ListedNodeOf(device_path, key);
    std::string open_path;
    std::int32_t open_session = -1;
    const bool open = link_.GetDevicePath(open_path, open_session);
    // Where it was: it answers there, unless it is just leaving.
    if (open && !listed.empty() && listed == open_path && HandshakeOpenUnit()) {
      device_path = open_path;
      session = open_session;
      BindPath(device_path);
      return true;
    }
    // A unit not listed at all may be between two nodes, so that round only waits.
    if (!listed.empty()) {
      // Listed on another node, or its old handle no longer answers: a
      // fresh handle on the node it is listed under.
      if (listed != device_path) {
        DeviceLog("UpgradeStart the unit left %s for %s; following it by its key\n", device_path,
                  listed);
      }
      if (open) link_.CloseHIDDeviceForSession(open_session, false, false);
      link_.OpenUSBHIDDevice(listed, key);
      // The open is checked against the listed node, so a different unit that was opened instead
      // is not taken.
      if (link_.GetDevicePath(open_path, open_session) && open_path == listed) {
        device_path = listed;
        session = open_session;
        // The new node is bound before the handshake. If that fails, the next round already starts
        // from this node.
        BindPath(device_path);
        if (HandshakeOpenUnit()) return true;
      }
    }
    if (!StartPause(timings_.reopen_interval)) return false;
  }
  return false;
}

// Brings the unit to the point where data can flow. The order is: check the claim and the open
// path, find the unit again after an earlier failure, parse and check the image, bind the session
// and send the erase or enter, follow the unit to its new node, then send the start command on the
// new session. A refusal before any command puts the status back to rest; a later failure goes
// through recovery. On kUpgradeStarted the caller pumps UpgradeProcessing until it returns a final
// result.
int UpgradeEngine::UpgradeStart(const std::filesystem::path& image_path, bool erase_first,
                                const std::string& requested_path, bool* started_out,
                                const std::array<std::uint8_t, 32>* expected_sha256,
                                platform::Event* cancel) {
  std::lock_guard operation(operation_mutex_);
  // The cancel is seen by every wait of this start, and by none after it.
  start_cancel_.store(cancel);
  // The destructor empties the slot on each return path. Without it a later wait could use an
  // event that the caller has already destroyed.
  struct CancelScope {
    std::atomic<platform::Event*>& slot;
    ~CancelScope() { slot.store(nullptr); }
  } cancel_scope{start_cancel_};
  start_lost_unit_.store(false);
  bool started = false;
  // Keeps the local flag and the caller's in step, so a caller sees the right value on an early
  // return too.
  auto set_started = [&](bool value) {
    started = value;
    if (started_out != nullptr) *started_out = value;
  };
  set_started(false);
  const bool caller_has_flag = started_out != nullptr;
  DeviceLog("UpgradeStart filename %s\n", image_path.string());

  // Two callers may go on: the thread that owns the claim, in whatever status, and an unclaimed
  // one when the status is idle or recovery.
  const bool owned = active_.load() != 0 && owner_.load() == std::this_thread::get_id();
  const int entry_status = GetUpgradeStatus();
  if ((active_.load() != 0 && !owned) ||
      (!owned && entry_status != kIdle && entry_status != kRecovery)) {
    DeviceLog("UpgradeStart rejected: another upgrade operation or upgrade state is active\n");
    return kUpgradeBusy;
  }
  // With no session bound, SendUpgradeCommand refuses to send until the path and session have been
  // checked below.
  upgrade_session_.store(-1);
  invalidated_.store(0);
  // After BeginUpgradeOperation the status reads kEnter, so the recovery start has to be known
  // from recovery_upgrade_ as well.
  const bool recovery_start = entry_status == kRecovery || recovery_upgrade_.load();
  if (recovery_start) left_application_.store(true);
  recover_on_failure_ = false;
  recover_path_.clear();

  const ImageKind kind = RecogniseImageName(image_path.string());
  if (kind == ImageKind::kDownloadTool) return kUpgradeStarted;
  // The status that refusals before the first command return to, so EndUpgradeOperation can
  // release the claim afterwards.
  const int rest_status = recovery_start ? kRecovery : kIdle;
  if (kind == ImageKind::kUnknown) {
    DeviceLog("UpgradeStart UPG_FILE_INVALID\n");
    DeviceLog("return UPG_FILE_INVALID %s, FlashUpgParsingFile %d\n", image_path.string(), 0);
    // Back to rest, so the caller can release the operation.
    link_.transfer_comm().store(kCommTerminal);
    SetUpgradeStatus(rest_status);
    return UPG_FILE_INVALID;
  }

  std::string device_path;
  std::int32_t session = -1;
  // An empty requested path accepts whichever unit is open; a given one must match exactly, so the
  // image does not go to another unit.
  if (!link_.GetDevicePath(device_path, session) || device_path.empty() ||
      (!requested_path.empty() && requested_path != device_path)) {
    link_.transfer_comm().store(kCommTerminal);
    SetUpgradeStatus(rest_status);
    DeviceLog("UpgradeStart rejected: current HID path does not match requested path\n");
    return UPG_CONNECT_FAIL;
  }
  BindPath(device_path);
  if (recovery_start && !LocateUnitInLoader(device_path, session)) {
    link_.transfer_comm().store(kCommTerminal);
    SetUpgradeStatus(rest_status);
    start_lost_unit_.store(true);
    DeviceLog("UpgradeStart rejected: the unit could not be reached on the node it moved to\n");
    return UPG_CONNECT_FAIL;
  }

  DeviceLog("UpgradeStart 1\n");
  mcu_remaining_.store(0);
  flash_offset_.store(0);
  mcu2_offset_.store(0);
  target_.store(TargetOf(kind));
  // Needed for a claim made by TryBeginUpgradeOperation or a start without a claim, which come
  // here with the status still at rest.
  if (kind != ImageKind::kCombined) SetUpgradeStatusIfOpen(kEnter);
  std::string why;
  int result = ParseImageFile(
      image_path, ImageCheck{link_.check_model_id() != 0, link_.fw_model_id()}, image_, &why);
  // The digest belongs to the image just parsed, so a file replaced after the caller took its own
  // digest is refused here.
  if (result == kImageValid && expected_sha256 != nullptr && image_.sha256 != *expected_sha256) {
    DeviceLog("UpgradeStart refused: the image changed since it was confirmed\n");
    result = UPG_FILE_INVALID;
  }
  DeviceLog("Parsing return 0x%0x\n", result);
  // Nothing has been sent yet, so started is false and the status goes back to rest.
  if (result != kImageValid) {
    return FailAfterStart(result, recovery_start, false, caller_has_flag, device_path);
  }
  const std::int32_t payload_length = static_cast<std::int32_t>(image_.payload.size());
  // MCU images are sent from the end towards the start, so this count begins at the full length
  // and falls to 0.
  mcu_remaining_.store(payload_length);

  DeviceLog("UpgradeStart 2\n");
  {
    // Parsing takes time, so path and session are compared again. The lock is held from this test
    // through the enter command, which ties the command to the session just checked.
    std::lock_guard state(link_.state_mutex());
    std::string open_path;
    std::int32_t open_session = -1;
    if (!link_.GetDevicePath(open_path, open_session) || open_path != device_path ||
        open_session != session) {
      FreeUpgradeImages();
      link_.transfer_comm().store(kCommTerminal);
      SetUpgradeStatus(rest_status);
      DeviceLog("UpgradeStart rejected: HID session changed while parsing firmware\n");
      return UPG_CONNECT_FAIL;
    }
    // Commands can be sent from here on, but only on this session.
    upgrade_session_.store(session);
    switch (target_.load()) {
      case UpgradeTarget::kBootloader:
        // Set before the command goes out: even if its answer is lost, the unit may have acted on
        // it, and a failure must then be followed by recovery.
        set_started(true);
        MCU_Enter_BL_Upg_Mode();
        break;
      case UpgradeTarget::kMcu:
        set_started(true);
        MCU_Enter_Upg_Mode();
        break;
      case UpgradeTarget::kMcu2:
        // This target has no enter command, so the status moves on directly and started stays
        // false until its start command.
        link_.upgrade_status().store(kStart);
        break;
      case UpgradeTarget::kFlash:
        if (erase_first) {
          set_started(true);
          const int erase = CheckFlashEraseAck();
          // Once the erase was sent the status becomes kFailed, not idle, because the flash may
          // already be empty.
          if (erase != kStepDone) {
            FreeUpgradeImages();
            link_.transfer_comm().store(kCommTerminal);
            SetUpgradeStatus(recovery_start ? kRecovery : kFailed);
            if (!caller_has_flag) RecoverAfterUpgradeFailure(device_path, true);
            return erase;
          }
        }
        set_started(true);
        MCU_Enter_Upg_Mode();
        break;
      default:
        DeviceLog("unknown upg_device: 0x%0x\n", static_cast<int>(target_.load()));
        FreeUpgradeImages();
        link_.transfer_comm().store(kCommTerminal);
        SetUpgradeStatus(rest_status);
        return kUpgradeStepFailed;
    }
  }

  const int entered = GetUpgradeStatus();
  if (entered == kStart && target_.load() != UpgradeTarget::kBootloader &&
      target_.load() != UpgradeTarget::kMcu2) {
    // The MCU and DSP-flash enter sends the unit to its loader.
    left_application_.store(true);
  }
  // The unit already left for its loader, so a cancel is turned into a failure and takes the same
  // way out below as a refused enter.
  if (entered == kStart && StartCancelled()) {
    DeviceLog("UpgradeStart cancelled after the enter\n");
    SetUpgradeStatus(kFailed);
  }
  // kNotReady is kept apart in the result, so the caller can tell a unit that declined from one
  // that failed.
  if (GetUpgradeStatus() != kStart) {
    const int now = GetUpgradeStatus();
    DeviceLog("UpgradeStart 2-2\n");
    return FailAfterStart(now == kNotReady ? kUpgradeStepNotReady : kUpgradeStepFailed,
                          recovery_start, true, caller_has_flag, device_path);
  }

  DeviceLog("UpgradeStart 2-3\n");
  result = kUpgradeStarted;
  if (link_.application_mode() && target_.load() != UpgradeTarget::kBootloader) {
    // The unit leaves its application for the loader and enumerates anew.
    if (!FollowReenumeration(device_path, session)) {
      // A cancelled wait is not reported as a lost connection.
      result = StartCancelled() ? kUpgradeStepFailed : UPG_CONNECT_FAIL;
    }
  }

  DeviceLog("UpgradeStart 2-4\n");
  link_.ClearBootloaderVersion();
  {
    std::lock_guard state(link_.state_mutex());
    std::string open_path;
    std::int32_t open_session = -1;
    // Both a failed re-enumeration and a session that changed since end in the else branch. The
    // first keeps its own result, the second becomes UPG_CONNECT_FAIL.
    if (result == kUpgradeStarted && link_.GetDevicePath(open_path, open_session) &&
        open_path == device_path && open_session == session) {
      DeviceLog("UpgradeStart Device Connected\n");
      // The reopened unit has a new session number. With the old one still bound, the start
      // command would be refused.
      upgrade_session_.store(session);
      link_.ResetReportPipeline();
      switch (target_.load()) {
        case UpgradeTarget::kBootloader:
          result = CheckMcuBootloaderStartAck();
          break;
        case UpgradeTarget::kMcu:
          result = CheckMcuStartAck();
          break;
        case UpgradeTarget::kMcu2:
          // The first command this target receives, so only now does a failure call for recovery.
          set_started(true);
          result = CheckMcu2StartAck();
          break;
        default:
          result = CheckFlashStartAck();
          break;
      }
      DeviceLog("UpgradeStart xxxStart return 0x%0x\n", result);
      // Step results are compared with start results here, so kStepDone and kUpgradeStarted have
      // to stay equal.
      if (result != kUpgradeStarted) {
        link_.transfer_comm().store(kCommTerminal);
      } else {
        invalidated_.store(0);
      }
    } else {
      if (result == kUpgradeStarted) result = UPG_CONNECT_FAIL;
      DeviceLog("UpgradeStart 2-5\n");
      DeviceLog("UpgradeStart target device is not connected\n");
      FreeUpgradeImages();
    }
  }
  if (result != kUpgradeStarted) {
    return FailAfterStart(result, recovery_start, started, caller_has_flag, device_path);
  }
  // With no flag to tell the caller, a transfer that fails later must be recovered by
  // TerminalStep. The path is kept for that.
  if (started && !caller_has_flag) {
    recover_on_failure_ = true;
    recover_path_ = device_path;
  }
  BindPath(device_path);
  return kUpgradeStarted;
}

// ---------------------------------------------------------------- transfer

std::uint8_t UpgradeEngine::DataGroup() const {
  // ReadStep matches replies on this group and DataCommand, the same pair that SendStep sends, so
  // the two must agree for each target.
  return target_.load() == UpgradeTarget::kFlash ? group::FLASH : group::MCU;
}

std::uint8_t UpgradeEngine::DataCommand() const {
  switch (target_.load()) {
    case UpgradeTarget::kFlash:
      return FLASH_PROGRAM;
    case UpgradeTarget::kBootloader:
      return MCU_UPG_BL_DATA;
    case UpgradeTarget::kMcu2:
      return MCU2_UPG_DATA;
    default:
      return MCU_UPG_DATA;
  }
}

// MCU and bootloader images count down the bytes still to send; the other targets count up an
// offset to the payload length.
bool UpgradeEngine::DataLeft() const {
  const auto length = static_cast<std::int32_t>(image_.payload.size());
  switch (target_.load()) {
    case UpgradeTarget::kMcu:
    case UpgradeTarget::kBootloader:
      return mcu_remaining_.load() > 0;
    case UpgradeTarget::kMcu2:
      return mcu2_offset_.load() < length;
    default:
      return flash_offset_.load() < length;
  }
}

// Counts bytes sent, acknowledged or not. An MCU image of 1000 bytes with 968 left has 32 done,
// which gives 3 after rounding down.
std::uint8_t UpgradeEngine::Progress() const {
  const auto length = static_cast<std::uint32_t>(image_.payload.size());
  if (length == 0) return 0;  // no image (yet, or any more): nothing to divide by
  std::uint32_t done = 0;
  switch (target_.load()) {
    case UpgradeTarget::kMcu:
    case UpgradeTarget::kBootloader:
      done = length - static_cast<std::uint32_t>(std::max(mcu_remaining_.load(), 0));
      break;
    case UpgradeTarget::kMcu2:
      done = static_cast<std::uint32_t>(std::max(mcu2_offset_.load(), 0));
      break;
    default:
      done = static_cast<std::uint32_t>(std::max(flash_offset_.load(), 0));
      break;
  }
  // done is capped at the length, so the result stays at or below 100. The product is 64 bits
  // wide, as 100 times more than about 42.9 million bytes would overflow 32.
  const std::uint64_t percent = std::uint64_t{std::min(done, length)} * 100 / length;
  return static_cast<std::uint8_t>(percent);
}

// Does one step of the transfer per call and returns the percentage, or the final result from
// TerminalStep. One acknowledged chunk takes three calls: SendStep sends it and sets
// USB_COMM_WRITE_DATA, the next call moves to USB_COMM_READ_DATA, and ReadStep takes the answer
// and sets kCommReady.
std::uint8_t UpgradeEngine::UpgradeProcessing() {
  auto& comm = link_.transfer_comm();
  // Checked before the step, so a unit that was unplugged or reopened gets no more data. The
  // failure set here is handled by the switch below in this same call.
  const std::int32_t bound = upgrade_session_.load();
  if (bound >= 0 && !IsTerminalOrIdle(GetUpgradeStatus())) {
    const std::int32_t current = link_.hid_session();
    if (invalidated_.load() != 0 || current != bound || !link_.IsDeviceOpen()) {
      DeviceLog("UpgradeProcessing abort: HID session changed expected=%ld current=%ld\n",
                static_cast<long>(bound), static_cast<long>(current));
      comm.store(kCommTerminal);
      SetUpgradeStatusUnlessRecovery(kFailed);
    }
  }
  // A unit that declined ends any read or write step, so the switch falls to the default branch
  // and TerminalStep.
  if (GetUpgradeStatus() == kNotReady) comm.store(kCommTerminal);

  std::uint8_t result = 0;
  bool terminal = false;
  switch (comm.load()) {
    // The frame already went out in SendStep; this step only moves on to the read.
    case USB_COMM_WRITE_DATA:
      if (!IsUpgradeTransferring()) DeviceLog("UpgradeProcessing USB_COMM_WRITE_DATA\n");
      comm.store(USB_COMM_READ_DATA);
      break;
    case USB_COMM_READ_DATA:
      ReadStep();
      break;
    default: {
      // Reached with comm ready or terminal, so here the status alone decides what comes next.
      const int status = GetUpgradeStatus();
      if (status == kBinData) {
        SendStep();
      } else if (status == kFinished || status == kFailed || status == kNotReady) {
        result = TerminalStep();
        terminal = true;
      }
      // Any other status: the report thread feeds the parser; nothing to pump.
      break;
    }
  }
  // TerminalStep has freed the image by then, and a percentage would replace its final result.
  if (!terminal) result = Progress();
  StallWatch();
  return result;
}

// Sends the next chunk, or the finish command once no data is left. It keeps the chunk in frame_
// and its size in last_rd_len_, which is all RetransmitUpgradeData needs to send it again.
void UpgradeEngine::SendStep() {
  auto& comm = link_.transfer_comm();
  // Clears what the previous chunk left, so a short bootloader chunk is padded with zeros and not
  // with old data.
  frame_.fill(0);
  const UpgradeTarget target = target_.load();
  if (!DataLeft()) {
    std::uint8_t group = group::MCU;
    std::uint8_t finish = MCU_UPG_FINISH;
    const char* line = "upgrade mcu finished!\n";
    switch (target) {
      case UpgradeTarget::kBootloader:
        finish = MCU_UPG_BL_FINISH;
        line = "upgrade mcu bootloader finished!\n";
        break;
      case UpgradeTarget::kMcu2:
        finish = MCU2_UPG_FINISH;
        line = "upgrade mcu2 finished!\n";
        break;
      case UpgradeTarget::kFlash:
        group = group::FLASH;
        finish = FLASH_PROGRAM_FINISH;
        line = "upgrade dsp finished!\n";
        break;
      default:
        break;
    }
    // The upgrade counts as finished once this command is written; its answer is not waited for.
    // If the send fails, SendUpgradeCommand has already failed the transfer.
    if (SendUpgradeCommand(group, finish, OP_SET, {})) {
      comm.store(kCommTerminal);
      link_.upgrade_status().store(kFinished);
      DeviceLog(line);
    }
    return;
  }
  if (!link_.IsDeviceOpen()) {
    comm.store(kCommTerminal);
    link_.upgrade_status().store(kFailed);
    return;
  }
  const auto& payload = image_.payload;
  std::size_t frame_length = 0;
  std::uint32_t chunk = 0;
  std::int32_t flash_offset = 0;
  switch (target) {
    case UpgradeTarget::kMcu:
    case UpgradeTarget::kBootloader: {
      const auto remaining = static_cast<std::uint32_t>(mcu_remaining_.load());
      // Only the first chunk can be short, which leaves the rest on 32-byte steps. An image of 100
      // bytes goes out as 4 bytes at offset 96, then 32 bytes each at 64, 32 and 0.
      chunk = remaining % kMcuChunk == 0 ? kMcuChunk : remaining % kMcuChunk;
      const std::uint32_t after = remaining - chunk;
      mcu_remaining_.store(static_cast<std::int32_t>(after));
      // The bytes left after this chunk are also the chunk's own offset in the image, and the last
      // frame carries 0.
      PutBe32(frame_.data(), after);
      std::memcpy(frame_.data() + 4, payload.data() + after, chunk);
      frame_length = target == UpgradeTarget::kBootloader ? kBootloaderFrame : 4 + chunk;
      break;
    }
    case UpgradeTarget::kMcu2: {
      // Runs forwards, so the short chunk comes last: 100 bytes go out at offsets 0, 32, 64 and
      // 96, the last with 4 bytes.
      const auto offset = static_cast<std::uint32_t>(mcu2_offset_.load());
      chunk = static_cast<std::uint32_t>(std::min<std::size_t>(kMcuChunk, payload.size() - offset));
      PutBe32(frame_.data(), offset);
      std::memcpy(frame_.data() + 4, payload.data() + offset, chunk);
      frame_length = 4 + chunk;
      break;
    }
    default: {
      flash_offset = flash_offset_.load();
      chunk = static_cast<std::uint32_t>(std::min<std::size_t>(
          kFlashChunk, payload.size() - static_cast<std::size_t>(flash_offset)));
      std::memcpy(frame_.data(), payload.data() + flash_offset, chunk);
      // Moved on before the send. A retransmission therefore takes the chunk length off again to
      // find where the chunk began.
      flash_offset_.store(flash_offset + static_cast<std::int32_t>(chunk));
      break;
    }
  }
  last_rd_len_.store(chunk);
  retry_.store(0);
  // Both states are set before the send, because the answer may arrive and move the status before
  // the send call returns. Set afterwards, they could undo that move, or hide a failure the send
  // recorded.
  comm.store(USB_COMM_WRITE_DATA);
  link_.upgrade_status().store(kWaitAck);
  bool sent;
  if (target == UpgradeTarget::kFlash) {
    // The payload is the offset in four bytes, the chunk length in one, then the data, at most 55
    // bytes.
    std::array<std::uint8_t, 5 + kFlashChunk> program{};
    PutBe32(program.data(), static_cast<std::uint32_t>(flash_offset));
    program[4] = static_cast<std::uint8_t>(chunk);
    std::memcpy(program.data() + 5, frame_.data(), chunk);
    sent = SendUpgradeCommand(group::FLASH, FLASH_PROGRAM, OP_SET,
                              std::span<const std::uint8_t>(program.data(), 5 + chunk));
  } else {
    sent = SendUpgradeCommand(group::MCU, DataCommand(), OP_SET,
                              std::span<const std::uint8_t>(frame_.data(), frame_length));
    // This offset moves only after a successful send. The frame in frame_ already holds its own
    // offset, so a retransmission does not need this one.
    if (sent && target == UpgradeTarget::kMcu2)
      mcu2_offset_.fetch_add(static_cast<std::int32_t>(chunk));
  }
}

// Also marks progress for StallWatch. An ack_min_ of 0 stands for no value yet, so the first
// latency replaces it.
void UpgradeEngine::RecordAckLatency() {
  const std::uint64_t now = Tick();
  last_progress_tick_.store(now);
  const long latency = static_cast<long>(now - last_send_tick_.load());
  ack_sum_.fetch_add(latency);
  ack_count_.fetch_add(1);
  if (ack_min_.load() == 0 || ack_min_.load() > latency) ack_min_.store(latency);
  if (ack_max_.load() < latency) ack_max_.store(latency);
}

// Waits for the answer to the last chunk. In kWaitAck the reply is matched here; in kBinData the
// report thread has already accepted it and only the bookkeeping is left; in any other status one
// read is made and its outcome logged.
void UpgradeEngine::ReadStep() {
  auto& comm = link_.transfer_comm();
  if (!IsUpgradeTransferring()) {
    DeviceLog("UpgradeProcessing USB_COMM_READ_DATA\n");
    DeviceLog("begain to read data...\n");
  }
  if (!link_.IsDeviceOpen()) {
    comm.store(kCommTerminal);
    link_.upgrade_status().store(kFailed);
    return;
  }
  // This target has its own reply wait and sends the chunk again when none comes, while the others
  // fail on the first timeout.
  const bool second = target_.load() == UpgradeTarget::kMcu2;
  const int status = GetUpgradeStatus();
  if (status == kWaitAck) {
    ReplyMatch match;
    match.group = DataGroup();
    match.command = DataCommand();
    match.op = OP_ACK;
    match.buffer = link_.reply_buffer();
    match.timeout = second ? timings_.mcu2_ack_wait : timings_.ack_wait;
    match.min_length = 3;
    match.check_sequence = true;
    // The receive sequence noted just before the chunk was written, so an answer to an earlier
    // chunk does not match.
    match.baseline = link_.ack_boundary_seq();
    if (!link_.ReadHIDDataForCommand(match)) {
      // Read again after the timeout, as the report thread may have taken the answer while this
      // wait was running out.
      const int now_status = GetUpgradeStatus();
      if (now_status == kBinData) {
        DeviceLog("Upgrade ACK read timeout but status already BIN_DATA; skip retransmit\n");
        retry_.store(0);
        comm.store(kCommReady);
      } else if (now_status == kWaitAck) {
        if (second) {
          // fetch_add gives the old count, hence the + 1. With a limit of 10, ten retransmissions
          // are made and the eleventh timeout ends the transfer.
          if (retry_.fetch_add(1) + 1 > timings_.retransmit_limit) {
            DeviceLog("MCU2: no ACK after 10 retries, abort!\n");
            CompareExchangeUpgradeStatus(kFailed, kWaitAck);
            comm.store(kCommTerminal);
          } else {
            DeviceLog("MCU2: no ACK in 500ms, retransmitting last frame (retry %d/10)...\n",
                      retry_.load());
            RetransmitUpgradeData();
          }
        } else {
          DeviceLog("Upgrade data ACK timeout mcmd=0x%02x subcmd=0x%02x timeout=%lu ms\n",
                    match.group, match.command, static_cast<unsigned long>(match.timeout.count()));
          CompareExchangeUpgradeStatus(kFailed, kWaitAck);
          comm.store(kCommTerminal);
        }
      } else {
        // Some other thread has moved the status, for instance to kFailed; with comm terminal the
        // next call acts on that status.
        comm.store(kCommTerminal);
      }
      return;
    }
    // Too short to hold a status byte, so what the buffer has in that place must not be read as
    // one.
    if (link_.last_reply_length() < kAckWithStatus) {
      CompareExchangeUpgradeStatus(kFailed, kWaitAck);
      comm.store(kCommTerminal);
      return;
    }
    const std::uint8_t ack = link_.reply_buffer()[kStatusByte];
    if (ack == ACK_READY) {
      RecordAckLatency();
      // Either this thread or the report thread moves the status back to kBinData, and both count
      // as accepted. The retry count starts afresh for the next chunk.
      if (CompareExchangeUpgradeStatus(kBinData, kWaitAck) || GetUpgradeStatus() == kBinData) {
        retry_.store(0);
        comm.store(kCommReady);
      } else {
        comm.store(kCommTerminal);
      }
      return;
    }
    if (ack == ACK_NOT_READY && GetUpgradeStatus() == kWaitAck) {
      // An answer, even a refusal, shows that the unit is alive, so the stall timer starts again.
      // The retry count is shared with the timeouts above.
      last_progress_tick_.store(Tick());
      not_ready_.fetch_add(1);
      if (retry_.fetch_add(1) + 1 > timings_.retransmit_limit) {
        DeviceLog("Upgrade data ACK_NOT_READY after 10 retries; abort\n");
        CompareExchangeUpgradeStatus(kFailed, kWaitAck);
        comm.store(kCommTerminal);
      } else {
        DeviceLog("Upgrade data ACK_NOT_READY; retransmit same frame retry=%d/10\n", retry_.load());
        RetransmitUpgradeData();
      }
      return;
    }
    DeviceLog("Upgrade data ACK has unsupported status=0x%02x\n", ack);
    CompareExchangeUpgradeStatus(kFailed, kWaitAck);
    comm.store(kCommTerminal);
    return;
  }
  if (status == kBinData) {
    // No further answer came in the short window, so the last chunk is sent again and the status
    // goes back to waiting.
    if (!link_.ReadHIDDataLocked(link_.reply_buffer(), timings_.bin_data_read_wait)) {
      DeviceLog("Upgrade BIN_DATA read window timeout; retransmit last frame\n");
      RetransmitUpgradeData();
      return;
    }
    const auto reply = link_.reply_buffer();
    // This read takes any reply, so header, group, operation and status are checked by hand.
    // Something else leaves comm as it is, and the next call reads again.
    if (link_.last_reply_length() >= 7 && reply[0] == 0xAA && reply[1] == 0x55 &&
        reply[3] == DataGroup() && reply[5] == OP_ACK && reply[6] == ACK_READY) {
      // The report thread took the status on already; the acknowledgement
      // still counts for the transfer's figures.
      RecordAckLatency();
      comm.store(kCommReady);
    }
    return;
  }
  if (!link_.ReadHIDDataLocked(link_.reply_buffer(), timings_.ack_wait)) {
    DeviceLog("ReadHIDData failed!\n");
  } else if (!IsUpgradeTransferring()) {
    DeviceLog("has send out %d data...\n", static_cast<int>(link_.last_reply_length()));
  }
}

// Closes a transfer: restarts a flash target, frees the image, unbinds the session and brings the
// status to rest, through recovery if this engine is the one to run it.
std::uint8_t UpgradeEngine::TerminalStep() {
  // Read once and used to the end. A reboot command that cannot be sent may set the status to
  // kFailed, and that must not turn a finished upgrade into a failed one.
  const int status = GetUpgradeStatus();
  DeviceLog("UpgradeProcessing terminal status=%d\n", status);
  if (target_.load() == UpgradeTarget::kFlash) {
    // The unit runs its loader until told to restart, after success and
    // after failure alike (only on the upgrade's own session).
    if (SendUpgradeCommand(group::MCU, MCU_REBOOT, OP_SET, {})) {
      if (!link_.ReadHIDDataLocked(link_.reply_buffer(), timings_.reboot_reply_wait)) {
        DeviceLog("ReadHIDData failed after upgrade reboot command\n");
      }
    }
  }
  FreeUpgradeImages();
  // Only after the reboot command, which needs the session to be bound. It also clears the mark a
  // refused reboot may have left.
  upgrade_session_.store(-1);
  invalidated_.store(0);
  std::uint8_t result;
  if (status == kFinished) {
    result = kUpgradeFinished;
    {
      // UpgradeStart writes these two fields under the same lock.
      std::lock_guard operation(operation_mutex_);
      recover_on_failure_ = false;
      recover_path_.clear();
    }
    // Back at rest, so EndUpgradeOperation will now release the claim.
    link_.upgrade_status().store(kIdle);
  } else {
    result = kUpgradeFailed;
    bool recover;
    std::string path;
    {
      std::lock_guard operation(operation_mutex_);
      // Taken and cleared in one go, so the recovery runs once. The lock ends with this block,
      // because the recovery can wait for many seconds.
      recover = std::exchange(recover_on_failure_, false);
      path = std::exchange(recover_path_, {});
    }
    if (recover) {
      RecoverAfterUpgradeFailure(path, true);
    } else {
      // No recovery was asked of the engine, either because the caller took the started flag and
      // does it or because none was due.
      link_.upgrade_status().store(kIdle);
    }
  }
  link_.transfer_comm().store(kCommTerminal);
  return result;
}

// Sends the last chunk again from frame_ and last_rd_len_, without touching the image or moving
// any offset forwards. Success puts status and comm back to waiting for the answer; failure ends
// the transfer.
bool UpgradeEngine::RetransmitUpgradeData() {
  auto& comm = link_.transfer_comm();
  const std::uint32_t length = last_rd_len_.load();
  const UpgradeTarget target = target_.load();
  const std::uint32_t limit = target == UpgradeTarget::kFlash ? kFlashChunk : kMcuChunk;
  // Zero means that no chunk was sent yet. The upper limit keeps the copy below within the program
  // buffer.
  if (length == 0 || length > limit) {
    DeviceLog("Upgrade data retry rejected invalid last payload length=%u\n", length);
    SetUpgradeStatusUnlessRecovery(kFailed);
    comm.store(kCommTerminal);
    return false;
  }
  bool sent = false;
  switch (target) {
    case UpgradeTarget::kBootloader:
      // The full 36 bytes, zeros included, exactly as first sent.
      sent = SendUpgradeCommand(group::MCU, MCU_UPG_BL_DATA, OP_SET,
                                std::span<const std::uint8_t>(frame_.data(), kBootloaderFrame));
      break;
    case UpgradeTarget::kMcu:
    case UpgradeTarget::kMcu2:
      // The frame still begins with the offset that SendStep wrote, so only its length has to be
      // worked out.
      sent = SendUpgradeCommand(group::MCU, DataCommand(), OP_SET,
                                std::span<const std::uint8_t>(frame_.data(), 4 + length));
      break;
    default: {
      const std::int32_t offset = flash_offset_.load();
      // The offset already points past the chunk: at 150 with a 50-byte chunk, the data is sent
      // again for 100. An offset below the length would give a negative start, so nothing is sent
      // and the transfer fails.
      if (offset >= static_cast<std::int32_t>(length)) {
        std::array<std::uint8_t, 5 + kFlashChunk> program{};
        PutBe32(program.data(), static_cast<std::uint32_t>(offset) - length);
        program[4] = static_cast<std::uint8_t>(length);
        std::memcpy(program.data() + 5, frame_.data(), length);
        sent = SendUpgradeCommand(group::FLASH, FLASH_PROGRAM, OP_SET,
                                  std::span<const std::uint8_t>(program.data(), 5 + length)) &&
               invalidated_.load() == 0;
      }
      break;
    }
  }
  if (sent) {
    // Changes the status only if the report thread had moved it to kBinData; from kWaitAck it is
    // already right.
    CompareExchangeUpgradeStatus(kWaitAck, kBinData);
    comm.store(USB_COMM_READ_DATA);
    return true;
  }
  const int status = GetUpgradeStatus();
  // A status that already tells how the transfer ended is kept.
  if (status != kFailed && status != kNotReady && status != kRecovery) {
    link_.upgrade_status().store(kFailed);
  }
  comm.store(kCommTerminal);
  return false;
}

// Writes the link's state to the log when a running transfer has made no progress for stall_after,
// and again at each stall_log_interval while that lasts. At rest or at the end it writes it once.
void UpgradeEngine::StallWatch() {
  const int status = GetUpgradeStatus();
  const int comm = link_.transfer_comm().load();
  const std::uint64_t now = Tick();
  if (status == kBinData || status == kWaitAck || comm == kCommReady ||
      comm == USB_COMM_WRITE_DATA || comm == USB_COMM_READ_DATA) {
    // The first call of a transfer only starts the timer, since there is no progress to measure
    // from yet.
    if (last_progress_tick_.load() == 0) {
      last_progress_tick_.store(now);
      last_stall_log_tick_.store(0);
    } else if (now - last_progress_tick_.load() >=
                   static_cast<std::uint64_t>(timings_.stall_after.count()) &&
               now - last_stall_log_tick_.load() >=
                   static_cast<std::uint64_t>(timings_.stall_log_interval.count())) {
      last_stall_log_tick_.store(now);
      LogUpgradeStall();
    }
  } else if (IsTerminalOrIdle(status)) {
    int clear = 0;
    // The change from 0 to 1 lets one call through; ClearTransferCounters opens it again for the
    // next transfer.
    if (terminal_stall_.compare_exchange_strong(clear, 1)) LogUpgradeStall();
  }
}

// The tick is taken before the link figures, so a figure may be slightly newer than it.
void UpgradeEngine::LogUpgradeStall() {
  const std::uint64_t now = Tick();
  const DeviceProtocol::LinkDiagnostics d = link_.GetLinkDiagnostics();
  const long n = ack_count_.load();
  DeviceLog("[upg-stall] tick=%lu upg_status=%d comm=%d offset=%u retry=%d last_rd_len=%u\n",
            static_cast<unsigned long>(now), GetUpgradeStatus(), link_.transfer_comm().load(),
            static_cast<unsigned>(flash_offset_.load()), retry_.load(), last_rd_len_.load());
  // The average is left at 0 while nothing was acknowledged, which avoids a division by zero.
  DeviceLog("[upg-stall] packets=%ld not_ready=%ld ack_latency_ms n=%ld min=%ld avg=%ld max=%ld\n",
            packets_.load(), not_ready_.load(), n, ack_min_.load(),
            n == 0 ? 0L : ack_sum_.load() / n, ack_max_.load());
  DeviceLog(
      "[upg-stall] write_in_flight=%ld enter_tick=%lu exit_tick=%lu last_send_tick=%lu "
      "last_progress_tick=%lu\n",
      static_cast<long>(d.write_in_flight), static_cast<unsigned long>(d.write_enter_tick),
      static_cast<unsigned long>(d.write_exit_tick),
      static_cast<unsigned long>(last_send_tick_.load()),
      static_cast<unsigned long>(last_progress_tick_.load()));
  // The reader may have changed stage after `now` was taken. The minimum then gives 0 ms where the
  // unsigned subtraction would wrap to a huge number.
  DeviceLog(
      "[upg-stall] read_thread tid=reader stage=%ld stage_ms=%lu cycles=%ld last_bytes=%ld "
      "boundary_req=%ld\n",
      static_cast<long>(d.reader_stage),
      static_cast<unsigned long>(now - std::min(now, d.reader_stage_tick)),
      static_cast<long>(d.reader_cycles), static_cast<long>(d.reader_last_result),
      static_cast<long>(d.reader_pause));
  DeviceLog(
      "[upg-stall] locks sync_read owner_tid=%s depth=%ld | read_control owner_tid=%s "
      "depth=%ld\n",
      ThreadIdText(d.sync_read_owner), static_cast<long>(d.sync_read_depth),
      ThreadIdText(d.read_control_owner), static_cast<long>(d.read_control_depth));
  DeviceLog("[upg-stall] queues report=%lu process=%lu process_dropped=%ld receive_seq=%ld\n",
            static_cast<unsigned long>(d.response_queue_count),
            static_cast<unsigned long>(d.process_queue_count), d.dropped_reports,
            static_cast<long>(d.receive_seq));
  DeviceLog(
      "[upg-stall] ack_boundary baseline=%ld frame_start_seq=%ld cur_seq=%ld last_write_exit=%lu "
      "last_receive=%lu\n",
      static_cast<long>(link_.ack_boundary_seq()), static_cast<long>(link_.ack_boundary_seq()),
      static_cast<long>(d.receive_seq), static_cast<unsigned long>(d.write_exit_tick),
      static_cast<unsigned long>(d.last_receive_tick));
  DeviceLog("[upg-stall] caller_tid=%s now=%lu\n", ThreadIdText(std::this_thread::get_id()),
            static_cast<unsigned long>(now));
}

// Returns a copy made under the lock, as a start may bind another path at any time.
std::string UpgradeEngine::bound_device_path() const {
  std::lock_guard lock(ready_path_mutex_);
  return bound_path_;
}

// Each counter is loaded by itself, so during a transfer the figures can be a step apart.
UpgradeEngine::TransferCounters UpgradeEngine::counters() const {
  return TransferCounters{.packets = packets_.load(),
                          .not_ready = not_ready_.load(),
                          .ack_count = ack_count_.load(),
                          .ack_min = ack_min_.load(),
                          .ack_max = ack_max_.load(),
                          .ack_sum = ack_sum_.load(),
                          .retry = retry_.load(),
                          .last_rd_len = last_rd_len_.load()};
}

// ---------------------------------------------------------------- wait and recovery

bool UpgradeEngine::WaitForApplicationReady(const std::string& device_path, Millis timeout,
                                            Millis poll, platform::Event* cancel) {
  // Opens the unit and handshakes again and again until it confirms application mode, the time
  // runs out or the cancel is set. An accepted path is left in ready_path_ for
  // RecoverAfterUpgradeFailure.
  DeviceProtocol::HandshakeNotifyMute mute(link_);
  // No time means no attempt, even if the unit is ready already.
  if (timeout <= Millis(0)) return false;
  // At least 1 ms, so the loop cannot spin without a pause.
  if (poll <= Millis(0)) poll = Millis(1);
  auto& clock = platform::CurrentClock();
  const auto start = clock.Now();
  int attempt = 0;
  auto elapsed = [&] { return std::chrono::duration_cast<Millis>(clock.Now() - start); };
  while (elapsed() < timeout) {
    if (cancel != nullptr && cancel->IsSet()) {
      DeviceLog("WaitForApplicationReady cancelled\n");
      return false;
    }
    ++attempt;
    if (!link_.IsDeviceOpen()) link_.OpenUSBHIDDevice(device_path);
    if (link_.IsDeviceOpen()) {
      bool ready = false;
      std::int32_t session = -1;
      std::string open_path;
      {
        std::lock_guard state(link_.state_mutex());
        const bool fallback = link_.TakeFallbackOpen() != 0;
        // An empty path accepts any unit. Otherwise another path passes only when the open used
        // the fallback; failing that the whole wait ends, as a retry would meet the same wrong
        // unit.
        if (!link_.GetDevicePath(open_path, session) ||
            (!device_path.empty() && device_path != open_path && !fallback)) {
          DeviceLog(
              "WaitForApplicationReady target path mismatch; do not handshake the current HID "
              "device\n");
          return false;
        }
        ready = link_.IsApplicationModeConfirmed();
        if (!ready) {
          link_.PC_Connect(1);
          const bool handshake =
              link_.Handshake_Connect(static_cast<std::uint32_t>(link_.login_token()), cancel);
          // An answered handshake is not enough, since a unit in its loader can answer one too;
          // the mode has to be confirmed as well.
          ready = handshake && link_.IsApplicationModeConfirmed();
          DeviceLog(
              "WaitForApplicationReady attempt=%d handshake=%d connected=%d complete=%d "
              "reported_mode=0x%02x handshake_mode=0x%02x\n",
              attempt, static_cast<int>(handshake), static_cast<int>(link_.IsDeviceOpen()),
              static_cast<int>(link_.HasCurrentHandshake()), link_.last_mode_byte(),
              link_.GetHandshakeMode());
        }
      }
      if (ready) {
        DeviceLog("WaitForApplicationReady success attempt=%d elapsed=%lu ms\n", attempt,
                  static_cast<unsigned long>(elapsed().count()));
        left_application_.store(false);  // it is back
        std::lock_guard lock(ready_path_mutex_);
        ready_path_ = open_path;
        return true;
      }
      // Dropped before the pause, so the next round opens a new handle and follows a unit that is
      // still restarting.
      link_.CloseHIDDeviceForSession(session, false, true);
    }
    const Millis left = timeout - elapsed();
    if (left <= Millis(0)) break;
    // The pause is cut to the time left: with a poll of 250 ms and 100 ms to go, it lasts 100 ms.
    const Millis pause = std::min(poll, left);
    if (cancel != nullptr) {
      if (cancel->Wait(pause)) {
        DeviceLog("WaitForApplicationReady cancelled during retry wait\n");
        return false;
      }
    } else {
      clock.SleepFor(pause);
    }
  }
  DeviceLog(
      "WaitForApplicationReady failed elapsed=%lu ms connected=%d complete=%d "
      "reported_mode=0x%02x handshake_mode=0x%02x\n",
      static_cast<unsigned long>(elapsed().count()), static_cast<int>(link_.IsDeviceOpen()),
      static_cast<int>(link_.HasCurrentHandshake()), link_.last_mode_byte(),
      link_.GetHandshakeMode());
  return false;
}

// Decides whether the unit is back in its application after a failed upgrade. With `wait` it
// watches for up to 15 seconds, polling every 250 ms; without, it goes by what the link knows now.
// Success restores command control and sets kIdle; everything else ends in kRecovery, from where a
// new upgrade can begin.
bool UpgradeEngine::RecoverAfterUpgradeFailure(const std::string& device_path, bool wait,
                                               platform::Event* cancel) {
  link_.transfer_comm().store(kCommTerminal);
  bool ready;
  std::string accepted_path;
  if (wait) {
    // Forgets the handshake and mode from before the failure. Otherwise the wait could succeed at
    // once on old knowledge.
    link_.ResetHandshakeState();
    link_.set_application_mode(false);
    link_.set_last_mode_byte(0);
    // Keeps the status away from rest during the wait, so no other thread can claim an upgrade
    // meanwhile.
    SetUpgradeStatus(kEnter);
    ready = WaitForApplicationReady(device_path, Millis(15000), Millis(250), cancel);
  } else {
    // A unit that left for its loader and was not seen back since is not
    // taken for the application the link confirmed before it left.
    ready = link_.IsApplicationModeConfirmed() && !left_application_.load();
  }
  if (ready) {
    std::lock_guard lock(ready_path_mutex_);
    accepted_path = ready_path_;
  }
  if (ready) {
    // The unit may have gone again since the wait ended, so path, session, handshake and mode are
    // all compared once more.
    const HandshakeState snapshot = link_.GetHandshakeState();
    std::string open_path;
    std::int32_t session = -1;
    const bool open = link_.GetDevicePath(open_path, session);
    // A unit whose node changed when it restarted counts when the wait
    // accepted it (the vendor and product fallback found it by its key).
    const bool same_unit = device_path.empty() || device_path == open_path ||
                           (!accepted_path.empty() && accepted_path == open_path);
    if (open && same_unit && snapshot.session == session && link_.IsHandshakeCurrent(snapshot) &&
        snapshot.mode == kModeApplication) {
      // Idle is set before command control is enabled, and then tested again. If the status moved
      // or the mode was lost meanwhile, the code falls through to the recovery state.
      link_.upgrade_status().store(kIdle);
      if (link_.EnableCmdCtrlForApplicationSession(session) && GetUpgradeStatus() == kIdle &&
          link_.IsApplicationModeConfirmed()) {
        DeviceLog(
            "upgrade failure recovery confirmed application mode; command control restored\n");
        return true;
      }
    }
  }
  // Reached from each failed test above, so command control is off before the status says
  // kRecovery.
  link_.DisableCmdCtrl(false);
  link_.upgrade_status().store(kRecovery);
  DeviceLog(
      "upgrade failure recovery could not confirm application mode; command control remains "
      "disabled\n");
  return false;
}

// ---------------------------------------------------------------- mode recovery guard

ModeRecoveryGuard::ModeRecoveryGuard(DeviceProtocol& link, std::int32_t session)
    : link_(link), session_(session) {
  // State lock first, then command lock, and the conditions are tested with both held. They are
  // locked by hand and not by scope because CloseDevice has to free one earlier than the other.
  link_.state_mutex().lock();
  state_held_ = true;
  link_.command_mutex().lock();
  command_held_ = true;
  held_ = Conditions();
  // A guard that does not hold keeps no lock, so callers must look at that before they rely on it.
  if (!held_) Release();
}

ModeRecoveryGuard::~ModeRecoveryGuard() {
  Release();
}

// True only for the same open session, in recovery, with application mode not confirmed. A unit
// that came back by itself is thereby left alone.
bool ModeRecoveryGuard::Conditions() const {
  return session_ >= 0 && session_ == link_.hid_session() &&
         link_.upgrade_status().load() == kRecovery && link_.IsDeviceOpen() &&
         !link_.IsApplicationModeConfirmed();
}

// Unlocks in reverse order. The flags make a second call harmless, so the destructor can run after
// the constructor or CloseDevice has already released.
void ModeRecoveryGuard::Release() {
  if (command_held_) {
    link_.command_mutex().unlock();
    command_held_ = false;
  }
  if (state_held_) {
    link_.state_mutex().unlock();
    state_held_ = false;
  }
}

// Works once per guard. On success the command lock is freed but the state lock stays until the
// guard is destroyed; on failure both are freed and the guard no longer holds.
bool ModeRecoveryGuard::CloseDevice() {
  if (!held_ || !command_held_ || closed_) return false;
  // Tested again, since things may have changed between the constructor and this call, such as the
  // unit confirming its application mode.
  if (Conditions()) {
    link_.DisableCmdCtrl(false);
    if (link_.CloseHIDDeviceForSession(session_, false, true)) {
      link_.command_mutex().unlock();
      command_held_ = false;
      closed_ = true;
      return true;
    }
  }
  Release();
  held_ = false;
  return false;
}

}  // namespace velmox::device
