// The skin package: every layout, image and language text comes from a zip
// archive built into the program as a "ZIPRES" resource named by the current
// model. SetupSkinResource points the kit's resource manager at it before
// each main window. A model may instead build its skin from a base archive
// and a delta archive, merged into a private folder and trimmed by the
// delta's "delete_manifest.txt"; a development mode merges plain skin folders
// the same way ("_skin_base.txt" names the base folder).
//
// Work folders live under one private folder of the user's (mode 0700,
// checked to be a real folder owned by the user, never a symbolic link):
// $XDG_CACHE_HOME/velmoxtune, else ~/.cache/velmoxtune. Nothing is ever
// written to a predictable path of the shared temporary folder, symbolic
// links are never followed when folders are emptied, and the working
// directory never changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/model_config.h"

namespace velmox::ui {

// The resource list every skin carries.
inline constexpr std::string_view kSkinResourceList = "xml\\res.xml";
inline constexpr std::string_view kDeleteManifest = "delete_manifest.txt";
inline constexpr std::string_view kDebugSkinBase = "_skin_base.txt";
// The skin archives carry no password: traditional zip encryption protects
// nothing, and the layouts are no secret.
inline constexpr std::string_view kSkinArchivePassword = "";

// The private work folder (created on first use). nullopt when it cannot be
// made safe (not creatable, a symbolic link, owned by someone else).
std::optional<std::filesystem::path> SkinWorkRoot();

// Uses `root` instead for the lifetime of the object (tests). It is created
// and checked like the default.
class ScopedSkinWorkRoot {
 public:
  explicit ScopedSkinWorkRoot(std::filesystem::path root);
  ~ScopedSkinWorkRoot();
  ScopedSkinWorkRoot(const ScopedSkinWorkRoot&) = delete;
  ScopedSkinWorkRoot& operator=(const ScopedSkinWorkRoot&) = delete;

 private:
  std::optional<std::filesystem::path> previous_;
};

// Folders below the work root: "velmox_skin_<id>" (merged skin),
// "velmox_debug_skin_<id>" (development merge).
std::optional<std::filesystem::path> MergedSkinFolder(int sw_model_id);
std::optional<std::filesystem::path> DebugSkinFolder(int sw_model_id);

// Prepares the kit for `model`'s skin: a merged skin when the model asks for
// one and it can be built, else the single archive from memory. Returns
// false (the reason logged and in `error`) when the kit is left without a
// usable skin: no archive, not a zip, no resource list.
bool SetupSkinResource(const model::ModelConfig& model, std::string* error = nullptr);
// For the current model.
bool SetupSkinResource();

// Base plus delta: false means nothing was set up.
bool LoadMergedSkin(const model::ModelConfig& model);

// Unpacks every file member of the "ZIPRES" resource `name` into `folder`
// (members replace files of the same path). Unsafe member names refuse the
// whole archive.
bool ExtractZipResource(std::string_view name, const std::filesystem::path& folder,
                        std::string_view password);

// Deletes what the folder's "delete_manifest.txt" lists (UTF-8 with or
// without a byte-order mark, one relative path per line, "#" comments).
// Entries that are empty, contain ":" or "..", or start with a separator are
// refused; so is an entry that reaches through a symbolic link. True unless
// the manifest exists and cannot be read.
bool ApplyDeleteManifest(const std::filesystem::path& folder);

// True when `entry` (already trimmed, "\" separators) may be acted on.
bool IsSafeManifestEntry(std::string_view entry);

// Deletes the folder with its contents when it exists (never following
// symbolic links), then creates it (mode 0700, missing parents too).
bool PrepareEmptyDirectory(const std::filesystem::path& folder);
// Deletes the folder tree; true when it is gone or never existed.
bool RemoveDirectoryRecursive(const std::filesystem::path& folder);
// Creates the folders above a file path; true when they exist afterwards.
bool EnsureParentDirectoryExists(const std::filesystem::path& file);

// The base folder named by the skin folder's "_skin_base.txt" (its first
// word, a sibling folder), when it exists.
std::optional<std::filesystem::path> ReadDebugSkinBase(const std::filesystem::path& skin_path);
// Merges base then skin folder into the development folder and returns it;
// nullopt leaves the skin path as it was.
std::optional<std::filesystem::path> TryPreMergeDebugSkin(const std::filesystem::path& skin_path,
                                                          int sw_model_id);
// Copies a folder tree over `destination`; `skip_fw` skips a top-level
// folder named "fw" (any letter case). Symbolic links are not copied.
void RecursiveCopyDir(const std::filesystem::path& source, const std::filesystem::path& destination,
                      bool skip_fw);

// Content hash of the skin archive the kit has open (FNV-1a 64 of the
// archive's bytes), 0 when none: what the data file cache compares.
std::uint64_t CurrentSkinArchiveHash();

// Drops the kit's resource manager contents (program end).
void ReleaseResourceManager();

}  // namespace velmox::ui
