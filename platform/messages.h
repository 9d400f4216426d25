// Window handles, window messages and the per-thread message loop: what the
// windows and the device layer expect of Win32's messaging, without Win32.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/clock.h"

namespace velmox::platform {

// A window handle: an id from a process-wide registry. Ids are never reused,
// so a message for a destroyed window can never reach a later one. 0 is null.
struct HWND {
  std::uint64_t id = 0;
  constexpr explicit operator bool() const { return id != 0; }
  friend constexpr bool operator==(HWND, HWND) = default;
};

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Message numbers with a meaning to the loop or the kit.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// A record carried by a message (the "heap record that the receiver frees").
// The message owns it: the receiver may take it; otherwise, and whenever the
// message cannot be delivered, it is freed with the message.
class MessageRecord {
 public:
  virtual ~MessageRecord() = default;
};

// Wraps any value as a message record.
template <class T>
class RecordOf : public MessageRecord {
 public:
  explicit RecordOf(T v) : value(std::move(v)) {}
  T value;
};

template <class T>
std::unique_ptr<MessageRecord> MakeRecord(T value) {
  return std::make_unique<RecordOf<T>>(std::move(value));
}

struct Message {
  HWND hwnd;
  UINT message = WM_NULL;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::unique_ptr<MessageRecord> record;

  // The record as a T (a RecordOf<T> or a class derived from MessageRecord),
  // or nullptr when there is none or it is of another type.
  template <class T>
  T* RecordAs() const {
    if constexpr (std::is_base_of_v<MessageRecord, T>) {
      return dynamic_cast<T*>(record.get());
    } else {
      auto* wrapped = dynamic_cast<RecordOf<T>*>(record.get());
      return wrapped ? &wrapped->value : nullptr;
    }
  }
};

// Receives the messages of one window, always on the thread that created the
// window (its owner thread).
class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual LRESULT HandleMessage(Message& message) = 0;
};

// Registers a window whose messages go to `handler` on the calling thread.
// `handler` must outlive the handle (destroy the handle first). When the
// calling thread ends, its windows are destroyed as by DestroyWindowHandle.
HWND CreateWindowHandle(MessageHandler& handler);

// Unregisters a window: later posts fail, its pending messages and their
// records are freed, its timers are killed. Owner thread only. Idempotent.
void DestroyWindowHandle(HWND hwnd);

// True while `hwnd` is registered. Any thread.
bool IsWindow(HWND hwnd);

// Queues a message for the window's owner thread. Any thread. Returns false
// for a null or dead handle; the record is then freed here.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                 std::unique_ptr<MessageRecord> record = nullptr);

// Runs the window's handler and returns its result. On the owner thread the
// handler runs directly; from another thread the call blocks until the owner
// thread has run it (inside nested loops too). Returns 0 for a dead handle or
// when the window is destroyed before the handler ran.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                    std::unique_ptr<MessageRecord> record = nullptr);

// Removes the oldest queued message numbered `message` for `hwnd` (a null
// `hwnd`: any window of the thread) from the calling thread's queue into
// `out`. Returns false when there is none. As in Win32, messages that other
// threads are sending to this thread are handled first.
bool PeekMessage(Message& out, HWND hwnd, UINT message);

// True while a posted message numbered `message` waits in the queue of
// `hwnd` (PeekMessage without remove). Any thread; false for a dead handle.
bool HasQueuedMessage(HWND hwnd, UINT message);

// Arms (or re-arms) timer `id` of `hwnd`: WM_TIMER with wParam = id is
// delivered on the owner thread every `elapse` (at least 10 ms, as Win32's
// USER_TIMER_MINIMUM). Any thread. False for a dead handle. As in Win32, a
// timer is low priority (after sent and posted messages and quit), never
// queues more than one tick, and its next tick is counted from the moment
// the loop took the current one. Due times are CurrentClock() times: tests install
// their clock before arming timers.
bool SetTimer(HWND hwnd, std::uintptr_t id, Millis elapse);

// Stops timer `id` of `hwnd`. Any thread. False when it was not armed.
bool KillTimer(HWND hwnd, std::uintptr_t id);

// Asks the calling thread's loop to end with `exit_code` (WM_QUIT). The quit
// is taken after the messages already posted, before timers.
void PostQuitMessage(int exit_code);

// How a GUI backend lets the loop sleep on native events. The headless loop
// (the default) waits on a condition variable.
//
// The message loop stays the master loop of the UI thread: Run() and
// RunNested() dispatch our messages and timers and, when there is nothing to
// do, call WaitForWork(). A Qt backend implements WaitForWork by running one
// QEventLoop::processEvents(QEventLoop::WaitForMoreEvents) pass (with a
// single-shot QTimer at `deadline`, if any, so the pass returns in time) and
// Wake() by QAbstractEventDispatcher::instance(ui_thread)->wakeUp(). Native
// events (paint, input) are thus handled inside WaitForWork, and a modal
// window simply runs RunNested() as Win32 modal loops do. A loop that has had
// work for a whole frame without waiting calls WaitForWork with a deadline
// that has come, so the native events are never starved by a busy queue.
class NativePump {
 public:
  virtual ~NativePump() = default;
  // UI thread. Blocks until Wake() is called, a native event was handled, or
  // `deadline` (a CurrentClock() time) has passed. A Wake() that came after
  // the previous WaitForWork returned must make this one return at once.
  virtual void WaitForWork(std::optional<TimePoint> deadline) = 0;
  // Any thread, called with the loop's lock held: makes a pending or the next
  // WaitForWork return. Must not call back into the message functions.
  virtual void Wake() = 0;
};

// The message loop of one thread. Timers use CurrentClock().
class MessageLoop {
 public:
  // The loop of the calling thread, created on first use.
  static MessageLoop& ForCurrentThread();

  // Dispatches until WM_QUIT; returns its exit code.
  int Run();

  // A nested loop (modal windows): dispatches until `done()` holds, checking
  // it before every dispatch. Returns false when WM_QUIT arrived, which is
  // then left for the outer loop.
  bool RunNested(const std::function<bool()>& done);

  // Tests: dispatches every message and timer that is due now, including
  // those that handlers post meanwhile; returns how many were dispatched.
  // Stops at a pending quit, which stays pending.
  std::size_t RunUntilIdle();

  // Installs the GUI backend's pump (nullptr restores the headless wait).
  // The pump must outlive its installation.
  void SetNativePump(NativePump* pump);

  virtual ~MessageLoop() = default;

 protected:
  MessageLoop() = default;
};

}  // namespace velmox::platform
