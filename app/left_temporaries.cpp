// Start-up's removal of what a crashed or killed copy left (see
// left_temporaries.h).
#include "app/left_temporaries.h"

#include <string_view>

#include "device/download_tool.h"
#include "device/forced_update.h"
#include "kit/zip_archive.h"
#include "platform/files.h"
#include "platform/log.h"

namespace velmox::app {

std::size_t RemoveLeftTemporaries(const std::optional<std::filesystem::path>& skin_work_root) {
  std::size_t removed = 0;
  // Only the program's own purposes: the temporary folder is shared, and
  // other purposes are the tests' and benchmarks'.
  for (const std::string_view purpose : {device::kComposeFolderPurpose, device::kSkinFolderPurpose,
                                         device::kSkinArchiveFolderPurpose}) {
    removed += platform::TempDir::RemoveLeftFolders(purpose);
  }
  // The skins and their data are extracted into the work folder, which
  // outlives a run.
  if (skin_work_root) removed += kit::RemoveLeftPartFiles(*skin_work_root);
  if (removed > 0) platform::LogPrint("removed %zu temporaries left by an earlier run\n", removed);
  return removed;
}

}  // namespace velmox::app
