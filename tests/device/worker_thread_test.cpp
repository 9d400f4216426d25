#include "device/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>

namespace velmox::device {
namespace {

TEST(WorkerEpoch, a_worker_started_before_an_invalidation_applies_nothing) {
  const std::uint32_t started = CurrentWorkerEpoch();
  EXPECT_NE(started, 0u);
  EXPECT_TRUE(IsWorkerEpochCurrent(started));
  {
    WorkerEpochGuard guard(started);
    EXPECT_TRUE(guard.is_current());
  }
  InvalidateWorkerEpoch();
  EXPECT_FALSE(IsWorkerEpochCurrent(started));
  {
    WorkerEpochGuard guard(started);
    EXPECT_FALSE(guard.is_current());
  }
  EXPECT_FALSE(WorkerEpochGuard(0).is_current()) << "0 is never a current epoch";
}

TEST(WorkerEpoch, an_invalidation_waits_for_a_worker_applying_its_result) {
  std::atomic<bool> invalidated{false};
  WorkerThread invalidator;
  {
    WorkerEpochGuard guard(CurrentWorkerEpoch());
    ASSERT_TRUE(guard.is_current());
    invalidator = WorkerThread([&] {
      InvalidateWorkerEpoch();
      invalidated = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(invalidated) << "the epoch cannot move while a guard applies a result";
  }
  invalidator.Join();
  EXPECT_TRUE(invalidated);
}

TEST(WorkerThread, runs_its_callback_and_joins_once) {
  int runs = 0;
  WorkerThread worker([](void* argument) { ++*static_cast<int*>(argument); }, &runs);
  EXPECT_TRUE(worker.started());
  worker.Join();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(worker.started());
  worker.Join();  // joined before: nothing to do
  WorkerThread never_started;
  never_started.Join();
}

// No exception leaves a worker: one that ends its body (here an allocation
// that failed, and an exception of another kind) runs the job's failure
// teller after the body's objects are gone, and a worker without one simply
// ends. The process goes on either way.
TEST(WorkerThread, an_exception_ends_the_body_and_the_job_tells_its_failure) {
  struct Held {
    std::atomic<bool>* alive;
    explicit Held(std::atomic<bool>* a) : alive(a) { *alive = true; }
    ~Held() { *alive = false; }
  };
  for (const bool allocation : {true, false}) {
    SCOPED_TRACE(allocation ? "std::bad_alloc" : "an int");
    std::atomic<bool> held{false};
    std::atomic<bool> held_when_told{true};
    std::atomic<int> told{0};
    WorkerThread worker(
        [&] {
          const Held object(&held);
          if (allocation) throw std::bad_alloc();
          throw 7;
        },
        [&] {
          held_when_told = held.load();
          ++told;
        });
    worker.Join();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(held_when_told) << "the body's objects went first";
  }
  WorkerThread untold([] { throw std::bad_alloc(); });
  untold.Join();
  WorkerThread callback([](void*) { throw std::bad_alloc(); }, nullptr);
  callback.Join();
  // A teller that throws too is dropped.
  WorkerThread both([] { throw std::bad_alloc(); }, [] { throw std::bad_alloc(); });
  both.Join();
}

}  // namespace
}  // namespace velmox::device
