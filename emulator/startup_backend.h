// The HID backend the program starts with: real hardware, or the emulated
// amplifier when VELMOXTUNE_DEVICE=emulator or --emulated-device is given.
#pragma once

#include <memory>
#include <span>

#include "emulator/emulated_bus.h"
#include "hid/hid_backend.h"
#include "hid/plug_monitor.h"

namespace velmox::emulator {

// What start-up sets up; keep it alive for the life of the program.
struct StartupDevices {
  std::unique_ptr<EmulatedBus> bus;                // set in emulated runs (one unit plugged in)
  std::unique_ptr<hid::PlugMonitor> plug_monitor;  // set on real hardware
  std::unique_ptr<hid::Backend> backend;
  bool emulated = false;
};

// Chooses and creates the backend from the arguments (argv without argv[0])
// and the environment. Plug events of either kind reach the windows
// registered with hid::RegisterDeviceNotification.
StartupDevices CreateStartupDevices(std::span<const char* const> arguments);

}  // namespace velmox::emulator
