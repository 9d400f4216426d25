// The udev plug monitor.
#include "hid/plug_monitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "hid/hid_paths.h"
#include "platform/worker_guard.h"

namespace velmox::hid {

// Watches udev for hidraw nodes coming and going and turns matching events into plug messages. The
// constructor sets up the monitor and a stop descriptor, then starts a thread in which Run polls
// both; PlugEventFromUevent filters and translates each event before it goes to the callback. The
// destructor signals the stop descriptor and joins the thread before it releases what the thread
// uses.
std::optional<PlugEvent> PlugEventFromUevent(std::string_view action, std::string_view devpath,
                                             std::string_view devnode, std::uint16_t vendor_id,
                                             std::uint16_t product_id) {
  platform::WPARAM event = 0;
  if (action == "add") {
    event = DBT_DEVICEARRIVAL;
  } else if (action == "remove") {
    event = DBT_DEVICEREMOVECOMPLETE;
  } else {
    return std::nullopt;
  }
  auto parsed = ParseHidrawDevpath(devpath);
  if (!parsed || parsed->vendor_id != vendor_id || parsed->product_id != product_id) {
    return std::nullopt;
  }
  // Without a device node the path's last part supplies it: "hidraw3" becomes "/dev/hidraw3".
  std::string node = devnode.empty() ? "/dev/" + parsed->node_name : std::string(devnode);
  std::string name = MakeInterfacePath(vendor_id, product_id, node);
  return PlugEvent{event, std::u16string(name.begin(), name.end())};
}

PlugMonitor::PlugMonitor(std::uint16_t vendor_id, std::uint16_t product_id, Notify notify)
    : vendor_id_(vendor_id), product_id_(product_id), notify_(std::move(notify)) {
  udev_ = udev_new();
  // Each early return leaves thread_ unstarted, so IsRunning() is false, and the destructor frees
  // whatever was already made.
  if (!udev_) return;
  // The "udev" source delivers events after udev has processed its rules, whereas "kernel" would
  // deliver them before.
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (!monitor_ ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    return;
  }
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) return;
  // A monitor that ended on an exception reports no more plugs; the user
  // can still connect from the device list.
  thread_ = std::thread([this] { platform::RunGuarded("the plug monitor", [this] { Run(monitor_); }); });
}

PlugMonitor::~PlugMonitor() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(stop_fd_, &one, sizeof one);
    // Waits for a running callback too, so the monitor must not be destroyed from within `notify`.
    thread_.join();
  }
  if (stop_fd_ >= 0) close(stop_fd_);
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

void PlugMonitor::Run(udev_monitor* monitor) {
  pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    // Checked first, so a stop wins over plug events still queued.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    udev_device* dev = udev_monitor_receive_device(monitor);
    if (!dev) continue;
    const char* action = udev_device_get_action(dev);
    const char* devpath = udev_device_get_devpath(dev);
    const char* devnode = udev_device_get_devnode(dev);
    auto event = PlugEventFromUevent(action ? action : "", devpath ? devpath : "",
                                     devnode ? devnode : "", vendor_id_, product_id_);
    // The three texts belong to the device; the event holds its own copy by now.
    udev_device_unref(dev);
    if (event && notify_) notify_(*event);
  }
}

}  // namespace velmox::hid
