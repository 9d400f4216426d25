// USB plug events of real hardware: a libudev monitor on the hidraw
// subsystem, turned into WM_DEVICECHANGE messages for registered windows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "hid/device_change.h"

struct udev;
struct udev_monitor;

namespace velmox::hid {

struct PlugEvent {
  platform::WPARAM event = 0;  // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
  std::u16string interface_name;
};

// Translates one udev event of the hidraw subsystem (action "add" or
// "remove", its sysfs device path and device node) into the plug message for
// a device with the given ids; nullopt for other actions, other devices or
// unreadable paths.
std::optional<PlugEvent> PlugEventFromUevent(std::string_view action, std::string_view devpath,
                                             std::string_view devnode, std::uint16_t vendor_id,
                                             std::uint16_t product_id);

// Watches hidraw add and remove events for one vendor and product id on a
// thread of its own and hands each to `notify` on that thread (start-up
// passes BroadcastDeviceChange). Stopping (destruction) ends the thread
// promptly.
class PlugMonitor {
 public:
  using Notify = std::function<void(const PlugEvent& event)>;
  PlugMonitor(std::uint16_t vendor_id, std::uint16_t product_id, Notify notify);
  ~PlugMonitor();
  PlugMonitor(const PlugMonitor&) = delete;
  PlugMonitor& operator=(const PlugMonitor&) = delete;

  // False when udev could not be watched (no plug events then; the tool
  // still finds devices when it enumerates).
  bool IsRunning() const { return thread_.joinable(); }

 private:
  void Run(::udev_monitor* monitor);

  std::uint16_t vendor_id_;
  std::uint16_t product_id_;
  Notify notify_;
  ::udev* udev_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace velmox::hid
