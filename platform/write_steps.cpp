// The write steps of unpacking and the full disk tests put under them (see
// write_steps.h).
#include "platform/write_steps.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace velmox::platform {
namespace {

// The full disk under test: off unless armed. A relaxed load per step is
// all it costs the program.
std::atomic<bool> g_armed{false};
std::atomic<long> g_steps{0};
long g_first = 0;
int g_error = 0;
RoomLeft g_left;  // what every file system has left meanwhile

// True when this step fails (errno set).
bool Refused() {
  if (!g_armed.load(std::memory_order_acquire)) return false;
  if (g_steps.fetch_add(1) < g_first) return false;
  errno = g_error;
  return true;
}

// What the file system holding `folder` has left: the full disk's under
// test.
std::optional<RoomLeft> RoomLeftIn(const std::filesystem::path& folder) {
  if (g_armed.load(std::memory_order_acquire)) return g_left;
  struct statvfs counts {};
  if (::statvfs(folder.c_str(), &counts) != 0) return std::nullopt;
  RoomLeft left;
  left.bytes = static_cast<std::uint64_t>(counts.f_bavail) * counts.f_frsize;
  left.files = counts.f_favail;
  left.counts_files = counts.f_files > 0;
  return left;
}

}  // namespace

namespace write_steps {

char* MakeTempFolder(char* name_template) {
  return Refused() ? nullptr : ::mkdtemp(name_template);
}

int MakeFolder(const char* path, mode_t mode) {
  return Refused() ? -1 : ::mkdir(path, mode);
}

int CreateFile(const char* path, int flags, mode_t mode) {
  return Refused() ? -1 : ::open(path, flags, mode);
}

ssize_t Write(int fd, const void* data, std::size_t size) {
  return Refused() ? -1 : ::write(fd, data, size);
}

int Close(int fd) {
  // The descriptor goes whatever the step says, as close() lets it go even
  // when it reports a failure.
  const bool refused = Refused();
  const int error = errno;
  const int result = ::close(fd);
  if (!refused) return result;
  errno = error;
  return -1;
}

int Rename(const char* from, const char* to) {
  return Refused() ? -1 : ::rename(from, to);
}

}  // namespace write_steps

bool IsNoSpaceError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

WriteFailure WriteFailureIn(int error, const std::filesystem::path& folder) {
  if (error == 0) return WriteFailure::kNone;
  if (!IsNoSpaceError(error)) return WriteFailure::kOther;
  if (error != ENOSPC) return WriteFailure::kNoSpace;  // a quota, or the file size limit
  // Out of files but not of space: whatever failed was a new file or
  // folder. Out of both, freeing space (removing files) mends both.
  const std::optional<RoomLeft> left = RoomLeftIn(folder);
  if (left && left->counts_files && left->files == 0 && left->bytes > 0) {
    return WriteFailure::kNoFiles;
  }
  return WriteFailure::kNoSpace;
}

ScopedFullDisk::ScopedFullDisk(long first, int error, RoomLeft left) {
  g_first = first;
  g_error = error;
  g_left = left;
  g_steps.store(0);
  g_armed.store(true, std::memory_order_release);
}

ScopedFullDisk::~ScopedFullDisk() {
  g_armed.store(false, std::memory_order_release);
}

long ScopedFullDisk::Steps() const {
  return g_steps.load();
}

}  // namespace velmox::platform
