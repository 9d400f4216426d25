// Reading regular files only: a device node, a FIFO, a socket or a folder
// is refused before anything is read, so a path such as /dev/zero can never
// fill memory and a FIFO with no writer never blocks the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmox::platform {

enum class RegularFileResult {
  kOk,
  kOpenFailed,  // missing, unreadable
  kNotRegular,  // a device, FIFO, socket or folder
  kTooLarge,    // more than the caller's limit
  kReadFailed,  // an I/O error while reading
};

// One regular file open for reading, for readers that look at a part of a
// file (its end, say) before deciding to read more.
class RegularFile {
 public:
  RegularFile() = default;
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // Opens `path` when it is a regular file of at most `limit` bytes, without
  // blocking and without becoming the controlling terminal.
  RegularFileResult Open(const std::filesystem::path& path, std::uint64_t limit);
  // The size the file had when opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `count` bytes at `offset` into `out`: the number read, fewer
  // only where the file ends (it may have shrunk meanwhile), -1 on an error.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::size_t count, std::uint8_t* out) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Reads `path` into `out` when it is a regular file of at most `limit`
// bytes. It is read up to the size it had when opened, so a file that grows
// meanwhile cannot make the read endless.
RegularFileResult ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                                  std::vector<std::uint8_t>& out);
// The same, into text, with room for `spare` bytes more reserved beyond it
// for a caller that adds to the text.
RegularFileResult ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                                  std::string& out, std::size_t spare = 0);

}  // namespace velmox::platform
