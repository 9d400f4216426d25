// The traditional PKWARE zip cipher: the packages' members are encrypted
// with it, and the build tooling writes such members (the system minizip is
// built without encryption). Weak by today's measure; the packages' format
// asks for it.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace velmox::kit {

class TraditionalZipCipher {
 public:
  explicit TraditionalZipCipher(std::string_view password) {
    for (char c : password) Update(static_cast<std::uint8_t>(c));
  }
  std::uint8_t Decrypt(std::uint8_t cipher) {
    const auto plain = static_cast<std::uint8_t>(cipher ^ KeyByte());
    Update(plain);
    return plain;
  }
  std::uint8_t Encrypt(std::uint8_t plain) {
    const auto cipher = static_cast<std::uint8_t>(plain ^ KeyByte());
    Update(plain);
    return cipher;
  }

 private:
  std::uint8_t KeyByte() const {
    const std::uint32_t temp = (keys_[2] & 0xFFFF) | 2;
    return static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
  }
  static std::uint32_t Crc(std::uint32_t crc, std::uint8_t b) {
    static const z_crc_t* table = get_crc_table();
    return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  }
  void Update(std::uint8_t c) {
    keys_[0] = Crc(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
  }
  std::uint32_t keys_[3] = {305419896u, 591751049u, 878082192u};
};

}  // namespace velmox::kit
