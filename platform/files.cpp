// Existence tests, atomic writes, private temporary folders, safe delete.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace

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
  // Built by appending: g++ -O3 reports a false -Wrestrict overlap for
  // `const char* + std::string&&`.
  std::string temp_name(".");
  temp_name.append(target.filename().string()).append(".XXXXXX");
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

std::optional<TempDir> TempDir::Create(std::string_view purpose) {
  std::filesystem::path base = "/tmp";
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') base = tmpdir;
  std::string leaf("velmoxtune-");
  leaf.append(purpose).append("-XXXXXX");
  std::string name = (base / leaf).string();
  if (!mkdtemp(name.data())) return std::nullopt;  // mkdtemp makes it 0700
  return TempDir(std::filesystem::path(name));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) RemoveTree(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(path_);
}

}  // namespace velmox::platform
