// DeviceProtocol as a whole: construction and destruction, targets, model
// parameters and SendCtrlCommand, the one routine that writes to the unit.
#include "device/device_protocol.h"

#include <algorithm>

#include "device/command_queue_impl.h"
#include "device/device_log.h"
#include "device/device_messages.h"
#include "device/frame.h"

namespace velmox::device {
namespace {

// Stands in until start-up chose a backend: lists nothing, opens nothing.
class NoBackend : public hid::Backend {
 public:
  // An empty list together with the null handle from Open makes a link built too early behave as
  // if no unit were plugged in, so callers need no separate test for a missing backend.
  std::vector<hid::DeviceInfo> Enumerate(std::uint16_t, std::uint16_t) override { return {}; }
  std::unique_ptr<hid::Device> Open(const std::string&) override { return nullptr; }
  std::u16string LastError() override { return u"no HID backend chosen"; }
};

// Held as a plain pointer and never deleted here, so whoever sets a backend must keep it alive as
// long as links use it.
std::atomic<hid::Backend*> g_default_backend{nullptr};

// Counts DSP reads over all links, for the send log.
std::atomic<int> g_dsp_read_count{0};

}  // namespace

// The reference is valid even before start-up has chosen: a null pointer falls back to the static
// NoBackend. A DeviceProtocol takes the address once, in its constructor, so a later
// SetDefaultHidBackend reaches only links built afterwards.
hid::Backend& DefaultHidBackend() {
  static NoBackend none;
  hid::Backend* backend = g_default_backend.load();
  return backend != nullptr ? *backend : none;
}

void SetDefaultHidBackend(hid::Backend* backend) {
  g_default_backend.store(backend);
}

DeviceProtocol::DeviceProtocol() : backend_(&DefaultHidBackend()) {
  Construct();
}

DeviceProtocol::DeviceProtocol(hid::Backend& backend) : backend_(&backend) {
  Construct();
}

// Shared body of both constructors; backend_ is already set by their initialiser lists.
void DeviceProtocol::Construct() {
  reply_buffer_ = std::make_unique<std::array<std::uint8_t, kOutputReportSize>>();
  reply_buffer_->fill(0);
  // Rings of 256 frames: only the slots traffic reaches become resident.
  process_queue_ = platform::MakeZeroedBlock<std::array<ProcessEntry, 256>>();
  response_queue_ = platform::MakeZeroedBlock<std::array<ResponseEntry, 256>>();
  queue_ = std::make_unique<CommandQueueImpl>();
  ResetHandshakeState();
  cmd_thread_running_.store(1);
  // Has to stay the last step: the thread starts running at once and may use the queue, the rings
  // and the running flag prepared above.
  command_thread_ = WorkerThread([this] { McuCmdThread(); });
}

// The running flag is cleared before the wake-up, so a command thread sleeping on queue_wake_
// finds it at 0 when it wakes. Joining in the body keeps the thread from outliving the members it
// uses, which are destroyed after it.
DeviceProtocol::~DeviceProtocol() {
  cmd_thread_running_.store(0);
  CloseHIDDevice(false);
  queue_wake_.Set();
  command_thread_.Join();
}

void DeviceProtocol::SetMainWindow(platform::HWND window) {
  main_window_.store(window);
  queue_idle_.store(1);
}

// The two int and byte switches count as on for any nonzero value. All encoder parameters are
// gathered in one struct and handed over in a single call.
void DeviceProtocol::SetModelParams(std::uint8_t fw_model_id, std::int32_t output_channels,
                                    std::int32_t mixer_inputs, std::int32_t two_byte_trim,
                                    std::uint8_t extended_q, std::uint8_t /*reserved*/) {
  fw_model_id_.store(fw_model_id);
  CommandModelParams params;
  params.output_channels = output_channels;
  params.mixer_inputs = mixer_inputs;
  params.two_byte_trim = two_byte_trim != 0;
  params.extended_q = extended_q != 0;
  SetCommandModelParams(params);
}

// SendCtrlCommand keeps send_lock_ through all its attempts, so this can block behind a slow
// write. The answer may be out of date as soon as the lock is released.
bool DeviceProtocol::IsDeviceOpen() const {
  std::lock_guard send(send_lock_);
  return handle_ != nullptr;
}

// The path is copied under the same hold of send_lock_ that finds the handle open, so it can't be
// changed halfway through the copy.
bool DeviceProtocol::GetDevicePath(std::string& path, std::int32_t& session) const {
  std::lock_guard send(send_lock_);
  if (handle_ == nullptr) {
    path.clear();
    session = -1;
    return false;
  }
  path = device_path_;
  session = hid_session_.load();
  return true;
}

// The text goes out as it stands, with no format pass, so a percent sign in it is harmless and it
// need not end in a null.
void DeviceProtocol::CommandLog(std::string_view line) {
  if (!detail::LogIsSilent()) detail::WriteLogLine(line, true);
}

platform::HWND DeviceProtocol::TargetWindow(DecoderTarget target) const {
  switch (target) {
    case DecoderTarget::Main:
      return main_window_.load();
    case DecoderTarget::Scene:
      return scene_window_.load();
    case DecoderTarget::Calibration:
      return calibration_window_.load();
    case DecoderTarget::NoiseThreshold:
      return noise_window_.load();
    case DecoderTarget::Mixer:
      return mixer_window_.load();
    case DecoderTarget::MemoryConsole:
      return memory_window_.load();
  }
  // Reached only by a value outside the listed targets; the caller then gets an empty window
  // handle.
  return {};
}

// Value messages for the main window get a stamp packed into wParam beside the code; every other
// message passes through unchanged. The stamp stays 0 when the frame being decoded is not one of
// the weighed reports. Runs under the parser lock, which guards weighed_report_.
bool DeviceProtocol::Post(DecoderTarget target, platform::UINT message, platform::WPARAM wparam,
                          platform::LPARAM lparam,
                          std::unique_ptr<platform::MessageRecord> record) {
  const bool value =
      message == WM_READ_DSP_VALUE || message == WM_READ_MCU_VALUE || message == WM_READ_KTV_VALUE;
  if (target == DecoderTarget::Main && value) {
    const auto code = static_cast<std::uint8_t>(wparam);
    // Weighed value by value: of a report of channels 0..7 crossing a write
    // of channel 3, only channel 3's value is left.
    std::optional<std::uint32_t> stamp = 0;
    if (const std::optional<WeighedReport> report = weighed_report_) {
      stamp = own_writes_.StampReport(report->group, report->command,
                                      ReportedValues(report->group, report->command, record.get()));
    }
    if (!stamp) {
      DeviceLog(
          "value report %u/0x%02x not posted: the unit sent it before it took the "
          "write of that value still queued or unacknowledged\n",
          static_cast<unsigned>(message), static_cast<unsigned>(code));
      // The record is owned by this call, so it is freed here and the window never sees it.
      return false;
    }
    wparam = ValueWParam(code, *stamp);
  }
  return platform::PostMessage(TargetWindow(target), message, wparam, lparam, std::move(record));
}

bool DeviceProtocol::HasWindow(DecoderTarget target) const {
  return platform::IsWindow(TargetWindow(target));
}

// current_frame_start_seq_ is a plain integer guarded by the parser lock, so call this only while
// a frame is being decoded.
AckBoundary DeviceProtocol::DataAckBoundary() const {
  AckBoundary boundary;
  boundary.frame_start = current_frame_start_seq_;
  boundary.baseline = ack_boundary_seq_.load();
  boundary.after = IsAckAfterBoundary(boundary.frame_start);
  return boundary;
}

// The exchange from 1 to 0 lets just one answer through per pending request; a second or
// unrequested one returns false and leaves the stored status alone. The status is stored before
// the answered flag, so a thread that sees the flag at 1 reads the matching status.
bool DeviceProtocol::RecordPasswordAnswer(std::uint8_t status) {
  std::uint8_t pending = 1;
  if (!password_pending_.compare_exchange_strong(pending, 0)) return false;
  password_status_.store(status);
  password_answered_.store(1);
  return true;
}

void DeviceProtocol::SetLogin(std::int32_t token, std::u16string user_name,
                              std::u16string password) {
  std::lock_guard lock(login_mutex_);
  login_token_.store(token);
  login_user_name_ = std::move(user_name);
  login_password_ = std::move(password);
}

// Returns a copy, since SetLogin may replace the string once the mutex is released.
std::u16string DeviceProtocol::login_user_name() const {
  std::lock_guard lock(login_mutex_);
  return login_user_name_;
}

std::u16string DeviceProtocol::login_password() const {
  std::lock_guard lock(login_mutex_);
  return login_password_;
}

// Works on a copy because the redaction overwrites bytes, and the caller's report is still to be
// written to the unit. Only the framed part is logged, not the padding behind it.
void DeviceProtocol::LogSentFrame(std::span<const std::uint8_t> report) {
  if (!IsHidTraceEnabled()) return;
  std::array<std::uint8_t, kOutputReportSize> shown{};
  const std::size_t n = std::min(report.size(), shown.size());
  std::copy_n(report.begin(), n, shown.begin());
  const std::span<std::uint8_t> bytes(shown.data(), n);
  RedactSecretFrames(bytes);
  const std::size_t framed = std::min<std::size_t>(FrameBytesLength(bytes), kOutputReportSize);
  const auto logged = bytes.first(framed);
  DeviceLog("write data HEX (%d/%d): %s\n", static_cast<int>(framed),
            static_cast<int>(kOutputReportSize), HexBytes(logged, false));
  DeviceLog("write data ASCII (%d/%d): %s\n", static_cast<int>(framed),
            static_cast<int>(kOutputReportSize), PrintableBytes(logged));
}

// Both locks are held until the last attempt ends, so frames of other threads can't slip in
// between retries. They are taken in the link's order, sync_read before send; both are recursive,
// so a caller already holding them can call in.
bool DeviceProtocol::SendCtrlCommand(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                                     std::span<const std::uint8_t> payload, std::int32_t* token,
                                     platform::Event* cancel, std::int32_t expected_session,
                                     bool* written) {
  if (written != nullptr) *written = false;
  if (payload.size() > kMaxPayload) {
    DeviceLog("SendCtrlCommand refused payload of %d bytes (at most %d fit a frame)\n",
              static_cast<int>(payload.size()), static_cast<int>(kMaxPayload));
    return false;
  }
  auto& clock = platform::CurrentClock();
  std::lock_guard sync(sync_read_lock_);
  // Taken after sync_read_lock_ is held, so only the wait for send_lock_ is measured: from tick
  // 1000 to 1025 logs 25 ms, while 19 ms stays silent.
  const std::uint64_t wait_start = clock.TickCount();
  std::lock_guard send(send_lock_);
  const bool transferring = IsUpgradeTransferring();
  const std::uint64_t waited = clock.TickCount() - wait_start;
  if (!transferring && waited >= 20) {
    DeviceLog("HID send lock wait = %lu ms\n", static_cast<unsigned long>(waited));
  }
  if (group == group::DSP && op == OP_GET && !transferring) {
    // Counted before the handle and session checks, so reads refused below are included. fetch_add
    // returns the old value, hence the +1.
    const int count = g_dsp_read_count.fetch_add(1) + 1;
    DeviceLog("SendCtrlCommand %d, %s\n", count, DspCommandLogName(command));
  }
  if (handle_ == nullptr) return false;
  // A negative value skips the check. With 3 expected and 4 current, the frame was meant for an
  // earlier session and is dropped before anything is written.
  if (expected_session >= 0 && expected_session != hid_session_.load()) {
    DeviceLog("SendCtrlCommand rejected stale HID session expected=%ld current=%ld\n",
              static_cast<long>(expected_session), static_cast<long>(hid_session_.load()));
    return false;
  }
  const auto report = BuildOutputReport(group, command, op, payload);
  // Recorded once, ahead of the first attempt, so the trace also shows frames whose write then
  // fails, and retries add no entries.
  trace_.TraceFrame(kTraceSent, *report);
  if (!transferring) {
    DeviceLog("begain to write data to devices:\n");
    LogSentFrame(*report);
  }

  bool ok = false;
  // Counts 2, 1, 0, which gives three attempts with the same report and no pause between them.
  for (int retries_left = 2; retries_left >= 0; --retries_left) {
    if (handle_ == nullptr) {
      DeviceLog("mHidHandle is NULL, can't send cmd\n");
      return false;
    }
    if (cancel != nullptr && cancel->IsSet()) {
      DeviceLog("SendCtrlCommand cancelled before HID write\n");
      return false;
    }
    // Read again right before each attempt, so a retry moves the baseline forward and reports
    // received before the final write don't count as its reply.
    if (token != nullptr) {
      *token = receive_seq_.load();
      if (group == group::MCU && command == MCU_FACTORY_RESET && op == OP_SET) {
        factory_reset_token_.store(*token);
      }
    }
    // Set before the write because a failed or short one may still have reached the unit; a false
    // return with this true means the outcome is uncertain.
    if (written != nullptr) *written = true;
    write_enter_tick_.store(clock.TickCount());
    // Raised after the enter tick and lowered after the exit tick, so a reader that sees 1 finds
    // the start time of the write under way.
    write_in_flight_.store(1);
    const int result = handle_->Write(*report);
    write_exit_tick_.store(clock.TickCount());
    write_in_flight_.store(0);
    last_write_tick_.store(write_exit_tick_.load());
    // Only a complete report counts as sent; a shorter count, even 0, is retried from the first
    // byte.
    if (result >= static_cast<int>(kOutputReportSize)) {
      ok = true;
      break;
    }
    if (result < 0) {
      DeviceLog("Write HidDeviceObject = %p error = %s, retry=%d\n",
                static_cast<const void*>(handle_.get()), detail::Utf16ToUtf8(handle_->LastError()),
                retries_left);
    } else {
      DeviceLog("Short HID write: wrote %d of %d bytes, retry=%d\n", result,
                static_cast<int>(kOutputReportSize), retries_left);
    }
  }
  if (!ok) DeviceLog("Write failed after all retries\n");
  return ok;
}

// Leaves expected_session at its default of -1, so the frame goes to whichever unit is open.
bool DeviceProtocol::SendCtrlCommandAnySession(std::uint8_t group, std::uint8_t command,
                                               std::uint8_t op,
                                               std::span<const std::uint8_t> payload) {
  return SendCtrlCommand(group, command, op, payload);
}

}  // namespace velmox::device
