/*
 * Checks message queues, timers and loops from both sides: a small handler window logs what
 * reaches it, and each test compares the log, the return values and the clock with what it
 * expects. Posts wait in the queue until the test runs the owner thread's loop, while a send
 * returns only with the handler's answer or with 0. Time comes from a manual clock installed for
 * the test's length, so the timer checks can name exact times. The loop belongs to the thread and
 * outlives a test, so tests that give it a local pump take it off again before they end.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace velmox::platform {
namespace {

using namespace std::chrono_literals;

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kOther = WM_USER + 2;
constexpr UINT kOpenModal = WM_USER + 3;
constexpr UINT kCloseModal = WM_USER + 4;

// A record that counts its own destruction.
struct Tracked : MessageRecord {
  // Keeps a reference to the counter, so the counter must outlive every record made with it; the
  // test below declares it before its window for that reason.
  explicit Tracked(std::atomic<int>& freed) : freed_(freed) {}
  ~Tracked() override { ++freed_; }
  std::atomic<int>& freed_;
};

struct Received {
  UINT message;
  WPARAM wParam;
  std::thread::id thread;
};

// Records what it receives; `on` lets a test react to a message.
class Window : public MessageHandler {
 public:
  Window() : hwnd(CreateWindowHandle(*this)) {}
  // Also runs after a test has destroyed the handle itself, so the same handle may be destroyed
  // twice.
  ~Window() override { DestroyWindowHandle(hwnd); }

  LRESULT HandleMessage(Message& message) override {
    // Logged before `on` runs, so a Count taken inside `on` already includes the message being
    // handled. There is no lock: the log relies on handlers running on the thread that reads it.
    received.push_back({message.message, message.wParam, std::this_thread::get_id()});
    return on ? on(message) : 0;
  }

  std::size_t Count(UINT message) const {
    return static_cast<std::size_t>(std::count_if(
        received.begin(), received.end(), [&](const Received& r) { return r.message == message; }));
  }

  std::function<LRESULT(Message&)> on;
  std::vector<Received> received;
  // Declared last, so `on` and `received` are already constructed when the constructor hands *this
  // to CreateWindowHandle.
  HWND hwnd;
};

class MessagesTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  // Comes after clock_, so the override ends before the clock it points to is destroyed.
  ScopedClockOverride scoped_{clock_};
  MessageLoop& loop_ = MessageLoop::ForCurrentThread();
};

TEST_F(MessagesTest, PostingToADeadHandleFailsAndFreesTheRecord) {
  std::atomic<int> freed{0};
  HWND old_handle;
  {
    Window window;
    old_handle = window.hwnd;
    ASSERT_TRUE(PostMessage(window.hwnd, kPing, 0, 0, std::make_unique<Tracked>(freed)));
    // Destroyed with the first post still queued, as no loop has run yet. The Window object lives
    // on to the end of the block, so its log can still be read.
    DestroyWindowHandle(window.hwnd);
    EXPECT_EQ(freed, 1) << "the pending message's record goes with the window";
    EXPECT_FALSE(IsWindow(window.hwnd));
    EXPECT_FALSE(PostMessage(window.hwnd, kPing, 0, 0, std::make_unique<Tracked>(freed)));
    EXPECT_EQ(freed, 2) << "a refused post frees its record at once";
    EXPECT_EQ(SendMessage(window.hwnd, kPing), 0);
    EXPECT_FALSE(SetTimer(window.hwnd, 1, 100ms));
    loop_.RunUntilIdle();
    EXPECT_TRUE(window.received.empty());
  }
  // A window made after the old one is gone must not receive what is posted to the old handle.
  Window later;
  EXPECT_NE(later.hwnd, old_handle) << "ids are never reused";
  EXPECT_FALSE(PostMessage(old_handle, kPing));
  loop_.RunUntilIdle();
  EXPECT_TRUE(later.received.empty());
}

TEST_F(MessagesTest, PostedRecordReachesTheHandlerWhichMayTakeIt) {
  Window window;
  std::unique_ptr<MessageRecord> kept;
  window.on = [&](Message& m) {
    EXPECT_EQ(*m.RecordAs<std::string>(), "item_name");
    EXPECT_EQ(m.RecordAs<int>(), nullptr) << "a record of another type is not handed out";
    // Moving the record out makes the test its owner, so it is still there after the dispatch has
    // ended.
    kept = std::move(m.record);
    return 0;
  };
  ASSERT_TRUE(PostMessage(window.hwnd, kPing, 1, 2, MakeRecord(std::string("item_name"))));
  EXPECT_EQ(loop_.RunUntilIdle(), 1u);
  ASSERT_NE(kept, nullptr);
}

TEST_F(MessagesTest, CrossThreadSendReturnsTheHandlersResultFromTheOwnerThread) {
  Window window;
  window.on = [](Message& m) { return static_cast<LRESULT>(m.wParam * 2); };
  LRESULT result = 0;
  // The send blocks this thread until the main thread serves it, so the main thread has to run its
  // loop before it joins.
  std::thread sender([&] {
    result = SendMessage(window.hwnd, kPing, 21);
    PostMessage(window.hwnd, kOther);  // wakes the loop below once the send is done
  });
  loop_.RunNested([&] { return window.Count(kOther) > 0; });
  sender.join();
  // 21 * 2. The plain variable is read only after the join, which orders it after the sender's
  // write.
  EXPECT_EQ(result, 42);
  ASSERT_EQ(window.Count(kPing), 1u);
  EXPECT_EQ(window.received[0].thread, std::this_thread::get_id());
}

TEST_F(MessagesTest, SendOnTheOwnerThreadRunsTheHandlerAtOnce) {
  Window window;
  window.on = [](Message& m) { return static_cast<LRESULT>(m.lParam + 1); };
  // No loop runs in this test, so the 9 + 1 can only come from a direct call of the handler.
  EXPECT_EQ(SendMessage(window.hwnd, kPing, 0, 9), 10);
  EXPECT_EQ(window.Count(kPing), 1u);
}

// Wakes record that the loop was woken: a pending cross-thread send.
class SignallingPump : public NativePump {
 public:
  void WaitForWork(std::optional<TimePoint>) override { woken.Wait(10s); }
  void Wake() override { woken.Set(); }
  // Resets itself after one wait, so each Set lets a single wait through.
  Event woken{/*manual_reset=*/false};
};

TEST_F(MessagesTest, SendReturnsZeroWhenTheWindowDiesBeforeTheHandlerRan) {
  SignallingPump pump;
  loop_.SetNativePump(&pump);
  Window window;
  window.on = [](Message&) { return LRESULT{7}; };
  // Drops a wake left over from the setup, so that the wait below ends on the one caused by the
  // send.
  pump.woken.Reset();
  // Neither 0 nor the handler's 7, so an answer that never arrived would show.
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] { result = SendMessage(window.hwnd, kPing); });
  ASSERT_TRUE(pump.woken.Wait(10s)) << "the send should have woken the owner's loop";
  // The owner has not run its loop since the send, so the handler had no chance to answer 7.
  DestroyWindowHandle(window.hwnd);
  sender.join();
  // The pump is a local, so the loop must let go of it before the test returns.
  loop_.SetNativePump(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(window.Count(kPing), 0u);
}

TEST_F(MessagesTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  Window mine;
  mine.on = [](Message& m) { return static_cast<LRESULT>(m.wParam + 1); };
  HWND theirs;
  Event created(true);
  std::thread worker([&] {
    Window window;
    // While the main thread waits for this answer, it must serve our send.
    window.on = [&](Message& m) {
      if (m.message == WM_CLOSE) {
        PostQuitMessage(0);
        return LRESULT{0};
      }
      // The round trip: the main thread sends to this window, which sends 40 back, gets 41 from
      // the main thread's handler and returns 42.
      return SendMessage(mine.hwnd, kPing, 40) + 1;
    };
    // Stored before the event is set, so the main thread reads a finished handle once its wait is
    // over.
    theirs = window.hwnd;
    created.Set();
    MessageLoop::ForCurrentThread().Run();
  });
  ASSERT_TRUE(created.Wait(10s));
  EXPECT_EQ(SendMessage(theirs, kPing), 42);
  PostMessage(theirs, WM_CLOSE);
  worker.join();
  EXPECT_FALSE(IsWindow(theirs)) << "a window goes when its thread ends";
}

TEST_F(MessagesTest, TimerArmedFromAWorkerFiresOnTheOwnerThread) {
  Window window;
  std::thread arming([&] { EXPECT_TRUE(SetTimer(window.hwnd, 7698, 100ms)); });
  arming.join();
  // Nothing below advances the clock by hand; it moves on while the loop waits for the timer.
  const TimePoint start = clock_.Now();
  ASSERT_TRUE(loop_.RunNested([&] { return window.Count(WM_TIMER) == 2; }));
  EXPECT_EQ(clock_.Now() - start, 200ms) << "two ticks of a 100 ms timer";
  for (const Received& r : window.received) {
    EXPECT_EQ(r.wParam, 7698u);
    EXPECT_EQ(r.thread, std::this_thread::get_id());
  }
  std::thread killing([&] {
    EXPECT_TRUE(KillTimer(window.hwnd, 7698));
    // The first kill removed the timer, so the second finds none.
    EXPECT_FALSE(KillTimer(window.hwnd, 7698));
  });
  killing.join();
}

TEST(MessagesTimers, TicksComeDueOnTheClockOneAtATimeAndPerWindowAndId) {
  ManualClock clock(/*auto_advance=*/false);
  ScopedClockOverride scoped(clock);
  MessageLoop& loop = MessageLoop::ForCurrentThread();
  Window a, b;
  ASSERT_TRUE(SetTimer(a.hwnd, 1, 100ms));
  ASSERT_TRUE(SetTimer(b.hwnd, 1, 30ms));
  ASSERT_TRUE(SetTimer(a.hwnd, 2, 0ms));  // raised to the 10 ms minimum

  // The clock stands at 0, 9, 10, 30, 100 and 130 ms after each advance. At 30 the 10 ms timer has
  // missed 20 and ticks once, and the 30 ms timer ticks for the first time. At 100 the latter has
  // missed 60 and 90 and again gives one tick.
  struct Step {
    Millis advance;
    std::size_t a1, a2, b1;  // ticks so far
  } steps[] = {
      {0ms, 0, 0, 0},  {9ms, 0, 0, 0},
      {1ms, 0, 1, 0},  {20ms, 0, 2, 1},  // late ticks coalesce into one
      {70ms, 1, 3, 2}, {30ms, 1, 4, 3},  // a2 missed 110 and 120: one tick
  };
  for (const Step& step : steps) {
    clock.Advance(step.advance);
    loop.RunUntilIdle();
    auto ticks = [](const Window& w, WPARAM id) {
      return std::count_if(w.received.begin(), w.received.end(),
                           [&](const Received& r) { return r.wParam == id; });
    };
    const auto now = (clock.Now() - TimePoint{} - 24h) / 1ms;
    EXPECT_EQ(ticks(a, 1), static_cast<long>(step.a1)) << "at " << now << " ms";
    EXPECT_EQ(ticks(a, 2), static_cast<long>(step.a2)) << "at " << now << " ms";
    EXPECT_EQ(ticks(b, 1), static_cast<long>(step.b1)) << "at " << now << " ms";
  }
  EXPECT_TRUE(KillTimer(a.hwnd, 2));
  // Id 2 was armed on the other window only, so there is nothing to kill here.
  EXPECT_FALSE(KillTimer(b.hwnd, 2));
}

TEST_F(MessagesTest, NestedLoopKeepsDispatchingPostedMessagesAndTimersAndSends) {
  Window window;
  bool modal_closed = false;
  bool nested_result = false;
  LRESULT sent_result = 0;
  std::thread sender;
  window.on = [&](Message& m) -> LRESULT {
    switch (m.message) {
      case kOpenModal:
        PostMessage(window.hwnd, kPing);
        SetTimer(window.hwnd, 5, 50ms);
        sender = std::thread([&] { sent_result = SendMessage(window.hwnd, kOther); });
        nested_result = loop_.RunNested([&] { return modal_closed; });
        return 0;
      case WM_TIMER:
        // Makes the timer a single shot: it closes the modal loop once the cross-thread send has
        // arrived, and otherwise arms itself for another look 50 ms later.
        KillTimer(window.hwnd, 5);
        if (window.Count(kOther) == 1)
          PostMessage(window.hwnd, kCloseModal);
        else
          SetTimer(window.hwnd, 5, 50ms);
        return 0;
      case kCloseModal:
        modal_closed = true;
        // Posted while the nested loop still runs. That loop ends by its condition and returns
        // true, and the 3 is left for the outer Run.
        PostQuitMessage(3);
        return 0;
      case kOther:
        return 99;
    }
    return 0;
  };
  PostMessage(window.hwnd, kOpenModal);
  EXPECT_EQ(loop_.Run(), 3);
  sender.join();
  EXPECT_TRUE(nested_result) << "the modal loop ended by its own condition";
  EXPECT_EQ(window.Count(kPing), 1u);
  EXPECT_GE(window.Count(WM_TIMER), 1u);
  EXPECT_EQ(sent_result, 99);
}

TEST_F(MessagesTest, QuitEndsANestedLoopAndIsLeftForTheOuterOne) {
  Window window;
  bool nested_result = true;
  window.on = [&](Message& m) -> LRESULT {
    if (m.message == kOpenModal) {
      PostQuitMessage(5);
      // The condition never holds, so only the quit can end this loop; the result must turn from
      // true to false.
      nested_result = loop_.RunNested([] { return false; });
    }
    return 0;
  };
  PostMessage(window.hwnd, kOpenModal);
  EXPECT_EQ(loop_.Run(), 5);
  EXPECT_FALSE(nested_result);
}

TEST_F(MessagesTest, PeekRemovesTheOldestMatchingMessageOnly) {
  Window a, b;
  PostMessage(a.hwnd, kOther, 1);
  PostMessage(a.hwnd, kPing, 2);
  PostMessage(b.hwnd, kPing, 3);
  PostMessage(a.hwnd, kPing, 4);
  EXPECT_TRUE(HasQueuedMessage(a.hwnd, kPing));

  Message out;
  // Skips the older message with wParam 1, which has another id; the next peek passes over wParam
  // 3, which belongs to the other window.
  ASSERT_TRUE(PeekMessage(out, a.hwnd, kPing));
  EXPECT_EQ(out.wParam, 2u);
  ASSERT_TRUE(PeekMessage(out, a.hwnd, kPing));
  EXPECT_EQ(out.wParam, 4u);
  EXPECT_FALSE(PeekMessage(out, a.hwnd, kPing));
  EXPECT_FALSE(HasQueuedMessage(a.hwnd, kPing));
  EXPECT_TRUE(HasQueuedMessage(b.hwnd, kPing)) << "another window's message stays";

  // Left are wParam 1 for the first window and 3 for the second. Peeked messages are gone from the
  // queue and reach no handler.
  EXPECT_EQ(loop_.RunUntilIdle(), 2u);
  ASSERT_EQ(a.received.size(), 1u);
  EXPECT_EQ(a.received[0].message, kOther);
  ASSERT_EQ(b.received.size(), 1u);
  EXPECT_EQ(b.received[0].wParam, 3u);
}

// A pump that stands in for a GUI toolkit's event loop.
class RecordingPump : public NativePump {
 public:
  void WaitForWork(std::optional<TimePoint> deadline) override {
    // Stored before `waiting` is set, so the deadline is in place when another thread sees the
    // loop asleep.
    last_deadline = deadline;
    waiting.Set();
    wake.Wait(10s);
  }
  void Wake() override { wake.Set(); }
  Event wake{false};
  Event waiting{true};
  std::optional<TimePoint> last_deadline;
};

TEST_F(MessagesTest, LoopWithANativePumpSleepsInThePumpAndIsWokenByPosts) {
  RecordingPump pump;
  loop_.SetNativePump(&pump);
  Window window;
  window.on = [&](Message& m) -> LRESULT {
    if (m.message == kPing) PostQuitMessage(0);
    return 0;
  };
  ASSERT_TRUE(SetTimer(window.hwnd, 1, 10s));
  const TimePoint due = clock_.Now() + 10s;
  pump.wake.Reset();
  std::thread poster([&] {
    // Posts only once the loop sleeps in the pump, so the post itself has to wake it.
    ASSERT_TRUE(pump.waiting.Wait(10s));
    PostMessage(window.hwnd, kPing);
  });
  EXPECT_EQ(loop_.Run(), 0);
  poster.join();
  loop_.SetNativePump(nullptr);
  EXPECT_EQ(window.Count(WM_TIMER), 0u);
  EXPECT_EQ(pump.last_deadline, due) << "the pump is told when the next timer is due";
}

// A pump that never blocks and counts its passes.
class CountingPump : public NativePump {
 public:
  void WaitForWork(std::optional<TimePoint> deadline) override {
    ++passes;
    last_deadline = deadline;
  }
  // Nothing to do, as WaitForWork returns at once.
  void Wake() override {}
  int passes = 0;
  std::optional<TimePoint> last_deadline;
};

TEST(MessagesStarvation, ABusyQueueStillLetsTheNativeEventsThroughEveryFrame) {
  ManualClock clock(/*auto_advance=*/false);
  ScopedClockOverride scoped(clock);
  MessageLoop& loop = MessageLoop::ForCurrentThread();
  CountingPump pump;
  loop.SetNativePump(&pump);
  // A timer whose every tick takes longer than its interval, as a meter
  // frame drawn on a slow display: the loop is never idle.
  Window meters;
  int ticks = 0;
  meters.on = [&](Message& m) -> LRESULT {
    if (m.message == WM_TIMER) {
      ++ticks;
      // Each tick takes 40 ms of a 30 ms interval, so the next one is already due when the handler
      // returns.
      clock.Advance(40ms);
    }
    return 0;
  };
  ASSERT_TRUE(SetTimer(meters.hwnd, 1, 30ms));
  clock.Advance(30ms);
  EXPECT_TRUE(loop.RunNested([&] { return ticks >= 10; }));
  KillTimer(meters.hwnd, 1);
  loop.SetNativePump(nullptr);
  // Ten ticks have nine gaps between them, and each gap needs a pass.
  EXPECT_GE(pump.passes, 9) << "the native events had a pass after every frame-long tick";
  ASSERT_TRUE(pump.last_deadline);
  EXPECT_LE(*pump.last_deadline, clock.Now()) << "a pass between dispatches never waits";
}

}  // namespace
}  // namespace velmox::platform
