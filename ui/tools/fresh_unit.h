// An emulated amplifier of its own for one screenshot window: what an earlier
// window's pictures changed on its unit never shows in the next window's.
#pragma once

#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"

namespace velmox::ui::shots {

struct FreshUnit {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend hid{bus};
};

}  // namespace velmox::ui::shots
