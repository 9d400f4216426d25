// The unit behind the edit screenshots' pair "after a read" and "after the
// edits": the values it holds before the window connects, and the fields
// typed afterwards, each first with another value and then with the value
// the unit reported. The two pictures must read alike.
#pragma once

#include <span>

#include "emulator/virtual_amplifier.h"

namespace velmox::ui::shots {

// Channel 0: a trim of -12 dB, 2.5 ms of delay, a 150 Hz high-pass and band
// 5 at 1234 Hz, Q 2.345, -3.5 dB; the main volume at 40.
void HoldReadValues(emulator::VirtualAmplifier& unit);

struct TypedField {
  const char* field;
  const char* other;  // typed first: a different value
  const char* same;   // then the value the unit holds, as a user types it
};

// The fields of HoldReadValues, in the order they are typed.
std::span<const TypedField> TypedFields();

}  // namespace velmox::ui::shots
