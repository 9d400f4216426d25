// Growth of time and peak memory with the size of an input: each case runs
// at n, 2n and 4n, and the table gives the ratio of each size to the one
// before it. A reader or writer whose cost grows with its input in
// proportion doubles per doubling (about 2); one whose result has a fixed
// size keeps its memory flat (about 1).
//
// Each size's input is written first, by a child process of its own.
//
// Time: the processor time the work took (user and system, every thread of
// the process), not the time on the clock: on a busy machine a run waits for
// a processor for as long as the other processes hold it, which says
// nothing of the work. One child per case runs the sizes in turn, round
// after round (n, 2n, 4n, n, 2n, 4n, ...; a first round only warms up). The
// sizes of one round run moments apart, in one heap and under the same load,
// so the ratio of a size to the one before it is taken in each round, and
// the median of the rounds' ratios is the figure shown and judged: a burst
// of load spoils a round or two, not the median. The time shown for a size
// is its median.
//
// Memory: each size runs once more in a child of its own, so no case's or
// size's memory is counted in another's, started from a heap that holds no
// free memory the work could reuse unseen. The child hands its free memory
// back (malloc_trim), resets its resident high-water mark
// (/proc/self/clear_refs), runs the work and reads the mark again (VmHWM),
// which gives the memory the work needed. Load changes when pages are
// touched, not how many, so one run a size is enough.
//
// Every child's address space is capped (4 GiB), so a case whose memory has
// run away fails instead of taking the machine's.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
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
inline constexpr int kSizes = 3;  // n, 2n and 4n
inline constexpr int kMaxRounds = 32;

inline std::size_t SizeAt(const GrowthCase& c, int i) { return c.n << i; }

inline long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// What a measuring child hands back through its pipe.
struct Memory {
  bool ok = false;
  long peak_kb = 0;  // resident memory the work added at its peak
};

struct Times {
  bool ok = false;
  double ms[kMaxRounds][kSizes] = {};  // by round, then size
};

template <typename Result>
void Send(int fd, const Result& result) {
  if (::write(fd, &result, sizeof result) != static_cast<ssize_t>(sizeof result)) ::_exit(2);
}

// In the child: the memory one run of `size` added.
inline Memory MeasureMemory(const GrowthCase& c, std::size_t size) {
  Memory memory;
  ::malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // the high-water mark starts again from what is resident now
  }
  const long before = StatusKb("VmRSS");
  const bool ok = c.run(size);
  memory.peak_kb = StatusKb("VmHWM") - before;
  memory.ok = ok && before >= 0;
  return memory;
}

// The processor time this process has taken so far.
inline double ProcessorMs() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// In the child: the time of every size in every round, the sizes in turn.
inline Times MeasureTimes(const GrowthCase& c, int rounds) {
  Times times;
  bool ok = true;
  for (int round = -1; round < rounds && ok; ++round) {  // round -1 warms up
    for (int i = 0; i < kSizes && ok; ++i) {
      const double start = ProcessorMs();
      ok = c.run(SizeAt(c, i));
      if (round >= 0) times.ms[round][i] = ProcessorMs() - start;
    }
  }
  times.ok = ok;
  return times;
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

// Runs `measure` in a child of its own, capped, and returns what it sent;
// a default Result (not ok) when the child failed.
template <typename Result, typename Measure>
Result InChild(Measure measure) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const rlimit cap{kAddressSpaceCap, kAddressSpaceCap};
    ::setrlimit(RLIMIT_AS, &cap);
    Send(pipe_fds[1], measure());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Result result;
  ssize_t got = 0;
  if (child > 0) {
    auto* bytes = reinterpret_cast<char*>(&result);
    for (ssize_t n; got < static_cast<ssize_t>(sizeof result) &&
                    (n = ::read(pipe_fds[0], bytes + got, sizeof result - got)) > 0;) {
      got += n;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof result)) return {};
  return result;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// A growth within what its expectation allows, from the figure before and
// the figure after. Memory of a few hundred KB is the allocator's and the
// page cache's granularity more than the work's, and a time under half a
// millisecond the clock's: below `noise` a flat case is flat and a linear
// one is not judged.
inline bool Within(Expect expect, double before, double after, double noise) {
  if (expect == Expect::kFlat) return after <= before * 1.5 + noise;
  if (after <= noise) return true;
  return after <= std::max(before, noise) * 2.6;
}

inline std::string Ratio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ratio);
  return text;
}

}  // namespace growth_detail

// Runs every case at n, 2n and 4n and prints the table; 0 when every ratio
// is within its expectation, 1 otherwise (the rows over are marked).
inline int RunGrowth(const std::vector<GrowthCase>& cases, int rounds = 7) {
  using namespace growth_detail;
  rounds = std::clamp(rounds, 1, kMaxRounds);
  std::printf(
      "Time: processor time, the median of %d rounds, each running n, 2n and 4n in turn in\n"
      "one process;\n"
      "memory: the peak one run added, each size in a process of its own;\n"
      "x: the ratio to the size before, the median of the rounds' for time\n"
      "(about 2 in proportion, about 1 flat).\n",
      rounds);
  std::printf("%-34s %10s %10s %6s %11s %6s  %s\n", "case", "size", "time ms", "x", "memory KB",
              "x", "expected time / memory");
  int over = 0;
  for (const GrowthCase& c : cases) {
    bool prepared = true;
    for (int i = 0; i < kSizes; ++i) prepared = PrepareInChild(c, SizeAt(c, i)) && prepared;
    std::vector<Memory> memory(kSizes);
    Times times;
    if (prepared) {
      for (int i = 0; i < kSizes; ++i) {
        memory[i] = InChild<Memory>([&] { return MeasureMemory(c, SizeAt(c, i)); });
      }
      times = InChild<Times>([&] { return MeasureTimes(c, rounds); });
    }
    double ms_before = 0;
    for (int i = 0; i < kSizes; ++i) {
      std::vector<double> ms, ratios;
      for (int round = 0; round < rounds; ++round) {
        ms.push_back(times.ms[round][i]);
        if (i > 0 && times.ms[round][i - 1] > 0) {
          ratios.push_back(times.ms[round][i] / times.ms[round][i - 1]);
        }
      }
      const double ms_median = Median(ms);
      const double ratio = ratios.empty() ? 0 : Median(ratios);
      const Memory& m = memory[i];
      std::string mark;
      if (!times.ok || !m.ok) {
        mark = "FAILED";
      } else if (i > 0) {
        const auto kb_before = static_cast<double>(memory[i - 1].peak_kb);
        const bool time_ok = Within(c.time, ms_before, ms_before * ratio, 0.5);
        const bool memory_ok = Within(c.memory, kb_before, static_cast<double>(m.peak_kb), 512);
        if (!time_ok) mark += " time over";
        if (!memory_ok) mark += " memory over";
      }
      if (!mark.empty()) ++over;
      const auto expect = [](Expect e) { return e == Expect::kFlat ? "flat" : "2"; };
      const std::string title = i == 0 ? c.name : i == 1 ? "  (" + c.unit + ")" : "";
      const bool ratios_shown = i > 0 && times.ok && m.ok && memory[i - 1].peak_kb > 0;
      std::printf("%-34s %10zu %10.2f %6s %11ld %6s  %s / %s%s\n", title.c_str(), SizeAt(c, i),
                  ms_median, i > 0 && times.ok ? Ratio(ratio).c_str() : "", m.peak_kb,
                  ratios_shown ? Ratio(static_cast<double>(m.peak_kb) /
                                       static_cast<double>(memory[i - 1].peak_kb))
                                     .c_str()
                               : (i > 0 ? "-" : ""),
                  expect(c.time), expect(c.memory), mark.c_str());
      ms_before = ms_median;
    }
  }
  std::printf("growth: %zu cases, %d rows over\n", cases.size(), over);
  return over == 0 ? 0 : 1;
}

}  // namespace velmox::bench
