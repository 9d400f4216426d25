// Builders of firmware image files for the tests: every layout with its
// fields settable, checksums fixed unless a test asks otherwise.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace velmox::device::testing {

using Bytes = std::vector<std::uint8_t>;

// A payload of `size` bytes whose values tell their offsets apart.
inline Bytes Pattern(std::size_t size, std::uint8_t seed = 1) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return out;
}

struct McuImageSpec {
  std::uint8_t part = 1;
  std::uint8_t model = 89;
  std::array<std::uint8_t, 4> start{0x11, 0x22, 0x33, 0x44};
  Bytes payload = Pattern(100);
  std::array<std::uint8_t, 4> trailer{0xDE, 0xAD, 0xBE, 0xEF};
  bool fix_sum = true;  // false: the checksum is off by one
};

// MCU layout (also bootloader and DSP flash images, and combined parts).
inline Bytes MakeMcuImage(const McuImageSpec& spec) {
  // Sized once and filled in place: g++ 12 at -O3 misreads an insert into
  // a two-byte vector as an out-of-bounds write (-Warray-bounds).
  Bytes out(2 + spec.start.size() + spec.payload.size() + spec.trailer.size());
  out[0] = spec.part;
  out[1] = spec.model;
  auto at = std::copy(spec.start.begin(), spec.start.end(), out.begin() + 2);
  at = std::copy(spec.payload.begin(), spec.payload.end(), at);
  std::copy(spec.trailer.begin(), spec.trailer.end(), at);
  std::uint32_t sum = std::accumulate(out.begin(), out.end(), std::uint32_t{0});
  if (!spec.fix_sum) ++sum;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(sum >> shift));
  return out;
}

struct Mcu2ImageSpec {
  std::uint8_t type = 1;
  Bytes payload = Pattern(70);
  int size_delta = 0;  // added to the size field
  bool fix_sum = true;
  std::string magic = "TRD";
};

inline void PutLe32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Bytes MakeMcu2Image(const Mcu2ImageSpec& spec) {
  Bytes out(32 + spec.payload.size(), 0);
  for (std::size_t i = 0; i < 3 && i < spec.magic.size(); ++i)
    out[i] = static_cast<std::uint8_t>(spec.magic[i]);
  out[3] = spec.type;
  PutLe32(out, 4,
          static_cast<std::uint32_t>(static_cast<int>(spec.payload.size()) + spec.size_delta));
  std::uint32_t sum = std::accumulate(spec.payload.begin(), spec.payload.end(), std::uint32_t{0});
  PutLe32(out, 12, spec.fix_sum ? sum : sum + 1);
  std::copy(spec.payload.begin(), spec.payload.end(), out.begin() + 32);
  return out;
}

// Head, part count, part sizes (big-endian), then the parts. `sizes` left
// empty takes the parts' own sizes.
inline Bytes MakeCombined(std::uint8_t head0, std::uint8_t head1, const std::vector<Bytes>& parts,
                          std::vector<std::uint32_t> sizes = {}, int count = -1) {
  if (sizes.empty()) {
    for (const Bytes& p : parts) sizes.push_back(static_cast<std::uint32_t>(p.size()));
  }
  std::size_t total = 3 + 4 * sizes.size();
  for (const Bytes& p : parts) total += p.size();
  Bytes out(total);
  out[0] = head0;
  out[1] = head1;
  out[2] = static_cast<std::uint8_t>(count < 0 ? sizes.size() : count);
  auto at = out.begin() + 3;
  for (std::uint32_t s : sizes) {
    for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<std::uint8_t>(s >> shift);
  }
  for (const Bytes& p : parts) at = std::copy(p.begin(), p.end(), at);
  return out;
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmox::device::testing
