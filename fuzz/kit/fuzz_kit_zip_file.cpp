// Fuzzes the zip reader through a file, as packages and skins are opened:
// any bytes written to a file, opened with a password (the end-record search
// and the read-ahead window over the file), every member read, then the
// whole file extracted as a package into a folder (the bounds, the overlap
// check, members streamed to their files) and the folder emptied again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "kit/archive_members.h"
#include "kit/zip_archive.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// The folder of this run's files, made once and removed at exit.
const fs::path& Folder() {
  static const std::optional<velmox::platform::TempDir> folder =
      velmox::platform::TempDir::Create("fuzz-zip-file");
  if (!folder) std::abort();
  return folder->path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path package = Folder() / "package.zip";
  const fs::path into = Folder() / "into";
  {
    std::FILE* out = std::fopen(package.c_str(), "wb");
    if (!out) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
  }
  const char* const password = "fuzz-password";
  if (auto archive = velmox::kit::ZipArchive::OpenFile(package, password)) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < archive->Count() && i < 64; ++i) archive->Read(i, out);
  }
  std::error_code ec;
  fs::create_directories(into, ec);
  std::string why;
  velmox::kit::ExtractArchiveMembers(
      package, password, into, [](const std::string&) { return true; }, false, why);
  fs::remove_all(into, ec);
  return 0;
}
