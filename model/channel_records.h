// The value records of one output channel (EQ band, pass filter, crossover,
// channel settings), the default EQ frequency tables, the shelf band rules,
// the crossover presets by output type and the pass-filter validity test.
#pragma once

#include <cstdint>
#include <span>

namespace velmox::model {

// EqBand::type values.
enum EqBandType : std::uint8_t {
  kEqPeaking = 0,
  kEqAllPass = 1,
  kEqLowShelf = 2,
  kEqHighShelf = 3,
};

// Highest frequency of every EQ band and pass filter, in Hz.
inline constexpr int kEqFreqMax = 20000;
// Q of a band after a reset and of every shelf band.
inline constexpr float kDefaultEqQ = 5.8f;

// One EQ band.
struct EqBand {
  float gain = 0.0f;          // dB
  float q = kDefaultEqQ;      // Q factor
  std::int32_t freq = 12500;  // centre or corner frequency in Hz
  std::uint8_t enable = 1;    // 1 = band active
  std::uint8_t type = kEqPeaking;

  EqBand() = default;
  EqBand(float gain, float q, std::int32_t freq, std::uint8_t enable, std::uint8_t type)
      : gain(gain), q(q), freq(freq), enable(enable), type(type) {}
};

// One high-pass or low-pass filter.
struct PassFilter {
  std::int32_t fs = 0;      // corner frequency in Hz
  std::int32_t type = 1;    // 1 Butterworth, 2 Linkwitz-Riley, 3 Bessel, 4 Chebyshev
  std::int32_t slope = 0;   // filter order 1 to 8; 0 = filter off
  std::uint8_t bypass = 0;  // kept equal to (slope == 0) by constructors and slope setters

  PassFilter() = default;
  PassFilter(std::int32_t fs, std::int32_t type, std::int32_t slope)
      : fs(fs), type(type), slope(slope), bypass(slope == 0 ? 1 : 0) {}
};

// Crossover::bpType values: which filters are active.
enum CrossoverPassType : std::int32_t {
  kPassNone = 0,
  kPassHighOnly = 1,
  kPassLowOnly = 2,
  kPassBoth = 3,
};

// The pass filters of one channel. The setters never touch bpType.
class Crossover {
 public:
  // High-pass 20 Hz, low-pass 20000 Hz, both type 1 and slope 0 (bypassed).
  Crossover();
  // Both filters as given; bpType derived from which slopes are non-zero.
  Crossover(std::int32_t hpFs, std::int32_t hpType, std::int32_t hpSlope, std::int32_t lpFs,
            std::int32_t lpType, std::int32_t lpSlope);

  std::int32_t GetHpFreq() const { return hp.fs; }
  std::int32_t GetHpType() const { return hp.type; }
  std::int32_t GetHpSlope() const { return hp.slope; }
  std::uint8_t GetHpBypass() const { return hp.bypass; }
  std::int32_t GetLpFreq() const { return lp.fs; }
  std::int32_t GetLpType() const { return lp.type; }
  std::int32_t GetLpSlope() const { return lp.slope; }
  std::uint8_t GetLpBypass() const { return lp.bypass; }

  // Frequency held within mEQ_FREQ_MIN..20000 Hz.
  void SetHpFreq(std::int32_t freq);
  void SetLpFreq(std::int32_t freq);
  // A negative slope becomes 0; bypass becomes (slope == 0).
  void SetHpSlope(std::int32_t slope);
  void SetLpSlope(std::int32_t slope);
  // A type outside 1 to 5 becomes 1.
  void SetHpType(std::int32_t type);
  void SetLpType(std::int32_t type);
  void SetHpBypass(std::uint8_t bypass) { hp.bypass = bypass; }
  void SetLpBypass(std::uint8_t bypass) { lp.bypass = bypass; }

  std::int32_t bpType = kPassNone;
  PassFilter hp;
  PassFilter lp;
};

// One output channel. eqSize, bypass and compressorOn are set by the Profile
// reset, which also sets phase to 0.
struct ChannelSettings {
  std::int32_t eqSize = 0;  // EQ bands in use
  float gain = 0.0f;        // trim in dB
  std::uint8_t mute = 0;
  float delay = 0.0f;      // milliseconds
  std::uint8_t phase = 1;  // as sent to the device (0 or 1)
  std::int32_t solo = 0;
  std::uint8_t bypass = 0;  // 1 = the channel's EQ is bypassed
  std::uint8_t compressorOn = 0;
  Crossover crossover;
};

// The default band frequencies for a channel with `bandCount` bands: the
// 11-point octave table up to 11 bands, the 21-point table up to 21, else the
// 31-point third-octave table.
std::span<const std::int32_t> GetDefaultEqFreqTable(int bandCount);

// Frequency of default band `index` for a channel of `bandCount` bands. Past
// the end of the chosen table it is the table's last entry (20000 Hz).
std::int32_t DefaultEqFreq(int bandCount, int index);

// Band i below count: gain 0, Q 5.8, the default frequency, enabled, peaking.
void ResetEqBands(EqBand* bands, int count);
// The same for one band; nothing for no array or an index outside 0..count-1.
void ResetEqBand(EqBand* bands, int count, int index);

// First index below count, other than `exclude`, whose band has `type`; -1.
int FindBandOfType(const EqBand* bands, int count, int type, int exclude);
// Holds freq within mEQ_FREQ_MIN..20000 and keeps a low shelf (type 2) at or
// below the channel's high shelf (type 3) and a high shelf at or above the
// low shelf. Other types get only the range clamp.
std::int32_t ClampPassBandFreq(int type, std::int32_t freq, const EqBand* bands, int count,
                               int index);
// For a shelf band at `index`: gain within -6..+6 dB, frequency through
// ClampPassBandFreq, Q 5.8. Other band types are left alone.
void ApplyPassBandRules(int index, std::int32_t& freq, float& gain, float& q, const EqBand* bands,
                        int count);

// The default crossover of an output type under the current model's preset
// set (mCrossoverPreset) and filter type column (mCrossoverUseLinkwitzRiley).
// A type outside 0 to 32 counts as 0.
Crossover MakeCrossoverPreset(int outputType);

// True when fs is in mEQ_FREQ_MIN..20000, type in 1..4 and slope in 0..8.
bool IsValidPassFilter(const PassFilter& filter);

}  // namespace velmox::model
