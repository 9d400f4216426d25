// Temporaries held by their maker while in use, and the sweep of those no
// process holds (see held_temporaries.h).
#include "platform/held_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files.h"

namespace velmox::platform {
namespace {

bool IsKind(const struct stat& st, TemporaryKind kind) {
  return kind == TemporaryKind::kFile ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An open file or folder closed when the object goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Removes entry `name` of the folder open as `dir_fd` (at `folder`) when no
// process holds it. `seen` is what the sweep saw under that name. The hold
// is taken before the removal and kept through it: a maker that made the
// entry a moment ago cannot take it meanwhile, and makes another.
bool RemoveWhenUnheld(int dir_fd, const std::filesystem::path& folder, const std::string& name,
                      const struct stat& seen, TemporaryKind kind) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                    (kind == TemporaryKind::kFolder ? O_DIRECTORY : O_NONBLOCK);
  const Descriptor entry(::openat(dir_fd, name.c_str(), flags));
  if (entry.get() < 0) return false;
  struct stat opened;
  if (::fstat(entry.get(), &opened) != 0 || !SameEntry(opened, seen) || !IsKind(opened, kind)) {
    return false;
  }
  // A running copy holds what it uses.
  if (::flock(entry.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // The name must still be the entry held (names of this kind are made new
  // and never reused, but a removal by name is checked all the same).
  struct stat now;
  if (::fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameEntry(now, opened)) {
    return false;
  }
  if (kind == TemporaryKind::kFile) return ::unlinkat(dir_fd, name.c_str(), 0) == 0;
  return !RemoveTree(folder / name);
}

std::size_t Sweep(int dir_fd, const std::filesystem::path& folder,
                  const std::function<bool(std::string_view)>& is_ours, TemporaryKind kind,
                  int depth) {
  // Only the names are read: the folder may be a shared one holding many
  // thousands of other programs' entries, and only an entry of our own name
  // is looked at further (stat-ed, opened, held). What is removed is chosen
  // first and removed after, as the listing of a folder that changes while
  // it is read is not to be relied on.
  std::vector<std::string> ours;
  std::vector<std::string> below;  // folders (or entries of unknown kind) to go down into
  {
    // fdopendir owns the descriptor it is given: a copy of the caller's.
    DIR* dir = ::fdopendir(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    if (!dir) return 0;
    while (const dirent* item = ::readdir(dir)) {
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      if (is_ours(name)) {
        ours.emplace_back(name);
      } else if (depth > 0 && (item->d_type == DT_DIR || item->d_type == DT_UNKNOWN)) {
        below.emplace_back(name);
      }
    }
    ::closedir(dir);
  }
  std::size_t removed = 0;
  for (const std::string& name : ours) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Another user's entry of the same name, or one of another kind, is
    // not ours to remove, nor to look into.
    if (st.st_uid == ::geteuid() && IsKind(st, kind) &&
        RemoveWhenUnheld(dir_fd, folder, name, st, kind)) {
      ++removed;
    }
  }
  for (const std::string& name : below) {
    // Opened as a folder and never through a link: anything else is not
    // opened, and needs no look of its own.
    const Descriptor child(
        ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child.get() >= 0) removed += Sweep(child.get(), folder / name, is_ours, kind, depth - 1);
  }
  return removed;
}

}  // namespace

bool HoldNewTemporary(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  // Held, but perhaps only after a sweep removed it: then it is no use.
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (st.st_nlink == 0) {
    errno = ENOENT;
    return false;
  }
  return true;
}

std::size_t RemoveUnheldTemporaries(const std::filesystem::path& folder,
                                    const std::function<bool(std::string_view)>& is_ours,
                                    TemporaryKind kind, int depth) {
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return 0;
  return Sweep(dir.get(), folder, is_ours, kind, depth);
}

}  // namespace velmox::platform
