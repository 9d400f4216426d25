// The forced update window with a connected session: the MCU image, the DSP
// flash image and the factory reset, one after the other across the unit's
// restarts, ending with the unit answering in its application.
#include <gtest/gtest.h>

#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "emulator/upgrade_loader.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "service/force_update_wnd.h"
#include "tests/control/session_fixture.h"
#include "tests/device/firmware_fixtures.h"
#include "tests/service/firmware_fixture.h"
#include "ui_test_support.h"

namespace velmox::service {
namespace {

using device::testing::MakeMcuImage;
using device::testing::Pattern;

// Puts the window on a live session: the HID model table is swapped in around the session
// fixture's own set-up and tear-down, and each test hands the window the session's manager
// together with that manager's link, so both work on the same unit.
class ForceSessionTest : public control::testing::SessionTest {
 protected:
  void SetUp() override {
    ui::testing::UseProgramSkin();
    model_.emplace(std::vector<model::ModelConfig>{testing::HidModel()});
    control::testing::SessionTest::SetUp();
  }
  void TearDown() override {
    // Reverse order of SetUp: the session ends while the model table it ran with is still in
    // place.
    control::testing::SessionTest::TearDown();
    model_.reset();
  }
  std::optional<model::ScopedModelTableForTest> model_;
  std::optional<platform::TempDir> dir = platform::TempDir::Create("force-session");
};

// While the window is open the device combo takes no other unit; closing
// the window leaves the combo as it found it.
TEST_F(ForceSessionTest, the_device_combo_is_locked_while_the_window_is_open) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  // Both starting states are needed: with only the enabled one, a window that simply enabled the
  // combo on closing would pass.
  for (const bool enabled_before : {true, false}) {
    SCOPED_TRACE(enabled_before ? "enabled before" : "disabled before");
    view.device_combo_enabled = enabled_before;
    CForceUpdateWnd w;
    w.SetDevice(&manager->link());
    w.SetManager(manager.get());
    ASSERT_TRUE(w.Open({}));
    EXPECT_FALSE(view.device_combo_enabled);
    kit::CControlUI* close = w.GetPaintManager().FindControl("closebtn");
    ASSERT_NE(close, nullptr);
    kit::testing::Click(w, kit::testing::Centre(*close));
    Pump();
    ASSERT_EQ(w.GetHWND(), platform::HWND{}) << "the window closed";
    EXPECT_EQ(view.device_combo_enabled, enabled_before);
  }
}

TEST_F(ForceSessionTest, mcu_then_flash_then_factory_reset_across_restarts) {
  emulator::EmulatedLoader loader(unit);
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  // Short pauses keep the reconnects after the restarts well inside the 30 second limit below.
  manager->reset_settle_pause = platform::Millis(20);
  manager->reconnect_pause = platform::Millis(20);
  manager->reconnect_confirm_pause = platform::Millis(20);
  const auto mcu = dir->path() / "m89_MCU_UPG.BIN";
  const auto flash = dir->path() / "m89_FLASH_UPG.BIN";
  device::testing::WriteBytes(mcu, MakeMcuImage({.payload = Pattern(100)}));
  // The same builder makes both images; part = 2 makes this one the flash image.
  device::testing::WriteBytes(flash, MakeMcuImage({.part = 2, .payload = Pattern(120, 9)}));
  CForceUpdateWnd w;
  w.SetDevice(&manager->link());
  w.SetManager(manager.get());
  w.SetFiles(mcu.filename().string(), mcu, flash);
  device::UpgradeTimings timings;
  timings.reenumerate_sleep = platform::Millis(50);
  w.SetTimings(timings);
  ASSERT_TRUE(w.Open({}));
  auto click = [&](std::string_view name) {
    kit::CControlUI* c = w.GetPaintManager().FindControl(name);
    // A failure here returns from the lambda only, so the test itself runs on after it.
    ASSERT_NE(c, nullptr);
    kit::testing::Click(w, kit::testing::Centre(*c));
  };
  click("check_box_facotry");
  // Cleared just before the start, so the reset count below covers this run alone.
  unit.Recorder().Clear();
  click("update_btn");
  ASSERT_EQ(w.stage(), 1);
  std::vector<int> stages{1};
  ASSERT_TRUE(PumpUntil(
      [&] {
        // Records changes only: polls reading 1, 1, 2, 2, 3, 0 leave {1, 2, 3, 0}. A stage that
        // began and ended between two polls would be missing.
        if (stages.back() != w.stage()) stages.push_back(w.stage());
        // Stage 0 would not do as the end condition, since a failed run returns to it too.
        return w.factory_finished();
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(stages, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_TRUE(w.connected_outcome());
  // An update of both images without the factory reset gives 1 here.
  EXPECT_EQ(w.Result(0), 2u);
  EXPECT_EQ(w.GetPaintManager().FindControl("update_tips")->GetText(), "${update_finish}");
  EXPECT_TRUE(loader.Stored(emulator::LoaderTarget::kMcu).valid);
  EXPECT_TRUE(loader.Stored(emulator::LoaderTarget::kFlash).valid);
  int resets = 0;
  for (const emulator::Frame& f : unit.Recorder().Received()) {
    // Adds 1 for each matching frame; the operation is compared too, so the same command sent with
    // another one is not counted.
    resets += f.group == device::group::MCU && f.command == device::MCU_FACTORY_RESET &&
              f.op == device::OP_SET;
  }
  // Exactly one: a reset repeated after a reconnect would fail here.
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(unit.Config().application_running);
  // The window holds plain pointers to the manager and its link, so it goes first, while both
  // still exist.
  w.DestroyWindow();
  Settle();
}

}  // namespace
}  // namespace velmox::service
