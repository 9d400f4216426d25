// The resolution a delay has on the unit: whole microseconds, as the delay
// triple carries it (device/wire_values.h). Every delay the tool holds, shows
// and sends is rounded here, once, so the edit shows the value the unit
// holds: 2.4999 ms is held, shown and sent as 2.500 ms, never shown as one
// value and sent as another.
#pragma once

#include <cstdint>
#include <string>

namespace velmox::model {

// The delay in whole microseconds: the decimal value `ms` stands for (the
// shortest decimal that reads back as the same float, so 2.0005f is 2.0005
// and not the binary 2.00049996) rounded to the nearest microsecond, halves
// away from zero. Non-finite values give 0; values beyond a day of delay
// saturate there.
std::int64_t DelayMicroseconds(float ms);

// The delay in ms that `us` microseconds are: the float whose shortest
// decimal is exactly those microseconds, so DelayMicroseconds gives `us`
// back.
float DelayFromMicroseconds(std::int64_t us);

// `ms` at the unit's resolution: the delay the unit holds for it.
float DelayOnWire(float ms);

// The delay's number in ms, from its microseconds ("2.500", "0.000"): what
// the edits show. Zero has no sign, since it is a whole number of
// microseconds.
std::string DelayMsDigits(float ms);

}  // namespace velmox::model
