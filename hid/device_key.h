// The device key: what identifies one physical unit across re-enumeration.
#pragma once

#include <string>

#include "hid/hid_backend.h"

namespace velmox::hid {

// Longest key in UTF-16 units; longer keys are cut, always at the same place.
inline constexpr std::size_t kMaxDeviceKeyLength = 63;

// The key of an enumerated device:
//  1. its serial number without leading and trailing white space, when that
//     is not empty;
//  2. else "usb-" and its USB port path ("usb-1-2.3"), when known;
//  3. else the whole HID path (only devices that are not on USB, where no
//     stable identity exists).
// A hidraw node name alone is never a key: it changes when the unit reboots.
std::u16string DeviceKey(const DeviceInfo& info);

}  // namespace velmox::hid
