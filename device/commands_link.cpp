// The commands that follow procedures of their own rather than a plain shape:
// the scene save with acknowledgement, password control, the factory reset
// and the queued Bluetooth version query. They need the link's locks and
// receive boundary, so they are DeviceProtocol members.
#include <algorithm>
#include <array>

#include "device/device_log.h"
#include "device/device_protocol.h"
#include "device/payload_builder.h"

namespace velmox::device {

namespace {

// Counts bytes, not characters, so a name in a multi-byte encoding reaches the limit sooner.
constexpr std::size_t kMaxSceneNameBytes = 28;

}  // namespace

// Runs up to two acknowledged requests: the name, if there is one, and then the save. A failed
// name step ends the call before anything is saved, while a failed save leaves the name already
// written, which name_written lets the caller tell apart.
bool DeviceProtocol::SaveSceneAndWaitForAck(std::uint8_t scene, std::uint8_t immediately,
                                            std::span<const std::uint8_t> name,
                                            bool* name_written) {
  // Cleared before the first exit, so the caller never reads an old value, even when the name is
  // too long.
  if (name_written != nullptr) *name_written = false;
  if (name.size() > kMaxSceneNameBytes) return false;
  // Held to the end, so no queued command and no other request comes between
  // the name, the save and their acknowledgements.
  std::lock_guard command(command_mutex());
  std::lock_guard sync(sync_read_mutex());
  // "Not ready" is the unit busy (writing its flash): the wait goes on for
  // its "ready" within the same time-out. Any other status than "ready" is
  // the unit refusing, and ends the wait as soon as it arrives.
  const auto refused = [this](std::uint8_t command_code) {
    // AA 55 L group command op status: the status is byte 6.
    const std::uint8_t status = reply_buffer()[6];
    if (status == ACK_READY) return false;
    DeviceLog("unit refused mcmd=0x%02x subcmd=0x%02x status=0x%02x\n", group::FLASH, command_code,
              status);
    return true;
  };

  // An empty name is not sent as a blank one; the step is skipped and only the save is requested.
  if (!name.empty()) {
    PayloadBuilder p;
    p.Byte(scene).Byte(static_cast<std::int64_t>(name.size())).Bytes(name);
    ReplyMatch match;
    match.group = group::FLASH;
    match.command = FLASH_SCENE_NAME;
    match.op = OP_ACK;
    match.buffer = reply_buffer();
    match.timeout = Millis(10000);
    match.min_length = 4;
    match.busy_payload_byte = ACK_NOT_READY;
    const BoundaryRequestResult r =
        SendWithReceiveBoundary(group::FLASH, FLASH_SCENE_NAME, OP_SET, p.span(), match);
    if (r == BoundaryRequestResult::kBoundaryFailed) {
      DeviceLog("SaveSceneAndWaitForAck could not establish scene-name receive boundary\n");
      return false;
    }
    // The order matters: refused() reads the reply buffer, which holds this command's answer only
    // after kReplied.
    if (r != BoundaryRequestResult::kReplied || refused(FLASH_SCENE_NAME)) {
      DeviceLog("SaveSceneAndWaitForAck failed to set scene name scene=%d\n", scene);
      return false;
    }
    // Set before the save is tried, so it stays true if the save then fails.
    if (name_written != nullptr) *name_written = true;
  }

  DeviceLog("SaveSceneAndWaitForAck scene(%d) immediately=%d\n", scene, immediately);
  const std::uint8_t payload[] = {scene, immediately};
  ReplyMatch match;
  match.group = group::FLASH;
  match.command = FLASH_SCENE_SAVE;
  match.op = OP_ACK;
  match.buffer = reply_buffer();
  // Twice the time-out of the name step. Both locks stay held throughout, so a named save can
  // block other commands for about 30 seconds.
  match.timeout = Millis(20000);
  match.min_length = 4;
  match.busy_payload_byte = ACK_NOT_READY;
  const BoundaryRequestResult r =
      SendWithReceiveBoundary(group::FLASH, FLASH_SCENE_SAVE, OP_SET, payload, match);
  switch (r) {
    case BoundaryRequestResult::kBoundaryFailed:
      DeviceLog("SaveSceneAndWaitForAck could not establish save receive boundary\n");
      return false;
    case BoundaryRequestResult::kSendFailed:
    case BoundaryRequestResult::kNoDevice:
    case BoundaryRequestResult::kCancelled:
      DeviceLog("SaveSceneAndWaitForAck send failed scene=%d\n", scene);
      return false;
    case BoundaryRequestResult::kNoReply:
      break;
    case BoundaryRequestResult::kReplied:
      // A ready status alone is not enough: the reply must also be long enough to hold byte 7 and
      // name the same scene. When saving scene 3, an acknowledgement for scene 2 ends in failure.
      if (refused(FLASH_SCENE_SAVE)) return false;
      // AA 55 L group command op status scene: the scene is byte 7.
      if (last_reply_length() > 7 && reply_buffer()[7] == scene) return true;
      break;
  }
  DeviceLog("SaveSceneAndWaitForAck did not receive matching ACK_READY scene=%d\n", scene);
  return false;
}

// The form for callers that require a name: an empty one is an error here, whereas
// SaveSceneAndWaitForAck would save without it.
bool DeviceProtocol::SaveSceneWithName(std::uint8_t scene, std::span<const std::uint8_t> name,
                                       std::uint8_t immediately, bool* name_written) {
  if (name_written != nullptr) *name_written = false;
  if (name.empty()) return false;
  return SaveSceneAndWaitForAck(scene, immediately, name, name_written);
}

// Checks everything it can locally, sends one request, then pumps reads until an answer is
// recorded or time runs out. The result tells local refusals, transport failures and the unit's
// own status apart.
int DeviceProtocol::Password_Ctrl(std::uint8_t action, std::uint32_t auth_value,
                                  std::uint32_t new_auth_value, Millis timeout) {
  // Action 2 must come with a zero new value, action 1 may carry any, and both need a non-zero
  // current value. These tests come first, so bad arguments are reported even with no device open.
  if ((action != 1 && action != 2) || (action == 2 && new_auth_value != 0) || auth_value == 0) {
    return kPasswordRefused;
  }
  if (!IsDeviceOpen()) return kPasswordNotConnected;
  // Zero means no login token is held. The value is read once, so the test for zero and the
  // comparison use the same token.
  const auto held = static_cast<std::uint32_t>(login_token());
  if (!IsApplicationModeConfirmed() || held == 0) return kPasswordHandshakeRequired;
  if (auth_value != held) return kPasswordMismatch;
  if (!IsPasswordControlSupported()) return kPasswordUnsupported;

  PayloadBuilder p;
  p.Byte(1).Byte(action).Be32(auth_value).Be32(new_auth_value);
  // The flags are set before sending, so an answer that arrives at once is not wiped by a late
  // reset.
  password_pending_.store(1);
  password_answered_.store(0);
  password_status_.store(5);
  if (!SendCtrlCommandAnySession(group::MCU, MCU_PASSWORD_CONTROL, OP_SET, p.span())) {
    password_pending_.store(0);
    return kPasswordFailed;
  }
  platform::Clock& clock = platform::CurrentClock();
  const auto start = clock.Now();
  while (password_pending_.load() != 0 && IsDeviceOpen()) {
    // Each read gets at most 200 ms, so the flag and the connection are looked at regularly. With
    // a 500 ms time-out the read limits are at most 200, 200 and 100 ms.
    const auto elapsed = std::chrono::duration_cast<Millis>(clock.Now() - start);
    if (elapsed >= timeout) break;
    ReadHIDDataLocked(reply_buffer(), std::min(Millis(200), timeout - elapsed));
  }
  // Tests for an answer, not for how the loop ended, so a status recorded just before the device
  // closed still counts.
  if (password_answered_.load() == 0) {
    password_pending_.store(0);
    return IsDeviceOpen() ? kPasswordTimeout : kPasswordFailed;
  }
  switch (password_status_.load()) {
    case 0:
      return kPasswordOk;
    case 1:
      return kPasswordRefused;
    case 2:
      return kPasswordMismatch;
    case 3:
      return kPasswordNotSet;
    case 4:
      return kPasswordHandshakeRequired;
    case 5:
      return kPasswordUnsupported;
    case 6:
      return kPasswordStorageError;
    case 7:
      return kPasswordBusy;
    default:
      return kPasswordFailed;
  }
}

// Discards waiting input reports without blocking. True means the queue was seen empty; a read
// error, a missing device or an endless stream gives false.
bool DeviceProtocol::DrainHidInputForReset() {
  std::lock_guard send(send_lock_);
  hid::Device* device = handle_.get();
  if (device == nullptr) return false;
  std::array<std::uint8_t, 256> buffer{};
  int drained = 0;
  bool ok = false;
  // Up to 1024 reports; a 1025th still there means the stream never runs dry.
  while (drained <= 1024) {
    const int result = device->Read(buffer, Millis(0));
    if (result == 0) {
      ok = true;
      break;
    }
    if (result < 0) break;
    // Discarded reports still advance the receive sequence.
    receive_seq_.fetch_add(1);
    ++drained;
  }
  if (drained > 0) DeviceLog("MCU_Factory_Reset_Ctrl drained %d buffered HID report(s)\n", drained);
  return ok;
}

// Empties the receive path, sends the reset and waits for its acknowledgement. With strict set, a
// failed drain cancels the reset; otherwise it is logged and the reset is sent anyway.
int DeviceProtocol::MCU_Factory_Reset_Ctrl(bool strict) {
  std::lock_guard command(command_lock_);
  std::lock_guard sync(sync_read_lock_);
  HandshakeNotifyMute mute(*this);  // restored on every way out
  CloseFactoryResetGate();
  std::int32_t token = 0;
  {
    // The reader stops reading while the receive path is drained and the
    // request is written.
    ReaderPause pause(boundary_req_);
    InterruptIdleRead();
    std::lock_guard read_control(read_control_lock_);
    // Old reports and queued responses go before the request is written, so that a leftover
    // acknowledgement is not taken for the answer to this one.
    ResetReportPipeline();
    ResetResponseQueue();
    if (!DrainHidInputForReset()) {
      if (strict) {
        DeviceLog(
            "MCU_Factory_Reset_Ctrl aborted: HID receive queue could not be safely drained; reset "
            "was "
            "not sent\n");
        return kFactoryResetDrainFailed;
      }
      DeviceLog(
          "MCU_Factory_Reset_Ctrl legacy void API continuing despite receive drain failure\n");
    }
    if (!SendCtrlCommand(group::MCU, MCU_FACTORY_RESET, OP_SET, {}, &token, nullptr, -1)) {
      DeviceLog("MCU_Factory_Reset_Ctrl send failed\n");
      return kFactoryResetSendFailed;  // the gate stays closed
    }
    // The token is stored before the gate opens, so whatever passes the gate finds this request's
    // token and not an earlier one.
    factory_reset_token_.store(token);
    OpenFactoryResetGate();
  }
  ReplyMatch match;
  match.group = group::MCU;
  match.command = MCU_FACTORY_RESET;
  match.op = OP_ACK;
  match.buffer = reply_buffer();
  match.timeout = Millis(45000);
  match.min_length = 4;
  match.check_sequence = true;
  // The token from the send is the baseline for the sequence check, tying the awaited
  // acknowledgement to this request.
  match.baseline = token;
  const bool acknowledged = ReadHIDDataForCommand(match);
  CloseFactoryResetGate();
  if (!acknowledged) {
    DeviceLog("MCU_Factory_Reset_Ctrl ACK_READY not received; device may be restarting\n");
    return kFactoryResetNoAck;
  }
  // AA 55 L group command op status: the status is byte 6.
  const bool whole = last_reply_length() >= 7;
  // The length test guards byte 6. A shorter reply counts as refused and is logged with status
  // 0xFF.
  if (whole && reply_buffer()[6] == ACK_READY) return kFactoryResetAccepted;
  DeviceLog("MCU_Factory_Reset_Ctrl received ACK_NOT_READY/status=0x%02x\n",
            whole ? reply_buffer()[6] : 0xFF);
  return kFactoryResetRefused;
}

// Only queues the query; true means it was accepted, not that a version has arrived.
bool DeviceProtocol::Get_Bt_Fw_Version(std::int32_t session, std::uint32_t token) {
  if (token == 0) {
    DeviceLog("Get_Bt_Fw_Version skipped: request token is zero\n");
    return false;
  }
  if (!IsDeviceOpen()) {
    DeviceLog("Get_Bt_Fw_Version skipped: HID device is disconnected\n");
    return false;
  }
  const std::int32_t current = hid_session_.load();
  if (session >= 0 && session != current) {
    DeviceLog("Get_Bt_Fw_Version skipped: stale session=%ld current=%ld\n",
              static_cast<long>(session), static_cast<long>(current));
    return false;
  }
  // A negative session means "whichever is current", and is fixed to a definite number here.
  const std::int32_t bound = session >= 0 ? session : current;
  DeviceCommand command;
  command.group = group::MCU;
  command.command = MCU_GET_BT_VER;
  command.op = OP_GET;
  command.session = bound;
  command.token = token;
  command.flags = kCommandNoReplyWait | kCommandSessionBound | kCommandRecordOutcome;
  bool queued = false;
  {
    std::lock_guard queue(queue_lock_);
    // The session is compared again under the queue lock, since the device may have been reopened
    // after the first check; a command for the old session is then not queued.
    if (hid_session_.load() == bound) queued = EnqueueCommand(std::move(command));
  }
  if (!queued) {
    DeviceLog("Get_Bt_Fw_Version failed to enqueue session=%ld\n", static_cast<long>(bound));
    return false;
  }
  DeviceLog("Get_Bt_Fw_Version queued session=%ld\n", static_cast<long>(bound));
  return true;
}

}  // namespace velmox::device
