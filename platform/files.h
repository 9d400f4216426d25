// Files and folders: existence tests, atomic writes, private temporary
// folders and a recursive delete that never follows symbolic links.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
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
std::error_code WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                                    std::optional<mode_t> mode = std::nullopt);

// Deletes `path` and, for a folder, everything below it. A symbolic link is
// removed itself and never followed, even when one is swapped in while the
// delete runs. A missing `path` is success. Returns the first error met
// (the delete goes on with what it can remove).
std::error_code RemoveTree(const std::filesystem::path& path);

// A private folder (mode 0700, unique name) in the temporary folder
// ($TMPDIR, else /tmp), removed with its content when the object goes.
class TempDir {
 public:
  // `purpose` becomes part of the name ("velmoxtune-<purpose>-XXXXXX").
  // nullopt when the folder cannot be made.
  static std::optional<TempDir> Create(std::string_view purpose);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace velmox::platform
