// What a copy of the program that crashed or was killed left behind: the
// temporary folders it made (the composed tool folder, the forced update's
// folders) and the partial files of an extraction it was in the middle of.
// Each is held by its maker while in use (platform/held_temporaries.h), so
// start-up removes only what no running copy holds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "device/worker_thread.h"

namespace velmox::app {

// Removes this user's temporary folders of the program's own purposes from
// the temporary folder, and the partial files of extractions from the skin
// work folder `skin_work_root` (when there is one), that no running process
// holds. Another program's files, another user's and a running copy's
// stay. Returns how many it removed. Called at start-up; any thread.
std::size_t RemoveLeftTemporaries(const std::optional<std::filesystem::path>& skin_work_root);

// RemoveLeftTemporaries on a worker thread of its own, started once the
// main window has drawn its first frame: the frame does not wait for it,
// nor share the machine with it, however crowded the temporary folder is.
// A folder the program makes meanwhile is held by its maker, and one the
// sweep takes for a leftover in the moment between its making and its hold
// is made again under another name (platform/held_temporaries.h). The
// sweep ends by itself; the object joins it when it goes.
class LeftTemporariesSweep {
 public:
  explicit LeftTemporariesSweep(std::optional<std::filesystem::path> skin_work_root);
  // Starts the sweep; a later call does nothing. The window's thread.
  void Start();

 private:
  std::optional<std::filesystem::path> skin_work_root_;
  device::WorkerThread worker_;
};

}  // namespace velmox::app
