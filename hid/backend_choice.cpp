// The start-up backend choice.
#include "hid/backend_choice.h"

namespace velmox::hid {

// Compares whole strings, case included, and lets the environment value decide first. Null
// arguments are skipped, and an empty list gives false unless the environment matched.
bool WantsEmulatedDevice(std::span<const char* const> arguments, const char* device_environment) {
  if (device_environment && std::string_view(device_environment) == kEmulatorDeviceValue) {
    return true;
  }
  for (const char* argument : arguments) {
    if (argument && std::string_view(argument) == kEmulatedDeviceSwitch) return true;
  }
  return false;
}

}  // namespace velmox::hid
