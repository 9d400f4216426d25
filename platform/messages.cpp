// The handle registry and the per-thread message loops.
//
// Lock order: the registry's mutex, then one loop's mutex. No code holds two
// loops' mutexes at once, and no handler or record destructor runs while any
// of these mutexes is held.
#include "platform/messages.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmox::platform {
namespace {

// Win32's USER_TIMER_MINIMUM: shorter timers would flood the loop.
constexpr Millis kMinimumTimerElapse{10};
// How long a busy loop may keep the native events waiting: one frame.
constexpr Millis kNativeStarvationLimit{16};

class LoopImpl;

// A cross-thread SendMessage waiting for the owner thread.
struct SentCall {
  Message message;
  std::shared_ptr<LoopImpl> reply_to;  // the sender's loop; its mutex guards the rest
  LRESULT result = 0;
  bool done = false;
};

struct Timer {
  Millis elapse;
  TimePoint due;
};

using TimerKey = std::pair<std::uint64_t, std::uintptr_t>;  // window id, timer id

struct WindowEntry {
  MessageHandler* handler;
  std::shared_ptr<LoopImpl> loop;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, WindowEntry> windows;
  std::uint64_t next_id = 1;
};

// Never destroyed: threads may still post while static objects are torn down.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

enum class Step { kDispatched, kQuit, kIdle };

class LoopImpl final : public MessageLoop, public std::enable_shared_from_this<LoopImpl> {
 public:
  LoopImpl() = default;

  // Requires `mutex`. Makes every wait of this loop re-check its work.
  void WakeLocked() {
    ++changes;
    cv.notify_all();
    if (pump) pump->Wake();
  }

  // Runs the handler of `message`'s window if it is still one of ours.
  LRESULT Deliver(Message& message) {
    MessageHandler* handler = nullptr;
    {
      Registry& registry = TheRegistry();
      std::lock_guard guard(registry.mutex);
      auto it = registry.windows.find(message.hwnd.id);
      if (it != registry.windows.end() && it->second.loop.get() == this) {
        handler = it->second.handler;
      }
    }
    return handler ? handler->HandleMessage(message) : 0;
  }

  static void Complete(const std::shared_ptr<SentCall>& call, LRESULT result) {
    LoopImpl& sender = *call->reply_to;
    std::lock_guard guard(sender.mutex);
    call->result = result;
    call->done = true;
    sender.WakeLocked();
  }

  void RunSent(const std::shared_ptr<SentCall>& call) {
    const LRESULT result = Deliver(call->message);
    Complete(call, result);
  }

  // Requires `mutex`.
  std::map<TimerKey, Timer>::iterator DueTimerLocked(TimePoint now) {
    auto due = timers.end();
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (it->second.due <= now && (due == timers.end() || it->second.due < due->second.due)) {
        due = it;
      }
    }
    return due;
  }

  // Dispatches one unit of work, highest priority first, without blocking.
  Step DispatchOne() {
    std::unique_lock lock(mutex);
    if (!sent.empty()) {
      auto call = std::move(sent.front());
      sent.pop_front();
      lock.unlock();
      RunSent(call);
      return Step::kDispatched;
    }
    if (!posted.empty()) {
      Message message = std::move(posted.front());
      posted.pop_front();
      lock.unlock();
      Deliver(message);
      return Step::kDispatched;
    }
    if (quit_code) return Step::kQuit;
    const TimePoint now = CurrentClock().Now();
    auto due = DueTimerLocked(now);
    if (due == timers.end()) return Step::kIdle;
    due->second.due = now + due->second.elapse;
    Message tick{HWND{due->first.first}, WM_TIMER, due->first.second, 0, nullptr};
    lock.unlock();
    Deliver(tick);
    return Step::kDispatched;
  }

  // Blocks until there may be work: a message, a quit, a due timer or a wake.
  void WaitForWork() {
    std::unique_lock lock(mutex);
    if (!sent.empty() || !posted.empty() || quit_code) return;
    const TimePoint now = CurrentClock().Now();
    if (DueTimerLocked(now) != timers.end()) return;
    std::optional<TimePoint> next;
    for (const auto& [key, timer] : timers) {
      if (!next || timer.due < *next) next = timer.due;
    }
    if (pump) {
      NativePump* native = pump;
      lock.unlock();
      native->WaitForWork(next);
      lock.lock();
      last_native_pass = CurrentClock().Now();
      return;
    }
    const std::uint64_t seen = changes;
    const Millis timeout = next ? std::chrono::ceil<Millis>(*next - now) : kInfinite;
    CurrentClock().WaitFor(lock, cv, timeout, [&] { return changes != seen; });
  }

  // With a GUI pump, a loop that has had work for a whole frame without once
  // waiting lets the native events (paints, input) through, without waiting
  // for more. A queue kept busy, such as a meter timer whose frame takes
  // longer than its interval, would otherwise starve every window of its
  // paints: a box opened over it stayed unpainted until the queue emptied.
  void LetNativeEventsThroughIfStarved() {
    NativePump* native = nullptr;
    TimePoint now;
    {
      std::lock_guard guard(mutex);
      if (!pump) return;
      now = CurrentClock().Now();
      if (now - last_native_pass < kNativeStarvationLimit) return;
      native = pump;
    }
    native->WaitForWork(now);  // a deadline that has come: no waiting
    std::lock_guard guard(mutex);
    last_native_pass = CurrentClock().Now();
  }

  // The thread is ending: its windows go, and nobody may wait on it.
  void Shutdown() {
    std::vector<std::shared_ptr<SentCall>> cancelled;
    std::deque<Message> dropped;
    {
      Registry& registry = TheRegistry();
      std::lock_guard registry_guard(registry.mutex);
      std::erase_if(registry.windows,
                    [&](const auto& item) { return item.second.loop.get() == this; });
      std::lock_guard guard(mutex);
      cancelled.assign(sent.begin(), sent.end());
      sent.clear();
      dropped.swap(posted);
      timers.clear();
      pump = nullptr;
    }
    for (const auto& call : cancelled) Complete(call, 0);
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::shared_ptr<SentCall>> sent;
  std::deque<Message> posted;
  std::map<TimerKey, Timer> timers;
  std::optional<int> quit_code;
  std::uint64_t changes = 0;
  NativePump* pump = nullptr;
  TimePoint last_native_pass{};  // when the pump last ran
};

// Owns the calling thread's loop and shuts it down when the thread ends.
struct LoopHolder {
  std::shared_ptr<LoopImpl> loop;
  ~LoopHolder() {
    if (loop) loop->Shutdown();
  }
};

thread_local LoopHolder t_loop;

LoopImpl& CurrentLoop() {
  if (!t_loop.loop) t_loop.loop = std::make_shared<LoopImpl>();
  return *t_loop.loop;
}

LoopImpl& Impl(MessageLoop& loop) {
  return static_cast<LoopImpl&>(loop);
}

}  // namespace

HWND CreateWindowHandle(MessageHandler& handler) {
  LoopImpl& loop = CurrentLoop();
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  const HWND hwnd{registry.next_id++};
  registry.windows.emplace(hwnd.id, WindowEntry{&handler, loop.shared_from_this()});
  return hwnd;
}

void DestroyWindowHandle(HWND hwnd) {
  std::vector<std::shared_ptr<SentCall>> cancelled;
  std::deque<Message> dropped;
  {
    Registry& registry = TheRegistry();
    std::lock_guard registry_guard(registry.mutex);
    auto it = registry.windows.find(hwnd.id);
    if (it == registry.windows.end()) return;
    std::shared_ptr<LoopImpl> loop = std::move(it->second.loop);
    registry.windows.erase(it);

    std::lock_guard guard(loop->mutex);
    for (auto m = loop->posted.begin(); m != loop->posted.end();) {
      if (m->hwnd == hwnd) {
        dropped.push_back(std::move(*m));
        m = loop->posted.erase(m);
      } else {
        ++m;
      }
    }
    for (auto c = loop->sent.begin(); c != loop->sent.end();) {
      if ((*c)->message.hwnd == hwnd) {
        cancelled.push_back(std::move(*c));
        c = loop->sent.erase(c);
      } else {
        ++c;
      }
    }
    std::erase_if(loop->timers, [&](const auto& item) { return item.first.first == hwnd.id; });
  }
  for (const auto& call : cancelled) LoopImpl::Complete(call, 0);
}

bool IsWindow(HWND hwnd) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  return registry.windows.contains(hwnd.id);
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                 std::unique_ptr<MessageRecord> record) {
  Registry& registry = TheRegistry();
  std::lock_guard registry_guard(registry.mutex);
  auto it = registry.windows.find(hwnd.id);
  if (it == registry.windows.end()) return false;  // `record` is freed on return
  LoopImpl& loop = *it->second.loop;
  std::lock_guard guard(loop.mutex);
  loop.posted.push_back(Message{hwnd, message, wParam, lParam, std::move(record)});
  loop.WakeLocked();
  return true;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                    std::unique_ptr<MessageRecord> record) {
  LoopImpl& self = CurrentLoop();
  MessageHandler* direct = nullptr;
  std::shared_ptr<SentCall> call;
  {
    Registry& registry = TheRegistry();
    std::lock_guard registry_guard(registry.mutex);
    auto it = registry.windows.find(hwnd.id);
    if (it == registry.windows.end()) return 0;
    LoopImpl& owner = *it->second.loop;
    if (&owner == &self) {
      direct = it->second.handler;
    } else {
      call = std::make_shared<SentCall>();
      call->message = Message{hwnd, message, wParam, lParam, std::move(record)};
      call->reply_to = self.shared_from_this();
      std::lock_guard guard(owner.mutex);
      owner.sent.push_back(call);
      owner.WakeLocked();
    }
  }
  if (direct) {
    Message local{hwnd, message, wParam, lParam, std::move(record)};
    return direct->HandleMessage(local);
  }
  // While waiting, serve what other threads send to this one, as Win32 does,
  // so two threads sending to each other never deadlock.
  std::unique_lock lock(self.mutex);
  for (;;) {
    if (call->done) return call->result;
    if (!self.sent.empty()) {
      auto incoming = std::move(self.sent.front());
      self.sent.pop_front();
      lock.unlock();
      self.RunSent(incoming);
      lock.lock();
      continue;
    }
    CurrentClock().WaitFor(lock, self.cv, kInfinite,
                           [&] { return call->done || !self.sent.empty(); });
  }
}

bool PeekMessage(Message& out, HWND hwnd, UINT message) {
  LoopImpl& loop = CurrentLoop();
  std::unique_lock lock(loop.mutex);
  while (!loop.sent.empty()) {
    auto call = std::move(loop.sent.front());
    loop.sent.pop_front();
    lock.unlock();
    loop.RunSent(call);
    lock.lock();
  }
  auto it = std::find_if(loop.posted.begin(), loop.posted.end(), [&](const Message& m) {
    return m.message == message && (!hwnd || m.hwnd == hwnd);
  });
  if (it == loop.posted.end()) return false;
  Message taken = std::move(*it);
  loop.posted.erase(it);
  lock.unlock();
  out = std::move(taken);  // frees a record `out` held, outside the lock
  return true;
}

bool HasQueuedMessage(HWND hwnd, UINT message) {
  Registry& registry = TheRegistry();
  std::lock_guard registry_guard(registry.mutex);
  auto it = registry.windows.find(hwnd.id);
  if (it == registry.windows.end()) return false;
  LoopImpl& loop = *it->second.loop;
  std::lock_guard guard(loop.mutex);
  return std::any_of(loop.posted.begin(), loop.posted.end(),
                     [&](const Message& m) { return m.hwnd == hwnd && m.message == message; });
}

bool SetTimer(HWND hwnd, std::uintptr_t id, Millis elapse) {
  elapse = std::max(elapse, kMinimumTimerElapse);
  Registry& registry = TheRegistry();
  std::lock_guard registry_guard(registry.mutex);
  auto it = registry.windows.find(hwnd.id);
  if (it == registry.windows.end()) return false;
  LoopImpl& loop = *it->second.loop;
  std::lock_guard guard(loop.mutex);
  loop.timers[{hwnd.id, id}] = Timer{elapse, CurrentClock().Now() + elapse};
  loop.WakeLocked();
  return true;
}

bool KillTimer(HWND hwnd, std::uintptr_t id) {
  Registry& registry = TheRegistry();
  std::lock_guard registry_guard(registry.mutex);
  auto it = registry.windows.find(hwnd.id);
  if (it == registry.windows.end()) return false;
  LoopImpl& loop = *it->second.loop;
  std::lock_guard guard(loop.mutex);
  return loop.timers.erase({hwnd.id, id}) > 0;
}

void PostQuitMessage(int exit_code) {
  LoopImpl& loop = CurrentLoop();
  std::lock_guard guard(loop.mutex);
  loop.quit_code = exit_code;
  loop.WakeLocked();
}

MessageLoop& MessageLoop::ForCurrentThread() {
  return CurrentLoop();
}

int MessageLoop::Run() {
  LoopImpl& loop = Impl(*this);
  for (;;) {
    switch (loop.DispatchOne()) {
      case Step::kDispatched:
        loop.LetNativeEventsThroughIfStarved();
        break;
      case Step::kQuit: {
        std::lock_guard guard(loop.mutex);
        const int code = loop.quit_code.value_or(0);
        loop.quit_code.reset();
        return code;
      }
      case Step::kIdle:
        loop.WaitForWork();
        break;
    }
  }
}

bool MessageLoop::RunNested(const std::function<bool()>& done) {
  LoopImpl& loop = Impl(*this);
  for (;;) {
    if (done()) return true;
    switch (loop.DispatchOne()) {
      case Step::kDispatched:
        loop.LetNativeEventsThroughIfStarved();
        break;
      case Step::kQuit:
        return false;
      case Step::kIdle:
        loop.WaitForWork();
        break;
    }
  }
}

std::size_t MessageLoop::RunUntilIdle() {
  LoopImpl& loop = Impl(*this);
  std::size_t count = 0;
  while (loop.DispatchOne() == Step::kDispatched) ++count;
  return count;
}

void MessageLoop::SetNativePump(NativePump* pump) {
  LoopImpl& loop = Impl(*this);
  std::lock_guard guard(loop.mutex);
  loop.pump = pump;
  loop.last_native_pass = CurrentClock().Now();
  loop.WakeLocked();
}

}  // namespace velmox::platform
