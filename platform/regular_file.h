// Reading a whole regular file: a device node, a FIFO, a socket or a folder
// is refused before anything is read, so a path such as /dev/zero can never
// fill memory and a FIFO with no writer never blocks the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmox::platform {

enum class RegularFileResult {
  kOk,
  kOpenFailed,  // missing, unreadable
  kNotRegular,  // a device, FIFO, socket or folder
  kTooLarge,    // more than the caller's limit
  kReadFailed,  // an I/O error while reading
};

// Reads `path` into `out` when it is a regular file of at most `limit`
// bytes. The file is opened without blocking and without becoming the
// controlling terminal; it is read up to the size it had when opened, so a
// file that grows meanwhile cannot make the read endless.
RegularFileResult ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                                  std::vector<std::uint8_t>& out);

}  // namespace velmox::platform
