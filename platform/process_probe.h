// Figures of the running process for the start-up probes: its age since the
// kernel started it, and its resident memory.
#pragma once

#include <string>

namespace velmox::platform {

// The environment variable a launcher sets, just before it executes the
// program, to the monotonic clock's reading in nanoseconds (bench/ui's
// exec_stamp does).
inline constexpr char kExecStampVariable[] = "VELMOXTUNE_EXEC_STAMP_NS";

// Milliseconds since this process was started: since the launcher's stamp
// when kExecStampVariable holds one from the past (microsecond resolution),
// else since the kernel started it, from /proc (10 ms resolution); 0 when
// unknown.
double ProcessAgeMs();

// The age in ms that a launcher's stamp (decimal nanoseconds of the
// monotonic clock) gives when the monotonic clock reads `now_ms`; negative
// when `stamp` is none, is not a plain decimal number, is 0, or lies ahead.
double AgeSinceLaunchStampMs(const char* stamp, double now_ms);

// Resident memory in KiB (VmRSS); 0 when unknown.
long ResidentKb();

// The resident memory as the probes print it, in MB, with its parts: private
// allocations (RssAnon), pages of mapped files such as the program and its
// libraries (RssFile) and shared memory (RssShmem):
// "38.1 MB (anonymous 9.7, files 28.4, shared 0.0)".
std::string ResidentMemoryText();

}  // namespace velmox::platform
