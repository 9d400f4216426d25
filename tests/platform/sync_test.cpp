/*
 * Tests the events, the semaphore and WaitAny, both from a single thread and with several
 * competing ones. The fixture puts a ManualClock in place of the real one, so a wait of many
 * seconds can time out without taking that long. Zero-length waits serve as polls: they show
 * whether an object is signalled and, for auto-reset events and semaphores, use that signal up.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace velmox::platform {
namespace {

using namespace std::chrono_literals;

class SyncTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  // Declared after clock_ because it refers to it: members are destroyed in reverse order, so the
  // override ends while the clock still exists.
  ScopedClockOverride scoped_{clock_};
};

TEST_F(SyncTest, EventResetModes) {
  Event manual(/*manual_reset=*/true);
  EXPECT_FALSE(manual.Wait(0ms));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0ms));
  EXPECT_TRUE(manual.Wait(0ms)) << "a manual-reset event stays set for every waiter";
  manual.Reset();
  EXPECT_FALSE(manual.IsSet());

  Event automatic(/*manual_reset=*/false, /*initially_set=*/true);
  EXPECT_TRUE(automatic.Wait(0ms));
  EXPECT_FALSE(automatic.IsSet()) << "the satisfied wait consumed the signal";
  EXPECT_FALSE(automatic.Wait(0ms));
}

TEST_F(SyncTest, WaitTimesOutOnTheClockWithoutRealDelay) {
  Event event(true);
  const TimePoint start = clock_.Now();
  const auto real_start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(30s));
  // The timed-out wait must move the manual clock by exactly its timeout.
  EXPECT_EQ(clock_.Now() - start, 30s);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, 2s);
}

TEST_F(SyncTest, OneSetOfAnAutoResetEventReleasesExactlyOneWaiter) {
  Event event(/*manual_reset=*/false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(5s)) ++woken;
    });
  }
  // Set may run before a thread has begun to wait; the signal then stays stored until one takes
  // it.
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 1);
  EXPECT_FALSE(event.IsSet());
}

TEST_F(SyncTest, SemaphoreCountsUpToItsMaximumAndDrains) {
  Semaphore semaphore(1, 3);
  EXPECT_TRUE(semaphore.Release(2));
  // The count is 1 + 2 = 3, already the maximum. A refused release adds nothing, so after one wait
  // Drain finds 2.
  EXPECT_FALSE(semaphore.Release(1)) << "4 would pass the maximum of 3";
  EXPECT_FALSE(semaphore.Release(0));
  EXPECT_TRUE(semaphore.Wait(0ms));
  EXPECT_EQ(semaphore.Drain(), 2) << "the failed release must not have added anything";
  EXPECT_EQ(semaphore.Drain(), 0);
  EXPECT_FALSE(semaphore.Wait(1s));
}

TEST_F(SyncTest, SemaphoreHandsEveryCountToExactlyOneTaker) {
  constexpr int kPerProducer = 500;
  // The maximum lies far above the 1000 releases made here, so none can be refused for lack of
  // room.
  Semaphore semaphore(0, 1 << 20);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerProducer; ++i) semaphore.Release();
    });
  }
  for (int c = 0; c < 2; ++c) {
    // Both takers can pass the check with one count left; the loser's wait then ends by timeout.
    threads.emplace_back([&] {
      while (taken < 2 * kPerProducer && semaphore.Wait(10s)) ++taken;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken, 2 * kPerProducer);
  EXPECT_EQ(semaphore.Drain(), 0);
}

TEST_F(SyncTest, WaitAnyReturnsTheFirstSignalledObjectAndConsumesOnlyIt) {
  Event quit(/*manual_reset=*/true);
  Semaphore work(0, 10);
  Event wake(/*manual_reset=*/false);
  // Position is priority: quit comes first, so it wins over pending work once set.
  std::array<Waitable*, 3> objects{&quit, &work, &wake};

  EXPECT_EQ(WaitAny(objects, 2s), -1);
  work.Release(1);
  wake.Set();
  EXPECT_EQ(WaitAny(objects, 0ms), 1) << "the lowest signalled index wins";
  EXPECT_EQ(WaitAny(objects, 0ms), 2) << "the semaphore's only count was consumed";
  EXPECT_EQ(WaitAny(objects, 0ms), -1);
  quit.Set();
  EXPECT_EQ(WaitAny(objects, 0ms), 0);
  EXPECT_EQ(WaitAny(objects, 0ms), 0) << "manual reset: still set";
}

TEST_F(SyncTest, WaitAnyWakesWhenAnotherThreadSignals) {
  Event a(false), b(false);
  std::array<Waitable*, 2> objects{&a, &b};
  const TimePoint start = clock_.Now();
  std::thread signaller([&] { b.Set(); });
  EXPECT_EQ(WaitAny(objects, 10s), 1);
  signaller.join();
  // A wait that ran into its timeout would have moved the clock by the full 10 s.
  EXPECT_LT(clock_.Now() - start, 10s);
}

}  // namespace
}  // namespace velmox::platform
