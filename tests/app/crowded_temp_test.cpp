// The start-up sweep beside a temporary folder crowded with other programs'
// entries: it looks at (stats, opens) only the entries of its own names, so
// its file-system calls do not grow with what else the folder holds. Every
// stat call of this program (stat, lstat, fstat, fstatat and statx, however
// the code reaches them) is counted while the sweep runs, by definitions
// that take the C library's place and pass each call on to it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/left_temporaries.h"
#include "platform/files.h"
#include "tests/platform/test_files.h"

namespace {

// Stat calls made by the thread that counts, while it counts.
thread_local bool t_counting = false;
thread_local long t_stat_calls = 0;

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void Counted() {
  if (t_counting) ++t_stat_calls;
}

}  // namespace

// The C library's stat calls, counted and passed on.
extern "C" {
int stat(const char* path, struct stat* st) noexcept {
  Counted();
  static const auto next = Next<int (*)(const char*, struct stat*)>("stat");
  return next(path, st);
}
int lstat(const char* path, struct stat* st) noexcept {
  Counted();
  static const auto next = Next<int (*)(const char*, struct stat*)>("lstat");
  return next(path, st);
}
int fstat(int fd, struct stat* st) noexcept {
  Counted();
  static const auto next = Next<int (*)(int, struct stat*)>("fstat");
  return next(fd, st);
}
int fstatat(int dir_fd, const char* path, struct stat* st, int flags) noexcept {
  Counted();
  static const auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return next(dir_fd, path, st, flags);
}
int stat64(const char* path, struct stat64* st) noexcept {
  Counted();
  static const auto next = Next<int (*)(const char*, struct stat64*)>("stat64");
  return next(path, st);
}
int lstat64(const char* path, struct stat64* st) noexcept {
  Counted();
  static const auto next = Next<int (*)(const char*, struct stat64*)>("lstat64");
  return next(path, st);
}
int fstat64(int fd, struct stat64* st) noexcept {
  Counted();
  static const auto next = Next<int (*)(int, struct stat64*)>("fstat64");
  return next(fd, st);
}
int fstatat64(int dir_fd, const char* path, struct stat64* st, int flags) noexcept {
  Counted();
  static const auto next = Next<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  return next(dir_fd, path, st, flags);
}
int statx(int dir_fd, const char* path, int flags, unsigned int mask, struct statx* st) noexcept {
  Counted();
  static const auto next =
      Next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
  return next(dir_fd, path, flags, mask, st);
}
}

namespace velmox::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedEnv;

// What one start's sweep did.
struct SweepRun {
  std::size_t removed = 0;
  long stat_calls = 0;
};

class CrowdedTemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir);
    fs::create_directories(work / "velmox_skin_data_7" / "data");
  }

  // A temporary folder holding `others` entries of other programs (files,
  // and one in a hundred a folder, one a link; some named much like ours) beside what a killed copy
  // of the program left: a folder of each of its purposes and a partial
  // file in the skin work folder. The start's sweep over it, counted.
  SweepRun SweepBeside(int others) {
    const fs::path temp = dir->path() / ("tmp-" + std::to_string(others));
    fs::create_directories(temp);
    const int temp_fd = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(temp_fd, 0);
    for (int i = 0; i < others; ++i) {
      const std::string name = OtherName(i);
      if (i % 100 == 1) {
        EXPECT_EQ(::mkdirat(temp_fd, name.c_str(), 0700), 0) << name;
      } else if (i % 100 == 2) {
        EXPECT_EQ(::symlinkat("/nowhere", temp_fd, name.c_str()), 0) << name;
      } else {
        EXPECT_EQ(::mknodat(temp_fd, name.c_str(), S_IFREG | 0600, 0), 0) << name;
      }
    }
    for (const char* left : {"velmoxtune-mcu-upg-Ab12Cd", "velmoxtune-skin-Ef34Gh",
                             "velmoxtune-skin-archive-Ij56Kl"}) {
      fs::create_directories(temp / left);
      std::ofstream(temp / left / "app.bin") << "left";
    }
    const fs::path part = work / "velmox_skin_data_7" / "data" / ".unzip-0123456789abcdef";
    std::ofstream(part) << "left";

    const ScopedEnv use_temp("TMPDIR", temp.c_str());
    SweepRun run;
    t_stat_calls = 0;
    t_counting = true;
    run.removed = RemoveLeftTemporaries(work);
    t_counting = false;
    run.stat_calls = t_stat_calls;

    EXPECT_FALSE(fs::exists(part));
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(temp)) {
      left += 1;
      EXPECT_FALSE(entry.path().filename().string().starts_with("velmoxtune-mcu-upg-"));
    }
    EXPECT_EQ(left, static_cast<std::size_t>(others)) << "another program's entries stay";
    // Removed by their known names and kinds, a call each.
    for (int i = 0; i < others; ++i) {
      ::unlinkat(temp_fd, OtherName(i).c_str(), i % 100 == 1 ? AT_REMOVEDIR : 0);
    }
    ::close(temp_fd);
    platform::RemoveTree(temp);
    return run;
  }

  // The name of the `i`-th entry of another program: one in four begins as
  // the program's own names do.
  static std::string OtherName(int i) {
    return (i % 4 == 0 ? "velmoxtune-other-" : "session-") + std::to_string(i);
  }

  std::optional<platform::TempDir> dir = platform::TempDir::Create("crowd-test");
  fs::path work = dir ? dir->path() / "work" : fs::path();
};

TEST_F(CrowdedTemporaryFolder, the_sweep_stats_no_more_beside_many_other_entries) {
  const SweepRun alone = SweepBeside(0);
  EXPECT_EQ(alone.removed, 4u) << "three folders and a partial file";
  ASSERT_GT(alone.stat_calls, 0) << "the count sees the sweep's calls";
  for (const int others : {50'000, 200'000}) {
    SCOPED_TRACE(std::to_string(others) + " other entries");
    const SweepRun crowded = SweepBeside(others);
    EXPECT_EQ(crowded.removed, 4u);
    EXPECT_EQ(crowded.stat_calls, alone.stat_calls)
        << "stat calls with " << others << " other entries against " << alone.stat_calls
        << " with none";
  }
}

}  // namespace
}  // namespace velmox::app
