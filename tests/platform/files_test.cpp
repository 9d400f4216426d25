#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/platform/test_files.h"

namespace velmox::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteAll;

mode_t ModeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::size_t EntriesIn(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(AtomicWrite, ReplacesTheFileKeepingItsModeAndLeavesNoTemporaryFile) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path target = dir->path() / "scene.spf";
  WriteAll(target, "old content");
  chmod(target.c_str(), 0640);

  EXPECT_FALSE(WriteFileAtomically(target, "new content"));
  EXPECT_EQ(ReadAll(target), "new content");
  EXPECT_EQ(ModeOf(target), 0640u) << "the old file's permissions carry over";
  EXPECT_EQ(EntriesIn(dir->path()), 1u) << "no temporary file may stay behind";

  EXPECT_FALSE(WriteFileAtomically(target, "", 0600));
  EXPECT_EQ(ReadAll(target), "");
  EXPECT_EQ(ModeOf(target), 0600u);
}

TEST(AtomicWrite, FailureReportsTheErrorAndCreatesNothing) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path target = dir->path() / "missing" / "file";
  const std::error_code error = WriteFileAtomically(target, "data");
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(EntriesIn(dir->path()), 0u);

  const fs::path in_a_folder_named_like_the_target = dir->path() / "taken";
  fs::create_directory(in_a_folder_named_like_the_target);
  EXPECT_TRUE(WriteFileAtomically(in_a_folder_named_like_the_target, "data"));
  EXPECT_TRUE(fs::is_directory(in_a_folder_named_like_the_target));
  EXPECT_EQ(EntriesIn(dir->path()), 1u) << "the temporary file must be removed on failure";
}

TEST(RemoveTree, RemovesEverythingBelowButNeverFollowsSymbolicLinks) {
  auto outside = TempDir::Create("test-outside");
  auto dir = TempDir::Create("test-tree");
  ASSERT_TRUE(outside && dir);
  WriteAll(outside->path() / "precious", "keep me");
  const fs::path root = dir->path() / "root";
  fs::create_directories(root / "a" / "b");
  WriteAll(root / "a" / "b" / "file", "x");
  WriteAll(root / "top", "y");
  fs::create_directory_symlink(outside->path(), root / "link_to_folder");
  fs::create_symlink(outside->path() / "precious", root / "a" / "link_to_file");

  EXPECT_FALSE(RemoveTree(root));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(ReadAll(outside->path() / "precious"), "keep me");

  fs::create_directory_symlink(outside->path(), dir->path() / "link");
  EXPECT_FALSE(RemoveTree(dir->path() / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir->path() / "link")));
  EXPECT_TRUE(fs::exists(outside->path() / "precious")) << "a link given directly is not followed";
  EXPECT_FALSE(RemoveTree(dir->path() / "never-existed"));
}

TEST(TempDir, IsPrivateUniqueAndRemovedWithItsContent) {
  fs::path first_path;
  {
    auto first = TempDir::Create("test");
    auto second = TempDir::Create("test");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(ModeOf(first->path()), 0700u);
    fs::create_directories(first->path() / "unpacked" / "tool");
    WriteAll(first->path() / "unpacked" / "tool" / "run.sh", "#!/bin/sh\n");

    TempDir moved = std::move(*first);
    first_path = moved.path();
    first.reset();
    EXPECT_TRUE(fs::exists(first_path)) << "a moved-from folder object must not delete";
  }
  EXPECT_FALSE(fs::exists(first_path));
}

TEST(FileExists, MarkerFilesInTheWorkingDirectory) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  WriteAll(dir->path() / "savelog.ini", "");
  WriteAll(dir->path() / "readonly.ini", "");
  chmod((dir->path() / "readonly.ini").c_str(), 0);
  fs::create_directory(dir->path() / "folder.ini");
  testing::ScopedWorkingDirectory cwd(dir->path());

  struct Case {
    const char* name;
    bool exists;
  } cases[] = {{"savelog.ini", true},
               {"readonly.ini", true},
               {"folder.ini", true},
               {"missing.ini", false},
               {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileExistsInCurrentDir(c.name), c.exists) << c.name;
    if (*c.name) {
      EXPECT_EQ(PathExists(dir->path() / c.name), c.exists) << c.name;
    }
  }
}

}  // namespace
}  // namespace velmox::platform
