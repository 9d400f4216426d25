// Figures of the running process for the start-up probes: its age since the
// kernel started it, and its resident memory.
#pragma once

namespace velmox::platform {

// Milliseconds since this process was started (exec), from /proc; 0 when
// unknown.
double ProcessAgeMs();

// Resident memory in KiB (VmRSS); 0 when unknown.
long ResidentKb();

// The resident memory's parts in KiB: private allocations (RssAnon), pages of
// mapped files such as the program and its libraries (RssFile), and shared
// memory (RssShmem); 0 where unknown.
struct ResidentParts {
  long anonymous_kb = 0;
  long files_kb = 0;
  long shared_kb = 0;
};
ResidentParts ResidentBreakdown();

}  // namespace velmox::platform
