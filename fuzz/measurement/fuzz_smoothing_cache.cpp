// Smoothing cache entries: any file content under a valid entry name is
// either ignored or gives a response that the smoothing accepts. The input's
// CRC, index and key fields are set to the entry's own so the fuzzer spends
// its time on the rest of the header and the points.
#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "measurement/response_math.h"
#include "measurement/smoothing_cache.h"
#include "platform/files.h"

namespace {

constexpr std::uint32_t kCrc = 0x1234ABCD;
constexpr std::uint32_t kIndex = 1;
const char kMeasurement[] = "/data/cabin.mdat";

struct Home {
  Home() : dir(velmox::platform::TempDir::Create("fuzz-cache")) {
    if (dir) ::setenv("XDG_CACHE_HOME", dir->path().c_str(), 1);
  }
  std::optional<velmox::platform::TempDir> dir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::measurement;
  static Home home;
  if (!home.dir) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= kAutoEqCacheHeaderSize) {
    const std::uint64_t key = HashAutoEqCacheKey(kMeasurement, kCrc);
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(kCrc >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>(kIndex >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<char>(key >> (8 * i));
  }
  const auto entry = BuildAutoEqCachePath(kMeasurement, kCrc, kIndex);
  if (entry.empty()) return 0;
  std::ofstream(entry, std::ios::binary | std::ios::trunc) << bytes;

  std::vector<MeasurementPoint> points;
  if (!LoadCachedSmoothing(kMeasurement, kCrc, kIndex, &points)) {
    if (!points.empty()) std::abort();
    return 0;
  }
  if (points.empty() || ValidateResponse(points.data(), points.size()) != kAutoEqOk) std::abort();
  std::vector<MeasurementPoint> smoothed(points.size());
  if (SmoothResponse(points.data(), points.size(), SmoothingWidths{}, smoothed.data()) != 0) {
    std::abort();
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (smoothed[i].frequency != points[i].frequency) std::abort();
  }
  return 0;
}
