// A minimal HID report descriptor walk: global Report Size/Count/ID and the
// Input main items, with Push/Pop of the global state.
#include "hid/report_descriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace velmox::hid {
namespace {

struct Globals {
  std::uint32_t report_size = 0;  // bits
  std::uint32_t report_count = 0;
  std::uint32_t report_id = 0;
};

}  // namespace

int InputReportLengthFromDescriptor(std::span<const std::uint8_t> descriptor) {
  Globals globals;
  std::vector<Globals> stack;
  std::map<std::uint32_t, std::uint64_t> input_bits;  // per report id
  std::size_t i = 0;
  while (i < descriptor.size()) {
    std::uint8_t prefix = descriptor[i];
    if (prefix == 0xFE) {  // long item: skip its data
      if (i + 2 >= descriptor.size()) return -1;
      i += 3 + descriptor[i + 1];
      continue;
    }
    static constexpr std::size_t kSizes[4] = {0, 1, 2, 4};
    std::size_t size = kSizes[prefix & 0x03];
    if (i + 1 + size > descriptor.size()) return -1;
    std::uint32_t data = 0;
    for (std::size_t b = 0; b < size; ++b) data |= std::uint32_t{descriptor[i + 1 + b]} << (8 * b);
    std::uint8_t tag_type = prefix & 0xFC;
    switch (tag_type) {
      case 0x74:
        globals.report_size = data;
        break;  // Report Size
      case 0x94:
        globals.report_count = data;
        break;  // Report Count
      case 0x84:
        globals.report_id = data;
        break;  // Report ID
      case 0xA4:
        stack.push_back(globals);
        break;    // Push
      case 0xB4:  // Pop
        if (stack.empty()) return -1;
        globals = stack.back();
        stack.pop_back();
        break;
      case 0x80:  // Input
        input_bits[globals.report_id] += std::uint64_t{globals.report_size} * globals.report_count;
        break;
      default:
        break;
    }
    i += 1 + size;
  }
  std::uint64_t longest = 0;
  for (const auto& [id, bits] : input_bits) longest = std::max(longest, (bits + 7) / 8);
  if (longest == 0 || longest > 65535) return -1;
  return static_cast<int>(longest) + 1;
}

}  // namespace velmox::hid
