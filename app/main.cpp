// Velmoxtune start-up. The tuning windows are not built yet; until they are,
// the program connects to the first unit (or the emulated amplifier), reports
// what it reads, and exits.
#include <cstdio>
#include <span>

#include "app/console_session.h"
#include "device/device_log.h"
#include "device/device_protocol.h"
#include "emulator/startup_backend.h"

int main(int argc, char** argv) {
  using namespace velmox;
  device::StartDiagnosticLog(stderr);
  const std::span<const char* const> arguments(const_cast<const char* const*>(argv) + 1,
                                               static_cast<std::size_t>(argc - 1));
  emulator::StartupDevices devices = emulator::CreateStartupDevices(arguments);
  // Device links made without naming a backend (the firmware-model probe
  // among them) use the one chosen here.
  device::SetDefaultHidBackend(devices.backend.get());
  std::printf("Velmoxtune: car-audio DSP tuning tool (%s)\n",
              devices.emulated ? "emulated amplifier" : "USB units");
  std::printf("The tuning window is not built yet; this run connects, reads and exits.\n");
  const int result = app::RunConsoleSession(*devices.backend, stdout);
  device::SetDefaultHidBackend(nullptr);
  device::StopDiagnosticLog();
  return result;
}
