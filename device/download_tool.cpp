// The external download tool route: composing the tool folder and running
// its batch file (see download_tool.h).
#include "device/download_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <mutex>

#include "device/device_log.h"
#include "device/link_locks.h"
#include "platform/child_process.h"
#include "platform/regular_file.h"

extern char** environ;

namespace velmox::device {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadPiece = 1024;

// Appends what fits under the cap; the rest is dropped.
void Keep(ProcessResult& result, const char* data, std::size_t n, std::size_t cap) {
  const std::size_t room = result.output.size() < cap ? cap - result.output.size() : 0;
  result.output.append(data, std::min(n, room));
  if (n > room) result.output_truncated = true;
}

// One read of what the pipe holds: >0 bytes read, 0 end of file, -1 none yet.
ssize_t ReadPiece(int fd, ProcessResult& result, std::size_t cap) {
  std::array<char, kReadPiece> buffer{};
  const ssize_t n = read(fd, buffer.data(), buffer.size());
  if (n > 0) Keep(result, buffer.data(), static_cast<std::size_t>(n), cap);
  if (n < 0) return (errno == EAGAIN || errno == EINTR) ? -1 : 0;
  return n;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

ProcessResult ExecuteCommandAndWait(const std::vector<std::string>& argv,
                                    const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty() || argv.front().empty()) return result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  platform::ChildSpawnAttributes attributes;
  // Its own process group, so a time-out also ends what the tool started.
  attributes.LeadOwnProcessGroup();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, attributes.get(), args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    DeviceLog("ExecuteCommandAndWait could not start %s\n", argv.front());
    return result;
  }
  result.started = true;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  const auto start = Clock::now();
  bool exited = false;
  bool pipe_open = true;
  int status = 0;
  for (;;) {
    // The time-out is checked on every pass, however much the tool writes.
    if (Clock::now() - start >= options.timeout) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      result.exit_code = kExitTimedOut;
      break;
    }
    if (pipe_open) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 10) > 0 && ReadPiece(fds[0], result, options.max_output) == 0) {
        pipe_open = false;
      }
    }
    // The tool's own exit ends the run, on every pass: a process it left
    // behind may hold the pipe open (and keep writing) for as long as it
    // likes.
    const pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      exited = true;
      break;
    }
    if (waited < 0) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.exit_code = kExitWaitFailed;
      break;
    }
    if (!pipe_open) usleep(10000);
  }
  // What is left in the pipe, bounded: a process of the tool's group that
  // outlived it and keeps writing cannot hold the caller here.
  for (int pieces = 0; pipe_open && pieces < 4096; ++pieces) {
    if (ReadPiece(fds[0], result, options.max_output) <= 0) break;
  }
  close(fds[0]);
  if (exited) {
    if (WIFEXITED(status)) {
      result.exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      result.exit_code = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    }
  }
  result.completed = exited && !result.timed_out;
  const auto elapsed = std::chrono::duration_cast<platform::Millis>(Clock::now() - start);
  if (result.timed_out) {
    DeviceLog("ExecuteCommandAndWait timed out after %lu ms\n",
              static_cast<unsigned long>(elapsed.count()));
  } else if (exited) {
    DeviceLog("ExecuteCommandAndWait process exit code=0x%08lx\n",
              static_cast<unsigned long>(result.exit_code));
  } else {
    DeviceLog("ExecuteCommandAndWait process did not exit cleanly\n");
  }
  return result;
}

ProcessResult RunDownloadBatch(const std::filesystem::path& batch, platform::Millis timeout) {
  if (batch.empty()) return ProcessResult{};
  // The tool starts in its own folder, so a relative path is made whole
  // first: relative to that folder it would name another file.
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(batch, ec);
  if (ec) return ProcessResult{};
  ProcessOptions options;
  options.timeout = timeout;
  options.working_directory = whole.parent_path();
  return ExecuteCommandAndWait({whole.string()}, options);
}

namespace {

// Function-local, so an extractor installed during static initialisation
// (a test's) is never overwritten by this file's own initialisation.
struct ExtractorSlot {
  RankedLock<std::mutex, LinkLockRank::kArchiveExtractor> mutex;
  ArchiveExtractor extractor;
};

ExtractorSlot& Slot() {
  static ExtractorSlot slot;
  return slot;
}

}  // namespace

void SetArchiveExtractor(ArchiveExtractor extractor) {
  std::lock_guard lock(Slot().mutex);
  Slot().extractor = std::move(extractor);
}

bool ExtractZip(const std::filesystem::path& archive, const std::string& password,
                const std::filesystem::path& folder,
                const std::function<bool(const std::string&)>& wanted, bool flatten,
                platform::ExtractionReport* report) {
  if (report) *report = platform::ExtractionReport{};
  ArchiveExtractor extractor;
  {
    std::lock_guard lock(Slot().mutex);
    extractor = Slot().extractor;
  }
  if (!extractor) {
    DeviceLog("no archive reader installed; cannot extract %s\n", archive.string());
    return false;
  }
  std::string why;
  if (extractor(archive, password, folder, wanted, flatten, why, report)) return true;
  DeviceLog("archive %s is refused: %s; nothing of it is kept\n", archive.string(), why);
  return false;
}

std::optional<std::uint64_t> DeclaredZipBytes(
    const std::filesystem::path& archive, const std::string& password,
    const std::function<bool(const std::string&)>& wanted) {
  platform::ExtractionReport report;
  // An empty folder: counted, nothing written.
  if (!ExtractZip(archive, password, {}, wanted, false, &report)) return std::nullopt;
  return report.declared;
}

namespace {

// The result of a write step of the compose that failed as `failure`: for
// want of room (`no_space`, with `needed`, what the folder needs), of files,
// another failure to write, or none (`otherwise`: the archive refused).
int StoppedWriting(platform::WriteFailure failure, int no_space, std::uint64_t needed,
                   int otherwise, ComposedToolFolder& out) {
  switch (failure) {
    case platform::WriteFailure::kNoSpace:
      out.space_needed = needed;
      return no_space;
    case platform::WriteFailure::kNoFiles:
      return kComposeNoFileRoom;
    case platform::WriteFailure::kOther:
      return kComposeWriteFailed;
    case platform::WriteFailure::kNone:
      break;
  }
  return otherwise;
}

// No folder could be made in the temporary folder for want of room: what
// the tool's and the package's files need there, counted without writing
// them, or the fault of an archive that would be refused anyway (freeing
// space would not mend it).
int NoRoomForTheFolder(const std::filesystem::path& tool_archive,
                       const std::filesystem::path& firmware_package, const std::string& password,
                       ComposedToolFolder& out) {
  const auto every_member = [](const std::string&) { return true; };
  const auto tool =
      Exists(tool_archive) ? DeclaredZipBytes(tool_archive, password, every_member) : std::nullopt;
  if (!tool) return kComposeToolArchiveFailed;
  const auto package = DeclaredZipBytes(firmware_package, password, every_member);
  if (!package) return kComposePackageRefused;
  out.space_needed = *tool + *package;
  return kComposePackageNoSpace;
}

}  // namespace

int ComposeUpgradeFolder(const std::filesystem::path& tool_archive,
                         const std::filesystem::path& firmware_package, const std::string& password,
                         ComposedToolFolder& out) {
  out = ComposedToolFolder{};
  for (const auto& archive : {tool_archive, firmware_package}) {
    platform::RegularFile file;
    if (file.Open(archive, kMaxFirmwarePackageBytes) == platform::RegularFileResult::kTooLarge) {
      DeviceLog("%s is larger than %llu MiB, more than a firmware package can be\n",
                archive.string(), static_cast<unsigned long long>(kMaxFirmwarePackageBytes >> 20));
      return kComposePackageTooLarge;
    }
  }
  auto folder = platform::TempDir::Create(kComposeFolderPurpose);
  if (!folder) {
    const int error = errno;
    DeviceLog("no tool folder can be made in the temporary folder (errno %d)\n", error);
    const platform::WriteFailure failure =
        platform::WriteFailureIn(error, platform::TempDir::Base());
    if (failure != platform::WriteFailure::kNoSpace) {
      return StoppedWriting(failure, kComposeNoSpace, 0, kComposeWriteFailed, out);
    }
    return NoRoomForTheFolder(tool_archive, firmware_package, password, out);
  }
  const std::filesystem::path dir = folder->path();
  const auto every_member = [](const std::string&) { return true; };
  platform::ExtractionReport tool;
  const bool tool_ok =
      Exists(tool_archive) && ExtractZip(tool_archive, password, dir, every_member, false, &tool);
  DeviceLog("DumpFile %s=>%s return %d\n", tool_archive.string(), dir.string(), tool_ok ? 0 : 1);
  if (!tool_ok) {
    return StoppedWriting(tool.write_failure, kComposeNoSpace, tool.declared,
                          kComposeToolArchiveFailed, out);
  }
  platform::ExtractionReport package;
  if (!ExtractZip(firmware_package, password, dir, every_member, false, &package)) {
    DeviceLog("firmware package %s cannot be extracted\n", firmware_package.string());
    return StoppedWriting(package.write_failure, kComposePackageNoSpace,
                          tool.declared + package.declared, kComposePackageRefused, out);
  }
  // A rename within the folder may need room too (a directory block).
  int renamed = kComposeReady;
  auto rename_if_there = [&](const char* from, const char* to) {
    if (renamed != kComposeReady || !Exists(dir / from)) return;
    if (platform::write_steps::Rename((dir / from).c_str(), (dir / to).c_str()) == 0) return;
    const int error = errno;
    DeviceLog("%s cannot be renamed to %s (errno %d)\n", from, to, error);
    renamed = StoppedWriting(platform::WriteFailureIn(error, dir), kComposePackageNoSpace,
                             tool.declared + package.declared, kComposeWriteFailed, out);
  };
  rename_if_there("CS4953.bin", "jl_isd.bin");
  rename_if_there("CS4953.fw", "jl_isd.fw");
  if (renamed != kComposeReady) return renamed;
  if (!Exists(dir / "jl_isd.bin")) return kComposeNoIsdBin;
  if (!Exists(dir / "jl_isd.fw")) return kComposeNoIsdFw;
  if (!Exists(dir / "app.bin")) return kComposeNoAppBin;
  if (!Exists(dir / "dsp_image.bin")) return kComposeNoDspImage;
  if (!Exists(dir / "download.bat")) return kComposeNoBatch;
  out.batch = dir / "download.bat";
  out.folder = std::move(folder);
  return kComposeReady;
}

bool IsRunnableTool(const std::filesystem::path& batch) {
  if (batch.empty()) return false;
  struct stat st {};
  if (::stat(batch.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::access(batch.c_str(), X_OK) != 0) return false;
  // A Windows batch file is text without an interpreter line: not runnable here.
  const int fd = ::open(batch.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n >= 2 && head[0] == '#' && head[1] == '!') return true;
  return n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

}  // namespace velmox::device
