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
// still false re-checks it for a grace period of real time. When during that
// period no thread started, ended or advanced a wait on this clock, the
// process used little CPU, and no other thread of the process is running or
// waiting for a CPU (so none is computing, starting up or about to deliver a
// reply on a loaded machine), nothing is moving and time jumps to the
// earliest deadline of all waiters (never past it, so the waiter due first
// wakes first). A process that stays busy
// for kBusyLimit lets time jump anyway, so a spinning thread cannot stop the
// clock. Sanitizers slow other threads down, so the grace grows with them.
namespace {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VELMOX_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VELMOX_SLOW_BUILD 1
#endif
#endif
#ifdef VELMOX_SLOW_BUILD
constexpr std::chrono::nanoseconds kGrace = std::chrono::milliseconds(20);
#else
constexpr std::chrono::nanoseconds kGrace = std::chrono::milliseconds(4);
#endif
constexpr std::chrono::nanoseconds kBusyLimit = std::chrono::milliseconds(500);
// Upper bound of one real-time wait slice: a wake-up lost between a waiter's
// deadline check and its wait costs at most this long.
constexpr auto kSlice = std::chrono::milliseconds(1);

// True when a thread of this process other than the caller is running or
// runnable (state "R" in /proc).
bool OtherThreadRunnable() {
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  bool runnable = false;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == self) continue;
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
    if (end_of_name && end_of_name[1] == ' ' && end_of_name[2] == 'R') {
      runnable = true;
      break;
    }
  }
  closedir(tasks);
  return runnable;
}

std::chrono::nanoseconds ProcessCpuTime() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
}  // namespace

struct ManualClock::State {
  struct Waiter {
    std::optional<TimePoint> deadline;
    std::condition_variable* cv;
  };

  mutable std::mutex mutex;
  // Starts well after zero, as a machine's uptime would, so code that keeps
  // "0" as "never" behaves as on a real machine.
  TimePoint now = TimePoint{} + std::chrono::hours(24);
  // Bumped whenever a wait starts or ends or time moves: "something happened".
  std::uint64_t activity = 0;
  std::list<Waiter> waiters;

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
    self = state->waiters.insert(state->waiters.end(), {deadline, &cv});
    seen_activity = ++state->activity;
  }
  const std::optional<TimePoint> deadline = self->deadline;
  auto quiet_since = std::chrono::steady_clock::now();
  auto busy_since = quiet_since;
  auto cpu_at_quiet = ProcessCpuTime();

  auto finish = [&](bool result) {
    std::lock_guard guard(state->mutex);
    state->waiters.erase(self);
    ++state->activity;
    return result;
  };

  for (;;) {
    if (done()) return finish(true);
    if (deadline && Now() >= *deadline) return finish(false);
    cv.wait_for(lock, kSlice);
    if (done()) return finish(true);
    if (!auto_advance_) continue;

    const auto real_now = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration quiet_for;
    {
      std::lock_guard guard(state->mutex);
      if (state->activity != seen_activity) {
        seen_activity = state->activity;
        quiet_since = busy_since = real_now;
        cpu_at_quiet = ProcessCpuTime();
        continue;
      }
      quiet_for = real_now - quiet_since;
      if (quiet_for < kGrace) continue;
    }
    // Look at the other threads holding neither lock: a thread blocked on
    // one of them would look idle although this thread is what holds it up.
    lock.unlock();
    const auto cpu_now = ProcessCpuTime();
    const bool busy = cpu_now - cpu_at_quiet > quiet_for / 2 || OtherThreadRunnable();
    lock.lock();
    if (done()) return finish(true);
    if (busy && real_now - busy_since < kBusyLimit) {
      quiet_since = real_now;
      cpu_at_quiet = cpu_now;
      continue;
    }
    std::lock_guard guard(state->mutex);
    if (state->activity == seen_activity) {
      std::optional<TimePoint> earliest;
      for (const State::Waiter& waiter : state->waiters) {
        if (waiter.deadline && (!earliest || *waiter.deadline < *earliest)) {
          earliest = waiter.deadline;
        }
      }
      if (earliest) state->AdvanceTo(*earliest);
    }
    seen_activity = state->activity;
    quiet_since = busy_since = std::chrono::steady_clock::now();
    cpu_at_quiet = ProcessCpuTime();
  }
}

}  // namespace velmox::platform
