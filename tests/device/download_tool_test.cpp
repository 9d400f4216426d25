// The external download tool route: the process runner with stand-in tools
// written by the tests, and the composing of the tool folder from synthetic
// password-protected archives.
#include "device/download_tool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "device/device_log.h"
#include "kit/archive_members.h"
#include "kit/tools/crafted_zip.h"
#include "kit/tools/zip_writer.h"
#include "platform/write_steps.h"
#include "tests/platform/test_files.h"

namespace velmox::device {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The program installs the kit's archive reader at start-up; so do these tests.
const bool kReaderInstalled = [] {
  SetArchiveExtractor(kit::ExtractArchiveMembers);
  return true;
}();

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir);
    cwd_before = fs::current_path();
    previous_sink_ = SetDeviceLogSink([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    SetDeviceLogSink(previous_sink_);
    // Nothing here ever changes the working directory.
    EXPECT_EQ(fs::current_path(), cwd_before);
  }

  // A stand-in tool: an executable shell script.
  fs::path Script(const std::string& name, const std::string& body) {
    const fs::path path = dir->path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
  }

  // Composes the tool folder from the test folder's "tool.zip" and
  // "package.zip", with the tool folders made in `temp`, in a child process
  // whose file size limit is 1 MiB (a write past it fails as a write to a
  // full disk does): the child's exit status, `judge`'s verdict on the
  // result, or 128 and the signal that ended it (153: SIGXFSZ, the kernel
  // ending a process that writes past its limit).
  int ComposeOnAFullDisk(const fs::path& temp,
                         const std::function<int(int result, const ComposedToolFolder&)>& judge) {
    const platform::testing::ScopedEnv use_temp("TMPDIR", temp.c_str());
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
      // As the program at its start: a write past the limit then fails with
      // EFBIG instead of the kernel ending the process (SIGXFSZ).
      platform::IgnoreFileSizeSignal();
      const rlimit limit{1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      ComposedToolFolder out;
      const int result = ComposeUpgradeFolder(dir->path() / "tool.zip", dir->path() / "package.zip",
                                              kDefaultToolArchivePassword, out);
      _exit(judge(result, out));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // as a shell tells it: 153, SIGXFSZ
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool Logged(std::string_view text) const {
    for (const auto& l : log_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::optional<platform::TempDir> dir = platform::TempDir::Create("tool-test");
  fs::path cwd_before;

 private:
  std::vector<std::string> log_;
  DeviceLogSink previous_sink_;
};

TEST_F(ToolTest, a_burst_arrives_whole_and_in_order_with_standard_error) {
  // 5000 bytes at once, then one line on standard error.
  const auto tool = Script("burst.sh", "seq -f '%09g' 0 499; echo oops >&2; exit 3");
  const ProcessResult r = ExecuteCommandAndWait({tool.string()}, {.timeout = milliseconds(20000)});
  ASSERT_TRUE(r.started);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%09d\n", i);
    expected += line;
  }
  EXPECT_EQ(r.output, expected + "oops\n");
  EXPECT_FALSE(r.output_truncated);
  EXPECT_EQ(r.exit_code, 3u);
  EXPECT_TRUE(r.completed);
  EXPECT_TRUE(Logged("ExecuteCommandAndWait process exit code=0x00000003"));
}

TEST_F(ToolTest, a_tool_writing_past_its_file_size_limit_is_ended_as_the_kernel_ends_it) {
  // The program ignores SIGXFSZ for its own writes; what it starts must not
  // inherit that, so the tool's write past its limit ends it as it would
  // anywhere else (128 + SIGXFSZ), rather than failing and carrying on.
  struct sigaction before {};
  sigaction(SIGXFSZ, nullptr, &before);
  platform::IgnoreFileSizeSignal();
  const auto tool = Script("limit.sh",
                           "ulimit -f 8; head -c 1048576 /dev/zero > big 2>/dev/null; "
                           "echo \"status $?\"");
  const ProcessResult r = ExecuteCommandAndWait(
      {tool.string()}, {.timeout = milliseconds(20000), .working_directory = dir->path()});
  sigaction(SIGXFSZ, &before, nullptr);
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(r.output, "status " + std::to_string(128 + SIGXFSZ) + "\n");
}

TEST_F(ToolTest, a_hanging_tool_and_what_it_started_are_killed_at_the_time_out) {
  const auto tool = Script("hang.sh", "echo started; sleep 30 & sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = ExecuteCommandAndWait({tool.string()}, {.timeout = milliseconds(300)});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.exit_code, kExitTimedOut);
  EXPECT_EQ(r.output, "started\n");
  EXPECT_TRUE(Logged("ExecuteCommandAndWait timed out after"));
}

TEST_F(ToolTest, endless_output_is_capped_and_still_timed_out) {
  const auto tool = Script("endless.sh", "while :; do echo 0123456789abcdef; done");
  const ProcessResult r =
      ExecuteCommandAndWait({tool.string()}, {.timeout = milliseconds(400), .max_output = 4096});
  EXPECT_TRUE(r.timed_out);
  EXPECT_TRUE(r.output_truncated);
  EXPECT_EQ(r.output.size(), 4096u);
  EXPECT_EQ(r.output.substr(0, 17), "0123456789abcdef\n");
}

TEST_F(ToolTest, the_run_ends_at_the_tools_own_exit_whatever_it_left_behind) {
  // A tool that exits at once but leaves a child holding its output pipe:
  // a silent one, and one that keeps writing.
  for (const char* body : {"echo done; sleep 30 & exit 0",
                           "echo done; (while :; do echo more; done) & sleep 0.2; exit 0"}) {
    const auto tool = Script("leaves-a-child.sh", body);
    const ProcessResult r =
        ExecuteCommandAndWait({tool.string()}, {.timeout = milliseconds(20000)});
    EXPECT_FALSE(r.timed_out) << body;
    EXPECT_TRUE(r.completed) << body;
    EXPECT_EQ(r.exit_code, 0u) << body;
    EXPECT_EQ(r.output.substr(0, 5), "done\n") << body;
  }
}

TEST_F(ToolTest, a_relative_batch_path_runs_the_batch_it_names) {
  const auto tool = Script("download.bat", "echo relative ok");
  const fs::path relative = fs::relative(tool, fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  const ProcessResult r = RunDownloadBatch(relative, milliseconds(5000));
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.output, "relative ok\n");
}

TEST_F(ToolTest, arguments_reach_the_tool_verbatim_without_a_shell) {
  const fs::path marker = dir->path() / "marker";
  const std::string hostile = "a b; touch " + marker.string() + " $(id) `id` | &";
  const ProcessResult r =
      ExecuteCommandAndWait({"/bin/echo", hostile}, {.timeout = milliseconds(5000)});
  EXPECT_EQ(r.output, hostile + "\n");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ToolTest, the_batch_runs_in_its_folder_and_an_empty_path_runs_nothing) {
  const auto tool = Script("download.bat", "pwd");
  const ProcessResult r = RunDownloadBatch(tool, milliseconds(5000));
  EXPECT_EQ(r.output, fs::canonical(dir->path()).string() + "\n");
  EXPECT_TRUE(r.completed);
  const ProcessResult none = RunDownloadBatch({}, milliseconds(5000));
  EXPECT_FALSE(none.started);
  EXPECT_TRUE(none.output.empty());
  EXPECT_EQ(none.exit_code, kExitStillActive);
  // A tool that is not executable here (the vendor's Windows batch) does
  // not start.
  const fs::path windows = dir->path() / "win" / "download.bat";
  fs::create_directories(windows.parent_path());
  std::ofstream(windows) << "@echo off\r\n";
  EXPECT_FALSE(RunDownloadBatch(windows, milliseconds(5000)).started);
}

// ---- composing the tool folder

using Files = std::map<std::string, std::string>;

struct ComposeCase {
  const char* name;
  Files tool;     // the tool archive's members (empty: no tool archive)
  Files package;  // the firmware package's members
  int result;
  const char* password = kDefaultToolArchivePassword;
  const char* package_password = nullptr;  // nullptr: `password`
};

// Printed by its name where the framework shows the parameter.
void PrintTo(const ComposeCase& c, std::ostream* os) {
  *os << c.name;
}

class Compose : public ToolTest, public ::testing::WithParamInterface<ComposeCase> {};

TEST_P(Compose, result_codes) {
  const ComposeCase& c = GetParam();
  const fs::path tool = dir->path() / "tool.zip";
  const fs::path package = dir->path() / "package.zip";
  if (!c.tool.empty()) {
    ASSERT_TRUE(kit::tools::WriteZip(tool, c.tool, c.password));
  }
  ASSERT_TRUE(kit::tools::WriteZip(package, c.package,
                                   c.package_password ? c.package_password : c.password));
  ComposedToolFolder out;
  EXPECT_EQ(ComposeUpgradeFolder(tool, package, kDefaultToolArchivePassword, out), c.result);
  if (c.result != kComposeReady) {
    EXPECT_FALSE(out.folder.has_value());
    return;
  }
  ASSERT_TRUE(out.folder);
  const fs::path folder = out.folder->path();
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(folder.parent_path(), fs::current_path());
  for (const char* name : {"jl_isd.bin", "jl_isd.fw", "app.bin", "dsp_image.bin"}) {
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  }
  EXPECT_FALSE(fs::exists(folder / "CS4953.bin"));
  EXPECT_EQ(out.batch, folder / "download.bat");
  // The folder goes with its object.
  out = ComposedToolFolder{};
  EXPECT_FALSE(fs::exists(folder));
}

const Files kTool{{"download.bat", "@echo off\r\n"}, {"isd_download.exe", "MZ"}};
const Files kPackage{
    {"CS4953.bin", "isd"}, {"CS4953.fw", "fw"}, {"app.bin", "app"}, {"dsp_image.bin", "dsp"}};

Files Without(Files files, const std::string& name) {
  files.erase(name);
  return files;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Compose,
    ::testing::Values(
        ComposeCase{"ready", kTool, kPackage, kComposeReady},
        ComposeCase{
            "already_renamed",
            kTool,
            {{"jl_isd.bin", "isd"}, {"jl_isd.fw", "fw"}, {"app.bin", "a"}, {"dsp_image.bin", "d"}},
            kComposeReady},
        ComposeCase{"no_tool_archive", {}, kPackage, kComposeToolArchiveFailed},
        ComposeCase{"no_isd_bin", kTool, Without(kPackage, "CS4953.bin"), kComposeNoIsdBin},
        ComposeCase{"isd_bin_but_no_fw", kTool, Without(kPackage, "CS4953.fw"), kComposeNoIsdFw},
        ComposeCase{"no_app_bin", kTool, Without(kPackage, "app.bin"), kComposeNoAppBin},
        ComposeCase{"no_dsp_image", kTool, Without(kPackage, "dsp_image.bin"), kComposeNoDspImage},
        ComposeCase{"no_batch", Without(kTool, "download.bat"), kPackage, kComposeNoBatch},
        ComposeCase{"other_password", kTool, kPackage, kComposeToolArchiveFailed,
                    "another-password"},
        ComposeCase{"package_with_another_password", kTool, kPackage, kComposePackageRefused,
                    kDefaultToolArchivePassword, "another-password"}),
    [](const ::testing::TestParamInfo<ComposeCase>& info) { return std::string(info.param.name); });

TEST_F(ToolTest, without_an_archive_reader_nothing_is_composed) {
  ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "tool.zip", kTool, kDefaultToolArchivePassword));
  SetArchiveExtractor(nullptr);
  ComposedToolFolder out;
  EXPECT_EQ(ComposeUpgradeFolder(dir->path() / "tool.zip", dir->path() / "tool.zip",
                                 kDefaultToolArchivePassword, out),
            kComposeToolArchiveFailed);
  SetArchiveExtractor(kit::ExtractArchiveMembers);
  EXPECT_TRUE(Logged("no archive reader installed"));
}

// A chosen file larger than a package can be is refused before a byte of it
// is read: a 1 GiB sparse file ending in a forged zip end record.
TEST_F(ToolTest, a_package_larger_than_a_package_can_be_is_refused_unread) {
  ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "tool.zip", kTool, kDefaultToolArchivePassword));
  const fs::path package = dir->path() / "huge.bin";
  const std::string forged_end("PK\x05\x06\0\0\0\0\x01\0\x01\0\x10\0\0\0\0\0\0\0\0\0", 22);
  std::ofstream(package, std::ios::binary).put('x');
  ASSERT_EQ(::truncate(package.c_str(), (1ll << 30) - 22), 0);
  std::ofstream(package, std::ios::binary | std::ios::app) << forged_end;
  ComposedToolFolder out;
  EXPECT_EQ(
      ComposeUpgradeFolder(dir->path() / "tool.zip", package, kDefaultToolArchivePassword, out),
      kComposePackageTooLarge);
  EXPECT_FALSE(out.folder.has_value());
  EXPECT_TRUE(Logged("more than a firmware package can be"));
}

// A package with one member whose name would leave the folder is refused
// whole, as hostile: no member of it is written, flattened or not.
TEST_F(ToolTest, a_member_that_would_leave_the_folder_refuses_the_package_whole) {
  const std::string absolute = (dir->path() / "absolute.bin").string();
  const struct {
    const char* name;
    bool flatten;
  } cases[] = {
      {"../escaped.bin", false},
      {"sub/../../escaped.bin", false},
      {"sub\\..\\..\\escaped.bin", false},
      {absolute.c_str(), false},
      {"../escaped.bin", true},
  };
  const fs::path archive = dir->path() / "evil.zip";
  const fs::path into = dir->path() / "into" / "sub";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.flatten ? ", flattened" : ""));
    ASSERT_TRUE(kit::tools::WriteZip(archive, {{"a.bin", "a"}, {c.name, "x"}, {"z.bin", "z"}},
                                     kDefaultToolArchivePassword));
    fs::remove_all(dir->path() / "into");
    fs::create_directories(into);
    EXPECT_FALSE(ExtractZip(
        archive, kDefaultToolArchivePassword, into, [](const std::string&) { return true; },
        c.flatten));
    EXPECT_TRUE(fs::is_empty(into)) << "no member of it is written";
    EXPECT_FALSE(fs::exists(dir->path() / "into" / "escaped.bin"));
    EXPECT_FALSE(fs::exists(dir->path() / "escaped.bin"));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_TRUE(Logged(std::string(c.name) + ": the member name leaves the destination folder"));
  }
}

// ---- packages that would write without end

// The names of what `folder` holds, recursively.
std::set<std::string> Contents(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& item : fs::recursive_directory_iterator(folder, ec)) {
    names.insert(fs::relative(item.path(), folder).string());
  }
  return names;
}

// A package whose members each hold `size` zero bytes, deflated (a few KB
// for megabytes).
kit::tools::CraftedZip ZeroMembers(int count, std::size_t size) {
  kit::tools::CraftedZip zip;
  const std::string zeros(size, '\0');
  for (int i = 0; i < count; ++i) zip.AddMember("part" + std::to_string(i) + ".bin", zeros, true);
  return zip;
}

struct BombCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> package;
  const char* logged;  // why the log says it was refused
};

// A package that declares more than a firmware package can hold, or whose
// members share their data, is refused before a byte of it is written; one
// that fails part way stops at the failing member and removes what it wrote.
// The folder keeps what it held before; the compose leaves no folder.
TEST_F(ToolTest, a_package_bomb_is_refused_with_nothing_of_it_left) {
  const BombCase cases[] = {
      {"200 members sharing one member's data",
       [] {
         kit::tools::CraftedZip zip;
         const auto data = zip.WriteData("zeros.bin", std::string(1 << 20, '\0'), true);
         for (int i = 0; i < 200; ++i) zip.AddEntry("copy" + std::to_string(i) + ".bin", data);
         return zip.Finish();
       },
       "more than 64 MiB"},
      {"8 members sharing one member's data",
       [] {
         kit::tools::CraftedZip zip;
         zip.AddMember("CS4953.bin", "isd");
         const auto data = zip.WriteData("zeros.bin", std::string(1 << 20, '\0'), true);
         for (int i = 0; i < 8; ++i) zip.AddEntry("copy" + std::to_string(i) + ".bin", data);
         return zip.Finish();
       },
       "members share their data"},
      {"a member whose header lies in another's data",
       [] {
         kit::tools::CraftedZip zip;
         zip.AddMember("CS4953.bin", "isd");
         // Stored, 2,000 bytes: inner's header and data lie inside its own.
         const auto outer =
             zip.WriteHeader("outer.bin", {.compressed = 2000, .uncompressed = 2000});
         const auto inner = zip.WriteData("inner.bin", std::string(2000, 'x'), false);
         zip.AddEntry("inner.bin", inner);
         zip.AddEntry("outer.bin", outer);
         return zip.Finish();
       },
       "members share their data"},
      {"2,000 small members",
       [] {
         kit::tools::CraftedZip zip;
         for (int i = 0; i < 2000; ++i) zip.AddMember(std::to_string(i), "x");
         return zip.Finish();
       },
       "more than 512 files"},
      {"3 members of 30 MiB", [] { return ZeroMembers(3, 30 << 20).Finish(); }, "more than 64 MiB"},
      {"a damaged member after two good ones",
       [] {
         kit::tools::CraftedZip zip;
         zip.AddMember("CS4953.bin", "isd");
         zip.AddMember("sub/app.bin", std::string(5000, 'a'), true);
         zip.AddEntry("dsp_image.bin", zip.WriteData("dsp_image.bin", "dsp", false, 0x1234));
         return zip.Finish();
       },
       "dsp_image.bin: the archive member is damaged"},
  };
  ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "tool.zip", kTool, kDefaultToolArchivePassword));
  const fs::path package = dir->path() / "package.zip";
  const fs::path temp = dir->path() / "tmp";
  fs::create_directories(temp);
  const platform::testing::ScopedEnv use_temp("TMPDIR", temp.c_str());
  for (const BombCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = c.package();
    ASSERT_LT(bytes.size(), 200u << 10) << "a bomb is small";
    std::ofstream(package, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    const fs::path into = dir->path() / "into";
    fs::remove_all(into);
    fs::create_directories(into);
    std::ofstream(into / "kept.txt") << "here before";
    EXPECT_FALSE(ExtractZip(
        package, kDefaultToolArchivePassword, into, [](const std::string&) { return true; },
        false));
    EXPECT_EQ(Contents(into), std::set<std::string>{"kept.txt"});
    EXPECT_TRUE(Logged(c.logged)) << "why it was refused";

    ComposedToolFolder out;
    EXPECT_EQ(
        ComposeUpgradeFolder(dir->path() / "tool.zip", package, kDefaultToolArchivePassword, out),
        kComposePackageRefused);
    EXPECT_FALSE(out.folder.has_value());
    EXPECT_TRUE(Contents(temp).empty()) << "the tool folder is removed";
  }
}

// A disk that fills while the package is extracted (here: the process's file
// size limit) stops the extraction at that member, is told as no room for
// the package with what the tool's and the package's files need, and
// nothing of the tool folder is left. Run in a child process, which alone
// has the limit.
TEST_F(ToolTest, a_disk_that_fills_during_extraction_leaves_nothing_behind) {
  ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "tool.zip", kTool, kDefaultToolArchivePassword));
  ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "package.zip",
                                   {{"CS4953.bin", "isd"},
                                    {"CS4953.fw", "fw"},
                                    {"app.bin", std::string(2 << 20, 'a')},
                                    {"dsp_image.bin", "dsp"}},
                                   kDefaultToolArchivePassword));
  const fs::path temp = dir->path() / "tmp";
  fs::create_directories(temp);
  const std::uint64_t declared = 11 + 2 + 3 + 2 + (2 << 20) + 3;  // the tool's, the package's
  EXPECT_EQ(ComposeOnAFullDisk(temp,
                               [&](int result, const ComposedToolFolder& out) {
                                 if (result != kComposePackageNoSpace) return 10 + result;
                                 if (out.space_needed != declared) return 2;
                                 return !out.folder && Logged("no space left") ? 0 : 1;
                               }),
            0)
      << "10 + the result when it is not kComposePackageNoSpace; 2: another space needed";
  EXPECT_TRUE(Contents(temp).empty()) << "the tool folder is removed";
}

// A temporary folder that fills while the tool archive is extracted (here:
// the process's file size limit of 1 MiB) is told as such, with the space
// the tool's files declare, and nothing of the tool folder is left. Run in a
// child process, which alone has the limit.
TEST_F(ToolTest, a_temporary_folder_without_room_for_the_tool_says_how_much_it_needs) {
  Files tool = kTool;
  tool["isd_download.exe"] = std::string(3 << 20, 'x');
  std::uint64_t declared = 0;
  for (const auto& [name, bytes] : tool) declared += bytes.size();
  ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "tool.zip", tool, kDefaultToolArchivePassword));
  ASSERT_TRUE(
      kit::tools::WriteZip(dir->path() / "package.zip", kPackage, kDefaultToolArchivePassword));
  const fs::path temp = dir->path() / "tmp";
  fs::create_directories(temp);
  EXPECT_EQ(ComposeOnAFullDisk(temp,
                               [&](int result, const ComposedToolFolder& out) {
                                 if (result != kComposeNoSpace) return 10 + result;
                                 if (out.space_needed != declared) return 2;
                                 if (out.folder) return 3;
                                 return Logged("no space left") ? 0 : 4;
                               }),
            0)
      << "10 + the result when it is not kComposeNoSpace; 2: another space needed; 3: a folder "
         "kept; 4: not logged";
  EXPECT_TRUE(Contents(temp).empty()) << "the tool folder is removed";
}

// A disk that fills at any write step of the compose (the folder, each
// folder, file, write, rename and close of the tool's and the package's
// members, the renames of the package's files) is told by what it lacks,
// never as a damaged package or a tool that cannot run. Out of space (a
// full disk, a quota, the file size limit): for the tool's files with what
// they need, for the folder itself and the package with what both need.
// Out of files with space free: no room for more files, at every step.
// Another failure to write is told as such. Every case leaves nothing in
// the temporary folder.
TEST_F(ToolTest, a_disk_that_fills_at_any_step_of_the_compose_tells_its_cause) {
  Files tool = kTool;
  tool["lib/isd.dll"] = std::string(300000, 'd');  // a folder to make, and several writes
  Files package = kPackage;
  package["app.bin"] = std::string(200000, 'a');
  std::uint64_t tool_bytes = 0;
  std::uint64_t package_bytes = 0;
  for (const auto& [name, bytes] : tool) tool_bytes += bytes.size();
  for (const auto& [name, bytes] : package) package_bytes += bytes.size();
  ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "tool.zip", tool, kDefaultToolArchivePassword));
  ASSERT_TRUE(
      kit::tools::WriteZip(dir->path() / "package.zip", package, kDefaultToolArchivePassword));
  const fs::path temp = dir->path() / "tmp";
  fs::create_directories(temp);
  const platform::testing::ScopedEnv use_temp("TMPDIR", temp.c_str());
  const auto compose = [&](ComposedToolFolder& out) {
    return ComposeUpgradeFolder(dir->path() / "tool.zip", dir->path() / "package.zip",
                                kDefaultToolArchivePassword, out);
  };
  long steps = 0;
  {
    const platform::ScopedFullDisk never(1L << 40, ENOSPC);
    ComposedToolFolder out;
    ASSERT_EQ(compose(out), kComposeReady);
    steps = never.Steps();
  }
  ASSERT_GT(steps, 12) << "the folder, a folder, files, writes, renames and closes";
  enum class Told { kRoom, kFiles, kWriteFailed };
  const platform::RoomLeft full{.bytes = 0, .files = 1000};
  const platform::RoomLeft no_files{.bytes = 64 << 20, .files = 0};
  const struct {
    const char* what;
    int error;
    platform::RoomLeft left;
    Told told;
  } disks[] = {
      {"a full disk", ENOSPC, full, Told::kRoom},
      {"a full quota", EDQUOT, full, Told::kRoom},
      {"the file size limit", EFBIG, full, Told::kRoom},
      {"no files left, 64 MiB free", ENOSPC, no_files, Told::kFiles},
      {"neither files nor space left", ENOSPC, {.bytes = 0, .files = 0}, Told::kRoom},
      {"files not counted",
       ENOSPC,
       {.bytes = 64 << 20, .files = 0, .counts_files = false},
       Told::kRoom},
      {"a quota (of files or space) with 64 MiB free", EDQUOT, no_files, Told::kRoom},
      {"another failure", EIO, no_files, Told::kWriteFailed},
  };
  for (const auto& disk : disks) {
    std::set<int> told;
    bool package_told = false;  // the package's step comes after the tool's
    for (long first = 0; first < steps; ++first) {
      SCOPED_TRACE(std::string(disk.what) + " from step " + std::to_string(first));
      ComposedToolFolder out;
      int result = kComposeReady;
      {
        const platform::ScopedFullDisk full_disk(first, disk.error, disk.left);
        result = compose(out);
      }
      told.insert(result);
      EXPECT_FALSE(out.folder.has_value());
      EXPECT_TRUE(Contents(temp).empty()) << "the tool folder is removed";
      if (disk.told == Told::kWriteFailed) {
        EXPECT_EQ(result, kComposeWriteFailed);
      } else if (disk.told == Told::kFiles) {
        EXPECT_EQ(result, kComposeNoFileRoom);
      } else if (first == 0) {
        EXPECT_EQ(result, kComposePackageNoSpace) << "the folder itself";
        EXPECT_EQ(out.space_needed, tool_bytes + package_bytes) << "both archives, counted";
      } else if (result == kComposeNoSpace) {
        EXPECT_FALSE(package_told);
        EXPECT_EQ(out.space_needed, tool_bytes);
      } else {
        package_told = true;
        EXPECT_EQ(result, kComposePackageNoSpace);
        EXPECT_EQ(out.space_needed, tool_bytes + package_bytes);
      }
    }
    if (disk.told == Told::kRoom) {
      EXPECT_EQ(told, (std::set<int>{kComposeNoSpace, kComposePackageNoSpace})) << disk.what;
    }
  }
}

// No room for the tool folder itself, beside an archive that would be
// refused however much room there were: the archive's fault is told, as
// freeing space would not mend it.
TEST_F(ToolTest, no_room_for_the_folder_beside_a_bad_archive_tells_the_archive) {
  ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "tool.zip", kTool, kDefaultToolArchivePassword));
  kit::tools::CraftedZip leaving;
  leaving.AddMember("../app.bin", "outside");
  const fs::path bad_package = dir->path() / "leaving.zip";
  const std::vector<std::uint8_t> bytes = leaving.Finish();
  std::ofstream(bad_package, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(
      kit::tools::WriteZip(dir->path() / "package.zip", kPackage, kDefaultToolArchivePassword));
  const fs::path temp = dir->path() / "tmp";
  fs::create_directories(temp);
  const platform::testing::ScopedEnv use_temp("TMPDIR", temp.c_str());
  const struct {
    const char* what;
    fs::path tool;
    fs::path package;
    int result;
  } cases[] = {
      {"a good pair", dir->path() / "tool.zip", dir->path() / "package.zip",
       kComposePackageNoSpace},
      {"a package that leaves its folder", dir->path() / "tool.zip", bad_package,
       kComposePackageRefused},
      {"no tool archive", dir->path() / "none.zip", dir->path() / "package.zip",
       kComposeToolArchiveFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComposedToolFolder out;
    int result = kComposeReady;
    {
      const platform::ScopedFullDisk full(0, ENOSPC);
      result = ComposeUpgradeFolder(c.tool, c.package, kDefaultToolArchivePassword, out);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(Contents(temp).empty());
  }
}

// The route never runs a tool here: a tool archive made on Unix that marks
// its batch (a script that would record its run) and its other files
// executable, and a package that does the same, compose into a folder where
// no file may be executed, and the batch is no tool this system runs.
TEST_F(ToolTest, a_composed_folder_keeps_no_execute_permission_the_archives_mark) {
  const fs::path ran = dir->path() / "ran";
  kit::tools::CraftedZip tool;
  tool.AddMember("download.bat", "#!/bin/sh\necho \"$@\" > '" + ran.string() + "'\n", false,
                 0100755);
  tool.AddMember("isd_download.exe", "#!/bin/sh\n", false, 0100755);
  kit::tools::CraftedZip package;
  for (const char* name : {"CS4953.bin", "CS4953.fw", "app.bin", "dsp_image.bin"}) {
    package.AddMember(name, "#!/bin/sh\n", false, 0100777);
  }
  for (const auto& [path, zip] : {std::pair{dir->path() / "tool.zip", &tool},
                                  std::pair{dir->path() / "package.zip", &package}}) {
    const auto bytes = zip->Finish();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ComposedToolFolder out;
  ASSERT_EQ(ComposeUpgradeFolder(dir->path() / "tool.zip", dir->path() / "package.zip",
                                 kDefaultToolArchivePassword, out),
            kComposeReady);
  constexpr auto kExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out.folder->path())) {
    EXPECT_EQ(entry.status().permissions() & kExecute, fs::perms::none) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 6u);
  EXPECT_FALSE(IsRunnableTool(out.batch));
  EXPECT_FALSE(fs::exists(ran));
}

TEST_F(ToolTest, a_composed_stand_in_tool_runs_and_reports) {
  Files tool = kTool;
  tool["download.bat"] = "#!/bin/sh\ntest -f jl_isd.bin && test -f app.bin && echo download ok\n";
  ASSERT_TRUE(kit::tools::WriteZip(dir->path() / "tool.zip", tool, kDefaultToolArchivePassword));
  ASSERT_TRUE(
      kit::tools::WriteZip(dir->path() / "package.zip", kPackage, kDefaultToolArchivePassword));
  ComposedToolFolder out;
  ASSERT_EQ(ComposeUpgradeFolder(dir->path() / "tool.zip", dir->path() / "package.zip",
                                 kDefaultToolArchivePassword, out),
            kComposeReady);
  chmod(out.batch.c_str(), 0700);  // no execute permission is ever kept
  const ProcessResult r = RunDownloadBatch(out.batch, milliseconds(5000));
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(r.output, "download ok\n");
}

}  // namespace
}  // namespace velmox::device
