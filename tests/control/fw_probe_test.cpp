// The firmware-model probe worker against several emulated units.
#include <gtest/gtest.h>

#include "device/command_codes.h"
#include "device/device_registry.h"
#include "tests/control/session_fixture.h"

namespace velmox::control::testing {
namespace {

// Both group and command must match. The && binds tighter than the ?:, so each frame adds 1 or 0.
int Handshakes(emulator::VirtualAmplifier& unit) {
  int n = 0;
  for (const emulator::Frame& f : unit.Recorder().Received()) {
    n += f.group == device::group::MCU && f.command == device::MCU_HANDSHAKE ? 1 : 0;
  }
  return n;
}

// The units share one port path; serial and model tell them apart. The model is the id the probe
// is expected to store, such as 77 for SN-2.
emulator::AmplifierConfig Unit(std::u16string serial, std::uint8_t model) {
  emulator::AmplifierConfig config;
  config.serial_number = std::move(serial);
  config.port_path = "1-2";
  config.model = model;
  return config;
}

TEST_F(SessionTest, probe_stores_the_firmware_id_of_every_unknown_unit) {
  auto& second = bus.Add(Unit(u"SN-2", 77));
  auto& third = bus.Add(Unit(u"SN-3", 55));
  // The id equals the unit's own model, so the registry could not show whether the unit was
  // opened; the handshake count of 0 does.
  device::DeviceRegistry::Instance().SetFwId("SN-3", 55);
  NewManager().UpdateDeviceList();
  manager->StartFwProbe();
  Settle();
  auto& registry = device::DeviceRegistry::Instance();
  EXPECT_EQ(registry.GetFwId("VX89-000001"), 89);
  EXPECT_EQ(registry.GetFwId("SN-2"), 77);
  EXPECT_EQ(Handshakes(second), 1);
  EXPECT_EQ(Handshakes(third), 0) << "a unit the registry knows is never opened";
}

TEST_F(SessionTest, probe_takes_the_connected_units_id_from_its_handshake) {
  auto& second = bus.Add(Unit(u"SN-2", 77));
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  // Registry and recording are emptied after the connect, so an id of 89 with no new handshake can
  // only come from what the manager kept of the connection.
  device::DeviceRegistry::Instance().Clear();
  unit.Recorder().Clear();
  manager->StartFwProbe();
  Settle();
  EXPECT_EQ(device::DeviceRegistry::Instance().GetFwId("VX89-000001"), 89);
  EXPECT_EQ(Handshakes(unit), 0) << "the connected unit is not opened a second time";
  EXPECT_EQ(Handshakes(second), 1);
  EXPECT_EQ(view.button, ConnectButtonState::kConnected);
}

TEST_F(SessionTest, probe_never_sends_a_login_value_to_another_unit) {
  auto& second = bus.Add(Unit(u"SN-2", 77));
  MemoryLoginStore store;
  // A value other than zero, so that it would show among the five zero bytes expected in the
  // payload.
  store.Remember(0x5151);
  NewManager().SetLoginStore(&store);
  manager->UpdateDeviceList();
  manager->StartFwProbe();
  Settle();
  for (const emulator::Frame& f : second.Recorder().Received()) {
    if (f.command != device::MCU_HANDSHAKE) continue;
    EXPECT_EQ(f.payload, (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
  }
  // The store is a local and the manager outlives the test body, so the pointer is dropped before
  // the store goes.
  manager->SetLoginStore(nullptr);
}

TEST_F(SessionTest, a_pending_forced_update_keeps_the_probe_from_starting) {
  NewManager().UpdateDeviceList();
  manager->force_update_pending.store(1);
  manager->StartFwProbe();
  Settle();
  EXPECT_TRUE(Logged("[fw-probe] skip while firmware update is active\n"));
  // -1 is what the registry returns for a serial it has no id for.
  EXPECT_EQ(device::DeviceRegistry::Instance().GetFwId("VX89-000001"), -1);
}

TEST_F(SessionTest, a_cancelled_generation_commits_nothing) {
  NewManager();
  const std::int32_t started = manager->NextFwProbeGeneration();
  manager->CancelFwProbe();
  EXPECT_FALSE(manager->CommitProbedFw(started, "VX89-000001", 89));
  // Same serial and id as the refused commit, so the generation alone decides: the cancel left the
  // started one out of date.
  EXPECT_TRUE(manager->CommitProbedFw(manager->CurrentFwProbeGeneration(), "VX89-000001", 89));
  EXPECT_EQ(device::DeviceRegistry::Instance().GetFwId("VX89-000001"), 89);
}

}  // namespace
}  // namespace velmox::control::testing
