// The command queue and command thread, command control, and the send shapes
// the command methods use.
#include <algorithm>
#include <optional>

#include "device/command_codes.h"
#include "device/command_queue_impl.h"
#include "device/device_log.h"
#include "device/device_protocol.h"
#include "device/frame.h"
#include "platform/worker_guard.h"

namespace velmox::device {
namespace {

// The status of `reply` when it is an acknowledgement of (group, command)
// whose status is not ACK_READY; nullopt for an acceptance or another frame.
// The frame may follow a report id.
std::optional<std::uint8_t> RefusalStatus(std::span<const std::uint8_t> reply, std::uint8_t group,
                                          std::uint8_t command) {
  if (reply.size() >= 2 && reply[0] != kSyncByte1 && reply[1] == kSyncByte1) {
    reply = reply.subspan(1);
  }
  // AA 55 L group command op status
  if (reply.size() < 7 || reply[0] != kSyncByte1 || reply[2] < 4) return std::nullopt;
  if (reply[3] != group || reply[4] != command || reply[5] != OP_ACK) return std::nullopt;
  if (reply[6] == ACK_READY) return std::nullopt;
  return reply[6];
}

void LogCommandLine(const DeviceCommand& command) {
  DeviceLog("get mcmd 0x%02x subcmd 0x%02x optype 0x%02x len 0x%02x cmd_data:", command.group,
            command.command, command.op, static_cast<unsigned>(command.payload.size()));
  DeviceLogRaw("\n");
}

}  // namespace

bool DeviceProtocol::EnqueueCommand(DeviceCommand command) {
  if (command.payload.size() > kMaxPayload) {
    DeviceLog("queued command refused: payload of %d bytes (at most %d fit a frame)\n",
              static_cast<int>(command.payload.size()), static_cast<int>(kMaxPayload));
    return false;
  }
  std::lock_guard queue(queue_lock_);
  if (cmd_ctrl_.load() == 0) return false;
  command.generation = command_generation_.load();
  if ((command.flags & kCommandRecordOutcome) != 0) {
    std::lock_guard completion(completion_lock_);
    completion_ = Completion{command.token, kQueuedNothingWritten, false};
  }
  const bool own_write = command.op == OP_SET && OwnWrites::Tracks(command.group, command.command);
  const std::uint8_t group = command.group;
  const std::uint8_t code = command.command;
  const std::uint32_t generation = command.generation;
  const ValueSpan values = WrittenValues(group, code, command.payload);
  if (!queue_->queue.enqueue(std::move(command))) return false;
  if (own_write) own_writes_.Queued(group, code, values, generation);
  queue_idle_.store(0);
  queue_wake_.Set();
  return true;
}

bool DeviceProtocol::QueueCommand(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                                  std::span<const std::uint8_t> payload) {
  DeviceCommand queued;
  queued.group = group;
  queued.command = command;
  queued.op = op;
  queued.payload.assign(payload.begin(), payload.end());
  return EnqueueCommand(std::move(queued));
}

bool DeviceProtocol::SendDirectAndWait(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                                       std::span<const std::uint8_t> payload, Millis wait) {
  const bool own_write = op == OP_SET && OwnWrites::Tracks(group, command);
  const std::uint64_t ticket =
      own_write
          ? own_writes_.WritingDirectly(group, command, WrittenValues(group, command, payload))
          : 0;
  // A frame that was never written gets no reply: do not wait for one.
  if (!SendCtrlCommandAnySession(group, command, op, payload)) {
    if (own_write) own_writes_.NotWritten(group, command, ticket);
    DeviceLog("ReadHIDData failed!\n");
    return false;
  }
  std::optional<std::uint8_t> refusal;
  {
    // The reply is looked at under the read lock: the next reader reuses
    // the same buffer.
    std::lock_guard sync(sync_read_lock_);
    if (!ReadHIDData(reply_buffer(), wait)) {
      CountAnswer(false);
      DeviceLog("ReadHIDData failed!\n");
      return false;
    }
    // The unit's acknowledgement of this very request with a status other
    // than "ready" says it did not do it.
    const std::span<const std::uint8_t> reply =
        reply_buffer().first(static_cast<std::size_t>(std::max(last_reply_length(), 0)));
    refusal = RefusalStatus(reply, group, command);
  }
  CountAnswer(true);
  if (const std::optional<std::uint8_t> status = refusal) {
    DeviceLog("unit refused mcmd=0x%02x subcmd=0x%02x status=0x%02x\n", group, command, *status);
    return false;
  }
  return true;
}

bool DeviceProtocol::TakeQueuedCommandResult(std::uint32_t token, int& result) {
  std::lock_guard completion(completion_lock_);
  if (!completion_.valid) return false;
  completion_.valid = false;
  if (completion_.token != token) return false;
  result = completion_.result;
  return true;
}

void DeviceProtocol::RecordCompletion(std::uint32_t token, int result) {
  std::lock_guard completion(completion_lock_);
  completion_ = Completion{token, result, true};
}

void DeviceProtocol::SendQueuedCommand(const DeviceCommand& command, bool& written, bool& told) {
  std::lock_guard command_lock(command_lock_);
  bool send;
  {
    std::lock_guard queue(queue_lock_);
    send =
        cmd_ctrl_.load() != 0 && command.generation == command_generation_.load() &&
        ((command.flags & kCommandSessionBound) == 0 || command.session == hid_session_.load());
  }
  const bool own_write = command.op == OP_SET && OwnWrites::Tracks(command.group, command.command);
  const std::uint64_t ticket =
      own_write
          ? own_writes_.Dequeued(command.group, command.command,
                                 WrittenValues(command.group, command.command, command.payload),
                                 command.generation, send)
          : 0;
  if (!send) {
    if ((command.flags & kCommandRecordOutcome) != 0) {
      RecordCompletion(command.token, kQueuedNothingWritten);
    }
    told = true;
    return;
  }
  LogCommandLine(command);
  const bool sent =
      (command.flags & kCommandSessionBound) != 0
          ? SendCtrlCommand(command.group, command.command, command.op, command.payload, nullptr,
                            nullptr, command.session, &written)
          : SendCtrlCommand(command.group, command.command, command.op, command.payload, nullptr,
                            nullptr, -1, &written);
  if (!sent) {
    if (own_write) own_writes_.NotWritten(command.group, command.command, ticket);
    DeviceLog("queued MCU command send failed mcmd=0x%02x subcmd=0x%02x\n", command.group,
              command.command);
  }
  if ((command.flags & kCommandRecordOutcome) != 0) {
    RecordCompletion(command.token, sent      ? kQueuedWritten
                                    : written ? kQueuedWriteFailed
                                              : kQueuedNothingWritten);
  }
  told = true;
  // The reply paces the next command. A frame that was not written gets no
  // reply, so a failed send goes straight on.
  if (sent && (command.flags & kCommandNoReplyWait) == 0) {
    ReadHIDDataLocked(reply_buffer(), Millis(10000));
  }
}

void DeviceProtocol::McuCmdThread() {
  DeviceLog("McuCmdThread start\n");
  while (cmd_thread_running_.load() != 0) {
    DeviceCommand command;
    bool taken;
    {
      std::lock_guard queue(queue_lock_);
      taken = queue_->queue.try_dequeue(command);
      if (!taken) queue_idle_.store(1);
    }
    if (!taken) {
      // Sleeps until the next enqueue (or the destructor) instead of polling.
      queue_wake_.Wait(platform::kInfinite);
      continue;
    }
    // One command whose send failed on an exception (an allocation that
    // failed, among others) is told as not sent; the queue goes on.
    bool written = false;
    bool told = false;
    platform::RunGuarded(
        "the link's command thread", [&] { SendQueuedCommand(command, written, told); },
        [&] {
          if (!told && (command.flags & kCommandRecordOutcome) != 0) {
            RecordCompletion(command.token, written ? kQueuedWriteFailed : kQueuedNothingWritten);
          }
        });
  }
  std::lock_guard queue(queue_lock_);
  DeviceCommand left;
  while (queue_->queue.try_dequeue(left)) LogCommandLine(left);
  DeviceLog("McuCmdThread end\n");
}

void DeviceProtocol::NewCommandGeneration() {
  own_writes_.NewGeneration(command_generation_.fetch_add(1) + 1);
}

void DeviceProtocol::EnableCmdCtrl() {
  DeviceLog("EnableCmdCtrl\n");
  std::lock_guard command(command_lock_);
  std::lock_guard queue(queue_lock_);
  cmd_ctrl_.store(1);
}

void DeviceProtocol::DisableCmdCtrl(bool wait) {
  DeviceLog("DisableCmdCtrl\n");
  {
    std::lock_guard queue(queue_lock_);
    NewCommandGeneration();
    cmd_ctrl_.store(0);
  }
  if (wait) {
    // Returns once the command in flight has had its reply.
    std::lock_guard command(command_lock_);
  }
}

}  // namespace velmox::device
