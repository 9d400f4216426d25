// Small helpers of the device tests: wire frames as the unit sends them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "device/frame.h"

namespace velmox::device::testing {

using Bytes = std::vector<std::uint8_t>;

// 0xAA 0x55 L group command op payload checksum, as the unit sends a frame.
inline Bytes WireFrame(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                       std::initializer_list<std::uint8_t> payload = {}) {
  const Bytes data(payload);
  const auto report = BuildOutputReport(group, command, op, data);
  return Bytes(report->begin() + 1, report->begin() + 1 + 4 + 3 + data.size());
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace velmox::device::testing
