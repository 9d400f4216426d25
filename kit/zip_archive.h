// Zip archives (skin packages and data archives) read through minizip, with
// traditional PKWARE encryption. Member names are checked before anything is
// extracted: a name with a ".." part, an absolute path or a drive letter is
// refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmox::kit {

enum class ZipResult {
  kOk = 0,
  kNotFound,     // no such member
  kBadPassword,  // encrypted and the password does not fit
  kCorrupt,      // damaged data or checksum mismatch
  kUnsafeName,   // the member name would leave the destination
  kTooLarge,     // larger than the reader accepts
  kWriteFailed,  // the destination could not be written
  kBadSize,      // the member's declared sizes cannot come from the archive's bytes
  kOverlapping,  // members share their stored data (a zip bomb's trick)
  kNoSpace,      // the destination's disk is full (or the file size limit reached)
  kTooDeep,      // the member lies more folders deep than an archive's files may
  kNameTooLong,  // the member's path is longer than a path (or a part of it) may be here
  kNoFileRoom,   // the destination's file system can make no more files (no inode left)
};

const char* ZipResultText(ZipResult result);

// True when `name` stays inside a destination folder: not empty, not
// absolute ("/", "\", a drive "C:"), no ".." part.
bool IsSafeMemberName(std::string_view name);

// The most folders a member's name may nest its file in: a firmware package
// holds its files side by side and a skin two folders deep at most. Each
// level is a folder made (and removed again on a failure), and a name of a
// few kilobytes could nest thousands.
inline constexpr std::size_t kMaxMemberFolders = 32;

// Whether member `name` can be written under `folder`: kOk; kUnsafeName when
// IsSafeMemberName refuses it; kTooDeep when it nests its file more than
// kMaxMemberFolders folders deep; kNameTooLong when the path it makes is
// longer than a path may be here or one of its parts longer than a file
// name may be. Looks at the name only, in time in proportion to it.
ZipResult CheckMemberTarget(const std::filesystem::path& folder, std::string_view name);

// True when `name` is that of a partial file (".unzip-" and 16 hex
// digits): Extract writes each member to one beside its target, holds it
// (platform::HoldNewTemporary) while it writes and renames it into place.
bool IsPartFileName(std::string_view name);

// Removes from `folder`, and the folders below it, the partial files no
// process holds: those a copy of the program left when it ended in the
// middle of an extraction. A running extraction's stay, and so does any
// file of another name, kind or user. Returns how many it removed.
std::size_t RemoveLeftPartFiles(const std::filesystem::path& folder);

// Windows path-spec matching ("*.jpg", "a?c.*"), letter case ignored.
bool MatchPathSpec(std::string_view pattern, std::string_view name);

class ZipArchive {
 public:
  struct Entry {
    std::string name;  // as stored ("/" separators)
    bool is_folder = false;
    bool encrypted = false;
    std::uint64_t size = 0;  // uncompressed
  };

  // Members larger than this are refused (a guard against zip bombs); a
  // reader passes its own, smaller bound to Read.
  static constexpr std::uint64_t kMaxMemberSize = 512ull << 20;
  // The largest archive file OpenFile takes unless told otherwise: a firmware
  // package, the download tool's archive or a skin package is far smaller.
  static constexpr std::uint64_t kMaxPackageSize = 64ull << 20;
  // The most members an archive may count: what a zip archive counts without
  // its zip64 records, far more than a firmware package (a few files) or a
  // skin (a few hundred) holds. An archive that counts more is refused as too
  // large from its count, before a member is indexed.
  static constexpr std::uint64_t kMaxMembers = 0xFFFF;

  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens an archive held in memory (the bytes are copied). `password` is
  // used for encrypted members. nullptr and `error` filled when the bytes are
  // no zip archive, or one that counts more than kMaxMembers members.
  static std::unique_ptr<ZipArchive> OpenMemory(std::vector<std::uint8_t> bytes,
                                                std::string password, std::string* error = nullptr);
  // Opens an archive whose bytes stay where they are (one built into the
  // program): they must outlive the archive. Otherwise as OpenMemory.
  static std::unique_ptr<ZipArchive> OpenInPlace(std::span<const std::uint8_t> bytes,
                                                 std::string password,
                                                 std::string* error = nullptr);
  // Opens the archive in a regular file of at most `max_size` bytes; a larger
  // one is refused before a byte is read. The archive's end record is looked
  // for in the file's last 64 KiB first, so a file that is no archive is
  // refused without reading the rest of it. The file stays open and is never
  // read whole: opening reads its directory (through a read-ahead window, a
  // system call per 64 KiB), Read the member asked for.
  static std::unique_ptr<ZipArchive> OpenFile(const std::filesystem::path& path,
                                              std::string password, std::string* error = nullptr,
                                              std::uint64_t max_size = kMaxPackageSize);

  const std::vector<Entry>& Entries() const { return entries_; }
  std::size_t Count() const { return entries_.size(); }
  // The member named `name`, letter case ignored and "\" equal to "/".
  std::optional<std::size_t> Find(std::string_view name) const;

  // Reads member `index` whole when it holds at most `limit` bytes (what its
  // reader accepts; never more than kMaxMemberSize), else kTooLarge before
  // anything is read. Any thread: reads take turns.
  ZipResult Read(std::size_t index, std::vector<std::uint8_t>& out,
                 std::uint64_t limit = kMaxMemberSize) const;
  // Whether the stored data of `members` (indexes) lie apart: kOk, or
  // kOverlapping when two of them share bytes (directory entries that point
  // at one member's data make a small archive inflate without end), or
  // kCorrupt when a member's local header cannot be read. Reads only the
  // members' local headers.
  ZipResult CheckDataApart(std::span<const std::size_t> members) const;
  // Writes member `index` to `target` (through a temporary file renamed over
  // it), creating missing parent folders. Refuses unsafe member names,
  // members above `limit` bytes, a target longer than a path may be here
  // (kNameTooLong) and one that needs more than kMaxMemberFolders folders
  // made (kTooDeep); a write that finds the disk full gives kNoSpace (its
  // files used up, kNoFileRoom), and no part of the file is left.
  ZipResult Extract(std::size_t index, const std::filesystem::path& target,
                    std::uint64_t limit = kMaxMemberSize) const;
  // Extracts every file member whose name matches `pattern` (empty = all)
  // under `folder`. Every member name is checked first (CheckMemberTarget):
  // one that cannot be written refuses the whole archive and nothing is
  // written.
  ZipResult ExtractAll(const std::filesystem::path& folder, std::string_view pattern = {}) const;

 private:
  struct Impl;
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  // Opens the archive over `impl`'s bytes.
  static std::unique_ptr<ZipArchive> Open(std::unique_ptr<Impl> impl, std::string password,
                                          std::string* error);
  std::unique_ptr<Impl> impl_;
  std::vector<Entry> entries_;
};

}  // namespace velmox::kit
