// Fixture of the effect window tests: a controller whose link is open on one
// emulated unit with command control on, a model with every effect window
// switched on, the program's skin, and helpers that work a window as the
// user does (typing, keys, clicks, slider moves) while the launcher runs it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "dialog_driver.h"
#include "dialogs/effect_window.h"
#include "dialogs/register_dialogs.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/edit.h"
#include "kit/slider.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "model/shell_services.h"
#include "platform/messages.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"
#include "ui_test_support.h"

namespace velmox::dialogs::testing {

using namespace std::chrono_literals;

// The compiled-in model with every effect window's switch on (the noise
// threshold's off, as the compiled-in model has it).
inline model::ModelConfig EffectModel() {
  model::ModelConfig m = EveryWindowModel();
  m.mENABLE_NOISE_THRESHOLD = false;
  return m;
}

// The writes `unit` received since its recorder was last cleared, as
// "group/command: payload" (payload bytes in hex); the recorder is cleared.
inline std::vector<std::string> TakeWrites(emulator::VirtualAmplifier& unit) {
  std::vector<std::string> out;
  for (const emulator::Frame& f : unit.Recorder().Received()) {
    if (f.op != device::OP_SET) continue;
    std::string line = std::to_string(f.group) + "/" + std::to_string(f.command) + ":";
    char hex[4];
    for (std::uint8_t b : f.payload) {
      std::snprintf(hex, sizeof hex, " %02X", b);
      line += hex;
    }
    out.push_back(line);
  }
  unit.Recorder().Clear();
  return out;
}

// Message boxes answered without a window, their texts kept.
using Boxes = ui::RecordingBoxes;

// What the user does in an open window.
class User {
 public:
  explicit User(EffectWindow& w) : w_(w), pm_(w.pm()) {}
  template <class T = kit::CControlUI>
  T& Get(const std::string& name) {
    T* c = pm_.FindControlAs<T>(name);
    if (!c) {
      ADD_FAILURE() << "no control " << name;
      std::abort();
    }
    return *c;
  }
  // `text` typed into the edit as keys: clicked into first when it has no
  // focus, so the focus arriving selects what it shows and typing replaces it.
  void Type(const std::string& edit, const std::string& text) {
    kit::testing::TypeInto(w_, Get<kit::CEditUI>(edit), text);
  }
  void Enter(const std::string& edit, const std::string& text) {
    Type(edit, text);
    kit::testing::Key(w_, kit::VK_RETURN);
  }
  void Key(kit::WPARAM vk) { kit::testing::Key(w_, vk); }
  void Click(const std::string& name) {
    if (name == "closebtn" || name == "cancel_btn" || name == "confirm_btn" || name == "third_btn")
      closed = true;
    auto& c = Get(name);
    kit::testing::Click(w_, kit::testing::Centre(c));
  }
  // The slider moved to `value` and released.
  void Slide(const std::string& slider, int value) {
    auto& s = Get<kit::CSliderUI>(slider);
    s.SetValue(value);
    pm_.SendNotify(&s, "valuechanged");
  }
  std::string Text(const std::string& name) { return Get(name).GetText(); }
  int Position(const std::string& slider) { return Get<kit::CSliderUI>(slider).GetValue(); }
  std::string Focused() { return pm_.GetFocus() ? pm_.GetFocus()->GetName() : ""; }
  EffectWindow& window() { return w_; }
  bool closed = false;  // a click that closes the window was made

 private:
  EffectWindow& w_;
  kit::CPaintManagerUI& pm_;
};

using Launcher = kit::UINT (*)(kit::HWND, control::EqualizerManager&);

class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::UseProgramSkin();
    RegisterDialogWindows();
    NewManager();
  }
  void TearDown() override {
    EffectWindow::SetOpenHookForTest(nullptr);
    manager.reset();
    model_.reset();
  }
  // A controller on the unit under `m` (the effect model by default).
  void NewManager(const model::ModelConfig& m = EffectModel()) {
    manager.reset();
    model_.reset();
    model_.emplace(std::vector<model::ModelConfig>{m});
    manager = std::make_unique<control::EqualizerManager>(backend, session);
    manager->Init(nullptr, {});
    device::DeviceProtocol& link = manager->link();
    link.OpenUSBHIDDevice(bus.PathOf(unit));
    ASSERT_TRUE(link.IsDeviceOpen());
    ASSERT_TRUE(link.HandshakeConnect(0));
    link.EnableCmdCtrl();
    Drain();
    unit.Recorder().Clear();
  }
  // Runs `launcher` with `work` done in the open window; the window's result.
  kit::UINT Run(Launcher launcher, const std::function<void(User&)>& work) {
    EffectWindow::SetOpenHookForTest([&](EffectWindow& w) {
      User user(w);
      work(user);
      if (!user.closed) user.Click("closebtn");
    });
    const kit::UINT result = launcher({}, *manager);
    EffectWindow::SetOpenHookForTest(nullptr);
    Drain();
    return result;
  }
  // Until the link's queue has sent everything.
  void Drain() {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      platform::MessageLoop::ForCurrentThread().RunUntilIdle();
      if (manager->link().IsQueueIdle()) break;
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(manager->link().IsQueueIdle());
  }
  // The writes the unit received since the last call: "group/command: payload".
  std::vector<std::string> Writes() { return TakeWrites(unit); }
  model::Profile& profile() { return manager->profile(); }

  Boxes boxes;
  model::ScopedMsgBoxService use_boxes{boxes};
  std::optional<model::ScopedModelTableForTest> model_;
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  control::SessionGlobals session;
  std::unique_ptr<control::EqualizerManager> manager;
};

}  // namespace velmox::dialogs::testing
