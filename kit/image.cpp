// Image decoding through stb_image (the one translation unit that holds its
// implementation).
#include "kit/image.h"

#include <climits>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace velmox::kit {

// Turns encoded bytes into a shared Image. The header is read first to apply the size limits, then
// the pixels are decoded, copied into the image's own vector, and the decoder's buffer is freed.
// Each refusal returns nullptr with a message in error, if given; success leaves error untouched.
std::shared_ptr<Image> DecodeImage(std::span<const std::uint8_t> bytes, std::string* error) {
  // stb_image takes the length as an int, so a longer buffer has to be refused before the casts
  // below.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    if (error) *error = "no image data";
    return nullptr;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  // The header first: the size alone decides whether decoding is allowed.
  if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                            &channels) &&
      (width > kMaxImageSide || height > kMaxImageSide ||
       static_cast<long long>(width) * height > kMaxImagePixels)) {
    if (error) {
      *error = "image of " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels is too large (at most " + std::to_string(kMaxImageSide) + " pixels a side)";
    }
    return nullptr;
  }
  // Asking for 4 channels makes stb_image convert to RGBA whatever the file holds, while channels
  // still receives the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                          &height, &channels, 4);
  if (!pixels) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "undecodable image";
    return nullptr;
  }
  auto image = std::make_shared<Image>();
  image->width = width;
  image->height = height;
  // Widening width first computes the whole product as std::size_t; 100x50 pixels copy 20000
  // bytes.
  image->rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace velmox::kit
