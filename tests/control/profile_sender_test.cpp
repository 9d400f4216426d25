// Sending a whole scene: which commands go out, in which order, for which
// scene, and where a stale epoch stops the transfer.
#include "control/profile_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "device/worker_thread.h"
#include "model/model_config.h"
#include "tests/device/recording_commands.h"

namespace velmox::control {
namespace {

using device::testing::RecordingCommands;
using model::Profile;

// The command names of the frames sent, "Q " in front of queued ones.
std::vector<std::string> Names(const RecordingCommands& link) {
  std::vector<std::string> out;
  for (const auto& s : link.sent) {
    // Wrapping the name in std::string gives operator+ a class operand, since the conditional
    // yields a plain character pointer. Entries keep the order of link.sent, so an index here is
    // also a position in the transfer.
    out.push_back((s.queued ? "Q " : "") + std::string(device::CommandName(s.group, s.command)));
  }
  return out;
}

// Matches whole strings only, so a queued frame listed as "Q DSP_MIX_CH" is not counted under
// "DSP_MIX_CH". Each count therefore also checks how the frame was sent.
int Count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// The change is applied to a local copy of the compiled-in model, and a null function pointer
// leaves that copy as it is. Lambdas passed here must capture nothing, or they would not convert
// to the pointer type.
model::ModelConfig ModelWith(void (*change)(model::ModelConfig&)) {
  model::ModelConfig m = model::CompiledInModel();
  if (change) change(m);
  return m;
}

TEST(ProfileSender, current_scene_sends_volume_first_and_every_channel) {
  RecordingCommands link;
  Profile p;
  p.outChannels[3].eqSize = 0;  // a channel without bands still gets its filters
  ProfileSender sender(link, 0);
  ASSERT_TRUE(sender.SendProfileToMCU(p, 0, true, true));
  const auto names = Names(link);
  // Fatal on purpose: the two lines below index the list and would read past its end if fewer
  // frames had gone out.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "DSP_VOLUME");
  EXPECT_EQ(names[1], "DSP_MUTE");
  EXPECT_EQ(Count(names, "DSP_FILTER_SET"), 16) << "low-pass and high-pass of 8 channels";
  // Seven channels with 31 bands give 217 EQ frames. Setting eqSize to 0 takes away the 31 frames
  // of channel 3 but none of the 16 filter frames, so the filters do not depend on the band count.
  EXPECT_EQ(Count(names, "DSP_EQ_CH"), 7 * 31) << "channel 3 has no bands";
  for (const char* range : {"DSP_CH_TYPE", "DSP_TRIM_CH", "DSP_MUTE_CH", "DSP_PHASE_CH",
                            "DSP_CH_SOLO", "DSP_DELAY_CH", "DSP_EQ_BYPASS"}) {
    EXPECT_EQ(Count(names, range), 1) << range << " packs all channels into one command";
  }
  EXPECT_EQ(Count(names, "DSP_MIX_CH"), 1) << "routing masks of the Profile's source only";
  for (const auto& s : link.sent) EXPECT_FALSE(s.queued);
}

// The counterpart of the test above, with both flags false and a scene number other than 0. The
// volume and mute pair is gone and the routing masks go out for ten sources instead of one.
TEST(ProfileSender, stored_scene_has_no_volume_and_every_frame_names_the_scene) {
  RecordingCommands link;
  Profile p;
  ProfileSender sender(link, 0);
  ASSERT_TRUE(sender.SendProfileToMCU(p, 7, false, false));
  const auto names = Names(link);
  EXPECT_EQ(Count(names, "DSP_VOLUME"), 0);
  EXPECT_EQ(Count(names, "DSP_MUTE"), 0);
  EXPECT_EQ(Count(names, "DSP_MIX_CH"), 10) << "all ten sources";
  for (const auto& s : link.sent) {
    // An empty payload has no first byte to read, so this must stop the test before the scene
    // number is compared.
    ASSERT_FALSE(s.payload.empty());
    EXPECT_EQ(s.payload[0], 7) << device::CommandName(s.group, s.command);
  }
}

// A second recorder serves as the encoder for the expected frames: the same control calls are made
// on it by hand, and the results are looked up in the real transfer. The byte layout is thus not
// repeated here, but an error inside those control calls would show up on both sides and go
// unnoticed.
TEST(ProfileSender, channel_values_reach_the_payloads) {
  RecordingCommands link;
  Profile p;
  p.outChannels[0].gain = -6.0f;  // the unit takes the attenuation
  p.outChannels[1].crossover.SetLpFreq(3000);
  p.outEq[2][4].freq = 1234;
  ProfileSender sender(link, 0);
  ASSERT_TRUE(sender.SendProfileToMCU(p, 0, false, true));
  RecordingCommands expected;
  // The last filter argument pair is taken from the Profile, so only the 3000 Hz set above is a
  // fixed value; slope and type follow whatever the Profile's defaults are.
  expected.Filter_Ctrl(0, 0, 1, 1, 3000,
                       static_cast<std::uint8_t>(p.outChannels[1].crossover.GetLpSlope()),
                       static_cast<std::uint8_t>(p.outChannels[1].crossover.GetLpType()), true);
  const auto& band = p.outEq[2][4];
  expected.EQ_Ctrl(0, 0, 2, 4, 1234, band.q, band.gain, band.type, true);
  std::vector<float> trims(8, -0.0f);
  // Negation turns the gain into an attenuation: channel 0 at -6.0f becomes 6.0f. A gain of 0
  // becomes -0.0f, the same as the fill value, and the loop overwrites all eight entries.
  for (int ch = 0; ch < 8; ++ch) trims[ch] = -p.outChannels[ch].gain;
  expected.Trim_Ctrl(0, 0, 0, 7, trims, true);
  const auto frames = link.Frames();
  for (const auto& frame : expected.Frames()) {
    // Looks for the frame anywhere in the transfer, so position and order are not checked here.
    EXPECT_NE(std::find(frames.begin(), frames.end(), frame), frames.end()) << frame;
  }
}

TEST(ProfileSender, mixer_transfers_follow_the_model) {
  struct Case {
    const char* what;
    void (*change)(model::ModelConfig&);
    int trims, delays, cross_source;
  };
  // Compiled-in model: sources with inputs are OPT 2, BT 2, AUX 2, HI 6,
  // UDP 2, SCP 2 (16 mix trim rows), each with two cross-source inputs.
  const Case cases[] = {
      {"compiled-in model", nullptr, 16, 0, 12},
      {"mixer with input delays", [](model::ModelConfig& m) { m.mMIXER_HAS_INPUT_DELAY = true; },
       16, 6, 12},
      {"no input mixer", [](model::ModelConfig& m) { m.mENABLE_INPUT_MIXER = false; }, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Declared first in the loop body and so destroyed last: the changed model is in force while
    // the Profile and the sender are built and used, and is gone before the next case installs its
    // own.
    model::ScopedModelTableForTest table({ModelWith(c.change)});
    RecordingCommands link;
    Profile p;
    ProfileSender sender(link, 0);
    ASSERT_TRUE(sender.SetReadCurProfileToMCU(p)) << c.what;
    const auto names = Names(link);
    EXPECT_EQ(Count(names, "DSP_INPUT_MIX_CH_TRIM"), c.trims) << c.what;
    EXPECT_EQ(Count(names, "DSP_INPUT_DELAY_CH"), c.delays) << c.what;
    // Trims and delays are counted without the prefix and cross-source mixes with it, so a
    // transfer that swapped waiting and queued sending would fail even with the right totals.
    EXPECT_EQ(Count(names, "Q DSP_CROSS_SOURCE_MIX"), c.cross_source) << c.what << ": queued";
  }
}

TEST(ProfileSender, mixer_trims_are_cut_to_34_inputs) {
  RecordingCommands link;
  Profile p;
  ProfileSender sender(link, 0);
  // Asks for 40 inputs and gets one frame for each of the first 34. The call still returns true,
  // so a caller is not told about the cut.
  ASSERT_TRUE(sender.SendInputMixTrimToMCU(p, 0, 40, model::kSourceHi));
  EXPECT_EQ(Count(Names(link), "DSP_INPUT_MIX_CH_TRIM"), 34);
  link.sent.clear();
  ASSERT_TRUE(sender.SendInputMixTrimToMCU(p, 0, 0, model::kSourceHi));
  EXPECT_TRUE(link.sent.empty()) << "no inputs, nothing sent";
}

TEST(ProfileSender, cross_source_gain_is_offset_by_32) {
  RecordingCommands link;
  Profile p;
  p.csmViceSource[model::kSourceHi][1] = 2;
  // Index 1 is the second cross-source input of the high-level source. Its gain of 5 goes out as 5
  // + 32 = 37, the value in the expected frame below.
  p.csmViceCh[model::kSourceHi][1] = 1;
  p.csmViceGain[model::kSourceHi][1] = 5;
  ProfileSender sender(link, 0);
  ASSERT_TRUE(sender.SendInputMixWithPreToMCU(p, model::kSourceHi));
  RecordingCommands expected;
  expected.Cross_Source_Mix_Ctrl(0, model::kSourceHi, 1, 2, 1, 37, false);
  const auto frames = link.Frames();
  EXPECT_NE(std::find(frames.begin(), frames.end(), expected.Frames()[0]), frames.end());
}

// A link that moves the worker epoch on once it has sent `limit` frames.
class StalingCommands : public RecordingCommands {
 public:
  explicit StalingCommands(std::size_t limit) : limit_(limit) {}

 protected:
  bool SendAndWaitReply(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                        std::span<const std::uint8_t> payload, platform::Millis wait) override {
    const bool ok = RecordingCommands::SendAndWaitReply(group, command, op, payload, wait);
    // The base call has already recorded the frame, so with a limit of 1 the epoch moves during
    // the first send. The send's own result is still returned unchanged, which means the sender
    // can only learn of the change by checking the epoch itself.
    if (sent.size() == limit_) device::InvalidateWorkerEpoch();
    return ok;
  }

 private:
  std::size_t limit_;
};

TEST(ProfileSender, stale_epoch_stops_before_the_next_command) {
  // The three limits stop the transfer at its very first frame, early on and well into it, so the
  // check has to sit between commands throughout and not just at the start.
  for (std::size_t limit : {1u, 40u, 300u}) {
    StalingCommands link(limit);
    Profile p;
    std::vector<Profile> scenes(model::kSceneCount);
    std::array<model::SceneNameSlot, model::kSceneCount> names{};
    // The epoch is read anew in each round because the round before has moved it; a sender built
    // with the old value would be stale before its first frame.
    ProfileSender sender(link, device::CurrentWorkerEpoch());
    EXPECT_FALSE(sender.SetReadWholeProfileToMCU(
        p, std::span<const Profile, model::kSceneCount>(scenes.data(), model::kSceneCount), names));
    EXPECT_EQ(link.sent.size(), limit) << "nothing is sent after the epoch moved";
    EXPECT_FALSE(sender.current());
  }
}

TEST(ProfileSender, whole_device_saves_each_scene_then_sends_the_current_one) {
  RecordingCommands link;
  Profile current;
  std::vector<Profile> scenes(model::kSceneCount);
  std::array<model::SceneNameSlot, model::kSceneCount> names{};
  // The slot holds two bytes per character with the text byte first. Index 2 is the third scene,
  // which the unit knows as scene 3.
  names[2] = {'B', 0, 'a', 0, 's', 0, 's', 0};
  int monitor_copies = 0;
  // The callback counts its calls, and the check further down wants exactly one for the whole
  // transfer, not one for each of the ten stored scenes.
  ProfileSender sender(link, 0, [&](std::uint32_t) { ++monitor_copies; });
  ASSERT_TRUE(sender.SetReadWholeProfileToMCU(
      current, std::span<const Profile, model::kSceneCount>(scenes.data(), model::kSceneCount),
      names));
  std::vector<int> saved;
  std::vector<int> named;
  for (const auto& s : link.sent) {
    if (s.group != device::group::FLASH) continue;
    if (s.command == device::FLASH_SCENE_NAME) named.push_back(s.payload[0]);
    if (s.command == device::FLASH_SCENE_SAVE) saved.push_back(s.payload[0]);
  }
  const std::vector<int> one_to_ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(named, one_to_ten);
  EXPECT_EQ(saved, one_to_ten);
  // The current scene comes after the last save and carries the volume.
  const auto names_sent = Names(link);
  // Searching from the back finds the last save. If its forward index is i, rend minus the
  // iterator is i + 1, hence the - 1 in the comparison below.
  const auto last_save = std::find(names_sent.rbegin(), names_sent.rend(), "FLASH_SCENE_SAVE");
  // This is the first volume frame of the transfer. Since it must come after the last save, the
  // check also proves that no stored scene sent a volume.
  const auto volume = std::find(names_sent.begin(), names_sent.end(), "DSP_VOLUME");
  ASSERT_NE(volume, names_sent.end());
  EXPECT_GT(volume - names_sent.begin(), names_sent.rend() - last_save - 1);
  EXPECT_EQ(monitor_copies, 1);
  // The third scene's name goes out as 16 bytes, text first.
  for (const auto& s : link.sent) {
    if (s.group == device::group::FLASH && s.command == device::FLASH_SCENE_NAME &&
        s.payload[0] == 3) {
      // Two leading bytes, the first being the scene number, stand before the 16 name bytes.
      // "Bass" therefore fills payload bytes 2 to 5, and byte 6 is the first zero after the text.
      ASSERT_EQ(s.payload.size(), 2u + 16u);
      EXPECT_EQ(std::string(s.payload.begin() + 2, s.payload.begin() + 6), "Bass");
      EXPECT_EQ(s.payload[6], 0);
    }
  }
}

// The value sent is 66 minus the slider position, so 60 becomes 6. Out-of-range positions are
// clamped before the subtraction: -5 counts as 0 and gives 66, 80 counts as 66 and gives 0.
TEST(ProfileSender, main_volume_is_sent_as_the_attenuation) {
  EXPECT_FLOAT_EQ(DeviceMainVolume(66), 0.0f) << "top of the slider";
  EXPECT_FLOAT_EQ(DeviceMainVolume(0), 66.0f);
  EXPECT_FLOAT_EQ(DeviceMainVolume(60), 6.0f);
  // A stored value outside the slider (the model's default -5, a file's 80)
  // is held to the slider's range: the unit never gets a byte past 0..66.
  EXPECT_FLOAT_EQ(DeviceMainVolume(-5), 66.0f);
  EXPECT_FLOAT_EQ(DeviceMainVolume(80), 0.0f);
}

}  // namespace
}  // namespace velmox::control
