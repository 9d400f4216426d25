// Process age and resident memory from /proc (see process_probe.h).
#include "platform/process_probe.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace velmox::platform {

namespace {

double MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

double AgeSinceLaunchStampMs(const char* stamp, double now_ms) {
  // Digits only: strtoull would take a sign or leading blanks and wrap a
  // negative number round to a huge one.
  if (stamp == nullptr || *stamp < '0' || *stamp > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const unsigned long long ns = std::strtoull(stamp, &end, 10);
  if (*end != '\0' || ns == 0 || errno == ERANGE) return -1;
  // In floating point, so a stamp ahead of now gives a negative age rather
  // than wrapping round.
  const double age = now_ms - static_cast<double>(ns) / 1e6;
  return age >= 0 ? age : -1;
}

double ProcessAgeMs() {
  // The launcher's stamp has the monotonic clock's resolution; the kernel's
  // start time below counts in clock ticks (10 ms).
  const double age = AgeSinceLaunchStampMs(std::getenv(kExecStampVariable), MonotonicMs());
  if (age >= 0) return age;
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  }
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + now.tv_nsec / 1e6;
  return now_ms -
         static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

namespace {

// The value in KiB of one "Key:" line of /proc/self/status; 0 when absent.
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(key) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return 0;
}

}  // namespace

long ResidentKb() { return StatusKb("VmRSS"); }

std::string ResidentMemoryText() {
  const auto mb = [](long kb) { return static_cast<double>(kb) / 1024.0; };
  char text[128];
  std::snprintf(text, sizeof text, "%.1f MB (anonymous %.1f, files %.1f, shared %.1f)",
                mb(ResidentKb()), mb(StatusKb("RssAnon")), mb(StatusKb("RssFile")),
                mb(StatusKb("RssShmem")));
  return text;
}

}  // namespace velmox::platform
