// The per-user single-instance lock.
#include "ui/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/log.h"
#include "ui/skin_package.h"

namespace velmox::ui {

std::string InstanceLock::FileName(std::string_view model_name) {
  std::string name = "velmoxtune-";
  for (char c : model_name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  return name + ".lock";
}

std::filesystem::path InstanceLock::Folder() {
  // The runtime folder is private to the user by definition (mode 0700,
  // owned by the user); anything else falls back to the private cache.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat st {};
    if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
      return runtime;
    }
  }
  if (auto root = SkinWorkRoot()) return *root;
  return {};
}

InstanceLock::InstanceLock(std::string_view model_name) {
  const std::filesystem::path folder = Folder();
  if (folder.empty()) {
    platform::LogPrint("single instance: no private folder for the lock file\n");
    return;
  }
  path_ = folder / FileName(model_name);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    platform::LogPrint("single instance: cannot open %s (errno %d)\n", path_.string(), errno);
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    state_ = State::kHeld;
    return;
  }
  state_ = errno == EWOULDBLOCK ? State::kOtherHolder : State::kUnavailable;
  ::close(fd_);
  fd_ = -1;
}

InstanceLock::~InstanceLock() {
  // Closing the descriptor releases the lock; the file stays (removing it
  // would race with a process that has just opened it).
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmox::ui
