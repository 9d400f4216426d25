// Text helpers of the device list: the nickname hash, blank trimming and the
// settings-file key of a device's nickname.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmox::control {

// h = h * 31 + c over the UTF-16 units, in 32-bit arithmetic.
std::uint32_t HashWideString(std::u16string_view text);
// Removes leading and trailing white space in place.
void TrimBlanks(std::u16string& text);
std::string TrimBlanks(std::string_view text);
// "dev_%08x" of the hash of the key (sections DeviceNickNames, DeviceMappings).
std::string NickNameIniKey(const std::string& device_key);

}  // namespace velmox::control
