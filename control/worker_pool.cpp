// WorkerPool: tracked worker threads with a shared stop event.
#include "control/worker_pool.h"

#include <array>

#include "platform/worker_guard.h"

namespace velmox::control {

WorkerPool::~WorkerPool() {
  StopAndJoin();
}

bool WorkerPool::Start(std::function<void()> body, std::function<void()> failed) {
  std::lock_guard lock(mutex_);
  // StopAndJoin sets the stop before it takes this lock, so a start either lands in the list it
  // joins or is refused here.
  if (stop_.IsSet()) return false;
  ReapLocked();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Counted before the thread exists, so the worker's own decrement can't come first.
  running_.fetch_add(1);
  try {
    threads_.push_back(
        Entry{std::thread([this, body = std::move(body), failed = std::move(failed), done] {
                platform::RunGuarded("a session worker", body, failed);
                running_.fetch_sub(1);
                // Set last, so the join in ReapLocked has almost nothing left to wait for.
                done->store(true);
              }),
              done});
  } catch (...) {
    running_.fetch_sub(1);
    return false;
  }
  return true;
}

void WorkerPool::ReapLocked() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerPool::Stop() {
  stop_.Set();
}

void WorkerPool::StopAndJoin() {
  Stop();
  std::list<Entry> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  // Joined without the lock, so a worker that calls Start meanwhile gets false instead of a
  // deadlock.
  for (Entry& entry : threads) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

bool WorkerPool::SleepFor(platform::Millis duration) {
  return !stop_.Wait(duration);
}

bool WorkerPool::WaitFor(platform::Event& event, platform::Millis timeout) {
  std::array<platform::Waitable*, 2> objects{&event, &stop_};
  // Index 0 is the event; a stop or a timeout gives false.
  return platform::WaitAny(objects, timeout) == 0;
}

}  // namespace velmox::control
