// Channel records: crossover rules, default band tables, shelf rules and
// crossover presets.
#include "model/channel_records.h"

#include <algorithm>
#include <array>

#include "model/model_config.h"

namespace velmox::model {
namespace {

// Supplies the default values of a channel's equaliser and crossover and keeps edits to them
// within the rules. The frequency tables feed the band resets, while the shelf rules search a
// channel's band array so that its low and high shelf do not cross. The crossover part builds
// filter pairs from given values or from a constant preset table, and its setters correct what
// they store. Frequency limits and preset choices come from CurrentModel() at the time of the
// call, so values stored earlier do not follow a later change of model. The band functions work on
// arrays owned by the caller and keep no state of their own.
constexpr std::int32_t kOctaveFreqs[11] = {20,   40,   80,   160,   315,  630,
                                           1250, 2500, 5000, 10000, 20000};
// Neighbouring entries are about half an octave apart (20, 28, 40), and every second entry repeats
// the 11-point table.
constexpr std::int32_t kTwoThirdFreqs[21] = {20,   28,   40,   56,   80,    112,   160,
                                             220,  315,  450,  630,  890,   1250,  1800,
                                             2500, 3600, 5000, 7100, 10000, 14000, 20000};
// Three steps make an octave: every third entry (20, 40, 80, ...) is also in the 11-point table.
constexpr std::int32_t kThirdOctaveFreqs[31] = {
    20,  25,   31,   40,   50,   63,   80,   100,  125,  160,  200,  250,   315,   400,   500,  630,
    800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

// One cell of the preset table: high-pass and low-pass frequency and slope.
struct PresetCell {
  // A slope of 0 switches that filter off, yet its frequency is still copied into the resulting
  // Crossover.
  std::int32_t hpFs, hpSlope, lpFs, lpSlope;
};

// One output type's presets. The two type numbers are alternatives, and the chosen one is used for
// both filters whichever set is picked.
struct PresetRow {
  PresetCell sets[6];  // sets 1 to 5, then the default set
  std::int32_t typeLinkwitzRiley;
  std::int32_t typeOther;
};

// Indexed directly by output type, so the row order is part of the data: inserting or moving a row
// changes the preset of every type after it. The row count must also agree with the 0 to 32 check
// in MakeCrossoverPreset.
constexpr PresetRow kCrossoverPresets[33] = {
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 0 empty
    {{{3400, 2, 20000, 0},
      {3400, 2, 20000, 0},
      {4000, 4, 20000, 0},
      {3500, 2, 20000, 0},
      {5000, 4, 20000, 0},
      {3400, 2, 20000, 0}},
     2,
     3},  // 1 front left tweeter
    {{{600, 2, 1900, 2},
      {600, 2, 1900, 2},
      {500, 4, 4000, 4},
      {500, 2, 3500, 2},
      {500, 4, 5000, 4},
      {600, 2, 1900, 2}},
     2,
     3},  // 2 front left midrange
    {{{70, 3, 320, 2},
      {70, 3, 320, 2},
      {80, 4, 500, 4},
      {80, 4, 500, 2},
      {80, 4, 500, 4},
      {70, 3, 320, 2}},
     2,
     3},  // 3 front left woofer
    {{{600, 2, 20000, 0},
      {600, 2, 20000, 0},
      {500, 4, 20000, 0},
      {500, 2, 20000, 0},
      {500, 4, 20000, 0},
      {600, 2, 20000, 0}},
     2,
     3},  // 4 front left mid-tweeter
    {{{70, 2, 1900, 2},
      {70, 2, 1900, 2},
      {80, 4, 4000, 4},
      {80, 4, 500, 2},
      {80, 4, 5000, 4},
      {70, 2, 1900, 2}},
     2,
     3},  // 5 front left mid-woofer
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 4, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 6 front left full
    {{{3400, 2, 20000, 0},
      {3400, 2, 20000, 0},
      {4000, 4, 20000, 0},
      {3500, 2, 20000, 0},
      {5000, 4, 20000, 0},
      {3400, 2, 20000, 0}},
     2,
     3},  // 7 front right tweeter
    {{{600, 2, 1900, 2},
      {600, 2, 1900, 2},
      {500, 4, 4000, 4},
      {500, 2, 3500, 2},
      {500, 4, 5000, 4},
      {600, 2, 1900, 2}},
     2,
     3},  // 8 front right midrange
    {{{70, 3, 320, 2},
      {70, 3, 320, 2},
      {80, 4, 500, 4},
      {80, 4, 500, 2},
      {80, 4, 500, 4},
      {70, 3, 320, 2}},
     2,
     3},  // 9 front right woofer
    {{{600, 2, 20000, 0},
      {600, 2, 20000, 0},
      {500, 4, 20000, 0},
      {500, 2, 20000, 0},
      {500, 4, 20000, 0},
      {600, 2, 20000, 0}},
     2,
     3},  // 10 front right mid-tweeter
    {{{70, 2, 1900, 2},
      {70, 2, 1900, 2},
      {80, 4, 4000, 4},
      {80, 4, 500, 2},
      {80, 4, 5000, 4},
      {70, 2, 1900, 2}},
     2,
     3},  // 11 front right mid-woofer
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 4, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 12 front right full
    {{{3400, 2, 20000, 0},
      {3400, 2, 20000, 0},
      {4000, 4, 20000, 0},
      {3500, 2, 20000, 0},
      {5000, 4, 20000, 0},
      {3400, 2, 20000, 0}},
     2,
     3},  // 13 rear left tweeter
    {{{70, 3, 320, 2},
      {70, 3, 320, 2},
      {80, 4, 500, 4},
      {80, 4, 500, 2},
      {80, 4, 5000, 4},
      {70, 3, 320, 2}},
     2,
     3},  // 14 rear left woofer
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 4, 20000, 0},
      {20, 4, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 15 rear left full
    {{{3400, 2, 20000, 0},
      {3400, 2, 20000, 0},
      {4000, 4, 20000, 0},
      {3500, 2, 20000, 0},
      {5000, 4, 20000, 0},
      {3400, 2, 20000, 0}},
     2,
     3},  // 16 rear right tweeter
    {{{70, 3, 320, 2},
      {70, 3, 320, 2},
      {80, 4, 500, 4},
      {80, 4, 500, 2},
      {80, 4, 5000, 4},
      {70, 3, 320, 2}},
     2,
     3},  // 17 rear right woofer
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 4, 20000, 0},
      {20, 4, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 18 rear right full
    {{{3400, 2, 20000, 0},
      {3400, 2, 20000, 0},
      {4000, 4, 20000, 0},
      {3500, 2, 20000, 0},
      {5000, 4, 20000, 0},
      {3400, 2, 20000, 0}},
     2,
     3},  // 19 center tweeter
    {{{350, 3, 3500, 2},
      {350, 3, 3500, 2},
      {80, 4, 500, 4},
      {80, 4, 500, 2},
      {80, 4, 5000, 4},
      {70, 3, 320, 2}},
     2,
     3},  // 20 center woofer
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 4, 20000, 0},
      {20, 4, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 21 center full
    {{{20, 0, 55, 4},
      {20, 0, 60, 2},
      {20, 4, 70, 4},
      {20, 0, 80, 4},
      {20, 0, 80, 4},
      {30, 4, 50, 2}},
     2,
     1},  // 22 subwoofer left
    {{{20, 0, 55, 4},
      {20, 0, 60, 2},
      {20, 4, 70, 4},
      {20, 0, 80, 4},
      {20, 0, 80, 4},
      {30, 4, 50, 2}},
     2,
     1},  // 23 subwoofer right
    {{{20, 0, 55, 4},
      {20, 0, 60, 2},
      {20, 4, 70, 4},
      {20, 0, 80, 4},
      {20, 0, 80, 4},
      {30, 4, 50, 2}},
     2,
     1},  // 24 subwoofer low
    {{{600, 0, 1900, 2},
      {20, 0, 1900, 2},
      {500, 4, 4000, 4},
      {500, 4, 3500, 4},
      {500, 4, 5000, 4},
      {600, 2, 1900, 2}},
     2,
     3},  // 25 rear left midrange
    {{{600, 0, 1900, 2},
      {20, 0, 1900, 2},
      {500, 4, 4000, 4},
      {500, 4, 3500, 4},
      {500, 4, 5000, 4},
      {600, 2, 1900, 2}},
     2,
     3},  // 26 rear right midrange
    {{{20, 0, 55, 4},
      {20, 0, 60, 2},
      {20, 4, 70, 4},
      {20, 4, 80, 4},
      {20, 0, 80, 0},
      {20, 0, 20000, 0}},
     2,
     1},  // 27 front center full
    {{{20, 0, 55, 4},
      {20, 0, 60, 2},
      {20, 4, 70, 4},
      {20, 4, 80, 4},
      {20, 0, 80, 0},
      {20, 0, 20000, 0}},
     2,
     1},  // 28 rear center full
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 4, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 29 front left sky
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 4, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 30 front right sky
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 4, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 31 rear left sky
    {{{20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 4, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0},
      {20, 0, 20000, 0}},
     2,
     3},  // 32 rear right sky
};

// Zero-based, so it points at the sixth cell of PresetRow::sets.
constexpr int kDefaultPresetSet = 5;  // column of the default set

}  // namespace

// The 20 Hz is fixed and not the model's minimum, so a default Crossover can be built without
// reading the current model.
Crossover::Crossover() : bpType(kPassNone), hp(20, 1, 0), lp(kEqFreqMax, 1, 0) {}

// Stores the values as given, without the corrections the setters make; the PassFilter constructor
// derives each bypass flag from its slope.
Crossover::Crossover(std::int32_t hpFs, std::int32_t hpType, std::int32_t hpSlope,
                     std::int32_t lpFs, std::int32_t lpType, std::int32_t lpSlope)
    : hp(hpFs, hpType, hpSlope), lp(lpFs, lpType, lpSlope) {
  // The two flags are separate bits, so both together give kPassBoth. Slopes 3 and 2 give 1 | 2 =
  // 3; slopes 2 and 0 give 1, high-pass only.
  bpType = (hpSlope != 0 ? kPassHighOnly : 0) | (lpSlope != 0 ? kPassLowOnly : 0);
}

namespace {

// Reads the lower limit on each call. std::clamp needs mEQ_FREQ_MIN to be no greater than 20000,
// otherwise its behaviour is undefined.
std::int32_t ClampFreqToRange(std::int32_t freq) {
  return std::clamp(freq, CurrentModel().mEQ_FREQ_MIN, kEqFreqMax);
}

// The bypass flag is taken from the corrected slope, so -3 stores slope 0 with bypass 1. It also
// overwrites a flag set earlier through SetHpBypass or SetLpBypass.
void SetSlope(PassFilter& f, std::int32_t slope) {
  f.slope = slope < 0 ? 0 : slope;
  f.bypass = f.slope == 0 ? 1 : 0;
}

std::int32_t CheckedType(std::int32_t type) {
  return type < 1 || type > 5 ? 1 : type;
}

}  // namespace

// A frequency above the range is held at 20000 Hz rather than replaced by the
// minimum, so a low-pass set just above the range never silences a channel.
void Crossover::SetHpFreq(std::int32_t freq) {
  hp.fs = ClampFreqToRange(freq);
}
void Crossover::SetLpFreq(std::int32_t freq) {
  lp.fs = ClampFreqToRange(freq);
}
void Crossover::SetHpSlope(std::int32_t slope) {
  SetSlope(hp, slope);
}
void Crossover::SetLpSlope(std::int32_t slope) {
  SetSlope(lp, slope);
}
void Crossover::SetHpType(std::int32_t type) {
  hp.type = CheckedType(type);
}
void Crossover::SetLpType(std::int32_t type) {
  lp.type = CheckedType(type);
}

// The spans view constant arrays that live for the whole program, so callers may keep them. A zero
// or negative count gets the 11-point table.
std::span<const std::int32_t> GetDefaultEqFreqTable(int bandCount) {
  if (bandCount <= 11) return kOctaveFreqs;
  if (bandCount <= 21) return kTwoThirdFreqs;
  return kThirdOctaveFreqs;
}

// The same index means different frequencies for different counts: index 4 is 315 Hz for 10 bands,
// 80 Hz for 15 and 50 Hz for 31.
std::int32_t DefaultEqFreq(int bandCount, int index) {
  auto table = GetDefaultEqFreqTable(bandCount);
  // Must come before the cast below: a negative index turned into size_t would become huge and
  // select the last entry instead of the first.
  if (index < 0) index = 0;
  std::size_t i = std::min(static_cast<std::size_t>(index), table.size() - 1);
  return table[i];
}

// The count both bounds the index and selects the frequency table, so pass the channel's full band
// count, not the number of bands to reset.
void ResetEqBand(EqBand* bands, int count, int index) {
  if (bands == nullptr || index < 0 || index >= count) return;
  bands[index] = EqBand(0.0f, kDefaultEqQ, DefaultEqFreq(count, index), 1, kEqPeaking);
}

// A null array is harmless here because ResetEqBand checks it on each pass; a count of 0 or less
// runs no pass.
void ResetEqBands(EqBand* bands, int count) {
  for (int i = 0; i < count; ++i) ResetEqBand(bands, count, i);
}

// An exclude of -1 leaves no band out, as no index matches it. With several bands of the type, the
// lowest index wins.
int FindBandOfType(const EqBand* bands, int count, int type, int exclude) {
  if (bands == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    if (i != exclude && bands[i].type == type) return i;
  }
  return -1;
}

// The type is passed in and may differ from the one stored at the index. Excluding that index
// keeps a band that is turning from high shelf to low shelf from being limited by its own old
// entry. With a null array only the range clamp applies.
std::int32_t ClampPassBandFreq(int type, std::int32_t freq, const EqBand* bands, int count,
                               int index) {
  freq = ClampFreqToRange(freq);
  if (type == kEqLowShelf) {
    int high = FindBandOfType(bands, count, kEqHighShelf, index);
    // A low shelf asked for 5000 Hz while the high shelf sits at 3000 Hz ends at 3000; equal
    // frequencies are allowed.
    if (high >= 0 && freq > bands[high].freq) freq = bands[high].freq;
  } else if (type == kEqHighShelf) {
    int low = FindBandOfType(bands, count, kEqLowShelf, index);
    if (low >= 0 && freq < bands[low].freq) freq = bands[low].freq;
  }
  return freq;
}

// Corrects the caller's proposed values in place and leaves the band array unwritten, so the
// caller has to store the results. The type comes from the stored band, so a type change must be
// stored first for its rules to apply. With a high shelf at 3000 Hz, a low shelf proposed at 5000
// Hz and 9 dB becomes 3000 Hz, 6 dB and Q 5.8.
void ApplyPassBandRules(int index, std::int32_t& freq, float& gain, float& q, const EqBand* bands,
                        int count) {
  if (bands == nullptr || index < 0 || index >= count) return;
  int type = bands[index].type;
  if (type != kEqLowShelf && type != kEqHighShelf) return;
  gain = std::clamp(gain, -6.0f, 6.0f);
  freq = ClampPassBandFreq(type, freq, bands, count, index);
  q = kDefaultEqQ;
}

// Picks a row by output type, then a filter type and a set by the current model. Output type 3
// with set 3 gives 80 Hz and 500 Hz, both slope 4, hence kPassBoth.
Crossover MakeCrossoverPreset(int outputType) {
  if (outputType < 0 || outputType > 32) outputType = 0;
  const ModelConfig& model = CurrentModel();
  const PresetRow& row = kCrossoverPresets[outputType];
  std::int32_t type = model.mCrossoverUseLinkwitzRiley ? row.typeLinkwitzRiley : row.typeOther;
  int set = model.mCrossoverPreset;
  // Set 6 has no column in the table. Both slopes are 0, so both filters are bypassed and bpType
  // is kPassNone.
  if (set == 6) return Crossover(kEqFreqMax, type, 0, 20, type, 0);
  // Sets 1 to 5 map to columns 0 to 4; any other number, such as 0 or 7, takes the default column,
  // which keeps the index inside the array.
  const PresetCell& cell = row.sets[set >= 1 && set <= 5 ? set - 1 : kDefaultPresetSet];
  return Crossover(cell.hpFs, type, cell.hpSlope, cell.lpFs, type, cell.lpSlope);
}

// The bypass flag is not consulted: a filter switched off by slope 0 still needs a frequency and
// type in range. The lower limit follows the current model, so one filter can pass under one model
// and fail under another.
bool IsValidPassFilter(const PassFilter& filter) {
  return filter.fs >= CurrentModel().mEQ_FREQ_MIN && filter.fs <= kEqFreqMax && filter.type >= 1 &&
         filter.type <= 4 && filter.slope >= 0 && filter.slope <= 8;
}

}  // namespace velmox::model
