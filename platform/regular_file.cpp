// Whole-file reads of regular files only (see regular_file.h).
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmox::platform {

RegularFileResult ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                                  std::vector<std::uint8_t>& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return RegularFileResult::kOpenFailed;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return RegularFileResult::kOpenFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return RegularFileResult::kNotRegular;
  }
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) {
    ::close(fd);
    return RegularFileResult::kTooLarge;
  }
  out.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      out.clear();
      return RegularFileResult::kReadFailed;
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  ::close(fd);
  return RegularFileResult::kOk;
}

}  // namespace velmox::platform
