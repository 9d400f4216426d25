// Cache of smoothed responses: one file per measurement file and record,
// tied to the measurement file's path and content by a CRC-32 of the file
// and a 64-bit key. A stale, damaged or foreign entry is simply not used.
// The entries live in the private folder "velmox_auto_eq_cache" (mode 0700)
// of the user's cache folder ($XDG_CACHE_HOME, else ~/.cache). Plain
// functions; failures are silent (false or an empty path).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "measurement/measurement_records.h"

namespace velmox::measurement {

inline constexpr std::uint32_t kAutoEqCacheMagic = 0x41514553;  // "SEQA" little-endian
inline constexpr std::uint32_t kAutoEqCacheVersion = 1;
inline constexpr std::uint32_t kAutoEqCacheMaxPoints = 10000000;
inline constexpr std::size_t kAutoEqCacheHeaderSize = 32;

// Standard CRC-32 (reflected, 0xEDB88320, initial and final complement).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
// CRC-32 of the whole file, read in 64 KiB chunks; false when it cannot be
// opened or read.
bool FileCrc32(const std::filesystem::path& path, std::uint32_t* crc);
// 64-bit FNV-1a over the path's UTF-16 code units (low byte first), then
// the CRC's four bytes (least significant first).
std::uint64_t HashAutoEqCacheKey(const std::filesystem::path& path, std::uint32_t crc);
// The private cache folder, created on the way; empty when there is no
// usable one (no home, or the name is taken by a link or another user).
std::filesystem::path AutoEqCacheFolder();
// <cache folder>/<key as 16 hex digits>_<record index>.bin, or empty.
std::filesystem::path BuildAutoEqCachePath(const std::filesystem::path& path, std::uint32_t crc,
                                           std::uint32_t recordIndex);
// True and the points when a valid entry exists for (path, crc, index).
bool LoadCachedSmoothing(const std::filesystem::path& path, std::uint32_t crc,
                         std::uint32_t recordIndex, std::vector<MeasurementPoint>* points);
// Writes the entry whole or not at all (temporary file, then rename).
bool WriteAutoEqCacheFile(const std::filesystem::path& path, std::uint32_t crc,
                          std::uint32_t recordIndex, std::span<const MeasurementPoint> points);

}  // namespace velmox::measurement
