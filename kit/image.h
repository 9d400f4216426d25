// Decoded skin images (PNG, JPEG, BMP, GIF through stb_image).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmox::kit {

// An image as 8-bit RGBA rows, not premultiplied.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  // A drawing backend may keep its converted copy here (for example a
  // native image); the kit never reads it.
  mutable std::shared_ptr<void> backend_cache;
};

// The largest image the kit decodes: a side of at most kMaxImageSide pixels
// and at most kMaxImagePixels pixels in all (64 MB of RGBA). Skin images
// are far smaller; a larger one is refused before it is decoded.
inline constexpr int kMaxImageSide = 8192;
inline constexpr long long kMaxImagePixels = 16ll << 20;

// Decodes PNG, JPEG, BMP or GIF bytes (first frame). Returns nullptr and
// fills `error` when the bytes are no image stb_image can read, or an image
// larger than the limits above.
std::shared_ptr<Image> DecodeImage(std::span<const std::uint8_t> bytes,
                                   std::string* error = nullptr);

}  // namespace velmox::kit
