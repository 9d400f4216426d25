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
#include "tests/device/fake_unit.h"

namespace velmox::device::testing {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_sink_ = SetDeviceLogSink([this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override { SetDeviceLogSink(previous_sink_); }

  bool Logged(std::string_view line) const {
    std::lock_guard lock(log_mutex_);
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }
  bool LoggedContaining(std::string_view text) const {
    std::lock_guard lock(log_mutex_);
    return std::any_of(log_.begin(), log_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::vector<std::string> LogLines() const {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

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
  mutable std::mutex log_mutex_;
  std::vector<std::string> log_;
  DeviceLogSink previous_sink_;
};

}  // namespace velmox::device::testing
