// The device key: the text that names one physical unit across plug-ins,
// firmware upgrades and factory resets, when its HID node may change.
#pragma once

#include <string>

#include "hid/hid_backend.h"

namespace velmox::device {

// The unit's serial number without surrounding blanks when it has one; else
// its USB port path; else the first "digits&hex" group of its HID path (the
// digits); else the path itself. At most 63 characters.
std::u16string DeviceKeyOf(const hid::DeviceInfo& info);

}  // namespace velmox::device
