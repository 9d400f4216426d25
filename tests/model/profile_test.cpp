/*
 * Pins down the state of a Profile: what a new one holds, what a reset restores or leaves alone,
 * what a copy carries, and when its larger tables take memory. The tests build profiles on the
 * heap, change a few members, run a reset, copy, save or load, and then read the members back. The
 * shape of a profile follows the model table in force, so a test for another model installs a
 * ScopedModelTableForTest before it constructs the Profile.
 */
#include "model/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "model/model_config.h"

namespace velmox::model {
namespace {

TEST(Profile, IsSmallEnoughForAStackFrameBecauseItsTablesLiveOnTheHeap) {
  // sizeof counts only what lies inline, so a large table moved back into the class as a plain
  // array would show up here.
  EXPECT_LT(sizeof(Profile), 32u * 1024u);
}

TEST(Profile, NewProfileOfTheCompiledInModel) {
  auto p = std::make_unique<Profile>();
  EXPECT_EQ(p->outChannelCount, 8);
  const int types[8] = {6, 12, 15, 18, 19, 20, 22, 23};
  for (int ch = 0; ch < 8; ++ch) {
    EXPECT_EQ(p->outputs[ch], types[ch]) << ch;
    EXPECT_EQ(p->outputs_bk[ch], types[ch]) << ch;
    const ChannelSettings& c = p->outChannels[ch];
    EXPECT_EQ(c.eqSize, 31);
    EXPECT_EQ(c.bypass, 1);
    EXPECT_EQ(c.compressorOn, 1);
    EXPECT_EQ(c.phase, 0);
    EXPECT_EQ(p->GetEqSize(ch), 31);
    const EqBand* bands = p->GetChannelEqBands(ch);
    // An ASSERT, because the next lines read through the pointer and must not run when it is null.
    ASSERT_NE(bands, nullptr);
    EXPECT_EQ(bands[0].freq, 20);
    EXPECT_EQ(bands[17].freq, 1000);
    EXPECT_EQ(bands[30].freq, 20000);
    EXPECT_EQ(p->compArg1[ch], 1);
    EXPECT_EQ(p->compRelease[ch], 30000);
    EXPECT_EQ(p->linkOutputs[ch], -1);
  }
  for (int bands : p->bandCounts) EXPECT_EQ(bands, 31);
  const Crossover& centreTweeter = p->outChannels[4].crossover;
  EXPECT_EQ(centreTweeter.GetHpFreq(), 3500);
  EXPECT_EQ(centreTweeter.GetHpSlope(), 2);
  EXPECT_EQ(centreTweeter.GetLpFreq(), 20000);
  EXPECT_EQ(centreTweeter.GetLpSlope(), 0);
  EXPECT_EQ(centreTweeter.GetHpType(), 2);
  EXPECT_EQ(p->source, 0);
  EXPECT_EQ(p->mainVolume, -5);
  EXPECT_EQ(p->soloChannel, -1);
  EXPECT_EQ(p->inputThreshold, -60);
  EXPECT_EQ(p->ktvMicVolume, 60);
  EXPECT_FLOAT_EQ(p->noiseGateThreshold, -30.0f);
  EXPECT_STREQ(p->GetA2bVehicleId(), "custom");
  EXPECT_EQ(p->csmViceSource[kSourceHi][5], kNoCrossSource);
  EXPECT_EQ(p->monitorMap[0][0], 0) << "no second DSP: the monitor map is not touched";
  // With eight outputs the valid indexes are 0 to 7, so 8 and -1 test both edges; each gives null,
  // not a pointer outside the table.
  EXPECT_EQ(p->GetChannelEqBands(8), nullptr);
  EXPECT_EQ(p->GetChannelEqBands(-1), nullptr);
}

TEST(Profile, DefaultRoutingMasksAndMixVolumes) {
  auto p = std::make_unique<Profile>();
  struct Case {
    int source;
    int masks[10];
  };
  // For the low and high sources an entry is a set of input bits: 8 picks input 3, and 3 is 1|2,
  // inputs 0 and 1 together. The A2B row instead numbers its outputs from 1.
  const Case cases[] = {
      {kSourceOpt, {1, 2, 1, 2, 3, 3, 1, 2, 1, 2}},  {kSourceScp, {1, 2, 1, 2, 3, 3, 1, 2, 1, 2}},
      {kSourceLow, {1, 2, 4, 8, 3, 3, 1, 2, 1, 2}},  {kSourceHi, {1, 2, 4, 8, 3, 3, 1, 2, 1, 2}},
      {kSourceA2b, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const auto& c : cases) {
    for (int o = 0; o < 10; ++o)
      EXPECT_EQ(p->inputs[c.source][o], c.masks[o]) << c.source << "/" << o;
  }
  // The A2B numbering wraps after 32: output 31 holds 32, output 32 starts again at 1, and output
  // 33 holds 2.
  EXPECT_EQ(p->inputs[kSourceA2b][31], 32);
  EXPECT_EQ(p->inputs[kSourceA2b][32], 1);
  EXPECT_EQ(p->inputs[kSourceA2b][33], 2);

  // Indexed by source, input, output. The volumes follow the masks above: output 6 has mask 1, so
  // input 0 feeds it at 75, while output 7 has mask 2, so input 0 gives 0 and input 1 gives 75.
  const int hiInput0[8] = {100, 0, 0, 0, 75, 75, 75, 0};
  for (int o = 0; o < 8; ++o) EXPECT_EQ(p->inputMixVolume[kSourceHi][0][o], hiInput0[o]) << o;
  EXPECT_EQ(p->inputMixVolume[kSourceHi][3][3], 100);
  EXPECT_EQ(p->inputMixVolume[kSourceHi][1][7], 75);
  EXPECT_EQ(p->inputMixVolume[kSourceHi][0][8], 0) << "outputs past the model's count stay 0";
}

TEST(Profile, SixChannelResetUsesTheSixChannelTypes) {
  ModelConfig m = CompiledInModel();
  m.mOUT_CHANNEL_NUMBER = 6;
  ScopedModelTableForTest table({m});
  auto p = std::make_unique<Profile>();
  p->ResetForChannelCount(true);
  const int types[6] = {6, 12, 15, 18, 22, 23};
  for (int ch = 0; ch < 6; ++ch) EXPECT_EQ(p->outputs[ch], types[ch]);
  EXPECT_EQ(p->outChannelCount, 6);
  // The argument decides the layout, not the model: the six-channel table is still in force here,
  // yet false brings back eight channels. Output 4 tells the two apart, 22 in the six-channel list
  // and 19 in the eight-channel one.
  p->ResetForChannelCount(false);
  EXPECT_EQ(p->outChannelCount, 8);
  EXPECT_EQ(p->outputs[4], 19);
}

TEST(Profile, ResetKeepsWhatTheResetDoesNotOwn) {
  auto p = std::make_unique<Profile>();
  p->linkGroup[2] = 3;
  p->delayLinkGroup[1] = 2;
  p->inputDelay[kSourceHi][1] = 4.5f;
  p->eqMode = 1;
  p->ktvBassGain = 7;
  p->dspFlashVer[0] = 12;
  p->mainVolume = 30;
  p->outEq[0][3].gain = 6.0f;
  p->ResetToDefaults();
  EXPECT_EQ(p->linkGroup[2], 3);
  EXPECT_EQ(p->delayLinkGroup[1], 2);
  EXPECT_EQ(p->inputDelay[kSourceHi][1], 4.5f);
  EXPECT_EQ(p->eqMode, 1);
  EXPECT_EQ(p->ktvBassGain, 7);
  EXPECT_EQ(p->dspFlashVer[0], 12);
  // These last two members do go back to their defaults, which proves that the reset ran and that
  // the values above were kept by it.
  EXPECT_EQ(p->mainVolume, -5);
  EXPECT_EQ(p->outEq[0][3].gain, 0.0f);
}

TEST(Profile, CopyCarriesAllButTheDestinationsOwnMembers) {
  auto src = std::make_unique<Profile>();
  src->mainVolume = 12;
  src->outEq[5][7].gain = -3.5f;
  src->inputMixVolume[kSourceBt][1][2] = 42;
  src->curveMag[3][100] = 1.25;
  src->bandCounts[4] = 11;
  // The members that must not be carried get different non-zero values on each side (99 here, 7 in
  // the destination), so both copying and clearing them would be noticed.
  src->inputsSaved[0][0] = 99;
  src->inputMixVolumeSaved[0][0][0] = 99;
  src->shownChannelPanels = 4;
  src->remOutDelay = 9;
  src->monitorMap[0][0] = 5;
  // This points into the source's own table. Carried over as it is, it would tie the copy to
  // storage that the source owns and frees.
  src->customEqView = &src->outEq[0][11];
  std::strcpy(src->a2bVehicleId, "vehicle-a");
  src->a2bSubtype = 3;

  auto dst = std::make_unique<Profile>();
  dst->inputsSaved[0][0] = 7;
  dst->inputMixVolumeSaved[0][0][0] = 7;
  dst->shownChannelPanels = 2;
  dst->remOutDelay = 1;
  *dst = *src;
  EXPECT_EQ(dst->mainVolume, 12);
  EXPECT_EQ(dst->outEq[5][7].gain, -3.5f);
  EXPECT_EQ(dst->inputMixVolume[kSourceBt][1][2], 42);
  EXPECT_EQ(dst->curveMag[3][100], 1.25);
  EXPECT_EQ(dst->bandCounts[4], 11);
  EXPECT_STREQ(dst->a2bVehicleId, "vehicle-a");
  EXPECT_EQ(dst->a2bSubtype, 3);
  EXPECT_EQ(dst->inputsSaved[0][0], 7);
  EXPECT_EQ(dst->inputMixVolumeSaved[0][0][0], 7);
  EXPECT_EQ(dst->shownChannelPanels, 2);
  EXPECT_EQ(dst->remOutDelay, 1);
  EXPECT_EQ(dst->monitorMap[0][0], 0) << "no second DSP: the monitor map is not carried";
  EXPECT_EQ(dst->customEqView, nullptr);

  dst->outEq[5][7].gain = 1.0f;
  EXPECT_EQ(src->outEq[5][7].gain, -3.5f) << "a copy owns its own tables";

  // Copy construction has no earlier destination values to keep, so the members left out start
  // from their defaults, not from the source's 99 and 9.
  Profile fresh(*src);
  EXPECT_EQ(fresh.inputsSaved[0][0], 0);
  EXPECT_EQ(fresh.remOutDelay, 0);
  EXPECT_EQ(fresh.customEqView, nullptr);

  // Source and destination share the same storage here, so an assignment that cleared its target
  // before reading would lose the values.
  Profile& self = *dst;
  self = *dst;
  EXPECT_EQ(dst->mainVolume, 12);
}

TEST(Profile, ChartCurvesTakeMemoryOnlyOnceDrawn) {
  auto profile = std::make_unique<Profile>();
  // Reads go through a const reference because const indexing leaves the storage unallocated,
  // whereas the indexed write through the non-const pointer further down allocates it.
  const Profile& shown = *profile;
  EXPECT_FALSE(shown.curveFreq.allocated());
  EXPECT_FALSE(shown.curveMag.allocated());
  EXPECT_FALSE(shown.curvePhase.allocated());
  EXPECT_EQ(shown.curveMag[31][511], 0.0) << "an undrawn curve reads as zeros";
  EXPECT_FALSE(shown.curveMag.allocated());
  Profile copy(shown);
  EXPECT_FALSE(copy.curveMag.allocated()) << "copying a scene does not make its curves";
  profile->curveMag[2][7] = 1.5;
  EXPECT_TRUE(shown.curveMag.allocated());
  EXPECT_FALSE(shown.curvePhase.allocated());
  EXPECT_EQ(shown.curveMag[2][6], 0.0) << "new storage starts at zero";
  EXPECT_EQ(shown.curveMag[31][511], 0.0);
  const Profile made(shown);
  EXPECT_EQ(made.curveMag[2][7], 1.5);
  EXPECT_FALSE(made.curveFreq.allocated());
  copy = shown;
  EXPECT_EQ(copy.curveMag[2][7], 1.5);
  // Assigning a profile without curves gives the storage back; the old 1.5 must not survive in it.
  copy = Profile();
  EXPECT_FALSE(copy.curveMag.allocated());
  EXPECT_EQ(std::as_const(copy).curveMag[2][7], 0.0);
}

TEST(Profile, PutAsideMixTakesMemoryOnlyOnceSaved) {
  auto profile = std::make_unique<Profile>();
  EXPECT_FALSE(std::as_const(*profile).inputMixVolumeSaved.allocated());
  Profile copy(*profile);
  EXPECT_FALSE(copy.inputMixVolumeSaved.allocated());
  // Restoring before anything was put aside restores silence, as before.
  profile->inputMixVolume[kSourceBt][1][2] = 42;
  profile->LoadMixConfig(2);
  EXPECT_EQ(profile->inputMixVolume[kSourceBt][1][2], 0);
  // The load has just overwritten the live mix with zeros, so the value is set again to give the
  // save something to keep.
  profile->inputMixVolume[kSourceBt][1][2] = 42;
  profile->SaveMixConfig(2);
  EXPECT_TRUE(profile->inputMixVolumeSaved.allocated());
  // Clearing the live value means that the 42 read below can only come from the saved mix.
  profile->inputMixVolume[kSourceBt][1][2] = 0;
  profile->LoadMixConfig(2);
  EXPECT_EQ(profile->inputMixVolume[kSourceBt][1][2], 42);
}

TEST(Profile, SecondDspModelResetsAndCopiesTheMonitorMap) {
  ModelConfig m = CompiledInModel();
  // With this set, a new profile fills the monitor map with -1 and assignment carries it; under
  // the compiled-in model the map stays 0 and is not carried. The table stays in force through
  // both the construction and the assignment.
  m.mFIRST_IN_CH_RUN_ON_DSP2 = 4;
  ScopedModelTableForTest table({m});
  auto src = std::make_unique<Profile>();
  EXPECT_EQ(src->monitorMap[kSourceHi][63], -1);
  src->monitorMap[kSourceHi][2] = 8;
  auto dst = std::make_unique<Profile>();
  *dst = *src;
  EXPECT_EQ(dst->monitorMap[kSourceHi][2], 8);
}

TEST(Profile, BandCountsAndModelSwitchesShapeTheChannels) {
  ModelConfig m = CompiledInModel();
  for (int& b : m.mOUT_CH_EQ_BANDS) b = 11;
  // Two monitor outputs follow the eight normal ones, so index 9 is the last with bands and 10 is
  // the first that gives null.
  m.mOUT_CHANNEL_MONITOR_NUMBER = 2;
  ScopedModelTableForTest table({m});
  auto p = std::make_unique<Profile>();
  EXPECT_EQ(p->outChannels[0].eqSize, 11);
  EXPECT_EQ(p->outEq[0][10].freq, 20000);
  EXPECT_EQ(p->outEq[0][30].freq, 20000) << "bands past the 11-entry table stay in range";
  EXPECT_EQ(p->outChannels[9].eqSize, 11) << "monitor outputs get bands too";
  EXPECT_NE(p->GetChannelEqBands(9), nullptr);
  EXPECT_EQ(p->GetChannelEqBands(10), nullptr);

  ModelConfig sw47 = CompiledInModel();
  sw47.mSwModelID = 47;
  ScopedModelTableForTest table47({sw47});
  // The profile was not reset after the table changed. This model has the compiled-in band counts,
  // which would give a new profile 31, so the 11 is what the profile already held.
  EXPECT_EQ(p->GetEqSize(0), 11);
}

}  // namespace
}  // namespace velmox::model
