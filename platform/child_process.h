// What a process the program starts gets back from it: the program ignores
// SIGXFSZ for its own writes (write_steps.h), and an ignored signal survives
// exec, so without this a tool, a second copy of the program or pkexec
// would run with a write past its file size limit failing where the kernel
// would have ended it. Every posix_spawn of the program takes its
// attributes from here. Any thread.
#pragma once

#include <spawn.h>

namespace velmox::platform {

class ChildSpawnAttributes {
 public:
  // The child starts with SIGXFSZ at its default action.
  ChildSpawnAttributes();
  ~ChildSpawnAttributes();
  ChildSpawnAttributes(const ChildSpawnAttributes&) = delete;
  ChildSpawnAttributes& operator=(const ChildSpawnAttributes&) = delete;

  // The child leads a process group of its own, so that ending the group
  // also ends what it started.
  void LeadOwnProcessGroup();

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  short flags_ = 0;
};

}  // namespace velmox::platform
