/*
 * Tests a manual clock whose time jumps to a wait's deadline instead of letting real time pass,
 * and the override that makes it the process's current clock. The tests wait through the clock
 * with their own mutex and condition variable, then compare how far the clock moved with what the
 * waits should have added up to. Other threads wait on the same clock, which shows when time may
 * move and when a waiter that is ready must go first.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmox::platform {
namespace {

using namespace std::chrono_literals;

// Reads the real steady clock, which a ManualClock does not change, so a test can bound what
// simulated time costs.
auto RealNow() {
  return std::chrono::steady_clock::now();
}

TEST(ManualClock, BlockedTimeOutJumpsToItsDeadlineInsteadOfWaiting) {
  ManualClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  const TimePoint start = clock.Now();
  const auto real_start = RealNow();

  std::unique_lock lock(mutex);
  // The predicate stays false, so only the deadline can end this wait. Its 10 s and the 45 s sleep
  // make the 55 s expected below.
  EXPECT_FALSE(clock.WaitFor(lock, cv, 10s, [] { return false; }));
  clock.SleepFor(45s);

  EXPECT_EQ(clock.Now() - start, 55s) << "time lands on each deadline exactly";
  EXPECT_LT(RealNow() - real_start, 2s) << "55 s of clock time should cost milliseconds";
  EXPECT_TRUE(lock.owns_lock());
}

TEST(ManualClock, TimeMovesAsSoonAsEveryThreadWaits) {
  // Another thread of the process waits on the clock for ever.
  ManualClock clock;
  std::mutex mutex;
  std::condition_variable idle_cv;
  bool stop = false;
  std::thread idle([&] {
    std::unique_lock lock(mutex);
    // An infinite wait has no deadline to jump to, so this thread must neither hold time back nor
    // push it on.
    clock.WaitFor(lock, idle_cv, kInfinite, [&] { return stop; });
  });
  // Short pacing sleeps, as an upgrade makes between frames: each one costs
  // a look at the threads, not a grace of real time.
  constexpr int kSleeps = 200;
  const TimePoint start = clock.Now();
  const auto real_start = RealNow();
  for (int i = 0; i < kSleeps; ++i) clock.SleepFor(1ms);
  // Taken before the idle thread is stopped, so waking and joining it do not count.
  const auto real = RealNow() - real_start;
  {
    std::lock_guard lock(mutex);
    // Set under the mutex, so the change cannot fall between the idle thread's check of the
    // predicate and its wait, where the notification would be lost.
    stop = true;
  }
  idle_cv.notify_all();
  idle.join();
  EXPECT_EQ(clock.Now() - start, Millis(kSleeps));
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr auto kBound = 4000ms;  // the sanitizers slow each look at the threads
#else
  // Allows 4 ms of real time for each of the 200 sleeps.
  constexpr auto kBound = 800ms;
#endif
  EXPECT_LT(real, kBound) << "200 sleeps should cost next to no real time";
}

TEST(ManualClock, ReplyFromAnotherThreadWinsOverTheTimeOut) {
  ManualClock clock;
  // The responder waits through CurrentClock(), so the override must make that the clock this
  // thread waits on.
  ScopedClockOverride scoped(clock);
  std::mutex mutex;
  std::condition_variable cv;
  int requests = 0, replies = 0;
  constexpr int kRounds = 50;

  // The responder waits through the clock too, as the device threads do.
  std::thread responder([&] {
    std::unique_lock lock(mutex);
    for (int served = 0; served < kRounds; ++served) {
      CurrentClock().WaitFor(lock, cv, kInfinite, [&] { return requests > served; });
      ++replies;
      cv.notify_all();
    }
  });

  const TimePoint start = clock.Now();
  {
    std::unique_lock lock(mutex);
    for (int round = 1; round <= kRounds; ++round) {
      ++requests;
      cv.notify_all();
      ASSERT_TRUE(clock.WaitFor(lock, cv, 10s, [&] { return replies == round; }))
          << "round " << round << " timed out although the responder was ready";
    }
  }
  responder.join();
  // One wait run to its deadline would alone add 10 s, so a smaller total rules out a time-out in
  // all 50 rounds.
  EXPECT_LT(clock.Now() - start, 10s);
}

TEST(ManualClock, WaitersWakeInDeadlineOrderAtTheirOwnDeadlines) {
  ManualClock clock;
  const TimePoint start = clock.Now();
  std::mutex mutex;
  std::vector<std::pair<int, TimePoint>> woken;
  auto sleeper = [&](int seconds) {
    clock.SleepFor(std::chrono::seconds(seconds));
    std::lock_guard guard(mutex);
    woken.emplace_back(seconds, clock.Now());
  };
  std::vector<std::thread> threads;
  // Started out of order, so the order of starting cannot pass for the order of deadlines.
  for (int seconds : {5, 1, 3}) threads.emplace_back(sleeper, seconds);
  for (auto& t : threads) t.join();

  ASSERT_EQ(woken.size(), 3u);
  for (std::size_t i = 0; i < woken.size(); ++i) {
    EXPECT_EQ(woken[i].first, std::vector<int>({1, 3, 5})[i]);
    EXPECT_EQ(woken[i].second - start, std::chrono::seconds(woken[i].first));
  }
}

TEST(ManualClock, WithoutAutoAdvanceTimeMovesOnlyByAdvance) {
  ManualClock clock(/*auto_advance=*/false);
  std::atomic<bool> done{false};
  TimePoint woke_at{};
  const TimePoint start = clock.Now();
  std::thread waiter([&] {
    clock.SleepFor(100ms);
    woke_at = clock.Now();
    // Set after woke_at, so the loop below stops advancing only once the waking time is stored.
    done = true;
  });
  while (!done) {
    clock.Advance(10ms);
    std::this_thread::sleep_for(1ms);
  }
  waiter.join();
  EXPECT_GE(woke_at - start, 100ms) << "the sleep must not end before its deadline";
}

TEST(ClockOverride, InstallsAndRestoresTheCurrentClock) {
  EXPECT_EQ(&CurrentClock(), &SystemClock());
  ManualClock outer, inner;
  {
    ScopedClockOverride a(outer);
    EXPECT_EQ(&CurrentClock(), &outer);
    {
      // Nested overrides end in reverse order, and each must bring back the clock it found, here
      // outer, not the system clock.
      ScopedClockOverride b(inner);
      EXPECT_EQ(&CurrentClock(), &inner);
    }
    EXPECT_EQ(&CurrentClock(), &outer);
  }
  EXPECT_EQ(&CurrentClock(), &SystemClock());
}

TEST(SystemClock, WaitReturnsThePredicate) {
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  EXPECT_TRUE(SystemClock().WaitFor(lock, cv, kInfinite, [] { return true; }));
  EXPECT_FALSE(SystemClock().WaitFor(lock, cv, 0ms, [] { return false; }));
  EXPECT_FALSE(SystemClock().WaitFor(lock, cv, 1ms, [] { return false; }));
}

}  // namespace
}  // namespace velmox::platform
