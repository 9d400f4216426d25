// The session under concurrent events: units unplugged and plugged again
// while the read worker runs, a disconnect while a worker holds the worker
// mutex, and the controller destroyed (a model reload) in the middle of a read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>

#include "device/command_codes.h"
#include "device/device_registry.h"
#include "device/worker_thread.h"
#include "tests/control/session_fixture.h"

namespace velmox::control::testing {
namespace {

using namespace std::chrono_literals;

// Every DSP request answered a little later, so a read takes a while.
void MakeSlow(emulator::VirtualAmplifier& unit, std::chrono::milliseconds delay = 3ms) {
  // The rule names a group but no command, so it slows the DSP reads while the MCU requests, the
  // handshake among them, stay quick.
  unit.AddFault(emulator::FaultRule{.match = {.group = device::group::DSP}, .delay = delay});
}

// Looks through the frames the unit has recorded so far. Tests poll it to learn how far the read
// has come before they interfere, and later to see that a request was not made.
bool ReceivedAny(emulator::VirtualAmplifier& unit, std::uint8_t command) {
  for (const emulator::Frame& f : unit.Recorder().Received()) {
    if (f.group == device::group::DSP && f.command == command) return true;
  }
  return false;
}

TEST_F(SessionTest, unplug_during_the_read_leaves_nothing_applied_and_a_replug_connects_again) {
  // The unit drops off the bus when the trims are asked for, after the EQ.
  unit.AddFault(
      emulator::FaultRule{.match = {.group = device::group::DSP, .command = device::DSP_TRIM_CH},
                          .times = 1,
                          .vanish = true});
  NewManager();
  StartConnectFirst();
  // Pumps messages until the unit is gone, so the plug-out below arrives while the read is under
  // way and not before it began.
  ASSERT_TRUE(PumpUntil([&] { return bus.PathOf(unit).empty(); }));  // off the bus
  // The test delivers the plug-out notice itself, after the bus has already lost the unit.
  manager->DevicePlugOut({});
  Settle();
  EXPECT_EQ(view.button, ConnectButtonState::kDisconnected);
  EXPECT_FALSE(manager->link().IsDeviceOpen());
  EXPECT_FALSE(manager->link().IsCmdCtrlEnabled());
  EXPECT_TRUE(session.devices.Selection().empty()) << "no unit is left to select";

  // Removes the rule first, so the read after the replug can run past the trims. The unit is then
  // plugged in before its path is asked for, because plugging gives it a new node.
  unit.ClearFaults();
  bus.Plug(unit);
  manager->DevicePlugin(bus.PathOf(unit));
  EXPECT_TRUE(PumpUntil([&] { return view.button == ConnectButtonState::kConnected; }));
  Settle();
  std::string path;
  std::int32_t hid_session = 0;
  ASSERT_TRUE(manager->link().GetDevicePath(path, hid_session));
  EXPECT_EQ(path, bus.PathOf(unit)) << "the unit came back under a new node";
}

// The request at which the unit vanishes, named by command group and command.
struct UnplugStep {
  const char* name;
  int group;
  int command;
};

class UnplugDuringConnectTest : public SessionTest,
                                public ::testing::WithParamInterface<UnplugStep> {};

// Wherever the unit disappears, the end must be the same: button off, device closed, command
// control off and no worker still running. The last check catches a worker left waiting for a
// reply that cannot come.
TEST_P(UnplugDuringConnectTest, ends_disconnected_with_the_unit_closed) {
  const UnplugStep& step = GetParam();
  unit.AddFault(emulator::FaultRule{
      .match = {.group = step.group, .command = step.command}, .times = 1, .vanish = true});
  NewManager();
  StartConnectFirst(false);
  ASSERT_TRUE(PumpUntil([&] { return bus.PathOf(unit).empty(); }));  // off the bus
  manager->DevicePlugOut({});
  Settle();
  EXPECT_EQ(view.button, ConnectButtonState::kDisconnected);
  EXPECT_FALSE(manager->link().IsDeviceOpen());
  EXPECT_FALSE(manager->link().IsCmdCtrlEnabled());
  EXPECT_EQ(manager->workers().running(), 0);
}

// The steps follow the order of a connection: the announcement, the handshake, the first request
// of the read, one from its middle and the last one.
INSTANTIATE_TEST_SUITE_P(
    Steps, UnplugDuringConnectTest,
    ::testing::Values(UnplugStep{"pc_announce", device::group::MCU, device::MCU_PC_CONNECT},
                      UnplugStep{"handshake", device::group::MCU, device::MCU_HANDSHAKE},
                      UnplugStep{"first_read", device::group::DSP, device::DSP_SOURCE_SWITCH},
                      UnplugStep{"eq_read", device::group::DSP, device::DSP_EQ_CH},
                      UnplugStep{"last_read", device::group::DSP, device::DSP_OUPUT_BRIDGE}),
    [](const auto& info) { return std::string(info.param.name); });

// Replugging without a refresh leaves the selection with a path that no longer exists. Connecting
// has to find the unit by its key, open the new node and store the new path in the selection.
TEST_F(SessionTest, a_unit_that_moved_to_a_new_node_is_opened_by_its_key) {
  NewManager().UpdateDeviceList();
  manager->SelectFirstDevice();
  const std::string old_path = session.devices.Selection().path;
  bus.Unplug(unit);
  bus.Plug(unit);  // same unit, new node; the list was not refreshed
  // Checks the setup: if the bus reused the old node, the test would pass without proving
  // anything.
  ASSERT_NE(bus.PathOf(unit), old_path);
  manager->ConnectDSP(true);
  EXPECT_TRUE(PumpUntil([&] { return view.button == ConnectButtonState::kConnected; }));
  Settle();
  EXPECT_EQ(session.devices.Selection().path, bus.PathOf(unit));
}

TEST_F(SessionTest, a_unit_unplugged_while_probed_is_skipped_and_probed_again_once_back) {
  emulator::AmplifierConfig slow_config;
  slow_config.serial_number = u"SN-2";
  slow_config.model = 77;
  auto& slow = bus.Add(slow_config);
  emulator::AmplifierConfig next_config;
  next_config.serial_number = u"SN-3";
  next_config.model = 55;
  bus.Add(next_config);
  // The late handshake reply keeps the probe waiting on this unit for 300 ms, long enough to
  // unplug it in the middle. The rule works once, so the second probe gets its answer without this
  // delay.
  slow.AddFault(
      emulator::FaultRule{.match = {.group = device::group::MCU, .command = device::MCU_HANDSHAKE},
                          .times = 1,
                          .delay = 300ms});
  NewManager().UpdateDeviceList();
  manager->StartFwProbe();
  ASSERT_TRUE(PumpUntil([&] { return !slow.Recorder().Received().empty(); }));
  bus.Unplug(slow);
  Settle();
  auto& registry = device::DeviceRegistry::Instance();
  // A unit that vanished keeps -1, no known id, and so is asked again by the next probe.
  EXPECT_EQ(registry.GetFwId("SN-2"), -1);
  EXPECT_EQ(registry.GetFwId("SN-3"), 55) << "the probe went on with the next unit";

  bus.Plug(slow);
  manager->UpdateDeviceList();
  manager->StartFwProbe();
  Settle();
  EXPECT_EQ(registry.GetFwId("SN-2"), 77);
}

// A worker holds the epoch guard for 50 ms while this thread disconnects. The disconnect has to
// wait for the guard, so a worker inside its guarded section does not have the device closed under
// it.
TEST_F(SessionTest, disconnect_waits_for_a_worker_that_holds_the_worker_mutex) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  std::atomic<bool> holding{false};
  std::atomic<bool> released{false};
  // The epoch is copied when the lambda is created, on this thread and before the worker runs, so
  // the guard checks the epoch of the present connection.
  std::thread worker([&, epoch = manager->worker_epoch()] {
    device::WorkerEpochGuard guard(epoch);
    holding = true;
    std::this_thread::sleep_for(50ms);
    // Set while the guard is still held, since the guard is released at the end of the lambda.
    // Seeing it true after the disconnect shows that the disconnect waited.
    released = true;
  });
  while (!holding) std::this_thread::yield();
  EXPECT_TRUE(manager->DisconectDSP(true, false));
  EXPECT_TRUE(released.load()) << "the epoch moved only after the guard was released";
  worker.join();
  EXPECT_FALSE(manager->link().IsDeviceOpen());
}

// Here the same thread holds the guard and disconnects. The call must come back and still move the
// epoch on, or a message handler that disconnects would wait for itself.
TEST_F(SessionTest, disconnect_from_a_handler_that_holds_a_guard_does_not_deadlock) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  device::WorkerEpochGuard guard(manager->worker_epoch());
  ASSERT_TRUE(guard.is_current());
  EXPECT_TRUE(manager->DisconectDSP(false, false));
  EXPECT_FALSE(device::IsWorkerEpochCurrent(manager->worker_epoch() - 1));
}

TEST_F(SessionTest, destroying_the_controller_during_a_read_stops_the_worker) {
  MakeSlow(unit);
  NewManager();
  StartConnectFirst();
  // The delay request comes early in the read and the bridge request last, so the controller is
  // destroyed with most of the read still ahead.
  ASSERT_TRUE(PumpUntil([&] { return ReceivedAny(unit, device::DSP_DELAY_CH); }));
  const auto start = std::chrono::steady_clock::now();
  DestroyManager();  // a model reload destroys the window and the controller
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(ReceivedAny(unit, device::DSP_OUPUT_BRIDGE)) << "the read did not run on";
  // A controller destroyed in mid-read must leave nothing behind that stops its successor from
  // opening the same unit.
  unit.ClearFaults();
  NewManager();
  EXPECT_TRUE(ConnectFirst()) << "a new controller connects the unit again";
}

TEST_F(SessionTest, destroying_the_controller_does_not_wait_out_an_unanswered_request) {
  // The unit takes the request but does not answer, and the rule has no limit of times, so the
  // worker is blocked in its wait when the controller goes.
  unit.AddFault(emulator::FaultRule{
      .match = {.group = device::group::DSP, .command = device::DSP_EQ_CH}, .silence = true});
  NewManager();
  StartConnectFirst();
  ASSERT_TRUE(PumpUntil([&] { return ReceivedAny(unit, device::DSP_EQ_CH); }));
  const auto start = std::chrono::steady_clock::now();
  DestroyManager();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s)
      << "closing the unit ends the 10 s wait for the reply";
}

// Results the worker posted before the disconnect may still be queued when it happens. Settle lets
// them arrive, and they must neither turn the button on nor fill in the profile.
TEST_F(SessionTest, messages_of_a_read_that_went_stale_change_nothing) {
  MakeSlow(unit);
  NewManager();
  StartConnectFirst();
  ASSERT_TRUE(PumpUntil([&] { return ReceivedAny(unit, device::DSP_DELAY_CH); }));
  manager->DisconectDSP(true, false);  // the user clicks disconnect during the read
  Settle();
  EXPECT_EQ(view.button, ConnectButtonState::kDisconnected);
  EXPECT_FALSE(manager->link().IsCmdCtrlEnabled());
  EXPECT_FALSE(view.Called("ShowTips ${device_connect_fail}"))
      << "a read stopped by the user is no connection failure";
  EXPECT_EQ(manager->profile().fwModelId, -1);
}

// A session worker that ends on an exception (an allocation that failed)
// closes the session's prompt and says the task did not finish, and the pool
// counts it as ended; a worker with a teller of its own tells its failure
// its way. The process goes on.
TEST_F(SessionTest, a_worker_that_ends_on_an_exception_closes_the_prompt_and_says_so) {
  NewManager();
  // No second argument here, so the session's own handling applies: the loading prompt is closed
  // once and the failure text shown once.
  ASSERT_TRUE(manager->StartWorker([] { throw std::bad_alloc(); }));
  Settle();
  EXPECT_EQ(manager->workers().running(), 0);
  EXPECT_EQ(router.Count(WM_CLOSE_LOADING), 1);
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "ShowTips ${task_failed}"), 1);

  std::atomic<int> told{0};
  // The second argument replaces the session's handling. It must be called once, and the count of
  // close messages stays at 1 from the first worker.
  ASSERT_TRUE(manager->StartWorker([] { throw std::runtime_error("broken"); }, [&] { ++told; }));
  Settle();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(manager->workers().running(), 0);
  EXPECT_EQ(router.Count(WM_CLOSE_LOADING), 1) << "told its own way only";
}

}  // namespace
}  // namespace velmox::control::testing
