// The controller functions the mixer window calls, against the emulated
// unit: one input's delay and the high-level 16-channel switch.
#include <gtest/gtest.h>

#include <optional>

#include "device/command_codes.h"
#include "emulator/dsp_state.h"
#include "model/model_config.h"
#include "tests/control/session_fixture.h"

namespace velmox::control::testing {
namespace {

class MixerControls : public SessionTest {
 protected:
  // The DSP writes of `command` the unit received since the last call.
  std::vector<std::vector<std::uint8_t>> Writes(std::uint8_t command) {
    std::vector<std::vector<std::uint8_t>> out;
    // Payloads keep the order in which the unit received them, so a test can compare a sequence of
    // writes as well as single values.
    for (const emulator::Frame& f : unit.Recorder().Received())
      if (f.group == device::group::DSP && f.command == command && f.op == device::OP_SET)
        out.push_back(f.payload);
    // This drops the frames of other commands too, so a second call cannot look for another
    // command in the same traffic.
    unit.Recorder().Clear();
    return out;
  }
  // Sends go through the link's queue, so a test has to wait here before it looks at what the unit
  // recorded.
  void Drain() {
    PumpUntil([this] { return manager->link().IsQueueIdle(); });
  }
};

TEST_F(MixerControls, one_input_delay_goes_with_the_scene_byte) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  unit.Recorder().Clear();
  // 3.25 ms is sent as 3 whole ms and 250 thousandths, the bytes 0 and 250; input 2 fills both the
  // first and last place.
  manager->SendInputDelay(5, 2, 3.25f);
  Drain();
  // Scene, source, first and last input, whole ms, thousandths (big-endian).
  EXPECT_EQ(Writes(device::DSP_INPUT_DELAY_CH),
            (std::vector<std::vector<std::uint8_t>>{{0, 5, 2, 2, 3, 0, 250}}));
  // The -1 would show that the unit holds no delay under this key.
  double held = -1;
  unit.WithState([&](emulator::AmplifierState& s) {
    held = s.values.Get(emulator::DspKey(device::DSP_INPUT_DELAY_CH, 0, 5, 2), -1);
  });
  EXPECT_DOUBLE_EQ(held, 3.25);
}

TEST_F(MixerControls, the_high_level_switch_needs_the_model_switch) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  unit.Recorder().Clear();
  int refreshed = 0;
  manager->mixer_input_labels = [&] { ++refreshed; };
  manager->ToggleHiLevel16ChSwitch();
  // A set to true follows the toggle because a second toggle could undo the first and leave 0 even
  // if both had worked.
  manager->SetHiLevel16ChSwitch(true);
  Drain();
  EXPECT_EQ(manager->profile().hiLevel16ChSwitch, 0);
  EXPECT_EQ(refreshed, 0);
  EXPECT_TRUE(Writes(device::DSP_HI_LEVEL_16CH_SWITCH).empty());
}

TEST_F(MixerControls, toggling_stores_caches_refreshes_and_sends) {
  model::ModelConfig m = model::CompiledInModel();
  m.mSUPPORT_HI_LEVEL_16CH_SWITCH = true;
  model::ScopedModelTableForTest table({m});
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  unit.Recorder().Clear();
  int refreshed = 0;
  manager->mixer_input_labels = [&] { ++refreshed; };
  manager->ToggleHiLevel16ChSwitch();
  Drain();
  EXPECT_EQ(manager->profile().hiLevel16ChSwitch, 1);
  EXPECT_EQ(refreshed, 1);
  const auto cached = session.profile_cache.Find(session.devices.Selection().key);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->hiLevel16ChSwitch, 1);
  // Writes is not called between the toggles, so the one call below sees both payloads, on and
  // then off.
  manager->ToggleHiLevel16ChSwitch();
  Drain();
  EXPECT_EQ(Writes(device::DSP_HI_LEVEL_16CH_SWITCH),
            (std::vector<std::vector<std::uint8_t>>{{1}, {0}}));
  EXPECT_EQ(refreshed, 2);
  // The callback holds a reference to the local counter, while the manager belongs to the fixture
  // and outlives this body.
  manager->mixer_input_labels = nullptr;
}

}  // namespace
}  // namespace velmox::control::testing
