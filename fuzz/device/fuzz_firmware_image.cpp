// Feeds arbitrary files to the firmware image checks of every format: no
// input may crash a parser or read past the file, and an accepted image
// always has a payload that fits inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "device/firmware_image.h"

using namespace velmox::device;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (ImageKind kind : {ImageKind::kBootloader, ImageKind::kFlash, ImageKind::kMcu,
                         ImageKind::kMcu2, ImageKind::kCombined}) {
    for (bool check : {false, true}) {
      FirmwareImage image;
      if (ParseImageBytes(bytes, kind, ImageCheck{check, 89}, image) == kImageValid) {
        if (image.payload.empty() || image.payload.size() > size) std::abort();
      }
    }
  }
  return 0;
}
