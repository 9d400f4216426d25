// The start-up backend choice.
#include "emulator/startup_backend.h"

#include <cstdlib>

#include "emulator/emulator_backend.h"
#include "hid/backend_choice.h"
#include "hid/device_change.h"
#include "hid/hidapi_backend.h"

namespace velmox::emulator {
namespace {
// Chooses at start-up between one emulated amplifier on its own bus and real devices through
// hidapi, based on the arguments and an environment variable. Either way, plug events end up in
// BroadcastDeviceChange.
constexpr std::size_t kDemoRecorderFrames = 4096;
}  // namespace

StartupDevices CreateStartupDevices(std::span<const char* const> arguments) {
  StartupDevices devices;
  devices.emulated =
      hid::WantsEmulatedDevice(arguments, std::getenv(hid::kDeviceEnvironmentVariable));
  if (devices.emulated) {
    // The notifier is passed at construction, so it is already in place when Add plugs the unit
    // in.
    devices.bus =
        std::make_unique<EmulatedBus>([](platform::WPARAM event, const std::u16string& name) {
          hid::BroadcastDeviceChange(event, name);
        });
    // A demo run may last long: keep only the recent wire traffic.
    devices.bus->Add().Recorder().SetLimit(kDemoRecorderFrames);
    // The backend keeps a reference to the bus. The bus lives on the heap, so its address stays
    // the same when `devices` is returned.
    devices.backend = std::make_unique<EmulatorBackend>(*devices.bus);
  } else {
    devices.plug_monitor = std::make_unique<hid::PlugMonitor>(
        hid::kVendorId, hid::kProductId, [](const hid::PlugEvent& event) {
          hid::BroadcastDeviceChange(event.event, event.interface_name);
        });
    devices.backend = std::make_unique<hid::HidapiBackend>();
  }
  return devices;
}

}  // namespace velmox::emulator
