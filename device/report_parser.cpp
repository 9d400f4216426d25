// The receive parser's state machine over report bytes.
#include "device/report_parser.h"

#include <algorithm>

#include "device/device_log.h"
#include "device/frame.h"

namespace velmox::device {

// Assembles frames from HID reports one byte at a time. ProcessReport decides whether a report
// belongs to a frame, skips its report id and passes the rest to FeedByte, which hands a frame to
// the sink once its checksum matches. state_ carries a split frame from one report to the next,
// and SecretBytesPending reads it to tell how much of that frame is still to come.
void ReportParser::Reset() {
  state_ = 0;
  length_ = 0;
  group_ = 0;
  body_.fill(0);
  current_seq_ = 0;
  frame_start_seq_ = 0;
  has_report_id_ = false;
  report_id_ = 0;
}

// state_ counts the frame bytes taken so far. With a length of 4, states 4 to 6 fill body_[0] to
// body_[2] and state 7 takes the checksum, eight bytes in all.
void ReportParser::FeedByte(std::uint8_t byte, const FrameSink& sink) {
  switch (state_) {
    case 0:
      if (byte == kSyncByte1) {
        frame_start_seq_ = current_seq_;
        state_ = 1;
      }
      return;
    case 1:
      if (byte == kSyncByte2 || byte == kSyncByte2Alt) {
        state_ = 2;
      } else if (byte == kSyncByte1) {
        frame_start_seq_ = current_seq_;  // 0xAA 0xAA 0x55: the frame starts at the second 0xAA
      } else {
        frame_start_seq_ = 0;
        state_ = 0;
      }
      return;
    case 2:
      // The later body writes rely on this check: their highest index in the 64-byte body_ is
      // length_ - 2.
      if (byte >= kMinFrameLength && byte <= kMaxFrameLength) {
        length_ = byte;
        body_.fill(0);
        state_ = 3;
        return;
      }
      DeviceLog("packet_receive reject invalid length=0x%02x\n", byte);
      if (byte == kSyncByte1) {
        frame_start_seq_ = current_seq_;
        state_ = 1;
      } else {
        frame_start_seq_ = 0;
        state_ = 0;
      }
      return;
    case 3:
      group_ = byte;
      state_ = 4;
      return;
    default:
      break;
  }
  if (state_ <= length_ + 2) {
    body_[state_ - 4u] = byte;
    ++state_;
    return;
  }
  // state L + 3: the checksum.
  const std::span<const std::uint8_t> body(body_.data(), length_ - 1u);
  // The span points into body_, which the next frame overwrites, so a sink that keeps the payload
  // must copy it.
  if (byte == PacketChecksum(length_, group_, body) && sink) {
    sink(ReceivedFrame{length_, group_, body, frame_start_seq_});
  }
  frame_start_seq_ = 0;
  state_ = 0;
}

ReportParser::Outcome ReportParser::ProcessReport(std::span<const std::uint8_t> report,
                                                  std::int32_t sequence, const FrameSink& sink) {
  if (report.empty()) return Outcome::kNotParsed;
  if (report.size() > 256) report = report.first(256);
  const std::size_t n = report.size();
  const bool header_seen = IsFrameHeader(report[0], n >= 2 ? report[1] : 0) ||
                           (n >= 3 && IsFrameHeader(report[1], report[2]));
  current_seq_ = sequence;

  std::size_t offset = 0;
  if (n >= 3 && report[0] != kSyncByte1 && IsFrameHeader(report[1], report[2])) {
    has_report_id_ = true;
    report_id_ = report[0];
    offset = 1;
  } else if (state_ != 0 && has_report_id_) {
    if (report[0] == report_id_) {
      offset = 1;
    } else {
      DeviceLog("drop HID continuation with mismatched report id=0x%02x expected=0x%02x\n",
                report[0], report_id_);
      state_ = 0;
      group_ = 0;
      frame_start_seq_ = 0;
      has_report_id_ = false;
      report_id_ = 0;
      body_.fill(0);
      return Outcome::kMismatchedReportId;
    }
  }

  Outcome outcome = Outcome::kNotParsed;
  // A report without a header is parsed only as the continuation of an open frame.
  if (state_ != 0 || header_seen) {
    for (std::size_t i = offset; i < n; ++i) FeedByte(report[i], sink);
    outcome = Outcome::kParsed;
  }
  // The report id is kept only as long as a frame is open.
  if (state_ == 0) {
    has_report_id_ = false;
    report_id_ = 0;
  }
  return outcome;
}

// With a length of 4 and state 5, three bytes are left: two of the body and the checksum.
std::size_t ReportParser::SecretBytesPending() const {
  if (state_ < 4) return 0;  // before the group byte nothing secret has been seen
  const std::size_t left = static_cast<std::size_t>(length_) + 4u - state_;
  if (group_ != group::MCU) return 0;
  if (state_ == 4) return left;  // command not known yet: be safe
  if (state_ == 5) {
    const std::uint8_t command = body_[0];
    return (command == MCU_HANDSHAKE || command == MCU_PASSWORD_CONTROL ||
            command == MCU_PASSWORD_INFO)
               ? left
               : 0;
  }
  return IsSecretFrame(group_, body_[0], body_[1]) ? left : 0;
}

}  // namespace velmox::device
