// The device layer's thread object and the process-wide staleness counter of
// device workers (WorkerEpoch) with the guard under which workers apply their
// results.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "device/link_locks.h"

namespace velmox::device {

// The process-wide worker mutex of WorkerEpochGuard.
using WorkerMutexType = RankedLock<std::recursive_mutex, LinkLockRank::kWorkerEpoch>;

// A started thread that is joined, at the latest, when the object goes. No
// exception leaves it (platform::RunGuarded): one that escapes its body is
// logged and, when given, `failed` tells the job's failure.
class WorkerThread {
 public:
  using Callback = void (*)(void* argument);

  WorkerThread() = default;
  // Starts a thread that calls callback(argument).
  WorkerThread(Callback callback, void* argument);
  // Starts a thread that runs `body`, then `failed` when an exception ended
  // `body`.
  explicit WorkerThread(std::function<void()> body, std::function<void()> failed = nullptr);
  ~WorkerThread();
  WorkerThread(WorkerThread&&) noexcept = default;
  WorkerThread& operator=(WorkerThread&& other) noexcept;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Waits for the thread without time-out; does nothing when it was never
  // started or was joined before. Not from the thread itself.
  void Join();
  bool started() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

// The current value of the counter; starts at 1, so 0 is never current.
std::uint32_t CurrentWorkerEpoch();
bool IsWorkerEpochCurrent(std::uint32_t epoch);

// Moves the counter on under the worker mutex, so it waits for every worker
// that is applying a result under a guard. Logs "InvalidateWorkerEpoch => %u".
void InvalidateWorkerEpoch();

// Holds the process-wide worker mutex for its lifetime and records whether the
// given epoch was current when it was taken. Lock order: inside the
// factory-reset recovery lock (the state lock of the manager's link). The
// mutex is recursive: a thread that holds a guard may take another one or
// invalidate the epoch (a model switch decided under a guard does both).
class WorkerEpochGuard {
 public:
  explicit WorkerEpochGuard(std::uint32_t epoch);
  ~WorkerEpochGuard() = default;
  WorkerEpochGuard(const WorkerEpochGuard&) = delete;
  WorkerEpochGuard& operator=(const WorkerEpochGuard&) = delete;

  bool is_current() const { return current_; }
  explicit operator bool() const { return current_; }

 private:
  std::unique_lock<WorkerMutexType> lock_;
  bool current_ = false;
};

}  // namespace velmox::device
