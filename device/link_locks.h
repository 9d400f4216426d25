// The small lock helpers of the device link: the ranks of the device layer's
// locks and their debug-build order check, a recursive lock that records its
// owner thread and depth (for the upgrade stall log), a scoped acquisition that
// gives up when a cancel event is signalled, and the reader pause.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/lock_order.h"
#include "platform/sync.h"

namespace velmox::device {

// The order of the device layer's locks, outer first: a thread may take one
// only while every other ranked lock it holds has a lower rank (re-entering a
// recursive lock it holds is fine). The ranks share one scale with the
// session's locks (control/lock_order.h, ranks below 100): the worker mutex
// sits between the session's recovery lock and its device list; every other
// lock here comes after all of the session's.
enum class LinkLockRank : int {
  kWorkerEpoch = 20,        // process-wide worker mutex (WorkerEpochGuard)
  kFwProbe = 90,            // process-wide firmware-model probe
  kUpgradeOperation = 100,  // the upgrade engine's operation
  kState = 110,             // link: state
  kCommand = 120,           // link: command
  kSyncRead = 130,          // link: synchronous read
  kReadControl = 140,       // link: read control (reader thread vs. reads)
  kSend = 150,              // link: send (HID handle)
  kProcessQueue = 160,      // link: process queue (reader -> report thread)
  kParser = 170,            // link: parser and reply decoders
  kResponseQueue = 180,     // link: response queue
  kHandshake = 190,         // process-wide handshake snapshot
  kCommandQueue = 200,      // link: command queue
  kCompletion = 210,        // link: completion of the queued write
  kOwnWrites = 215,         // link: the tool's own writes of reported values
  kTrace = 220,             // link: HID trace ring
  kA2B = 230,               // link: A2B block
  kParams = 240,            // link: model parameters
  kLogin = 250,             // link: login data
  kUpgradeReadyPath = 260,  // the upgrade engine's ready path
  kRegistry = 270,          // process-wide device registry
  kArchiveExtractor = 280,  // process-wide archive extractor slot
  kLogSink = 290,           // process-wide device log sink
};

constexpr const char* LinkLockName(LinkLockRank rank) {
  switch (rank) {
    case LinkLockRank::kWorkerEpoch:
      return "worker mutex";
    case LinkLockRank::kFwProbe:
      return "firmware probe lock";
    case LinkLockRank::kUpgradeOperation:
      return "upgrade operation lock";
    case LinkLockRank::kState:
      return "state lock";
    case LinkLockRank::kCommand:
      return "command lock";
    case LinkLockRank::kSyncRead:
      return "sync_read lock";
    case LinkLockRank::kReadControl:
      return "read control lock";
    case LinkLockRank::kSend:
      return "send lock";
    case LinkLockRank::kProcessQueue:
      return "process queue lock";
    case LinkLockRank::kParser:
      return "parser lock";
    case LinkLockRank::kResponseQueue:
      return "response queue lock";
    case LinkLockRank::kHandshake:
      return "handshake mutex";
    case LinkLockRank::kCommandQueue:
      return "queue lock";
    case LinkLockRank::kCompletion:
      return "completion lock";
    case LinkLockRank::kOwnWrites:
      return "own writes lock";
    case LinkLockRank::kTrace:
      return "trace lock";
    case LinkLockRank::kA2B:
      return "A2B lock";
    case LinkLockRank::kParams:
      return "parameter lock";
    case LinkLockRank::kLogin:
      return "login lock";
    case LinkLockRank::kUpgradeReadyPath:
      return "upgrade ready-path lock";
    case LinkLockRank::kRegistry:
      return "device registry lock";
    case LinkLockRank::kArchiveExtractor:
      return "archive extractor lock";
    case LinkLockRank::kLogSink:
      return "device log sink lock";
  }
  return "device lock";
}

#ifdef NDEBUG
// Release builds: the lock itself, nothing added.
template <class Mutex, LinkLockRank kRank>
using RankedLock = Mutex;
#else
// Debug builds: `Mutex` with its acquisitions checked against the rank order;
// a violation prints both locks and aborts. try_lock cannot deadlock, so it
// is recorded but not checked.
template <class Mutex, LinkLockRank kRank>
class RankedLock : public Mutex {
 public:
  void lock() {
    platform::lock_order::BeforeLock(this, static_cast<int>(kRank), LinkLockName(kRank));
    Mutex::lock();
    platform::lock_order::AfterLock(this, static_cast<int>(kRank), LinkLockName(kRank));
  }
  bool try_lock() {
    if (!Mutex::try_lock()) return false;
    platform::lock_order::AfterLock(this, static_cast<int>(kRank), LinkLockName(kRank));
    return true;
  }
  // For acquisitions that wait by trying (CancellableLock).
  void check_order() const {
    platform::lock_order::BeforeLock(this, static_cast<int>(kRank), LinkLockName(kRank));
  }
  void unlock() {
    platform::lock_order::AfterUnlock(this);
    Mutex::unlock();
  }
};
#endif

// A recursive lock that knows which thread holds it and how deeply.
class OwnedMutex {
 public:
  void lock() {
    mutex_.lock();
    if (depth_.fetch_add(1) == 0) owner_.store(std::this_thread::get_id());
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    if (depth_.fetch_add(1) == 0) owner_.store(std::this_thread::get_id());
    return true;
  }
  void unlock() {
    if (depth_.fetch_sub(1) == 1) owner_.store(std::thread::id{});
    mutex_.unlock();
  }
  std::thread::id owner() const { return owner_.load(); }
  int depth() const { return depth_.load(); }

 private:
  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  std::atomic<int> depth_{0};
};

// Takes `mutex` unless `cancel` is signalled first: without a cancel event it
// simply locks; with one it tries, and between tries waits up to 10 ms on the
// event. held() tells whether the lock was taken. Without a mutex nothing is
// held.
template <class Mutex>
class CancellableLock {
 public:
  CancellableLock(Mutex* mutex, platform::Event* cancel) {
    if (mutex == nullptr) return;
    if constexpr (requires { mutex->check_order(); }) mutex->check_order();
    if (cancel == nullptr) {
      mutex->lock();
      mutex_ = mutex;
      return;
    }
    while (!cancel->IsSet()) {
      if (mutex->try_lock()) {
        if (cancel->IsSet()) {
          mutex->unlock();
          return;
        }
        mutex_ = mutex;
        return;
      }
      if (cancel->Wait(platform::Millis(10))) return;
    }
  }
  ~CancellableLock() {
    if (mutex_ != nullptr) mutex_->unlock();
  }
  CancellableLock(const CancellableLock&) = delete;
  CancellableLock& operator=(const CancellableLock&) = delete;

  bool held() const { return mutex_ != nullptr; }

 private:
  Mutex* mutex_ = nullptr;
};

// Keeps the reader thread from starting new reads while it lives.
class ReaderPause {
 public:
  explicit ReaderPause(std::atomic<int>& counter) : counter_(counter) { counter_.fetch_add(1); }
  ~ReaderPause() { counter_.fetch_sub(1); }
  ReaderPause(const ReaderPause&) = delete;
  ReaderPause& operator=(const ReaderPause&) = delete;

 private:
  std::atomic<int>& counter_;
};

}  // namespace velmox::device
