// The firmware-model probe: asks one unit for its firmware model id on a HID
// handle of its own (outside any DeviceProtocol) with one handshake request,
// and the process-wide probe mutex that keeps probes and connects apart.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "device/frame.h"
#include "hid/hid_backend.h"

namespace velmox::device {

// The probe mutex: held by a probe from start to end, and by the connect and
// recovery flows around every open of the main link. Lock order: outside the
// link's state lock.
void LockFwProbe();
void UnlockFwProbe();

// State of the probe's own frame parser (second sync byte 0x55 only).
struct ProbeParser {
  std::uint8_t state = 0;
  std::uint8_t length = 0;
  std::uint8_t group = 0;
  std::array<std::uint8_t, 64> body{};
};

// The handshake request of a probe: the same frame as the link's handshake.
OutputReport BuildProbeRequest(std::uint32_t value);

// The frame checksum over L, the group and body bytes 0 to L - 2.
std::uint8_t ProbeFrameChecksum(std::uint8_t length, std::uint8_t group,
                                std::span<const std::uint8_t> body);

// True for a handshake reply in application mode (body: command, op, mode,
// model, ...; at least 6 bytes); `fw_id` receives the model byte.
bool ParseProbeHandshakeReply(std::span<const std::uint8_t> body, std::int32_t& fw_id);

// Feeds one byte; true when it completed an application-mode handshake reply
// (then `fw_id` is set and the parser is back at its start).
bool FeedProbeFrameByte(std::uint8_t byte, ProbeParser& parser, std::int32_t& fw_id);

// True when `counter` is given and no longer holds `start`.
bool IsProbeCancelled(const std::atomic<std::int32_t>* counter, std::int32_t start);

// Opens `path` on its own handle, drains up to 16 pending reports, sends one
// handshake with `value` and reads for up to 2500 ms (50 ms per read) for an
// application-mode reply. True with `fw_id` set on success; false with
// `fw_id` -1 on an empty path, a cancel (the counter moved), an open or write
// failure, or no such reply in time (a unit in loader or password mode).
// Holds the probe mutex throughout. Uses DefaultHidBackend() unless given one.
bool ProbeFwModelId(const std::string& path, std::uint32_t value, std::int32_t& fw_id,
                    const std::atomic<std::int32_t>* counter = nullptr, std::int32_t start = 0,
                    hid::Backend* backend = nullptr);

}  // namespace velmox::device
