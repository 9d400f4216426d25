// Base64: any text decodes within the buffer it is given, and any bytes
// survive an encode and decode round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::model;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A scene-name slot: 16 bytes, never more.
  std::vector<std::uint8_t> slot(16);
  std::size_t capacity = slot.size();
  if (Base64Decode(text, slot.data(), &capacity) && capacity > slot.size()) std::abort();

  std::string encoded;
  Base64EncodeToString(data, size, encoded);
  std::vector<std::uint8_t> decoded(size + 1);
  std::size_t decodedSize = decoded.size();
  if (!Base64Decode(encoded, decoded.data(), &decodedSize) || decodedSize != size) std::abort();
  for (std::size_t i = 0; i < size; ++i) {
    if (decoded[i] != data[i]) std::abort();
  }
  return 0;
}
