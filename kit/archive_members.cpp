// Extracting selected members of a zip archive (see archive_members.h).
#include "kit/archive_members.h"

#include <system_error>
#include <utility>
#include <vector>

namespace velmox::kit {
namespace {

namespace fs = std::filesystem;

// What one extraction wrote, removed again unless it is kept.
class WrittenFiles {
 public:
  explicit WrittenFiles(fs::path folder) : folder_(std::move(folder)) {}
  ~WrittenFiles() {
    if (kept_) return;
    std::error_code ec;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) fs::remove(*it, ec);
    // Folders this extraction made, deepest first; a folder something else
    // put a file into meanwhile stays.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) fs::remove(*it, ec);
  }
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;

  // Notes the folders `target` needs that do not exist yet, before it is
  // written.
  void BeforeWriting(const fs::path& target) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path at = target.parent_path();
         at != folder_ && at.has_relative_path() && !fs::exists(fs::symlink_status(at, ec));
         at = at.parent_path()) {
      missing.push_back(at);
    }
    folders_.insert(folders_.end(), missing.rbegin(), missing.rend());
  }
  void Written(const fs::path& target) { files_.push_back(target); }
  void Keep() { kept_ = true; }

 private:
  fs::path folder_;
  std::vector<fs::path> files_;
  std::vector<fs::path> folders_;
  bool kept_ = false;
};

}  // namespace

bool ExtractArchiveMembers(const fs::path& archive, const std::string& password,
                           const fs::path& folder,
                           const std::function<bool(const std::string&)>& wanted, bool flatten,
                           std::string& why, std::uint64_t* space_needed) {
  why.clear();
  if (space_needed) *space_needed = 0;
  const auto zip = ZipArchive::OpenFile(archive, password, &why);
  if (zip == nullptr) return false;
  const auto refuse = [&why](std::string reason) {
    why = std::move(reason);
    return false;
  };
  std::vector<std::size_t> chosen;
  std::uint64_t declared = 0;
  for (std::size_t i = 0; i < zip->Count(); ++i) {
    const ZipArchive::Entry& entry = zip->Entries()[i];
    // A name that would leave the folder makes the package hostile, wanted
    // or not: nothing of it is taken.
    if (!IsSafeMemberName(entry.name)) {
      return refuse(entry.name + ": " + ZipResultText(ZipResult::kUnsafeName));
    }
    if (entry.is_folder || !wanted(entry.name)) continue;
    chosen.push_back(i);
    if (chosen.size() > kMaxExtractedMembers) {
      return refuse("it holds more than " + std::to_string(kMaxExtractedMembers) +
                    " files, more than a firmware package can");
    }
    // Compared before it is added: a zip64 size near 2^64 would wrap the sum.
    if (entry.size > kMaxExtractedBytes - declared) {
      return refuse("its files hold more than " + std::to_string(kMaxExtractedBytes >> 20) +
                    " MiB, more than a firmware package can");
    }
    declared += entry.size;
  }
  if (const ZipResult apart = zip->CheckDataApart(chosen); apart != ZipResult::kOk) {
    return refuse(ZipResultText(apart));
  }
  WrittenFiles written(folder);
  for (const std::size_t i : chosen) {
    const ZipArchive::Entry& entry = zip->Entries()[i];
    const fs::path target =
        folder / (flatten ? fs::path(entry.name).filename() : fs::path(entry.name));
    written.BeforeWriting(target);
    // A member is a firmware file or a package of them: no larger than the
    // archive a package may be.
    const ZipResult r = zip->Extract(i, target, ZipArchive::kMaxPackageSize);
    if (r == ZipResult::kNoSpace) {
      if (space_needed) *space_needed = declared;
      return refuse(entry.name + ": " + ZipResultText(r) + "; its files need " +
                    std::to_string(declared) + " bytes");
    }
    if (r != ZipResult::kOk) return refuse(entry.name + ": " + ZipResultText(r));
    written.Written(target);
  }
  written.Keep();
  return true;
}

}  // namespace velmox::kit
