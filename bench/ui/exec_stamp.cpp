// Runs a program with the monotonic clock's reading, taken just before the
// exec, in VELMOXTUNE_EXEC_STAMP_NS, so the start-up probes time the
// program from its exec to the microsecond (the kernel's own start time of
// a process counts in 10 ms ticks).
//   exec_stamp PROGRAM [ARGUMENTS...]
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process_probe.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: exec_stamp PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long long ns =
      static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL +
      static_cast<unsigned long long>(now.tv_nsec);
  ::setenv(velmox::platform::kExecStampVariable, std::to_string(ns).c_str(), 1);
  ::execvp(argv[1], argv + 1);
  std::perror("exec_stamp");
  return 127;
}
