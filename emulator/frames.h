// Frames on the wire, seen from the unit: the checksum, encoding the frames
// it sends, checking the reports the host writes, and cutting the byte
// stream into input reports the way the unit's firmware may do it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "emulator/wire.h"

namespace velmox::emulator {

struct Frame {
  std::uint8_t group = 0;
  std::uint8_t command = 0;
  std::uint8_t op = 0;
  std::vector<std::uint8_t> payload;

  friend bool operator==(const Frame&, const Frame&) = default;
};

// The checksum byte over L, group, command, op and payload: the two's
// complement of their 8-bit sum (the sync bytes are not summed).
std::uint8_t Checksum(std::span<const std::uint8_t> length_to_payload);

// The frame's bytes: AA, `sync2`, L, group, command, op, payload, checksum.
// The payload is cut at the 57 bytes that fit a frame.
std::vector<std::uint8_t> EncodeFrame(const Frame& frame, std::uint8_t sync2 = kSync2);

// Why a host report was refused.
enum class ReportError {
  kNone,
  kEmpty,      // no bytes at all
  kTooLong,    // more than one output report
  kReportId,   // the unit has no numbered output reports: byte 0 must be 0
  kNoSync,     // AA 55 missing
  kBadLength,  // L outside 3..60
  kBadChecksum,
};

const char* ReportErrorText(ReportError error);

struct HostFrame {
  ReportError error = ReportError::kNone;
  Frame frame;                      // valid when error is kNone
  std::vector<std::uint8_t> bytes;  // the frame's bytes from AA to the checksum, when found
};

// Reads the frame of one output report as written by the host (byte 0 the
// report id, then the frame, zero padding). A report shorter than 65 bytes
// is taken as zero-padded, as the USB transfer would be.
HostFrame ParseHostReport(std::span<const std::uint8_t> report);

// How the unit lays its frames into 64-byte input reports.
struct ReportFormat {
  std::uint8_t sync2 = kSync2;  // kSync2Alternate to send 0x88
  // Non-zero: every input report starts with this report id, followed by 64
  // stream bytes (a frame continuing into the next report carries it again).
  std::uint8_t report_id = 0;
  // Non-zero: a frame that follows another one in the same report is placed
  // so that its first `split_at` bytes close that full report and its rest
  // opens the next one, as a unit streaming its output does. The bytes
  // between the earlier frames and the cut are idle zeros. A frame that
  // opens a report is never cut (it always fits one), so the frames of one
  // answer are packed back to back whenever this is set.
  std::size_t split_at = 0;
  // True: the frames of one answer are packed back to back into as few
  // reports as possible instead of one frame per report.
  bool pack_frames = false;
};

// Cuts encoded frames into input reports (zero padded to 64 stream bytes).
std::vector<std::vector<std::uint8_t>> PackReports(
    const std::vector<std::vector<std::uint8_t>>& frames, const ReportFormat& format);

}  // namespace velmox::emulator
