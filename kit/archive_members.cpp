// Extracting selected members of a zip archive (see archive_members.h).
#include "kit/archive_members.h"

#include "kit/zip_archive.h"
#include "platform/log.h"

namespace velmox::kit {

bool ExtractArchiveMembers(const std::filesystem::path& archive, const std::string& password,
                           const std::filesystem::path& folder,
                           const std::function<bool(const std::string&)>& wanted, bool flatten) {
  std::string error;
  const auto zip = ZipArchive::OpenFile(archive, password, &error);
  if (zip == nullptr) {
    platform::LogPrint("archive %s is not read: %s\n", archive.string(), error);
    return false;
  }
  for (std::size_t i = 0; i < zip->Count(); ++i) {
    const ZipArchive::Entry& entry = zip->Entries()[i];
    if (entry.is_folder || !wanted(entry.name) || !IsSafeMemberName(entry.name)) continue;
    const std::filesystem::path relative =
        flatten ? std::filesystem::path(entry.name).filename() : std::filesystem::path(entry.name);
    // A member is a firmware file or a package of them: no larger than the
    // archive a package may be.
    zip->Extract(i, folder / relative, ZipArchive::kMaxPackageSize);
  }
  return true;
}

}  // namespace velmox::kit
