// What a killed copy leaves is removed at the next start, and nothing else:
// real copies of the program's work (a firmware tool folder being composed,
// a skin's data being extracted) run in child processes that are killed
// with SIGKILL in the middle of writing a member, or stopped there and kept
// alive as a running copy. The start-up sweep then removes the dead copy's
// folder and partial files, and keeps the live copy's, the test's own
// folder, and every entry of another program, kind or name.
#include "app/left_temporaries.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/device_services.h"
#include "device/download_tool.h"
#include "kit/tools/zip_writer.h"
#include "kit/zip_archive.h"
#include "platform/files.h"
#include "tests/platform/test_files.h"

namespace velmox::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedEnv;

// Every entry below `folder`, by its relative name; entries that vanish
// while they are listed (a running copy's) are passed over.
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    names.insert(it->path().lexically_relative(folder).string());
  }
  return names;
}

// The partial files below `folder` that hold more than `bytes`.
std::set<std::string> PartialFiles(const fs::path& folder, std::uintmax_t bytes = 0) {
  std::set<std::string> found;
  for (const std::string& name : Entries(folder)) {
    std::error_code ec;
    const fs::path path = folder / name;
    if (kit::IsPartFileName(path.filename().string()) && fs::file_size(path, ec) > bytes && !ec) {
      found.insert(name);
    }
  }
  return found;
}

class LeftTemporaries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir);
    fs::create_directories(temp);
    fs::create_directories(work);
    // A member of 48 MiB: written for long enough to be caught in the middle.
    ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "tool.zip",
                                     {{"download.bat", "@echo off\r\n"},
                                      {"isd_download.exe", std::string(48 << 20, 'x')}},
                                     device::kDefaultToolArchivePassword));
    ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "package.zip",
                                     {{"CS4953.bin", "isd"},
                                      {"CS4953.fw", "fw"},
                                      {"app.bin", "app"},
                                      {"dsp_image.bin", "dsp"}},
                                     device::kDefaultToolArchivePassword));
    ASSERT_TRUE(kit::tools::WriteZip(
        dir->path() / "skin_data.zip",
        {{"data/a.txt", "finished first"}, {"data/z.bin", std::string(48 << 20, 'z')}}, ""));
  }
  void TearDown() override {
    for (const pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

  // Starts a copy that does `work` again and again in a child process and,
  // once a partial file of more than 1 MiB (the large member's) shows below
  // `watched`, ends it with
  // `signal` (SIGKILL: killed mid-write; SIGSTOP: a running copy, stopped
  // mid-write). The child's pid, once the signal has left a partial file
  // behind; -1 when no attempt managed to.
  pid_t CaughtMidWrite(const std::function<void()>& work, const fs::path& watched, int signal) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::set<std::string> before = PartialFiles(watched, kCaught);
      const pid_t child = fork();
      if (child < 0) return -1;
      if (child == 0) {
        for (;;) work();
      }
      children_.push_back(child);
      while (PartialFiles(watched, kCaught) == before) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return -1;  // the copy failed
        usleep(200);
      }
      kill(child, signal);
      if (signal == SIGKILL) {
        waitpid(child, nullptr, 0);
        children_.pop_back();
      } else {
        int status = 0;
        waitpid(child, &status, WUNTRACED);
      }
      // The write may have ended between the look and the signal.
      if (PartialFiles(watched, kCaught) != before) return child;
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      children_.pop_back();
    }
    return -1;
  }

  // A copy composing the firmware tool folder in the test's temporary folder.
  std::function<void()> Compose() {
    return [this] {
      const ScopedEnv use_temp("TMPDIR", temp.c_str());
      InstallDeviceServices();
      device::ComposedToolFolder out;
      device::ComposeUpgradeFolder(dir->path() / "tool.zip", dir->path() / "package.zip",
                                   device::kDefaultToolArchivePassword, out);
    };
  }
  // A copy extracting a skin's data into the work folder, over what an
  // earlier run extracted.
  std::function<void()> ExtractSkinData() {
    return [this] {
      const auto zip = kit::ZipArchive::OpenFile(dir->path() / "skin_data.zip", "");
      if (!zip) _exit(3);
      for (std::size_t i = 0; i < zip->Count(); ++i) {
        if (zip->Entries()[i].is_folder) continue;
        if (zip->Extract(i, work / "velmox_skin_data_7" / zip->Entries()[i].name) !=
            kit::ZipResult::kOk) {
          _exit(4);
        }
      }
    };
  }

  std::size_t Sweep() {
    const ScopedEnv use_temp("TMPDIR", temp.c_str());
    return RemoveLeftTemporaries(work);
  }

  static constexpr std::uintmax_t kCaught = 1 << 20;
  std::optional<platform::TempDir> dir = platform::TempDir::Create("left-test");
  fs::path temp = dir ? dir->path() / "tmp" : fs::path();
  fs::path work = dir ? dir->path() / "work" : fs::path();

 private:
  std::vector<pid_t> children_;
};

TEST_F(LeftTemporaries, a_compose_killed_mid_write_leaves_nothing_after_the_next_start) {
  ASSERT_GT(CaughtMidWrite(Compose(), temp, SIGKILL), 0) << "no copy was caught mid-write";
  const std::set<std::string> left = Entries(temp);
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(Sweep(), 1u) << "the killed copy's tool folder";
  EXPECT_TRUE(Entries(temp).empty()) << "left after the start: " << *Entries(temp).begin();
}

TEST_F(LeftTemporaries, a_skin_extraction_killed_mid_write_leaves_only_its_finished_files) {
  ASSERT_GT(CaughtMidWrite(ExtractSkinData(), work, SIGKILL), 0) << "no copy was caught mid-write";
  const std::set<std::string> partial = PartialFiles(work);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(Sweep(), 1u);
  EXPECT_TRUE(PartialFiles(work).empty());
  // The members it finished stay: the next extraction writes over them.
  EXPECT_TRUE(fs::exists(work / "velmox_skin_data_7" / "data" / "a.txt"))
      << ::testing::PrintToString(Entries(work));
}

// A running copy's folder and partial file stay while it runs (here: stopped
// in the middle of its write), and so does a folder this process holds; once
// the copy is dead, its leftovers go.
TEST_F(LeftTemporaries, what_a_running_copy_uses_stays_until_it_ends) {
  const pid_t composing = CaughtMidWrite(Compose(), temp, SIGSTOP);
  ASSERT_GT(composing, 0) << "no copy was caught mid-write";
  const pid_t extracting = CaughtMidWrite(ExtractSkinData(), work, SIGSTOP);
  ASSERT_GT(extracting, 0) << "no copy was caught mid-write";
  std::optional<platform::TempDir> own;
  {
    const ScopedEnv use_temp("TMPDIR", temp.c_str());
    own = platform::TempDir::Create(device::kComposeFolderPurpose);
  }
  ASSERT_TRUE(own);
  std::ofstream(own->path() / "app.bin") << "in use";
  const std::set<std::string> temp_before = Entries(temp);
  const std::set<std::string> work_before = Entries(work);

  EXPECT_EQ(Sweep(), 0u);
  EXPECT_EQ(Entries(temp), temp_before);
  EXPECT_EQ(Entries(work), work_before);

  for (const pid_t copy : {composing, extracting}) {
    kill(copy, SIGKILL);
    waitpid(copy, nullptr, 0);
  }
  EXPECT_EQ(Sweep(), 2u) << "the dead copy's tool folder and partial file";
  EXPECT_EQ(Entries(temp), (std::set<std::string>{own->path().filename().string(),
                                                  own->path().filename().string() + "/app.bin"}));
  EXPECT_TRUE(PartialFiles(work).empty());
}

// Entries that look like the program's leftovers but are another program's
// (another name, another kind, a link) are kept, whatever they hold.
TEST_F(LeftTemporaries, another_programs_entries_of_similar_names_stay) {
  const fs::path elsewhere = dir->path() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "precious") << "kept";
  const std::map<std::string, bool> in_temp{
      // name, and whether it is a folder (else a file)
      {"velmoxtune-mcu-upg-abc", true},         // another suffix
      {"velmoxtune-mcu-upg-abcde!", true},      // not mkdtemp's letters
      {"velmoxtune-mcu-upgrade-Ab12Cd", true},  // another purpose
      {"velmoxtune-mcu-upg-Ab12Cd-x", true},
      {"other-mcu-upg-Ab12Cd", true},
      {"velmoxtune-tool-test-Ab12Cd", true},  // a test's, not the program's
      {"velmoxtune-mcu-upg-Zz9911", false},   // a file of the folders' name
      {".unzip-0123456789abcdef", false},     // partial files are not looked for here
  };
  for (const auto& [name, folder] : in_temp) {
    if (folder) {
      fs::create_directories(temp / name);
      std::ofstream(temp / name / ".unzip-0123456789abcdef") << "x";
    } else {
      std::ofstream(temp / name) << "x";
    }
  }
  fs::create_directory_symlink(elsewhere, temp / "velmoxtune-mcu-upg-L1nk00");
  const fs::path skin = work / "velmox_skin_3";
  fs::create_directories(skin / ".unzip-00112233445566ff");  // a folder
  for (const char* name : {".unzip-0123456789ABCDEF", ".unzip-0123", ".unzip-0123456789abcdef0",
                           "x.unzip-0123456789abcdef", ".unzip-0123456789abcdeg"}) {
    std::ofstream(skin / name) << "x";
  }
  fs::create_symlink(elsewhere / "precious", skin / ".unzip-aaaaaaaaaaaaaaaa");
  const std::set<std::string> temp_before = Entries(temp);
  const std::set<std::string> work_before = Entries(work);

  EXPECT_EQ(Sweep(), 0u);
  EXPECT_EQ(Entries(temp), temp_before);
  EXPECT_EQ(Entries(work), work_before);
  EXPECT_EQ(platform::testing::ReadAll(elsewhere / "precious"), "kept");
}

// Another user's folder of the program's name, and another user's partial
// file, are not this user's to remove. Needs root, to make another user's.
TEST_F(LeftTemporaries, another_users_leftovers_stay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make another user's files";
  const fs::path folder = temp / "velmoxtune-mcu-upg-Ab12Cd";
  fs::create_directories(folder);
  std::ofstream(folder / "app.bin") << "theirs";
  const fs::path part = work / "velmox_skin_3" / ".unzip-0123456789abcdef";
  fs::create_directories(part.parent_path());
  std::ofstream(part) << "theirs";
  for (const fs::path& path : {folder, folder / "app.bin", part}) {
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path;
  }
  EXPECT_EQ(Sweep(), 0u);
  EXPECT_TRUE(fs::exists(folder / "app.bin"));
  EXPECT_TRUE(fs::exists(part));
  // The same, this user's, go.
  for (const fs::path& path : {folder, folder / "app.bin", part}) {
    ASSERT_EQ(lchown(path.c_str(), geteuid(), getegid()), 0) << path;
  }
  EXPECT_EQ(Sweep(), 2u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(part));
}

}  // namespace
}  // namespace velmox::app
