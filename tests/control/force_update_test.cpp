// The forced update start from the session: the prompt, the preparation of
// the compiled-in model (an external-tool model) from archives of our own
// making, the window with the probe paused and the pending flag set, and the
// fresh read after a completed update.
#include "control/force_update.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/archive_members.h"
#include "kit/tools/zip_writer.h"
#include "tests/control/session_fixture.h"

namespace velmox::control {
namespace {

namespace fs = std::filesystem;

// The lambda runs during static initialisation, so the extractor is set before a test body starts.
// The bool only gives the call a place to run.
const bool kReaderInstalled = [] {
  device::SetArchiveExtractor(kit::ExtractArchiveMembers);
  return true;
}();

// The tests set the answers before the start and read what was recorded after it. Text members
// keep their last value until a test clears them, and manager must be set before the window opens,
// as it is dereferenced unchecked.
class FakeUi : public ForceUpdateUi {
 public:
  std::string UpdateTipsText() override { return "Firmware %d.%d, expected %d.%d."; }
  int ShowMsgBox(const std::string& text) override {
    prompt = text;
    return answer;
  }
  void ShowMsgBoxChoice(const std::string& text) override { error = text; }
  std::optional<fs::path> DumpSkinArchive() override { return skin; }
  fs::path ToolArchive() override { return tool; }
  bool ToolRunnable(const fs::path&) override { return runnable; }
  void ShowToolUnavailable() override { ++tool_messages; }
  int ShowForceUpdateWnd(const device::ForcedUpdateFiles& files) override {
    opened = true;
    // Sampled while the window is open, because the flag is back at 0 once StartForceUpdate
    // returns.
    pending_while_open = manager->force_update_pending.load();
    batch_there = fs::exists(files.run_path) && files.run_path.filename() == "download.bat";
    return result;
  }

  EqualizerManager* manager = nullptr;
  // 1 accepts the prompt; the tests use 2 to decline it.
  int answer = 1;
  // The default makes an opened window end as a completed update, the outcome that leads to the
  // fresh read.
  int result = device::kForceUpdateCompleted;
  std::optional<fs::path> skin;
  fs::path tool;
  std::string prompt, error;
  bool opened = false, batch_there = false;
  // The stand-in batch runs (a system that can run the tool).
  bool runnable = true;
  int tool_messages = 0;
  std::uint8_t pending_while_open = 0;
};

class ForceUpdateTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_TRUE(dir);
    NewManager();
    ASSERT_TRUE(ConnectFirst());
    // A plain copy of the pointer, so it is taken only after NewManager() has made the manager.
    ui.manager = manager.get();
    ui.tool = dir->path() / "tool.zip";
    ASSERT_TRUE(kit::tools::WriteZip(ui.tool, {{"download.bat", "@echo off"}},
                                     device::kDefaultToolArchivePassword));
  }

  // A skin archive whose fw/ folder holds the model's firmware package.
  void MakeSkin(bool with_package) {
    // The package is an archive inside an archive: it is written to disk with the tool password,
    // read back as bytes and stored as one member of the skin, which has a password of its own.
    const fs::path package = dir->path() / "package.zip";
    ASSERT_TRUE(kit::tools::WriteZip(
        package,
        {{"CS4953.bin", "i"}, {"CS4953.fw", "f"}, {"app.bin", "a"}, {"dsp_image.bin", "d"}},
        device::kDefaultToolArchivePassword));
    std::ifstream in(package, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::map<std::string, std::string> members{{"xml/main.xml", "<Window/>"}};
    // Without this member the skin is still a readable archive, so the preparation fails for the
    // lack of a package and not because the skin cannot be opened.
    if (with_package) members["fw/KORVANTE-6.8_MCU_UPG.bin"] = bytes;
    // Each call uses the same path, so MakeSkin(false) after MakeSkin(true) puts a skin without
    // the package in its place.
    ui.skin = dir->path() / "skin.zip";
    ASSERT_TRUE(kit::tools::WriteZip(*ui.skin, members, device::kDefaultSkinArchivePassword));
  }

  std::optional<platform::TempDir> dir = platform::TempDir::Create("force-session");
  FakeUi ui;
};

TEST_F(ForceUpdateTest, a_completed_update_reads_the_unit_afresh) {
  MakeSkin(true);
  // Connecting in SetUp may already have posted this message, so the test compares against the
  // count from before the start.
  const int loading = router.Count(WM_SHOW_LOADING);
  EXPECT_EQ(StartForceUpdate(*manager, ui), device::kPrepareOk);
  EXPECT_NE(ui.prompt.find("Firmware "), std::string::npos);
  EXPECT_TRUE(ui.opened);
  EXPECT_TRUE(ui.batch_there);
  EXPECT_EQ(ui.pending_while_open, 1);
  // Checked before Settle(), so the flag must be cleared by the time the start returns, not by
  // later work.
  EXPECT_EQ(manager->force_update_pending.load(), 0);
  Settle();
  EXPECT_EQ(router.Count(WM_SHOW_LOADING), loading + 1);
}

TEST_F(ForceUpdateTest, a_declined_prompt_or_a_failed_preparation_changes_nothing) {
  MakeSkin(true);
  const int loading = router.Count(WM_SHOW_LOADING);
  ui.answer = 2;
  // A declined prompt returns the same kPrepareOk as a completed update; only ui.opened tells the
  // two apart.
  EXPECT_EQ(StartForceUpdate(*manager, ui), device::kPrepareOk);
  EXPECT_FALSE(ui.opened);
  MakeSkin(false);
  ui.answer = 1;
  EXPECT_EQ(StartForceUpdate(*manager, ui), device::kPrepareNoFirmwarePackage);
  EXPECT_EQ(ui.error, "File prepare error. error code 0x30");
  EXPECT_FALSE(ui.opened);
  // Pending work is let finish first, so a read begun late would still show up in the count.
  Settle();
  EXPECT_EQ(router.Count(WM_SHOW_LOADING), loading);
  EXPECT_EQ(manager->force_update_pending.load(), 0);
}

TEST_F(ForceUpdateTest, a_tool_this_system_cannot_run_is_said_once_for_the_session) {
  MakeSkin(true);
  ui.runnable = false;
  EXPECT_EQ(StartForceUpdate(*manager, ui), device::kPrepareOk);
  EXPECT_FALSE(ui.prompt.empty());
  EXPECT_EQ(ui.tool_messages, 1);
  EXPECT_FALSE(ui.opened);
  // The next connects of the session offer nothing and say nothing.
  for (int connect = 0; connect < 2; ++connect) {
    // The prompt would otherwise keep the first start's text. tool_messages is not reset, so a
    // count still at 1 means no further message.
    ui.prompt.clear();
    EXPECT_EQ(StartForceUpdate(*manager, ui), device::kPrepareOk);
    EXPECT_TRUE(ui.prompt.empty());
    EXPECT_EQ(ui.tool_messages, 1);
    EXPECT_FALSE(ui.opened);
  }
  EXPECT_EQ(manager->force_update_pending.load(), 0);
}

}  // namespace
}  // namespace velmox::control
