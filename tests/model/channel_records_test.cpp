/*
 * Pins down the rules for the stored settings of a channel: defaults, value limits, band resets,
 * shelf order, and the crossover presets chosen by output type. Limits are applied at different
 * places: setters correct a value, the validity check refuses it, and the band rules rewrite the
 * caller's frequency, gain and Q. The preset tests also depend on the active model, which the
 * second of them replaces for one case at a time.
 */
#include "model/channel_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/model_config.h"

namespace velmox::model {
namespace {

TEST(ChannelRecords, DefaultsOfBandFilterCrossoverAndChannel) {
  EqBand band;
  EXPECT_EQ(band.gain, 0.0f);
  EXPECT_FLOAT_EQ(band.q, 5.8f);
  EXPECT_EQ(band.freq, 12500);
  EXPECT_EQ(band.enable, 1);
  EXPECT_EQ(band.type, kEqPeaking);

  Crossover x;
  EXPECT_EQ(x.bpType, kPassNone);
  EXPECT_EQ(x.GetHpFreq(), 20);
  EXPECT_EQ(x.GetLpFreq(), 20000);
  EXPECT_EQ(x.GetHpType(), 1);
  EXPECT_EQ(x.GetLpType(), 1);
  EXPECT_EQ(x.GetHpBypass(), 1);
  EXPECT_EQ(x.GetLpBypass(), 1);

  ChannelSettings ch;
  EXPECT_EQ(ch.phase, 1) << "phase is 1 until the Profile reset sets it to 0";
  EXPECT_EQ(ch.mute, 0);
  EXPECT_EQ(ch.solo, 0);
}

TEST(ChannelRecords, CrossoverDerivesPassTypeAndBypassFromSlopes) {
  struct Case {
    int hpSlope, lpSlope, bpType;
  };
  // The pass type works like two bits, 1 for a high-pass with a slope and 2 for a low-pass with
  // one: slopes 3 and 8 give 1 + 2 = 3.
  for (const Case c : {Case{0, 0, 0}, Case{2, 0, 1}, Case{0, 4, 2}, Case{3, 8, 3}}) {
    Crossover x(20, 2, c.hpSlope, 20000, 2, c.lpSlope);
    EXPECT_EQ(x.bpType, c.bpType) << c.hpSlope << "/" << c.lpSlope;
    EXPECT_EQ(x.GetHpBypass(), c.hpSlope == 0 ? 1 : 0);
    EXPECT_EQ(x.GetLpBypass(), c.lpSlope == 0 ? 1 : 0);
  }
}

TEST(ChannelRecords, CrossoverSettersApplyTheirRulesAndKeepPassType) {
  Crossover x(100, 2, 2, 5000, 2, 2);
  ASSERT_EQ(x.bpType, kPassBoth);

  struct FreqCase {
    int in, stored;
  };
  // Above the range is held at 20000: a low-pass set just past 20 kHz must
  // not jump to 20 Hz and silence the channel.
  for (const FreqCase c : {FreqCase{10, 20}, FreqCase{-5, 20}, FreqCase{0, 20}, FreqCase{20, 20},
                           FreqCase{1234, 1234}, FreqCase{20000, 20000}, FreqCase{25000, 20000}}) {
    x.SetLpFreq(c.in);
    EXPECT_EQ(x.GetLpFreq(), c.stored) << c.in;
    x.SetHpFreq(c.in);
    EXPECT_EQ(x.GetHpFreq(), c.stored) << c.in;
  }

  struct TypeCase {
    int in, stored;
  };
  // Codes 1 to 5 are kept and others become 1. Type 5 is thus storable here although
  // IsValidPassFilter refuses it.
  for (const TypeCase c : {TypeCase{0, 1}, TypeCase{6, 1}, TypeCase{-1, 1}, TypeCase{1, 1},
                           TypeCase{4, 4}, TypeCase{5, 5}}) {
    x.SetHpType(c.in);
    EXPECT_EQ(x.GetHpType(), c.stored) << c.in;
    x.SetLpType(c.in);
    EXPECT_EQ(x.GetLpType(), c.stored) << c.in;
  }

  // The slope setters carry the bypass flag with them: a negative slope is held at 0, which
  // bypasses the filter, and a slope of 6 makes it active. The flag can also be set on its own.
  x.SetHpSlope(-3);
  EXPECT_EQ(x.GetHpSlope(), 0);
  EXPECT_EQ(x.GetHpBypass(), 1);
  x.SetLpSlope(6);
  EXPECT_EQ(x.GetLpSlope(), 6);
  EXPECT_EQ(x.GetLpBypass(), 0);
  x.SetLpBypass(1);
  EXPECT_EQ(x.GetLpBypass(), 1);
  // Both filters are bypassed by now, yet the pass type still says both: it shows the slopes given
  // at construction, not the present state.
  EXPECT_EQ(x.bpType, kPassBoth) << "setters never touch bpType";
}

TEST(ChannelRecords, ResetEqBandsUsesTheTableOfTheBandCount) {
  struct Case {
    int count;
    std::vector<int> freqs;
  };
  // The tables are not cut from one another: 11 bands go in octaves up to 20000 Hz, 12 bands in
  // half octaves that stop at 890 Hz, and 31 bands in thirds of an octave.
  const Case cases[] = {
      {11, {20, 40, 80, 160, 315, 630, 1250, 2500, 5000, 10000, 20000}},
      {12, {20, 28, 40, 56, 80, 112, 160, 220, 315, 450, 630, 890}},
      {31, {20,   25,   31,   40,   50,   63,    80,    100,   125,  160,  200,
            250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
            3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000}},
  };
  for (const auto& c : cases) {
    // Each field starts at a value other than its default, so a field that the reset leaves out is
    // noticed.
    std::vector<EqBand> bands(c.count, EqBand(3.0f, 1.0f, 7, 0, kEqHighShelf));
    ResetEqBands(bands.data(), c.count);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(bands[i].freq, c.freqs[i]) << "count " << c.count << " band " << i;
      EXPECT_EQ(bands[i].gain, 0.0f);
      EXPECT_FLOAT_EQ(bands[i].q, 5.8f);
      EXPECT_EQ(bands[i].enable, 1);
      EXPECT_EQ(bands[i].type, kEqPeaking);
    }
  }
}

TEST(ChannelRecords, DefaultFrequencyNeverReadsPastItsTable) {
  // Index 10 is the last entry of the 11-band table. Index 30 lies beyond it and also gives 20000,
  // as do the surplus bands of a 40-band array.
  EXPECT_EQ(DefaultEqFreq(11, 10), 20000);
  EXPECT_EQ(DefaultEqFreq(11, 30), 20000);
  EXPECT_EQ(DefaultEqFreq(40, 39), 20000);
  std::vector<EqBand> bands(40);
  ResetEqBands(bands.data(), 40);
  EXPECT_EQ(bands[30].freq, 20000);
  EXPECT_EQ(bands[39].freq, 20000);
}

TEST(ChannelRecords, ResetEqBandIgnoresMissingArrayAndBadIndex) {
  // Frequency 1 is in no default table, so it marks a band that the reset has not touched.
  EqBand bands[3] = {EqBand(1, 1, 1, 0, 1), EqBand(1, 1, 1, 0, 1), EqBand(1, 1, 1, 0, 1)};
  ResetEqBand(nullptr, 3, 0);
  // Index 3 is one past the end and -1 lies before the start; both calls must leave the array
  // alone.
  ResetEqBand(bands, 3, 3);
  ResetEqBand(bands, 3, -1);
  EXPECT_EQ(bands[0].freq, 1);
  ResetEqBand(bands, 3, 1);
  EXPECT_EQ(bands[1].freq, 40);
  EXPECT_EQ(bands[2].freq, 1);
}

TEST(ChannelRecords, ShelfBandsStayInOrder) {
  EqBand bands[4];
  ResetEqBands(bands, 4);
  // The low shelf at 8000 Hz starts out above the high shelf at 5000 Hz, the crossed order that
  // the rules have to resolve.
  bands[1] = EqBand(-9.0f, 2.0f, 8000, 1, kEqLowShelf);
  bands[3] = EqBand(2.0f, 5.8f, 5000, 1, kEqHighShelf);
  EXPECT_EQ(FindBandOfType(bands, 4, kEqHighShelf, -1), 3);
  // The last argument is an index to leave out of the search. With band 3 left out there is no
  // other high shelf, hence -1.
  EXPECT_EQ(FindBandOfType(bands, 4, kEqHighShelf, 3), -1);

  int freq = 8000;
  float gain = -9.0f;
  float q = 2.0f;
  // Frequency, gain and Q are changed in place. For this shelf the gain is limited to -6 dB and Q
  // goes back to 5.8, besides the move in frequency.
  ApplyPassBandRules(1, freq, gain, q, bands, 4);
  EXPECT_EQ(freq, 5000) << "low shelf moved down to the high shelf";
  EXPECT_EQ(gain, -6.0f);
  EXPECT_FLOAT_EQ(q, 5.8f);

  EXPECT_EQ(ClampPassBandFreq(
                kEqHighShelf, 3000,
                [&] {
                  // The array is static because the lambda returns a pointer to it, which has to
                  // stay valid during the outer call.
                  static EqBand b[2];
                  b[0] = EqBand(0, 5.8f, 4000, 1, kEqLowShelf);
                  b[1] = EqBand(0, 5.8f, 9000, 1, kEqHighShelf);
                  return b;
                }(),
                2, 1),
            4000)
      << "high shelf moved up to the low shelf";
  // A peaking band does not depend on the shelves and is held to 20 to 20000 Hz.
  EXPECT_EQ(ClampPassBandFreq(kEqPeaking, 30000, bands, 4, 0), 20000);
  EXPECT_EQ(ClampPassBandFreq(kEqPeaking, 0, bands, 4, 0), 20);

  int peakFreq = 100;
  float peakGain = -12.0f;
  float peakQ = 1.0f;
  ApplyPassBandRules(0, peakFreq, peakGain, peakQ, bands, 4);
  EXPECT_EQ(peakGain, -12.0f) << "peaking bands are left alone";
  EXPECT_EQ(peakQ, 1.0f);
}

TEST(ChannelRecords, CrossoverPresetsOfTheCompiledInSet) {
  struct Case {
    int type, hpFs, hpSlope, lpFs, lpSlope, filterType;
  };
  // Different output types can share a preset, such as 1 with 19 and 3 with 20. Codes 40 and -1
  // get the full range with slope 0, which leaves both filters bypassed.
  const Case cases[] = {
      {0, 20, 0, 20000, 0, 2},  {1, 3500, 2, 20000, 0, 2},  {3, 80, 4, 500, 2, 2},
      {15, 20, 4, 20000, 0, 2}, {19, 3500, 2, 20000, 0, 2}, {20, 80, 4, 500, 2, 2},
      {22, 20, 0, 80, 4, 2},    {25, 500, 4, 3500, 4, 2},   {27, 20, 4, 80, 4, 2},
      {40, 20, 0, 20000, 0, 2}, {-1, 20, 0, 20000, 0, 2},
  };
  for (const auto& c : cases) {
    Crossover x = MakeCrossoverPreset(c.type);
    EXPECT_EQ(x.GetHpFreq(), c.hpFs) << c.type;
    EXPECT_EQ(x.GetHpSlope(), c.hpSlope) << c.type;
    EXPECT_EQ(x.GetLpFreq(), c.lpFs) << c.type;
    EXPECT_EQ(x.GetLpSlope(), c.lpSlope) << c.type;
    EXPECT_EQ(x.GetHpType(), c.filterType) << c.type;
    EXPECT_EQ(x.GetLpType(), c.filterType) << c.type;
  }
}

TEST(ChannelRecords, CrossoverPresetSetAndTypeColumnFollowTheModel) {
  struct Case {
    int set;
    bool linkwitzRiley;
    int outputType, hpFs, hpSlope, lpFs, lpSlope, filterType;
  };
  // With the Linkwitz-Riley flag the filter type is 2 whatever the set; without it the type comes
  // from the set, here 1 or 3. Set 9 gives output type 20 the same values as set 2 gives type 3.
  const Case cases[] = {
      {1, false, 22, 20, 0, 55, 4, 1},  {2, false, 3, 70, 3, 320, 2, 3},
      {3, true, 6, 20, 4, 20000, 0, 2}, {5, false, 27, 20, 0, 80, 0, 1},
      {6, true, 3, 20000, 0, 20, 0, 2}, {0, false, 22, 30, 4, 50, 2, 1},
      {9, false, 20, 70, 3, 320, 2, 3}, {1, true, 25, 600, 0, 1900, 2, 2},
  };
  for (const auto& c : cases) {
    ModelConfig m = CompiledInModel();
    m.mCrossoverPreset = c.set;
    m.mCrossoverUseLinkwitzRiley = c.linkwitzRiley;
    // The table must be in place before the preset is made, since the output type is the sole
    // argument and the set comes from the active model.
    ScopedModelTableForTest table({m});
    Crossover x = MakeCrossoverPreset(c.outputType);
    EXPECT_EQ(x.GetHpFreq(), c.hpFs) << "set " << c.set << " type " << c.outputType;
    EXPECT_EQ(x.GetHpSlope(), c.hpSlope) << "set " << c.set << " type " << c.outputType;
    EXPECT_EQ(x.GetLpFreq(), c.lpFs) << "set " << c.set << " type " << c.outputType;
    EXPECT_EQ(x.GetLpSlope(), c.lpSlope) << "set " << c.set << " type " << c.outputType;
    EXPECT_EQ(x.GetHpType(), c.filterType) << "set " << c.set << " type " << c.outputType;
  }
}

TEST(ChannelRecords, PassFilterValidity) {
  struct Case {
    int fs, type, slope;
    bool valid;
  };
  // The limits are inclusive: 20 to 20000 Hz, types 1 to 4 and slopes 0 to 8. Slope 0 is valid, as
  // it stands for a bypassed filter.
  for (const Case c : {Case{20, 1, 0, true}, Case{20000, 4, 8, true}, Case{19, 1, 2, false},
                       Case{20001, 1, 2, false}, Case{1000, 5, 2, false}, Case{1000, 0, 2, false},
                       Case{1000, 2, 9, false}, Case{1000, 2, -1, false}}) {
    EXPECT_EQ(IsValidPassFilter(PassFilter(c.fs, c.type, c.slope)), c.valid)
        << c.fs << " " << c.type << " " << c.slope;
  }
}

}  // namespace
}  // namespace velmox::model
