// HID path texts, the device key rule, the input report length, the plug
// event translation and the start-up backend choice.
#include <gtest/gtest.h>

#include <vector>

#include "hid/backend_choice.h"
#include "hid/device_key.h"
#include "hid/hid_paths.h"
#include "hid/plug_monitor.h"
#include "hid/report_descriptor.h"

namespace velmox::hid {
namespace {

// Checks the text and byte helpers that identify a device, mostly with tables of inputs and
// expected results. Ids and node make up an interface path, and plug events carry the same form of
// path as their name. The device key instead prefers what survives a new node: the serial number,
// then the port. The remaining tests read an input report length from a descriptor and decide
// whether start-up uses the emulator. All inputs are literals, so no device is needed.
TEST(HidPaths, InterfacePathCarriesTheIdsTheMainWindowFiltersOn) {
  std::string path = MakeInterfacePath(0x0483, 0x5750, "/dev/hidraw3");
  EXPECT_EQ(path, "HID#VID_0483&PID_5750#/dev/hidraw3");
  auto parsed = ParseInterfacePath(path);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->vendor_id, 0x0483);
  EXPECT_EQ(parsed->product_id, 0x5750);
  EXPECT_EQ(parsed->node, "/dev/hidraw3");
  // Ids are padded to four digits and written in lower case, so 0x00EF becomes 00ef, while the VID
  // and PID labels stay in capitals.
  EXPECT_EQ(MakeInterfacePath(0xABCD, 0x00EF, "x"), "HID#VID_abcd&PID_00ef#x");
}

TEST(HidPaths, RejectsOtherTexts) {
  // Apart from the empty text and the bare node, each text spoils one detail: an empty node, a G
  // among the hex digits, a dash instead of the ampersand, and lower-case labels.
  for (const char* text : {"", "/dev/hidraw3", "HID#VID_0483&PID_5750#", "HID#VID_04G3&PID_5750#n",
                           "HID#VID_0483-PID_5750#n", "hid#vid_0483&pid_5750#n"}) {
    EXPECT_FALSE(ParseInterfacePath(text)) << text;
  }
}

TEST(HidPaths, ReadsHidrawDevicePaths) {
  // From "1-2.3:1.0/0003:0483:5750.0007/hidraw/hidraw3" the port is the part before the first
  // colon, the ids are 0483 and 5750, and the node is the last component. The uhid row has no USB
  // port and is still accepted, with an empty port. A path that ends in input/input9, or that
  // lacks the component with the ids, is refused.
  struct Case {
    const char* devpath;
    bool ok;
    std::uint16_t vendor, product;
    const char* port;
    const char* node;
  } cases[] = {
      {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.0/0003:0483:5750.0007/hidraw/"
       "hidraw3",
       true, 0x0483, 0x5750, "1-2.3", "hidraw3"},
      {"/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1:1.2/0003:046D:C52B.0001/hidraw/hidraw0", true,
       0x046D, 0xC52B, "3-1", "hidraw0"},
      {"/devices/virtual/misc/uhid/0003:0483:5750.0009/hidraw/hidraw5", true, 0x0483, 0x5750, "",
       "hidraw5"},
      {"/devices/pci0000:00/usb1/1-2/1-2:1.0/0003:0483:5750.0007/input/input9", false, 0, 0, "",
       ""},
      {"hidraw/hidraw3", false, 0, 0, "", ""},
      {"", false, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    auto parsed = ParseHidrawDevpath(c.devpath);
    // Stops the test on a mismatch, so the fields below are read only from a parsed value.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.devpath;
    if (!parsed) continue;
    EXPECT_EQ(parsed->vendor_id, c.vendor) << c.devpath;
    EXPECT_EQ(parsed->product_id, c.product) << c.devpath;
    EXPECT_EQ(parsed->port_path, c.port) << c.devpath;
    EXPECT_EQ(parsed->node_name, c.node) << c.devpath;
  }
}

TEST(DeviceKey, SerialThenPortPathNeverTheNodeAlone) {
  // The serial wins once its blanks are trimmed; if nothing is left, the port is used with "usb-"
  // in front, so 1-2.3 becomes usb-1-2.3. The whole path is the last resort, since its node can
  // change.
  struct Case {
    const char* name;
    std::u16string serial;
    std::string port;
    std::string path;
    std::u16string key;
  } cases[] = {
      {"serial", u"VX-1", "1-2", "HID#VID_0483&PID_5750#/dev/hidraw3", u"VX-1"},
      {"serial with blanks", u"  VX-1\t", "1-2", "p", u"VX-1"},
      {"blank serial falls back to the port", u"   ", "1-2.3", "p", u"usb-1-2.3"},
      {"no serial", u"", "1-2.3", "HID#VID_0483&PID_5750#/dev/hidraw3", u"usb-1-2.3"},
      {"neither: the whole path", u"", "", "HID#VID_0483&PID_5750#/dev/hidraw3",
       u"HID#VID_0483&PID_5750#/dev/hidraw3"},
  };
  for (const Case& c : cases) {
    DeviceInfo info;
    info.serial_number = c.serial;
    info.port_path = c.port;
    info.path = c.path;
    EXPECT_EQ(DeviceKey(info), c.key) << c.name;
  }
}

TEST(DeviceKey, SameUnitOnANewNodeKeepsItsKey) {
  // Neither entry has a serial, so both keys come from port 1-4 and the change from hidraw3 to
  // hidraw7 does not show.
  DeviceInfo before{.path = "HID#VID_0483&PID_5750#/dev/hidraw3", .port_path = "1-4"};
  DeviceInfo after{.path = "HID#VID_0483&PID_5750#/dev/hidraw7", .port_path = "1-4"};
  EXPECT_EQ(DeviceKey(before), DeviceKey(after));
}

TEST(DeviceKey, LongKeysAreCutTheSameWayEveryTime) {
  DeviceInfo info;
  // The B at the very end would appear in the key if the cut kept the tail instead of the front.
  info.serial_number = std::u16string(100, u'A') + u"B";
  EXPECT_EQ(DeviceKey(info), std::u16string(kMaxDeviceKeyLength, u'A'));
}

TEST(ReportDescriptor, InputReportLength) {
  // Vendor page, 64-byte input and output reports without report ids.
  const std::vector<std::uint8_t> unit = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                          0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                                          0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
  // The byte for the report id is counted even though this descriptor declares no ids.
  EXPECT_EQ(InputReportLengthFromDescriptor(unit), 65) << "64 bytes and the report id";

  // Two input reports with ids: 8 and 32 bytes, the longer counts.
  const std::vector<std::uint8_t> two_ids = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85,
                                             0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x85,
                                             0x02, 0x95, 0x20, 0x81, 0x02, 0xC0};
  // Lengths are compared per report id, not added up: the longer one, 32, plus the id byte gives
  // 33.
  EXPECT_EQ(InputReportLengthFromDescriptor(two_ids), 33);

  // Output reports do not count, so a descriptor without an input report gives -1.
  const std::vector<std::uint8_t> output_only = {0x75, 0x08, 0x95, 0x40, 0x91, 0x02};
  EXPECT_EQ(InputReportLengthFromDescriptor(output_only), -1);
  // Ends in the middle of an item, which must give -1 like the empty descriptor below.
  const std::vector<std::uint8_t> truncated = {0x75, 0x08, 0x96, 0x40};
  EXPECT_EQ(InputReportLengthFromDescriptor(truncated), -1);
  EXPECT_EQ(InputReportLengthFromDescriptor({}), -1);
}

TEST(PlugEvents, UdevEventsBecomeArrivalAndRemoval) {
  const char* devpath = "/devices/pci0000:00/usb1/1-2/1-2:1.0/0003:0483:5750.0007/hidraw/hidraw3";
  auto add = PlugEventFromUevent("add", devpath, "/dev/hidraw3", 0x0483, 0x5750);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(add->interface_name, u"HID#VID_0483&PID_5750#/dev/hidraw3");
  // With an empty node argument the name is built from the last component of devpath, hidraw3,
  // under /dev/.
  auto remove = PlugEventFromUevent("remove", devpath, "", 0x0483, 0x5750);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(remove->interface_name, u"HID#VID_0483&PID_5750#/dev/hidraw3")
      << "a removal names the node from the kernel's path when udev has none";

  EXPECT_FALSE(PlugEventFromUevent("change", devpath, "/dev/hidraw3", 0x0483, 0x5750));
  // The ids passed in are the ones wanted; they are compared with those in devpath, which has
  // 0483.
  EXPECT_FALSE(PlugEventFromUevent("add", devpath, "/dev/hidraw3", 0x046D, 0x5750))
      << "another vendor";
  EXPECT_FALSE(PlugEventFromUevent("add", "/devices/virtual/tty/tty0", "", 0x0483, 0x5750));
}

TEST(BackendChoice, EmulatorBySwitchOrEnvironment) {
  // The switch counts at any position but must match as a whole, so "--emulated-device=no" does
  // not select the emulator. A null env stands for an unset variable; of the values tried,
  // "emulator" alone selects it.
  struct Case {
    std::vector<const char*> args;
    const char* env;
    bool emulated;
  } cases[] = {
      {{}, nullptr, false},
      {{"--emulated-device"}, nullptr, true},
      {{"/install_font", "--emulated-device"}, nullptr, true},
      {{}, "emulator", true},
      {{}, "hardware", false},
      {{}, "", false},
      {{"--emulated-device=no"}, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WantsEmulatedDevice(c.args, c.env), c.emulated)
        << (c.args.empty() ? "" : c.args.back()) << " / " << (c.env ? c.env : "(unset)");
  }
}

}  // namespace
}  // namespace velmox::hid
