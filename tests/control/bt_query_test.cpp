// The Bluetooth firmware version query against the emulated unit's module,
// with the watchdog driven by a manual clock.
#include <gtest/gtest.h>

#include "device/command_codes.h"
#include "tests/control/session_fixture.h"

namespace velmox::control::testing {
namespace {

using namespace std::chrono_literals;

class BtQueryTest : public SessionTest {
 protected:
  int Requests() {
    int n = 0;
    for (const emulator::Frame& f : unit.Recorder().Received()) {
      n += f.group == device::group::MCU && f.command == device::MCU_GET_BT_VER ? 1 : 0;
    }
    return n;
  }
  // Connects with the real clock, then restarts the query on the manual one.
  void ConnectAndRestartQuery() {
    ASSERT_TRUE(ConnectFirst());
    clock_.emplace(false);
    use_clock_.emplace(*clock_);
    unit.Recorder().Clear();
    manager->ResetBtFwVersionQuery();
    manager->StartBtFwVersionQuery();
  }
  // True once the command thread has sent every queued request and recorded
  // its outcome (the watchdog reads the outcome on its next tick).
  bool QueueIdle() { return manager->link().IsQueueIdle(); }
  // One watchdog period on the manual clock. The requests go out on the
  // command thread: each tick starts once they are sent, and ends once what
  // the tick queued is sent too.
  void Tick() {
    ASSERT_TRUE(PumpUntil([&] { return QueueIdle(); }));
    clock_->Advance(1500ms);
    Pump();
    ASSERT_TRUE(PumpUntil([&] { return QueueIdle(); }));
  }
  void TearDown() override {
    DestroyManager();
    use_clock_.reset();
    SessionTest::TearDown();
  }

  std::optional<platform::ManualClock> clock_;
  std::optional<platform::ScopedClockOverride> use_clock_;
};

TEST_F(BtQueryTest, a_valid_answer_is_stored_and_stops_the_watchdog) {
  NewManager();
  ConnectAndRestartQuery();
  EXPECT_TRUE(PumpUntil([&] { return manager->profile().btVerValid == 1; }));
  EXPECT_EQ(manager->profile().btVer[1], 2);
  EXPECT_EQ(manager->profile().btVer[2], 3);
  EXPECT_TRUE(view.Called("ShowBtFwVersion 1 6 2.3"));
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(Requests(), 1);
  EXPECT_EQ(manager->bt_query().initialActive, 0);
}

TEST_F(BtQueryTest, firmware_before_1_44_has_no_module_to_ask) {
  unit.WithState([](emulator::AmplifierState& s) { s.config.firmware_minor = 43; });
  NewManager();
  ConnectAndRestartQuery();
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(Requests(), 0);
}

TEST_F(BtQueryTest, two_unanswered_requests_end_the_first_phase) {
  unit.WithState([](emulator::AmplifierState& s) { s.config.bt_module.reset(); });
  NewManager();
  ConnectAndRestartQuery();
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_EQ(Requests(), 2);
  EXPECT_TRUE(LoggedContaining("MCU_GET_BT_VER initial query timed out after 2"));
  EXPECT_EQ(manager->bt_query().initialActive, 0);
  EXPECT_EQ(manager->profile().btVerValid, 0);
}

TEST_F(BtQueryTest, an_invalid_answer_starts_exactly_one_re_query) {
  unit.WithState([](emulator::AmplifierState& s) { s.config.bt_module->kind = 5; });
  NewManager();
  ConnectAndRestartQuery();
  ASSERT_TRUE(PumpUntil([&] { return view.Called("ShowBtFwVersion 0 5 -1.-1"); }));
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_EQ(Requests(), 2) << "the first request and one re-query";
  EXPECT_TRUE(LoggedContaining("MCU_GET_BT_VER retry timed out after 1"));
  EXPECT_EQ(manager->profile().btVerValid, 0);
  EXPECT_EQ(manager->profile().btVer[1], -1);
}

TEST_F(BtQueryTest, an_update_in_progress_defers_the_query_until_it_ends) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  clock_.emplace(false);
  use_clock_.emplace(*clock_);
  unit.Recorder().Clear();
  manager->update_active.store(1);
  manager->ResetBtFwVersionQuery();
  manager->StartBtFwVersionQuery();
  Tick();
  Tick();
  EXPECT_EQ(Requests(), 0);
  EXPECT_TRUE(LoggedContaining("defer"));
  manager->update_active.store(0);
  Tick();
  EXPECT_TRUE(PumpUntil([&] { return manager->profile().btVerValid == 1; }));
  EXPECT_EQ(Requests(), 1);
}

TEST_F(BtQueryTest, disconnecting_forgets_the_version) {
  NewManager();
  ConnectAndRestartQuery();
  ASSERT_TRUE(PumpUntil([&] { return manager->profile().btVerValid == 1; }));
  view.calls.clear();
  manager->DisconectDSP(true, false);
  EXPECT_EQ(manager->profile().btVerValid, 0);
  EXPECT_TRUE(view.Called("ShowBtFwVersion 0 255 -1.-1"));
  EXPECT_EQ(manager->bt_query().session, -1);
}

}  // namespace
}  // namespace velmox::control::testing
