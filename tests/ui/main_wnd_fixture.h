// The main window against the emulated amplifier: a fixture that opens the
// real window on one emulated unit, with private settings, a captured
// diagnostic and device log and recorded message boxes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_log.h"
#include "device/device_registry.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/edit.h"
#include "kit/file_dialog.h"
#include "kit_test_support.h"
#include "model/shell_services.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_wnd.h"

namespace velmox::ui {

using namespace std::chrono_literals;

// Answers the file dialogs from a queue (an empty entry cancels) and
// records what each dialog was asked for.
class ScriptedFileDialogs : public kit::FileDialogProvider {
 public:
  ScriptedFileDialogs() { kit::SetFileDialogProvider(this); }
  ~ScriptedFileDialogs() override { kit::SetFileDialogProvider(nullptr); }
  std::optional<std::filesystem::path> Run(const kit::FileDialogOptions& options) override {
    asked.push_back(options);
    if (answers.empty()) return std::nullopt;
    std::filesystem::path answer = answers.front();
    answers.pop_front();
    if (answer.empty()) return std::nullopt;
    return answer;
  }
  std::deque<std::filesystem::path> answers;
  std::vector<kit::FileDialogOptions> asked;
};

// Runs the test inside a private working folder (the autosave folder and
// the dialogs' start folder are relative to it).
class PrivateWorkingFolder {
 public:
  PrivateWorkingFolder()
      : dir_(*platform::TempDir::Create("wire-cwd")), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~PrivateWorkingFolder() { std::filesystem::current_path(previous_); }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  platform::TempDir dir_;
  std::filesystem::path previous_;
};

class RecordingBoxes : public model::MsgBoxService {
 public:
  int ShowMsgBoxChoice(platform::HWND, std::string_view title, std::string_view text,
                       const std::array<std::string_view, 3>& buttons, int, int) override {
    texts.emplace_back(text);
    titles.emplace_back(title);
    acts.emplace_back(buttons[0]);
    return answer;
  }
  // A warning box is recorded as a box, and its text with the name of its
  // confirm button ("${reset_all_eq_tips} ${reset}") as a warning.
  int ShowWarningChoice(platform::HWND owner, std::string_view title, std::string_view text,
                        const std::array<std::string_view, 3>& buttons, int count,
                        int confirm_width) override {
    warnings.push_back(std::string(text) + " " + std::string(buttons[0]));
    return ShowMsgBoxChoice(owner, title, text, buttons, count, confirm_width);
  }
  // A failure is recorded as a box, and its title with its text
  // ("${amp} ${device_no_answer}") as a failure.
  void ShowFailure(platform::HWND owner, std::string_view title, std::string_view text) override {
    failures.push_back(std::string(title) + " " + std::string(text));
    ShowMsgBoxChoice(owner, title, text, {"${confirm}", "", ""}, 1, 0);
  }
  std::vector<std::string> texts;
  std::vector<std::string> titles;  // of every box, as `texts`
  std::vector<std::string> acts;    // every box's first button, as `texts`
  std::vector<std::string> warnings;
  std::vector<std::string> failures;
  int answer = 1;  // what every box returns (1: confirm)
};

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseProgramSkin();
    dir_ = platform::TempDir::Create("main-wnd");
    ASSERT_TRUE(dir_);
    settings_.emplace(dir_->path());
    previous_runtime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("XDG_RUNTIME_DIR", dir_->path().c_str(), 1);
    CMainWnd::SetRestartOnDisplayChange(false);
    previous_sink_ = device::SetDeviceLogSink([this](std::string_view line) {
      {
        std::lock_guard lock(device_log_mutex_);
        device_log_.emplace_back(line);
      }
      if (on_device_log_) on_device_log_(line);
    });
    device::SetModelChangedFlag(false);
  }
  void TearDown() override {
    if (wnd_) {
      wnd_->DestroyWindow();
      Pump();
      wnd_.reset();
    }
    Pump();
    device::SetDeviceLogSink(previous_sink_);
    if (previous_runtime_.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", previous_runtime_.c_str(), 1);
    }
  }

  CMainWnd& Open() {
    wnd_ = std::make_unique<CMainWnd>(hid_, session_);
    EXPECT_TRUE(OpenMainWindow(*wnd_, "Velmoxtune", model::CurrentModel()));
    return *wnd_;
  }
  CMainWnd& OpenConnected() {
    CMainWnd& wnd = Open();
    EXPECT_TRUE(WaitFor([&] {
      auto* button = wnd.GetPaintManager().FindControl("btnConnect");
      return button && button->GetText() == "${btn_connected}" && !wnd.is_loading_shown();
    }));
    // The read worker posts its last messages after the ones that show the
    // connection: let it finish and deliver them, so a test starts quiet.
    EXPECT_TRUE(WaitFor([&] { return wnd.manager().workers().running() == 0; }));
    Pump();
    return wnd;
  }
  static void Pump() { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); }
  // Until the link's queue has sent everything.
  static void Settle(CMainWnd& wnd) {
    WaitFor([&] { return wnd.manager().link().IsQueueIdle(); });
    Pump();
  }
  // Past every throttle interval, then until the command queue drained.
  static void SettlePastThrottles(CMainWnd& wnd) {
    const auto end = std::chrono::steady_clock::now() + 700ms;
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(WaitFor([&] { return wnd.manager().link().IsQueueIdle(); }));
    Pump();
  }
  // `text` typed into the edit `name` as a user does (clicked into, then
  // keys), then Enter.
  static void TypeAndEnter(kit::WindowImplBase& wnd, std::string_view name, std::string_view text) {
    auto* edit = wnd.GetPaintManager().FindControlAs<kit::CEditUI>(name);
    ASSERT_NE(edit, nullptr) << name;
    kit::testing::TypeInto(wnd, *edit, text);
    kit::testing::Key(wnd, kit::VK_RETURN);
  }
  template <class F>
  static bool WaitFor(F done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool DeviceLogHas(std::string_view text) {
    std::lock_guard lock(device_log_mutex_);
    for (const auto& line : device_log_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void ClearDeviceLog() {
    std::lock_guard lock(device_log_mutex_);
    device_log_.clear();
  }
  static int Count(const std::string& text, std::string_view what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Runs on the logging thread for every device log line, at the moment it is
  // written: a test acts exactly when a worker reaches a step. Set it before
  // the workers start and leave it until they have ended.
  std::function<void(std::string_view)> on_device_log_;
  testing::CapturedLog log_;
  RecordingBoxes boxes_;
  model::ScopedMsgBoxService use_boxes_{boxes_};
  emulator::EmulatedBus bus_;
  emulator::VirtualAmplifier& unit_ = bus_.Add();
  emulator::EmulatorBackend hid_{bus_};
  control::SessionGlobals session_;
  std::unique_ptr<CMainWnd> wnd_;

 private:
  std::optional<platform::TempDir> dir_;
  std::optional<platform::ScopedSettingsFolder> settings_;
  std::string previous_runtime_;
  device::DeviceLogSink previous_sink_;
  std::mutex device_log_mutex_;
  std::vector<std::string> device_log_;
};

}  // namespace velmox::ui
