// Figures of the running process for the start-up probes: its age since the
// kernel started it, and its resident memory.
#pragma once

namespace velmox::platform {

// Milliseconds since this process was started (exec), from /proc; 0 when
// unknown.
double ProcessAgeMs();

// Resident memory in KiB (VmRSS); 0 when unknown.
long ResidentKb();

}  // namespace velmox::platform
