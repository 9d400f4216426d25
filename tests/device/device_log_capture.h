// The device layer's log lines captured for a test: Install() in SetUp,
// Restore() in TearDown. Lines arrive from any thread.
#pragma once

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_log.h"

namespace velmox::device::testing {

class DeviceLogCapture {
 public:
  void Install() {
    previous_sink_ = SetDeviceLogSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  void Restore() { SetDeviceLogSink(previous_sink_); }

  // True when a whole line equals `line` (its newline included).
  bool Logged(std::string_view line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  bool LoggedContaining(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Prints the lines containing `text`, for a failing test's output.
  void Print(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const std::string& l : lines_) {
      if (l.find(text) != std::string::npos) std::printf("%s", l.c_str());
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  DeviceLogSink previous_sink_;
};

}  // namespace velmox::device::testing
