// A small byte writer for command payloads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "device/wire_values.h"

namespace velmox::device {

class PayloadBuilder {
 public:
  // A frame carries at most 57 payload bytes; reserving a little more up
  // front keeps appends from reallocating (and keeps g++'s overflow analysis
  // from misreading the growth path at -O2).
  PayloadBuilder() { bytes_.reserve(64); }

  PayloadBuilder& Byte(std::int64_t v) {
    bytes_.push_back(wire::LowByte(v));
    return *this;
  }
  template <std::size_t N>
  PayloadBuilder& Bytes(const std::array<std::uint8_t, N>& v) {
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
  }
  PayloadBuilder& Bytes(std::span<const std::uint8_t> v) {
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
  }
  PayloadBuilder& Be16(std::int64_t v) { return Bytes(wire::BigEndian16(v)); }
  PayloadBuilder& Be32(std::uint32_t v) { return Byte(v >> 24).Byte(v >> 16).Byte(v >> 8).Byte(v); }
  PayloadBuilder& Le32(std::uint32_t v) { return Byte(v).Byte(v >> 8).Byte(v >> 16).Byte(v >> 24); }

  std::span<const std::uint8_t> span() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace velmox::device
