// Opening and closing the unit, announcing the PC, keeping the link alive, and
// the handshake with its snapshot tied to the HID session.
#include <cerrno>

#include "device/device_log.h"
#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "device/frame.h"
#include "hid/device_key.h"

namespace velmox::device {
namespace {

// Serialises the handshake snapshots of every link in the process. Taken
// inside the command lock and outside the queue lock.
RankedLock<std::mutex, LinkLockRank::kHandshake>& HandshakeMutex() {
  // Built on first use and shared by every DeviceProtocol object. It is not recursive, so code
  // that holds it must read snapshot_ directly instead of calling GetHandshakeState.
  static RankedLock<std::mutex, LinkLockRank::kHandshake> mutex;
  return mutex;
}

}  // namespace

std::string WideToAnsi(std::u16string_view text) {
  return detail::Utf16ToUtf8(text);
}

void DeviceProtocol::ResetPasswordState() {
  password_supported_.store(0);
  password_pending_.store(0);
  password_answered_.store(0);
  password_status_.store(5);
  application_mode_.store(0);
  last_mode_byte_.store(0);
}

// Takes no lock itself: callers hold state_lock_ while known_keys_ is read. An empty result means
// no key is recorded for the path.
std::u16string DeviceProtocol::KnownKeyFor(const std::string& path) const {
  const auto it = known_keys_.find(path);
  return it != known_keys_.end() ? it->second : std::u16string{};
}

std::u16string DeviceProtocol::OpenDeviceKey() {
  std::string path;
  std::int32_t session = -1;
  if (!GetDevicePath(path, session)) return {};
  std::lock_guard state(state_lock_);
  return KnownKeyFor(path);
}

// Finds where the unit is listed now. With an empty key only the exact path counts. With a key,
// the old path wins if it still carries that key, otherwise a single other node carrying it is
// returned. If the key is on two other nodes, matches is 2 and the result is empty, because
// nothing tells them apart.
std::string DeviceProtocol::ListedNodeOf(const std::string& path, const std::u16string& key) {
  std::lock_guard state(state_lock_);
  std::string moved;
  int matches = 0;
  for (const hid::DeviceInfo& info : backend_->Enumerate(hid::kVendorId, hid::kProductId)) {
    if (key.empty()) {
      if (info.path == path) return path;
      continue;
    }
    if (hid::DeviceKey(info) != key) continue;
    if (info.path == path) return path;
    moved = info.path;
    ++matches;
  }
  return matches == 1 ? moved : std::string{};
}

// Overwrites the entry of a listed path and erases nothing, so a path that has left the bus keeps
// its last key. The fallback in OpenUSBHIDDevice relies on that to recognise a unit by its old
// path.
void DeviceProtocol::RememberKeys(const std::vector<hid::DeviceInfo>& devices) {
  for (const auto& info : devices) known_keys_[info.path] = hid::DeviceKey(info);
}

// Works on a local device and publishes it in handle_ only after all checks pass. On an early
// return handle_ is not set, no thread is started, and the local pointer closes whatever was
// opened. The caller gets no result and has to ask whether the device is open.
void DeviceProtocol::OpenUSBHIDDevice(const std::string& path, const std::u16string& expected_key) {
  std::lock_guard state(state_lock_);
  {
    std::lock_guard send(send_lock_);
    if (handle_ != nullptr) {
      DeviceLog("OpenUSBHIDDevice ignored because HID handle is still active\n");
      return;
    }
    // Must come before the resets: ResetHandshakeState stamps the snapshot with the current
    // number, and work begun under the old number now fails its session checks. The number stays
    // advanced even if the open fails.
    hid_session_.fetch_add(1);
  }
  ResetHandshakeState();
  ResetPasswordState();

  std::unique_ptr<hid::Device> device;
  std::string opened_path;
  if (!path.empty()) {
    fallback_open_.store(0);
    // Cleared so that an error left by earlier code is not logged as the cause of this failure.
    errno = 0;
    device = backend_->Open(path);
    DeviceLog("open device %s\n", path);
    if (device != nullptr) {
      opened_path = path;
    } else {
      DeviceLog("open device %s failed err=%lu, try VID/PID enumeration\n", path,
                static_cast<unsigned long>(errno));
      const auto listed = backend_->Enumerate(hid::kVendorId, hid::kProductId);
      // Only the selected unit may take the place of its old path: after a
      // re-enumeration its node changes, its key does not. Other units on
      // the bus are passed over by their keys.
      const std::u16string wanted = expected_key.empty() ? KnownKeyFor(path) : expected_key;
      // Points into listed, which must stay unchanged until the open below. With wanted "A1" and
      // listed keys "A1" and "B7", matches is 1 and that node is opened; with "A1" twice it is 2
      // and neither is.
      const hid::DeviceInfo* match = nullptr;
      int matches = 0;
      for (const hid::DeviceInfo& info : listed) {
        if (!wanted.empty() && hid::DeviceKey(info) == wanted) {
          match = &info;
          ++matches;
        }
      }
      if (wanted.empty() || matches == 0) {
        DeviceLog("fallback skipped: no listed device is the selected one (%d listed)\n",
                  static_cast<int>(listed.size()));
      } else if (matches > 1) {
        DeviceLog("fallback skipped: %d listed devices share the selected key\n", matches);
      } else {
        device = backend_->Open(match->path);
        if (device != nullptr) {
          fallback_open_.store(1);
          opened_path = match->path;
        }
        DeviceLog("fallback open device %s %s\n", match->path,
                  device != nullptr ? "success" : "failed");
      }
      // Runs after wanted has been looked up. Were it earlier, another unit now sitting at the old
      // path would replace the recorded key, and the fallback would look for the wrong unit.
      RememberKeys(listed);
    }
    if (device == nullptr) {
      DeviceLog("unable to open device\n");
      return;
    }
  } else {
    // With no path given, the first listed unit is taken without comparing keys.
    const auto listed = backend_->Enumerate(hid::kVendorId, hid::kProductId);
    RememberKeys(listed);
    if (!listed.empty()) {
      device = backend_->Open(listed.front().path);
      opened_path = listed.front().path;
      DeviceLog("auto open device %s\n", opened_path);
    }
    if (device == nullptr) {
      DeviceLog("unable to open device\n");
      return;
    }
  }

  // Counts failures over four string reads. Two unreadable strings are tolerated, for instance the
  // serial number and indexed string 1; a third rejects the device.
  int failures = 0;
  std::u16string text;
  if (device->Manufacturer(text)) {
    DeviceLog("Manufacturer String: %s\n", detail::Utf16ToUtf8(text));
  } else {
    DeviceLog("Unable to read manufacturer string\n");
    ++failures;
  }
  if (device->Product(text)) {
    DeviceLog("Product String: %s\n", detail::Utf16ToUtf8(text));
  } else {
    DeviceLog("Unable to read product string\n");
    ++failures;
  }
  if (device->SerialNumber(text)) {
    DeviceLog("Serial Number String: (%d) %s\n", text.empty() ? 0 : static_cast<int>(text[0]),
              detail::Utf16ToUtf8(text));
  } else {
    DeviceLog("Unable to read serial number string\n");
    ++failures;
  }
  if (device->IndexedString(1, text)) {
    DeviceLog("Indexed String 1: %s\n", detail::Utf16ToUtf8(text));
  } else {
    DeviceLog("Unable to read indexed string 1\n");
    ++failures;
  }
  if (failures >= 3) {
    DeviceLog("read HID info error, unable open device correctly\n");
    return;
  }
  // A path that opened at the first attempt may never have been enumerated here. Listing the bus
  // now lets OpenDeviceKey find its key later.
  if (KnownKeyFor(opened_path).empty()) {
    RememberKeys(backend_->Enumerate(hid::kVendorId, hid::kProductId));
  }

  device->SetNonBlocking(true);
  {
    // The parser, the response queue and the report pipeline are emptied before the handle is
    // published and the threads start, so leftovers of an earlier connection cannot mix with the
    // new one's data.
    std::lock_guard parser(parser_lock_);
    parser_.Reset();
  }
  ResetResponseQueue();
  ResetReportPipeline();
  {
    std::lock_guard send(send_lock_);
    // Checked again because send_lock_ was released after the first check. Assigning over a handle
    // published since then would destroy that device.
    if (handle_ != nullptr) {
      DeviceLog("OpenUSBHIDDevice aborted because another HID handle was published\n");
      return;
    }
    handle_ = std::move(device);
    device_path_ = opened_path;
  }
  // CloseHIDDevice leaves this event set, so it has to be cleared before the new threads start.
  stop_event_.Reset();
  StartMcuReportThread();
  StartMcuReadThread();
}

// Invalidates the session and the queued command generation first, then stops the threads, and
// only then takes the handle away. CloseHIDDeviceForSession calls this with state_lock_ already
// held, so that lock has to be recursive.
void DeviceProtocol::CloseHIDDevice(bool tell_device) {
  std::lock_guard state(state_lock_);
  {
    std::lock_guard send(send_lock_);
    hid_session_.fetch_add(1);
  }
  {
    std::lock_guard queue(queue_lock_);
    NewCommandGeneration();
  }
  ResetHandshakeState();
  ResetPasswordState();
  stop_event_.Set();
  // Sent while handle_ is still in place. The session number has already moved on, which is why
  // PC_Connect uses the send that is not bound to a session.
  if (tell_device && IsDeviceOpen()) PC_Connect(0);
  StopMcuReadThread();
  StopMcuReportThread();
  {
    std::lock_guard parser(parser_lock_);
    parser_.Reset();
  }
  // The handle is moved out under send_lock_ but destroyed after its release, so senders see null
  // at once and do not wait for the close.
  std::unique_ptr<hid::Device> device;
  {
    std::lock_guard send(send_lock_);
    device = std::move(handle_);
    device_path_.clear();
  }
  DeviceLog("call hid_close\n");
  device.reset();
  // Emptied once both threads have been stopped, which also drops what they queued while shutting
  // down.
  ResetResponseQueue();
  ResetReportPipeline();
  DeviceLog("CloseHIDDevice!\n");
}

// Closes only if the caller's session is still the current one. session_out is written only on
// success and receives the number after the close, so closing session 7 yields 8.
bool DeviceProtocol::CloseHIDDeviceForSession(std::int32_t session, bool tell_device,
                                              bool only_outside_application_mode,
                                              std::int32_t* session_out) {
  std::lock_guard state(state_lock_);
  if (session < 0 || session != hid_session_.load()) {
    DeviceLog("CloseHIDDeviceForSession ignored stale session=%ld current=%ld\n",
              static_cast<long>(session), static_cast<long>(hid_session_.load()));
    return false;
  }
  if (!only_outside_application_mode) {
    CloseHIDDevice(tell_device);
    if (session_out != nullptr) *session_out = hid_session_.load();
    return true;
  }
  // The conditional close exists only without the notice to the device; asking for both closes
  // nothing.
  if (tell_device) return false;
  // Handshake_Connect holds command_lock_ for its whole run, so no handshake can confirm
  // application mode between the check and the close. The session is compared again because
  // waiting for the lock takes time.
  std::lock_guard command(command_lock_);
  if (session == hid_session_.load() && IsDeviceOpen() && !IsApplicationModeConfirmed()) {
    CloseHIDDevice(false);
    if (session_out != nullptr) *session_out = hid_session_.load();
    return true;
  }
  return false;
}

void DeviceProtocol::PC_Connect(std::uint8_t state) {
  DeviceLog("PC_Connect = %d\n", state);
  const std::uint8_t payload[1] = {state};
  SendCtrlCommandAnySession(group::MCU, MCU_PC_CONNECT, OP_SET, payload);
}

// Any write within the last 400 ms counts as a sign of life: with a last write at 10000, a call at
// 10399 is skipped and one at 10400 sends. A tick of 0 means no write is recorded. The result is
// true either way and says nothing about delivery.
bool DeviceProtocol::PingMsg() {
  const std::uint64_t now = platform::CurrentClock().TickCount();
  const std::uint64_t last = last_write_tick_.load();
  if (last != 0 && now - last < 400) {
    DeviceLog("skip ping as no need\n");
    return true;
  }
  DeviceLog("PingMsg\n");
  SendCtrlCommandAnySession(group::MCU, MCU_PING, OP_SET, {});
  return true;
}

// Clears the old answers, sends the request behind a fresh receive boundary, waits for the reply
// and publishes it as the snapshot. True means a reply was processed, not that the unit is in
// application mode: loader and password modes return true as well. Cancellation, a closed device,
// a failed send, no reply or a changed session return false.
bool DeviceProtocol::Handshake_Connect(std::uint32_t value, platform::Event* cancel) {
  if (cancel != nullptr && cancel->IsSet()) return false;
  CancellableLock command_lock(&command_lock_, cancel);
  if (!command_lock.held()) return false;
  CancellableLock sync(&sync_read_lock_, cancel);
  if (!sync.held()) return false;
  const std::int32_t session = hid_session_.load();
  if (!IsDeviceOpen()) return false;

  // Cleared before asking, so a handshake that fails later cannot leave an earlier application
  // mode standing.
  ResetHandshakeState();
  password_supported_.store(0);
  application_mode_.store(0);
  last_mode_byte_.store(0);
  if (cancel != nullptr && cancel->IsSet()) return false;

  // The value goes out high byte first with a zero behind it: 0x01020304 becomes 01 02 03 04 00.
  const std::uint8_t payload[5] = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), 0};
  DeviceLog("Hand_Connect\n");
  std::int32_t token = 0;
  bool boundary = false;
  bool sent = false;
  {
    // The reader is paused just for this block. Boundary and request share one hold of
    // read_control_lock_, and the pause ends before the wait for the reply.
    ReaderPause pause(boundary_req_);
    InterruptIdleRead();
    CancellableLock read_control(&read_control_lock_, cancel);
    if (read_control.held()) {
      boundary = EstablishReceiveBoundary(cancel);
      if (boundary) {
        sent = SendCtrlCommand(group::MCU, MCU_HANDSHAKE, OP_SET, payload, &token, cancel, -1);
      }
    }
  }
  if (!boundary) {
    DeviceLog("Handshake_Connect could not establish receive boundary\n");
    return false;
  }
  if (!sent) return false;

  ReplyMatch match;
  match.group = group::MCU;
  match.command = MCU_HANDSHAKE;
  match.op = OP_UPDATE;
  match.buffer = reply_buffer();
  match.timeout = Millis(10000);
  match.cancel = cancel;
  // The mode is read from reply[6], so at least seven bytes are required.
  match.min_length = 7;
  match.check_sequence = true;
  match.baseline = token;
  if (!ReadHIDDataForCommand(match)) {
    DeviceLog("ReadHIDData failed!\n");
    return false;
  }
  if (session != hid_session_.load() || !IsDeviceOpen()) {
    DeviceLog("Handshake_Connect discard response from stale HID session=%ld\n",
              static_cast<long>(session));
    return false;
  }

  const auto reply = reply_buffer();
  const std::int32_t reply_length = last_reply_length_.load();
  const std::uint8_t length = reply[2];
  const std::uint8_t mode = reply[6];
  const bool application = mode == kModeApplication;
  last_mode_byte_.store(mode);
  application_mode_.store(application ? 1 : 0);
  // Outside application mode these stay -1 in the snapshot, while the identity stored by an
  // earlier handshake is left untouched.
  std::int32_t model = -1, major = -1, minor = -1;
  if (application) {
    model = reply[7];
    major = reply[8];
    minor = reply[9];
    SetDeviceIdentity(model, major, minor);
  }
  // Both lengths are checked before reply[10] is trusted. With lengths 8 and 12, a byte of 0x03
  // has bit 0 set and stores 1, while 0x02 leaves the 0 stored before the request.
  if (length >= 8 && reply_length >= 12 && (reply[10] & 0x01) != 0) password_supported_.store(1);
  SetHandshakeState(mode, model, major, minor, session);

  // Muting drops only the window messages. The snapshot is stored before this point, so a receiver
  // of the message can already read it.
  if (!notify_mute_.load()) {
    const platform::HWND window = main_window_.load();
    switch (mode) {
      case kModeLoader:
        platform::PostMessage(window, WM_READ_MCU_UNNORMAL, 0, 0);
        break;
      case kModePasswordRequired:
        platform::PostMessage(window, WM_CONNECT_AUTH_FAIL, 0, 0);
        break;
      case kModeApplication:
        platform::PostMessage(
            window, WM_READ_MCU_VALUE, MCU_HANDSHAKE, 0,
            platform::MakeRecord(HandshakeValueRecord{0, model, major, minor, session}));
        break;
      default:
        DeviceLog("Handshake_Connect received unsupported MCU mode=0x%02x\n", mode);
        platform::PostMessage(window, WM_READ_MCU_UNNORMAL, 0, 0);
        break;
    }
  }
  return true;
}

void DeviceProtocol::SetDeviceIdentity(std::int32_t model, std::int32_t major, std::int32_t minor) {
  device_model_.store(model);
  firmware_major_.store(major);
  firmware_minor_.store(minor);
}

// Returns a copy, blanked if the session has moved on: a snapshot from session 4 read during
// session 5 comes back invalid, with mode 0 and -1 for model and version.
HandshakeState DeviceProtocol::GetHandshakeState() const {
  HandshakeState copy;
  {
    std::lock_guard lock(HandshakeMutex());
    copy = snapshot_;
  }
  if (copy.session != hid_session_.load()) {
    copy.valid = false;
    copy.mode = 0;
    copy.model = copy.version_major = copy.version_minor = -1;
  }
  return copy;
}

void DeviceProtocol::SetHandshakeState(std::uint8_t mode, std::int32_t model, std::int32_t major,
                                       std::int32_t minor, std::int32_t session) {
  std::lock_guard lock(HandshakeMutex());
  snapshot_ = HandshakeState{true, mode, model, major, minor, session};
}

void DeviceProtocol::ResetHandshakeState() {
  std::lock_guard lock(HandshakeMutex());
  snapshot_ = HandshakeState{false, 0, -1, -1, -1, hid_session_.load()};
}

// handle_ changes under send_lock_, so it is read under it too. The answer holds only for that
// moment unless the caller blocks closing by other means.
bool DeviceProtocol::IsHandshakeCurrent(const HandshakeState& state) const {
  std::lock_guard send(send_lock_);
  return state.valid && state.session == hid_session_.load() && handle_ != nullptr;
}

bool DeviceProtocol::IsApplicationModeConfirmed() const {
  const HandshakeState state = GetHandshakeState();
  return IsHandshakeCurrent(state) && state.mode == kModeApplication;
}

bool DeviceProtocol::EnableCmdCtrlForApplicationSession(std::int32_t session) {
  std::lock_guard command(command_lock_);
  bool ok;
  {
    // Held across both the check and the store, so ResetHandshakeState cannot clear the snapshot
    // in between. The queue lock is taken inside it, in the order the lock ranks demand.
    std::lock_guard handshake(HandshakeMutex());
    ok = session >= 0 && session == hid_session_.load() && snapshot_.valid &&
         snapshot_.mode == kModeApplication && snapshot_.session == session;
    if (ok) {
      std::lock_guard queue(queue_lock_);
      cmd_ctrl_.store(1);
    }
  }
  if (ok) {
    DeviceLog("EnableCmdCtrlForApplicationSession enabled session=%ld\n",
              static_cast<long>(session));
  } else {
    DeviceLog("EnableCmdCtrlForApplicationSession rejected expected=%ld current=%ld\n",
              static_cast<long>(session), static_cast<long>(hid_session_.load()));
  }
  return ok;
}

void DeviceProtocol::ListAllDevices(std::uint16_t vendor_id, std::uint16_t product_id) {
  DeviceLog("List All Device\n");
  for (const auto& info : backend_->Enumerate(vendor_id, product_id)) {
    DeviceLog("Device Path: %s\n", info.path);
    DeviceLog("\tSN: %s\n", detail::Utf16ToUtf8(info.serial_number));
  }
}

}  // namespace velmox::device
