// Extracting selected members of a zip archive (see archive_members.h).
#include "kit/archive_members.h"

#include "kit/zip_archive.h"

namespace velmox::kit {

bool ExtractArchiveMembers(const std::filesystem::path& archive, const std::string& password,
                           const std::filesystem::path& folder,
                           const std::function<bool(const std::string&)>& wanted, bool flatten) {
  std::string error;
  const auto zip = ZipArchive::OpenFile(archive, password, &error);
  if (zip == nullptr) return false;
  for (std::size_t i = 0; i < zip->Count(); ++i) {
    const ZipArchive::Entry& entry = zip->Entries()[i];
    if (entry.is_folder || !wanted(entry.name) || !IsSafeMemberName(entry.name)) continue;
    const std::filesystem::path relative =
        flatten ? std::filesystem::path(entry.name).filename() : std::filesystem::path(entry.name);
    zip->Extract(i, folder / relative);
  }
  return true;
}

}  // namespace velmox::kit
