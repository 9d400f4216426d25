// Text forms of HID device paths and of the kernel's device paths, as pure
// functions so they can be tested without a unit or udev.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmox::hid {

// A HID path as the backends list it: "HID#VID_0483&PID_5750#<node>", where
// <node> is what the backend opens ("/dev/hidraw3", or an emulator node).
// The interface name of a plug message is the same text, so it carries "HID"
// and the ids as four lower-case hex digits, which is what the plug-message
// filter of the main window looks for.
std::string MakeInterfacePath(std::uint16_t vendor_id, std::uint16_t product_id,
                              std::string_view node);

struct InterfacePath {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string node;
};

// Splits a path made by MakeInterfacePath (hex digits in either case);
// nullopt for any other text.
std::optional<InterfacePath> ParseInterfacePath(std::string_view path);

// What a hidraw node's sysfs device path tells, e.g. for
// "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.0/0003:0483:5750.0007/hidraw/hidraw3":
// vendor 0x0483, product 0x5750, USB port path "1-2.3", node name "hidraw3".
struct HidrawDevpath {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string port_path;  // empty when the device is not on USB
  std::string node_name;
};

// Parses a hidraw sysfs device path (also as the kernel reports it in a
// removal event, when sysfs is already gone). nullopt when it is not one.
std::optional<HidrawDevpath> ParseHidrawDevpath(std::string_view devpath);

}  // namespace velmox::hid
