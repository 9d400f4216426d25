// One emulated amplifier with realistic timing behind a device link, for the
// benchmarks that time commands over the link.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"

namespace velmox::bench {

struct EmulatedLinkRig {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  std::unique_ptr<device::DeviceProtocol> link = std::make_unique<device::DeviceProtocol>(backend);

  // Opens the unit with realistic timing and starts an application session.
  bool Connect() {
    unit.SetRealisticTiming(true);
    link->SetModelParams(89, 8, 6, 0, 1, 0);
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    return link->HandshakeConnect(0) &&
           link->EnableCmdCtrlForApplicationSession(link->hid_session());
  }

  // Returns once the command thread has had every acknowledgement and found
  // the queue empty.
  void WaitForQueue() {
    while (!link->IsQueueIdle()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
};

}  // namespace velmox::bench
