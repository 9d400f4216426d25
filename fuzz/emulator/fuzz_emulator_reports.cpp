// Feeds arbitrary output reports to one emulated amplifier: whatever the
// host writes, the unit answers or ignores it and never reads past a report
// or crashes; its handles keep working or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/virtual_amplifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::emulator;
  VirtualAmplifier unit;
  auto port = unit.Open();
  std::span<const std::uint8_t> input(data, size);
  std::vector<std::uint8_t> buffer(256);
  while (!input.empty()) {
    // The first byte of each chunk gives its length (1 to 66 bytes), so
    // short, whole and too-long reports all occur.
    std::size_t length = 1 + input[0] % 66;
    input = input.subspan(1);
    length = std::min(length, input.size());
    if (!port || !port->IsOpen()) port = unit.Open();  // after a reboot
    if (!port) break;
    port->Write(input.first(length));
    input = input.subspan(length);
    while (port->Read(buffer, velmox::platform::Millis{0}) > 0) {
    }
  }
  return 0;
}
