// The emulated bus: several units, plug messages, re-enumeration, and the
// HID backend over it.
#include <gtest/gtest.h>

#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "hid/device_change.h"
#include "hid/device_key.h"
#include "wire_bytes.h"

namespace velmox::emulator {
namespace {

using testing::Host;
using testing::Wire;

// The defaulted equality lets the tests compare whole event lists, order included.
struct Event {
  platform::WPARAM event;
  std::string name;
  friend bool operator==(const Event&, const Event&) = default;
};

class BusTest : public ::testing::Test {
 protected:
  // The callback runs within the call that changes the bus, so a test can look at the events right
  // after it. Names are narrowed character by character, which is enough for the ASCII node paths
  // compared here.
  BusTest()
      : bus([this](platform::WPARAM event, const std::u16string& name) {
          events.push_back({event, std::string(name.begin(), name.end())});
        }) {}

  // Declared before the bus, so built before it and destroyed after it: the callback writes here
  // as long as the bus exists.
  std::vector<Event> events;
  EmulatedBus bus;
};

// Serial and port are what the device key rests on: the serial where there is one, otherwise
// "usb-" and the port path.
AmplifierConfig Unit(std::u16string serial, std::string port) {
  AmplifierConfig c;
  c.serial_number = std::move(serial);
  c.port_path = std::move(port);
  return c;
}

// Add plugs the unit in at once, which raises the first arrival. The unit object survives the
// unplugging, has an empty path meanwhile, and is plugged in again through the same reference.
TEST_F(BusTest, PlugAndUnplugRaiseArrivalAndRemoval) {
  VirtualAmplifier& unit = bus.Add();
  std::string path = bus.PathOf(unit);
  EXPECT_EQ(path, "HID#VID_0483&PID_5750#emulator/hidraw1");
  bus.Unplug(unit);
  EXPECT_EQ(bus.PathOf(unit), "");
  bus.Plug(unit);
  EXPECT_EQ(events, (std::vector<Event>{
                        {hid::DBT_DEVICEARRIVAL, path},
                        {hid::DBT_DEVICEREMOVECOMPLETE, path},
                        {hid::DBT_DEVICEARRIVAL, "HID#VID_0483&PID_5750#emulator/hidraw2"}}))
      << "a unit plugged in again gets a new node";
}

// 03 8F reboots and 03 90 resets to factory state. The restart waits until the host has read the
// acknowledgement, because the old handle is dead afterwards and could no longer deliver it.
TEST_F(BusTest, RebootAndFactoryResetReEnumerateAfterTheAnswer) {
  for (const char* command : {"03 8F BB", "03 90 BB"}) {
    events.clear();
    VirtualAmplifier& unit = bus.Add();
    unit.WithState([](AmplifierState& s) { s.valid_mask = 1; });
    std::string old_path = bus.PathOf(unit);
    // Drops the arrival that Add raised, since the whole list is compared below.
    events.clear();
    Host host(unit);
    host.Send(command);
    EXPECT_TRUE(unit.IsAttached()) << command << ": still there until the answer is read";
    EXPECT_FALSE(host.Read().empty()) << command << ": the answer";
    std::string new_path = bus.PathOf(unit);
    EXPECT_NE(new_path, old_path) << command;
    EXPECT_EQ(events, (std::vector<Event>{{hid::DBT_DEVICEREMOVECOMPLETE, old_path},
                                          {hid::DBT_DEVICEARRIVAL, new_path}}))
        << command;
    // Host shows a failed read as the single byte FF, distinct from the empty result for nothing
    // to read. A handle opened on the old node does not follow the unit to the new one.
    EXPECT_EQ(host.Read(), std::vector<std::uint8_t>{0xFF}) << "the old handle is dead";
    std::uint16_t mask = 0;
    unit.WithState([&](AmplifierState& s) { mask = s.valid_mask; });
    EXPECT_EQ(mask, std::string(command) == "03 90 BB" ? 0 : 1)
        << command << ": only a factory reset forgets the scenes";
  }
}

// Closing the handle releases the restart just as reading the answer does, so it happens at the
// end of the inner block. Otherwise a program that sends the reboot and leaves would keep the unit
// waiting.
TEST_F(BusTest, RebootGoesAheadWhenItsAnswerIsClosedUnread) {
  VirtualAmplifier& unit = bus.Add();
  std::string old_path = bus.PathOf(unit);
  {
    Host host(unit);
    host.Send("03 8F BB");
  }  // the handle is closed without reading the acknowledgement
  EXPECT_TRUE(unit.IsAttached());
  EXPECT_NE(bus.PathOf(unit), old_path) << "the unit restarted on a new node";
}

TEST_F(BusTest, ReEnumeratedUnitKeepsItsDeviceKey) {
  EmulatorBackend backend(bus);
  // Both references are used after the second Add and across the restarts, so the bus must keep
  // its units at fixed addresses.
  VirtualAmplifier& with_serial = bus.Add(Unit(u"SN-1", "1-2"));
  VirtualAmplifier& without = bus.Add(Unit(u"", "1-3.4"));
  auto keys = [&] {
    std::vector<std::u16string> out;
    for (const auto& info : backend.Enumerate(hid::kVendorId, hid::kProductId)) {
      out.push_back(hid::DeviceKey(info));
    }
    return out;
  };
  auto before = keys();
  EXPECT_EQ(before, (std::vector<std::u16string>{u"SN-1", u"usb-1-3.4"}));
  // Each restart moves a unit to a new node, so a key derived from the node path would change
  // here.
  for (VirtualAmplifier* unit : {&with_serial, &without}) {
    Host host(*unit);
    host.Send("03 8F BB");
    host.Read();
  }
  EXPECT_EQ(keys(), before);
}

TEST_F(BusTest, SeveralUnitsAnswerEachForItself) {
  AmplifierConfig a = Unit(u"A", "1-1");
  AmplifierConfig b = Unit(u"B", "1-2");
  b.model = 47;
  bus.Add(a);
  bus.Add(b);
  EmulatorBackend backend(bus);
  auto list = backend.Enumerate(hid::kVendorId, hid::kProductId);
  ASSERT_EQ(list.size(), 2u);
  std::vector<std::uint8_t> models;
  for (const auto& info : list) {
    auto device = backend.Open(info.path);
    ASSERT_NE(device, nullptr);
    device->Write(testing::OutputReport(Wire("03 08 BB 00 00 00 00 00")));
    std::vector<std::uint8_t> reply(65);
    // A zero timeout is enough because the answer is already queued when Write returns.
    ASSERT_GT(device->Read(reply, platform::Millis{0}), 0);
    // No report id precedes the frame in the buffer: AA 55 08 03 08 DD F1 fill bytes 0 to 6, and
    // byte 7 is the model, 59 hex being 89.
    models.push_back(reply[7]);
  }
  EXPECT_EQ(models, (std::vector<std::uint8_t>{89, 47}));
  EXPECT_TRUE(backend.Enumerate(0x1234, 0x5678).empty());
}

TEST_F(BusTest, BackendDevicesBehaveLikeHidHandles) {
  AmplifierConfig config = Unit(u"SN-9", "2-1");
  VirtualAmplifier& unit = bus.Add(config);
  EmulatorBackend backend(bus);
  auto device = backend.Open(bus.PathOf(unit));
  ASSERT_NE(device, nullptr);
  std::u16string text;
  EXPECT_TRUE(device->Manufacturer(text));
  EXPECT_EQ(text, config.manufacturer);
  EXPECT_TRUE(device->Product(text));
  EXPECT_TRUE(device->SerialNumber(text));
  EXPECT_EQ(text, u"SN-9");
  EXPECT_FALSE(device->IndexedString(1, text)) << "as on hidraw";
  EXPECT_EQ(device->InputReportLength(), 65);
  EXPECT_EQ(device->SetNonBlocking(true), 0);
  std::vector<std::uint8_t> buffer(65);
  // Zero means nothing has arrived. Callers must keep it apart from -1, which the same read gives
  // once the unit is unplugged below.
  EXPECT_EQ(device->Read(buffer, platform::Millis{0}), 0) << "nothing to read yet";
  EXPECT_EQ(device->CancelRead(buffer), 0) << "nothing pending to collect";

  bus.Unplug(unit);
  EXPECT_EQ(device->Write(testing::OutputReport(Wire("03 93 BB"))), -1);
  EXPECT_EQ(device->Read(buffer, platform::Millis{0}), -1);
  EXPECT_FALSE(device->LastError().empty());
  EXPECT_FALSE(device->SerialNumber(text)) << "a vanished unit answers no string";
}

// What a test asks to know that a program has let go of the unit.
TEST_F(BusTest, TheUnitCountsTheHandlesOpenOnIt) {
  // Each Open counts, even two on the same path. After the unplugging the count is zero although
  // `second` still exists, so it does not simply count device objects.
  VirtualAmplifier& unit = bus.Add(Unit(u"SN-7", "2-2"));
  EmulatorBackend backend(bus);
  EXPECT_EQ(unit.OpenPorts(), 0);
  auto first = backend.Open(bus.PathOf(unit));
  auto second = backend.Open(bus.PathOf(unit));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(unit.OpenPorts(), 2);
  first.reset();
  EXPECT_EQ(unit.OpenPorts(), 1) << "a handle closes when it goes";
  bus.Unplug(unit);
  EXPECT_EQ(unit.OpenPorts(), 0) << "an unplugged unit holds no handle open";
}

// The first path is well formed but names a node no unit has; the failed open gives a null device
// and leaves an error text.
TEST_F(BusTest, OpenFailsCleanlyOnABadPath) {
  EmulatorBackend backend(bus);
  EXPECT_EQ(backend.Open("HID#VID_0483&PID_5750#emulator/hidraw99"), nullptr);
  EXPECT_FALSE(backend.LastError().empty());
  EXPECT_EQ(backend.Open(""), nullptr);
}

// The device still opens; the failure shows in each string call.
TEST_F(BusTest, UnreadableStrings) {
  AmplifierConfig config;
  config.strings_readable = false;
  VirtualAmplifier& unit = bus.Add(config);
  EmulatorBackend backend(bus);
  auto device = backend.Open(bus.PathOf(unit));
  std::u16string text;
  EXPECT_FALSE(device->Manufacturer(text));
  EXPECT_FALSE(device->Product(text));
  EXPECT_FALSE(device->SerialNumber(text));
}

// Vanish is called on the unit, not the bus, yet the bus must raise the removal and stop listing
// it.
TEST_F(BusTest, VanishedUnitIsRemovedUntilPluggedAgain) {
  VirtualAmplifier& unit = bus.Add();
  std::string path = bus.PathOf(unit);
  events.clear();
  unit.Vanish();
  EXPECT_EQ(events, (std::vector<Event>{{hid::DBT_DEVICEREMOVECOMPLETE, path}}));
  EmulatorBackend backend(bus);
  // Zero for both ids matches any unit, as the count of one after Plug confirms, so an empty list
  // here means the unit is gone.
  EXPECT_TRUE(backend.Enumerate(0, 0).empty());
  bus.Plug(unit);
  EXPECT_EQ(backend.Enumerate(0, 0).size(), 1u);
}

}  // namespace
}  // namespace velmox::emulator
