// Frame checksum, encoding, host-report checks and report packing.
#include "emulator/frames.h"

#include <algorithm>

namespace velmox::emulator {

// Converts between frames and wire bytes in both directions. EncodeFrame builds what the unit
// sends and PackReports lays those bytes into input reports, while ParseHostReport checks and
// decodes what the host wrote. Both directions share Checksum, which makes the bytes from L
// through the checksum add up to 0 modulo 256: a sum of 0x0A gives 0xF6, and a sum of 0 gives
// 0x100, which the cast turns into 0.
std::uint8_t Checksum(std::span<const std::uint8_t> length_to_payload) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : length_to_payload) sum = static_cast<std::uint8_t>(sum + b);
  return static_cast<std::uint8_t>(0x100 - sum);
}

std::vector<std::uint8_t> EncodeFrame(const Frame& frame, std::uint8_t sync2) {
  std::size_t n = std::min(frame.payload.size(), kMaxPayload);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(n + 7);
  bytes.push_back(kSync1);
  bytes.push_back(sync2);
  // L counts group, command, op and payload: a 2-byte payload gives L = 5 and a frame of 9 bytes.
  bytes.push_back(static_cast<std::uint8_t>(n + 3));
  bytes.push_back(frame.group);
  bytes.push_back(frame.command);
  bytes.push_back(frame.op);
  bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.begin() + n);
  // Must come last, since it sums everything after the two sync bytes that is in the vector so
  // far.
  bytes.push_back(Checksum(std::span(bytes).subspan(2)));
  return bytes;
}

const char* ReportErrorText(ReportError error) {
  switch (error) {
    case ReportError::kNone:
      return "ok";
    case ReportError::kEmpty:
      return "empty report";
    case ReportError::kTooLong:
      return "report longer than 65 bytes";
    case ReportError::kReportId:
      return "non-zero report id";
    case ReportError::kNoSync:
      return "no AA 55 sync";
    case ReportError::kBadLength:
      return "length outside 3..60";
    case ReportError::kBadChecksum:
      return "bad checksum";
  }
  return "?";
}

// The checks run in order and the first failure decides the error. `bytes` is filled once the
// length is valid, so a frame with a bad checksum still shows its bytes while `frame` keeps its
// defaults.
HostFrame ParseHostReport(std::span<const std::uint8_t> report) {
  HostFrame result;
  if (report.empty()) {
    result.error = ReportError::kEmpty;
    return result;
  }
  if (report.size() > kOutputReportSize) {
    result.error = ReportError::kTooLong;
    return result;
  }
  if (report[0] != 0) {
    result.error = ReportError::kReportId;
    return result;
  }
  std::vector<std::uint8_t> data(report.begin() + 1, report.end());
  // After the padding the fixed positions up to data[5] exist even for a one-byte report.
  data.resize(kOutputReportSize - 1, 0);
  if (data[0] != kSync1 || data[1] != kSync2) {
    result.error = ReportError::kNoSync;
    return result;
  }
  std::uint8_t length = data[2];
  // The lower bound also keeps `length - 3` below from going negative.
  if (length < kMinLength || length > kMaxLength) {
    result.error = ReportError::kBadLength;
    return result;
  }
  std::size_t frame_size = std::size_t{length} + 4;  // L <= 60 always fits the 64 bytes
  result.bytes.assign(data.begin(), data.begin() + frame_size);
  // One more than L because the L byte is summed too: with L = 5, six bytes starting at index 2.
  std::span<const std::uint8_t> summed(result.bytes.data() + 2, std::size_t{length} + 1);
  if (Checksum(summed) != result.bytes.back()) {
    result.error = ReportError::kBadChecksum;
    return result;
  }
  result.frame.group = data[3];
  result.frame.command = data[4];
  result.frame.op = data[5];
  result.frame.payload.assign(data.begin() + 6, data.begin() + 6 + (length - 3));
  return result;
}

std::vector<std::vector<std::uint8_t>> PackReports(
    const std::vector<std::vector<std::uint8_t>>& frames, const ReportFormat& format) {
  // A split only makes sense behind another frame in the same report, so split_at turns packing on
  // by itself.
  const bool packed = format.pack_frames || format.split_at > 0;
  std::vector<std::vector<std::uint8_t>> reports;
  std::vector<std::uint8_t> current;  // the stream bytes of the report being filled
  auto flush = [&] {
    if (current.empty()) return;
    // Padding comes before the id is inserted, so the id is added on top of the 64 stream bytes
    // instead of taking one of them.
    current.resize(kInputReportSize, 0);
    if (format.report_id != 0) current.insert(current.begin(), format.report_id);
    reports.push_back(std::move(current));
    current.clear();
  };
  for (const auto& frame : frames) {
    if (!packed) flush();
    const std::size_t cut = format.split_at;
    if (cut > 0 && cut < frame.size() && !current.empty()) {
      // Idle bytes up to where the frame's first `cut` bytes end the report;
      // when the earlier frames already reach past that point the frame is
      // simply packed after them.
      const std::size_t lead = kInputReportSize - cut;
      // With a cut of 10, lead is 54: 20 bytes already there are padded to 54, and a 30-byte frame
      // then puts 10 bytes here and 20 in the next report. With 60 bytes there, it puts 4 here and
      // 26 in the next.
      if (current.size() <= lead) current.resize(lead, 0);
    }
    std::size_t offset = 0;
    while (offset < frame.size()) {
      // A full report is flushed only when more bytes are waiting; one that ends exactly full goes
      // out with the next flush.
      if (current.size() == kInputReportSize) flush();
      std::size_t n = std::min(kInputReportSize - current.size(), frame.size() - offset);
      current.insert(current.end(), frame.begin() + offset, frame.begin() + offset + n);
      offset += n;
    }
  }
  flush();
  return reports;
}

}  // namespace velmox::emulator
