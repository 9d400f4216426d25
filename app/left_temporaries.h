// What a copy of the program that crashed or was killed left behind: the
// temporary folders it made (the composed tool folder, the forced update's
// folders) and the partial files of an extraction it was in the middle of.
// Each is held by its maker while in use (platform/held_temporaries.h), so
// start-up removes only what no running copy holds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace velmox::app {

// Removes this user's temporary folders of the program's own purposes from
// the temporary folder, and the partial files of extractions from the skin
// work folder `skin_work_root` (when there is one), that no running process
// holds. Another program's files, another user's and a running copy's
// stay. Returns how many it removed. Called at start-up; any thread.
std::size_t RemoveLeftTemporaries(const std::optional<std::filesystem::path>& skin_work_root);

}  // namespace velmox::app
