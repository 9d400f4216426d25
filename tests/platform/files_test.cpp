/*
 * Tests file saving, log opening, tree removal and temporary folders against a real file system.
 * Each test works in its own TempDir, sets up the files, links or nodes it needs, makes the call,
 * then looks at content, mode, kind and number of entries to see what was changed and what was
 * left alone. The save and removal functions return a std::error_code, which is false on success,
 * so EXPECT_FALSE around such a call means that it worked. Counting the folder's entries is how a
 * leftover temporary file is noticed.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/platform/test_files.h"

namespace velmox::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteAll;

// Uses lstat, so a link would give its own mode and not its target's. The mask drops the file type
// and keeps the permission, set-id and sticky bits.
mode_t ModeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Counts direct children only, names with a leading dot included, so a hidden temporary file shows
// up in the count.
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

  // A mode given by the caller wins over the 0640 the file has by now, and empty data must still
  // replace the old content.
  EXPECT_FALSE(WriteFileAtomically(target, "", 0600));
  EXPECT_EQ(ReadAll(target), "");
  EXPECT_EQ(ModeOf(target), 0600u);
}

TEST(AtomicWrite, FailureReportsTheErrorAndCreatesNothing) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  // The parent folder does not exist, so there is nowhere to put even a temporary file.
  const fs::path target = dir->path() / "missing" / "file";
  const std::error_code error = WriteFileAtomically(target, "data");
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(EntriesIn(dir->path()), 0u);

  const fs::path in_a_folder_named_like_the_target = dir->path() / "taken";
  fs::create_directory(in_a_folder_named_like_the_target);
  // A plain file cannot be renamed over a folder, so this save has to fail. The one entry counted
  // below is the folder itself.
  EXPECT_TRUE(WriteFileAtomically(in_a_folder_named_like_the_target, "data"));
  EXPECT_TRUE(fs::is_directory(in_a_folder_named_like_the_target));
  EXPECT_EQ(EntriesIn(dir->path()), 1u) << "the temporary file must be removed on failure";
}

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  // _exit skips the exit handlers and stream buffers copied from the parent, which would otherwise
  // run or be written twice.
  if (child == 0) _exit(0);
  int status = 0;
  // Reaping the child matters: until then it is a zombie whose process id still counts as
  // existing.
  waitpid(child, &status, 0);
  return child;
}

TEST(AtomicWrite, TemporaryFilesLeftByAWriterThatDiedGoOnTheNextSaveThere) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(getpid());
  // The leftover's name holds the target's name, the writer's process id and a suffix. The id is
  // what tells a dead writer's file from a running one's.
  const fs::path crashed = dir->path() / (".scene.spf~velmox-" + dead + "-a1B2c3");
  const fs::path other_name = dir->path() / (".unit.wpf~velmox-" + dead + "-zz9Y8x");
  // The test's own id stands in for a second writer, as this process is certain to be running.
  const fs::path running = dir->path() / (".scene.spf~velmox-" + alive + "-Qw3rty");
  const fs::path not_ours = dir->path() / ".scene.spf.swp";
  for (const fs::path& p : {crashed, other_name, running, not_ours}) WriteAll(p, "partial");

  EXPECT_FALSE(WriteFileAtomically(dir->path() / "scene.spf", "saved"));
  EXPECT_EQ(ReadAll(dir->path() / "scene.spf"), "saved");
  EXPECT_FALSE(fs::exists(crashed)) << "left by a save that died";
  EXPECT_FALSE(fs::exists(other_name)) << "any of this program's leftovers in the folder";
  EXPECT_TRUE(fs::exists(running)) << "a running writer's file stays";
  EXPECT_TRUE(fs::exists(not_ours)) << "another program's file stays";
}

TEST(UserFileSave, ALinkIsFollowedAndStaysALink) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path real = dir->path() / "real.spf";
  WriteAll(real, "old");
  chmod(real.c_str(), 0640);
  fs::create_directory(dir->path() / "sub");
  struct Case {
    const char* name;
    fs::path link;
    fs::path points_to;
  } cases[] = {
      {"absolute", dir->path() / "abs.spf", real},
      {"relative from another folder", dir->path() / "sub" / "rel.spf", "../real.spf"},
      {"a link to a link", dir->path() / "chain.spf", "abs.spf"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(c.points_to, c.link);
    // Each round writes different data ("new 1", "new 2", "new 3"), so a save that did nothing
    // cannot pass on what the round before left.
    const std::string data = "new " + std::to_string(++round);
    EXPECT_FALSE(WriteUserFileAtomically(c.link, data));
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(fs::read_symlink(c.link), c.points_to);
    EXPECT_EQ(ReadAll(real), data) << "the file the link names holds the save";
    EXPECT_EQ(ModeOf(real), 0640u);
  }
  // A dangling link: the file it names is made.
  fs::create_symlink("made.spf", dir->path() / "dangling.spf");
  EXPECT_FALSE(WriteUserFileAtomically(dir->path() / "dangling.spf", "made"));
  EXPECT_EQ(ReadAll(dir->path() / "made.spf"), "made");
  EXPECT_TRUE(fs::is_symlink(dir->path() / "dangling.spf"));
  // The six are real.spf, sub, abs.spf, chain.spf, made.spf and dangling.spf; rel.spf lies inside
  // sub and is not counted.
  EXPECT_EQ(EntriesIn(dir->path()), 6u) << "no temporary file may stay behind";
}

TEST(UserFileSave, ReadOnlyAndHardLinkedFilesAreRefusedAndKept) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path read_only = dir->path() / "ro.spf";
  WriteAll(read_only, "keep");
  // Renaming over a file needs write permission on the folder, not on the file, so the system
  // would not stop an atomic save here; the refusal has to come from a check of the file.
  chmod(read_only.c_str(), 0444);
  const std::error_code refused = WriteUserFileAtomically(read_only, "new");
  EXPECT_TRUE(IsRefusal(refused, SaveRefusal::kReadOnly)) << refused.message();
  EXPECT_EQ(ReadAll(read_only), "keep");
  EXPECT_EQ(ModeOf(read_only), 0444u);
  fs::create_symlink("ro.spf", dir->path() / "to_ro.spf");
  EXPECT_TRUE(
      IsRefusal(WriteUserFileAtomically(dir->path() / "to_ro.spf", "new"), SaveRefusal::kReadOnly))
      << "through a link as well";

  const fs::path shared = dir->path() / "shared.spf";
  WriteAll(shared, "both names");
  fs::create_hard_link(shared, dir->path() / "other_name.spf");
  // A rename would give only this name the new content and leave the other name with the old,
  // splitting one file into two.
  EXPECT_TRUE(IsRefusal(WriteUserFileAtomically(shared, "new"), SaveRefusal::kHardLinks));
  EXPECT_EQ(ReadAll(shared), "both names");
  EXPECT_EQ(fs::hard_link_count(shared), 2u) << "the names stay one file";
  EXPECT_EQ(EntriesIn(dir->path()), 4u);
}

// The kind of file at `path`, links not followed.
mode_t KindOf(const fs::path& path) {
  // Gives 0 when nothing can be examined at the path, which equals none of the file types, so a
  // node that vanished fails the comparison too.
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Renaming over a device node, a pipe, a socket or a folder would leave a
// plain file in its place; saving there, directly or through a link, is
// refused and the node stays what it was.
TEST(UserFileSave, DevicesPipesSocketsAndFoldersAreRefusedAndKept) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path fifo = dir->path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir->path() / "folder";
  fs::create_directory(folder);
  const fs::path socket_path = dir->path() / "socket";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array and strcpy also copies the ending zero, so the path must be
  // strictly shorter than the array.
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // Binding is what creates the socket's entry in the folder; closing the descriptor later does
  // not remove it.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::vector<fs::path> nodes = {fifo, folder, socket_path};
  // A device node of our own needs the right to make one (root in a
  // container has it); /dev/null itself is never a test's to risk.
  const fs::path device = dir->path() / "null-device";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) nodes.push_back(device);

  for (const fs::path& node : nodes) {
    const fs::path link = dir->path() / (node.filename().string() + "-link.spf");
    fs::create_symlink(node.filename(), link);
    // Recorded before the saves, so the check below compares the node with what it was.
    const mode_t kind = KindOf(node);
    for (const fs::path& target : {node, link}) {
      SCOPED_TRACE(target.filename().string());
      const std::error_code refused = WriteUserFileAtomically(target, "saved");
      EXPECT_TRUE(IsRefusal(refused, SaveRefusal::kNotRegular)) << refused.message();
      EXPECT_EQ(KindOf(node), kind) << "the node is not replaced by a plain file";
    }
    EXPECT_TRUE(fs::is_symlink(link));
  }
  close(sock);
  // Each node has one link beside it: 6 entries for three nodes, 8 when the device node could be
  // made.
  EXPECT_EQ(EntriesIn(dir->path()), 2 * nodes.size()) << "no temporary file may stay behind";
}

TEST(LogFile, OpensOnlyARegularFileAndNeverThroughALink) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path precious = dir->path() / "precious";
  WriteAll(precious, "keep me");
  fs::create_symlink(precious, dir->path() / "linked.log");
  errno = 0;
  EXPECT_EQ(OpenLogFile(dir->path() / "linked.log", false, false), nullptr);
  EXPECT_EQ(OpenLogFile(dir->path() / "linked.log", true, false), nullptr);
  EXPECT_EQ(ReadAll(precious), "keep me");
  ASSERT_EQ(mkfifo((dir->path() / "fifo.log").c_str(), 0600), 0);
  // Nobody reads this pipe, so an ordinary open for writing would wait for a reader and hang the
  // test.
  EXPECT_EQ(OpenLogFile(dir->path() / "fifo.log", true, false), nullptr) << "and never blocks";

  std::FILE* log = OpenLogFile(dir->path() / "plain.log", false, true);
  ASSERT_NE(log, nullptr);
  std::fputs("line\n", log);
  // Moves the line from the stream's buffer into the file, so the read below can tell whether the
  // second open emptied it.
  std::fflush(log);
  EXPECT_EQ(OpenLogFile(dir->path() / "plain.log", false, true), nullptr)
      << "held: not opened, not emptied";
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(ReadAll(dir->path() / "plain.log"), "line\n");
  std::fclose(log);
}

TEST(RemoveTree, RemovesEverythingBelowButNeverFollowsSymbolicLinks) {
  // The links in the tree point into this separate folder, so following one would delete or change
  // something the test can see.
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
  // symlink_status looks at the entry itself. A plain exists() follows links, so a link whose
  // target is gone would look removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(ReadAll(outside->path() / "precious"), "keep me");

  fs::create_directory_symlink(outside->path(), dir->path() / "link");
  EXPECT_FALSE(RemoveTree(dir->path() / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir->path() / "link")));
  EXPECT_TRUE(fs::exists(outside->path() / "precious")) << "a link given directly is not followed";
  // A path that is not there counts as removed, not as an error.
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
    // Destroys the moved-from object while the folder is still owned by moved, which removes it
    // with its content at the end of the block.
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
  // Without any permission the file cannot be opened by an ordinary user, yet it exists: finding
  // it needs only search permission on the folder.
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
    // Joining an empty name to the folder gives the folder's own path, which does exist, so the
    // empty case holds only for the lookup by name.
    if (*c.name) {
      EXPECT_EQ(PathExists(dir->path() / c.name), c.exists) << c.name;
    }
  }
}

}  // namespace
}  // namespace velmox::platform
