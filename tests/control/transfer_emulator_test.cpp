// Whole-scene transfers against the emulated amplifier: what the unit holds
// afterwards, and a unit that is pulled out at any step of the transfer.
#include <gtest/gtest.h>

#include <vector>

#include "control/profile_sender.h"
#include "device/command_codes.h"
#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"

namespace velmox::control {
namespace {

using model::Profile;

// Declaration order matters here: unit and backend are built from bus, and link works through
// backend, so bus is created first and destroyed last.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<device::DeviceProtocol>(backend);
    link->SetModelParams(89, 8, 6, 0, 1, 0);
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    ASSERT_TRUE(link->IsDeviceOpen());
    ASSERT_TRUE(link->HandshakeConnect(0));
    ASSERT_TRUE(link->EnableCmdCtrlForApplicationSession(link->hid_session()));
    // Drops the frames of the connection steps, so the tests count and inspect transfer traffic
    // alone.
    unit.Recorder().Clear();
  }
  void TearDown() override { link.reset(); }

  bool SendWhole() {
    ProfileSender sender(*link, 0);
    return sender.SetReadWholeProfileToMCU(
        current, std::span<const Profile, model::kSceneCount>(scenes.data(), model::kSceneCount),
        names);
  }

  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  std::unique_ptr<device::DeviceProtocol> link;
  Profile current;
  std::vector<Profile> scenes = std::vector<Profile>(model::kSceneCount);
  std::array<model::SceneNameSlot, model::kSceneCount> names{};
};

TEST_F(TransferTest, whole_device_transfer_fills_every_stored_scene) {
  // Index 3 is scene 4 on the unit, where scene 0 is the current one. The gains -4 and -1 are read
  // back below as 4 and 1.
  scenes[3].outChannels[2].gain = -4.0f;
  current.outChannels[2].gain = -1.0f;
  names[3] = {'R', 0, 'o', 0, 'c', 0, 'k', 0};
  ASSERT_TRUE(SendWhole());
  unit.WithState([](emulator::AmplifierState& s) {
    EXPECT_EQ(s.valid_mask, 0x3FF) << "ten stored scenes";
    // ASSERT leaves only this lambda, but that is enough to keep the next line from reading an
    // absent name.
    ASSERT_TRUE(s.scene_names[4].has_value());
    EXPECT_EQ(std::string(s.scene_names[4]->begin(), s.scene_names[4]->begin() + 4), "Rock");
    const auto trim = [&](std::uint8_t scene) {
      return s.values.Get({device::group::DSP, device::DSP_TRIM_CH, scene, 0, 2});
    };
    // Trims travel as the attenuation.
    EXPECT_EQ(trim(4), 4) << "scene 4 keeps its own trim";
    EXPECT_EQ(trim(0), 1) << "the current scene was written last";
  });
  // The first payload byte is the scene. It is looked at only for cross-source frames, since the
  // other conditions short-circuit.
  for (const auto& frame : unit.Recorder().Received()) {
    EXPECT_TRUE(frame.group != device::group::DSP ||
                frame.command != device::DSP_CROSS_SOURCE_MIX || frame.payload[0] == 0)
        << "cross-source mixes go to the current scene only";
  }
}

TEST_F(TransferTest, unit_pulled_out_at_any_step_ends_the_transfer_without_more_traffic) {
  for (int step : {0, 1, 30, 250, 1200}) {
    // Gives every step a fresh link and an empty recorder; the link from the framework's own SetUp
    // is replaced in the first round.
    SetUp();
    // Lets `step` set requests through and vanishes on the next one: with 30, the recorder ends at
    // 31 frames, the fatal one included.
    unit.AddFault({.match = {-1, -1, device::OP_SET}, .vanish = true, .after = step});
    SendWhole();
    EXPECT_FALSE(unit.IsAttached()) << "step " << step;
    EXPECT_EQ(static_cast<int>(unit.Recorder().Received().size()), step + 1)
        << "nothing follows the request the unit vanished on (step " << step << ")";
    TearDown();
    unit.ClearFaults();
    // The unit is detached by now and must be back on the bus, without its fault, before the next
    // SetUp opens it by path.
    bus.Plug(unit);
  }
}

}  // namespace
}  // namespace velmox::control
