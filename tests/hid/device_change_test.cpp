// Plug messages reach the windows registered for them, as WM_DEVICECHANGE
// with a device-interface record.
#include "hid/device_change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmox::hid {
namespace {

using platform::Message;

// Windows log the device-change messages they receive, and the tests compare these logs with what
// was broadcast. A broadcast only posts, and returns how many windows it posted to; the messages
// are handled when the thread's loop runs. A registration ends either by unregistering its handle
// or with the destruction of its window.
struct PlugMessage {
  platform::WPARAM event;
  std::uint32_t type;
  std::u16string name;
  friend bool operator==(const PlugMessage&, const PlugMessage&) = default;
};

class PlugWindow : public platform::MessageHandler {
 public:
  // Does not register itself, so a test can leave one window out and hold the handles of the
  // others.
  PlugWindow() : hwnd(platform::CreateWindowHandle(*this)) {}
  ~PlugWindow() override { platform::DestroyWindowHandle(hwnd); }

  platform::LRESULT HandleMessage(Message& message) override {
    if (message.message != platform::WM_DEVICECHANGE) return 0;
    auto* record = message.RecordAs<DEV_BROADCAST_DEVICEINTERFACE>();
    // A missing record is logged as type 0 with an empty name, which the expected list then
    // rejects.
    received.push_back(
        {message.wParam, record ? record->dbcc_devicetype : 0u, record ? record->dbcc_name : u""});
    return 1;
  }

  std::vector<PlugMessage> received;
  platform::HWND hwnd;
};

TEST(DeviceChange, RegisteredWindowsGetArrivalAndRemoval) {
  PlugWindow first, second, unregistered;
  HDEVNOTIFY a = RegisterDeviceNotification(first.hwnd);
  HDEVNOTIFY b = RegisterDeviceNotification(second.hwnd);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  const std::u16string name = u"HID#VID_0483&PID_5750#/dev/hidraw3";
  // Two, not three: the unregistered window is not counted.
  EXPECT_EQ(BroadcastDeviceChange(DBT_DEVICEARRIVAL, name), 2);
  EXPECT_EQ(BroadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE, name), 2);
  // Both broadcasts are still queued here; the loop delivers them in the order they were posted.
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();

  const std::vector<PlugMessage> expected = {
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, name},
      {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, name}};
  EXPECT_EQ(first.received, expected);
  EXPECT_EQ(second.received, expected);
  EXPECT_TRUE(unregistered.received.empty());

  EXPECT_TRUE(UnregisterDeviceNotification(a));
  EXPECT_FALSE(UnregisterDeviceNotification(a)) << "only once";
  // One registration has ended, so the count drops from 2 to 1 while the other window stays
  // served.
  EXPECT_EQ(BroadcastDeviceChange(DBT_DEVICEARRIVAL, name), 1);
  EXPECT_TRUE(UnregisterDeviceNotification(b));
}

TEST(DeviceChange, DestroyedWindowsAreDroppedNotPostedTo) {
  HDEVNOTIFY handle;
  {
    // The inner scope destroys the window while its registration handle lives on outside.
    PlugWindow gone;
    handle = RegisterDeviceNotification(gone.hwnd);
  }
  EXPECT_EQ(BroadcastDeviceChange(DBT_DEVICEARRIVAL, u"x"), 0);
  EXPECT_FALSE(UnregisterDeviceNotification(handle)) << "the registration went with the window";
  // Without a window there is nothing to register, and the returned handle tests as false.
  EXPECT_FALSE(RegisterDeviceNotification(platform::HWND{}));
}

}  // namespace
}  // namespace velmox::hid
