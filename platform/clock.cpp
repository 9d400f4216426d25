// The real clock, the process-wide clock switch and the test clock.
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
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
// still false re-checks it for a grace period of real time; when no thread
// started, ended or advanced a wait on this clock during that period, nothing
// is moving and time jumps to the earliest deadline of all waiters (never past
// it, so the waiter due first wakes first). Sanitizers slow other threads
// down, so the grace grows with them.
namespace {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kGrace = std::chrono::milliseconds(15);
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr auto kGrace = std::chrono::milliseconds(15);
#else
constexpr auto kGrace = std::chrono::milliseconds(2);
#endif
#else
constexpr auto kGrace = std::chrono::milliseconds(2);
#endif
// Upper bound of one real-time wait slice: a wake-up lost between a waiter's
// deadline check and its wait costs at most this long.
constexpr auto kSlice = std::chrono::milliseconds(1);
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
    std::lock_guard guard(state->mutex);
    if (state->activity != seen_activity) {
      seen_activity = state->activity;
      quiet_since = real_now;
      continue;
    }
    if (real_now - quiet_since < kGrace) continue;
    std::optional<TimePoint> earliest;
    for (const State::Waiter& waiter : state->waiters) {
      if (waiter.deadline && (!earliest || *waiter.deadline < *earliest)) {
        earliest = waiter.deadline;
      }
    }
    if (earliest) state->AdvanceTo(*earliest);
    seen_activity = state->activity;
    quiet_since = real_now;
  }
}

}  // namespace velmox::platform
