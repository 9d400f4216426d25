// An emulated run: start-up picks the emulator, and a plug, an unplug and a
// re-enumeration reach the main window as WM_DEVICECHANGE messages.
#include <gtest/gtest.h>

#include <vector>

#include "emulator/startup_backend.h"
#include "hid/device_change.h"
#include "wire_bytes.h"

namespace velmox::emulator {
namespace {

// Runs the emulator as start-up would create it and logs the plug messages that reach a registered
// window. Changes on the bus are posted as messages, so the log stays empty until Take runs this
// thread's message loop. Each step therefore changes the bus first, then calls Take and compares
// the events with the paths in order.
struct Seen {
  platform::WPARAM event;
  std::u16string name;
  friend bool operator==(const Seen&, const Seen&) = default;
};

class MainWindow : public platform::MessageHandler {
 public:
  MainWindow()
      : hwnd(platform::CreateWindowHandle(*this)), notify(hid::RegisterDeviceNotification(hwnd)) {}
  ~MainWindow() override {
    // The registration is given back while its window still exists.
    hid::UnregisterDeviceNotification(notify);
    platform::DestroyWindowHandle(hwnd);
  }
  platform::LRESULT HandleMessage(platform::Message& m) override {
    if (m.message == platform::WM_DEVICECHANGE) {
      auto* record = m.RecordAs<hid::DEV_BROADCAST_DEVICEINTERFACE>();
      // A message without a device-interface record is logged with an empty name, so it fails the
      // comparison instead of crashing.
      seen.push_back({m.wParam, record ? record->dbcc_name : u""});
    }
    return 0;
  }
  std::vector<Seen> Take() {
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    // Emptying the log here lets the next Take return only what happened since this one.
    return std::exchange(seen, {});
  }

  // Must stay declared before notify: members are initialised in declaration order, and the
  // registration needs this handle.
  platform::HWND hwnd;
  hid::HDEVNOTIFY notify;
  std::vector<Seen> seen;
};

std::u16string Wide(const std::string& s) {
  // Copies character by character, which is right for ASCII text only.
  return {s.begin(), s.end()};
}

TEST(EmulatedRun, StartsWithOneUnitAndRaisesPlugMessages) {
  const char* args[] = {"--emulated-device"};
  StartupDevices devices = CreateStartupDevices(args);
  ASSERT_TRUE(devices.emulated);
  ASSERT_TRUE(devices.bus);
  auto listed = devices.backend->Enumerate(hid::kVendorId, hid::kProductId);
  ASSERT_EQ(listed.size(), 1u);

  // Created after the first unit is listed, so that unit's own arrival is not in the log.
  MainWindow window;
  VirtualAmplifier& second = devices.bus->Add(AmplifierConfig{.serial_number = u"SECOND"});
  std::string plugged = devices.bus->PathOf(second);
  devices.bus->Unplug(second);
  EXPECT_EQ(window.Take(), (std::vector<Seen>{{hid::DBT_DEVICEARRIVAL, Wide(plugged)},
                                              {hid::DBT_DEVICEREMOVECOMPLETE, Wide(plugged)}}));

  // The first unit reboots: it leaves and comes back on a new node.
  VirtualAmplifier& first = *devices.bus->Find(listed[0].path);
  auto device = devices.backend->Open(listed[0].path);
  ASSERT_NE(device, nullptr);
  device->Write(testing::OutputReport(testing::Wire("03 8F BB")));
  std::vector<std::uint8_t> ack(65);
  // The reply to the reboot command still comes through the old handle; the next read on it fails.
  EXPECT_GT(device->Read(ack, platform::Millis{0}), 0);
  EXPECT_EQ(window.Take(),
            (std::vector<Seen>{{hid::DBT_DEVICEREMOVECOMPLETE, Wide(listed[0].path)},
                               {hid::DBT_DEVICEARRIVAL, Wide(devices.bus->PathOf(first))}}));
  EXPECT_EQ(device->Read(ack, platform::Millis{0}), -1) << "the old handle is gone";
}

}  // namespace
}  // namespace velmox::emulator
