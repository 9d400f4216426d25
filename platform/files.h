// Files and folders: existence tests, atomic writes, private temporary
// folders and a recursive delete that never follows symbolic links.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace velmox::platform {

// True when `name` exists (file or folder, whatever its permissions) in the
// current working directory. Used for the marker files ("savelog.ini", ...).
bool FileExistsInCurrentDir(std::string_view name);

// True when `path` exists (file or folder, whatever its permissions).
bool PathExists(const std::filesystem::path& path);

// Replaces `target` with `data` so that a reader sees the old file or the new
// one, never a part: the data goes to a temporary file in the same folder,
// is synced to disk and renamed over `target`; the folder is synced after.
// The new file gets `mode` when given, else the old file's permissions, else
// 0666 less the umask. On failure the temporary file is removed, `target`
// is untouched and the error is returned. Any thread; writers of the same
// target must serialise among themselves.
//
// The temporary file is named ".<name>~velmox-<pid>-XXXXXX". Before writing,
// such files in the folder whose process no longer runs (left by a crash
// mid-save) are removed; a live process's are left alone.
std::error_code WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                                    std::optional<mode_t> mode = std::nullopt);

// Saves a file the user chose (a scene or whole-device file) or may have
// placed himself (the settings file) as WriteFileAtomically does, with the
// care an editor takes:
// - a symbolic link is followed to the file it names (through any chain of
//   links), and that file is replaced atomically, so the link stays a link;
// - a file without write permission (the user made it read-only) is refused
//   with SaveRefusal::kReadOnly, even for root;
// - a file with several hard links is refused with SaveRefusal::kHardLinks:
//   replacing it would silently part this name from the others;
// - anything but a regular file (a device node, a named pipe, a socket, a
//   folder) is refused with SaveRefusal::kNotRegular: renaming over it would
//   put a plain file in its place.
// Nothing is written when it refuses. `mode` as for WriteFileAtomically.
std::error_code WriteUserFileAtomically(const std::filesystem::path& target, std::string_view data,
                                        std::optional<mode_t> mode = std::nullopt);

// Why WriteUserFileAtomically refused a file (its own error category).
enum class SaveRefusal { kReadOnly = 1, kHardLinks = 2, kNotRegular = 3 };
std::error_code MakeErrorCode(SaveRefusal refusal);
bool IsRefusal(const std::error_code& error, SaveRefusal refusal);

// Opens `path` for writing as a log file: never through a symbolic link,
// only a regular file (made with 0666 less the umask when missing), and
// never blocking on a named pipe. With `exclusive` the file is locked
// (flock) for as long as it stays open, and nullptr comes back with errno
// EWOULDBLOCK while another process holds it; only then is it emptied
// unless `append`. nullptr with errno set on any failure.
std::FILE* OpenLogFile(const std::filesystem::path& path, bool append, bool exclusive);

// Deletes `path` and, for a folder, everything below it. A symbolic link is
// removed itself and never followed, even when one is swapped in while the
// delete runs. A missing `path` is success. Returns the first error met
// (the delete goes on with what it can remove).
std::error_code RemoveTree(const std::filesystem::path& path);

// A private folder (mode 0700, unique name) in the temporary folder
// ($TMPDIR, else /tmp), removed with its content when the object goes. The
// object holds the folder (HoldNewTemporary) for as long as it lives, so a
// folder left by a copy of the program that crashed or was killed is told
// from one a running copy uses: RemoveLeftFolders removes the first kind.
class TempDir {
 public:
  // `purpose` becomes part of the name ("velmoxtune-<purpose>-XXXXXX").
  // nullopt, with errno saying why, when the folder cannot be made.
  static std::optional<TempDir> Create(std::string_view purpose);

  // The folder Create makes its folders in: $TMPDIR, else /tmp.
  static std::filesystem::path Base();

  // True when `name` is the name of a folder Create makes for `purpose`.
  static bool IsFolderName(std::string_view purpose, std::string_view name);
  // Removes, with all they hold, the folders of any of `purposes` in the
  // temporary folder that are this user's and that no running process
  // holds, in one pass over the temporary folder. Returns how many it
  // removed.
  static std::size_t RemoveLeftFolders(std::span<const std::string_view> purposes);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir(std::filesystem::path path, int hold) : path_(std::move(path)), hold_(hold) {}
  void Release();
  std::filesystem::path path_;
  int hold_ = -1;  // the folder, open and held while the object lives
};

}  // namespace velmox::platform
