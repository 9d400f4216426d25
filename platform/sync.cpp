// Events, semaphores and wait-any over one process-wide lock, so a wait on
// several objects needs no lock ordering; each waiting thread has its own
// condition variable and only the waiters of a signalled object are woken.
#include "platform/sync.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace velmox::platform {
namespace sync_internal {

// Events and semaphores keep their state in shared objects, and single and multiple waits run
// through one function that checks, sleeps and consumes under the one mutex. A thread that must
// sleep adds its condition variable to each object's waiter list; a set or release changes the
// state and then notifies that list. The waiter looks again for a ready object, takes its signal
// and returns its index.
std::mutex& SyncMutex() {
  static std::mutex mutex;
  return mutex;
}

// What an event and a semaphore share. Every member requires SyncMutex().
struct SyncState {
  virtual ~SyncState() = default;
  virtual bool Ready() const = 0;
  // Takes the signal a satisfied wait consumes (auto-reset, one count).
  virtual void Consume() = 0;

  void WakeWaiters() {
    for (std::condition_variable* cv : waiters) cv->notify_all();
  }

  // Points at condition variables on the stacks of waiting threads, so each wait must remove its
  // own entries before it returns.
  std::vector<std::condition_variable*> waiters;
};

}  // namespace sync_internal

using sync_internal::SyncMutex;
using sync_internal::SyncState;

struct Event::State : SyncState {
  State(bool manual, bool set) : manual_reset(manual), signalled(set) {}
  bool Ready() const override { return signalled; }
  // A set wakes all waiters, but with auto-reset the first to get the mutex clears the signal and
  // the others find nothing ready.
  void Consume() override {
    if (!manual_reset) signalled = false;
  }
  const bool manual_reset;
  bool signalled;
};

struct Semaphore::State : SyncState {
  State(long initial, long max) : count(initial), maximum(max) {}
  bool Ready() const override { return count > 0; }
  void Consume() override { --count; }
  long count;
  const long maximum;
};

namespace {

// Gives null for a null pointer or another kind of object; such an entry keeps its place in the
// list but is never ready.
std::shared_ptr<SyncState> StateOf(Waitable* object) {
  if (auto* event = dynamic_cast<Event*>(object)) return event->state_;
  if (auto* semaphore = dynamic_cast<Semaphore*>(object)) return semaphore->state_;
  return nullptr;
}

// Requires SyncMutex(). The index of the first ready object, or -1.
int FirstReady(const std::vector<std::shared_ptr<SyncState>>& states) {
  // The lowest index wins: with objects 1 and 2 ready the result is 1, and object 2 keeps its
  // signal.
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (states[i] && states[i]->Ready()) return static_cast<int>(i);
  }
  return -1;
}

int WaitOnStates(const std::vector<std::shared_ptr<SyncState>>& states, Millis timeout) {
  std::unique_lock lock(SyncMutex());
  int ready = FirstReady(states);
  // A zero timeout only polls, without registering as a waiter.
  if (ready < 0 && timeout != Millis::zero()) {
    std::condition_variable cv;
    for (const auto& state : states) {
      if (state) state->waiters.push_back(&cv);
    }
    // The predicate stores the index it finds, so ready is still -1 after a timeout with nothing
    // signalled.
    CurrentClock().WaitFor(lock, cv, timeout, [&] { return (ready = FirstReady(states)) >= 0; });
    for (const auto& state : states) {
      if (!state) continue;
      auto& list = state->waiters;
      // Removes one entry per pass, which matches the one added, so an object listed twice is
      // cleaned up fully.
      list.erase(std::find(list.begin(), list.end(), &cv));
    }
  }
  // Still under the lock that found the object ready, so no other thread can take the same signal
  // first.
  if (ready >= 0) states[static_cast<std::size_t>(ready)]->Consume();
  return ready;
}

}  // namespace

Event::Event(bool manual_reset, bool initially_set)
    : state_(std::make_shared<State>(manual_reset, initially_set)) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard guard(SyncMutex());
  state_->signalled = true;
  state_->WakeWaiters();
}

void Event::Reset() {
  std::lock_guard guard(SyncMutex());
  state_->signalled = false;
}

bool Event::Wait(Millis timeout) {
  return WaitOnStates({state_}, timeout) == 0;
}

bool Event::IsSet() const {
  std::lock_guard guard(SyncMutex());
  return state_->signalled;
}

// Keeps the count within 0 and the maximum: 7 of at most 5 starts at 5, and a negative maximum
// counts as 0.
Semaphore::Semaphore(long initial, long maximum)
    : state_(std::make_shared<State>(std::clamp(initial, 0L, std::max(maximum, 0L)),
                                     std::max(maximum, 0L))) {}

Semaphore::~Semaphore() = default;

bool Semaphore::Release(long count) {
  std::lock_guard guard(SyncMutex());
  // All or nothing: with count 2 and maximum 5, releasing 4 exceeds the 3 left and changes
  // nothing. Subtracting avoids the overflow that adding to the count could cause.
  if (count <= 0 || count > state_->maximum - state_->count) return false;
  state_->count += count;
  state_->WakeWaiters();
  return true;
}

bool Semaphore::Wait(Millis timeout) {
  return WaitOnStates({state_}, timeout) == 0;
}

// Takes all remaining counts at once and returns how many there were; nobody is woken, as nothing
// becomes ready.
long Semaphore::Drain() {
  std::lock_guard guard(SyncMutex());
  return std::exchange(state_->count, 0);
}

int WaitAny(std::span<Waitable* const> objects, Millis timeout) {
  std::vector<std::shared_ptr<SyncState>> states;
  states.reserve(objects.size());
  // The shared pointers keep each state alive through the wait, even if its owner is destroyed
  // meanwhile.
  for (Waitable* object : objects) states.push_back(StateOf(object));
  return WaitOnStates(states, timeout);
}

}  // namespace velmox::platform
