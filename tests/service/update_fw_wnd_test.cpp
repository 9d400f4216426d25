// The firmware update window against the emulated unit's loader: each
// target through the window with the frames the unit received and the
// version it reports afterwards, the summary the user confirms, faults that
// end with one clear sentence and a unit the same update repairs, a file
// changed after confirmation, the "_bak" rename, closing mid-transfer and the
// download-tool route.
#include "service/update_fw_wnd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "device/device_log.h"
#include "kit/archive_members.h"
#include "kit/file_dialog.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "kit/tools/deep_packages.h"
#include "kit/tools/zip_writer.h"
#include "platform/write_steps.h"
#include "service/firmware_common.h"
#include "tests/platform/allocation_cap.h"
#include "tests/platform/test_files.h"
#include "tests/service/firmware_fixture.h"
#include "ui/language_text.h"

namespace velmox::service {
namespace {

using emulator::LoaderTarget;
using testing::Bytes;
using testing::MakeMcu2Image;
using testing::MakeMcuImage;
using testing::Pattern;

// Set once the device layer logs a line containing `text` (from any
// thread); the lines still reach the sink that was installed before.
class LogLineWatch {
 public:
  explicit LogLineWatch(std::string text) : state_(std::make_shared<State>()) {
    state_->text = std::move(text);
    std::lock_guard lock(state_->mutex);
    state_->previous = device::SetDeviceLogSink([state = state_](std::string_view line) {
      device::DeviceLogSink previous;
      {
        std::lock_guard lock(state->mutex);
        previous = state->previous;
      }
      if (previous) previous(line);
      if (line.find(state->text) != std::string_view::npos) state->seen.Set();
    });
  }
  ~LogLineWatch() {
    std::lock_guard lock(state_->mutex);
    device::SetDeviceLogSink(state_->previous);
  }
  LogLineWatch(const LogLineWatch&) = delete;
  LogLineWatch& operator=(const LogLineWatch&) = delete;
  bool Wait(platform::Millis timeout) { return state_->seen.Wait(timeout); }

 private:
  struct State {
    std::mutex mutex;
    std::string text;
    device::DeviceLogSink previous;
    platform::Event seen{true, false};
  };
  std::shared_ptr<State> state_;
};

// The process's file size limit lowered to `bytes` while the object lives.
// A write past it fails with EFBIG, as a write to a full disk fails, in a
// process set up as the program sets itself up at its start; else the
// kernel ends the process.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = std::min(bytes, before_.rlim_max);
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~ScopedFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit before_{};
};

class UpdateFwTest : public testing::FirmwareWindowTest {
 protected:
  // Opens the window as the launcher does, with `preset` as the opener's path.
  std::unique_ptr<CUpdateFwWnd> OpenWindow(const std::filesystem::path& preset) {
    auto w = std::make_unique<CUpdateFwWnd>();
    w->SetDevice(link.get());
    w->SetPresetPath(preset);
    EXPECT_TRUE(w->Open({}));
    return w;
  }
  // The window on the tool route with `package` chosen and no tool archive
  // (unless `tool_archive` names one), after a click on update_btn and the
  // end of the job's worker.
  std::unique_ptr<CUpdateFwWnd> ClickUpdateOnToolRoute(const std::filesystem::path& package,
                                                       std::filesystem::path tool_archive = {}) {
    UseModel(testing::HidModel(true));
    auto w = std::make_unique<CUpdateFwWnd>();
    w->SetDevice(link.get());
    w->SetPresetPath(package);
    w->SetToolArchive(tool_archive.empty() ? dir->path() / "no_tool.zip" : tool_archive);
    EXPECT_TRUE(w->Open({}));
    EXPECT_TRUE(w->tool_route());
    ClickControl(*w, "update_btn");
    w->JoinWorker();
    Pump();
    return w;
  }
  // update_btn, then the worker to its end and the window's messages.
  void RunUpdate(CUpdateFwWnd& w) {
    ClickControl(w, "update_btn");
    w.JoinWorker();
    Pump();
  }
  // The row after a success: the one Close, nothing to cancel or start.
  static bool OnlyClose(CUpdateFwWnd& w) {
    auto& pm = w.GetPaintManager();
    return pm.FindControl("done_btn")->IsVisible() && Enabled(w, "done_btn") &&
           !pm.FindControl("cancel_btn")->IsVisible() && !pm.FindControl("update_btn")->IsVisible();
  }
};

struct TargetCase {
  const char* name;
  const char* file;
  Bytes image;
  LoaderTarget stored_as;
  std::vector<std::string> frames;
};

class UpdateEachTarget : public UpdateFwTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(UpdateEachTarget, through_the_window_to_the_new_firmware) {
  const TargetCase& c = GetParam();
  const int minor_before = unit.Config().firmware_minor;
  const auto path = WriteImage(c.file, c.image);
  auto w = OpenWindow(path);
  // What will be written, before anything is: name, model, size, digest.
  const std::string info = TextOf(*w, "image_info");
  EXPECT_NE(info.find(c.file), std::string::npos) << info;
  EXPECT_NE(info.find(std::to_string(c.image.size()) + " bytes"), std::string::npos) << info;
  EXPECT_NE(info.find("SHA-256 " + device::HexDigest(device::Sha256(c.image))), std::string::npos);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_confirm_image}");
  unit.Recorder().Clear();
  RunUpdate(*w);
  EXPECT_EQ(UpgradeFrames(), c.frames);
  EXPECT_TRUE(loader.Stored(c.stored_as).valid);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${update_ok}");
  EXPECT_EQ(Bar(*w, "progress"), 100);
  EXPECT_FALSE(w->busy());
  EXPECT_TRUE(OnlyClose(*w)) << "after a success one Close";
  EXPECT_TRUE(unit.Config().application_running);
  EXPECT_EQ(engine->GetUpgradeStatus(), 0);
  if (c.stored_as == LoaderTarget::kMcu) {
    EXPECT_EQ(link->GetHandshakeVersionMinor(), minor_before + 1);
  }
  // The image the opener handed over is kept under "_bak" once it is used.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(path.string() + "_bak"));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UpdateEachTarget,
    ::testing::Values(
        TargetCase{"mcu",
                   "m89_MCU_UPG.BIN",
                   MakeMcuImage({.payload = Pattern(100)}),
                   LoaderTarget::kMcu,
                   {"3/1", "3/2", "3/3@96+4", "3/3@64+32", "3/3@32+32", "3/3@0+32", "3/4"}},
        TargetCase{"bootloader",
                   "m89_BL_UPG.BIN",
                   MakeMcuImage({.payload = Pattern(70, 3)}),
                   LoaderTarget::kBootloader,
                   {"3/160", "3/161", "3/162@64+32", "3/162@32+32", "3/162@0+32", "3/163"}},
        TargetCase{"mcu2",
                   "m89_MCU2_UPG.BIN",
                   MakeMcu2Image({.payload = Pattern(70, 5)}),
                   LoaderTarget::kMcu2,
                   {"3/168", "3/169@0+32", "3/169@32+32", "3/169@64+6", "3/170"}},
        TargetCase{"flash",
                   "m89_FLASH_UPG.BIN",
                   MakeMcuImage({.part = 2, .payload = Pattern(120, 9)}),
                   LoaderTarget::kFlash,
                   {"3/1", "2/3", "2/4@0+50", "2/4@50+50", "2/4@100+20", "2/5", "3/143"}}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateFwTest, a_busy_window_refuses_to_close_and_an_idle_one_closes) {
  ui::testing::CapturedLog log;
  auto w = OpenWindow(WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(4000)})));
  ClickControl(*w, "update_btn");
  ASSERT_TRUE(w->busy());
  EXPECT_FALSE(Enabled(*w, "closebtn"));
  EXPECT_FALSE(Enabled(*w, "cancel_btn"));
  EXPECT_FALSE(Enabled(*w, "file_btn"));
  // What the program does when the unit connects: ask the window to close.
  kit::EndDialog(w->GetHWND(), 1);
  platform::SendMessage(w->GetHWND(), kit::WM_SYSCOMMAND, kit::SC_CLOSE, 0);
  w->JoinWorker();
  Pump();
  EXPECT_TRUE(platform::IsWindow(w->GetHWND()));
  EXPECT_NE(log.Text().find("ignore UpdateFw dialog close while firmware upgrade is in progress"),
            std::string::npos);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${update_ok}");
  kit::EndDialog(w->GetHWND(), 1);
  EXPECT_EQ(w->ShowModal(), 1u);
}

struct FaultCase {
  const char* name;
  emulator::FaultRule rule;
  std::string tip;
};

class UpdateFaults : public UpdateFwTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UpdateFaults, end_with_a_clear_message_and_the_same_update_repairs) {
  const FaultCase& c = GetParam();
  const auto path = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(300)}));
  auto w = std::make_unique<CUpdateFwWnd>();
  w->SetDevice(link.get());
  // A silent unit is given up on after a second rather than the unit's ten.
  device::UpgradeTimings timings;
  timings.ack_wait = platform::Millis(1000);
  w->SetTimings(timings);
  ASSERT_TRUE(w->Open({}));
  struct Provider : kit::FileDialogProvider {
    std::filesystem::path path;
    std::optional<std::filesystem::path> Run(const kit::FileDialogOptions& o) override {
      filters = o.filters;
      return path;
    }
    std::vector<std::pair<std::string, std::string>> filters;
  } provider;
  provider.path = path;
  kit::SetFileDialogProvider(&provider);
  ClickControl(*w, "file_btn");
  kit::SetFileDialogProvider(nullptr);
  // The dialog offers exactly the model's image names, then all files.
  ASSERT_EQ(provider.filters.size(), 2u);
  EXPECT_EQ(provider.filters[0].second, "m89_MCU_UPG.BIN;m89_FLASH_UPG.BIN");
  unit.AddFault(c.rule);
  RunUpdate(*w);
  EXPECT_EQ(TextOf(*w, "update_tips"), c.tip);
  EXPECT_FALSE(w->busy());
  const int status = engine->GetUpgradeStatus();
  EXPECT_TRUE(status == 0 || status == 82) << status;
  // The same update again repairs the unit.
  unit.ClearFaults();
  bus.Plug(unit);
  if (!link->IsDeviceOpen()) link->OpenUSBHIDDevice(bus.PathOf(unit));
  RunUpdate(*w);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${update_ok}");
  EXPECT_TRUE(loader.Stored(LoaderTarget::kMcu).valid);
  EXPECT_TRUE(unit.Config().application_running);
  // Chosen by the user, not handed over: the file keeps its name.
  EXPECT_TRUE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateFaults,
    ::testing::Values(FaultCase{"unplug",
                                {.match = {3, 3}, .times = 1, .vanish = true, .after = 2},
                                "${fw_again_when_connected}"},
                      FaultCase{"nak",
                                {.match = {3, 3}, .times = 1, .ack_status = 0x33, .after = 1},
                                "${fw_again_when_connected}"},
                      FaultCase{"timeout",
                                {.match = {3, 3}, .times = 1, .silence = true, .after = 1},
                                "${fw_again_when_connected}"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// After the end the buttons follow what the status line says: a success
// leaves one Close; a failure turns Cancel into Close and keeps Update to
// start again, the line saying to start again once the unit is connected
// again (the unit left the link); a file chosen anew brings back Cancel and
// Update.
TEST_F(UpdateFwTest, after_the_end_the_buttons_offer_what_the_text_asks_for) {
  struct Case {
    const char* name;
    std::optional<emulator::FaultRule> fault;
    const char* tip;
  };
  const Case cases[] = {
      {"success", std::nullopt, "${update_ok}"},
      {"refused", emulator::FaultRule{.match = {3, 3}, .times = 1, .ack_status = 0x33, .after = 1},
       "${fw_again_when_connected}"},
      {"unplugged", emulator::FaultRule{.match = {3, 3}, .times = 1, .vanish = true, .after = 2},
       "${fw_again_when_connected}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!link->IsDeviceOpen()) {
      bus.Plug(unit);
      link->OpenUSBHIDDevice(bus.PathOf(unit));
      ASSERT_TRUE(link->IsDeviceOpen());
    }
    const auto path = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(300)}));
    auto w = std::make_unique<CUpdateFwWnd>();
    w->SetDevice(link.get());
    device::UpgradeTimings timings;
    timings.ack_wait = platform::Millis(1000);
    w->SetTimings(timings);
    ASSERT_TRUE(w->Open({}));
    struct Provider : kit::FileDialogProvider {
      std::filesystem::path path;
      std::optional<std::filesystem::path> Run(const kit::FileDialogOptions&) override {
        return path;
      }
    } provider;
    provider.path = path;
    kit::SetFileDialogProvider(&provider);
    ClickControl(*w, "file_btn");
    EXPECT_EQ(TextOf(*w, "cancel_btn"), "${cancel}");
    unit.ClearFaults();
    if (c.fault) unit.AddFault(*c.fault);
    RunUpdate(*w);
    EXPECT_EQ(TextOf(*w, "update_tips"), c.tip);
    auto& pm = w->GetPaintManager();
    // The keyboard, given up by Update as the run began, rests on the Close
    // the end offers: an arrow changes nothing, and Return or Space closes
    // (never a start again).
    EXPECT_EQ(pm.GetFocus() ? pm.GetFocus()->GetName() : "nowhere",
              c.fault ? "cancel_btn" : "done_btn");
    kit::testing::Key(*w, kit::VK_DOWN);
    Pump();
    ASSERT_TRUE(platform::IsWindow(w->GetHWND())) << "an arrow closed the window";
    EXPECT_EQ(TextOf(*w, "update_tips"), c.tip) << "an arrow after the end changed the window";
    if (!c.fault || std::string_view(c.name) == "refused") {
      if (!c.fault) {
        EXPECT_TRUE(OnlyClose(*w));
      }
      kit::SetFileDialogProvider(nullptr);
      kit::testing::Key(*w, c.fault ? kit::VK_SPACE : kit::VK_RETURN);
      Pump();
      EXPECT_FALSE(platform::IsWindow(w->GetHWND())) << "the key after the end did not close";
      EXPECT_EQ(w->ShowModal(), 0u) << "Close closes";
      continue;
    } else {
      EXPECT_FALSE(pm.FindControl("done_btn")->IsVisible());
      EXPECT_TRUE(pm.FindControl("cancel_btn")->IsVisible() && Enabled(*w, "cancel_btn"));
      EXPECT_EQ(TextOf(*w, "cancel_btn"), "${close}") << "nothing is left to cancel";
      EXPECT_TRUE(pm.FindControl("update_btn")->IsVisible() && Enabled(*w, "update_btn"))
          << "the text asks to start again";
    }
    // Choosing a file again makes the window ready for a run.
    ClickControl(*w, "file_btn");
    EXPECT_EQ(TextOf(*w, "cancel_btn"), "${cancel}");
    EXPECT_TRUE(pm.FindControl("update_btn")->IsVisible() && Enabled(*w, "update_btn"));
    EXPECT_FALSE(pm.FindControl("done_btn")->IsVisible());
    kit::SetFileDialogProvider(nullptr);
    ClickControl(*w, "cancel_btn");
    EXPECT_EQ(w->ShowModal(), 0u);
  }
}

TEST_F(UpdateFwTest, a_file_changed_after_it_was_shown_is_refused_with_nothing_sent) {
  const auto path = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}));
  auto w = OpenWindow(path);
  ASSERT_TRUE(w->summary());
  // Replaced by another valid image after the user saw the summary.
  device::testing::WriteBytes(path, MakeMcuImage({.payload = Pattern(100, 7)}));
  unit.Recorder().Clear();
  RunUpdate(*w);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_outcome_4}");
  EXPECT_TRUE(UpgradeFrames().empty());
  EXPECT_TRUE(std::filesystem::exists(path));  // a failed update leaves the file alone
}

TEST_F(UpdateFwTest, an_image_for_another_model_is_refused_before_update) {
  auto w = OpenWindow(WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.model = 3})));
  EXPECT_FALSE(w->summary());
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_image_refused}");
  EXPECT_FALSE(Enabled(*w, "update_btn"));
}

TEST_F(UpdateFwTest, the_bak_rename_never_replaces_an_existing_file) {
  const auto path = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}));
  const std::string bak = path.string() + "_bak";
  std::ofstream(bak) << "older backup";
  auto w = OpenWindow(path);
  RunUpdate(*w);
  EXPECT_EQ(TextOf(*w, "update_tips"), "${update_ok}");
  EXPECT_TRUE(std::filesystem::exists(path));
  std::ifstream in(bak);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "older backup");
  // Without one, the rename takes place (once).
  std::filesystem::remove(bak);
  EXPECT_TRUE(RenameToBak(path));
  EXPECT_FALSE(RenameToBak(path));
  EXPECT_TRUE(std::filesystem::exists(bak));
}

TEST_F(UpdateFwTest, a_long_path_shows_both_its_ends_and_the_whole_in_the_tooltip) {
  const auto folder = dir->path() / std::string(40, 'a') / "firmware for the installer" / "2026";
  std::filesystem::create_directories(folder);
  const auto path = folder / "m89_MCU_UPG.BIN";
  device::testing::WriteBytes(path, MakeMcuImage({.payload = Pattern(100)}));
  auto w = OpenWindow(path);
  kit::CControlUI* edit = w->GetPaintManager().FindControl("file_path_edt");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetText(), path.string());
  EXPECT_EQ(edit->GetToolTip(), path.string());
  kit::RecordingCanvas canvas;
  w->GetPaintManager().Paint(canvas, edit->GetPos());
  const std::string ellipsis = "\u2026";
  std::vector<std::string> shown;
  for (const std::string& text : canvas.Texts()) {
    if (text.find(ellipsis) != std::string::npos) shown.push_back(text);
  }
  ASSERT_EQ(shown.size(), 1u);
  const std::string head = shown[0].substr(0, shown[0].find(ellipsis));
  EXPECT_FALSE(head.empty());
  EXPECT_EQ(path.string().rfind(head, 0), 0u) << shown[0];
  EXPECT_TRUE(shown[0].ends_with("/2026/m89_MCU_UPG.BIN")) << shown[0];
  EXPECT_LT(shown[0].size(), path.string().size());
}

TEST_F(UpdateFwTest, progress_texts_are_filled_never_formatted) {
  auto& rm = kit::CResourceManager::GetInstance();
  ASSERT_GT(rm.LoadLanguageText(
                R"(<Language><Text id="fw_progress" value="%s%n %d%% %x"/></Language>)", "hostile"),
            0);
  ASSERT_TRUE(rm.SelectLanguage("hostile"));
  EXPECT_EQ(ProgressText(45), "%s%n 45% %x");
  ASSERT_TRUE(rm.SelectLanguage("en"));
  EXPECT_EQ(ProgressText(45), "Writing firmware: 45%");
}

// The closed window's enter already sent the unit to its loader, under a new
// node, while the link kept its old handle: the next window finds it there by
// its key and repairs it.
TEST_F(UpdateFwTest, closing_mid_transfer_leaves_a_unit_the_next_window_repairs) {
  const auto path =
      WriteImage("m89_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = Pattern(3000)}));
  {
    auto w = OpenWindow(path);
    ClickControl(*w, "update_btn");
    ASSERT_TRUE(w->busy());
    // The program ends with the window open: the job stops, the window goes.
    w->DestroyWindow();
  }
  Pump();
  const int status = engine->GetUpgradeStatus();
  EXPECT_TRUE(status == 0 || status == 82) << status;
  if (!link->IsDeviceOpen()) link->OpenUSBHIDDevice(bus.PathOf(unit));
  auto again = OpenWindow(path);
  unit.Recorder().Clear();
  RunUpdate(*again);
  EXPECT_EQ(TextOf(*again, "update_tips"), "${update_ok}");
  EXPECT_TRUE(loader.Stored(LoaderTarget::kFlash).valid);
  EXPECT_TRUE(unit.Config().application_running);
  // The whole exchange reached the unit: enter, start, every data frame in
  // order, finish and the restart.
  const std::vector<std::string> frames = UpgradeFrames();
  std::vector<std::string> expected = {"3/1", "2/3"};
  for (int offset = 0; offset < 3000; offset += 50) {
    expected.push_back("2/4@" + std::to_string(offset) + "+50");
  }
  expected.push_back("2/5");
  expected.push_back("3/143");
  EXPECT_EQ(frames, expected);
}

TEST_F(UpdateFwTest, closing_during_the_recovery_wait_ends_it_at_once) {
  const auto path = WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(300)}));
  {
    LogLineWatch waiting("WaitForApplicationReady attempt=");
    auto w = OpenWindow(path);
    // A refused data frame leaves the unit in its loader: the job waits
    // (15 s at most) for an application that does not come.
    unit.AddFault({.match = {3, 3}, .times = 1, .ack_status = 0x33, .after = 1});
    ClickControl(*w, "update_btn");
    ASSERT_TRUE(waiting.Wait(platform::Millis(60000)));
    const auto from = clock.Now();
    w->DestroyWindow();
    w.reset();
    EXPECT_LT(clock.Now() - from, platform::Millis(1000));
  }
  Pump();
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  EXPECT_FALSE(unit.Config().application_running);
  // The program connects to the unit where it waits; the next window
  // repairs it.
  unit.ClearFaults();
  if (!link->IsDeviceOpen()) link->OpenUSBHIDDevice(bus.PathOf(unit));
  auto again = OpenWindow(path);
  RunUpdate(*again);
  EXPECT_EQ(TextOf(*again, "update_tips"), "${update_ok}");
  EXPECT_TRUE(loader.Stored(LoaderTarget::kMcu).valid);
  EXPECT_TRUE(unit.Config().application_running);
}

TEST_F(UpdateFwTest, without_a_unit_update_does_nothing) {
  auto w = OpenWindow(WriteImage("m89_MCU_UPG.BIN", MakeMcuImage({})));
  link->CloseHIDDevice(false);
  unit.Recorder().Clear();
  ClickControl(*w, "update_btn");
  EXPECT_FALSE(w->busy());
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_confirm_image}");
}

TEST_F(UpdateFwTest, tool_route_without_a_runnable_tool_says_so_and_ends) {
  const auto package = WriteImage("KORVANTE-6.8_MCU_UPG.bin", Pattern(64));
  auto w = ClickUpdateOnToolRoute(package);
  EXPECT_FALSE(w->busy());
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_tool_unavailable}");
  EXPECT_TRUE(link->IsCmdCtrlEnabled());
  EXPECT_TRUE(std::filesystem::exists(package));
}

// A temporary folder without room for the download tool (here: the
// process's file size limit of 1 MiB while the tool archive is extracted)
// is told as such, with the space the tool's files need, in the failure
// look; Update stays to press for a start once space is freed.
TEST_F(UpdateFwTest, tool_route_without_room_for_the_tool_says_how_much_space_it_needs) {
  device::SetArchiveExtractor(kit::ExtractArchiveMembers);
  const auto tool = dir->path() / "tool.zip";
  // 2.5 MiB and 11 bytes: 3 MiB, rounded up.
  ASSERT_TRUE(kit::tools::WriteZip(
      tool, {{"download.bat", "@echo off\r\n"}, {"isd_download.exe", std::string(5 << 19, 'x')}},
      device::kDefaultToolArchivePassword));
  const auto package = WriteImage("KORVANTE-6.8_MCU_UPG.bin", Pattern(64));
  std::unique_ptr<CUpdateFwWnd> w;
  platform::IgnoreFileSizeSignal();  // as the program does at its start
  {
    const ScopedFileSizeLimit full_disk(1 << 20);
    w = ClickUpdateOnToolRoute(package, tool);
  }
  device::SetArchiveExtractor(nullptr);  // none, as in the other tests here
  EXPECT_FALSE(w->busy());
  const std::string tip = TextOf(*w, "update_tips");
  EXPECT_EQ(tip, ui::LanguageTextWithNumbers("${fw_tool_no_space}", {3}));
  EXPECT_NE(tip.find("needs 3\u00A0MiB free"), std::string::npos) << tip;
  EXPECT_TRUE(StatusWarns(*w));
  EXPECT_TRUE(Enabled(*w, "update_btn")) << "the same start, once space is freed";
  EXPECT_TRUE(link->IsCmdCtrlEnabled());
  EXPECT_TRUE(std::filesystem::exists(package)) << "the user's package stays";
}

// A disk that fills at any write step of the compose, through the window's
// worker, in each language: the window tells what is missing and its
// remedy, in the failure look, never a damaged package or a tool that
// cannot run. A disk out of space tells the space needed: for the tool's
// files while they are written, else (the folder itself, the package's
// files) for both, in MiB; a disk out of files, with 64 MiB free, tells
// that there is no room for more files at every step, with no size, for
// freeing space would not mend it. Update stays to press for the same start
// once room is made; nothing is left in the temporary folder. Another
// failure to write is told as such, Update live.
TEST_F(UpdateFwTest, tool_route_on_a_disk_that_fills_at_any_step_tells_no_room_with_update_live) {
  device::SetArchiveExtractor(kit::ExtractArchiveMembers);
  const std::map<std::string, std::string> tool{{"download.bat", "@echo off\r\n"},
                                                {"isd_download.exe", std::string(3 << 19, 'x')}};
  const std::map<std::string, std::string> package{{"CS4953.bin", "isd"},
                                                   {"CS4953.fw", "fw"},
                                                   {"app.bin", std::string(1 << 20, 'a')},
                                                   {"dsp_image.bin", "dsp"}};
  const auto tool_zip = dir->path() / "tool.zip";
  const auto package_zip = dir->path() / "KORVANTE-6.8_MCU_UPG.zip";
  ASSERT_TRUE(kit::tools::WriteZip(tool_zip, tool, device::kDefaultToolArchivePassword));
  ASSERT_TRUE(kit::tools::WriteZip(package_zip, package, device::kDefaultToolArchivePassword));
  const auto temp = dir->path() / "tmp";
  std::filesystem::create_directories(temp);
  const platform::testing::ScopedEnv use_temp("TMPDIR", temp.c_str());
  auto& rm = kit::CResourceManager::GetInstance();
  // The words the window shows for what it holds (a key, or a filled text).
  const auto words = [&rm](const std::string& tip) {
    return tip.starts_with("${") ? rm.GetText(tip) : tip;
  };
  const struct {
    const char* language;
    const char* free_space;    // the remedy for a full disk
    const char* remove_files;  // for a disk out of files
  } languages[] = {{"en", "Free some space", "Delete some files"}, {"cn", "释放空间", "删除"}};
  const struct {
    const char* what;
    platform::RoomLeft left;
    int error;
  } lacks[] = {
      {"no space", {.bytes = 0, .files = 1000}, ENOSPC},
      {"over the quota", {.bytes = 0, .files = 1000}, EDQUOT},
      {"no files, 64 MiB free", {.bytes = 64 << 20, .files = 0}, ENOSPC},
  };
  long steps = 0;
  for (const auto& language : languages) {
    ASSERT_TRUE(rm.SelectLanguage(language.language));
    // 1.5 MiB and 11 bytes: 2 MiB; with the package's 1 MiB and 8 bytes: 3 MiB.
    const std::string tool_room = ToolNoSpaceText((3 << 19) + 11);
    const std::string both_room = ui::LanguageTextWithNumbers("${fw_package_no_space}", {3});
    for (const auto& lack : lacks) {
      SCOPED_TRACE(std::string(language.language) + ", " + lack.what);
      const bool out_of_files = lack.left.files == 0;
      std::vector<int> told;  // 0: the tool's room, 1: both's room, 2: no files
      for (long first = 0; steps == 0 || first < steps; ++first) {
        SCOPED_TRACE("full from step " + std::to_string(first));
        std::unique_ptr<CUpdateFwWnd> w;
        long taken = 0;
        {
          const platform::ScopedFullDisk full(first, lack.error, lack.left);
          w = ClickUpdateOnToolRoute(package_zip, tool_zip);
          taken = full.Steps();
        }
        // The steps of a whole compose: those the first run took up to the
        // refused one, then until a run finds the disk full at none.
        if (taken <= first) {
          steps = first;
          EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_tool_unavailable}") << "composed whole";
          break;
        }
        EXPECT_FALSE(w->busy());
        const std::string tip = TextOf(*w, "update_tips");
        const std::string shown = words(tip);
        if (out_of_files) {
          EXPECT_EQ(tip, "${fw_temp_no_files}");
          EXPECT_NE(shown.find(language.remove_files), std::string::npos) << shown;
          EXPECT_EQ(shown.find("MiB"), std::string::npos) << "no size: " << shown;
          told.push_back(2);
        } else {
          ASSERT_TRUE(tip == tool_room || tip == both_room) << tip;
          EXPECT_NE(shown.find(language.free_space), std::string::npos) << shown;
          EXPECT_NE(shown.find(tip == tool_room ? "2\u00A0MiB" : "3\u00A0MiB"), std::string::npos)
              << shown;
          if (first == 0) {
            EXPECT_EQ(tip, both_room) << "the folder itself: both archives' room";
          }
          told.push_back(tip == tool_room ? 0 : 1);
        }
        EXPECT_TRUE(StatusWarns(*w));
        EXPECT_TRUE(Enabled(*w, "update_btn")) << "the same start, once room is made";
        EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the tool folder is removed";
        EXPECT_TRUE(link->IsCmdCtrlEnabled());
        w->DestroyWindow();
      }
      if (out_of_files) {
        EXPECT_EQ(std::set<int>(told.begin(), told.end()), std::set<int>{2});
      } else {
        // The folder (both), the tool's files (the tool's), the package's (both).
        ASSERT_GT(told.size(), 2u);
        EXPECT_EQ(told.front(), 1);
        EXPECT_EQ(told.back(), 1);
        const auto tool_steps = std::count(told.begin(), told.end(), 0);
        EXPECT_GT(tool_steps, 0);
        EXPECT_EQ(std::search_n(told.begin(), told.end(), tool_steps, 0) - told.begin(), 1)
            << "the tool's steps come together, after the folder's";
      }
    }
  }
  ASSERT_TRUE(rm.SelectLanguage("en"));
  // Another failure to write, at a step in the package's extraction.
  std::unique_ptr<CUpdateFwWnd> w;
  {
    const platform::ScopedFullDisk failing(steps - 3, EIO);
    w = ClickUpdateOnToolRoute(package_zip, tool_zip);
  }
  device::SetArchiveExtractor(nullptr);  // none, as in the other tests here
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_temp_unwritable}");
  EXPECT_TRUE(StatusWarns(*w));
  EXPECT_TRUE(Enabled(*w, "update_btn"));
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

// A package that lacks one file the tool needs says which, in the failure
// look; the same package cannot do better, so Update is not offered again
// until another file is chosen.
TEST_F(UpdateFwTest, tool_route_names_the_file_a_package_lacks) {
  device::SetArchiveExtractor(kit::ExtractArchiveMembers);
  const auto tool_zip = dir->path() / "tool.zip";
  ASSERT_TRUE(kit::tools::WriteZip(
      tool_zip, {{"download.bat", "@echo off\r\n"}, {"isd_download.exe", "MZ"}},
      device::kDefaultToolArchivePassword));
  const auto temp = dir->path() / "tmp";
  std::filesystem::create_directories(temp);
  const platform::testing::ScopedEnv use_temp("TMPDIR", temp.c_str());
  const std::map<std::string, std::string> whole{
      {"CS4953.bin", "isd"}, {"CS4953.fw", "fw"}, {"app.bin", "app"}, {"dsp_image.bin", "dsp"}};
  for (const auto& [lacking, bytes] : whole) {
    SCOPED_TRACE(lacking);
    auto package = whole;
    package.erase(lacking);
    const auto package_zip = dir->path() / "KORVANTE-6.8_MCU_UPG.zip";
    ASSERT_TRUE(kit::tools::WriteZip(package_zip, package, device::kDefaultToolArchivePassword));
    auto w = ClickUpdateOnToolRoute(package_zip, tool_zip);
    const std::string tip = TextOf(*w, "update_tips");
    EXPECT_EQ(tip, ui::LanguageTextWithWords("${fw_package_lacks}", {lacking}));
    EXPECT_NE(tip.find(lacking), std::string::npos) << tip;
    EXPECT_TRUE(StatusWarns(*w));
    EXPECT_FALSE(Enabled(*w, "update_btn"));
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    w->DestroyWindow();
  }
  device::SetArchiveExtractor(nullptr);  // none, as in the other tests here
}

// A package of 131 KB whose one name nests its file 32,767 folders deep (a
// name of the 65,535 bytes a zip allows) is refused as a package through the
// window's worker, in heap bounded by the package (capped: a worker that
// needed more would fail at the cap), and no tool folder is left in the
// temporary folder.
TEST_F(UpdateFwTest, tool_route_refuses_a_package_nested_thousands_deep_in_bounded_memory) {
  device::SetArchiveExtractor(kit::ExtractArchiveMembers);
  const auto tool = dir->path() / "tool.zip";
  ASSERT_TRUE(kit::tools::WriteZip(
      tool, {{"download.bat", "@echo off\r\n"}, {"isd_download.exe", "MZ"}},
      device::kDefaultToolArchivePassword));
  const auto bytes = kit::tools::OneDeepMember(32767);
  const auto package =
      WriteImage("KORVANTE-6.8_MCU_UPG.bin", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const auto temp = dir->path() / "tmp";
  std::filesystem::create_directories(temp);
  const platform::testing::ScopedEnv use_temp("TMPDIR", temp.c_str());
  UseModel(testing::HidModel(true));
  auto w = OpenWindow(package);
  w->SetToolArchive(tool);
  std::size_t refusals = 0;
  {
    const platform::testing::AllocationCap cap(32u << 20);
    ClickControl(*w, "update_btn");
    w->JoinWorker();
    Pump();
    refusals = cap.Refusals();
  }
  device::SetArchiveExtractor(nullptr);  // none, as in the other tests here
  EXPECT_EQ(refusals, 0u) << "allocations refused at the cap";
  EXPECT_FALSE(w->busy());
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_package_refused}");
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the tool folder is removed";
  EXPECT_TRUE(link->IsCmdCtrlEnabled());
}

// A compose whose worker ends on an exception (an allocation that failed
// while the tool archive was read) ends the run with a told failure: the
// window is no longer busy, says the update failed, and Update stays to press
// for another start; no tool folder is left behind.
TEST_F(UpdateFwTest, a_compose_that_ends_on_an_exception_is_told_and_leaves_nothing) {
  device::SetArchiveExtractor(
      [](const std::filesystem::path&, const std::string&, const std::filesystem::path&,
         const std::function<bool(const std::string&)>&, bool, std::string&,
         platform::ExtractionReport*) -> bool { throw std::bad_alloc(); });
  const auto tool = WriteImage("tool.zip", Pattern(16));
  const auto package = WriteImage("KORVANTE-6.8_MCU_UPG.bin", Pattern(64));
  const auto temp = dir->path() / "tmp";
  std::filesystem::create_directories(temp);
  const platform::testing::ScopedEnv use_temp("TMPDIR", temp.c_str());
  auto w = ClickUpdateOnToolRoute(package, tool);
  device::SetArchiveExtractor(nullptr);  // none, as in the other tests here
  EXPECT_FALSE(w->busy());
  EXPECT_EQ(TextOf(*w, "update_tips"), "${update_fail}");
  EXPECT_TRUE(StatusWarns(*w));
  EXPECT_TRUE(Enabled(*w, "update_btn")) << "another start may work";
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the tool folder is removed";
  EXPECT_TRUE(link->IsCmdCtrlEnabled());
  EXPECT_TRUE(std::filesystem::exists(package)) << "the user's package stays";
}

// A chosen package larger than a firmware package can be (a 1 GiB sparse
// file ending in a forged zip end record) is refused at once with its own
// message, in the failure look, and nothing of it is read.
TEST_F(UpdateFwTest, tool_route_refuses_a_package_larger_than_a_package_can_be) {
  const auto package = WriteImage("KORVANTE-6.8_MCU_UPG.bin", {});
  ASSERT_EQ(::truncate(package.c_str(), (1ll << 30) - 22), 0);
  const char forged_end[22] = {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 0x10};
  std::ofstream(package, std::ios::binary | std::ios::app).write(forged_end, sizeof forged_end);
  auto w = ClickUpdateOnToolRoute(package);
  EXPECT_FALSE(w->busy());
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_package_too_large}");
  EXPECT_TRUE(IsFailureStatus(TextOf(*w, "update_tips")));
  EXPECT_TRUE(link->IsCmdCtrlEnabled());
}

// The package is extracted on the job's worker, not in the click: the
// window keeps answering while a package extracts, shows that it works and
// refuses to close, and tells the user when the package is refused.
TEST_F(UpdateFwTest, tool_route_extracts_the_package_while_the_window_keeps_answering) {
  struct Extraction {
    platform::Event entered{true, false};
    platform::Event release{true, false};
    std::thread::id thread;
  };
  auto extraction = std::make_shared<Extraction>();
  device::SetArchiveExtractor([extraction](const std::filesystem::path& archive, const std::string&,
                                           const std::filesystem::path&,
                                           const std::function<bool(const std::string&)>&, bool,
                                           std::string& why, platform::ExtractionReport*) {
    if (archive.filename() == "tool.zip") return true;
    extraction->thread = std::this_thread::get_id();
    extraction->entered.Set();
    // Bounded, so a click that extracted in place would end the test rather
    // than hang it.
    extraction->release.Wait(platform::Millis(10000));
    why = "refused by the test";
    return false;
  });
  const auto tool = WriteImage("tool.zip", Pattern(16));
  const auto package = WriteImage("KORVANTE-6.8_MCU_UPG.bin", Pattern(64));
  UseModel(testing::HidModel(true));
  auto w = std::make_unique<CUpdateFwWnd>();
  w->SetDevice(link.get());
  w->SetPresetPath(package);
  w->SetToolArchive(tool);
  ASSERT_TRUE(w->Open({}));
  ClickControl(*w, "update_btn");

  ASSERT_TRUE(extraction->entered.Wait(platform::Millis(60000)));
  EXPECT_NE(extraction->thread, std::this_thread::get_id()) << "extracted in the click";
  EXPECT_TRUE(w->busy());
  EXPECT_FALSE(Enabled(*w, "update_btn"));
  // The window answers while the package extracts: a close is refused (it
  // is busy), and its progress moves.
  platform::PostMessage(w->GetHWND(), kit::WM_CLOSE);
  platform::PostMessage(w->GetHWND(), kit::WM_TIMER, TOOL_PROGRESS_TIMER);
  Pump();
  EXPECT_TRUE(platform::IsWindow(w->GetHWND()));
  EXPECT_EQ(TextOf(*w, "update_tips"), ProgressText(Bar(*w, "progress")));

  extraction->release.Set();
  w->JoinWorker();
  Pump();
  device::SetArchiveExtractor(nullptr);  // none, as in the other tests here
  EXPECT_FALSE(w->busy());
  EXPECT_EQ(TextOf(*w, "update_tips"), "${fw_package_refused}");
  EXPECT_TRUE(StatusWarns(*w));
  EXPECT_TRUE(link->IsCmdCtrlEnabled());
  EXPECT_TRUE(std::filesystem::exists(package)) << "the user's package stays";
}

// The tool's run as its worker delivers it to the window: only a run that
// ended by itself and printed the completion marker is a success; the tool's
// progress texts and a run cut off at its time limit are not.
TEST_F(UpdateFwTest, a_tool_run_succeeds_only_with_its_completion_marker) {
  UseModel(testing::HidModel(true));
  struct Case {
    const char* name;
    std::string output;
    bool completed;
    const char* tip;
    int bar;
  };
  const std::string marker(kToolCompletionMarker);
  const Case cases[] = {
      {"marker", "Write sector 12\r\n" + marker + "\r\n", true, "${please_plug_out_and_in}", 100},
      {"write_sector", "Write sector 12\r\n", true, "${update_fail}", 0},
      {"write_block", "Write block 3\r\n", true, "${update_fail}", 0},
      {"download_completed", "Download completed\r\n", true, "${update_fail}", 0},
      {"gbk_finished", "\xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF\r\n", true, "${update_fail}", 0},
      {"marker_then_killed", marker + "\r\n", false, "${fw_tool_timed_out}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = std::make_unique<CUpdateFwWnd>();
    w->SetDevice(link.get());
    ASSERT_TRUE(w->Open({}));
    ASSERT_TRUE(w->tool_route());
    auto record = std::make_unique<ToolRunRecord>();
    record->result.started = true;
    record->result.output = c.output;
    record->result.completed = c.completed;
    record->result.timed_out = !c.completed;
    record->result.exit_code = c.completed ? 0 : 258;
    ASSERT_TRUE(platform::PostMessage(w->GetHWND(), WM_TOOL_RUN_DONE, 0, 0, std::move(record)));
    Pump();
    EXPECT_EQ(TextOf(*w, "update_tips"), c.tip);
    EXPECT_EQ(Bar(*w, "progress"), c.bar);
    w->DestroyWindow();
  }
}

}  // namespace
}  // namespace velmox::service
