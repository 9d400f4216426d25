// File helpers the firmware update, the start-up and the model pictures
// share: writing an embedded resource to the temporary folder, extracting the
// members of an archive into a folder there, deleting a folder tree and
// testing whether a path exists. The archive reader and the resources come
// from the layers that own them (the kit's zip reader, the program's
// embedded resources) through the interfaces below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmox::control {

// The program's embedded resources.
class ResourceSource {
 public:
  virtual ~ResourceSource() = default;
  // The bytes of the resource, nullopt when there is none of that name and type.
  virtual std::optional<std::span<const std::uint8_t>> Find(std::string_view name,
                                                            std::string_view type) const = 0;
};

// An open archive.
class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;
  // Members, 0 when the archive could not be opened.
  virtual int Count() const = 0;
  // Name (folders included, "/" or "\" separated) and whether it is a folder.
  virtual bool Entry(int index, std::string& name, bool& is_folder) const = 0;
  // Writes member `index` to `target`; 0 on success, else the reader's code.
  virtual int Extract(int index, const std::filesystem::path& target) = 0;
  // Closes the archive; 0 when it was opened and closed cleanly.
  virtual int Close() = 0;
};

// Results of DumpResourceToTempFile.
inline constexpr int kDumpWritten = 0;
inline constexpr int kDumpNoResource = 1;
inline constexpr int kDumpEmpty = 3;
inline constexpr int kDumpOpenFailed = 5;
inline constexpr int kDumpShortWrite = 6;

// The temporary folder: $TMP, else $TMPDIR, else /tmp.
std::filesystem::path TempFolder();

// Writes the resource to `file_name` in the temporary folder. `out` is set
// first, so the caller has the path on failure too.
int DumpResourceToTempFile(const ResourceSource& resources, std::string_view file_name,
                           std::filesystem::path& out, std::string_view name,
                           std::string_view type);

// Extracts the members matching `pattern` (shell wildcards on the whole
// member name; empty: all) into the folder `folder_name` of the temporary
// folder, each under its base name (a later member of the same base name
// wins). `out` is the folder. Returns the reader's close result. The current
// directory is left alone: callers open the files through `out`.
int ExtractZipToTempDir(ArchiveReader& archive, std::string_view folder_name,
                        std::filesystem::path& out, std::string_view pattern);

// Deletes the folder and everything in it (links are removed, never
// followed); an empty path or a missing folder does nothing.
void DeleteDirectoryTree(const std::filesystem::path& folder);

// True when the path names an existing file or folder.
bool FileExists(const std::filesystem::path& path);

}  // namespace velmox::control
