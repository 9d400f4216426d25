// Device keys from enumeration records.
#include "device/device_key.h"

#include <regex>

namespace velmox::device {
namespace {

constexpr std::size_t kMaxKeyLength = 63;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Copies one byte to one char16_t without decoding UTF-8.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Cut(std::u16string key) {
  if (key.size() > kMaxKeyLength) key.resize(kMaxKeyLength);
  return key;
}

}  // namespace

// Blanks are trimmed by moving both ends inward: "  AB1 " gives first 2 and last 5, hence "AB1". A
// serial number of blanks alone leaves the ends equal and falls through to the port path. A path
// holding "7&1a2b" yields "7".
std::u16string DeviceKeyOf(const hid::DeviceInfo& info) {
  std::size_t first = 0;
  std::size_t last = info.serial_number.size();
  while (first < last && IsBlank(info.serial_number[first])) ++first;
  while (last > first && IsBlank(info.serial_number[last - 1])) --last;
  if (last > first) return Cut(info.serial_number.substr(first, last - first));
  if (!info.port_path.empty()) return Cut(Widen(info.port_path));
  static const std::regex kGroup("(\\d+)&([0-9a-fA-F]+)");
  std::smatch match;
  if (std::regex_search(info.path, match, kGroup)) return Cut(Widen(match[1].str()));
  return Cut(Widen(info.path));
}

}  // namespace velmox::device
