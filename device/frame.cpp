// Frame building, checking and rendering: pure functions over report bytes.
#include "device/frame.h"

#include <algorithm>

namespace velmox::device {

// Builds, checks and renders command frames held in plain byte spans, with no state between calls.
// PacketChecksum serves both builders, BuildOutputReport for a full report and RebuildFrame for a
// bare frame. FrameStartOffset finds where frames begin, and both FrameBytesLength and
// RedactSecretFrames walk on from there in steps of L + 4 bytes. The last two functions turn bytes
// into log text.
std::uint8_t PacketChecksum(std::uint8_t length, std::uint8_t group,
                            std::span<const std::uint8_t> body) {
  std::uint8_t sum = static_cast<std::uint8_t>(length + group);
  // L also counts the group, which is already in the sum, so L - 1 body bytes remain. A length of
  // 0 is handled apart because the subtraction would wrap.
  const std::size_t count = length >= 1 ? std::min<std::size_t>(length - 1u, body.size()) : 0;
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + body[i]);
  // Makes L, group, body and checksum add up to 0 modulo 256: a sum of 0x1C gives 0xE4.
  return static_cast<std::uint8_t>(0u - sum);
}

std::optional<OutputReport> BuildOutputReport(std::uint8_t group, std::uint8_t command,
                                              std::uint8_t op,
                                              std::span<const std::uint8_t> payload) {
  if (payload.size() > kMaxPayload) return std::nullopt;
  OutputReport report{};
  // The 3 stands for group, command and op, so the largest payload of 57 gives L = 60.
  const auto length = static_cast<std::uint8_t>(payload.size() + 3);
  report[1] = kSyncByte1;
  report[2] = kSyncByte2;
  report[3] = length;
  report[4] = group;
  report[5] = command;
  report[6] = op;
  std::copy(payload.begin(), payload.end(), report.begin() + 7);
  // The span runs to the end of the report, and L limits what is summed. For a 5-byte payload L is
  // 8 and the checksum lands in byte 12.
  report[7 + payload.size()] =
      PacketChecksum(length, group, std::span<const std::uint8_t>(report).subspan(5));
  return report;
}

std::size_t RebuildFrame(std::uint8_t length, std::uint8_t group,
                         std::span<const std::uint8_t> body, std::span<std::uint8_t> out) {
  if (length < kMinFrameLength || length > kMaxFrameLength) return 0;
  // Two sync bytes, L itself and the checksum are not counted in L, hence the 4.
  const std::size_t size = length + 4u;
  if (out.size() < size || body.size() < length - 1u) return 0;
  out[0] = kSyncByte1;
  out[1] = kSyncByte2;
  out[2] = length;
  out[3] = group;
  std::copy_n(body.begin(), length - 1u, out.begin() + 4);
  out[size - 1] = PacketChecksum(length, group, body);
  return size;
}

std::size_t FrameStartOffset(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] != kSyncByte1 && IsFrameHeader(bytes[1], bytes[2])) return 1;
  return 0;
}

// For 00 AA 55 05 and the rest of that frame, followed by zeros, the walk goes from 1 to 10, finds
// no header there and returns 10.
std::size_t FrameBytesLength(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n <= 2) return n;
  const std::size_t start = FrameStartOffset(bytes);
  if (start == 1 && n < 4) return n;
  if (!IsFrameHeader(bytes[start], bytes[start + 1])) return n;
  std::size_t pos = start;
  while (pos + 1 < n && IsFrameHeader(bytes[pos], bytes[pos + 1])) {
    if (pos + 2 >= n) return n;
    const std::uint8_t length = bytes[pos + 2];
    if (length < kMinFrameLength) return n;
    pos += length + 4u;
    if (pos > n || pos - start > 64) return n;
    // Fewer than three bytes can't hold a header and a length, so they are left out as padding.
    if (n - pos < 3) break;
  }
  return pos;
}

bool IsSecretFrame(std::uint8_t group, std::uint8_t command, std::uint8_t op) {
  if (group != group::MCU) return false;
  switch (command) {
    case MCU_HANDSHAKE:         // the request carries the login value
    case MCU_PASSWORD_CONTROL:  // old and new login values
      // Only the request is secret; a handshake reply stays readable in the logs.
      return op == OP_SET;
    case MCU_PASSWORD_INFO:  // password and remark, both ways
      return op == OP_SET || op == OP_UPDATE;
    default:
      return false;
  }
}

// Works in place, so a report that is still to be sent or parsed must be copied first.
bool RedactSecretFrames(std::span<std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  bool redacted = false;
  std::size_t pos = FrameStartOffset(bytes);
  while (pos + 2 < n && IsFrameHeader(bytes[pos], bytes[pos + 1])) {
    const std::uint8_t length = bytes[pos + 2];
    // Without a valid length the next frame can't be located, so the walk ends.
    if (length < kMinFrameLength || length > kMaxFrameLength) break;
    if (pos + 5 < n && IsSecretFrame(bytes[pos + 3], bytes[pos + 4], bytes[pos + 5])) {
      // Payload starts after the op; the checksum follows it and would give
      // away the sum of the secret bytes.
      const std::size_t first = pos + 6;
      // A frame cut off by the end of the buffer is masked as far as it goes. With L = 8 at offset
      // 1, bytes 7 to 12 are overwritten.
      const std::size_t last = std::min(n, pos + length + 4u);
      for (std::size_t i = first; i < last; ++i) bytes[i] = kRedactedByte;
      redacted = true;
    }
    pos += length + 4u;
  }
  return redacted;
}

std::string HexBytes(std::span<const std::uint8_t> bytes, bool upper_case) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper_case ? kUpper : kLower;
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
    out += ' ';
  }
  return out;
}

std::string PrintableBytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Masking '%' too leaves no printf conversion in the text.
  for (std::uint8_t b : bytes) out += (b < 32 || b > 126 || b == '%') ? '.' : static_cast<char>(b);
  return out;
}

}  // namespace velmox::device
