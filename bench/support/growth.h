// Growth of time and peak memory with the size of an input: each case runs
// at n, 2n and 4n, and the table gives the ratio of each size to the one
// before it. A reader or writer whose cost grows with its input in
// proportion doubles per doubling (about 2); one whose result has a fixed
// size keeps its memory flat (about 1).
//
// Each size runs in a child process of its own, so no case's memory is
// counted in another's; its input is written by another child before, so
// the heap it starts from holds no free memory the work could reuse
// unseen. The child hands its free memory back (malloc_trim), resets its
// resident high-water mark (/proc/self/clear_refs), runs the work once and
// reads the mark again (VmHWM), which gives the memory the work needed. The
// time is the least of a few runs in that child, the one a loaded machine
// disturbed least. The child's address space is capped (4 GiB), so a case
// whose memory has run away fails instead of taking the machine's.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace velmox::bench {

enum class Expect { kLinear, kFlat };

// The folder the bench writes its inputs in: made on the first call, which
// the bench makes before any child starts so the children share it, and
// removed when the bench ends. One a process.
inline const std::filesystem::path& GrowthFolder(const char* name) {
  static const std::optional<platform::TempDir> folder = platform::TempDir::Create(name);
  if (!folder) std::abort();
  return folder->path();
}

struct GrowthCase {
  std::string name;  // what grows, e.g. "package: folder depth"
  std::string unit;  // of the size, e.g. "folders"
  std::size_t n = 0;
  Expect time = Expect::kLinear;
  Expect memory = Expect::kLinear;
  // Writes the input of `size` (in a child of its own, before the work).
  std::function<void(std::size_t size)> prepare;
  // The measured work on the input of `size`; false when it failed.
  std::function<bool(std::size_t size)> run;
};

namespace growth_detail {

inline constexpr rlim_t kAddressSpaceCap = rlim_t{4} << 30;

struct Sample {
  bool ok = false;
  double ms = 0;
  long peak_kb = 0;  // resident memory the work added at its peak
};

inline long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// In the child: the sample, written to `fd`.
inline void Measure(const GrowthCase& c, std::size_t size, int repeats, int fd) {
  Sample sample;
  ::malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // the high-water mark starts again from what is resident now
  }
  const long before = StatusKb("VmRSS");
  double best = 0;
  bool ok = true;
  for (int i = 0; i < repeats && ok; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ok = c.run(size);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = i == 0 ? ms : std::min(best, ms);
    if (i == 0) sample.peak_kb = StatusKb("VmHWM") - before;
  }
  sample.ok = ok && before >= 0;
  sample.ms = best;
  if (::write(fd, &sample, sizeof sample) != static_cast<ssize_t>(sizeof sample)) ::_exit(2);
}

// Writes the input of `size` in a child of its own; false when it failed.
inline bool PrepareInChild(const GrowthCase& c, std::size_t size) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    c.prepare(size);
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

inline Sample RunInChild(const GrowthCase& c, std::size_t size, int repeats) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const rlimit cap{kAddressSpaceCap, kAddressSpaceCap};
    ::setrlimit(RLIMIT_AS, &cap);
    Measure(c, size, repeats, pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Sample sample;
  const bool read_whole = child > 0 && ::read(pipe_fds[0], &sample, sizeof sample) ==
                                           static_cast<ssize_t>(sizeof sample);
  ::close(pipe_fds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (!read_whole) return {};
  return sample;
}

// A ratio within what its expectation allows. Memory of a few hundred KB
// is the allocator's and the page cache's granularity more than the work's:
// below that a flat case is flat and a linear one is not judged.
inline bool Within(Expect expect, double before, double after, double noise) {
  if (expect == Expect::kFlat) return after <= before * 1.5 + noise;
  if (after <= noise) return true;
  return after <= std::max(before, noise) * 2.6;
}

inline std::string Ratio(double before, double after) {
  char text[32];
  if (before <= 0) return "-";
  std::snprintf(text, sizeof text, "%.2f", after / before);
  return text;
}

}  // namespace growth_detail

// Runs every case at n, 2n and 4n and prints the table; 0 when every ratio
// is within its expectation, 1 otherwise (the rows over are marked).
inline int RunGrowth(const std::vector<GrowthCase>& cases, int repeats = 5) {
  using namespace growth_detail;
  std::printf(
      "Time (least of %d runs) and peak memory added, each size in a process of its own;\n"
      "x: the ratio to the size before (about 2 in proportion, about 1 flat).\n",
      repeats);
  std::printf("%-34s %10s %10s %6s %11s %6s  %s\n", "case", "size", "time ms", "x", "memory KB",
              "x", "expected time / memory");
  int over = 0;
  for (const GrowthCase& c : cases) {
    std::vector<Sample> samples;
    for (std::size_t size = c.n; size <= 4 * c.n; size *= 2) {
      samples.push_back(PrepareInChild(c, size) ? RunInChild(c, size, repeats) : Sample{});
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::size_t size = c.n << i;
      const Sample& s = samples[i];
      std::string mark;
      if (!s.ok) {
        mark = "FAILED";
      } else if (i > 0) {
        const Sample& p = samples[i - 1];
        const bool time_ok = Within(c.time, p.ms, s.ms, 0.5);
        const bool memory_ok =
            Within(c.memory, static_cast<double>(p.peak_kb), static_cast<double>(s.peak_kb), 512);
        if (!time_ok) mark += " time over";
        if (!memory_ok) mark += " memory over";
      }
      if (!mark.empty()) ++over;
      const auto expect = [](Expect e) { return e == Expect::kFlat ? "flat" : "2"; };
      const std::string title = i == 0 ? c.name : i == 1 ? "  (" + c.unit + ")" : "";
      std::printf("%-34s %10zu %10.2f %6s %11ld %6s  %s / %s%s\n", title.c_str(), size, s.ms,
                  i == 0 ? "" : Ratio(samples[i - 1].ms, s.ms).c_str(), s.peak_kb,
                  i == 0 ? ""
                         : Ratio(static_cast<double>(samples[i - 1].peak_kb),
                                 static_cast<double>(s.peak_kb))
                               .c_str(),
                  expect(c.time), expect(c.memory), mark.c_str());
    }
  }
  std::printf("growth: %zu cases, %d rows over\n", cases.size(), over);
  return over == 0 ? 0 : 1;
}

}  // namespace velmox::bench
