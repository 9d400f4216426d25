// The firmware-model probe on its own HID handle.
#include "device/fw_probe.h"

#include <mutex>

#include "device/device_log.h"
#include "device/device_protocol.h"
#include "platform/clock.h"

namespace velmox::device {
namespace {

// Asks a unit for its firmware model id over a short-lived HID handle, one probe at a time.
// ProbeFwModelId holds the process-wide mutex while it opens the path, discards old reports, sends
// the request and feeds each received byte to FeedProbeFrameByte. That parser checks the frame and
// hands its body to ParseProbeHandshakeReply. A caller cancels by changing the shared counter,
// which is compared with its starting value between steps.
RankedLock<std::mutex, LinkLockRank::kFwProbe>& ProbeMutex() {
  static RankedLock<std::mutex, LinkLockRank::kFwProbe> mutex;
  return mutex;
}

constexpr int kMaxDrainedReports = 16;
constexpr Millis kProbeWindow{2500};
constexpr Millis kProbeRead{50};

}  // namespace

// ProbeFwModelId takes the same non-recursive mutex, so a thread must not start a probe while
// holding it.
void LockFwProbe() {
  ProbeMutex().lock();
}
void UnlockFwProbe() {
  ProbeMutex().unlock();
}

OutputReport BuildProbeRequest(std::uint32_t value) {
  // The value goes out high byte first with a zero after it: 0x01020304 becomes 01 02 03 04 00.
  // Five bytes are well within the payload limit, so the result below always holds a report.
  const std::uint8_t payload[5] = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), 0};
  return *BuildOutputReport(group::MCU, MCU_HANDSHAKE, OP_SET, payload);
}

std::uint8_t ProbeFrameChecksum(std::uint8_t length, std::uint8_t group,
                                std::span<const std::uint8_t> body) {
  return PacketChecksum(length, group, body);
}

bool ParseProbeHandshakeReply(std::span<const std::uint8_t> body, std::int32_t& fw_id) {
  // Leaves `fw_id` untouched when the body does not match.
  if (body.size() < 6 || body[0] != MCU_HANDSHAKE || body[1] != OP_UPDATE ||
      body[2] != kModeApplication) {
    return false;
  }
  fw_id = body[3];
  return true;
}

bool FeedProbeFrameByte(std::uint8_t byte, ProbeParser& parser, std::int32_t& fw_id) {
  switch (parser.state) {
    case 0:
      if (byte == kSyncByte1) parser.state = 1;
      return false;
    case 1:
      // Anything but 0x55 keeps waiting for it.
      if (byte == kSyncByte2) parser.state = 2;
      return false;
    case 2:
      if (byte >= kMinFrameLength && byte <= kMaxFrameLength) {
        parser.length = byte;
        parser.state = 3;
      } else {
        parser.state = 0;
      }
      return false;
    case 3:
      parser.group = byte;
      parser.state = 4;
      return false;
    default:
      break;
  }
  // States 4 to L + 2 store the L - 1 body bytes, and the next byte is the checksum. For L = 8,
  // states 4 to 10 fill body[0] to body[6] and state 11 checks.
  if (parser.state <= parser.length + 2) {
    parser.body[parser.state - 4u] = byte;
    ++parser.state;
    return false;
  }
  const std::span<const std::uint8_t> body(parser.body.data(), parser.length - 1u);
  // The checksum is compared first, so a damaged frame never sets `fw_id`.
  const bool reply = byte == ProbeFrameChecksum(parser.length, parser.group, body) &&
                     parser.group == group::MCU && ParseProbeHandshakeReply(body, fw_id);
  parser.state = 0;
  return reply;
}

bool IsProbeCancelled(const std::atomic<std::int32_t>* counter, std::int32_t start) {
  return counter != nullptr && counter->load() != start;
}

bool ProbeFwModelId(const std::string& path, std::uint32_t value, std::int32_t& fw_id,
                    const std::atomic<std::int32_t>* counter, std::int32_t start,
                    hid::Backend* backend) {
  fw_id = -1;
  if (path.empty()) return false;
  std::lock_guard probe(ProbeMutex());
  // Waiting for the mutex can take a while, so a cancel may have come in meanwhile.
  if (IsProbeCancelled(counter, start)) return false;
  hid::Backend& hid = backend != nullptr ? *backend : DefaultHidBackend();
  std::unique_ptr<hid::Device> device = hid.Open(path);
  if (device == nullptr) {
    DeviceLog("ProbeFwModelId: unable to open %s\n", path);
    return false;
  }
  device->SetNonBlocking(true);

  std::array<std::uint8_t, 64> buffer{};
  // A handshake reply left from earlier could be taken for the answer to this request. The limit
  // keeps a unit that reports constantly from holding the probe here.
  int drained = 0;
  while (drained < kMaxDrainedReports && device->Read(buffer, Millis(0)) > 0) ++drained;
  if (drained > 0) {
    DeviceLog("ProbeFwModelId: drained %d pending HID reports path=%s\n", drained, path);
  }

  const OutputReport request = BuildProbeRequest(value);
  // A cancelled probe sends nothing to the unit.
  if (IsProbeCancelled(counter, start) || device->Write(request) < 0) return false;

  auto& clock = platform::CurrentClock();
  const auto deadline = clock.Now() + kProbeWindow;
  // Kept across reads, so a frame split over two reports is still completed.
  ProbeParser parser;
  std::int32_t found = -1;
  bool replied = false;
  // Each read waits at most 50 ms, so a cancel is noticed soon.
  while (!replied && clock.Now() < deadline && !IsProbeCancelled(counter, start)) {
    const int n = device->Read(buffer, kProbeRead);
    if (n < 0) break;  // the unit left the bus: no reply can come
    for (int i = 0; i < n && !replied; ++i) replied = FeedProbeFrameByte(buffer[i], parser, found);
  }
  // Closes the handle while the mutex is still held, so a connect waiting for it does not meet an
  // open probe handle.
  device.reset();
  if (replied) {
    fw_id = found;
    DeviceLog("ProbeFwModelId: path=%s fw=%d\n", path, found);
  } else {
    DeviceLog("ProbeFwModelId: timeout or no handshake path=%s\n", path);
  }
  return replied;
}

}  // namespace velmox::device
