// The write steps of unpacking and the full disk tests put under them (see
// write_steps.h).
#include "platform/write_steps.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace velmox::platform {
namespace {

// The full disk under test: off unless armed. A relaxed load per step is
// all it costs the program.
std::atomic<bool> g_armed{false};
std::atomic<long> g_steps{0};
long g_first = 0;
int g_error = 0;

// True when this step fails (errno set).
bool Refused() {
  if (!g_armed.load(std::memory_order_acquire)) return false;
  if (g_steps.fetch_add(1) < g_first) return false;
  errno = g_error;
  return true;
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

WriteFailure WriteFailureOf(int error) {
  if (error == 0) return WriteFailure::kNone;
  return IsNoSpaceError(error) ? WriteFailure::kNoSpace : WriteFailure::kOther;
}

ScopedFullDisk::ScopedFullDisk(long first, int error) {
  g_first = first;
  g_error = error;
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
