// Fixture of the device link tests: a fake backend with one unit and the
// device layer's log lines captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_log.h"
#include "device/device_protocol.h"
#include "tests/device/device_log_capture.h"
#include "tests/device/fake_unit.h"

namespace velmox::device::testing {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { log_.Install(); }
  void TearDown() override { log_.Restore(); }

  bool Logged(std::string_view line) const { return log_.Logged(line); }
  bool LoggedContaining(std::string_view text) const { return log_.LoggedContaining(text); }
  std::vector<std::string> LogLines() const { return log_.Lines(); }

  // A link on the heap: ThreadSanitizer forgets the locks of freed heap
  // memory, but not of a stack frame, so links of successive tests at the same
  // stack address would look like one link taking its locks in both orders.
  std::unique_ptr<DeviceProtocol> NewLink() { return std::make_unique<DeviceProtocol>(backend); }

  // Opens the unit.
  void Connect(DeviceProtocol& link) {
    link.OpenUSBHIDDevice(unit->info().path);
    ASSERT_TRUE(link.IsDeviceOpen());
  }

  FakeBackend backend;
  std::shared_ptr<FakeUnit> unit = backend.AddUnit("/dev/hidraw1", u"SN-0001");

 private:
  DeviceLogCapture log_;
};

}  // namespace velmox::device::testing
