// The per-unit upgrade lock (see unit_lock.h).
#include "device/unit_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "device/device_log.h"
#include "device/firmware_image.h"

namespace velmox::device {
namespace {

// Takes a non-blocking flock on a per-unit file, so that one holder at a time can upgrade a unit.
// The constructor picks a folder, derives the file name from the key and tries the lock once; the
// outcome stays in state_, and fd_ remains open only while the lock is held. Folders that
// DefaultFolder finds must pass OwnPrivateFolder, whose lstat also refuses a symbolic link.
bool OwnPrivateFolder(const std::filesystem::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

// Sixteen digest bytes give the 32 hex digits.
std::string UnitLock::FileName(const std::u16string& key) {
  const std::string utf8 = detail::Utf16ToUtf8(key);
  const auto digest =
      Sha256(std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
  return "velmoxtune-unit-" + HexDigest(std::span(digest).first(16)) + ".lock";
}

std::filesystem::path UnitLock::DefaultFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    if (OwnPrivateFolder(runtime)) return runtime;
  }
  std::filesystem::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    cache = std::filesystem::path(home) / ".cache";
  } else {
    return {};
  }
  const std::filesystem::path folder = cache / "velmoxtune";
  std::error_code ec;
  std::filesystem::create_directories(cache, ec);
  // An existing folder is fine here; the ownership and mode test below still decides.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return OwnPrivateFolder(folder) ? folder : std::filesystem::path{};
}

UnitLock::UnitLock(const std::u16string& key, const std::filesystem::path& folder) {
  if (key.empty()) {
    DeviceLog("upgrade lock: the unit has no device key\n");
    return;
  }
  const std::filesystem::path where = folder.empty() ? DefaultFolder() : folder;
  if (where.empty()) {
    DeviceLog("upgrade lock: no private folder for the lock file\n");
    return;
  }
  path_ = where / FileName(key);
  // O_NOFOLLOW refuses a symbolic link as the lock file, and O_CLOEXEC keeps a program started
  // later from inheriting the descriptor and with it the lock.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    DeviceLog("upgrade lock: cannot open %s (errno %d)\n", path_.string(), errno);
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    state_ = State::kHeld;
    return;
  }
  // errno is read before close, which may change it.
  state_ = errno == EWOULDBLOCK ? State::kOtherHolder : State::kUnavailable;
  ::close(fd_);
  fd_ = -1;
}

UnitLock::~UnitLock() {
  // Closing releases the lock; the file stays (removing it would race with
  // a copy that has just opened it).
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmox::device
