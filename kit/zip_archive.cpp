// Zip reading over minizip, with an in-memory stream for archives held in
// memory and a password check on the traditional encryption header.
#include "kit/zip_archive.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "kit/text_util.h"
#include "kit/zip_member_reader.h"
#include "platform/held_temporaries.h"
#include "platform/regular_file.h"
#include "platform/write_steps.h"

namespace velmox::kit {

namespace {

// A member's partial file is named kPartPrefix and 16 hex digits (see
// PartFile); kPartNameRoom is more than the longest such name.
constexpr std::string_view kPartPrefix = ".unzip-";
constexpr std::size_t kPartDigits = 16;
constexpr std::size_t kPartNameRoom = 32;
static_assert(kPartPrefix.size() + kPartDigits < kPartNameRoom);

// --- The archive's bytes as a minizip stream ---

// Where an archive's bytes are: in memory, or in a file read a part at a
// time (only the end record, the directory and the members asked for).
struct ArchiveBytes {
  std::span<const std::uint8_t> memory;
  const platform::RegularFile* file = nullptr;  // set: the bytes are in this file
  std::uint64_t size = 0;

  // Copies up to `count` bytes at `offset`: the number copied, -1 on an error.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
    if (offset >= size) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
    if (file) return file->ReadAt(offset, n, out);
    std::memcpy(out, memory.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }
};

// minizip reads a directory entry a field at a time (a few bytes per call,
// about 90 calls a member): from a file, each read is served from a window
// of the file read ahead in one call, so opening an archive costs a system
// call per 64 KiB of its directory rather than one per field.
constexpr std::size_t kReadAhead = 64 << 10;

struct ArchiveStream {
  const ArchiveBytes* bytes = nullptr;
  std::uint64_t pos = 0;
  bool failed = false;
  // The window of a file's bytes read ahead (unused for bytes in memory).
  std::vector<std::uint8_t> window;
  std::uint64_t window_start = 0;

  // As ArchiveBytes::ReadAt, from the window where it holds the bytes.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::size_t count, std::uint8_t* out) {
    if (!bytes->file || count >= kReadAhead) return bytes->ReadAt(offset, count, out);
    const bool inside = offset >= window_start && offset - window_start <= window.size() &&
                        window.size() - (offset - window_start) >= count;
    if (!inside) {
      std::uint64_t start = offset;
      if (!window.empty() && offset < window_start) {
        // Reading backwards (the search for the end records): the window
        // ends where this read does.
        const std::uint64_t end = offset + count;
        start = end > kReadAhead ? end - kReadAhead : 0;
      }
      window.resize(kReadAhead);
      const std::ptrdiff_t n = bytes->ReadAt(start, kReadAhead, window.data());
      if (n < 0) {
        window.clear();
        return -1;
      }
      window.resize(static_cast<std::size_t>(n));
      window_start = start;
    }
    const std::size_t at = static_cast<std::size_t>(offset - window_start);
    const std::size_t n = std::min(count, window.size() - at);
    std::memcpy(out, window.data() + at, n);
    return static_cast<std::ptrdiff_t>(n);
  }
};

voidpf ZCALLBACK StreamOpen(voidpf opaque, const void*, int) {
  auto* stream = new ArchiveStream;
  stream->bytes = static_cast<const ArchiveBytes*>(opaque);
  return stream;
}

uLong ZCALLBACK StreamRead(voidpf, voidpf s, void* buf, uLong size) {
  auto* stream = static_cast<ArchiveStream*>(s);
  const std::ptrdiff_t n = stream->ReadAt(stream->pos, size, static_cast<std::uint8_t*>(buf));
  if (n < 0) {
    stream->failed = true;
    return 0;
  }
  stream->pos += static_cast<std::uint64_t>(n);
  return static_cast<uLong>(n);
}

uLong ZCALLBACK StreamWrite(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T ZCALLBACK StreamTell(voidpf, voidpf s) {
  return static_cast<ArchiveStream*>(s)->pos;
}

long ZCALLBACK StreamSeek(voidpf, voidpf s, ZPOS64_T offset, int origin) {
  auto* stream = static_cast<ArchiveStream*>(s);
  const std::uint64_t total = stream->bytes->size;
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = stream->pos;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = total;
      break;
    default:
      return -1;
  }
  if (offset > total || base > total - offset) return -1;
  stream->pos = base + offset;
  return 0;
}

int ZCALLBACK StreamClose(voidpf, voidpf s) {
  delete static_cast<ArchiveStream*>(s);
  return 0;
}

int ZCALLBACK StreamError(voidpf, voidpf s) {
  return static_cast<ArchiveStream*>(s)->failed ? 1 : 0;
}

}  // namespace

const char* ZipResultText(ZipResult result) {
  switch (result) {
    case ZipResult::kOk:
      return "ok";
    case ZipResult::kNotFound:
      return "no such member in the archive";
    case ZipResult::kBadPassword:
      return "wrong password for the archive";
    case ZipResult::kCorrupt:
      return "the archive member is damaged";
    case ZipResult::kUnsafeName:
      return "the member name leaves the destination folder";
    case ZipResult::kTooLarge:
      return "the archive member is too large";
    case ZipResult::kWriteFailed:
      return "the extracted file could not be written";
    case ZipResult::kBadSize:
      return "the archive member's declared size does not fit the archive";
    case ZipResult::kOverlapping:
      return "the archive's members share their data";
    case ZipResult::kNoSpace:
      return "there is no space left to write the extracted file";
    case ZipResult::kNoFileRoom:
      return "the destination's file system can hold no more files";
    case ZipResult::kTooDeep:
      return "the member lies more folders deep than an archive's files may";
    case ZipResult::kNameTooLong:
      return "the member's path is longer than a path may be here";
  }
  return "unknown zip error";
}

bool IsSafeMemberName(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.find(':') != std::string_view::npos) return false;  // drive letters, streams
  if (name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

ZipResult CheckMemberTarget(const std::filesystem::path& folder, std::string_view name) {
  if (!IsSafeMemberName(name)) return ZipResult::kUnsafeName;
  // The member's file and the partial file it is written to beside it
  // (whose name is at most kPartNameRoom bytes) must both have a path.
  const std::size_t slash = name.rfind('/');
  const std::size_t folder_part = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t longest = std::max(name.size(), folder_part + kPartNameRoom);
  if (folder.native().size() + 1 + longest >= PATH_MAX) return ZipResult::kNameTooLong;
  std::size_t folders = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    const std::size_t length = (end == std::string_view::npos ? name.size() : end) - start;
    if (length > NAME_MAX) return ZipResult::kNameTooLong;
    if (end == std::string_view::npos) break;
    if (length > 0 && ++folders > kMaxMemberFolders) return ZipResult::kTooDeep;
    start = end + 1;
  }
  return ZipResult::kOk;
}

bool IsPartFileName(std::string_view name) {
  if (name.size() != kPartPrefix.size() + kPartDigits || !name.starts_with(kPartPrefix)) {
    return false;
  }
  for (const char c : name.substr(kPartPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::size_t RemoveLeftPartFiles(const std::filesystem::path& folder) {
  // Members lie at most kMaxMemberFolders folders below the folder an
  // archive is extracted into, which may itself lie one below `folder`.
  return platform::RemoveUnheldTemporaries(folder, IsPartFileName, platform::TemporaryKind::kFile,
                                           static_cast<int>(kMaxMemberFolders) + 1);
}

bool MatchPathSpec(std::string_view pattern, std::string_view name) {
  // Iterative wildcard match with one backtrack point for '*'.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct ZipArchive::Impl {
  std::vector<std::uint8_t> owned;  // the archive's bytes when this object holds them
  platform::RegularFile disk;       // the archive's file when it is read from one
  ArchiveBytes bytes;               // the archive's bytes, wherever they are
  std::string password;
  unzFile file = nullptr;
  std::mutex read_mutex;  // `file` has one current member: reads take turns
  std::vector<unz64_file_pos> positions;
  std::vector<unz_file_info64> infos;
  // Reads member `index` (`entry`, at most `limit` bytes) a chunk at a time
  // into `sink`, whose result other than kOk stops the read; the bytes are
  // whole and checked only when kOk is returned. Reads take turns.
  ZipResult ReadChunks(const Entry& entry, std::size_t index, std::uint64_t limit,
                       const zip_detail::ChunkSink& sink);
  ~Impl() {
    if (file) unzClose(file);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ZipArchive::~ZipArchive() = default;

namespace {

// Indexes the `count` members the archive's end record counts. The count is
// taken as it stands: minizip reads 65,535 as "unknown" and would walk on
// past the last member.
bool IndexArchive(unzFile file, std::uint64_t count, std::vector<ZipArchive::Entry>& entries,
                  std::vector<unz64_file_pos>& positions, std::vector<unz_file_info64>& infos) {
  entries.reserve(static_cast<std::size_t>(count));
  positions.reserve(static_cast<std::size_t>(count));
  infos.reserve(static_cast<std::size_t>(count));
  // Room for the names most members have; a longer one is read again whole.
  std::vector<char> name(1024);
  for (std::uint64_t i = 0; i < count; ++i) {
    if ((i == 0 ? unzGoToFirstFile(file) : unzGoToNextFile(file)) != UNZ_OK) return false;
    unz_file_info64 info{};
    const auto read_info = [&] {
      return unzGetCurrentFileInfo64(file, &info, name.data(), name.size(), nullptr, 0, nullptr,
                                     0) == UNZ_OK;
    };
    if (!read_info()) return false;
    // A zip name may hold 65,535 bytes: one cut short would name another
    // file, or a folder.
    if (info.size_filename > name.size()) {
      name.resize(info.size_filename);
      if (!read_info()) return false;
    }
    unz64_file_pos pos{};
    if (unzGetFilePos64(file, &pos) != UNZ_OK) return false;
    ZipArchive::Entry entry;
    // Every byte of the name, a NUL among them (which IsSafeMemberName refuses).
    entry.name = std::string(name.data(), info.size_filename);
    entry.is_folder =
        !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    entry.encrypted = (info.flag & 1) != 0;
    entry.size = info.uncompressed_size;
    entries.push_back(std::move(entry));
    positions.push_back(pos);
    infos.push_back(info);
  }
  return true;
}

// The end-of-central-directory record: signature, then sizes and offsets.
constexpr std::uint8_t kEndSignature[] = {'P', 'K', 5, 6};
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;

std::uint32_t Le(const std::uint8_t* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint32_t{p[i]} << (8 * i);
  return value;
}

// Where the end-of-central-directory record lies: the last one in the final
// kEndRecordSize + kMaxCommentSize bytes whose comment and central directory
// fit in the bytes. Every zip archive has one there, found without reading
// the rest; nullopt when there is none.
std::optional<std::uint64_t> FindEndRecord(const ArchiveBytes& bytes) {
  const std::uint64_t size = bytes.size;
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentSize));
  if (tail_size < kEndRecordSize) return std::nullopt;
  std::vector<std::uint8_t> tail(tail_size);
  const std::uint64_t tail_start = size - tail_size;
  if (bytes.ReadAt(tail_start, tail_size, tail.data()) != static_cast<std::ptrdiff_t>(tail_size)) {
    return std::nullopt;
  }
  for (std::size_t at = tail_size - kEndRecordSize + 1; at-- > 0;) {
    const std::uint8_t* record = tail.data() + at;
    if (std::memcmp(record, kEndSignature, sizeof kEndSignature) != 0) continue;
    const std::uint32_t directory_size = Le(record + 12, 4);
    const std::uint32_t directory_offset = Le(record + 16, 4);
    const std::uint32_t comment_size = Le(record + 20, 2);
    if (at + kEndRecordSize + comment_size > tail_size) continue;
    // A zip64 archive keeps the real values elsewhere.
    const bool zip64 = directory_size == 0xFFFFFFFFu || directory_offset == 0xFFFFFFFFu;
    if (zip64 || std::uint64_t{directory_offset} + directory_size <= tail_start + at) {
      return tail_start + at;
    }
  }
  return std::nullopt;
}

// Ends the archive's bytes where its end record does, leaving the comment
// out: minizip looks for the record only in the last 65,535 bytes (and for
// the zip64 locator before it likewise), so a comment near the 65,535 bytes
// the record allows would hide both. No member's data lies in the comment.
bool EndAtEndRecord(ArchiveBytes& bytes) {
  const std::optional<std::uint64_t> record = FindEndRecord(bytes);
  if (!record) return false;
  bytes.size = *record + kEndRecordSize;
  return true;
}

}  // namespace

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::vector<std::uint8_t> bytes,
                                                   std::string password, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->owned = std::move(bytes);
  impl->bytes.memory = impl->owned;
  impl->bytes.size = impl->owned.size();
  // Bytes without an end record are left for minizip to refuse.
  EndAtEndRecord(impl->bytes);
  return Open(std::move(impl), std::move(password), error);
}

std::unique_ptr<ZipArchive> ZipArchive::OpenInPlace(std::span<const std::uint8_t> bytes,
                                                    std::string password, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->bytes.memory = bytes;
  impl->bytes.size = bytes.size();
  EndAtEndRecord(impl->bytes);
  return Open(std::move(impl), std::move(password), error);
}

std::unique_ptr<ZipArchive> ZipArchive::Open(std::unique_ptr<Impl> impl, std::string password,
                                             std::string* error) {
  impl->password = std::move(password);
  zlib_filefunc64_def io{};
  io.zopen64_file = StreamOpen;
  io.zread_file = StreamRead;
  io.zwrite_file = StreamWrite;
  io.ztell64_file = StreamTell;
  io.zseek64_file = StreamSeek;
  io.zclose_file = StreamClose;
  io.zerror_file = StreamError;
  io.opaque = &impl->bytes;
  impl->file = unzOpen2_64("archive", &io);
  if (!impl->file) {
    if (error) *error = "the data is no zip archive";
    return nullptr;
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(impl->file, &global) != UNZ_OK) {
    if (error) *error = "the zip archive's directory is damaged";
    return nullptr;
  }
  // Refused from its count alone, before a member is indexed.
  if (global.number_entry > kMaxMembers) {
    if (error) {
      *error = "the zip archive holds " + std::to_string(global.number_entry) +
               " members, more than the " + std::to_string(kMaxMembers) +
               " a firmware package or skin can hold";
    }
    return nullptr;
  }
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(impl)));
  if (!IndexArchive(archive->impl_->file, global.number_entry, archive->entries_,
                    archive->impl_->positions, archive->impl_->infos)) {
    if (error) *error = "the zip archive's directory is damaged";
    return nullptr;
  }
  return archive;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::filesystem::path& path,
                                                 std::string password, std::string* error,
                                                 std::uint64_t max_size) {
  auto impl = std::make_unique<Impl>();
  switch (impl->disk.Open(path, max_size)) {
    case platform::RegularFileResult::kOk:
      break;
    case platform::RegularFileResult::kNotRegular:
      if (error) *error = path.string() + " is not a regular file";
      return nullptr;
    case platform::RegularFileResult::kTooLarge:
      if (error) {
        *error = path.string() + " is larger than " + std::to_string(max_size >> 20) +
                 " MiB, more than a firmware package or skin can be";
      }
      return nullptr;
    default:
      if (error) *error = "cannot read " + path.string();
      return nullptr;
  }
  // The archive's end is looked for first: a large file that is no archive
  // is refused after reading at most 64 KiB of it. After that only the
  // directory is read here, and a member's bytes when it is read.
  impl->bytes.file = &impl->disk;
  impl->bytes.size = impl->disk.size();
  if (!EndAtEndRecord(impl->bytes)) {
    if (error) *error = path.string() + " is no zip archive";
    return nullptr;
  }
  return Open(std::move(impl), std::move(password), error);
}

std::optional<std::size_t> ZipArchive::Find(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (SameResourceName(entries_[i].name, name)) return i;
  }
  return std::nullopt;
}

ZipResult ZipArchive::Impl::ReadChunks(const Entry& entry, std::size_t index, std::uint64_t limit,
                                       const zip_detail::ChunkSink& sink) {
  limit = std::min(limit, kMaxMemberSize);
  if (entry.size > limit) return ZipResult::kTooLarge;
  const std::lock_guard lock(read_mutex);
  auto pos = positions[index];
  if (unzGoToFilePos64(file, &pos) != UNZ_OK) return ZipResult::kCorrupt;
  const unz_file_info64& info = infos[index];
  if (!zip_detail::DeclaredSizesFit(info, bytes.size)) return ZipResult::kBadSize;
  return zip_detail::ReadMemberChunks(file, info, entry.size, password, limit, sink);
}

namespace {

constexpr std::uint64_t kReadReserve = 1u << 20;

}  // namespace

ZipResult ZipArchive::Read(std::size_t index, std::vector<std::uint8_t>& out,
                           std::uint64_t limit) const {
  out.clear();
  if (index >= entries_.size()) return ZipResult::kNotFound;
  const Entry& entry = entries_[index];
  // The declared size is the archive's claim, checked only as the member is
  // read: the buffer grows with the bytes that come, beyond a first MiB.
  out.reserve(static_cast<std::size_t>(std::min(entry.size, kReadReserve)));
  const ZipResult result =
      impl_->ReadChunks(entry, index, limit, [&out](std::span<const std::uint8_t> chunk) {
        out.insert(out.end(), chunk.begin(), chunk.end());
        return ZipResult::kOk;
      });
  if (result != ZipResult::kOk) out.clear();
  return result;
}

ZipResult ZipArchive::CheckDataApart(std::span<const std::size_t> members) const {
  struct Span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  std::vector<Span> spans;
  spans.reserve(members.size());
  {
    const std::lock_guard lock(impl_->read_mutex);
    unzFile file = impl_->file;
    for (const std::size_t index : members) {
      if (index >= entries_.size()) return ZipResult::kNotFound;
      auto pos = impl_->positions[index];
      int method = 0;
      int level = 0;
      // Opened raw: only the local header is read, to find where the data
      // starts.
      if (unzGoToFilePos64(file, &pos) != UNZ_OK ||
          unzOpenCurrentFile2(file, &method, &level, 1) != UNZ_OK) {
        return ZipResult::kCorrupt;
      }
      const std::uint64_t start = unzGetCurrentFileZStreamPos64(file);
      unzCloseCurrentFile(file);
      const std::uint64_t size = impl_->infos[index].compressed_size;
      if (size > impl_->bytes.size || start > impl_->bytes.size - size) return ZipResult::kBadSize;
      spans.push_back({start, start + size});
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    // Two entries of one local header share it even when their data is empty.
    if (spans[i].start < spans[i - 1].end || spans[i].start == spans[i - 1].start) {
      return ZipResult::kOverlapping;
    }
  }
  return ZipResult::kOk;
}

namespace {

// A member's file as it is written: a new file of a name no other file in
// the target's folder has (made with O_EXCL, so never one a member already
// extracted there has), made with the folders it needs when the first bytes
// arrive, and renamed to the target once the member is read whole. Removed
// unless it was renamed.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path target) : target_(std::move(target)) {}
  ~PartFile() {
    if (made_ && !renamed_) {
      std::error_code ec;
      std::filesystem::remove(temp_, ec);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Writes the next bytes: kNoSpace as soon as the disk (or the process's
  // file size limit) takes no more, kWriteFailed on any other failure.
  ZipResult Write(std::span<const std::uint8_t> bytes) {
    if (const ZipResult r = Make(); r != ZipResult::kOk) return r;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          platform::write_steps::Write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return Failure(n < 0 ? errno : EIO, target_.parent_path());
      }
    }
    return ZipResult::kOk;
  }

  // Closes the file (made now when the member was empty) and renames it to
  // the target.
  ZipResult Finish() {
    if (const ZipResult r = Make(); r != ZipResult::kOk) return r;
    // Renamed while still held, so a start-up sweep never takes the whole
    // file for a leftover in the moment before its rename.
    if (platform::write_steps::Rename(temp_.c_str(), target_.c_str()) != 0) {
      return Failure(errno, target_.parent_path());
    }
    renamed_ = true;
    const int fd = fd_;
    fd_ = -1;
    if (platform::write_steps::Close(fd) != 0) {
      // The last of its bytes may not have reached the disk.
      const int error = errno;
      std::error_code ec;
      const ZipResult failure = Failure(error, target_.parent_path());
      std::filesystem::remove(target_, ec);
      return failure;
    }
    return ZipResult::kOk;
  }

 private:
  ZipResult Make() {
    if (made_) return ZipResult::kOk;
    const std::size_t part_path = target_.parent_path().native().size() + 1 + kPartNameRoom;
    if (std::max(target_.native().size(), part_path) >= PATH_MAX) return ZipResult::kNameTooLong;
    if (target_.has_parent_path()) {
      if (const ZipResult r = MakeFolders(target_.parent_path()); r != ZipResult::kOk) return r;
    }
    // A short name: a member's own name of 255 bytes leaves no room for a
    // suffix. The mode is what any new file of the user's gets, never with
    // an execute permission, whatever the archive marks: an archive from
    // outside never decides what runs here.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "%.*s%016llx", static_cast<int>(kPartPrefix.size()),
                    kPartPrefix.data(), static_cast<unsigned long long>(random()));
      temp_ = target_.parent_path() / name;
      fd_ = platform::write_steps::CreateFile(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                              0666);
      if (fd_ < 0) {
        if (errno != EEXIST) return Failure(errno, target_.parent_path());
        continue;
      }
      // Held while it is written: a file no process holds is a leftover.
      if (platform::HoldNewTemporary(fd_)) {
        made_ = true;
        return ZipResult::kOk;
      }
      // A sweep took it for a leftover the moment it was made, and
      // removes it: another name.
      ::close(fd_);
      fd_ = -1;
    }
    return ZipResult::kWriteFailed;
  }
  // Makes `folder` and the folders above it that are missing, at most
  // kMaxMemberFolders of them: each level costs a look at a path as long as
  // the target's, so a deeper one would cost the square of its length.
  static ZipResult MakeFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> missing;  // the deepest first
    for (std::filesystem::path at = folder;; at = at.parent_path()) {
      if (std::filesystem::exists(std::filesystem::symlink_status(at, ec))) break;
      if (missing.size() == kMaxMemberFolders) return ZipResult::kTooDeep;
      missing.push_back(at);
      if (!at.has_relative_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (platform::write_steps::MakeFolder(it->c_str(), 0777) != 0 && errno != EEXIST) {
        return Failure(errno, it->parent_path());
      }
    }
    return ZipResult::kOk;
  }
  // A write step into `folder` failed with `error`: told at once, while
  // what the extraction made is still there (platform::WriteFailureIn).
  static ZipResult Failure(int error, const std::filesystem::path& folder) {
    switch (platform::WriteFailureIn(error, folder)) {
      case platform::WriteFailure::kNoSpace:
        return ZipResult::kNoSpace;
      case platform::WriteFailure::kNoFiles:
        return ZipResult::kNoFileRoom;
      case platform::WriteFailure::kNone:
      case platform::WriteFailure::kOther:
        break;
    }
    return error == ENAMETOOLONG ? ZipResult::kNameTooLong : ZipResult::kWriteFailed;
  }

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool made_ = false;
  bool renamed_ = false;
};

}  // namespace

ZipResult ZipArchive::Extract(std::size_t index, const std::filesystem::path& target,
                              std::uint64_t limit) const {
  if (index >= entries_.size()) return ZipResult::kNotFound;
  if (!IsSafeMemberName(entries_[index].name)) return ZipResult::kUnsafeName;
  // Written a chunk at a time as it is read: a member of any size takes a
  // few chunks of memory, and the write that finds the disk full stops it.
  PartFile file(target);
  const ZipResult result =
      impl_->ReadChunks(entries_[index], index, limit,
                        [&file](std::span<const std::uint8_t> chunk) { return file.Write(chunk); });
  if (result != ZipResult::kOk) return result;
  return file.Finish();
}

ZipResult ZipArchive::ExtractAll(const std::filesystem::path& folder,
                                 std::string_view pattern) const {
  const auto written = [&](const Entry& entry) {
    if (entry.is_folder) return false;
    if (pattern.empty()) return true;
    const auto slash = entry.name.find_last_of("/\\");
    const std::string_view base = slash == std::string::npos
                                      ? std::string_view(entry.name)
                                      : std::string_view(entry.name).substr(slash + 1);
    return MatchPathSpec(pattern, base);
  };
  for (const auto& entry : entries_) {
    if (!IsSafeMemberName(entry.name)) return ZipResult::kUnsafeName;
    if (!written(entry)) continue;
    const ZipResult r = CheckMemberTarget(folder, NormalizeResourceName(entry.name));
    if (r != ZipResult::kOk) return r;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!written(entry)) continue;
    const ZipResult r = Extract(i, folder / NormalizeResourceName(entry.name));
    if (r != ZipResult::kOk) return r;
  }
  return ZipResult::kOk;
}

}  // namespace velmox::kit
