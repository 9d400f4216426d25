/*
 * Checks reading, writing and deletion of settings in an ini file, and where that file is placed.
 * The fixture gives a test its own temporary folder and a path in it where no file exists yet.
 * Tests write through WritePrivateProfileString and read back through the two getters, but also
 * compare raw bytes, file modes and links, since a getter cannot show what else a write changed.
 * Child processes and threads put the writer under a kill and under competition. The last two
 * tests leave the fixture and derive the path from environment variables.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/format.h"
#include "platform/settings.h"
#include "tests/platform/test_files.h"

namespace velmox::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteAll;

class IniFile : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests can use dir_ without
  // checking it again.
  void SetUp() override {
    dir_ = TempDir::Create("test");
    ASSERT_TRUE(dir_);
    ini_ = dir_->path() / "velmox.ini";
  }
  // The marker text tells a missing key from one stored empty: "remember" is written as "" and
  // must come back as "", not as the default.
  std::string Get(std::string_view section, std::string_view key) {
    return GetPrivateProfileString(section, key, "<default>", ini_);
  }

  std::optional<TempDir> dir_;
  fs::path ini_;
};

TEST_F(IniFile, ValuesReadBackAsWritten) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"config", "lan", "2"},
      {"config", "a2b_custom_fw_path", "/home/user/My Firmware/a2b.bin"},
      {"DeviceNickNames", "dev_0000abcd", "\xE8\xBD\xA6 Amp"},  // UTF-8 text
      {"DeviceMappings", "dev_0000abcd", "left|right"},
      {"auth", "username", "  padded  "},
      {"auth", "password", "\"quoted\""},
      {"auth", "remember", ""},
      {"auto_eq", "custom_mapping_0", "a=b;c"},
  };
  // The writes finish before the first read, so a later write that damaged an earlier entry shows
  // up. The key dev_0000abcd stands in two sections with different values, which fails if keys are
  // not kept apart by section.
  for (const Case& c : cases)
    ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, ini_));
  for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key), c.value) << c.key;

  EXPECT_EQ(Get("CONFIG", " LAN "), "2") << "names match without regard to case and blanks";
  ASSERT_TRUE(WritePrivateProfileString("config", "lan", "3", ini_));
  EXPECT_EQ(Get("config", "lan"), "3");
  EXPECT_EQ(Get("config", "missing"), "<default>");
  EXPECT_EQ(Get("missing", "lan"), "<default>");
  struct stat st;
  ASSERT_EQ(stat(ini_.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits. The file can hold a password,
  // so group and others get no access.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(IniFile, IntegersAreReadAsWindowsReadsThem) {
  // Parsing stops at the first character that does not fit: "12ab" gives 12 and "abc" gives 0. The
  // default of 99 appears for an empty value, not for unreadable text. 4294967295 is 2^32 - 1,
  // which wraps to -1 in a 32-bit int.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"42", 42},   {"-7", -7}, {"+5", 5}, {"0x1F", 31},       {"0b101", 5},
               {"12ab", 12}, {"abc", 0}, {"", 99},  {"4294967295", -1}, {" 8 ", 8}};
  for (const Case& c : cases) {
    ASSERT_TRUE(WritePrivateProfileString("config", "factoryEQ", c.text, ini_));
    EXPECT_EQ(GetPrivateProfileInt("config", "factoryEQ", 99, ini_), c.expected) << c.text;
  }
  EXPECT_EQ(GetPrivateProfileInt("config", "absent", -3, ini_), -3);
}

TEST_F(IniFile, KeyAndSectionDeletionKeepTheRest) {
  WriteAll(ini_,
           "; written by hand\r\n"
           "[config]\r\n"
           "lan=1\r\n"
           "mem_addr=4096\r\n"
           "\r\n"
           "[auth]\r\n"
           "username=installer\r\n"
           "password=secret\r\n"
           "[mcu_cmd_debug]\r\n"
           "last_type=3\r\n");
  // A null value deletes one key; a null key, as in the next call, deletes the whole section.
  ASSERT_TRUE(WritePrivateProfileString("config", "mem_addr", std::nullopt, ini_));
  ASSERT_TRUE(WritePrivateProfileString("auth", std::nullopt, std::nullopt, ini_));
  EXPECT_EQ(Get("config", "mem_addr"), "<default>");
  EXPECT_EQ(Get("config", "lan"), "1");
  EXPECT_EQ(Get("auth", "username"), "<default>");
  EXPECT_EQ(Get("auth", "password"), "<default>");
  // This section follows the deleted one directly, so it is lost if the deletion runs past the
  // next header.
  EXPECT_EQ(Get("mcu_cmd_debug", "last_type"), "3");
  // The raw text is needed because the getters would report a deleted section even if its old
  // lines were still in the file.
  const std::string content = ReadAll(ini_);
  EXPECT_NE(content.find("; written by hand"), std::string::npos) << "comments are kept";
  EXPECT_EQ(content.find("secret"), std::string::npos) << "the section's lines are gone";

  ASSERT_TRUE(WritePrivateProfileString("config", "mem_data", "7", ini_));
  // With [auth] gone, [mcu_cmd_debug] comes right after [config]. A key appended at the end of the
  // file would land behind that header and belong to the wrong section.
  EXPECT_LT(ReadAll(ini_).find("mem_data=7"), ReadAll(ini_).find("[mcu_cmd_debug]"))
      << "a new key joins its own section";

  const fs::path untouched = dir_->path() / "other.ini";
  // Deleting what does not exist counts as success, although no file is made.
  EXPECT_TRUE(WritePrivateProfileString("config", "lan", std::nullopt, untouched));
  EXPECT_TRUE(WritePrivateProfileString("config", std::nullopt, std::nullopt, untouched));
  EXPECT_FALSE(fs::exists(untouched)) << "deleting from a missing file creates nothing";
}

TEST_F(IniFile, LineBreaksCannotInjectKeysOrSections) {
  ASSERT_TRUE(WritePrivateProfileString("DeviceNickNames", "dev_00000001", "amp", ini_));
  const std::string before = ReadAll(ini_);
  // Key and value are string views so that a case can carry a NUL byte: the third value is five
  // bytes long. As a plain C string it would end at "amp", the value already stored, and test
  // nothing.
  struct Case {
    const char* section;
    std::optional<std::string_view> key;
    std::optional<std::string_view> value;
  } attempts[] = {
      {"DeviceNickNames", "dev_00000001", "amp\n[auth]\nremember=1"},
      {"DeviceNickNames", "dev_00000001", "amp\r[auth]"},
      {"DeviceNickNames", "dev_00000001", std::string_view("amp\0x", 5)},
      {"DeviceNickNames", "dev\n[auth]\nremember", "1"},
      {"DeviceNickNames", "remember=1\nx", "1"},
      {"DeviceNickNames", "[auth]", "1"},
      {"DeviceNickNames", ";comment", "1"},
      {"DeviceNickNames", "  ", "1"},
      {"auth]\n[config", "lan", "1"},
      {"", "lan", "1"},
  };
  // Written out as they are, these would change how the file parses: a line break starts a new
  // line, "[auth]" as a key looks like a header, ";comment" looks like a comment, and
  // "remember=1\nx" brings its own equals sign.
  for (const Case& a : attempts) {
    EXPECT_FALSE(WritePrivateProfileString(a.section, a.key, a.value, ini_))
        << a.section << " / " << a.key.value_or("(none)");
  }
  EXPECT_EQ(ReadAll(ini_), before) << "a refused write changes nothing";
  EXPECT_EQ(Get("auth", "remember"), "<default>");
  EXPECT_EQ(Get("DeviceNickNames", "dev_00000001"), "amp");
}

TEST_F(IniFile, InterruptedWriteLeavesTheOldFile) {
  ASSERT_TRUE(WritePrivateProfileString("config", "lan", "1", ini_));
  const std::string before = ReadAll(ini_);
  // Four times the child's file size limit of 1024 bytes, so the write is bound to cross it.
  const std::string big(4096, 'x');

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The process dies (SIGXFSZ) while the new file is half written.
    signal(SIGXFSZ, SIG_DFL);
    const rlim_t limit = 1024;
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    // Death by SIGXFSZ dumps core by default; a zero limit keeps that file from being left behind.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const bool written = WritePrivateProfileString("config", "a2b_custom_fw_path", big, ini_);
    // _exit skips destructors and exit handlers, so the child does not run the parent's cleanup.
    // Either exit code means the signal did not arrive, and the parent's WIFSIGNALED check then
    // fails.
    _exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
      << "the writer should have been killed in the middle of its write";

  // The unfinished content must not be visible under the real name, so the file has to match the
  // earlier bytes exactly.
  EXPECT_EQ(ReadAll(ini_), before);
  EXPECT_EQ(Get("config", "lan"), "1");
  EXPECT_EQ(Get("config", "a2b_custom_fw_path"), "<default>");
  // The limits were set in the child alone, so the parent can write the full value. Whatever the
  // dead writer left must not stand in the way.
  ASSERT_TRUE(WritePrivateProfileString("config", "a2b_custom_fw_path", big, ini_));
  EXPECT_EQ(Get("config", "a2b_custom_fw_path"), big) << "the next write works";
}

TEST_F(IniFile, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4, kKeys = 8;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    writers.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        // The threads use separate key ranges: t = 2, k = 3 writes custom_mapping_19 = 3, and the
        // check below expects 19 % 8 = 3. A lost key reads as -1, which matches no expected value.
        WritePrivateProfileString("auto_eq", Format("custom_mapping_%u", t * kKeys + k),
                                  Format("%d", k), ini_);
      }
    });
  }
  for (auto& w : writers) w.join();
  for (int i = 0; i < kThreads * kKeys; ++i) {
    EXPECT_EQ(GetPrivateProfileInt("auto_eq", Format("custom_mapping_%u", i), -1, ini_), i % kKeys);
  }
}

TEST_F(IniFile, TwoRunningCopiesLoseNothingOfEachOther) {
  // Each process writes its own keys into the one file at the same time.
  constexpr int kCopies = 2, kKeys = 60;
  // The pipe serves as a starting gate: nothing is written to it, and closing its write end
  // releases the children.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> copies;
  for (int copy = 0; copy < kCopies; ++copy) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child that kept its own copy of the write end would never see end of file, and its read
      // would block forever.
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(3);  // runs once the parent closes the pipe
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        // The write stands left of && so that it still runs after an earlier failure, while ok
        // remembers that failure.
        ok = WritePrivateProfileString("copy", Format("key_%d_%d", copy, k), Format("%d", k),
                                       ini_) &&
             ok;
      }
      _exit(ok ? 0 : 1);
    }
    copies.push_back(pid);
  }
  close(start[0]);
  close(start[1]);  // both copies start together
  for (pid_t pid : copies) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Exit code 3 means the gate failed and 1 that a write was refused; a child killed by a signal
    // fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int kept = 0;
  for (int copy = 0; copy < kCopies; ++copy) {
    for (int k = 0; k < kKeys; ++k) {
      // Counting the matches gives one result out of 2 * 60 = 120 instead of a failure line per
      // lost key.
      kept += GetPrivateProfileInt("copy", Format("key_%d_%d", copy, k), -1, ini_) == k ? 1 : 0;
    }
  }
  EXPECT_EQ(kept, kCopies * kKeys);
}

TEST_F(IniFile, ALinkedSettingsFileIsUpdatedThroughTheLink) {
  const fs::path real = dir_->path() / "real.ini";
  WriteAll(real, "[config]\nlan=0\n");
  fs::create_directory(dir_->path() / "sub");
  // A relative target is resolved from the link's own folder, so "../real.ini" seen from sub leads
  // to real.ini. The order matters: chain.ini points to abs.ini, which the first round creates.
  struct Case {
    const char* name;
    fs::path link;
    fs::path points_to;
  } cases[] = {
      {"absolute", dir_->path() / "abs.ini", real},
      {"relative from another folder", dir_->path() / "sub" / "rel.ini", "../real.ini"},
      {"a link to a link", dir_->path() / "chain.ini", "abs.ini"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(c.points_to, c.link);
    // The values run 1, 2, 3 after an initial 0, so a round whose write was lost reads the
    // previous number and fails.
    const std::string value = std::to_string(++round);
    EXPECT_TRUE(WritePrivateProfileString("config", "lan", value, c.link));
    // A writer that put its new file at the link's path would turn the link into a regular file
    // and leave real.ini stale.
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(fs::read_symlink(c.link), c.points_to);
    EXPECT_EQ(GetPrivateProfileString("config", "lan", "", real), value)
        << "the file the link names holds the setting";
    EXPECT_EQ(GetPrivateProfileString("config", "lan", "", c.link), value);
  }
}

// What stands at the settings file's place, as far as a write could change it.
std::string Fingerprint(const fs::path& path) {
  struct stat st;
  // lstat describes a link itself instead of its target, so replacing the link with a file changes
  // the result.
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::string print = Format("type %o mode %o links %u size %lld", st.st_mode & S_IFMT,
                             st.st_mode & 07777, static_cast<unsigned>(st.st_nlink),
                             static_cast<long long>(st.st_size));
  // Content is read from small regular files only: opening a pipe without a writer would block,
  // and the over-sized file is told by its size.
  if (S_ISREG(st.st_mode) && st.st_size < 4096) print += " content " + ReadAll(path);
  if (S_ISLNK(st.st_mode)) print += " to " + fs::read_symlink(path).string();
  return print;
}

// Settings files the user made so, or that are no settings file at all: a
// write refuses them and leaves them as they are, and a read neither blocks
// (a pipe with no writer) nor runs away (/dev/zero, an over-sized file).
TEST_F(IniFile, FilesThatMustNotBeReplacedAreKeptAndStrangeOnesAreNotRead) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reads;  // what "config"/"lan" reads as
    SettingsWriteProblem problem;
  } cases[] = {
      {"read-only",
       [](const fs::path& ini) {
         WriteAll(ini, "[config]\nlan=1\n");
         chmod(ini.c_str(), 0444);
       },
       "1", SettingsWriteProblem::kReadOnly},
      {"hard-linked",
       [](const fs::path& ini) {
         WriteAll(ini, "[config]\nlan=1\n");
         // The second name raises the link count to 2. Replacing the file would split the names
         // and drop the count, which Fingerprint records.
         fs::create_hard_link(ini, ini.parent_path() / "other-name.ini");
       },
       "1", SettingsWriteProblem::kHardLinks},
      {"a named pipe", [](const fs::path& ini) { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); },
       "<default>", SettingsWriteProblem::kNotRegular},
      {"a link to /dev/zero", [](const fs::path& ini) { fs::create_symlink("/dev/zero", ini); },
       "<default>", SettingsWriteProblem::kNotRegular},
      {"a sparse file larger than a settings file can be",
       [](const fs::path& ini) {
         WriteAll(ini, "[config]\nlan=1\n");
         // One byte past the bound. truncate extends the file without writing data, so the case
         // stays cheap.
         ASSERT_EQ(truncate(ini.c_str(), kMaxSettingsFileBytes + 1), 0);
       },
       "<default>", SettingsWriteProblem::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = TempDir::Create("test");
    ASSERT_TRUE(dir);
    const fs::path ini = dir->path() / "velmox.ini";
    c.make(ini);
    const std::string before = Fingerprint(ini);
    alarm(20);  // should a read block or run away, the test run ends here
    EXPECT_EQ(GetPrivateProfileString("config", "lan", "<default>", ini), c.reads);
    SettingsWriteProblem problem{};
    EXPECT_FALSE(WritePrivateProfileString("config", "lan", "2", ini, &problem));
    EXPECT_EQ(problem, c.problem);
    // Deleting a key also rewrites the file, so it must be refused for the same reason as setting
    // one.
    EXPECT_FALSE(WritePrivateProfileString("config", "lan", std::nullopt, ini, &problem));
    EXPECT_EQ(problem, c.problem);
    // Cancels the pending alarm, which would otherwise kill a later test.
    alarm(0);
    EXPECT_EQ(Fingerprint(ini), before);
  }
}

// The writer never makes a file its reader refuses: a write that would grow
// the file past kMaxSettingsFileBytes changes nothing, so every setting in it
// still reads; one that keeps it within the bound is made.
TEST_F(IniFile, AWriteNeverGrowsTheFileBeyondWhatAReadTakes) {
  const std::string head = "[config]\nlan=1\n;";
  // The head ends in ";", so the filler is one long comment line. Its length leaves room for the
  // head and the final newline: 16 + (max - 17) + 1 = max.
  WriteAll(ini_, head + std::string(kMaxSettingsFileBytes - head.size() - 1, 'x') + "\n");
  ASSERT_EQ(fs::file_size(ini_), kMaxSettingsFileBytes);
  const std::string before = ReadAll(ini_);

  SettingsWriteProblem problem{};
  // "12" is one byte longer than "1", the smallest possible growth over the bound.
  EXPECT_FALSE(WritePrivateProfileString("config", "lan", "12", ini_, &problem));
  EXPECT_EQ(problem, SettingsWriteProblem::kTooLarge);
  EXPECT_FALSE(WritePrivateProfileString("DeviceNickNames", "dev_00000001", "Boot", ini_));
  EXPECT_EQ(ReadAll(ini_), before);
  EXPECT_EQ(Get("config", "lan"), "1");

  // "2" takes the same space as "1", so the file stays exactly at the bound, which is still
  // allowed. The success must also replace the kTooLarge left in problem.
  EXPECT_TRUE(WritePrivateProfileString("config", "lan", "2", ini_, &problem));
  EXPECT_EQ(problem, SettingsWriteProblem::kNone);
  EXPECT_EQ(Get("config", "lan"), "2");
}

using testing::ScopedEnv;

TEST(SettingsFile, LocationFollowsTheXdgConfigFolder) {
  const fs::path cwd = fs::current_path();
  // A null entry clears the variable. A relative XDG_CONFIG_HOME is passed over in favour of HOME,
  // and with neither set the file falls in the working directory.
  struct Case {
    const char* xdg;
    const char* home;
    fs::path expected;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/velmoxtune/velmox.ini"},
      {nullptr, "/home/u", "/home/u/.config/velmoxtune/velmox.ini"},
      {"relative", "/home/u", "/home/u/.config/velmoxtune/velmox.ini"},
      {nullptr, nullptr, cwd / "velmox.ini"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(GetIniFilePath(), c.expected);
  }
  // The loop's ScopedEnv objects have already restored the environment, so this path comes from
  // the override alone.
  ScopedSettingsFolder override_folder("/test/folder");
  EXPECT_EQ(GetIniFilePath(), fs::path("/test/folder/velmox.ini"));
}

TEST(SettingsFile, AReadCreatesNothingAndTheFirstWriteMakesAPrivateFolderAndFile) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  ScopedEnv xdg("XDG_CONFIG_HOME", dir->path().c_str());
  const fs::path ini = GetIniFilePath();
  EXPECT_EQ(GetPrivateProfileInt("config", "lan", 1, ini), 1);
  EXPECT_FALSE(fs::exists(ini.parent_path())) << "a read must not create the folder";

  // Writing 0 while the getter's default is 1 proves that the next read came from the file.
  ASSERT_TRUE(WritePrivateProfileString("config", "lan", "0", ini));
  EXPECT_EQ(GetPrivateProfileInt("config", "lan", 1, ini), 0);
  struct stat st;
  ASSERT_EQ(stat(ini.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace velmox::platform
