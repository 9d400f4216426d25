// Start-up's removal of what a crashed or killed copy left (see
// left_temporaries.h).
#include "app/left_temporaries.h"

#include <array>
#include <string_view>
#include <utility>

#include "device/download_tool.h"
#include "device/forced_update.h"
#include "kit/zip_archive.h"
#include "platform/files.h"
#include "platform/log.h"

namespace velmox::app {

std::size_t RemoveLeftTemporaries(const std::optional<std::filesystem::path>& skin_work_root) {
  // Only the program's own purposes: the temporary folder is shared, and
  // other purposes are the tests' and benchmarks'.
  constexpr std::array<std::string_view, 3> kPurposes = {
      device::kComposeFolderPurpose, device::kSkinFolderPurpose, device::kSkinArchiveFolderPurpose};
  std::size_t removed = platform::TempDir::RemoveLeftFolders(kPurposes);
  // The skins and their data are extracted into the work folder, which
  // outlives a run.
  if (skin_work_root) removed += kit::RemoveLeftPartFiles(*skin_work_root);
  if (removed > 0) platform::LogPrint("removed %zu temporaries left by an earlier run\n", removed);
  return removed;
}

LeftTemporariesSweep::LeftTemporariesSweep(std::optional<std::filesystem::path> skin_work_root)
    : skin_work_root_(std::move(skin_work_root)) {}

void LeftTemporariesSweep::Start() {
  if (worker_.started()) return;
  worker_ = device::WorkerThread([root = skin_work_root_] { RemoveLeftTemporaries(root); });
}

}  // namespace velmox::app
