// The small lock helpers of the device link: a recursive lock that records its
// owner thread and depth (for the upgrade stall log), a scoped acquisition that
// gives up when a cancel event is signalled, and the reader pause.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/sync.h"

namespace velmox::device {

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
