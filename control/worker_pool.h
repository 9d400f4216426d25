// The controller's worker threads: every worker is started here, so the
// controller can stop and join all of them before it goes (no worker ever
// outlives the object whose pointer it holds).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/sync.h"

namespace velmox::control {

class WorkerPool {
 public:
  WorkerPool() = default;
  // Joins what still runs (callers stop the workers first).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts `body` on a new thread; false (nothing started) once Stop() ran.
  // Finished threads are joined here. Any thread. No exception leaves the
  // thread (platform::RunGuarded): when one ends `body`, `failed` tells the
  // job's failure.
  bool Start(std::function<void()> body, std::function<void()> failed = nullptr);
  // Signals the stop event: waits through SleepFor() and WaitFor() end early.
  void Stop();
  // Stop(), then joins every thread. Not from a worker.
  void StopAndJoin();
  bool stopping() const { return stop_.IsSet(); }
  // Set by Stop(); waits that take a cancel event use it.
  platform::Event* stop_event() { return &stop_; }
  // Sleeps `duration` of CurrentClock() time; false when stopped meanwhile.
  bool SleepFor(platform::Millis duration);
  // Waits for `event` or the stop; true when the event came.
  bool WaitFor(platform::Event& event, platform::Millis timeout = platform::kInfinite);
  // Workers still running (tests).
  int running() const { return running_.load(); }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void ReapLocked();

  platform::Event stop_{true, false};
  std::mutex mutex_;
  std::list<Entry> threads_;
  std::atomic<int> running_{0};
};

}  // namespace velmox::control
