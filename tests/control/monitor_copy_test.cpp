// Monitor outputs: channels named by the monitor map are copied onto the
// monitor outputs (the Profile first, then the sends), and a worker epoch that
// moves on ends the copy quietly. Frames are recorded as the unit would get
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/profile_sender.h"
#include "device/worker_thread.h"
#include "tests/control/edit_fixture.h"
#include "tests/device/recording_commands.h"

namespace velmox::control::testing {
namespace {

using device::testing::RecordingCommands;
using Frames = std::vector<std::string>;

// A model whose second DSP runs inputs: outputs 8 and 9 are monitor outputs.
void WithMonitors(model::ModelConfig& m) {
  m.mFIRST_IN_CH_RUN_ON_DSP2 = 4;
  m.mOUT_CHANNEL_MONITOR_NUMBER = 2;
}

class MonitorCopyTest : public EditTest {
 protected:
  void Start(void (*change)(model::ModelConfig&) = WithMonitors) {
    UseModel(change);
    NewManager();
    manager->BindChannelEditing(&controls, &chart, &framed, &timers);
    profile().source = model::kSourceHi;
    for (auto& row : profile().monitorMap) std::fill(std::begin(row), std::end(row), -1);
    // Channel 2: two bands, a crossover, trim, delay, phase, mute, a type and
    // one routed input of the Hi source.
    model::ChannelSettings& ch = profile().outChannels[2];
    ch.eqSize = 2;
    ch.crossover = model::Crossover(80, 1, 2, 8000, 0, 3);
    ch.gain = -6.0f;
    ch.delay = 1.25f;
    ch.phase = 0;
    ch.mute = 1;
    ch.bypass = 0;
    profile().outEq[2][0] = model::EqBand(3.0f, 1.0f, 100, 1, model::kEqPeaking);
    profile().outEq[2][1] = model::EqBand(-2.5f, 2.0f, 4000, 1, model::kEqPeaking);
    profile().outputs[2] = 3;
    profile().inputs[model::kSourceHi][2] = 0x5;
    profile().inputMixVolume[model::kSourceHi][0][2] = 100;
    profile().inputMixVolume[model::kSourceHi][2][2] = 50;
    // The monitor outputs start from something else.
    profile().outChannels[8].eqSize = 0;
    profile().outChannels[8].mute = 0;
    profile().outputs[8] = 0;
  }

  // Frames of one kind ("1/23/..."), in order.
  Frames Only(const std::string& head) const {
    Frames out;
    for (const std::string& f : link.Frames())
      if (f.rfind(head, 0) == 0) out.push_back(f);
    return out;
  }

  RecordingCommands link;
  ProtocolEditDevice framed{link};
};

TEST_F(MonitorCopyTest, mapped_channel_is_copied_onto_the_first_monitor_output_and_sent) {
  Start();
  profile().monitorMap[model::kSourceHi][0 * 32 + 2] = 8;  // row 0, channel 2
  manager->SendMonitorChCfgs(0);

  const model::ChannelSettings& t = profile().outChannels[8];
  EXPECT_EQ(t.eqSize, 2);
  EXPECT_FLOAT_EQ(profile().outEq[8][1].gain, -2.5f);
  EXPECT_EQ(profile().outEq[8][1].freq, 4000);
  EXPECT_EQ(t.crossover.GetHpFreq(), 80);
  EXPECT_EQ(t.crossover.GetLpFreq(), 8000);
  EXPECT_FLOAT_EQ(t.gain, -6.0f);
  EXPECT_FLOAT_EQ(t.delay, 1.25f);
  EXPECT_EQ(t.phase, 0);
  EXPECT_EQ(t.mute, 1);
  EXPECT_EQ(profile().outputs[8], 3);
  EXPECT_EQ(profile().inputs[model::kSourceHi][8], 0x5);
  EXPECT_EQ(profile().inputMixVolume[model::kSourceHi][2][8], 50);
  EXPECT_EQ(profile().outChannels[9].eqSize, profile().outChannels[0].eqSize)
      << "the second monitor output is not mapped";

  // Every command goes to output 8 and is queued: the channel (bands, low-pass,
  // high-pass, bypass), the mix trims of all ten sources, then type, trim,
  // delay, phase and mute.
  const Frames frames = link.Frames();
  ASSERT_EQ(frames.size(), 5u + 10u * 6u + 5u);
  const Frames channel = {
      "Q 1/6/BB: 00 00 08 00 00 64 01 00 00 15 00",  // band 0: 100 Hz, Q 1, +3 dB
      "Q 1/6/BB: 00 00 08 01 0F A0 02 00 00 0F 05",  // band 1: 4000 Hz, Q 2, -2.5 dB
      "Q 1/5/BB: 00 00 08 01 01 1F 40 03",           // low-pass 8000 Hz
      "Q 1/5/BB: 00 00 08 02 01 00 50 02",           // high-pass 80 Hz
      "Q 1/18/BB: 00 00 08 08 00",                   // EQ bypass off
  };
  EXPECT_EQ(Frames(frames.begin(), frames.begin() + 5), channel);
  const Frames hi_trims = {
      "Q 1/36/BB: 00 05 00 08 08 64", "Q 1/36/BB: 00 05 01 08 08 00",
      "Q 1/36/BB: 00 05 02 08 08 32", "Q 1/36/BB: 00 05 03 08 08 00",
      "Q 1/36/BB: 00 05 04 08 08 00", "Q 1/36/BB: 00 05 05 08 08 00",
  };
  EXPECT_EQ(Only("Q 1/36/BB: 00 05 "), hi_trims) << "inputs 1 and 3 of the Hi source at 100 and 50";
  const Frames tail = {
      "Q 1/13/BB: 00 00 08 08 03",       // type 3
      "Q 1/8/BB: 00 00 08 08 06",        // trim 6 dB down
      "Q 1/7/BB: 00 00 08 08 01 00 FA",  // delay 1.25 ms
      "Q 1/10/BB: 00 00 08 08 00",       // phase 0
      "Q 1/9/BB: 00 00 08 08 01",        // muted
  };
  EXPECT_EQ(Frames(frames.end() - 5, frames.end()), tail);
}

struct EntryCase {
  const char* name;
  void (*change)(model::ModelConfig&);
  int row;
  int entry;   // monitor map value of (Hi, row, channel 2)
  int copied;  // the output that took channel 2's type, -1 none
};

class MonitorEntryTest : public MonitorCopyTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(MonitorEntryTest, only_entries_naming_a_monitor_output_copy) {
  const EntryCase& c = GetParam();
  Start(c.change);
  profile().outputs[9] = 0;
  profile().monitorMap[model::kSourceHi][c.row * 32 + 2] = c.entry;
  manager->SendMonitorChCfgs(0);
  for (int out : {8, 9}) EXPECT_EQ(profile().outputs[out], out == c.copied ? 3 : 0) << out;
  EXPECT_EQ(link.Frames().empty(), c.copied < 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MonitorEntryTest,
    ::testing::Values(EntryCase{"first_monitor_output", WithMonitors, 0, 8, 8},
                      EntryCase{"second_row_second_output", WithMonitors, 1, 9, 9},
                      EntryCase{"past_the_monitor_outputs", WithMonitors, 0, 10, -1},
                      EntryCase{"an_ordinary_output", WithMonitors, 0, 5, -1},
                      EntryCase{"no_second_dsp",
                                [](model::ModelConfig& m) { m.mOUT_CHANNEL_MONITOR_NUMBER = 2; }, 0,
                                8, -1},
                      EntryCase{"no_monitor_rows",
                                [](model::ModelConfig& m) { m.mFIRST_IN_CH_RUN_ON_DSP2 = 4; }, 0, 8,
                                -1}),
    [](const auto& info) { return info.param.name; });

TEST_F(MonitorCopyTest, stale_epoch_copies_and_sends_nothing) {
  Start();
  profile().monitorMap[model::kSourceHi][2] = 8;
  const std::uint32_t epoch = device::CurrentWorkerEpoch();
  device::InvalidateWorkerEpoch();
  manager->SendMonitorChCfgs(epoch);
  EXPECT_EQ(profile().outputs[8], 0);
  EXPECT_EQ(profile().outChannels[8].eqSize, 0);
  EXPECT_TRUE(link.Frames().empty());
}

// A command set that moves the worker epoch on once `limit` frames are queued.
class StalingCommands : public RecordingCommands {
 public:
  explicit StalingCommands(std::size_t limit) : limit_(limit) {}

 protected:
  bool QueueCommand(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                    std::span<const std::uint8_t> payload) override {
    const bool ok = RecordingCommands::QueueCommand(group, command, op, payload);
    if (sent.size() == limit_) device::InvalidateWorkerEpoch();
    return ok;
  }

 private:
  std::size_t limit_;
};

TEST_F(MonitorCopyTest, epoch_moving_during_the_sends_stops_at_the_next_step) {
  Start();
  StalingCommands staling(2);  // moves during the channel's bands
  ProtocolEditDevice staling_device(staling);
  manager->BindChannelEditing(&controls, &chart, &staling_device, &timers);
  profile().monitorMap[model::kSourceHi][2] = 8;
  profile().monitorMap[model::kSourceHi][32 + 3] = 9;
  manager->SendMonitorChCfgs(device::CurrentWorkerEpoch());
  EXPECT_EQ(profile().outputs[8], 3) << "the copy was made while the epoch held";
  ASSERT_EQ(staling.Frames().size(), 5u) << "the channel step ends; no mix trims, no second copy";
  EXPECT_EQ(staling.Frames().back(), "Q 1/18/BB: 00 00 08 08 00");
  EXPECT_EQ(profile().outChannels[9].eqSize, profile().outChannels[0].eqSize);
}

TEST_F(MonitorCopyTest, whole_scene_send_ends_with_the_monitor_copy) {
  Start();
  profile().monitorMap[model::kSourceHi][2] = 8;
  RecordingCommands scene_link;
  ProfileSender sender(scene_link, 0, manager->MonitorCopy());
  ASSERT_TRUE(sender.SetReadCurProfileToMCU(profile()));
  EXPECT_FALSE(scene_link.Frames().empty());
  EXPECT_EQ(profile().outputs[8], 3);
  EXPECT_EQ(link.Frames().size(), 70u);
}

}  // namespace
}  // namespace velmox::control::testing
