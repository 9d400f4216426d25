// The forced update window against the emulated unit's loader: the MCU and
// DSP flash stages one after the other across the unit's restarts, a
// "ready" that is stale or from another unit, the flash-first model with
// only an MCU image, and the download tool's route with stand-in batches
// (completion marker, "Device offline", time-out, exit 0 without a marker)
// whose progress creeps but never passes its ceiling while the tool runs.
#include "service/force_update_wnd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "kit/button.h"
#include "kit/recording_canvas.h"
#include "kit/slider.h"
#include "service/firmware_common.h"
#include "tests/service/firmware_fixture.h"

namespace velmox::service {
namespace {

using emulator::LoaderTarget;
using testing::MakeMcuImage;
using testing::Pattern;

class ForceUpdateTest : public testing::FirmwareWindowTest {
 protected:
  std::unique_ptr<CForceUpdateWnd> OpenWindow(const std::filesystem::path& mcu,
                                              const std::filesystem::path& flash) {
    auto w = std::make_unique<CForceUpdateWnd>();
    w->SetDevice(link.get());
    w->SetKeySource([this] { return key; });
    w->SetFiles(mcu.empty() ? std::string() : mcu.filename().string(), mcu, flash);
    EXPECT_TRUE(w->Open({}));
    return w;
  }
  void RunStage(CForceUpdateWnd& w) {
    w.JoinWorker();
    Pump();
  }
  // A stand-in download batch (an executable script).
  std::filesystem::path Batch(const std::string& body) {
    const auto path = dir->path() / "download.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
  }

  std::string key = "VX89-000001";
};

TEST_F(ForceUpdateTest, mcu_then_flash_across_the_units_restarts) {
  const auto mcu = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}));
  const auto flash =
      WriteImage("m89_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = Pattern(120, 9)}));
  auto w = OpenWindow(mcu, flash);
  // Both images are shown with what they hold before anything is written.
  EXPECT_NE(TextOf(*w, "mcu_file").find("SHA-256"), std::string::npos);
  EXPECT_NE(TextOf(*w, "flash_file").find("SHA-256"), std::string::npos);
  unit.Recorder().Clear();
  ClickControl(*w, "update_btn");
  EXPECT_EQ(w->stage(), 1);
  EXPECT_FALSE(Enabled(*w, "closebtn"));
  RunStage(*w);  // the MCU stage ends, the unit is back: the flash stage starts
  EXPECT_EQ(w->stage(), 2);
  EXPECT_EQ(Bar(*w, "mcu_progress"), 100);
  RunStage(*w);
  EXPECT_EQ(w->stage(), 0);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${update_finish}");
  EXPECT_FALSE(StatusWarns(*w));
  EXPECT_TRUE(w->connected_outcome());
  EXPECT_EQ(w->Result(0), 1u);
  EXPECT_EQ(Bar(*w, "flash_progress"), 100);
  EXPECT_EQ(UpgradeFrames(),
            (std::vector<std::string>{"3/1", "3/2", "3/3@96+4", "3/3@64+32", "3/3@32+32",
                                      "3/3@0+32", "3/4", "3/1", "2/3", "2/4@0+50", "2/4@50+50",
                                      "2/4@100+20", "2/5", "3/143"}));
  EXPECT_TRUE(loader.Stored(LoaderTarget::kMcu).valid);
  EXPECT_TRUE(loader.Stored(LoaderTarget::kFlash).valid);
  EXPECT_TRUE(unit.Config().application_running);
  // After the end one Close: nothing left to start or to cancel.
  auto& pm = w->GetPaintManager();
  EXPECT_TRUE(pm.FindControl("done_btn")->IsVisible() && Enabled(*w, "done_btn"));
  EXPECT_FALSE(pm.FindControl("update_btn")->IsVisible());
  EXPECT_FALSE(pm.FindControl("cancel_btn")->IsVisible());
  EXPECT_TRUE(Enabled(*w, "closebtn"));
  ClickControl(*w, "done_btn");
  EXPECT_EQ(w->ShowModal(), 0u);
}

TEST_F(ForceUpdateTest, names_the_unit_it_writes_to) {
  model::ModelConfig m = testing::HidModel();
  testing::CopyWide(m.mShowName, std::size(m.mShowName), u"VX-89 Pro");
  UseModel(m);
  const auto mcu = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({}));
  auto w = OpenWindow(mcu, {});
  EXPECT_EQ(TextOf(*w, "unit_info"), "Unit: VX-89 Pro");
  w->DestroyWindow();
  link->CloseHIDDevice(false);
  auto none = OpenWindow(mcu, {});
  EXPECT_EQ(TextOf(*none, "unit_info"), "No unit is connected. Connect the unit first.");
}

TEST_F(ForceUpdateTest, another_unit_answering_after_a_stage_fails_it) {
  const auto mcu = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}));
  const auto flash =
      WriteImage("m89_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = Pattern(120, 9)}));
  auto w = OpenWindow(mcu, flash);
  ClickControl(*w, "update_btn");
  key = "another unit";
  RunStage(*w);
  EXPECT_EQ(w->stage(), 0);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_other_unit}");
  // No flash stage on a unit it was not meant for.
  for (const std::string& frame : UpgradeFrames()) EXPECT_NE(frame.rfind("2/", 0), 0u) << frame;
  EXPECT_FALSE(loader.Stored(LoaderTarget::kFlash).valid);
}

TEST_F(ForceUpdateTest, a_stale_or_foreign_ready_changes_nothing) {
  ui::testing::CapturedLog log;
  auto w = OpenWindow(WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({})), {});
  ASSERT_TRUE(w->StartDeviceReadyWait());
  const int generation = w->wait_generation();
  w->StopDeviceReadyWait();  // its own answer is replaced by the two below
  platform::PostMessage(w->GetHWND(), WM_DEVICE_READY_RESULT, 1, generation - 1);
  // The current wait's answer comes when the selection is another unit.
  platform::PostMessage(w->GetHWND(), WM_DEVICE_READY_RESULT, 1, generation);
  key = "another unit";
  Pump();
  EXPECT_NE(log.Text().find("ignore stale device-ready result generation=0 current=1"),
            std::string::npos);
  EXPECT_NE(log.Text().find("ignore device-ready result ready=1 sameStage=1 sameDevice=0"),
            std::string::npos);
  EXPECT_FALSE(w->connected_outcome());
  EXPECT_EQ(w->stage(), 0);
}

TEST_F(ForceUpdateTest, the_ready_unit_continues_the_window) {
  auto w = OpenWindow(WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({})), {});
  ASSERT_TRUE(w->StartDeviceReadyWait());
  for (int i = 0; i < 2000 && !w->connected_outcome(); ++i) {
    Pump();
    clock.Advance(platform::Millis(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(w->connected_outcome());
}

TEST_F(ForceUpdateTest, flash_first_with_only_an_mcu_image_has_nothing_to_do) {
  UseModel(testing::HidModel(false, true));
  auto w = OpenWindow(WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({})), {});
  unit.Recorder().Clear();
  ClickControl(*w, "update_btn");
  EXPECT_EQ(w->stage(), 0);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${update_no_file}");
  EXPECT_TRUE(UpgradeFrames().empty());
  EXPECT_TRUE(Enabled(*w, "update_btn"));
}

// Only the images the run writes have a block: no caption over an empty
// summary and an empty bar, and the window is shorter by each block left
// out, so no blank takes its place.
TEST_F(ForceUpdateTest, only_the_images_given_have_a_block_in_the_window) {
  const auto mcu = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}));
  const auto flash =
      WriteImage("m89_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = Pattern(120, 9)}));
  struct Case {
    bool mcu, flash;
  };
  int both_height = 0;
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.mcu ? "MCU " : "") + (c.flash ? "flash" : ""));
    auto w = OpenWindow(c.mcu ? mcu : std::filesystem::path(),
                        c.flash ? flash : std::filesystem::path());
    kit::CPaintManagerUI& pm = w->GetPaintManager();
    ASSERT_TRUE(pm.FindControl("mcu_block") && pm.FindControl("flash_block"));
    EXPECT_EQ(pm.FindControl("mcu_block")->IsVisible(), c.mcu);
    EXPECT_EQ(pm.FindControl("flash_block")->IsVisible(), c.flash);
    const int height = pm.GetClientSize().cy;
    if (c.mcu && c.flash) {
      both_height = height;
    } else {
      // The block (96 px), its margin and the gap before it.
      EXPECT_EQ(height, both_height - pm.ScaleValue(96 + 8 + 8));
    }
    w->DestroyWindow();
    Pump();
  }
}

TEST_F(ForceUpdateTest, the_factory_box_without_the_session_ends_in_failure) {
  const auto mcu = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({}));
  auto w = OpenWindow(mcu, {});
  ClickControl(*w, "check_box_facotry");
  ClickControl(*w, "update_btn");
  RunStage(*w);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${update_fail}");
  EXPECT_TRUE(StatusWarns(*w));  // a failure reads as one
  EXPECT_EQ(w->stage(), 0);
  EXPECT_TRUE(loader.Stored(LoaderTarget::kMcu).valid);
  // The text says to start again: Update is there to press, and Cancel,
  // with nothing left to cancel, reads Close.
  EXPECT_TRUE(w->GetPaintManager().FindControl("update_btn")->IsVisible());
  EXPECT_TRUE(Enabled(*w, "update_btn"));
  EXPECT_EQ(TextOf(*w, "cancel_btn"), "${close}");
  EXPECT_FALSE(w->GetPaintManager().FindControl("done_btn")->IsVisible());
}

// The loader refuses the image and the run ends with Update disabled: the
// button the click gave the keyboard to gives it up and shows no focus ring;
// the keyboard, passed on while the run went on, goes to the Close the end
// offers: Space closes the window and ticks no factory reset for the next
// run.
TEST_F(ForceUpdateTest, a_failed_run_leaves_no_disabled_button_with_the_keyboard) {
  const auto mcu = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}));
  unit.AddFault({.match = {3, 3}, .times = 1, .ack_status = 0x33, .after = 2});
  auto w = OpenWindow(mcu, {});
  auto& pm = w->GetPaintManager();
  kit::CControlUI* update = pm.FindControl("update_btn");
  kit::CControlUI* close = pm.FindControl("cancel_btn");
  auto* factory = pm.FindControlAs<kit::COptionUI>("check_box_facotry");
  ASSERT_NE(factory, nullptr);
  ClickControl(*w, "update_btn");
  RunStage(*w);
  ASSERT_EQ(w->stage(), 0);
  ASSERT_FALSE(update->IsEnabled());
  EXPECT_FALSE(update->IsFocused());
  kit::RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, pm.GetClientSize().cx, pm.GetClientSize().cy});
  for (const kit::DrawCall& call : canvas.Calls(kit::DrawOp::kDrawRect)) {
    EXPECT_FALSE(call.rect == update->GetPos() && call.color == update->GetFocusBorderColor())
        << "the disabled Update shows the focus ring";
  }
  ASSERT_EQ(pm.GetFocus(), close) << "the keyboard is not on the end's Close";
  ASSERT_FALSE(factory->IsSelected());
  kit::testing::Key(*w, kit::VK_DOWN);
  Pump();
  EXPECT_FALSE(factory->IsSelected()) << "a key after the end ticked a factory reset";
  ASSERT_EQ(pm.GetFocus(), close) << "an arrow after the end moved the keyboard off Close";
  // Closing frees the controls: the window is gone, and with it the option
  // Space could otherwise have ticked.
  kit::testing::Key(*w, kit::VK_SPACE);
  Pump();
  EXPECT_FALSE(platform::IsWindow(w->GetHWND())) << "Space on Close closes the window";
}

// After a forced update, succeeded or failed, the next key does the Close
// the end offers and nothing else: an arrow changes nothing, Return and
// Space close the window, and the factory-reset option stays as it was.
TEST_F(ForceUpdateTest, after_the_end_the_next_key_closes_and_changes_nothing_else) {
  struct Case {
    const char* name;
    bool fail;
    kit::WPARAM closing_key;
  };
  for (const Case c : {Case{"success", false, kit::VK_RETURN}, Case{"failure", true, kit::VK_SPACE}}) {
    SCOPED_TRACE(c.name);
    unit.ClearFaults();
    const auto mcu = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}));
    const auto flash =
        WriteImage("m89_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = Pattern(120, 9)}));
    if (c.fail) unit.AddFault({.match = {3, 3}, .times = 1, .ack_status = 0x33, .after = 2});
    auto w = OpenWindow(mcu, flash);
    auto& pm = w->GetPaintManager();
    auto* factory = pm.FindControlAs<kit::COptionUI>("check_box_facotry");
    ASSERT_NE(factory, nullptr);
    ClickControl(*w, "update_btn");
    for (int stage = 0; stage < 2 && w->stage() != 0; ++stage) RunStage(*w);
    ASSERT_EQ(w->stage(), 0);
    ASSERT_EQ(TextOf(*w, "update_tips") == "${update_finish}", !c.fail);
    const bool ticked = factory->IsSelected();
    kit::testing::Key(*w, kit::VK_DOWN);
    Pump();
    ASSERT_TRUE(platform::IsWindow(w->GetHWND())) << "an arrow closed the window";
    EXPECT_EQ(factory->IsSelected(), ticked) << "an arrow after the end changed the factory reset";
    kit::CControlUI* keyboard = pm.GetFocus();
    EXPECT_EQ(keyboard ? keyboard->GetName() : "nowhere", c.fail ? "cancel_btn" : "done_btn");
    // Closing frees the controls, so the option is read before the key: a
    // key that closes the window did not land on the option.
    kit::testing::Key(*w, c.closing_key);
    Pump();
    EXPECT_FALSE(platform::IsWindow(w->GetHWND())) << "the key did not close the window";
  }
}

// ---- the download tool's route ------------------------------------------------

struct ToolCase {
  const char* name;
  std::string body;
  std::string tip;
  int bar;
  // Short only where the tool must time out: a tool that ends by itself
  // may take long to start on a loaded machine.
  platform::Millis timeout = platform::Millis(60000);
};

class ForceTool : public ForceUpdateTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ForceTool, the_tools_output_decides) {
  const ToolCase& c = GetParam();
  UseModel(testing::HidModel(true));
  auto w = OpenWindow(Batch(c.body), {});
  w->SetToolTimeout(c.timeout);
  ClickControl(*w, "update_btn");
  EXPECT_EQ(w->stage(), 1);
  RunStage(*w);
  EXPECT_EQ(TextOf(*w, "update_tips"), c.tip);
  // Only the finished download reads as an ordinary line; the others warn.
  EXPECT_EQ(StatusWarns(*w), c.bar != 100);
  EXPECT_EQ(Bar(*w, "mcu_progress"), c.bar);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ForceTool,
    ::testing::Values(
        ToolCase{"marker", "echo 'ISD download finished OK'", "${please_plug_out_and_in}", 100},
        ToolCase{"offline", "echo 'Download completed'; echo 'Device offline'",
                 "${please_update_again}", 0},
        ToolCase{"time_out", "echo 'Write sector'; exec sleep 5", "${fw_tool_timed_out}", 0,
                 platform::Millis(300)},
        ToolCase{"exit_0_without_marker", "echo 'all fine'; exit 0", "${please_update_again}", 0}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

TEST_F(ForceUpdateTest, a_tool_this_system_cannot_run_is_reported_once_and_ends) {
  UseModel(testing::HidModel(true));
  const auto bat = dir->path() / "download.bat";
  std::ofstream(bat) << "@echo off\r\nisd_download.exe -tonorflash\r\n";
  auto w = OpenWindow(bat, {});
  ClickControl(*w, "update_btn");
  EXPECT_EQ(w->stage(), 0);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_tool_unavailable}");
  EXPECT_TRUE(StatusWarns(*w));
  EXPECT_FALSE(Enabled(*w, "update_btn"));  // no second try on this system
  EXPECT_TRUE(Enabled(*w, "closebtn"));
  EXPECT_TRUE(link->IsCmdCtrlEnabled());
}

TEST_F(ForceUpdateTest, the_creeping_progress_never_passes_its_ceiling_while_the_tool_runs) {
  UseModel(testing::HidModel(true));
  const auto stop = dir->path() / "stop";
  auto w = OpenWindow(
      Batch("while [ ! -f '" + stop.string() + "' ]; do sleep 0.01; done; echo 'Write block'"), {});
  ClickControl(*w, "update_btn");
  int highest = 0;
  for (int tick = 0; tick < 400; ++tick) {
    clock.Advance(platform::Millis(500));
    Pump();
    highest = std::max(highest, Bar(*w, "mcu_progress"));
    ASSERT_LE(highest, 80) << "tick " << tick;
  }
  EXPECT_EQ(highest, 80);
  std::ofstream(stop) << "";
  RunStage(*w);
  EXPECT_EQ(Bar(*w, "mcu_progress"), 100);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${please_plug_out_and_in}");
}

TEST(ToolProgress, creeps_one_step_per_tenth_of_its_value_and_stops_at_80) {
  int counter = 0;
  int value = 0;
  int ticks = 0;
  while (value < 80) {
    value = TickToolProgress(value, counter);
    ++ticks;
    if (ticks == 10) {
      EXPECT_EQ(value, 10);
    }
  }
  EXPECT_EQ(ticks, 353);
  for (int i = 0; i < 1000; ++i) value = TickToolProgress(value, counter);
  EXPECT_EQ(value, 80);
}

}  // namespace
}  // namespace velmox::service
