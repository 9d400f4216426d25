// The ways a package is extracted.
#include "package_extraction.h"

#include <fstream>
#include <iterator>

#include "kit/archive_members.h"
#include "kit/zip_archive.h"

namespace velmox::kit::testing {

namespace fs = std::filesystem;

// Replaces an existing file; the parent folder must already exist. The temporary stream closes at
// the end of the statement, so the bytes can be read back on return.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys use forward slashes on every platform, so into/a/b.txt is listed as "a/b.txt" under into.
// Folders get no entry, even empty ones, and a missing `folder` throws.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) {
      files[fs::relative(item.path(), folder).generic_string()] = ReadText(item.path());
    }
  }
  return files;
}

std::span<const ExtractionPath> ExtractionPaths() {
  // Static, because the returned span only points at the array and must outlive the call.
  static const ExtractionPath paths[] = {
      {"every member (ZipArchive::ExtractAll)",
       [](const fs::path& package, const fs::path& into, std::string& why) {
         const auto archive = ZipArchive::OpenFile(package, "", &why);
         if (!archive) return false;
         const ZipResult r = archive->ExtractAll(into);
         // Set on success too, so callers must judge by the returned bool, not by whether `why` is
         // empty.
         why = ZipResultText(r);
         return r == ZipResult::kOk;
       }},
      {"a firmware package under its paths (ExtractArchiveMembers)",
       [](const fs::path& package, const fs::path& into, std::string& why) {
         // The filter accepts every name, so no member is left out by choice.
         return ExtractArchiveMembers(
             package, "", into, [](const std::string&) { return true; }, false, why);
       }},
  };
  return paths;
}

}  // namespace velmox::kit::testing
