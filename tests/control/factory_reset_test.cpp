// Factory-reset recovery against the emulated unit: the unit restarts on a
// new HID node and is found again by its device key; refusals, a unit stuck
// in its loader, a unit pulled out at any step, plug events meanwhile and a
// controller destroyed during the acknowledgement wait.
#include <gtest/gtest.h>

#include <chrono>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "hid/device_key.h"
#include "platform/text.h"
#include "tests/control/transfer_view.h"

namespace velmox::control::testing {
namespace {

// Runs the factory reset from the request to its final result message, on an emulated unit and
// bus. Begin shortens the pauses and starts the reset; the result goes to the recovery window,
// while other messages are counted by the router. Faults and handlers have to be in place before
// Begin, as the request leaves from there. WaitForResult pumps messages until the result is in,
// and Settle lets the follow-up work finish before the checks. The match below limits a fault to
// the reset request itself.
const emulator::CommandMatch kResetRequest{device::group::MCU, device::MCU_FACTORY_RESET,
                                           device::OP_SET};

class RecoveryTest : public TransferTest {
 protected:
  void Begin() {
    recovery.got.clear();
    manager->SetRecoveryWnd(recovery.hwnd);
    manager->reset_settle_pause = platform::Millis(20);
    manager->reconnect_pause = platform::Millis(20);
    manager->reconnect_confirm_pause = platform::Millis(20);
    // Taken before the reset, because the unit comes back under another path.
    old_path = bus.PathOf(unit);
    manager->ResetMcuFactoryDefault();
  }
  bool WaitForResult() {
    // The limit only catches a hang. It lies above the 45 s that an unanswered reset may wait.
    return PumpUntil([&] { return recovery.Count(WM_FACTORY_RESET_RESULT) == 1; },
                     std::chrono::seconds(60));
  }
  // Gives the first result received: 1 for success, 0 for failure. Without a result it gives 99,
  // so a missing message cannot pass for either.
  platform::WPARAM Result() const {
    for (const auto& g : recovery.got) {
      if (std::get<0>(g) == WM_FACTORY_RESET_RESULT) return std::get<1>(g);
    }
    return 99;
  }
  // Looks the unit up by its present path, so it works before and after the move to a new node.
  // The key is empty while the unit is not listed, which is why callers check it before use.
  std::string Key() {
    for (const auto& info : backend.Enumerate(0x0483, 0x5750)) {
      if (info.path == bus.PathOf(unit)) return platform::Utf16ToUtf8(hid::DeviceKey(info));
    }
    return {};
  }

  RecordingWindow recovery;
  std::string old_path;
};

TEST_F(RecoveryTest, unit_is_found_again_on_its_new_node_with_and_without_a_serial_number) {
  for (const char16_t* serial : {u"VX89-000001", u""}) {
    // gtest runs SetUp and TearDown once per test, so each round of the loop calls its own pair.
    SetUp();
    unit.WithState([&](emulator::AmplifierState& s) {
      s.config.serial_number = serial;
      // Changes a trim on channel 3 before the reset. The 0.0 expected there later shows that the
      // settings were read again and not carried over.
      s.values.Set({1, device::DSP_TRIM_CH, 0, 0, 3}, -9);  // forgotten by the reset
    });
    ASSERT_TRUE(StartConnected());
    const std::string key = Key();
    ASSERT_FALSE(key.empty());
    Begin();
    ASSERT_TRUE(WaitForResult()) << "serial '" << platform::Utf16ToUtf8(serial) << "'";
    Settle();
    EXPECT_EQ(Result(), 1u);
    // The restart notice has to come first, ahead of the result.
    EXPECT_EQ(std::get<0>(recovery.got.front()), device::WM_MCU_REBOOT);
    EXPECT_NE(bus.PathOf(unit), old_path) << "the unit re-enumerated";
    EXPECT_EQ(session.devices.Selection().path, bus.PathOf(unit)) << "the selection followed it";
    EXPECT_EQ(Key(), key) << "same unit, same key";
    EXPECT_FALSE(manager->IsFactoryResetRecoveryActive());
    EXPECT_FALSE(manager->IsFactoryResetRecoveryPending());
    EXPECT_TRUE(session.profile_cache.Contains(key));
    auto cached = session.profile_cache.Find(key);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->btVerValid, 0) << "the cached copy carries no Bluetooth version";
    EXPECT_FLOAT_EQ(manager->profile().outChannels[3].gain, 0.0f) << "the fresh settings";
    // One connection comes from StartConnected and another from the recovery.
    EXPECT_GE(router.Count(WM_DSP_CONNECTED), 2) << "connected again after the reset";
    TearDown();
  }
}

TEST_F(RecoveryTest, refused_reset_cancels_without_pending_and_refreshes_the_list_afterwards) {
  ASSERT_TRUE(StartConnected());
  // The unit answers but refuses, so it neither restarts nor loses its settings.
  unit.SetHandler(device::group::MCU, device::MCU_FACTORY_RESET, emulator::Op::kSet,
                  [](emulator::CommandContext& ctx) { ctx.Ack(device::ACK_NOT_READY); });
  Begin();
  ASSERT_TRUE(WaitForResult());
  Settle();
  EXPECT_EQ(Result(), 0u);
  EXPECT_EQ(recovery.Count(device::WM_MCU_REBOOT), 0) << "no restart, no reconnect";
  // Nothing was reset, so no settings wait to be restored. Once the unit has accepted the reset, a
  // failure keeps this flag set.
  EXPECT_FALSE(manager->IsFactoryResetRecoveryPending());
  EXPECT_TRUE(LoggedContaining("[factory-reset] abort recovery: factory reset rejected"));
  EXPECT_EQ(router.Count(WM_DEFERRED_DEVICE_EVENT), 1);
  EXPECT_TRUE(LoggedContaining("[factory-reset] process deferred device event queued=1"));
  EXPECT_EQ(bus.PathOf(unit), old_path);
}

TEST_F(RecoveryTest, unit_stuck_in_its_loader_fails_the_recovery_with_pending_kept) {
  ASSERT_TRUE(StartConnected());
  // Keeps the test short: the unit will not come back as usable, however often the manager tries.
  manager->reconnect_attempts = 3;
  unit.SetHandler(device::group::MCU, device::MCU_FACTORY_RESET, emulator::Op::kSet,
                  [](emulator::CommandContext& ctx) {
                    (*emulator::CommandTable::Standard().Find(3, 144, 0xBB))(ctx);
                    // The standard handler has already done the reset, so the request counts as
                    // accepted. The unit then comes back without its application running.
                    ctx.state().config.application_running = false;
                  });
  Begin();
  ASSERT_TRUE(WaitForResult());
  Settle();
  EXPECT_EQ(Result(), 0u);
  EXPECT_FALSE(manager->IsFactoryResetRecoveryActive());
  EXPECT_TRUE(manager->IsFactoryResetRecoveryPending())
      << "the unit was reset; its settings are still to be restored";
  EXPECT_TRUE(LoggedContaining("[factory-reset] reconnect or vehicle mixer sync failed"));
  EXPECT_TRUE(tview.Called("ShowTips ${device_connect_fail}"));
}

TEST_F(RecoveryTest, unit_back_with_another_firmware_model_never_reaches_the_cache) {
  ASSERT_TRUE(StartConnected());
  const std::string key = Key();
  unit.SetHandler(device::group::MCU, device::MCU_FACTORY_RESET, emulator::Op::kSet,
                  [](emulator::CommandContext& ctx) {
                    (*emulator::CommandTable::Standard().Find(3, 144, 0xBB))(ctx);
                    // Set after the standard handler, so the reset itself succeeds and only the
                    // model differs when the unit returns.
                    ctx.state().config.model = 90;
                  });
  Begin();
  ASSERT_TRUE(WaitForResult());
  Settle();
  EXPECT_EQ(Result(), 0u);
  EXPECT_FALSE(session.profile_cache.Contains(key)) << "another model's settings are not cached";
  EXPECT_TRUE(manager->IsFactoryResetRecoveryPending());
  EXPECT_TRUE(LoggedContaining("[factory-reset] abort recovery"));
}

TEST_F(RecoveryTest, second_reset_while_one_runs_is_refused) {
  ASSERT_TRUE(StartConnected());
  // The delayed answer keeps the first reset running while the second request is made.
  unit.AddFault({.match = kResetRequest, .delay = platform::Millis(300)});
  Begin();
  // Counted after Begin, so the loading message of the first reset is left out.
  const std::size_t before = router.seen.size();
  manager->ResetMcuFactoryDefault();
  EXPECT_TRUE(LoggedContaining("[factory-reset] ignore duplicate ResetMcuFactoryDefault request"));
  EXPECT_EQ(SeenSince(before, WM_SHOW_LOADING), 0) << "the refused request posts nothing";
  ASSERT_TRUE(WaitForResult());
  Settle();
  EXPECT_EQ(Result(), 1u);
}

TEST_F(RecoveryTest, plug_events_during_the_recovery_are_replayed_once_afterwards) {
  ASSERT_TRUE(StartConnected());
  unit.AddFault({.match = kResetRequest, .delay = platform::Millis(200)});
  Begin();
  ASSERT_TRUE(manager->IsFactoryResetRecoveryActive());
  // Sends 100 plug events, 50 in and 50 out, while the recovery is active. They may only be noted,
  // and lead to a single replay.
  for (int i = 0; i < 50; ++i) {
    manager->DevicePlugin(bus.PathOf(unit));
    manager->DevicePlugOut(old_path);
    Pump();
  }
  ASSERT_TRUE(WaitForResult());
  Settle();
  EXPECT_EQ(Result(), 1u);
  EXPECT_EQ(router.Count(WM_DEFERRED_DEVICE_EVENT), 1) << "one replay for the whole storm";
  EXPECT_TRUE(LoggedContaining("[factory-reset] process deferred device event queued=1"));
  // Posts the replay message again with the generation of the finished recovery. That one has been
  // handled already, so it must be skipped and not refresh the list twice.
  platform::PostMessage(window, WM_DEFERRED_DEVICE_EVENT, 0,
                        static_cast<platform::LPARAM>(manager->recovery_generation_.load()));
  Pump();
  EXPECT_TRUE(LoggedContaining("[factory-reset] skip duplicate deferred device event"));
}

TEST_F(RecoveryTest, unit_pulled_out_at_any_step_of_the_reconnect_ends_the_recovery) {
  struct Step {
    std::uint8_t op;  // the kind of request the unit vanishes on
    int after;        // requests of that kind answered first
  };
  // SET 0 is the reset itself; SET 1 and 2 announce the PC and shake hands
  // after the restart; the GETs are the reads of the fresh settings.
  for (const Step step : {Step{device::OP_SET, 1}, Step{device::OP_SET, 2}, Step{device::OP_GET, 0},
                          Step{device::OP_GET, 15}, Step{device::OP_GET, 60}}) {
    SetUp();
    ASSERT_TRUE(StartConnected());
    manager->reconnect_attempts = 4;
    // The -1 entries match any group and command, so only the kind of request counts.
    unit.AddFault({.match = {-1, -1, step.op}, .vanish = true, .after = step.after});
    Begin();
    const std::string what = platform::Format("op %02X after %d", step.op, step.after);
    ASSERT_TRUE(WaitForResult()) << what;
    Settle();
    EXPECT_EQ(Result(), 0u) << what;
    EXPECT_FALSE(manager->IsFactoryResetRecoveryActive()) << what;
    EXPECT_TRUE(manager->IsFactoryResetRecoveryPending()) << what;
    // The fault is removed before the unit is plugged in again, or it could make the unit vanish
    // once more.
    unit.ClearFaults();
    bus.Plug(unit);
    TearDown();
  }
}

TEST_F(RecoveryTest, destroying_the_controller_cuts_the_acknowledgement_wait_short) {
  ASSERT_TRUE(StartConnected());
  unit.AddFault({.match = kResetRequest, .silence = true});
  Begin();
  // Waits until the unit has received the reset, so that the destruction falls into the
  // acknowledgement wait and not before it.
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& f : unit.Recorder().Received()) {
      if (f.group == device::group::MCU && f.command == device::MCU_FACTORY_RESET) return true;
    }
    return false;
  }));
  const auto start = std::chrono::steady_clock::now();
  DestroyManager();
  // A hang check, not a speed target: the unanswered reset waits 45 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(LoggedContaining("[factory-reset] abort recovery"));
}

}  // namespace
}  // namespace velmox::control::testing
