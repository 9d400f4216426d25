#include "platform/process_probe.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace velmox::platform {
namespace {

unsigned long long MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL +
         static_cast<unsigned long long>(now.tv_nsec);
}

class ProcessAge : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv(kExecStampVariable); }
};

constexpr double kHourMs = 3600.0 * 1000.0;

TEST_F(ProcessAge, CountsFromTheLaunchersStamp) {
  const unsigned long long hourAgo = MonotonicNs() - 3600ULL * 1000000000ULL;
  ::setenv(kExecStampVariable, std::to_string(hourAgo).c_str(), 1);
  const double age = ProcessAgeMs();
  EXPECT_GE(age, kHourMs);
  EXPECT_LT(age, kHourMs + 60000.0) << "the stamp, not the process's own start";
}

// A stamp that is no number, or lies ahead, is not a start: the kernel's
// start time of this (young) process counts instead.
TEST_F(ProcessAge, FallsBackToTheKernelsStartWithoutAUsableStamp) {
  const std::string ahead = std::to_string(MonotonicNs() + 3600ULL * 1000000000ULL);
  for (const std::string& stamp : {std::string("3600000000000x"), std::string(""),
                                   std::string("-5"), ahead}) {
    SCOPED_TRACE(stamp);
    ::setenv(kExecStampVariable, stamp.c_str(), 1);
    const double age = ProcessAgeMs();
    EXPECT_GT(age, 0.0);
    EXPECT_LT(age, 10.0 * 60000.0);
  }
}

}  // namespace
}  // namespace velmox::platform
