// The order of the session's locks, checked in debug builds: a thread may
// take a lock only while every other lock it holds has a lower rank
// (re-entering a recursive lock it holds is fine). A violation logs both
// locks and aborts, so a test that takes locks in the wrong order fails even
// when the threads never actually deadlock.
#pragma once

#include <mutex>

namespace velmox::control {

// Outer first. The worker mutex (WorkerEpochGuard) comes after the recovery
// lock and before the device list; the device link's own locks and the
// device registry come after all of these. The ranks share one scale and one
// per-thread record with the device layer's (device/link_locks.h), so the
// order between the layers is checked too.
enum class LockRank : int {
  kRecovery = 10,
  kDeviceList = 30,
  kProbeGeneration = 35,
  kProfileCache = 40,
  kUnplugged = 45,
};

namespace lock_order {
// Debug builds: checks and records an acquisition; records a release.
void BeforeLock(const void* mutex, LockRank rank);
void AfterLock(const void* mutex, LockRank rank);
void AfterUnlock(const void* mutex);
}  // namespace lock_order

template <class Mutex>
class RankedMutex {
 public:
  explicit RankedMutex(LockRank rank) : rank_(rank) {}
  RankedMutex(const RankedMutex&) = delete;
  RankedMutex& operator=(const RankedMutex&) = delete;

  void lock() {
    lock_order::BeforeLock(this, rank_);
    mutex_.lock();
    lock_order::AfterLock(this, rank_);
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    lock_order::AfterLock(this, rank_);
    return true;
  }
  void unlock() {
    lock_order::AfterUnlock(this);
    mutex_.unlock();
  }

 private:
  Mutex mutex_;
  LockRank rank_;
};

}  // namespace velmox::control
