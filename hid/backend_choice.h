// Which HID backend the program starts with.
#pragma once

#include <span>
#include <string_view>

namespace velmox::hid {

// The command-line switch and the environment variable that select the
// emulated amplifier instead of real hardware.
inline constexpr std::string_view kEmulatedDeviceSwitch = "--emulated-device";
inline constexpr const char* kDeviceEnvironmentVariable = "VELMOXTUNE_DEVICE";
inline constexpr std::string_view kEmulatorDeviceValue = "emulator";

// True when the arguments (argv without argv[0]) hold "--emulated-device" or
// `device_environment` (the value of VELMOXTUNE_DEVICE, may be null) is
// "emulator".
bool WantsEmulatedDevice(std::span<const char* const> arguments, const char* device_environment);

}  // namespace velmox::hid
