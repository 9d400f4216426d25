// Data files of the skin package (firmware images under "fw/", the vehicle
// catalog and default scenes under "vehicle/", any ".json"), extracted from
// the open skin archive into a per-model folder of the private work folder
// so that code outside the kit opens them as ordinary files. A marker file
// records the data layout version and the archive's content hash: the next
// run reuses the folder only when both match, so a changed skin is always
// extracted again. With a plain-folder skin nothing is extracted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "model/skin_data.h"

namespace velmox::ui {

inline constexpr std::string_view kSkinDataMarker = "_skin_data_extract.ok";
inline constexpr int kSkinDataLayoutVersion = 3;

// True for archive members that are data files (letter case ignored): any
// ".json"; ".spf" under "vehicle/"; anything under "fw/".
bool IsSkinDataEntry(std::string_view name);

// What a marker says: its layout version (0 when unreadable) and hash.
struct SkinDataMarker {
  int version = 0;
  std::optional<std::uint64_t> hash;
};
SkinDataMarker ParseSkinDataMarker(std::string_view text);

class ArchiveSkinData : public model::SkinData {
 public:
  std::optional<std::filesystem::path> ResolveSkinDataPath(
      std::string_view relative) const override;
  bool ReadSkinDataFile(std::string_view relative, std::vector<std::uint8_t>& out) override;
  bool EnsureOnDisk() override;
  bool ForceRefreshExtract() override;
  std::filesystem::path GetSkinDataRoot() const override;
  int ResourceType() const override;

  // "velmox_skin_data_<id>" in the work folder; nullopt without one.
  static std::optional<std::filesystem::path> DataFolder();
  // Extracts the data members; true when at least one was extracted (or the
  // cache is current and not forced).
  bool ExtractSkinData(bool force);
  bool IsCacheCurrent(const std::filesystem::path& folder) const;
  void InvalidateMarker(const std::filesystem::path& folder);

 private:
  mutable std::recursive_mutex mutex_;
  std::filesystem::path root_;
};

// The process's archive skin data (installed as the model's skin data by
// start-up).
ArchiveSkinData& SkinDataFiles();

// Pictures of the models for the model menu: "<index>.jpg" in a folder
// unpacked from the "IDR_MODELPIC" resource (into the private work folder,
// without changing the working directory), else a "modelPic" folder beside
// the program.
class ModelPictures {
 public:
  static ModelPictures& Instance();
  // The folder, located on first use; nullopt when there is none.
  std::optional<std::filesystem::path> Folder();
  // Writes the picture path of `index` into `path`; true when it exists.
  bool GetPicturePath(int index, std::filesystem::path& path);

 private:
  std::mutex mutex_;
  bool loaded_ = false;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace velmox::ui
