// The real clock, the process-wide clock switch and the test clock.
#include "platform/clock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <thread>
#include <vector>

namespace velmox::platform {

std::uint64_t Clock::TickCount() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<Millis>(Now().time_since_epoch()).count());
}

namespace {

class RealClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }

  void SleepFor(Millis duration) override {
    if (duration > Millis::zero()) std::this_thread::sleep_for(duration);
  }

  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
               const std::function<bool()>& done) override {
    if (timeout == kInfinite) {
      cv.wait(lock, done);
      return true;
    }
    return cv.wait_for(lock, std::max(timeout, Millis::zero()), done);
  }
};

std::atomic<Clock*> g_current_clock{nullptr};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

Clock& CurrentClock() {
  Clock* clock = g_current_clock.load(std::memory_order_acquire);
  return clock ? *clock : SystemClock();
}

ScopedClockOverride::ScopedClockOverride(Clock& clock)
    : previous_(g_current_clock.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClockOverride::~ScopedClockOverride() {
  g_current_clock.store(previous_, std::memory_order_release);
}

// How auto-advance tells "blocked" from "busy": a waiter whose predicate is
// still false looks at the other threads of the process at once. When none
// is running or waiting for a CPU (state "R" in /proc) nor in an
// uninterruptible wait ("D", a disk write), twice in a row, no wait on this
// clock started, ended or advanced meanwhile, and every waiter has looked
// at its predicate again since the last such finding (it is woken for
// that: a predicate that polls a flag nobody signals still sees it), and,
// when some thread waits outside this clock, all of that has held for
// kQuiet (a millisecond), every thread is waiting and time jumps to the
// earliest deadline of all waiters
// (never past it, so the waiter due first wakes first). A thread that is
// woken, starts or computes shows "R" from that instant, so its reply still
// wins. A process that stays busy for kBusyLimit lets time jump anyway, so
// a spinning thread cannot stop the clock.
namespace {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VELMOX_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VELMOX_SLOW_BUILD 1
#endif
#endif
// How long everything must have stayed waiting before time jumps: a thread
// that waits outside the clock for a moment (a test's pump loop polling in
// real time) still gets to act first.
#ifdef VELMOX_SLOW_BUILD
constexpr std::chrono::nanoseconds kQuiet = std::chrono::milliseconds(2);
#else
constexpr std::chrono::nanoseconds kQuiet = std::chrono::milliseconds(1);
#endif
constexpr std::chrono::nanoseconds kBusyLimit = std::chrono::milliseconds(500);
// Upper bound of one real-time wait slice: a wake-up lost between a waiter's
// deadline check and its wait costs at most this long.
constexpr auto kSlice = std::chrono::milliseconds(1);

// What a look at the other threads of the process found.
struct ThreadLook {
  bool busy = false;     // one is running or runnable ("R") or in "D"
  bool outside = false;  // one waits, but not on this clock
};

ThreadLook LookAtThreads(const std::vector<pid_t>& clock_waiters) {
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  ThreadLook look;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return look;
  while (dirent* entry = readdir(tasks)) {
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (entry->d_name[0] == '.' || tid == self) continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0) continue;
    buffer[n] = '\0';
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const char* end_of_name = std::strrchr(buffer, ')');
    if (!end_of_name || end_of_name[1] != ' ') continue;
    if (end_of_name[2] == 'R' || end_of_name[2] == 'D') {
      look.busy = true;
      break;
    }
    if (std::find(clock_waiters.begin(), clock_waiters.end(), tid) == clock_waiters.end()) {
      look.outside = true;
    }
  }
  closedir(tasks);
  return look;
}
}  // namespace

struct ManualClock::State {
  struct Waiter {
    std::optional<TimePoint> deadline;
    std::condition_variable* cv;
    pid_t tid = 0;
    // The last poke this waiter read before finding its predicate false.
    std::uint64_t checked = 0;
  };

  mutable std::mutex mutex;
  // Starts well after zero, as a machine's uptime would, so code that keeps
  // "0" as "never" behaves as on a real machine.
  TimePoint now = TimePoint{} + std::chrono::hours(24);
  // Bumped whenever a wait starts or ends or time moves: "something happened".
  std::uint64_t activity = 0;
  std::list<Waiter> waiters;
  // True while a waiter looks at the process's threads.
  bool looking = false;
  // Bumped (with every waiter woken) before time jumps: the jump waits until
  // every waiter has looked at its predicate again since, so one that polls
  // a flag nobody signals still sees it first.
  std::uint64_t poke = 0;

  // Requires `mutex`.
  void AdvanceTo(TimePoint target) {
    if (target <= now) return;
    now = target;
    ++activity;
    for (const Waiter& waiter : waiters) waiter.cv->notify_all();
  }
};

ManualClock::ManualClock(bool auto_advance)
    : state_(std::make_shared<State>()), auto_advance_(auto_advance) {}

TimePoint ManualClock::Now() const {
  std::lock_guard guard(state_->mutex);
  return state_->now;
}

void ManualClock::Advance(Millis duration) {
  std::lock_guard guard(state_->mutex);
  state_->AdvanceTo(state_->now + std::max(duration, Millis::zero()));
}

void ManualClock::SleepFor(Millis duration) {
  if (duration <= Millis::zero()) return;
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  WaitFor(lock, cv, duration, [] { return false; });
}

bool ManualClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          Millis timeout, const std::function<bool()>& done) {
  if (done()) return true;
  if (timeout != kInfinite && timeout <= Millis::zero()) return false;

  std::shared_ptr<State> state = state_;
  std::list<State::Waiter>::iterator self;
  std::uint64_t seen_activity;
  {
    std::lock_guard guard(state->mutex);
    std::optional<TimePoint> deadline;
    if (timeout != kInfinite) deadline = state->now + timeout;
    self = state->waiters.insert(state->waiters.end(),
                                 {deadline, &cv, static_cast<pid_t>(syscall(SYS_gettid))});
    seen_activity = ++state->activity;
  }
  const std::optional<TimePoint> deadline = self->deadline;
  auto busy_since = std::chrono::steady_clock::now();
  // Since when every look found everything waiting (nullopt: not so).
  std::optional<std::chrono::steady_clock::time_point> quiet_since;

  auto finish = [&](bool result) {
    std::lock_guard guard(state->mutex);
    state->waiters.erase(self);
    ++state->activity;
    return result;
  };

  for (;;) {
    std::uint64_t poke_seen;
    {
      std::lock_guard guard(state->mutex);
      poke_seen = state->poke;
    }
    if (done()) return finish(true);
    if (deadline && Now() >= *deadline) return finish(false);
    if (!auto_advance_) {
      cv.wait_for(lock, kSlice);
      continue;
    }
    // One waiter at a time looks at the threads; the others wait meanwhile,
    // so two waiters never see each other looking and take that for work.
    bool other_is_looking;
    std::vector<pid_t> clock_waiters;
    {
      std::lock_guard guard(state->mutex);
      self->checked = poke_seen;
      for (const State::Waiter& waiter : state->waiters) clock_waiters.push_back(waiter.tid);
      if (state->activity != seen_activity) {
        seen_activity = state->activity;
        busy_since = std::chrono::steady_clock::now();
      }
      other_is_looking = state->looking;
      state->looking = true;
    }
    if (other_is_looking) {
      cv.wait_for(lock, kSlice);
      continue;
    }
    // Look with the caller's lock released: a thread blocked on it would
    // look idle although this thread is what holds it up. Two looks in a
    // row: a thread that woke another and went back to waiting between two
    // reads of /proc is seen by the second.
    lock.unlock();
    ThreadLook look = LookAtThreads(clock_waiters);
    if (!look.busy) {
      const ThreadLook again = LookAtThreads(clock_waiters);
      look.busy = again.busy;
      look.outside = look.outside || again.outside;
    }
    const bool busy = look.busy;
    lock.lock();
    {
      std::lock_guard guard(state->mutex);
      poke_seen = state->poke;
    }
    const bool ready = done();  // never under the clock's own mutex
    enum class Next { kReturn, kWait, kLookAgain, kJumped } next;
    {
      std::lock_guard guard(state->mutex);
      state->looking = false;
      self->checked = poke_seen;
      const bool moved = state->activity != seen_activity;
      const bool spinning = std::chrono::steady_clock::now() - busy_since >= kBusyLimit;
      bool all_checked = true;
      for (const State::Waiter& waiter : state->waiters) {
        all_checked = all_checked && waiter.checked == state->poke;
      }
      const auto real_now = std::chrono::steady_clock::now();
      if (ready || moved || busy) quiet_since.reset();
      if (ready) {
        next = Next::kReturn;
      } else if (moved) {
        next = Next::kLookAgain;
      } else if (busy && !spinning) {
        next = Next::kWait;
      } else if (!all_checked && !spinning) {
        // Every waiter looks at its predicate once more before time moves.
        ++state->poke;
        for (const State::Waiter& waiter : state->waiters) {
          waiter.cv->notify_all();
        }
        next = Next::kWait;
      } else if (!spinning && look.outside && (!quiet_since || real_now - *quiet_since < kQuiet)) {
        // A thread waits outside the clock: give it a moment first.
        if (!quiet_since) quiet_since = real_now;
        next = Next::kWait;
      } else {
        quiet_since.reset();
        std::optional<TimePoint> earliest;
        for (const State::Waiter& waiter : state->waiters) {
          if (waiter.deadline && (!earliest || *waiter.deadline < *earliest)) {
            earliest = waiter.deadline;
          }
        }
        // Every waiter waiting for ever: nothing to jump to until a thread acts.
        next = earliest ? Next::kJumped : Next::kWait;
        if (earliest) state->AdvanceTo(*earliest);
        seen_activity = state->activity;
        busy_since = std::chrono::steady_clock::now();
      }
    }
    if (next == Next::kReturn) return finish(true);
    // Something is still going on: let it run, then look again.
    if (next == Next::kWait) cv.wait_for(lock, kSlice);
  }
}

}  // namespace velmox::platform
