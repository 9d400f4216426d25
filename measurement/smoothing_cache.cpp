// Smoothing cache: CRC, key, private folder, entry read and write.
#include "measurement/smoothing_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "measurement/response_math.h"
#include "platform/files.h"
#include "platform/text.h"

namespace velmox::measurement {

namespace {

// Keeps smoothed response points on disk, so that they can be found again by the measurement
// file's path, content CRC and record index. FileCrc32 supplies the CRC that a caller passes to
// the loader and the writer, and both of them get the entry's name from BuildAutoEqCachePath,
// which checks the private folder again on each call. An entry is a 32-byte little-endian header
// followed by 16 bytes per point. The writer's order of fields and the loader's offsets mirror
// each other, so they must change together. Nothing is held in memory between calls.
constexpr std::size_t kCrcChunk = 65536;
constexpr char kFolderName[] = "velmox_auto_eq_cache";

// Each entry is the effect of one byte pushed out bit by bit, with the polynomial mixed in when a
// 1 leaves. For 128, seven shifts leave 1, and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = MakeCrcTable();

// Opens an existing regular file for reading, never through a symbolic link
// and never blocking on a pipe; -1 otherwise.
int OpenRegular(const std::filesystem::path& path, int extraFlags) {
  // Links are decided by extraFlags: the loader passes O_NOFOLLOW for cache entries, while
  // FileCrc32 passes 0 and follows a link to the measurement file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
  if (fd < 0) return -1;
  struct stat info {};
  // The check is made on the open descriptor, so it covers the very file that is read, even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ReadFully(int fd, void* buffer, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, out + done, size - done);
    // End of file before size bytes counts as failure, so a truncated entry is refused; the buffer
    // may then be partly filled.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Built from single bytes, so neither host byte order nor alignment matters: 53 45 51 41 in the
// file gives 0x41514553.
std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t LoadU64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(LoadU32(p)) | static_cast<std::uint64_t>(LoadU32(p + 4)) << 32;
}

void StoreU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void StoreU64(std::string& out, std::uint64_t v) {
  StoreU32(out, static_cast<std::uint32_t>(v));
  StoreU32(out, static_cast<std::uint32_t>(v >> 32));
}

// The user's cache folder: $XDG_CACHE_HOME when absolute, else ~/.cache.
std::filesystem::path UserCacheBase() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".cache";
  return {};
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // Undoing the final complement on entry lets a result be passed back in: the CRC of A, given as
  // crc for B, yields the CRC of A followed by B. FileCrc32 relies on this between chunks.
  crc = ~crc;
  for (const std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool FileCrc32(const std::filesystem::path& path, std::uint32_t* crc) {
  if (!crc || path.empty()) return false;
  const int fd = OpenRegular(path, 0);
  if (fd < 0) return false;
  std::vector<std::uint8_t> chunk(kCrcChunk);
  std::uint32_t value = 0;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      ok = false;
      break;
    }
    // An empty file ends here at once and succeeds with CRC 0.
    if (got == 0) break;
    value = Crc32(std::span(chunk.data(), static_cast<std::size_t>(got)), value);
  }
  ::close(fd);
  if (ok) *crc = value;
  return ok;
}

std::uint64_t HashAutoEqCacheKey(const std::filesystem::path& path, std::uint32_t crc) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  const auto mix = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  };
  // The path text is hashed as given, so a relative and an absolute spelling of one file get
  // different entries. "A" is mixed as 0x41, then 0x00.
  for (const char16_t unit : platform::Utf8ToUtf16(path.native())) {
    mix(static_cast<std::uint8_t>(unit & 0xFF));
    mix(static_cast<std::uint8_t>(unit >> 8));
  }
  for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(crc >> (8 * i)));
  return hash;
}

std::filesystem::path AutoEqCacheFolder() {
  const std::filesystem::path base = UserCacheBase();
  if (base.empty()) return {};
  std::error_code ec;
  // Neither this error nor the result of mkdir is looked at, since existing folders are the normal
  // case; the lstat below decides.
  std::filesystem::create_directories(base, ec);
  const std::filesystem::path folder = base / kFolderName;
  ::mkdir(folder.c_str(), 0700);
  // Use the folder only when it is ours and private: a link or a folder of
  // someone else could feed foreign curves into the EQ.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return {};
  }
  // Mode 0755 leaves 055 under the mask, so it is narrowed to 0700; if that fails, the folder is
  // refused.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return {};
  return folder;
}

std::filesystem::path BuildAutoEqCachePath(const std::filesystem::path& path, std::uint32_t crc,
                                           std::uint32_t recordIndex) {
  const std::filesystem::path folder = AutoEqCacheFolder();
  if (folder.empty()) return {};
  // The longest name takes 16 + 1 + 10 + 4 characters and the terminator, 32 bytes.
  char name[48];
  std::snprintf(name, sizeof name, "%016llx_%u.bin",
                static_cast<unsigned long long>(HashAutoEqCacheKey(path, crc)), recordIndex);
  return folder / name;
}

bool LoadCachedSmoothing(const std::filesystem::path& path, std::uint32_t crc,
                         std::uint32_t recordIndex, std::vector<MeasurementPoint>* points) {
  if (!points || path.empty()) return false;
  points->clear();
  const std::filesystem::path entry = BuildAutoEqCachePath(path, crc, recordIndex);
  if (entry.empty()) return false;
  const int fd = OpenRegular(entry, O_NOFOLLOW);
  if (fd < 0) return false;
  std::uint8_t header[kAutoEqCacheHeaderSize];
  struct stat info {};
  bool ok = ReadFully(fd, header, sizeof header) && ::fstat(fd, &info) == 0;
  // After a failed read the header holds no usable bytes, so the count is taken only when ok.
  const std::uint32_t count = ok ? LoadU32(header + 24) : 0;
  // Checks run left to right and stop at the first mismatch. Three points need a file of at least
  // 32 + 48 = 80 bytes.
  ok = ok && LoadU32(header) == kAutoEqCacheMagic && LoadU32(header + 4) == kAutoEqCacheVersion &&
       LoadU32(header + 8) == crc && LoadU32(header + 12) == recordIndex &&
       LoadU64(header + 16) == HashAutoEqCacheKey(path, crc) && count >= 1 &&
       count <= kAutoEqCacheMaxPoints &&
       // Nothing is allocated for points the file cannot hold.
       static_cast<std::uint64_t>(info.st_size) >=
           kAutoEqCacheHeaderSize + static_cast<std::uint64_t>(count) * 16;
  std::vector<MeasurementPoint> loaded;
  if (ok) {
    try {
      std::vector<std::uint8_t> raw(static_cast<std::size_t>(count) * 16);
      // The descriptor already stands behind the header, so this read starts at the first point.
      ok = ReadFully(fd, raw.data(), raw.size());
      loaded.resize(count);
      for (std::uint32_t i = 0; ok && i < count; ++i) {
        loaded[i] = {std::bit_cast<double>(LoadU64(&raw[16 * i])),
                     std::bit_cast<double>(LoadU64(&raw[16 * i + 8]))};
      }
    } catch (const std::bad_alloc&) {
      // Caught here so that control still reaches the close below.
      ok = false;
    }
  }
  ::close(fd);
  // Points that could not have come from smoothing are not handed out.
  if (!ok || ValidateResponse(loaded.data(), loaded.size()) != kAutoEqOk) return false;
  *points = std::move(loaded);
  return true;
}

bool WriteAutoEqCacheFile(const std::filesystem::path& path, std::uint32_t crc,
                          std::uint32_t recordIndex, std::span<const MeasurementPoint> points) {
  // The same limits as in the loader, which would refuse an entry with no points or too many.
  if (path.empty() || points.empty() || points.size() > kAutoEqCacheMaxPoints) return false;
  const std::filesystem::path entry = BuildAutoEqCachePath(path, crc, recordIndex);
  if (entry.empty()) return false;
  std::string data;
  try {
    data.reserve(kAutoEqCacheHeaderSize + points.size() * 16);
    StoreU32(data, kAutoEqCacheMagic);
    StoreU32(data, kAutoEqCacheVersion);
    StoreU32(data, crc);
    StoreU32(data, recordIndex);
    StoreU64(data, HashAutoEqCacheKey(path, crc));
    StoreU32(data, static_cast<std::uint32_t>(points.size()));
    // Fills the header up to 32 bytes, where the loader expects the first point.
    StoreU32(data, 0);
    for (const MeasurementPoint& p : points) {
      StoreU64(data, std::bit_cast<std::uint64_t>(p.frequency));
      StoreU64(data, std::bit_cast<std::uint64_t>(p.value));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The result is negated: a value that tests true counts as a failed write.
  return !platform::WriteFileAtomically(entry, data, 0600);
}

}  // namespace velmox::measurement
