// Reading one member of an archive minizip has open, a chunk at a time:
// plain members through minizip, encrypted ones raw, decrypted and inflated
// here (the system minizip leaves traditional encryption out). Nothing holds
// a whole member, so extracting one takes a few chunks of memory whatever
// its size.
#pragma once

#include <unzip.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "kit/zip_archive.h"

namespace velmox::kit::zip_detail {

// Takes the next chunk of a member's bytes: kOk to go on, anything else
// stops the read with that result.
using ChunkSink = std::function<ZipResult(std::span<const std::uint8_t>)>;

// Whether a member's declared sizes can come from an archive of
// `archive_size` bytes, checked before anything is allocated for it: the
// stored data lies inside the archive, and the declared uncompressed size is
// what that data can give.
bool DeclaredSizesFit(const unz_file_info64& info, std::uint64_t archive_size);

// Reads the current member of `file` (described by `info`, `size` bytes
// uncompressed) into `sink`, at most `limit` bytes. The bytes are checked
// against the member's CRC only at its end: a caller that keeps them keeps
// them only on kOk. `password` decrypts an encrypted member.
ZipResult ReadMemberChunks(unzFile file, const unz_file_info64& info, std::uint64_t size,
                           std::string_view password, std::uint64_t limit, const ChunkSink& sink);

}  // namespace velmox::kit::zip_detail
