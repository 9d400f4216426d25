// The skin data folder: data files that come with the skin (vehicle catalog,
// built-in firmware and scene files), reached by names relative to its root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace velmox::model {

// Resource type of skin data that lives as plain files on disk (nothing to
// extract).
inline constexpr int kSkinResourcePlainFiles = 1;

// Access to the skin data files. The skin package replaces the first
// implementation (a folder); callers only ever see this interface.
// Implementations must be safe to call from several threads.
class SkinData {
 public:
  virtual ~SkinData() = default;

  // Full path of the data file `relative` (UTF-8, "/" or "\" separators).
  // Returns nullopt when no path can be formed, and for every name that would
  // leave the data folder: absolute names, ".." components, or a path whose
  // canonical form lies outside the canonical root (a symbolic link out).
  virtual std::optional<std::filesystem::path> ResolveSkinDataPath(
      std::string_view relative) const = 0;

  // True when `relative` resolves and names an existing file or folder.
  bool SkinDataFileExists(std::string_view relative) const;

  // Reads the whole file into `out` followed by one zero byte. False (and
  // `out` empty) when it does not resolve, is missing, empty or short.
  virtual bool ReadSkinDataFile(std::string_view relative, std::vector<std::uint8_t>& out);

  // Makes sure the data files are on disk; true at once for plain files.
  virtual bool EnsureOnDisk() = 0;

  // Extracts the data files again; true at once for plain files.
  virtual bool ForceRefreshExtract() = 0;

  // The data root folder (empty until extracted).
  virtual std::filesystem::path GetSkinDataRoot() const = 0;

  // The skin package's resource type (kSkinResourcePlainFiles for a folder).
  virtual int ResourceType() const = 0;
};

// Skin data kept as plain files in one folder.
class FolderSkinData : public SkinData {
 public:
  explicit FolderSkinData(std::filesystem::path root);
  std::optional<std::filesystem::path> ResolveSkinDataPath(
      std::string_view relative) const override;
  bool EnsureOnDisk() override { return true; }
  bool ForceRefreshExtract() override { return true; }
  std::filesystem::path GetSkinDataRoot() const override { return root_; }
  int ResourceType() const override { return kSkinResourcePlainFiles; }

 private:
  std::filesystem::path root_;
};

// Joins `relative` onto `root` and returns the result only when it stays
// inside `root` (see SkinData::ResolveSkinDataPath). Backslashes count as
// separators. An empty root or name gives nullopt.
std::optional<std::filesystem::path> ConfinedDataPath(const std::filesystem::path& root,
                                                      std::string_view relative);

// The skin data the process uses. Until the shell installs one, plain files
// in the current model's skin folder next to the program (mSkinPath below
// the program's folder).
SkinData& CurrentSkinData();

// Installs `skin` as CurrentSkinData() for the lifetime of this object (the
// shell at start-up, tests). Not meant to race with readers: install before
// the threads that read skin data start.
class ScopedSkinDataOverride {
 public:
  explicit ScopedSkinDataOverride(SkinData& skin);
  ~ScopedSkinDataOverride();
  ScopedSkinDataOverride(const ScopedSkinDataOverride&) = delete;
  ScopedSkinDataOverride& operator=(const ScopedSkinDataOverride&) = delete;

 private:
  SkinData* previous_;
};

}  // namespace velmox::model
