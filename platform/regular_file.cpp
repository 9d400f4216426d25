// Reads of regular files only (see regular_file.h).
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmox::platform {

// Opens a path, checks the opened descriptor and then reads through that same descriptor, so the
// file checked is the file read even if the path is replaced in between. Both whole-file overloads
// go through one template, which opens, sizes the buffer and reads from offset 0. A descriptor of
// -1 means nothing is open; a move hands the descriptor over and leaves -1 behind, so it is closed
// once.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

// A file already held is closed first, and the members are set only after the checks pass, so a
// failed call leaves nothing open.
RegularFileResult RegularFile::Open(const std::filesystem::path& path, std::uint64_t limit) {
  *this = RegularFile();
  // O_NONBLOCK lets a FIFO with no writer open at once, so the type check below can refuse it.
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
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) {
    ::close(fd);
    return RegularFileResult::kTooLarge;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return RegularFileResult::kOk;
}

std::ptrdiff_t RegularFile::ReadAt(std::uint64_t offset, std::size_t count,
                                   std::uint8_t* out) const {
  if (fd_ < 0) return -1;
  std::size_t done = 0;
  // pread may deliver less than asked: of 100 bytes, a first 60 leaves 40 to read at offset + 60.
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

namespace {

template <typename Bytes>
RegularFileResult ReadInto(const std::filesystem::path& path, std::size_t limit, Bytes& out,
                           std::size_t spare) {
  out.clear();
  RegularFile file;
  if (const RegularFileResult opened = file.Open(path, limit); opened != RegularFileResult::kOk) {
    return opened;
  }
  // Reserved before the resize, so the text can later grow by spare bytes without moving.
  out.reserve(static_cast<std::size_t>(file.size()) + spare);
  out.resize(static_cast<std::size_t>(file.size()));
  const std::ptrdiff_t n = file.ReadAt(0, out.size(), reinterpret_cast<std::uint8_t*>(out.data()));
  if (n < 0) {
    out.clear();
    return RegularFileResult::kReadFailed;
  }
  // Cuts the zero bytes left at the end when the file shrank after Open.
  out.resize(static_cast<std::size_t>(n));
  return RegularFileResult::kOk;
}

}  // namespace

RegularFileResult ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                                  std::vector<std::uint8_t>& out) {
  return ReadInto(path, limit, out, 0);
}

RegularFileResult ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                                  std::string& out, std::size_t spare) {
  return ReadInto(path, limit, out, spare);
}

}  // namespace velmox::platform
