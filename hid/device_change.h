// USB plug notifications shaped like Win32's WM_DEVICECHANGE: windows register
// for HID device-interface events, and the plug monitor (real hardware) or the
// emulated bus posts arrival and removal messages to every registered window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.h"

namespace velmox::hid {

// wParam values of WM_DEVICECHANGE.
inline constexpr platform::WPARAM DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr platform::WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr platform::WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// Event record type of a device-interface event.
inline constexpr std::uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

// The event record carried by an arrival or removal message (the message owns
// it). `dbcc_name` is the interface name: the same text as the HID path that
// Backend::Enumerate() lists for that device, so a receiver can select the
// device by it.
struct DEV_BROADCAST_DEVICEINTERFACE : platform::MessageRecord {
  std::uint32_t dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  std::u16string dbcc_name;
};

// A registration made by RegisterDeviceNotification.
struct HDEVNOTIFY {
  std::uint64_t id = 0;
  constexpr explicit operator bool() const { return id != 0; }
};

// Registers `hwnd` for HID device-interface arrival and removal messages.
// Any thread. Returns a null handle for a null window.
HDEVNOTIFY RegisterDeviceNotification(platform::HWND hwnd);

// Ends a registration. Any thread; false when it was not registered.
bool UnregisterDeviceNotification(HDEVNOTIFY handle);

// Posts WM_DEVICECHANGE (`event`, with a record naming `interface_name`) to
// every registered window that still exists; registrations of destroyed
// windows are dropped. Any thread. Returns the number of windows posted to.
int BroadcastDeviceChange(platform::WPARAM event, const std::u16string& interface_name);

}  // namespace velmox::hid
