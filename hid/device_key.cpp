// The device key rule.
#include "hid/device_key.h"

namespace velmox::hid {
namespace {

// Builds a key from the first source that gives text, falling from serial number to port path to
// HID path, then cuts it to the length limit.
bool IsBlank(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string Trim(const std::u16string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::u16string Widen(const std::string& ascii) {
  return {ascii.begin(), ascii.end()};
}

}  // namespace

std::u16string DeviceKey(const DeviceInfo& info) {
  // A serial number made only of blanks trims to empty, so it falls through like a missing one.
  std::u16string key = Trim(info.serial_number);
  if (key.empty() && !info.port_path.empty()) key = u"usb-" + Widen(info.port_path);
  if (key.empty()) key = Widen(info.path);
  if (key.size() > kMaxDeviceKeyLength) key.resize(kMaxDeviceKeyLength);
  return key;
}

}  // namespace velmox::hid
