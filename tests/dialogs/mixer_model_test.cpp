// The mixer's logic without a window: geometry, the cell update path,
// bridge and second-DSP routing, typed values, delays, cross-source columns
// and the meter schedule, against a link that records every call.
#include "dialogs/mixer_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mixer_test_link.h"
#include "model/model_config.h"

namespace velmox::dialogs {
namespace {

// A view that keeps the enable boxes and records focus moves.
class BoxView : public MixerView {
 public:
  // Keyed by column and output. A cell the model has not refreshed yet has no entry, and
  // EnableBoxState reports it as 0, unchecked.
  std::map<std::pair<int, int>, bool> boxes;
  std::vector<std::string> events;
  // Each entry is the column and the packed pick, source * 100 + channel, so source 5 channel 1
  // reads as 501.
  std::vector<std::pair<int, int>> vice_selects;
  // RefreshCell and SelectViceSource go through this pointer without a check, so it has to be set
  // before the view is handed to SetView.
  MixerModel* model = nullptr;
  void RefreshCell(int c, int o) override { boxes[{c, o}] = model->IsMixEnabled(c, o); }
  void ShowCellVolume(int, int, int) override {}
  void RefreshInput(int c) override { events.push_back(Call("input %d", c)); }
  // Answers the way a real combo does: selecting an item reports the pick back to the model while
  // the model is still inside its own call. The forced-pair test depends on this echo.
  void SelectViceSource(int c, int vs, int vc) override {
    vice_selects.push_back({c, vs * 100 + vc});
    model->OnViceSourceSelected(c, vs * 100 + vc);
  }
  void ShowViceGain(int c, int g) override { events.push_back(Call("gain %d %d", c, g)); }
  void FocusCellEdit(int c, int o) override { events.push_back(Call("focus %d %d", c, o)); }
  bool IsCellSliderDragged(int, int) const override { return false; }
  int EnableBoxState(int c, int o) const override {
    auto it = boxes.find({c, o});
    return it == boxes.end() ? 0 : (it->second ? 1 : 0);
  }
  void SetEnableBox(int c, int o, bool on) override { boxes[{c, o}] = on; }
};

// Tests that need another configuration call UseModel first and then Open, so the mixer is built
// under the changed table. Both can be called again within one test.
class Mixer : public ::testing::Test {
 protected:
  // Each call starts from the compiled-in model again, so a change made by an earlier call does
  // not carry over into the next one.
  void UseModel(const std::function<void(model::ModelConfig&)>& change) {
    model::ModelConfig m = model::CompiledInModel();
    change(m);
    table_.reset();
    table_.emplace(std::vector<model::ModelConfig>{m});
  }
  // Builds a new mixer in place of the former one, so a reference from an earlier Open must not be
  // used afterwards. Only routes and volumes are zeroed; phases, delays, bridges and cross-source
  // picks stay in the Profile, and calls already recorded stay in the link.
  MixerModel& Open(int source) {
    // Start from an empty mixer (a new Profile routes its defaults).
    for (int s = 0; s < model::kSourceCount; ++s) {
      for (auto& mask : profile.inputs[s]) mask = 0;
      for (auto& row : profile.inputMixVolume[s])
        for (auto& v : row) v = 0;
    }
    // The mixer works on this very Profile, which is why tests can change bridges or volumes after
    // Open and see the next call follow them.
    model_.emplace(profile, link, source);
    view.model = &*model_;
    model_->SetView(&view);
    return *model_;
  }
  model::Profile profile;
  RecordingLink link;
  BoxView view;
  std::optional<model::ScopedModelTableForTest> table_;
  // Declared last so that it is destroyed first, while the Profile, link, view and model table it
  // was built on still exist.
  std::optional<MixerModel> model_;
};

using Calls = std::vector<std::string>;

TEST_F(Mixer, compiled_in_model_gives_six_inputs_by_eight_outputs_on_high_level) {
  MixerModel& m = Open(model::kSourceHi);
  EXPECT_EQ(m.input_count(), 6);
  EXPECT_EQ(m.ColumnCount(), 6);
  EXPECT_EQ(m.OutputCount(), 8);
  EXPECT_FALSE(m.has_mixer_source());
  // Cells are counted from zero: (5, 7) is the last of 6 by 8, and one step further in either
  // direction is already inactive.
  EXPECT_TRUE(m.IsCellActive(5, 7));
  EXPECT_FALSE(m.IsCellActive(6, 0));
  EXPECT_FALSE(m.IsCellActive(0, 8));
  // Optical has two inputs and takes cross-source picks.
  MixerModel& opt = Open(model::kSourceOpt);
  EXPECT_EQ(opt.input_count(), 2);
  EXPECT_TRUE(opt.has_mixer_source());
  EXPECT_FALSE(opt.IsInputColumnVisible(2));
}

TEST_F(Mixer, cross_source_controls_follow_source_and_switches) {
  // Low level needs its own switch plus either kind of cross-source mixing; the switch alone is
  // not enough. Bluetooth shows the controls without the low-level switch, and A2B hides them even
  // with every switch on.
  const struct {
    int source;
    bool low_switch, cross, split;
    bool shown;
  } cases[] = {
      {model::kSourceLow, false, true, false, false}, {model::kSourceLow, true, true, false, true},
      {model::kSourceLow, true, false, false, false}, {model::kSourceLow, true, false, true, true},
      {model::kSourceBt, false, true, false, true},   {model::kSourceA2b, true, true, true, false},
  };
  for (const auto& c : cases) {
    UseModel([&](model::ModelConfig& m) {
      m.mLOW_INPUT_CHANNEL_NUMBER = 4;
      m.mSUPPORT_LOW_LEVEL_CROSS_SOURCE_MIXER = c.low_switch;
      m.mENABLE_CROSS_SOURCE_MIX = c.cross;
      m.mENABLE_SPLIT_CROSS_SOURCE_MIX = c.split;
    });
    EXPECT_EQ(Open(c.source).has_mixer_source(), c.shown) << c.source << c.low_switch << c.cross;
  }
}

TEST_F(Mixer, split_columns_map_past_the_inputs_and_stay_inside_the_profile) {
  UseModel([](model::ModelConfig& m) {
    m.mMIXER_MAX_INPUT_CH = 30;
    m.mSPLIT_CROSS_SOURCE_MIX_CH = 4;
    m.mENABLE_SPLIT_CROSS_SOURCE_MIX = true;
    m.mOPT_INPUT_CHANNEL_NUMBER = 8;
  });
  MixerModel& m = Open(model::kSourceOpt);
  // The 30 regular columns and the 4 split ones are counted together, although the source has only
  // 8 inputs.
  EXPECT_EQ(m.ColumnCount(), 34);
  EXPECT_EQ(m.MapInputIndex(3), 3);
  EXPECT_EQ(m.MapInputIndex(30), 8);  // column + input count - 30
  EXPECT_TRUE(m.IsInputColumnVisible(30));
  // Column 20 lies past the 8 own inputs and before the first split column, 30, so it belongs to
  // neither group and stays hidden.
  EXPECT_FALSE(m.IsInputColumnVisible(20));
  // With 32 own inputs the split columns 32 and 33 would map to inputs 34
  // and 35, past the Profile's 34 rows: they are not shown and take nothing.
  UseModel([](model::ModelConfig& m2) {
    m2.mMIXER_MAX_INPUT_CH = 30;
    m2.mSPLIT_CROSS_SOURCE_MIX_CH = 4;
    m2.mENABLE_SPLIT_CROSS_SOURCE_MIX = true;
    m2.mOPT_INPUT_CHANNEL_NUMBER = 32;
  });
  MixerModel& big = Open(model::kSourceOpt);
  // 31 + 32 - 30 = 33, the last of the Profile's 34 rows, so this split column still has a place.
  EXPECT_EQ(big.MapInputIndex(31), 33);
  EXPECT_EQ(big.MapInputIndex(32), -1);
  EXPECT_EQ(big.MapInputIndex(33), -1);
  EXPECT_FALSE(big.IsInputColumnVisible(32));
  EXPECT_FALSE(big.IsInputColumnVisible(33));
  big.OnVolChanged(33, 0, 50, false);  // nothing written, nothing sent
  big.OnViceGainText(34, "3");
  EXPECT_TRUE(link.calls.empty());
}

TEST_F(Mixer, unchecking_sends_zero_and_checking_sends_the_default) {
  MixerModel& m = Open(model::kSourceHi);
  // A recorded trim reads source, input, output, volume; the high-level source is number 5.
  m.OnVolChanged(2, 3, 60, false);
  EXPECT_EQ(link.Take(), (Calls{"trim 5 2 3 60"}));
  m.OnEnableBox(2, 3, false);
  EXPECT_EQ(link.Take(), (Calls{"trim 5 2 3 0"}));
  EXPECT_EQ(m.StoredVolume(2, 3), 0);  // the volume is forgotten
  EXPECT_FALSE(m.IsMixEnabled(2, 3));
  m.OnEnableBox(2, 3, true);
  EXPECT_EQ(link.Take(), (Calls{"trim 5 2 3 100"}));
  // Routes are kept per output as a mask with one bit per input, so input 2 on output 3 sets bit 2
  // of entry 3.
  EXPECT_EQ(profile.inputs[5][3], 1 << 2);
  EXPECT_TRUE((view.boxes[{2, 3}]));
}

TEST_F(Mixer, reduced_default_is_halved_on_a_bridged_output) {
  UseModel([](model::ModelConfig& m) { m.mUSE_LESS_PERCENT_ON_SWITCH = true; });
  MixerModel& m = Open(model::kSourceHi);
  m.OnEnableBox(0, 0, true);
  EXPECT_EQ(link.Take(), (Calls{"trim 5 0 0 75"}));
  // Entry p bridges outputs 2p and 2p + 1. Writing the Profile directly sets the pair up without a
  // bridge call in the record.
  profile.bridgeOutputs[1] = 1;  // outputs 2 and 3
  // Half of 75 is 37.5, and the fraction is dropped, which gives 37.
  m.OnEnableBox(1, 2, true);
  // The bridged cell mirrors to its partner with the same volume.
  EXPECT_EQ(link.Take(), (Calls{"trim 5 1 2 37", "trim 5 1 3 37"}));
  EXPECT_TRUE(m.IsMixEnabled(1, 3));
  EXPECT_TRUE((view.boxes[{1, 3}]));
  // Either half of the pair can be clicked: the clicked output is sent first and its partner
  // follows, here 3 and then 2.
  m.OnEnableBox(1, 3, false);
  EXPECT_EQ(link.Take(), (Calls{"trim 5 1 3 0", "trim 5 1 2 0"}));
  EXPECT_FALSE(m.IsMixEnabled(1, 2));
}

TEST_F(Mixer, same_volume_again_sends_nothing_and_focus_follows_typing) {
  MixerModel& m = Open(model::kSourceHi);
  m.OnVolChanged(0, 0, 40, false);
  link.Take();
  // Drops the events of the first change, so the focus move checked below can only come from the
  // repeated one.
  view.events.clear();
  m.OnVolChanged(0, 0, 40, false);
  EXPECT_TRUE(link.calls.empty());
  EXPECT_EQ(view.events, (std::vector<std::string>{"focus 0 0"}));
}

TEST_F(Mixer, second_dsp_input_keeps_one_output_and_its_monitor) {
  UseModel([](model::ModelConfig& m) {
    // Inputs from 4 on run on the second DSP, where an input feeds one output at a time.
    m.mFIRST_IN_CH_RUN_ON_DSP2 = 4;
    m.mMAX_INPUT_CHANNEL_NUMBER = 6;
  });
  MixerModel& m = Open(model::kSourceHi);
  m.OnVolChanged(4, 1, 80, false);
  link.Take();
  // Moving input 4 from output 1 to output 5 takes four calls in a fixed order: the new trim, the
  // copy of output 5 to the monitor, the zero for the old output, and the monitor's own trim.
  m.OnVolChanged(4, 5, 70, false);
  // Monitor index of input 4 is 0 + 8 outputs = 8; output 1 is cleared.
  EXPECT_EQ(link.Take(), (Calls{"trim 5 4 5 70", "monitor 5 8", "trim 5 4 1 0", "trim 5 4 8 70"}));
  EXPECT_FALSE(m.IsMixEnabled(4, 1));
}

TEST_F(Mixer, typed_volumes_are_clamped_and_never_overflow) {
  MixerModel& m = Open(model::kSourceHi);
  constexpr std::optional<int> kRefused = std::nullopt;
  // The step is added to the parsed number before the result is held within 0 to 100, so "42" with
  // step 1 gives 43 and "100" stays 100. Text that is not a plain number, optionally followed by
  // dB, is refused even when a step is given, and a digit string too long for an int lands on the
  // nearer limit.
  const struct {
    const char* text;
    int step;
    std::optional<int> value;
  } cases[] = {{"12dB", 0, 12},
               {"12\u2009dB", 0, 12},
               {"", 0, kRefused},
               {"abc", 0, kRefused},
               {"2,5", 0, kRefused},
               {"12 ms", 0, kRefused},
               {"abc", 1, kRefused},
               // A fraction at the nearest whole number (control::HeldWhole).
               {"42.9", 0, 43},
               {"42.4", 0, 42},
               {"999", 0, 100},
               {"100", 1, 100},
               {"0", -1, 0},
               {"-5", 0, 0},
               {"99999999999999999999", 0, 100},
               {"42", 1, 43},
               {" 7", 0, 7},
               {"-99999999999999999999", 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(m.ParseVolume(c.text, c.step, 0, 100), c.value) << c.text;
  // A dB display range rounds half away from zero both ways.
  UseModel([](model::ModelConfig& cfg) {
    cfg.mMixerVol_Min = -40;
    cfg.mMixerVol_Max = 0;
    cfg.mMixerVol_ShowdB = true;
  });
  MixerModel& db = Open(model::kSourceHi);
  // The stored 0 to 100 is spread over -40 to 0 dB, 0.4 dB per step: 50 gives -40 + 20 = -20.
  EXPECT_EQ(db.MixerVolumeToDisplay(50), -20);
  EXPECT_EQ(db.MixerVolumeToDisplay(1), -40);  // -39.6
  EXPECT_EQ(db.VolumeText(100), "0\u2009dB");
  // The way back: -10 dB is 30 dB above the minimum, and 30 of 40 is 75 percent.
  EXPECT_EQ(db.ParseVolume("-10dB", 0, 0, 100), 75);
}

TEST_F(Mixer, focus_wraps_over_outputs_and_inputs) {
  MixerModel& m = Open(model::kSourceHi);
  // The pair is input and output. Focus runs through the outputs of one input first, so stepping
  // past output 7 of input 2 lands on output 0 of input 3.
  EXPECT_EQ(m.MoveCellFocus(2, 7, true), std::make_pair(3, 0));
  EXPECT_EQ(m.MoveCellFocus(0, 0, false), std::make_pair(5, 7));
  EXPECT_EQ(m.MoveCellFocus(5, 7, true), std::make_pair(0, 0));
  EXPECT_EQ(m.MoveCellFocus(3, 4, false), std::make_pair(3, 3));
}

TEST_F(Mixer, phase_and_bridge_go_out_unmapped) {
  MixerModel& m = Open(model::kSourceHi);
  m.OnInputPhase(3, true);
  // The argument is the pair's index, not an output: pair 2 stands for outputs 4 and 5 and is sent
  // as 2.
  m.OnBridgeBox(2, true);
  EXPECT_EQ(link.Take(), (Calls{"phase 5 3 1", "bridge 2 1"}));
  EXPECT_EQ(profile.inMixPhase[5][3], 1);
}

TEST_F(Mixer, delays_are_clamped_and_non_numbers_hold) {
  MixerModel& m = Open(model::kSourceHi);
  // Numbers outside 0 to 15 are held at the nearer limit, while text that is not a number leaves
  // the delay as it was.
  EXPECT_FLOAT_EQ(m.OnInputDelayText(1, "3.5"), 3.5f);
  EXPECT_FLOAT_EQ(m.OnInputDelayText(1, "99"), 15.0f);
  EXPECT_FLOAT_EQ(m.OnInputDelayText(1, "-2"), 0.0f);
  link.Take();
  m.OnInputDelayText(1, "2");
  link.Take();
  // "1e999" counts as no number at all and keeps the held 2, unlike an overlong volume, which is
  // clamped to its limit.
  for (const char* bad : {"inf", "nan", "1e999", "-inf", "", "abc", "2,5", "2 cm"}) {
    EXPECT_FLOAT_EQ(m.OnInputDelayText(1, bad), 2.0f) << bad;
  }
  EXPECT_TRUE(link.calls.empty());
  // The slider counts in thousandths, so position 1234 becomes 1.234.
  EXPECT_FLOAT_EQ(m.OnInputDelaySlider(2, 1234), 1.234f);
  EXPECT_EQ(link.Take(), (Calls{"delay 5 2 1.234"}));
}

TEST_F(Mixer, delay_reply_reads_only_the_records_channels_and_only_for_this_source) {
  MixerModel& m = Open(model::kSourceHi);
  std::vector<float> record(32, 1.5f);
  // The header carries the source in its second element and the first and last channel in the
  // third and fourth. This one names the optical source, so the open high-level mixer ignores it.
  const std::int32_t other[4] = {0, model::kSourceOpt, 0, 5};
  m.OnInputDelayReply(other, record.data(), 32);
  EXPECT_FLOAT_EQ(profile.inputDelay[5][0], 0.0f);
  profile.inputDelay[5][32] = 7.0f;
  profile.inputDelay[5][33] = 7.0f;
  // Channels 30 to 33 are announced but the record has 32 values, so only 30 and 31 may be taken;
  // the sevens written above would reveal a write beyond them.
  const std::int32_t wide[4] = {0, model::kSourceHi, 30, 33};
  m.OnInputDelayReply(wide, record.data(), 32);
  EXPECT_FLOAT_EQ(profile.inputDelay[5][31], 1.5f);
  EXPECT_FLOAT_EQ(profile.inputDelay[5][32], 7.0f);  // past the record: untouched
  EXPECT_FLOAT_EQ(profile.inputDelay[5][33], 7.0f);
  // Taking over a reply must not send the delay back to the unit.
  EXPECT_TRUE(link.calls.empty());
}

TEST_F(Mixer, cross_source_gain_bytes_and_tags) {
  MixerModel& m = Open(model::kSourceOpt);
  // The gain byte is the dB value plus 32 after it is held within -32 to 6: 10 becomes 6 and is
  // sent as 38, -40 becomes -32 and is sent as 0. A column without a pick sends 10 as its source.
  m.OnViceGainText(0, "10");
  m.OnViceGainText(1, "-40");
  EXPECT_EQ(link.Take(), (Calls{"csm 0 0 10 0 38", "csm 0 1 10 0 0"}));
  EXPECT_EQ(profile.csmViceGain[0][0], 6);
  m.OnViceSourceSelected(1, 1203);  // source part above 9: none
  EXPECT_EQ(profile.csmViceSource[0][1], model::kNoCrossSource);
  EXPECT_EQ(link.Take(), (Calls{"csm 0 1 10 3 0"}));
  int gain = 0;
  // 6 dB is the maximum, so a step up is refused, while a step down yields 5.
  EXPECT_FALSE(m.StepViceGain(0, "6dB", true, gain));
  EXPECT_TRUE(m.StepViceGain(0, "6dB", false, gain));
  EXPECT_EQ(gain, 5);
}

TEST_F(Mixer, cs47048_shifts_the_pick_index_and_bounds_it) {
  UseModel([](model::ModelConfig& m) {
    m.mMXIER_CMD_FORMAT_CS47048 = true;
    m.mOPT_INPUT_CHANNEL_NUMBER = 20;
    m.mMIXER_MAX_INPUT_CH = 20;
  });
  MixerModel& m = Open(model::kSourceOpt);
  m.OnViceSourceSelected(3, 501);
  // The pick goes out in its own call at index 3 + 20 inputs = 23, while the gain keeps column 3
  // in the ordinary call, with 2 + 32 = 34 as its byte.
  m.OnViceGainText(3, "2");
  EXPECT_EQ(link.Take(), (Calls{"csm47048 0 23 5 1", "csm 0 3 10 0 34"}));
  EXPECT_EQ(profile.csmViceSource[0][23], 5);
  // Column 14 + 20 inputs = 34 lies past the Profile's 34 entries.
  m.OnViceSourceSelected(14, 501);
  EXPECT_TRUE(link.calls.empty());
}

TEST_F(Mixer, forced_pairs_move_the_other_input_once) {
  UseModel([](model::ModelConfig& m) { m.mFORCE_SPLIT_CROSS_SOURCE_MIX_SAME_SOURCE = true; });
  MixerModel& m = Open(model::kSourceOpt);
  // Gives the partner a different source beforehand, so it really has to move when input 0 picks
  // source 5.
  profile.csmViceSource[0][1] = 2;
  profile.csmViceCh[0][1] = 0;
  m.OnViceSourceSelected(0, 500);
  // Input 0 on channel 0 pulls input 1 to channel 1 of the same source. The view reports that
  // selection back, and it must not move input 0 in turn, so each input is sent once.
  EXPECT_EQ(view.vice_selects, (std::vector<std::pair<int, int>>{{1, 501}}));
  EXPECT_EQ(link.Take(), (Calls{"csm 0 0 5 0 32", "csm 0 1 5 1 32"}));
}

TEST_F(Mixer, clear_sends_only_routed_cells_and_set_delays) {
  MixerModel& m = Open(model::kSourceHi);
  m.OnVolChanged(0, 1, 50, false);
  m.OnVolChanged(3, 6, 90, false);
  profile.inputDelay[5][2] = 1.0f;
  profile.inputMixVolume[5][4][4] = 30;  // stored, not routed
  link.Take();
  m.ClearMix();
  // The delays go first, then a zero for each routed cell. The unrouted 30 is erased from the
  // Profile without a call, since that cell had no route to clear.
  EXPECT_EQ(link.Take(), (Calls{"delay 5 2 0.000", "trim 5 0 1 0", "trim 5 3 6 0"}));
  EXPECT_EQ(profile.inputs[5][1], 0);
  EXPECT_EQ(profile.inputMixVolume[5][4][4], 0);
}

TEST_F(Mixer, copy_from_a2b_sends_what_changed_on_the_unit) {
  UseModel([](model::ModelConfig& m) { m.mA2B_INPUT_CHANNEL_NUMBER = 4; });
  MixerModel& m = Open(model::kSourceHi);
  m.OnVolChanged(0, 0, 70, false);
  m.OnVolChanged(1, 1, 40, false);
  link.Take();
  constexpr int a2b = model::kSourceA2b;
  profile.inputMixVolume[a2b][0][0] = 70;  // same: nothing
  profile.inputs[a2b][0] = 1;
  profile.inputMixVolume[a2b][1][1] = 40;  // same volume, not routed: trim 0
  profile.inputMixVolume[a2b][2][2] = 55;  // newly routed
  profile.inputs[a2b][2] = 1 << 2;
  profile.inMixPhase[a2b][3] = 1;
  profile.inputDelay[a2b][1] = 2.5f;
  m.CopyFromA2b();
  // What counts is the trim in effect, which is zero for an unrouted cell. So cell (1, 1) is sent
  // as 0 although both sources store 40, and (0, 0) is skipped because 70 is already in effect.
  EXPECT_EQ(link.Take(),
            (Calls{"delay 5 1 2.500", "trim 5 1 1 0", "trim 5 2 2 55", "phase 5 3 1"}));
  EXPECT_EQ(profile.inputs[5][1], 0);
}

TEST_F(Mixer, meter_schedule_alternates_and_splits_in_blocks_of_sixteen) {
  MixerModel& m = Open(model::kSourceHi);
  for (int i = 0; i < 4; ++i) m.NextMeterRequest();
  EXPECT_EQ(link.Take(), (Calls{"in_noise 0 5", "out_noise 0 7", "in_noise 0 5", "out_noise 0 7"}));
  UseModel([](model::ModelConfig& c) {
    c.mHI_INPUT_CHANNEL_NUMBER = 20;
    c.mMIXER_MAX_INPUT_CH = 20;
    c.mOUT_CHANNEL_NUMBER = 24;
    c.mMIXER_MAX_OUTPUT_CH = 24;
  });
  MixerModel& big = Open(model::kSourceHi);
  for (int i = 0; i < 5; ++i) big.NextMeterRequest();
  // Inputs 0 to 19 and outputs 0 to 23 each need two blocks. The requests take turns between the
  // two sides, and the fifth starts over at input 0.
  EXPECT_EQ(link.Take(), (Calls{"in_noise 0 15", "out_noise 0 15", "in_noise 16 19",
                                "out_noise 16 23", "in_noise 0 15"}));
  UseModel([](model::ModelConfig& c) { c.mHI_INPUT_CHANNEL_NUMBER = 0; });
  MixerModel& none = Open(model::kSourceHi);
  // Without inputs there is nothing to request, even though the outputs remain, and the schedule
  // stays at its start.
  EXPECT_EQ(none.NextMeterRequest().kind, MeterRequest::kNone);
  EXPECT_EQ(none.poll_state(), 0);
}

TEST_F(Mixer, distortion_reads_are_queued_reads_of_the_shown_channels) {
  MixerModel& m = Open(model::kSourceHi);
  m.ReadDistortion();
  // Both sides are asked for at once, and the last channel is inclusive: 0 to 5 for six inputs, 0
  // to 7 for eight outputs.
  EXPECT_EQ(link.Take(), (Calls{"in_distort 5 0 5", "out_distort 5 0 7"}));
  std::int8_t values[32] = {};
  values[2] = 1;
  m.SetDistortion(true, 0, 40, values);  // a wide range reads only the record
  EXPECT_TRUE(m.InputDistorted(2));
  EXPECT_FALSE(m.InputDistorted(3));
}

TEST_F(Mixer, reentrant_updates_are_dropped) {
  // A view that changes another cell while the first update runs.
  class Reentrant : public BoxView {
   public:
    void ShowCellVolume(int c, int o, int v) override {
      // Only the first cell triggers the nested change; without this check, a nested update that
      // was let through could start another one.
      if (c == 0) model->OnVolChanged(1, o, v, false);
    }
  } reentrant;
  MixerModel& m = Open(model::kSourceHi);
  // Open connected only the fixture's own view, so this one needs its model pointer before SetView
  // can call into it.
  reentrant.model = &m;
  m.SetView(&reentrant);
  m.OnVolChanged(0, 0, 30, true);
  EXPECT_EQ(link.Take(), (Calls{"trim 5 0 0 30"}));
  // The nested change is dropped rather than postponed: it is neither sent nor stored.
  EXPECT_EQ(m.StoredVolume(1, 0), 0);
}

}  // namespace
}  // namespace velmox::dialogs
