// The hidapi backend on a machine without the unit.
#include "hid/hidapi_backend.h"

#include <gtest/gtest.h>

namespace velmox::hid {
namespace {

TEST(HidapiBackend, EnumeratesNothingWithoutAUnit) {
  HidapiBackend backend;
  for (const DeviceInfo& info : backend.Enumerate(kVendorId, kProductId)) {
    // Only a real unit plugged into this machine can show up here.
    EXPECT_EQ(info.vendor_id, kVendorId);
    EXPECT_EQ(info.product_id, kProductId);
  }
  EXPECT_TRUE(backend.Enumerate(0x0001, 0x0001).empty());
}

TEST(HidapiBackend, FailsCleanlyOnABadPath) {
  HidapiBackend backend;
  for (const char* path : {"", "HID#VID_0483&PID_5750#/dev/velmox-no-such-node",
                           "/dev/velmox-no-such-node", "HID#VID_0483&PID_5750#"}) {
    EXPECT_EQ(backend.Open(path), nullptr) << path;
    EXPECT_FALSE(backend.LastError().empty()) << path;
  }
}

}  // namespace
}  // namespace velmox::hid
