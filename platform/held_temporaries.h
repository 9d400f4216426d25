// Temporaries held while in use: a file or folder the program makes for a
// while carries an exclusive lock (flock) taken by its maker, which the
// kernel lets go of when the maker ends, however it ends (a crash, a kill).
// What no process holds was left by a copy that ended mid-work, and a
// start-up sweep removes it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace velmox::platform {

// Takes the hold on `fd`, a file or folder this process has just made under
// a new name of its own, for as long as `fd` stays open (it must be opened
// with O_CLOEXEC, so no tool the program starts keeps it). False, with
// errno set, when it cannot: a sweep holds it (it took it for a leftover in
// the moment between its making and this call) or removed it already. The
// caller then makes another under a new name; the sweep removes this one.
bool HoldNewTemporary(int fd);

enum class TemporaryKind { kFile, kFolder };

// Removes from `folder` each entry whose name `is_ours` accepts that is of
// `kind` (a regular file, or a folder with all it holds; never a symbolic
// link), belongs to this user and is held by no process. An entry held by
// a running copy, another user's, or of another kind stays. With `depth`
// above 0 the sweep also goes that many folders down (never through a link,
// and never into an entry it keeps for being held). Returns how many
// entries it removed. Only the names of the other entries are read (none
// is stat-ed or opened, but for the folders a deeper sweep goes into), so
// a shared folder crowded with other programs' files costs a read of its
// listing. Any thread.
std::size_t RemoveUnheldTemporaries(const std::filesystem::path& folder,
                                    const std::function<bool(std::string_view)>& is_ours,
                                    TemporaryKind kind, int depth = 0);

}  // namespace velmox::platform
