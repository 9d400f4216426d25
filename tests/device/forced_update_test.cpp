// The start of a forced update: when it is offered, the images taken out of
// a skin archive of our own making, the preparation error codes with
// nothing left behind, and what follows the window.
#include "device/forced_update.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "kit/archive_members.h"
#include "kit/tools/zip_writer.h"
#include "tests/device/firmware_fixtures.h"

namespace velmox::device {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// The program installs the kit's archive reader at start-up; so do these tests.
const bool kReaderInstalled = [] {
  // The call is the initialiser of a namespace-scope constant, so the extractor is in place before
  // a test body unpacks an archive; the stored bool has no other use.
  SetArchiveExtractor(kit::ExtractArchiveMembers);
  return true;
}();

// Archive members are held as strings while the images come as byte vectors. The length comes from
// the iterator pair, so zero bytes inside an image survive.
std::string AsText(const testing::Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Plays the host that StartForceUpdate talks to. Public fields set by a test decide its answers,
// and each recording override leaves a trace in another field, which the test reads after the call
// returns.
class FakeHost : public ForcedUpdateHost {
 public:
  bool NoForceUpdateMarker() const override { return marker; }
  std::string UpdateTipsTemplate() override { return "Device %d.%d, expected %d.%d. Update?"; }
  int AskUser(const std::string& text) override {
    prompt = text;
    return answer;
  }
  void ShowPrepareError(const std::string& text) override { error_text = text; }
  std::optional<fs::path> SkinArchive() override { return skin; }
  fs::path ToolArchive() override { return tool; }
  // Appends one digit per call, so a single string checks both count and order: "10" means set
  // once and then cleared once, and an empty string means it was never touched.
  void SetForceUpdatePending(bool p) override { pending_changes += p ? "1" : "0"; }
  void CancelFwProbeAndWait() override { ++probe_cancels; }
  void StartFwProbe() override { ++probe_starts; }
  // Runs at the only moment when the extracted files must be on disk, so existence is tested here
  // and kept as a flag. Only the folder's path is copied, not the object that holds it, so that
  // the test can later see whether the folder is gone.
  int ShowForceUpdateWindow(const ForcedUpdateFiles& files) override {
    window_opened = true;
    shown_mcu = files.mcu_shown;
    shown_run = files.run_path;
    shown_flash = files.flash_path;
    run_existed = fs::exists(files.run_path);
    extracted = files.skin_folder ? files.skin_folder->path() : fs::path{};
    return window_result;
  }
  void ReadUpdatedDevice() override { ++reads; }
  // Derived from the counter, so the first TellToolUnavailable call changes what the next start on
  // the same host is told.
  bool ToolUnavailableTold() const override { return told > 0; }
  void TellToolUnavailable() override { ++told; }

  bool marker = false;
  // 1 accepts the update; the "declined" row uses 2.
  int answer = 1;
  int window_result = kForceUpdateCompleted;
  std::optional<fs::path> skin;
  fs::path tool;
  std::string prompt, error_text, pending_changes;
  int probe_cancels = 0, probe_starts = 0, reads = 0, told = 0;
  bool window_opened = false, run_existed = false;
  fs::path shown_mcu, shown_run, shown_flash, extracted;
};

// Expects firmware 1.50. The tests start with a unit at 1.47, so the version alone always calls
// for an update and the other conditions decide the outcome.
const ForcedUpdateModel kDeviceModel{.enable_force_update = true,
                                     .mcu_file = "M89_MCU_UPG.BIN",
                                     .flash_file = "M89_FLASH_UPG.BIN",
                                     .inner_main_version = 1,
                                     .inner_slave_version = 50};

// Differs from the device model only in its A2B inputs, which is what lets a skin without the
// flash image pass.
ForcedUpdateModel A2bModel() {
  ForcedUpdateModel m = kDeviceModel;
  m.a2b_inputs = 4;
  return m;
}
// Here mcu_file names a package that is itself a zip archive, not a bare image. flash_file is
// still inherited from the device model.
ForcedUpdateModel ToolModel() {
  ForcedUpdateModel m = kDeviceModel;
  m.external_tool = true;
  m.mcu_file = "jl_package.bin";
  return m;
}
ForcedUpdateModel SwitchedOff() {
  ForcedUpdateModel m = kDeviceModel;
  m.enable_force_update = false;
  return m;
}

const Files kTool{{"download.bat", "@echo off"}};
// Incomplete on purpose: used as it is, it gives error 0x45. Tests that need a usable package copy
// it and add "dsp_image.bin".
const Files kPackage{{"CS4953.bin", "i"}, {"CS4953.fw", "f"}, {"app.bin", "a"}};  // no dsp_image

struct Case {
  const char* name;
  ForcedUpdateModel model;
  Files skin;  // empty: the archive cannot be written out
  bool marker;
  int answer;
  // The value StartForceUpdate must return. Unless it is kPrepareOk, the same number must also
  // appear in the message shown to the user.
  int error;
  bool prompt;
  bool window;
};

// Printed by its name where the framework shows the parameter.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ForcedUpdateStart : public ::testing::TestWithParam<Case> {
 protected:
  // The framework builds a new fixture for every case, so each one starts with an empty directory
  // and the listing at the end shows only what that case left.
  std::optional<platform::TempDir> dir = platform::TempDir::Create("force-test");
};

TEST_P(ForcedUpdateStart, decision_table) {
  const Case& c = GetParam();
  // Taken before the start so that the last check can show that the working directory of the
  // process is the same afterwards.
  const fs::path cwd = fs::current_path();
  FakeHost host;
  host.marker = c.marker;
  host.answer = c.answer;
  // With no members, host.skin stays empty, which is how the host reports that the skin archive
  // could not be written out.
  if (!c.skin.empty()) {
    host.skin = dir->path() / "skin.zip";
    ASSERT_TRUE(kit::tools::WriteZip(*host.skin, c.skin, kDefaultSkinArchivePassword));
  }
  // Written for every row, also for models without an external tool, so "tool.zip" is always among
  // the files expected to remain.
  host.tool = dir->path() / "tool.zip";
  ASSERT_TRUE(kit::tools::WriteZip(host.tool, kTool, kDefaultToolArchivePassword));
  // Private folders of this run go under `dir`, so what is left is visible.
  const char* previous_tmp = std::getenv("TMPDIR");
  // setenv may invalidate the pointer getenv returned, so the value is copied first. Afterwards
  // previous_tmp serves only to tell whether the variable was set at all.
  const std::string saved = previous_tmp ? previous_tmp : "";
  setenv("TMPDIR", dir->path().c_str(), 1);
  EXPECT_EQ(StartForceUpdate(c.model, 1, 47, host), c.error);
  // A variable that was unset before must be removed again, because an empty TMPDIR is not the
  // same as none for the tests that follow.
  if (previous_tmp) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  // Nothing extracted is left behind, after an error or after the window.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir->path())) {
    left.insert(entry.path().filename().string());
  }
  // Comparing whole sets catches both a leftover folder and an archive that was deleted by
  // mistake.
  std::set<std::string> archives{"tool.zip"};
  if (!c.skin.empty()) archives.insert("skin.zip");
  EXPECT_EQ(left, archives);
  EXPECT_EQ(!host.prompt.empty(), c.prompt);
  EXPECT_EQ(host.window_opened, c.window);
  // The code is printed in lower-case hex without padding, so 0x45 must read "File prepare error.
  // error code 0x45".
  if (c.error != kPrepareOk) {
    char text[64];
    std::snprintf(text, sizeof text, "File prepare error. error code 0x%x", c.error);
    EXPECT_EQ(host.error_text, text);
  }
  // Opening the window brackets it: pending goes on and off again, and the firmware probe is
  // cancelled once and started once. The single read of the device belongs to a window that ended
  // with kForceUpdateCompleted, the fake's default result.
  if (c.window) {
    EXPECT_TRUE(host.run_existed);
    EXPECT_EQ(host.pending_changes, "10");
    EXPECT_EQ(host.probe_cancels, 1);
    EXPECT_EQ(host.probe_starts, 1);
    EXPECT_EQ(host.reads, 1);
    // The images leave with the window.
    EXPECT_FALSE(fs::exists(host.extracted));
  }
  EXPECT_EQ(fs::current_path(), cwd);
}

// The images sit under "fw/" while the models name them without a folder, so the lookup has to
// bridge that. The xml member is there as a file that is not an image.
const Files kSkin{
    {"fw/M89_MCU_UPG.BIN", AsText(testing::MakeMcuImage({}))},
    {"fw/M89_FLASH_UPG.BIN", AsText(testing::MakeMcuImage({.part = 2}))},
    {"xml/main.xml", "<Window/>"},
};

// Takes the map by value, so the shared constant stays whole. Erasing a name that is not in it
// changes nothing, so a misspelt name would silently yield the full skin.
Files Without(Files f, const std::string& name) {
  f.erase(name);
  return f;
}

// Builds an archive within an archive: the package is zipped with the tool password, and its raw
// bytes become the one member "fw/jl_package.bin", the name ToolModel asks for. The bytes are read
// into memory before the temporary folder goes away at the end of the function.
Files ToolSkin(Files package) {
  std::string zip;
  const auto dir = platform::TempDir::Create("pkg");
  const fs::path path = dir->path() / "p.zip";
  kit::tools::WriteZip(path, package, kDefaultToolArchivePassword);
  std::ifstream in(path, std::ios::binary);
  zip.assign(std::istreambuf_iterator<char>(in), {});
  return {{"fw/jl_package.bin", zip}};
}

// The rows follow the decisions in order. A switched-off model or the marker ends the start before
// any question, and answer 2 ends it after the question, all three with kPrepareOk. Preparation
// errors come after the prompt and keep the window closed. A package lacking "app.bin" gives 0x44
// and one lacking "dsp_image.bin" gives 0x45, so the code tells which file is absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForcedUpdateStart,
    ::testing::Values(
        Case{"switched_off", SwitchedOff(), kSkin, false, 1, kPrepareOk, false, false},
        Case{"marker_present", kDeviceModel, kSkin, true, 1, kPrepareOk, false, false},
        Case{"declined", kDeviceModel, kSkin, false, 2, kPrepareOk, true, false},
        Case{"device_model", kDeviceModel, kSkin, false, 1, kPrepareOk, true, true},
        Case{"a2b_model_needs_no_flash", A2bModel(), Without(kSkin, "fw/M89_FLASH_UPG.BIN"), false,
             1, kPrepareOk, true, true},
        Case{
            "skin_not_written", kDeviceModel, {}, false, 1, kPrepareSkinArchiveFailed, true, false},
        Case{"no_mcu_image", kDeviceModel, Without(kSkin, "fw/M89_MCU_UPG.BIN"), false, 1,
             kPrepareNoMcuImage, true, false},
        Case{"no_flash_image", kDeviceModel, Without(kSkin, "fw/M89_FLASH_UPG.BIN"), false, 1,
             kPrepareNoFlashImage, true, false},
        Case{"tool_model_no_package", ToolModel(), kSkin, false, 1, kPrepareNoFirmwarePackage, true,
             false},
        Case{"tool_model_without_app_bin", ToolModel(),
             ToolSkin({{"CS4953.bin", "i"}, {"CS4953.fw", "f"}, {"dsp_image.bin", "d"}}), false, 1,
             0x44, true, false},
        Case{"tool_model_without_dsp_image", ToolModel(), ToolSkin(kPackage), false, 1, 0x45, true,
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Calls the preparation step directly, without a host, because a start with this batch ends before
// the window and would never show the prepared paths.
TEST(ForcedUpdateFiles, a_tool_model_gets_the_package_and_the_composed_batch) {
  auto dir = platform::TempDir::Create("force-test");
  Files package = kPackage;
  package["dsp_image.bin"] = "d";
  const fs::path skin = dir->path() / "skin.zip";
  ASSERT_TRUE(kit::tools::WriteZip(skin, ToolSkin(package), kDefaultSkinArchivePassword));
  const fs::path tool = dir->path() / "tool.zip";
  ASSERT_TRUE(kit::tools::WriteZip(tool, kTool, kDefaultToolArchivePassword));
  ForcedUpdateFiles files;
  ASSERT_EQ(PrepareForcedUpdate(ToolModel(), skin, kDefaultSkinArchivePassword, tool,
                                kDefaultToolArchivePassword, files),
            kPrepareOk);
  EXPECT_EQ(files.mcu_shown.filename(), "jl_package.bin");
  EXPECT_EQ(files.run_path.filename(), "download.bat");
  // ToolModel still carries a flash_file name, yet a tool model hands over no flash image.
  EXPECT_TRUE(files.flash_path.empty());
  EXPECT_TRUE(fs::exists(files.run_path));
}

// A tool model whose tool cannot run here is never a loop on every connect:
// the first start says so (without a prompt when the tool archive is
// missing), every later one offers nothing.
TEST(ForcedUpdateStart, a_tool_that_cannot_run_here_is_said_once_and_not_offered_again) {
  struct ToolCase {
    const char* name;
    bool archive;       // the tool archive is installed ("download.bat" in it)
    bool first_prompt;  // the first start asks before it finds out
  };
  const ToolCase cases[] = {{"no_tool_archive", false, false}, {"windows_batch", true, true}};
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = platform::TempDir::Create("force-test");
    Files package = kPackage;
    package["dsp_image.bin"] = "d";
    FakeHost host;
    // The skin and its package are complete in both cases, so only the tool can be what stops the
    // update.
    host.skin = dir->path() / "skin.zip";
    ASSERT_TRUE(kit::tools::WriteZip(*host.skin, ToolSkin(package), kDefaultSkinArchivePassword));
    host.tool = dir->path() / "tool.zip";
    if (c.archive) {
      ASSERT_TRUE(kit::tools::WriteZip(host.tool, kTool, kDefaultToolArchivePassword));
    }
    // The host outlives the three starts, so its count of notices carries over from one connect to
    // the next, while each ToolCase begins with a new host.
    for (int connect = 1; connect <= 3; ++connect) {
      host.prompt.clear();
      EXPECT_EQ(StartForceUpdate(ToolModel(), 1, 47, host), kPrepareOk);
      // For "windows_batch" this is true on connect 1 and false on 2 and 3; for "no_tool_archive"
      // it is false on all three.
      EXPECT_EQ(!host.prompt.empty(), connect == 1 && c.first_prompt) << connect;
      EXPECT_EQ(host.told, 1) << connect;
      EXPECT_FALSE(host.window_opened);
      // The unusable tool is told through TellToolUnavailable, not as a preparation error, and the
      // start still returns kPrepareOk.
      EXPECT_TRUE(host.error_text.empty()) << host.error_text;
      EXPECT_EQ(host.pending_changes, "");
    }
  }
}

TEST(ForcedUpdateTips, the_template_is_filled_but_never_used_as_a_format) {
  // The four numbers go in as device main, device slave, expected main and expected slave, and
  // "%%" becomes a single percent sign.
  EXPECT_EQ(FormatUpdateTips("FW %d.%d < %d.%d (100%%)", 1, 47, 1, 50), "FW 1.47 < 1.50 (100%)");
  const std::string fallback =
      "The unit runs firmware 1.47; this program expects 1.50. Update it now?";
  // A template is accepted only with exactly four %d. Too few, too many or any other conversion
  // gives the built-in text, even "%n%d%d%d%d", which does contain the four. Handed to printf,
  // such strings would read arguments that were not passed or write through one.
  for (const char* hostile : {"%s%s%s%s", "%d %d %d", "%d%d%d%d%d", "%n%d%d%d%d", "%x"}) {
    EXPECT_EQ(FormatUpdateTips(hostile, 1, 47, 1, 50), fallback) << hostile;
  }
}

}  // namespace
}  // namespace velmox::device
