/*
 * Checks how a Profile routes inputs to outputs and copies channel settings, and how a vehicle
 * choice rewrites the A2B part of that routing. In the input masks the column is an output and
 * each bit an input; the volumes and the monitor map are checked against those bits. What a
 * Profile answers also depends on state outside it: the model table, the log sink and the vehicle
 * source. The tests swap these through scoped objects or a fixture, so each replacement must stay
 * alive while the Profile is used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/a2b_source.h"
#include "model/model_config.h"
#include "model/model_log.h"
#include "model/profile.h"

namespace velmox::model {
namespace {

// Both counts agree for all sources here, so this model adds no extra mixer columns. Indexes just
// outside the table, 10 and -1, give 0. The split answer is still true for HI, so it does not by
// itself mean that a column was added.
TEST(ProfileMixer, InputCountsOfTheCompiledInModel) {
  auto p = std::make_unique<Profile>();
  const int expected[kSourceCount] = {2, 0, 2, 2, 0, 6, 0, 2, 2, 0};
  for (int s = 0; s < kSourceCount; ++s) {
    EXPECT_EQ(p->GetMixerInputCount(s), expected[s]) << s;
    EXPECT_EQ(p->GetSourceInputCount(s), expected[s]) << s;
  }
  EXPECT_EQ(p->GetSourceInputCount(10), 0);
  EXPECT_EQ(p->GetSourceInputCount(-1), 0);
  EXPECT_TRUE(p->HasSplitCrossSourceInputs(kSourceHi));
  EXPECT_FALSE(p->HasSplitCrossSourceInputs(kSourceA2b));
}

// Cross-source mixing tops a source up to the 16 A2B channels: 2 + 14 for OPT, 6 + 10 for HI. COAX
// has no inputs of its own, so its mixer stays at 0 columns although its extra is 16. While this
// mixing is on, the 3 split columns are not used.
TEST(ProfileMixer, A2bCrossSourceAndSplitColumnsWidenTheMixer) {
  ModelConfig m = CompiledInModel();
  m.mA2B_INPUT_CHANNEL_NUMBER = 16;
  m.mENABLE_A2B_CROSS_SOURCE_MIX = true;
  m.mSPLIT_CROSS_SOURCE_MIX_CH = 3;
  ScopedModelTableForTest table({m});
  auto p = std::make_unique<Profile>();
  struct Case {
    int source, extra, columns;
    bool split;
  };
  for (const Case c : {Case{kSourceOpt, 14, 16, false}, Case{kSourceHi, 10, 16, false},
                       Case{kSourceCoax, 16, 0, false}, Case{kSourceA2b, 0, 16, false}}) {
    EXPECT_EQ(p->GetA2bCrossSourceExtra(c.source), c.extra) << c.source;
    EXPECT_EQ(p->GetMixerInputCount(c.source), c.columns) << c.source;
    EXPECT_EQ(p->HasSplitCrossSourceInputs(c.source), c.split) << c.source;
  }

  m.mENABLE_A2B_CROSS_SOURCE_MIX = false;
  // The Profile made under the first table answers from this one, so counts are looked up at each
  // call and not kept from construction. Declared later, this guard is also destroyed first.
  ScopedModelTableForTest split({m});
  EXPECT_EQ(p->GetMixerInputCount(kSourceOpt), 5) << "2 inputs + 3 split columns";
  EXPECT_EQ(p->GetMixerInputCount(kSourceA2b), 16) << "no split columns for A2B";
  EXPECT_TRUE(p->HasSplitCrossSourceInputs(kSourceOpt));
}

TEST(ProfileMixer, SaveClearLoadRestoresTheMixerRowsOnly) {
  auto p = std::make_unique<Profile>();
  // Bits 0 to 5 are the six mixer rows of HI; bit 9 lies beyond them, so save and load do not
  // carry it.
  p->inputs[kSourceHi][3] = 0x3F | (1 << 9);
  for (int r = 0; r < 6; ++r) p->inputMixVolume[kSourceHi][r][3] = 10 + r;
  std::vector<std::string> lines;
  ScopedModelLogSink sink([&](std::string_view l) { lines.emplace_back(l); });
  p->SaveMixConfig(3);
  p->ClearMixConfig(3);
  EXPECT_EQ(p->inputs[kSourceHi][3], 0);
  EXPECT_EQ(p->inputMixVolume[kSourceHi][2][3], 0);
  p->LoadMixConfig(3);
  EXPECT_EQ(p->inputs[kSourceHi][3], 0x3F) << "the bit of row 9 is lost by the clear";
  for (int r = 0; r < 6; ++r) EXPECT_EQ(p->inputMixVolume[kSourceHi][r][3], 10 + r);
  // Compared before the copy below, so only the save, clear and load calls can add to the list.
  EXPECT_EQ(lines, (std::vector<std::string>{"save mix config for 3\n", "clear mix config of 3\n",
                                             "load mix config for 3\n"}));

  p->CopyMixConfig(3, 5);
  EXPECT_EQ(p->inputs[kSourceHi][5], 0x3F);
  EXPECT_EQ(p->inputMixVolume[kSourceHi][4][5], 14);
}

TEST(ProfileMixer, CopyOutConfigGoesThroughTheSettersAndTheLinkOptions) {
  auto p = std::make_unique<Profile>();
  ChannelSettings& from = p->outChannels[1];
  // Written straight to the fields, past any setter, so that the copy has out-of-range values to
  // limit: 10 becomes 20 and 30000 becomes 20000.
  from.crossover.hp.fs = 10;  // as a file might deliver it
  from.crossover.hp.type = 3;
  from.crossover.lp.fs = 30000;
  from.crossover.SetLpSlope(4);
  from.bypass = 0;
  from.delay = 2.5f;
  from.gain = -4.0f;
  from.mute = 1;
  for (int b = 0; b < 31; ++b) p->outEq[1][b] = EqBand(1.0f + b, 2.0f, 100 + b, 0, kEqAllPass);
  // With 11 bands on the target, bands 0 to 10 are copied. Band 10 arrives with gain 1 + 10 = 11
  // and frequency 100 + 10 = 110, while band 11 keeps gain 0.
  p->outChannels[2].eqSize = 11;
  const int bpTypeBefore = p->outChannels[2].crossover.bpType;

  p->CopyOutConfig(1, 2, true);
  const ChannelSettings& to = p->outChannels[2];
  EXPECT_EQ(to.crossover.GetHpFreq(), 20);
  EXPECT_EQ(to.crossover.GetLpFreq(), 20000);
  EXPECT_EQ(to.crossover.GetHpType(), 3);
  EXPECT_EQ(to.crossover.GetLpSlope(), 4);
  EXPECT_EQ(to.crossover.bpType, bpTypeBefore);
  EXPECT_EQ(to.bypass, 0);
  EXPECT_EQ(to.delay, 0.0f) << "delays are linked with their differences";
  EXPECT_EQ(to.gain, 0.0f) << "volumes are linked with their differences";
  EXPECT_EQ(to.mute, 0);
  EXPECT_EQ(p->outEq[2][10].gain, 11.0f);
  EXPECT_EQ(p->outEq[2][10].freq, 110);
  EXPECT_EQ(p->outEq[2][10].enable, 0);
  EXPECT_EQ(p->outEq[2][10].type, kEqPeaking) << "the target keeps its band types";
  EXPECT_EQ(p->outEq[2][11].gain, 0.0f) << "only the target's band count is copied";

  ModelConfig m = CompiledInModel();
  m.mLINK_CH_DELAY_WITH_DELTA = false;
  m.mLINK_CH_VOL_WITH_DELTA = false;
  ScopedModelTableForTest table({m});
  // With both delta options off, a linked copy takes delay and gain over as they are. The unlinked
  // copy to channel 4 still leaves the delay at 0.
  p->CopyOutConfig(1, 3, true);
  EXPECT_EQ(p->outChannels[3].delay, 2.5f);
  EXPECT_EQ(p->outChannels[3].gain, -4.0f);
  p->CopyOutConfig(1, 4, false);
  EXPECT_EQ(p->outChannels[4].delay, 0.0f);
}

TEST(ProfileMixer, MonitorMapIsInertWithoutASecondDsp) {
  auto p = std::make_unique<Profile>();
  EXPECT_EQ(p->GetDsp2MonitorIndex(4), -1);
  p->mix2monitorChIdx(kSourceHi, 4, 1);
  p->mix2monitorChIdxs();
  for (const auto& row : p->monitorMap) {
    for (int v : row) ASSERT_EQ(v, 0);
  }
}

TEST(ProfileMixer, MonitorMapOfASecondDspModel) {
  ModelConfig m = CompiledInModel();
  m.mFIRST_IN_CH_RUN_ON_DSP2 = 4;
  m.mOUT_CHANNEL_MONITOR_NUMBER = 2;
  ScopedModelTableForTest table({m});
  auto p = std::make_unique<Profile>();
  struct Case {
    int input, index;
  };
  // Inputs 4 and 5 are the two monitored ones, numbered on from 8: input 5 gives 8 + (5 - 4) = 9.
  // The neighbours on either side give -1.
  for (const Case c : {Case{3, -1}, Case{4, 8}, Case{5, 9}, Case{6, -1}}) {
    EXPECT_EQ(p->GetDsp2MonitorIndex(c.input), c.index) << c.input;
  }

  // HI masks 1, 2, 4, 8, 3, 3, 1, 2: input 4 and 5 reach no output; route them.
  p->inputs[kSourceHi][6] |= 1 << 4;
  p->inputs[kSourceHi][2] |= 1 << 5;
  p->inputs[kSourceHi][7] |= 1 << 5;
  std::vector<std::string> lines;
  ScopedModelLogSink sink([&](std::string_view l) { lines.emplace_back(l); });
  p->mix2monitorChIdxs();
  // A cell is found by (input - 4) * 32 + output, so input 5 to output 2 is cell 34. Once the map
  // is built, -1 marks a cell without a route.
  EXPECT_EQ(p->monitorMap[kSourceHi][0 * 32 + 6], 8);
  EXPECT_EQ(p->monitorMap[kSourceHi][1 * 32 + 2], 9);
  EXPECT_EQ(p->monitorMap[kSourceHi][1 * 32 + 7], -1) << "only the first routed output";
  EXPECT_EQ(p->monitorMap[kSourceLow][6], -1);
  // Must stop the test on a mismatch, since the next lines index into the list. One heading and
  // one line per routed input make 3.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Profile::mix2monitorChIdxs 69\n");
  EXPECT_EQ(lines[1], "=======================> source:5 in_ch:4 out_ch:6 with 8\n");

  p->mix2monitorChIdx(kSourceOpt, 5, 3);
  EXPECT_EQ(p->monitorMap[kSourceOpt][32 + 3], 9);
  p->mix2monitorChIdx(kSourceOpt, 5, 4);
  EXPECT_EQ(p->monitorMap[kSourceOpt][32 + 3], -1) << "the input's row is cleared first";
  EXPECT_EQ(p->monitorMap[kSourceOpt][32 + 4], 9);
}

// A catalog of one vehicle, known by subtype 0x21. Its masks differ from the default table in
// chosen slots, so a test can tell which of the two reached the mixer.
class FakeVehicles : public A2bVehicleSource {
 public:
  std::optional<std::string> FindVehicleIdBySubtype(int subtype) override {
    if (subtype == 0x21) return std::string("sedan-x");
    return std::nullopt;
  }
  bool GetMixerInputs(std::string_view id,
                      std::array<std::int32_t, kA2bMixerSlots>& masks) override {
    // Filled before the id is checked, so an unknown id returns false but still leaves the default
    // masks in the caller's array.
    masks = DefaultA2bMixerInputs();
    if (id != "sedan-x") return false;
    masks[0] = 3;
    masks[4] = 0;
    return true;
  }
};

// Installs the fake for one test and puts the earlier source back afterwards. The fake is a member
// and dies with the fixture, so leaving it installed would leave a dangling pointer behind.
class ProfileA2b : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetA2bVehicleSource(&vehicles_); }
  void TearDown() override { SetA2bVehicleSource(previous_); }
  FakeVehicles vehicles_;
  A2bVehicleSource* previous_ = nullptr;
};

TEST_F(ProfileA2b, SetVehicleStoresOrFallsBackToCustom) {
  auto p = std::make_unique<Profile>();
  struct Case {
    const char* id;
    const char* stored;
    int subtype;
  };
  // Kept in a named string because the case below holds only its pointer. A null expected text
  // marks this case, where the first 63 of 80 characters are kept.
  const std::string longId(80, 'v');
  for (const Case c :
       {Case{"CUSTOM", "custom", 0}, Case{"", "custom", 0}, Case{nullptr, "custom", 0},
        Case{"unknown-car", "unknown-car", 2}, Case{longId.c_str(), nullptr, 2}}) {
    p->SetA2bVehicle(c.id, 1, 2, 1, false);
    if (c.stored) {
      EXPECT_STREQ(p->GetA2bVehicleId(), c.stored);
    } else {
      EXPECT_EQ(std::string(p->GetA2bVehicleId()), longId.substr(0, 63));
    }
    EXPECT_EQ(p->a2bSubtype, c.subtype);
    EXPECT_EQ(p->a2bCtrlValid, c.subtype ? 1 : 0);
    EXPECT_EQ(p->a2bSystemType, c.subtype ? 1 : 0);
  }
}

// The id follows the subtype only if the catalog knows it and the third argument is not 0. In the
// last call the id falls back to custom, yet subtype 0x21 stays stored.
TEST_F(ProfileA2b, SetCtrlLooksTheVehicleUpBySubtype) {
  auto p = std::make_unique<Profile>();
  p->SetA2bCtrl(1, 0x21, 1, false);
  EXPECT_STREQ(p->GetA2bVehicleId(), "sedan-x");
  p->SetA2bCtrl(1, 0x22, 1, false);
  EXPECT_STREQ(p->GetA2bVehicleId(), "custom");
  p->SetA2bCtrl(1, 0x21, 0, false);
  EXPECT_STREQ(p->GetA2bVehicleId(), "custom");
  EXPECT_EQ(p->a2bSubtype, 0x21);
}

TEST_F(ProfileA2b, ApplyingTheVehicleRebuildsTheA2bMixer) {
  auto p = std::make_unique<Profile>();
  std::vector<std::string> lines;
  ScopedModelLogSink sink([&](std::string_view l) { lines.emplace_back(l); });
  p->SetA2bCtrl(1, 0x21, 1, true);
  // Mask 3 has bits 0 and 1, so output 0 has volume in row 1 and none in row 2. Mask 8 is bit 3,
  // which is why output 7 is checked in row 3.
  EXPECT_EQ(p->inputs[kSourceA2b][0], 3);
  EXPECT_EQ(p->inputs[kSourceA2b][4], 0);
  EXPECT_EQ(p->inputs[kSourceA2b][7], 8);
  EXPECT_EQ(p->inputs[kSourceA2b][8], 0) << "outputs past the model's count get no routing";
  EXPECT_EQ(p->inputMixVolume[kSourceA2b][1][0], 100);
  EXPECT_EQ(p->inputMixVolume[kSourceA2b][2][0], 0);
  EXPECT_EQ(p->inputMixVolume[kSourceA2b][3][7], 75);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[A2B] ApplyA2bMixerFromVehicle enter id=sedan-x\n");
  EXPECT_EQ(lines[1],
            "[A2B] ApplyA2bMixerFromVehicle fill inputs outSlots=34 activeOut=8 preset=1\n");
  EXPECT_EQ(lines[2], "[A2B] ApplyA2bMixerFromVehicle rebuild volumes inCtrl=6 outCh=8\n");
  EXPECT_EQ(lines[3],
            "[A2B] ApplyA2bMixerFromVehicle vehicle=sedan-x preset=1 out0=3 out4=0 out8=0\n");

  auto q = std::make_unique<Profile>();
  q->CopyA2bFields(*p);
  EXPECT_STREQ(q->GetA2bVehicleId(), "sedan-x");
  EXPECT_EQ(q->a2bSubtype, 0x21);
}

// Runs without the fixture, so no catalog resolves 0x21 and the id becomes custom. The mask is
// zeroed first so that the 3 shows the default table was written. The custom check ignores case
// but compares the whole id.
TEST(ProfileA2bWithoutCatalog, DefaultTableIsUsed) {
  auto p = std::make_unique<Profile>();
  p->inputs[kSourceA2b][2] = 0;
  p->SetA2bCtrl(1, 0x21, 1, true);
  EXPECT_STREQ(p->GetA2bVehicleId(), "custom");
  EXPECT_EQ(p->inputs[kSourceA2b][2], 3);
  EXPECT_TRUE(IsCustomVehicleId("Custom"));
  EXPECT_FALSE(IsCustomVehicleId("customs"));
}

}  // namespace
}  // namespace velmox::model
