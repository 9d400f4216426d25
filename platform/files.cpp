// Existence tests, atomic writes, private temporary folders, safe delete.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/held_temporaries.h"
#include "platform/write_steps.h"

namespace velmox::platform {
namespace {

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// The process's umask without changing it (umask() itself would race with
// other threads creating files).
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(value);
  }
  return 022;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Empties the folder open as `dir_fd` (which this call closes).
std::error_code RemoveContents(int dir_fd) {
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    const auto error = LastError();
    close(dir_fd);
    return error;
  }
  std::error_code first;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && !first) first = LastError();
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int child =
          openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        if (!first) first = LastError();
        continue;
      }
      if (auto error = RemoveContents(child); error && !first) first = error;
      if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && !first) {
        first = LastError();
      }
    } else if (unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT && !first) {
      first = LastError();
    }
  }
  closedir(dir);
  return first;
}

// The marker between a target's name and the writer's process id in the
// name of a temporary file.
constexpr std::string_view kTempMarker = "~velmox-";

// The process id in a temporary file name this program makes
// (".<name>~velmox-<pid>-XXXXXX"), or 0 when `name` is not one.
pid_t TempFileOwner(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const std::size_t marker = name.rfind(kTempMarker);
  if (marker == std::string_view::npos || marker < 1) return 0;
  std::string_view rest = name.substr(marker + kTempMarker.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 6) return 0;
  long pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 4194304) return 0;
    pid = pid * 10 + (c - '0');
  }
  return static_cast<pid_t>(pid);
}

// Removes the temporary files of writers that no longer run (a crash or a
// kill mid-save) from `folder`. Only regular files of this program's naming
// go; a running process's files are its own.
void RemoveStaleTempFiles(const std::filesystem::path& folder) {
  const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    close(dir_fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const pid_t owner = TempFileOwner(entry->d_name);
    if (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    unlinkat(dir_fd, entry->d_name, 0);
  }
  closedir(dir);
}

// The file `path` names once every symbolic link on its last component is
// followed (a link's relative target counts from the link's folder). A
// dangling link gives the path it points to. nullopt on a loop.
std::optional<std::filesystem::path> FollowLinks(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    const std::filesystem::path link(std::string(buffer, static_cast<std::size_t>(n)));
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return std::nullopt;
}

class SaveRefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "velmox-save"; }
  std::string message(int value) const override {
    switch (static_cast<SaveRefusal>(value)) {
      case SaveRefusal::kReadOnly:
        return "the file is read-only";
      case SaveRefusal::kHardLinks:
        return "the file has several hard links";
      case SaveRefusal::kNotRegular:
        return "the name is a device, pipe, socket or folder, not a file";
    }
    return "refused";
  }
};

const SaveRefusalCategory& RefusalCategory() {
  static const SaveRefusalCategory category;
  return category;
}

}  // namespace

std::error_code MakeErrorCode(SaveRefusal refusal) {
  return {static_cast<int>(refusal), RefusalCategory()};
}

bool IsRefusal(const std::error_code& error, SaveRefusal refusal) {
  return error == MakeErrorCode(refusal);
}

bool PathExists(const std::filesystem::path& path) {
  return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool FileExistsInCurrentDir(std::string_view name) {
  std::error_code error;
  const auto dir = std::filesystem::current_path(error);
  if (error || name.empty()) return false;
  return PathExists(dir / std::filesystem::path(std::string(name)));
}

std::error_code WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                                    std::optional<mode_t> mode) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (!mode) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
    } else {
      mode = 0666 & ~CurrentUmask();
    }
  }
  RemoveStaleTempFiles(folder);
  // Built by appending: g++ -O3 reports a false -Wrestrict overlap for
  // `const char* + std::string&&`.
  std::string temp_name(".");
  temp_name.append(target.filename().string())
      .append(kTempMarker)
      .append(std::to_string(getpid()))
      .append("-XXXXXX");
  std::string temp = (folder / temp_name).string();
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return LastError();
  std::error_code error;
  if (fchmod(fd, *mode) != 0 || !WriteAll(fd, data) || fsync(fd) != 0) error = LastError();
  if (close(fd) != 0 && !error) error = LastError();
  if (!error && rename(temp.c_str(), target.c_str()) != 0) error = LastError();
  if (error) {
    unlink(temp.c_str());
    return error;
  }
  // The rename itself must reach the disk too.
  const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return {};
}

std::error_code WriteUserFileAtomically(const std::filesystem::path& target, std::string_view data,
                                        std::optional<mode_t> mode) {
  const std::optional<std::filesystem::path> file = FollowLinks(target);
  if (!file) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  struct stat st;
  if (lstat(file->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return MakeErrorCode(SaveRefusal::kNotRegular);
    // Write permission in the mode bits, not access(): root may write any
    // file, yet a file its owner made read-only is not to be replaced.
    if ((st.st_mode & 0222) == 0 || access(file->c_str(), W_OK) != 0) {
      return MakeErrorCode(SaveRefusal::kReadOnly);
    }
    if (st.st_nlink > 1) return MakeErrorCode(SaveRefusal::kHardLinks);
  }
  return WriteFileAtomically(*file, data, mode);
}

std::FILE* OpenLogFile(const std::filesystem::path& path, bool append, bool exclusive) {
  const int fd = open(
      path.c_str(),
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
  if (fd < 0) return nullptr;
  const auto fail = [fd](int error) -> std::FILE* {
    close(fd);
    errno = error;
    return nullptr;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  if (exclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno);
  if (!append && ftruncate(fd, 0) != 0) return fail(errno);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
  std::FILE* file = fdopen(fd, append ? "ab" : "wb");
  if (!file) return fail(errno);
  return file;
}

std::error_code RemoveTree(const std::filesystem::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::error_code{} : LastError();
  if (!S_ISDIR(st.st_mode)) {
    return unlink(path.c_str()) == 0 || errno == ENOENT ? std::error_code{} : LastError();
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LastError();
  std::error_code error = RemoveContents(fd);
  if (rmdir(path.c_str()) != 0 && errno != ENOENT && !error) error = LastError();
  return error;
}

namespace {

constexpr std::string_view kTempDirPrefix = "velmoxtune-";
constexpr std::size_t kTempDirSuffix = 6;  // mkdtemp's "XXXXXX"

std::filesystem::path TempBase() {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

}  // namespace

std::optional<TempDir> TempDir::Create(std::string_view purpose) {
  std::string leaf(kTempDirPrefix);
  leaf.append(purpose).append("-XXXXXX");
  const std::string pattern = (TempBase() / leaf).string();
  // A sweep may take a folder for a leftover in the moment between its
  // making and its hold: then another is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = pattern;
    // Made with mode 0700; the making is a write step (write_steps.h).
    if (!write_steps::MakeTempFolder(name.data())) return std::nullopt;
    const int hold = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (hold >= 0 && HoldNewTemporary(hold)) return TempDir(std::filesystem::path(name), hold);
    const int error = errno;
    if (hold >= 0) close(hold);
    errno = error;
  }
  return std::nullopt;
}

std::filesystem::path TempDir::Base() {
  return TempBase();
}

bool TempDir::IsFolderName(std::string_view purpose, std::string_view name) {
  if (name.size() != kTempDirPrefix.size() + purpose.size() + 1 + kTempDirSuffix) return false;
  if (name.substr(0, kTempDirPrefix.size()) != kTempDirPrefix) return false;
  name.remove_prefix(kTempDirPrefix.size());
  if (name.substr(0, purpose.size()) != purpose || name[purpose.size()] != '-') return false;
  for (const char c : name.substr(purpose.size() + 1)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

std::size_t TempDir::RemoveLeftFolders(std::span<const std::string_view> purposes) {
  const auto is_left_folder = [purposes](std::string_view name) {
    // Most names in a shared folder are told apart by their first letters.
    if (!name.starts_with(kTempDirPrefix)) return false;
    for (const std::string_view purpose : purposes) {
      if (IsFolderName(purpose, name)) return true;
    }
    return false;
  };
  return RemoveUnheldTemporaries(TempBase(), is_left_folder, TemporaryKind::kFolder);
}

TempDir::TempDir(TempDir&& other) noexcept
    : path_(std::move(other.path_)), hold_(std::exchange(other.hold_, -1)) {
  other.path_.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    hold_ = std::exchange(other.hold_, -1);
    other.path_.clear();
  }
  return *this;
}

TempDir::~TempDir() {
  Release();
}

void TempDir::Release() {
  // Removed while still held: a sweep never finds it unheld and half gone.
  if (!path_.empty()) RemoveTree(path_);
  if (hold_ >= 0) close(hold_);
  path_.clear();
  hold_ = -1;
}

}  // namespace velmox::platform
