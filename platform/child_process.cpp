// The attributes every process the program starts is spawned with
// (platform/child_process.h).
#include "platform/child_process.h"

#include <signal.h>

namespace velmox::platform {

ChildSpawnAttributes::ChildSpawnAttributes() {
  posix_spawnattr_init(&attributes_);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes_, &defaults);
  // posix_spawn applies the signal set above only when this flag is set.
  flags_ = POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setflags(&attributes_, flags_);
}

ChildSpawnAttributes::~ChildSpawnAttributes() {
  posix_spawnattr_destroy(&attributes_);
}

void ChildSpawnAttributes::LeadOwnProcessGroup() {
  // Group 0 makes the child's own process id its group id.
  posix_spawnattr_setpgroup(&attributes_, 0);
  // Added to the constructor's flags, since setflags replaces them all and would otherwise drop
  // the SIGXFSZ reset.
  flags_ |= POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attributes_, flags_);
}

}  // namespace velmox::platform
