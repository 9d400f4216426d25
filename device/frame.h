// The command frame: building the 65-byte output report, the checksum, frame
// headers, how many report bytes whole frames cover, secret redaction and the
// hex/text renderings of the frame log. Pure functions over bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/command_codes.h"

namespace velmox::device {

// One HID output report: report id 0, then the frame, then zeros.
using OutputReport = std::array<std::uint8_t, kOutputReportSize>;

// L (byte 3 of a report) counts group, command, op and payload: 3 to 60.
inline constexpr std::uint8_t kMinFrameLength = 3;
inline constexpr std::uint8_t kMaxFrameLength = 60;

// a is 0xAA and b is 0x55 or 0x88.
constexpr bool IsFrameHeader(std::uint8_t a, std::uint8_t b) {
  return a == kSyncByte1 && (b == kSyncByte2 || b == kSyncByte2Alt);
}

// The frame checksum: the two's complement of the 8-bit sum of L, the group
// and body bytes 0 to L - 2 (command, op, payload). `body` must hold at least
// L - 1 bytes.
std::uint8_t PacketChecksum(std::uint8_t length, std::uint8_t group,
                            std::span<const std::uint8_t> body);

// Builds the output report of one frame. Returns nothing when the payload is
// longer than a frame can carry (57 bytes): such a frame is refused, never cut.
std::optional<OutputReport> BuildOutputReport(std::uint8_t group, std::uint8_t command,
                                              std::uint8_t op,
                                              std::span<const std::uint8_t> payload);

// Writes the frame 0xAA 0x55 L group body checksum (L + 4 bytes, with 0x55 as
// second sync byte and no report id) to `out`; returns the bytes written, 0
// when `out` is too small or L is outside 3..60.
std::size_t RebuildFrame(std::uint8_t length, std::uint8_t group,
                         std::span<const std::uint8_t> body, std::span<std::uint8_t> out);

// How many leading bytes of a report whole frames cover (a report id counts):
// the length of the framed part for the logs and the trace; the whole length
// when the bytes do not begin with a frame or a frame runs past the end.
std::size_t FrameBytesLength(std::span<const std::uint8_t> bytes);

// Offset of the first frame in a report: 1 when byte 0 is a report id in front
// of a frame header, else 0.
std::size_t FrameStartOffset(std::span<const std::uint8_t> bytes);

// True for frames whose payload carries a login value or password bytes: the
// handshake request, password control and password information.
bool IsSecretFrame(std::uint8_t group, std::uint8_t command, std::uint8_t op);

// The byte that stands in for a redacted byte ('*').
inline constexpr std::uint8_t kRedactedByte = 0x2A;

// Overwrites the payload and checksum of every secret frame in the report with
// kRedactedByte, so the log, the trace ring and the console never show them.
// Returns true when anything was redacted.
bool RedactSecretFrames(std::span<std::uint8_t> bytes);

// "aa 55 03 " style (lower case) or "AA 55 03 " (upper case) hex rendering.
std::string HexBytes(std::span<const std::uint8_t> bytes, bool upper_case);

// Every byte below 32 or above 126 and every '%' shown as '.'.
std::string PrintableBytes(std::span<const std::uint8_t> bytes);

}  // namespace velmox::device
