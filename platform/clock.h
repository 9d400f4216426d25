// The clock every wait and sleep of the project goes through, so tests can
// replace it and run 10 s to 45 s time-outs in milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace velmox::platform {

using Millis = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// A time-out meaning "wait for ever" (Win32's INFINITE).
inline constexpr Millis kInfinite{-1};

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic now on this clock.
  virtual TimePoint Now() const = 0;

  // Blocks the calling thread for `duration` of this clock's time.
  virtual void SleepFor(Millis duration) = 0;

  // Waits on `cv` until `done()` holds or `timeout` of this clock's time has
  // passed (kInfinite: no time-out). `lock` is held on entry and on return,
  // and `done` is evaluated with it held. Returns the last value of done().
  virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                       Millis timeout, const std::function<bool()>& done) = 0;

  // Milliseconds since this clock's epoch (GetTickCount64).
  std::uint64_t TickCount() const;
};

// The real monotonic clock.
Clock& SystemClock();

// The clock the project uses: SystemClock() unless a test installed another.
// Safe to call from any thread.
Clock& CurrentClock();

// Installs `clock` as CurrentClock() for the lifetime of this object (tests).
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(Clock& clock);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  Clock* previous_;
};

// A clock for tests whose time moves only when told to. With auto-advance on,
// a sleep or a wait that would block jumps time straight to its deadline, so
// a 10 s time-out costs no real time while replies that other threads deliver
// still arrive first (they are checked before time jumps).
//
// "Would block" means: every other thread of the process is waiting, on
// this clock or on anything else (no thread is running, waiting for a CPU
// or in an uninterruptible wait in /proc), on two looks in a row with no
// wait on this clock started, ended or moved time in between, and every
// waiter has looked at its predicate again since. When every other thread
// waits on this clock, time then jumps at once to the earliest deadline
// among all waiters; when some thread waits outside it (a real sleep, a
// plain condition variable, a pipe), the state must also have held for a
// millisecond. Waiters wake in deadline order and a test's length is its
// work. A thread that is woken, starts or computes counts as busy from that
// instant, so its reply still arrives first; a thread busy for 500 ms of
// real time lets time move anyway (a spinning thread cannot stop the
// clock). Tests that need exact control turn auto-advance off and call
// Advance().
// Time starts at 24 h (TickCount() 86400000).
class ManualClock : public Clock {
 public:
  explicit ManualClock(bool auto_advance = true);
  TimePoint Now() const override;
  void SleepFor(Millis duration) override;
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
               const std::function<bool()>& done) override;
  // Moves time forward and wakes every waiter whose deadline has come.
  void Advance(Millis duration);

 private:
  struct State;
  std::shared_ptr<State> state_;
  bool auto_advance_;
};

}  // namespace velmox::platform
