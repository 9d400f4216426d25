// The file-system calls that make and fill files where the program unpacks
// archives (its temporary folders, the partial files of members): each made
// through here is one step, and a test can make every step from a chosen one
// on fail as on a disk that filled there. Any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace velmox::platform {

namespace write_steps {

char* MakeTempFolder(char* name_template);                  // mkdtemp
int MakeFolder(const char* path, mode_t mode);              // mkdir
int CreateFile(const char* path, int flags, mode_t mode);  // open, with O_CREAT in `flags`
ssize_t Write(int fd, const void* data, std::size_t size);  // write
int Close(int fd);                                          // close of a file written
int Rename(const char* from, const char* to);               // rename

}  // namespace write_steps

// True for the errors of a write that found no room: the disk is full
// (ENOSPC), the user's quota is (EDQUOT), or the file reached the process's
// file size limit (EFBIG).
bool IsNoSpaceError(int error);

// Makes a write past the process's file size limit (`ulimit -f`, a
// service's LimitFSIZE) fail with EFBIG, told as no room like a full disk,
// instead of the kernel ending the program with SIGXFSZ in the middle of
// its work. The program calls it once, at the start of main.
void IgnoreFileSizeSignal();

// How a set of files stopped being written.
enum class WriteFailure {
  kNone,     // nothing failed to be written
  kNoSpace,  // for want of room (IsNoSpaceError): freeing space mends it
  kNoFiles,  // the file system has no file (inode) left, however much space
             // it has free: only removing files mends it
  kOther,    // another failure of the file system
};

// How a write step into `folder` (the folder a file or folder was being
// made or written in) that failed with `error` stopped. Asked at the
// failure, before anything made meanwhile is removed: a file system out of
// files refuses a new one with ENOSPC, as a full one does, and only its
// counts tell the two apart.
WriteFailure WriteFailureIn(int error, const std::filesystem::path& folder);

// What an extraction tells its caller beyond its success.
struct ExtractionReport {
  // The bytes the members to be written declare (0 until they are counted).
  std::uint64_t declared = 0;
  WriteFailure write_failure = WriteFailure::kNone;
};

// What a file system has left for this user (statvfs).
struct RoomLeft {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;   // new files (inodes) it can make
  bool counts_files = true;  // false where files are not counted (0 of 0)
};

// For tests: while it lives, every write step from the `first`-th on (0:
// the next one) fails with `error` without doing anything, as every write
// does on a disk that filled at that moment, and the file system of every
// folder has `left` left (by default no space, and files). Steps() is the
// number of steps taken or refused since it was made. One at a time.
class ScopedFullDisk {
 public:
  ScopedFullDisk(long first, int error, RoomLeft left = {.bytes = 0, .files = 1000});
  ~ScopedFullDisk();
  ScopedFullDisk(const ScopedFullDisk&) = delete;
  ScopedFullDisk& operator=(const ScopedFullDisk&) = delete;
  long Steps() const;
};

}  // namespace velmox::platform
