// The receive path: the reader thread (HID input reports into the process
// queue), the report thread (parser, dispatch to the reply decoders), the
// process and response queues and the resets that make input stale.
#include <algorithm>

#include "device/device_log.h"
#include "device/device_protocol.h"
#include "device/frame.h"
#include "platform/worker_guard.h"

namespace velmox::device {
namespace {

// Reader stages, for the upgrade stall log.
enum ReaderStage : int {
  kStageEnded = 0,
  kStageIdle = 1,
  kStageLocked = 2,
  kStageReading = 3,
  kStageCollecting = 4,
  kStageQueueing = 5,
  kStageNoHandle = 6,
  kStagePausedAfterError = 7,
  kStageBoundaryPause = 8,
};

constexpr std::size_t kMaxReport = 256;

}  // namespace

void DeviceProtocol::StartMcuReadThread() {
  if (reader_running_.load() != 0 && reader_thread_.started()) return;
  stop_event_.Reset();
  reader_running_.store(1);
  // A reader that ended on an exception leaves the link as an unplug does:
  // requests go unanswered, and the next open starts a reader again.
  reader_thread_ = WorkerThread([this] { McuReadThread(); },
                                [this] {
                                  read_in_progress_.store(0);
                                  reader_running_.store(0);
                                  reader_stage_.store(kStageEnded);
                                });
}

void DeviceProtocol::StartMcuReportThread() {
  if (report_running_.load() != 0 && report_thread_.started()) return;
  report_running_.store(1);
  report_thread_ = WorkerThread([this] { McuReportThread(); });
}

void DeviceProtocol::StopMcuReadThread() {
  stop_event_.Set();
  reader_running_.store(0);
  {
    // Wakes a read in progress at once instead of letting it run out its
    // time-out. Reads never hold the send lock.
    std::lock_guard send(send_lock_);
    if (handle_ != nullptr) handle_->CancelRead();
  }
  reader_thread_.Join();
  std::lock_guard send(send_lock_);
  if (handle_ != nullptr && handle_->CancelRead() < 0) {
    DeviceLog("hid_cancel_read failed while stopping McuReadThread\n");
  }
}

void DeviceProtocol::StopMcuReportThread() {
  stop_event_.Set();
  report_running_.store(0);
  report_thread_.Join();
}

void DeviceProtocol::McuReadThread() {
  auto& clock = platform::CurrentClock();
  auto stage = [&](ReaderStage s) {
    reader_stage_.store(s);
    reader_stage_tick_.store(clock.TickCount());
  };
  stage(kStageIdle);
  DeviceLog("McuReadThread start\n");
  std::array<std::uint8_t, kMaxReport> buffer{};
  while (reader_running_.load() != 0) {
    if (boundary_req_.load() != 0) {
      stage(kStageBoundaryPause);
      if (stop_event_.Wait(Millis(1))) break;
      continue;
    }
    stage(kStageIdle);
    bool error = false;
    {
      std::unique_lock read_control(read_control_lock_);
      stage(kStageLocked);
      if (reader_running_.load() == 0) break;
      hid::Device* device = nullptr;
      std::size_t report_length = kOutputReportSize;
      {
        std::lock_guard send(send_lock_);
        if (reader_running_.load() == 0) break;
        device = handle_.get();
        if (device != nullptr) {
          const int length = device->InputReportLength();
          if (length > 64) report_length = std::min<std::size_t>(length, kMaxReport);
        }
      }
      if (device != nullptr) {
        read_in_progress_.store(1);
        stage(kStageReading);
        const Millis timeout = IsUpgradeTransferring() ? Millis(10) : Millis(100);
        // The HID layer here never leaves a read pending after its time-out,
        // so there is nothing to collect after a read that returned 0.
        const int result =
            device->Read(std::span<std::uint8_t>(buffer.data(), report_length), timeout);
        read_in_progress_.store(0);
        reader_last_result_.store(result);
        if (result > 0) {
          const std::int32_t sequence = receive_seq_.fetch_add(1) + 1;
          last_report_tick_.store(clock.TickCount());
          stage(kStageQueueing);
          PushHIDReport(
              std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(result)),
              sequence);
        } else if (result < 0 && reader_running_.load() != 0) {
          error = true;
        }
      } else {
        stage(kStageNoHandle);
        error = true;
      }
    }
    reader_cycles_.fetch_add(1);
    if (error) {
      stage(kStagePausedAfterError);
      if (stop_event_.Wait(Millis(10))) break;
    } else {
      stage(kStageIdle);
    }
  }
  read_in_progress_.store(0);
  stage(kStageEnded);
  DeviceLog("McuReadThread end\n");
}

void DeviceProtocol::McuReportThread() {
  DeviceLog("McuReportThread start\n");
  std::array<std::uint8_t, kMaxReport> data{};
  while (report_running_.load() != 0) {
    platform::Waitable* objects[] = {&process_sem_, &stop_event_};
    const int which = platform::WaitAny(objects, platform::kInfinite);
    if (which != 0 || stop_event_.IsSet()) break;
    std::size_t length = 0;
    std::uint32_t generation = 0;
    std::int32_t sequence = 0;
    {
      std::lock_guard lock(process_queue_lock_);
      if (pq_count_ > 0) {
        const ProcessEntry& entry = (*process_queue_)[static_cast<std::size_t>(pq_read_)];
        length = static_cast<std::size_t>(entry.length);
        std::copy_n(entry.data.begin(), length, data.begin());
        generation = entry.generation;
        sequence = entry.sequence;
        pq_read_ = (pq_read_ + 1) % 256;
        --pq_count_;
      }
    }
    // A report whose handling failed (an exception, an allocation that
    // failed among others) is dropped like a damaged one; the reports after
    // it are handled.
    if (length > 0) {
      platform::RunGuarded("the link's report thread", [&] {
        ProcessHIDReport(std::span<const std::uint8_t>(data.data(), length), generation, sequence);
      });
    }
    const long dropped = dropped_reports_.exchange(0);
    if (dropped > 0) DeviceLog("HID process queue dropped %ld report(s)\n", dropped);
  }
  DeviceLog("McuReportThread end\n");
}

void DeviceProtocol::PushHIDReport(std::span<const std::uint8_t> report, std::int32_t sequence) {
  if (report.empty()) return;
  const std::size_t length = std::min(report.size(), kMaxReport);
  {
    std::lock_guard lock(process_queue_lock_);
    if (pq_count_ >= 256) {
      dropped_reports_.fetch_add(1);
      return;
    }
    ProcessEntry& entry = (*process_queue_)[static_cast<std::size_t>(pq_write_)];
    std::copy_n(report.begin(), length, entry.data.begin());
    entry.length = static_cast<std::int32_t>(length);
    entry.generation = pipeline_generation_.load();
    entry.sequence = sequence;
    pq_write_ = (pq_write_ + 1) % 256;
    ++pq_count_;
    process_sem_.Release();
  }
}

void DeviceProtocol::PushHIDResponse(std::span<const std::uint8_t> frame, std::int32_t sequence) {
  if (frame.empty() || frame.size() > kMaxReport) return;
  std::lock_guard lock(response_queue_lock_);
  if (rq_count_ >= 256) {
    DeviceLog("HID response queue full, drop report length=%d\n", static_cast<int>(frame.size()));
    return;
  }
  ResponseEntry& entry = (*response_queue_)[static_cast<std::size_t>(rq_write_)];
  std::copy(frame.begin(), frame.end(), entry.data.begin());
  entry.length = static_cast<std::int32_t>(frame.size());
  entry.reserved = 0;
  entry.frame_start_seq = sequence;
  rq_write_ = (rq_write_ + 1) % 256;
  ++rq_count_;
  response_sem_.Release();
}

void DeviceProtocol::ProcessHIDReportNow(std::span<const std::uint8_t> report) {
  ProcessHIDReport(report, pipeline_generation_.load(), 0);
}

void DeviceProtocol::ProcessHIDReport(std::span<const std::uint8_t> report,
                                      std::uint32_t generation, std::int32_t sequence) {
  if (report.empty()) return;
  if (report.size() > kMaxReport) report = report.first(kMaxReport);
  std::size_t secret_prefix = 0;
  bool parsed = false;
  {
    std::lock_guard parser(parser_lock_);
    if (generation != pipeline_generation_.load()) {
      secret_prefix = parser_.SecretBytesPending();
      DeviceLog("drop stale HID report generation=%lu current=%lu\n",
                static_cast<unsigned long>(generation),
                static_cast<unsigned long>(pipeline_generation_.load()));
    } else {
      secret_prefix = parser_.InsideFrame() ? parser_.SecretBytesPending() : 0;
      const auto outcome = parser_.ProcessReport(
          report, sequence, [this](const ReceivedFrame& frame) { DispatchFrame(frame); });
      parsed = outcome == ReportParser::Outcome::kParsed;
    }
  }
  TraceReceived(report, secret_prefix, parsed);
}

void DeviceProtocol::TraceReceived(std::span<const std::uint8_t> report, std::size_t secret_prefix,
                                   bool parsed) {
  std::array<std::uint8_t, kMaxReport> shown{};
  std::copy(report.begin(), report.end(), shown.begin());
  const std::span<std::uint8_t> bytes(shown.data(), report.size());
  // The continuation of a secret frame split over reports (plus the report id
  // in front of it), then every whole secret frame.
  const std::size_t prefix = std::min(bytes.size(), secret_prefix == 0 ? 0 : secret_prefix + 1);
  std::fill_n(bytes.begin(), prefix, kRedactedByte);
  RedactSecretFrames(bytes);
  trace_.TraceFrame(kTraceReceived, bytes);
  if (IsUpgradeTransferring() || !IsHidTraceEnabled()) return;
  const std::size_t framed = FrameBytesLength(bytes);
  DeviceLog("read data HEX (%d/%d): %s\n", static_cast<int>(framed), static_cast<int>(bytes.size()),
            HexBytes(bytes.first(framed), true));
  if (parsed) {
    DeviceLog("read data ASCII (%d/%d): %s\n", static_cast<int>(framed),
              static_cast<int>(bytes.size()), PrintableBytes(bytes.first(framed)));
  } else {
    DeviceLog("A2B ASCII (%d/%d): %s\n", static_cast<int>(framed), static_cast<int>(bytes.size()),
              PrintableBytes(bytes.first(framed)));
  }
}

void DeviceProtocol::FeedReceiveBytes(std::span<const std::uint8_t> bytes) {
  std::lock_guard parser(parser_lock_);
  for (std::uint8_t b : bytes) {
    parser_.FeedByte(b, [this](const ReceivedFrame& frame) { DispatchFrame(frame); });
  }
}

bool DeviceProtocol::DispatchPacket(std::uint8_t length, std::uint8_t group,
                                    std::span<const std::uint8_t> body,
                                    std::int32_t frame_start_seq) {
  if (length < kMinFrameLength || length > kMaxFrameLength || body.size() + 1 < length) {
    DeviceLog("DispatchPacket refused frame length=%d with %d body bytes\n", length,
              static_cast<int>(body.size()));
    return false;
  }
  std::lock_guard parser(parser_lock_);
  DispatchFrame(ReceivedFrame{length, group, body.first(length - 1u), frame_start_seq});
  return true;
}

void DeviceProtocol::DispatchFrame(const ReceivedFrame& frame) {
  const std::uint8_t command = frame.command();
  const std::uint8_t op = frame.op();
  bool reply = frame.length > 2 && (op == OP_ACK || op == OP_UPDATE);
  if (frame.group == group::MCU && command == MCU_GET_BT_VER) {
    reply = false;  // only its decoder takes it
  } else if (frame.group == group::MCU && command == MCU_FACTORY_RESET && op == OP_ACK) {
    const bool after_send =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(frame.frame_start_seq) -
                                  static_cast<std::uint32_t>(factory_reset_token_.load())) > 0;
    if (factory_reset_gate_.load() != 0 || !after_send) {
      DeviceLog("drop stale MCU_FACTORY_RESET ACK after recovery restart\n");
      reply = false;
    }
  }
  if (frame_tap_) frame_tap_(frame);
  current_frame_start_seq_ = frame.frame_start_seq;
  // A report is weighed against the tool's own writes of its values as it
  // is read, in the order the unit sent it and their acknowledgements: each
  // value message decoded from it, as it is posted (Post).
  weighed_report_.reset();
  if (frame.length > 2 && OwnWrites::Tracks(frame.group, command)) {
    if (op == OP_ACK) own_writes_.Acknowledged(frame.group, command);
    if (op == OP_UPDATE) weighed_report_ = WeighedReport{frame.group, command};
  }
  DecodeFrame(*this, frame.length, frame.group, frame.body);
  weighed_report_.reset();
  if (reply) QueueResponseFrame(frame);
}

void DeviceProtocol::QueueResponseFrame(const ReceivedFrame& frame) {
  if (frame.length <= 2 || frame.length > 252) return;
  std::array<std::uint8_t, 64> rebuilt{};
  const std::size_t size = RebuildFrame(frame.length, frame.group, frame.body, rebuilt);
  if (size == 0) return;
  PushHIDResponse(std::span<const std::uint8_t>(rebuilt.data(), size), frame.frame_start_seq);
}

void DeviceProtocol::ResetReportPipeline() {
  std::lock_guard queue(process_queue_lock_);
  {
    std::lock_guard parser(parser_lock_);
    pipeline_generation_.fetch_add(1);
    parser_.Reset();
  }
  // The acknowledgements of the writes out are dropped with the reports.
  own_writes_.ForgetWritten();
  pq_read_ = pq_write_ = pq_count_ = 0;
  dropped_reports_.store(0);
  process_sem_.Drain();
}

void DeviceProtocol::ResetResponseQueue() {
  std::lock_guard sync(sync_read_lock_);
  std::lock_guard queue(response_queue_lock_);
  rq_read_ = rq_write_ = rq_count_ = 0;
  response_sem_.Drain();
}

bool DeviceProtocol::IsAckAfterBoundary(std::int32_t frame_start_seq) const {
  if (upgrade_status_.load() != static_cast<int>(UpgradeStatus::UPG_WAIT_ACK)) return true;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(frame_start_seq) -
                                   static_cast<std::uint32_t>(ack_boundary_seq_.load())) > 0;
}

}  // namespace velmox::device
