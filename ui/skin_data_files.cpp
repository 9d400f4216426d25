// Skin data files and model pictures.
#include "ui/skin_data_files.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "kit/embedded_resource.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "kit/zip_archive.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/log.h"
#include "ui/skin_package.h"

namespace velmox::ui {

namespace fs = std::filesystem;
using kit::CResourceManager;
using platform::LogPrint;

namespace {

// Makes the skin's data files and the model pictures available as ordinary files on disk.
// ArchiveSkinData copies the data entries of the skin archive into a folder per model and leaves a
// marker there with the layout version and archive hash; a later run reuses the folder while both
// still match. Reads resolve a relative path against that folder, or against the skin folder
// beside the program while nothing is extracted, and trigger the extraction when the file is
// absent. ModelPictures looks for its folder once and remembers the outcome.
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         kit::EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

bool StartsWithFolder(std::string_view name, std::string_view folder) {
  if (name.size() <= folder.size()) return false;
  return kit::EqualsIgnoreCase(name.substr(0, folder.size()), folder) &&
         (name[folder.size()] == '/' || name[folder.size()] == '\\');
}

fs::path ProgramFolder() {
  // On Linux this link names the running executable; if it cannot be read, the current directory
  // stands in.
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : program.parent_path();
}

}  // namespace

bool IsSkinDataEntry(std::string_view name) {
  // The length test turns away a bare ".json" with no name before it.
  if (name.size() > 5 && EndsWithIgnoreCase(name, ".json")) return true;
  if (StartsWithFolder(name, "vehicle") && name.size() > 4 && EndsWithIgnoreCase(name, ".spf")) {
    return true;
  }
  // Everything below "fw" counts, whatever its extension; the separator is required, so
  // "fwx/a.bin" does not match.
  return StartsWithFolder(name, "fw");
}

SkinDataMarker ParseSkinDataMarker(std::string_view text) {
  SkinDataMarker marker;
  // When there is no newline, find gives npos and the minimum limits the line to 63 characters.
  const std::string_view first = text.substr(0, std::min<std::size_t>(text.find('\n'), 63));
  if (first.size() >= 2 && kit::EqualsIgnoreCase(first.substr(0, 2), "ok")) {
    // A marker that says just "ok" counts as layout 1.
    marker.version = 1;
  } else if (first.starts_with("version=")) {
    int v = 0;
    // "version=3" gives 3, while "version=0" or text without a number leaves the version as it
    // was.
    if (std::sscanf(std::string(first.substr(8)).c_str(), "%d", &v) == 1 && v >= 1) {
      marker.version = v;
    }
  }
  const auto at = text.find("\nhash=");
  if (at != std::string_view::npos) {
    std::uint64_t h = 0;
    // The offset 6 skips the newline and "hash="; up to 16 hex digits follow, the width
    // ExtractSkinData writes.
    if (std::sscanf(std::string(text.substr(at + 6, 16)).c_str(), "%16" SCNx64, &h) == 1) {
      marker.hash = h;
    }
  }
  return marker;
}

std::optional<fs::path> ArchiveSkinData::DataFolder() {
  auto root = SkinWorkRoot();
  if (!root) return std::nullopt;
  // The model ID in the name keeps the data of different models apart.
  return *root / ("velmox_skin_data_" + std::to_string(model::CurrentModel().mSwModelID));
}

int ArchiveSkinData::ResourceType() const {
  return CResourceManager::GetInstance().GetResourceKind();
}

fs::path ArchiveSkinData::GetSkinDataRoot() const {
  // Returns a copy made under the lock, so callers can use the path after root_ changes.
  std::lock_guard lock(mutex_);
  return root_;
}

std::optional<fs::path> ArchiveSkinData::ResolveSkinDataPath(std::string_view relative) const {
  const fs::path root = GetSkinDataRoot();
  if (!root.empty()) return model::ConfinedDataPath(root, relative);
  // Without extracted data: the skin folder beside the program.
  std::string skin;
  const auto& m = model::CurrentModel();
  for (char16_t c : m.mSkinPath) {
    // The path is zero-terminated inside its array, so the rest of the array is not part of it.
    if (c == u'\0') break;
    skin.push_back(c == u'\\' ? '/' : static_cast<char>(c));
  }
  return model::ConfinedDataPath((ProgramFolder() / skin).lexically_normal(), relative);
}

bool ArchiveSkinData::ReadSkinDataFile(std::string_view relative, std::vector<std::uint8_t>& out) {
  out.clear();
  const auto path = ResolveSkinDataPath(relative);
  std::error_code ec;
  // Extraction is tried only when the file cannot be found. Its result is not needed here, since
  // the read below resolves the path again and reports the outcome.
  if ((!path || !fs::exists(*path, ec)) && ResourceType() != model::kSkinResourcePlainFiles) {
    EnsureOnDisk();
  }
  return SkinData::ReadSkinDataFile(relative, out);
}

bool ArchiveSkinData::IsCacheCurrent(const fs::path& folder) const {
  if (folder.empty()) return false;
  std::ifstream in(folder / kSkinDataMarker, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const SkinDataMarker marker = ParseSkinDataMarker(text);
  // Version 0 means the marker held no usable version, so the folder is treated as not extracted.
  if (marker.version == 0) return false;
  if (marker.version != kSkinDataLayoutVersion) {
    LogPrint("[SkinData] cache stale: layout v%d (need v%d) dir=%s\n", marker.version,
             kSkinDataLayoutVersion, folder.string());
    return false;
  }
  // Catches a skin archive that was replaced while the layout version stayed the same.
  if (marker.hash != CurrentSkinArchiveHash()) {
    LogPrint("[SkinData] cache stale: skin archive changed dir=%s\n", folder.string());
    return false;
  }
  return true;
}

void ArchiveSkinData::InvalidateMarker(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  const fs::path marker = folder / kSkinDataMarker;
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone is found and removed
  // too.
  if (fs::exists(fs::symlink_status(marker, ec))) {
    fs::remove(marker, ec);
    LogPrint("[SkinData] invalidated marker: %s\n", marker.string());
  }
  // Forgetting the root makes the next EnsureOnDisk go through ExtractSkinData.
  root_.clear();
}

bool ArchiveSkinData::ExtractSkinData(bool force) {
  std::lock_guard lock(mutex_);
  auto& rm = CResourceManager::GetInstance();
  // Plain skin files are already on disk, so there is nothing to extract and this counts as
  // success.
  if (rm.GetResourceKind() == CResourceManager::kResourceFile) return true;
  const kit::ZipArchive* zip = rm.GetResourceZip();
  if (!zip) {
    LogPrint("[SkinData] no zip handle (resource_type=%d)\n", rm.GetResourceKind());
    return false;
  }
  const auto folder = DataFolder();
  if (!folder) return false;
  // A forced run skips this shortcut and extracts again even when the marker matches.
  if (!force && IsCacheCurrent(*folder)) {
    root_ = *folder;
    LogPrint("[SkinData] reuse: %s (layout v%d)\n", root_.string(), kSkinDataLayoutVersion);
    return true;
  }
  std::error_code ec;
  if (force || fs::exists(*folder / kSkinDataMarker, ec)) {
    InvalidateMarker(*folder);
    LogPrint("[SkinData] re-extract force=%d dir=%s\n", force ? 1 : 0, folder->string());
  }
  if (!platform::PathExists(*folder) && !PrepareEmptyDirectory(*folder)) {
    LogPrint("[SkinData] mkdir failed(%d): %s\n", errno, folder->string());
    return false;
  }
  if (zip->Count() == 0) {
    LogPrint("[SkinData] zip item count failed\n");
    return false;
  }
  int count = 0;
  for (std::size_t i = 0; i < zip->Count(); ++i) {
    const auto& entry = zip->Entries()[i];
    if (entry.is_folder || !IsSkinDataEntry(entry.name)) continue;
    std::string member = entry.name;
    for (char& c : member) {
      // Archive names may use backslashes, which are not separators on Linux and would end up
      // inside a file name.
      if (c == '\\') c = '/';
    }
    const fs::path path = *folder / member;
    if (zip->Extract(i, path) != kit::ZipResult::kOk) {
      LogPrint("[SkinData] UnzipItem failed: %s\n", path.string());
      continue;
    }
    ++count;
    LogPrint("[SkinData] extracted: %s\n", path.string());
  }
  const std::string marker =
      platform::Format("version=%d\nhash=%016llx\n", kSkinDataLayoutVersion,
                       static_cast<unsigned long long>(CurrentSkinArchiveHash()));
  (void)platform::WriteFileAtomically(*folder / kSkinDataMarker, marker, 0600);
  root_ = *folder;
  LogPrint("[SkinData] Release data dir: %s (files=%d layout_v=%d)\n", root_.string(), count,
           kSkinDataLayoutVersion);
  return count > 0;
}

bool ArchiveSkinData::EnsureOnDisk() {
  if (ResourceType() == model::kSkinResourcePlainFiles) return true;
  {
    std::lock_guard lock(mutex_);
    // Checks the marker again on each call, so a changed archive is noticed even after root_ has
    // been set.
    if (!root_.empty() && IsCacheCurrent(root_)) return true;
  }
  return ExtractSkinData(false);
}

bool ArchiveSkinData::ForceRefreshExtract() {
  if (ResourceType() == model::kSkinResourcePlainFiles) return true;
  // Removes the marker first, so the old copy no longer counts as current if the extraction then
  // stops early.
  if (const auto folder = DataFolder()) InvalidateMarker(*folder);
  return ExtractSkinData(true);
}

ArchiveSkinData& SkinDataFiles() {
  static ArchiveSkinData data;
  return data;
}

ModelPictures& ModelPictures::Instance() {
  static ModelPictures pictures;
  return pictures;
}

std::optional<fs::path> ModelPictures::Folder() {
  std::lock_guard lock(mutex_);
  if (loaded_) return folder_;
  // Set before the search, so a failed search is remembered as well and later calls return nothing
  // without trying again.
  loaded_ = true;
  std::error_code ec;
  if (const auto resource = kit::FindResource("IDR_MODELPIC", "ZIPRES")) {
    const auto root = SkinWorkRoot();
    const fs::path folder = root ? *root / "trModelPic" : fs::path();
    if (root && PrepareEmptyDirectory(folder)) {
      // An archive without members (the program's own) cannot be opened by
      // the zip reader; its folder simply stays empty.
      if (auto zip = kit::ZipArchive::OpenInPlace(*resource, {})) {
        for (std::size_t i = 0; i < zip->Count(); ++i) {
          const auto& entry = zip->Entries()[i];
          if (entry.is_folder || !kit::MatchPathSpec("*.jpg", entry.name)) continue;
          // Drops the folders of the entry: "a/3.jpg" becomes "3.jpg", the flat layout
          // GetPicturePath expects.
          const std::string file = fs::path(entry.name).filename().string();
          (void)zip->Extract(i, folder / file);
        }
      }
      folder_ = folder;
      return folder_;
    }
  }
  fs::path dir = ProgramFolder();
  // Tries the program's folder and up to seven folders above it.
  for (int i = 0; i < 8; ++i) {
    const fs::path candidate = dir / "Project" / "Velmoxtune" / "modelPic";
    if (fs::is_directory(candidate, ec)) return folder_ = candidate;
    // The parent of the root folder is the root itself, which ends the climb.
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  if (fs::is_directory(ProgramFolder() / "modelPic", ec))
    return folder_ = ProgramFolder() / "modelPic";
  return std::nullopt;
}

bool ModelPictures::GetPicturePath(int index, fs::path& path) {
  const auto folder = Folder();
  if (!folder) return false;
  // Index 3 gives "3.jpg". The path is filled in even when the file does not exist, so callers
  // must go by the return value.
  path = *folder / (std::to_string(index) + ".jpg");
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace velmox::ui
