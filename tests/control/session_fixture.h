// Fixture of the session tests: emulated units on a bus, a main window whose
// messages go to the controller, a fake main page and the log lines
// captured. The test thread is the UI thread; Pump() runs its messages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "device/device_registry.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "tests/control/fake_view.h"
#include "tests/device/device_log_capture.h"

namespace velmox::control::testing {

// Routes the main window's messages to the controller, as the main window does.
class SessionRouter : public platform::MessageHandler {
 public:
  EqualizerManager* manager = nullptr;
  std::vector<platform::UINT> seen;  // every message number, in order
  platform::LRESULT HandleMessage(platform::Message& message) override {
    seen.push_back(message.message);
    if (manager) manager->HandleSessionMessage(message);
    return 0;
  }
  int Count(platform::UINT message) const {
    return static_cast<int>(std::count(seen.begin(), seen.end(), message));
  }
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Install();
    device::DeviceRegistry::Instance().Clear();
    device::SetModelChangedFlag(false);
    settings_dir_ = platform::TempDir::Create("session-test");
    settings_.emplace(settings_dir_->path());
    view.controls = {"btn_lock_output", "slider_main_volume", "btn_devices", "edit_device_name"};
    window = platform::CreateWindowHandle(router);
  }

  void TearDown() override {
    DestroyManager();
    platform::DestroyWindowHandle(window);
    settings_.reset();
    log_.Restore();
  }

  // A controller bound to the fake view and the window (on the heap, for
  // ThreadSanitizer: see tests/device/link_test_support.h).
  EqualizerManager& NewManager() {
    DestroyManager();
    manager = std::make_unique<EqualizerManager>(backend, session);
    manager->Init(&view, window);
    router.manager = manager.get();
    return *manager;
  }
  void DestroyManager() {
    router.manager = nullptr;
    manager.reset();
    Pump();
  }

  // Runs the UI thread's messages once.
  void Pump() { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); }
  // Runs messages until `done` holds (false after `limit` of real time).
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Pump();
    return done();
  }
  // Runs messages until no worker and no recovery thread runs and nothing is
  // left to do (a recovery thread posts its last messages after its result).
  void Settle() {
    PumpUntil([this] {
      return !manager ||
             (manager->workers().running() == 0 && !manager->recovery_thread_running.load());
    });
    Pump();
  }

  // Lists the units, selects the first and starts connecting it; the
  // connection goes on in the controller's worker.
  void StartConnectFirst(bool show_error = true) {
    manager->UpdateDeviceList();
    manager->SelectFirstDevice();
    manager->ConnectDSP(show_error);
  }
  // Lists the units, selects the first and connects; true once connected.
  bool ConnectFirst() {
    StartConnectFirst();
    const bool connected =
        PumpUntil([this] { return view.button == ConnectButtonState::kConnected; });
    Settle();
    return connected;
  }

  void DumpLog(std::string_view text) const { log_.Print(text); }
  bool Logged(std::string_view line) const { return log_.Logged(line); }
  bool LoggedContaining(std::string_view text) const { return log_.LoggedContaining(text); }

  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  SessionGlobals session;
  FakeView view;
  SessionRouter router;
  platform::HWND window;
  std::unique_ptr<EqualizerManager> manager;

 private:
  device::testing::DeviceLogCapture log_;
  std::optional<platform::TempDir> settings_dir_;
  std::optional<platform::ScopedSettingsFolder> settings_;
};

}  // namespace velmox::control::testing
