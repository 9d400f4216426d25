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

// Decodes PNG, JPEG, BMP or GIF bytes (first frame). Returns nullptr and
// fills `error` when the bytes are no image stb_image can read.
std::shared_ptr<Image> DecodeImage(std::span<const std::uint8_t> bytes,
                                   std::string* error = nullptr);

}  // namespace velmox::kit
