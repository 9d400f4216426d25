// Fuzzes the download tool's folder as the update composes it: any bytes
// taken as both the tool archive and the firmware package, extracted through
// the program's own reader into a new private folder. Whatever the package
// holds, a folder is handed over only when it is ready, and nothing of a
// refused one is left in the temporary folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "device/download_tool.h"
#include "kit/archive_members.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// This run's folder: the package, and the temporary folder the compose
// makes its folders in.
struct Run {
  Run() : folder(velmox::platform::TempDir::Create("fuzz-compose")) {
    if (!folder) std::abort();
    temporary = folder->path() / "tmp";
    fs::create_directory(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    velmox::device::SetArchiveExtractor(velmox::kit::ExtractArchiveMembers);
  }
  std::optional<velmox::platform::TempDir> folder;
  fs::path temporary;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::device;
  static Run run;
  const fs::path package = run.folder->path() / "package.zip";
  {
    std::FILE* out = std::fopen(package.c_str(), "wb");
    if (!out) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
  }
  {
    ComposedToolFolder composed;
    const int result = ComposeUpgradeFolder(package, package, "fuzz-password", composed);
    if ((result == kComposeReady) != composed.folder.has_value()) std::abort();
    if (result == kComposeReady && !fs::is_regular_file(composed.batch)) std::abort();
  }
  if (!fs::is_empty(run.temporary)) std::abort();
  return 0;
}
