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

// The arithmetic with the clock's reading given, so an hour-old stamp holds
// on a machine booted a second ago as on one up for weeks.
TEST(LaunchStamp, GivesTheAgeAtTheClocksReadingAndRefusesWhatIsNoStamp) {
  const struct {
    const char* stamp;
    double now_ms;
    double age_ms;  // negative: no usable stamp
  } cases[] = {
      {"1000000000", 1000.0 + kHourMs, kHourMs},  // an hour after a stamp 1 s after boot
      {"1000000", 1.5, 0.5},                      // booted a moment ago
      {"2000000", 2.0, 0.0},                      // stamped this instant
      {"3000000", 2.0, -1},                       // ahead of the clock
      {"0", 5000.0, -1},
      {"", 5000.0, -1},
      {"12x", 5000.0, -1},
      {"-5", 5000.0, -1},
      {" 5", 5000.0, -1},
      {"+5", 5000.0, -1},
      {"-18446744073709551615", 5000.0, -1},    // wraps round to 1 in strtoull
      {"99999999999999999999999", 5000.0, -1},  // out of range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    const double age = AgeSinceLaunchStampMs(c.stamp, c.now_ms);
    if (c.age_ms < 0) {
      EXPECT_LT(age, 0.0);
    } else {
      EXPECT_NEAR(age, c.age_ms, 1e-6);
    }
  }
  EXPECT_LT(AgeSinceLaunchStampMs(nullptr, 5000.0), 0.0);
}

// The program reads the stamp from its environment: a stamp taken after this
// process started gives an age no longer than the time since the stamp,
// which the kernel's start time of the process never does.
TEST_F(ProcessAge, CountsFromTheLaunchersStamp) {
  const unsigned long long stamp = MonotonicNs();
  ::setenv(kExecStampVariable, std::to_string(stamp).c_str(), 1);
  const double age = ProcessAgeMs();
  const double since_stamp = static_cast<double>(MonotonicNs() - stamp) / 1e6;
  EXPECT_GE(age, 0.0);
  EXPECT_LE(age, since_stamp) << "the stamp, not the process's own start";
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
