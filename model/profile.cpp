// Profile construction, reset to the current model's defaults, copy rules
// and the channel accessors.
#include "model/profile.h"

#include <algorithm>
#include <cstring>

#include "model/a2b_source.h"
#include "model/model_config.h"
#include "model/profile_limits.h"

namespace velmox::model {
namespace {

// Default output types by the Profile's channel count.
constexpr std::int32_t kTypes6[] = {6, 12, 15, 18, 22, 23};
// The index is the channel and the value an OutputType code: here channel 0 gets 6 (front left
// full) and channel 7 gets 23 (subwoofer right).
constexpr std::int32_t kTypes8[] = {6, 12, 15, 18, 19, 20, 22, 23};
constexpr std::int32_t kTypes10[] = {6, 12, 15, 18, 19, 20, 14, 17, 22, 23};
constexpr std::int32_t kTypes12[] = {1, 7, 2, 8, 3, 9, 13, 16, 14, 17, 22, 23};
constexpr std::int32_t kTypes16[] = {1, 7, 2, 8, 13, 16, 25, 26, 19, 20, 3, 9, 14, 17, 22, 23};
// The first sixteen entries repeat kTypes16. In the second half some codes stand twice, such as 27
// on channels 24 and 25, so a type does not identify a single channel.
constexpr std::int32_t kTypes32[] = {1, 7, 2,  8,  13, 16, 25, 26, 19, 20, 3,  9,  14, 17, 22, 23,
                                     4, 5, 10, 11, 6,  12, 15, 18, 27, 27, 28, 28, 21, 21, 24, 24};

// The spans refer to the constant tables above, so they stay valid after the return. Any other
// count gives an empty span, which ResetToDefaults turns into type 0 for all outputs.
std::span<const std::int32_t> DefaultOutputTypes(int channelCount) {
  switch (channelCount) {
    case 6:
      return kTypes6;
    case 8:
      return kTypes8;
    case 10:
      return kTypes10;
    case 12:
      return kTypes12;
    case 16:
      return kTypes16;
    case 32:
      return kTypes32;
    default:
      return {};
  }
}

// Default routing mask of output `out` for `source`.
std::int32_t DefaultRoutingMask(int source, int out) {
  if (source == kSourceA2b) return out < 32 ? out + 1 : (out == 32 ? 1 : 2);
  // Past the first six outputs, even ones take bit 0 (input row 0) and odd ones bit 1 (row 1).
  if (out >= 6) return out % 2 == 0 ? 1 : 2;
  static constexpr std::int32_t kDigital[6] = {1, 2, 1, 2, 3, 3};
  // For the Low and Hi sources, outputs 0 to 3 take one row each (1, 2, 4, 8 are rows 0 to 3),
  // while 4 and 5 take mask 3, the sum of rows 0 and 1.
  static constexpr std::int32_t kAnalogue[6] = {1, 2, 4, 8, 3, 3};
  return source == kSourceLow || source == kSourceHi ? kAnalogue[out] : kDigital[out];
}

}  // namespace

// Bounds loops over outputs and outChannels, whatever count the model states.
int ClampedOutCount() {
  return std::clamp(CurrentModel().mOUT_CHANNEL_NUMBER, 0, kMaxOutChannels);
}

// Cross-source rows follow the ordinary mixer rows, so both counts together must fit the row
// dimension of inputMixVolume.
int ClampedMixerRows() {
  const ModelConfig& m = CurrentModel();
  return std::clamp(m.mMIXER_MAX_INPUT_CH + m.mSPLIT_CROSS_SOURCE_MIX_CH, 0, kMaxInputRows);
}

// Turns bit `row` of a routing mask into a percentage: mask 3 gives row 1 a volume and row 2 gives
// 0. A 32-bit mask has no bit for rows 32 and 33, and shifting by 32 or more is undefined, so
// those rows get 0 before the shift. From mWOOFER_OFFSET on, a routed output may take the model's
// lower percentage.
std::int32_t MixVolumeForRow(std::int32_t mask, int row, int out) {
  if (row >= 32 || (mask & (1u << row)) == 0) return 0;
  const ModelConfig& m = CurrentModel();
  if (m.mUSE_LESS_PERCENT_FOR_WOOFER && out >= m.mWOOFER_OFFSET) return m.mLESS_PERCENT;
  return 100;
}

// outChannelCount and bandCounts must be set before ResetToDefaults, which reads them to choose
// the output types and the EQ frequencies.
Profile::Profile() {
  outChannelCount = CurrentModel().mOUT_CHANNEL_NUMBER;
  std::copy(std::begin(CurrentModel().mOUT_CH_EQ_BANDS), std::end(CurrentModel().mOUT_CH_EQ_BANDS),
            bandCounts.begin());
  std::strcpy(a2bVehicleId, "");
  ResetToDefaults();
}

// The member initialisers run first, so whatever CopyFrom leaves out starts at its declared
// default here.
Profile::Profile(const Profile& other) {
  CopyFrom(other);
}

// The self-test keeps CopyFrom from calling memcpy with the same block as source and target, which
// is undefined.
Profile& Profile::operator=(const Profile& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// Members are copied by hand: a new member is carried between scenes only once it gets a line
// here.
void Profile::CopyFrom(const Profile& o) {
  fwModelId = o.fwModelId;
  fwMainVer = o.fwMainVer;
  fwSlaveVer = o.fwSlaveVer;
  btVerValid = o.btVerValid;
  std::copy(std::begin(o.btVer), std::end(o.btVer), btVer);
  std::copy(std::begin(o.dspFlashVer), std::end(o.dspFlashVer), dspFlashVer);
  // shownChannelPanels: kept.
  source = o.source;
  mainVolume = o.mainVolume;
  acc = o.acc;
  // remOutDelay: kept.
  subVolume = o.subVolume;
  scene = o.scene;
  mainVolumeMute = o.mainVolumeMute;
  ampOn = o.ampOn;
  remOut1On = o.remOut1On;
  remOut2On = o.remOut2On;
  spkOhm = o.spkOhm;
  spkOhm13 = o.spkOhm13;
  spkOhm21 = o.spkOhm21;
  noiseGate = o.noiseGate;
  noiseGateThreshold = o.noiseGateThreshold;
  noiseGateDrcGain = o.noiseGateDrcGain;
  autoEffect = o.autoEffect;
  outChannelCount = o.outChannelCount;
  std::memcpy(bridgeOutputs, o.bridgeOutputs, sizeof bridgeOutputs);
  std::copy(std::begin(o.outChannels), std::end(o.outChannels), outChannels);
  soloChannel = o.soloChannel;
  std::memcpy(inputs, o.inputs, sizeof inputs);
  // inputsSaved and inputMixVolumeSaved: kept.
  inputMixVolume = o.inputMixVolume;
  std::memcpy(inMixPhase, o.inMixPhase, sizeof inMixPhase);
  std::memcpy(inputDelay, o.inputDelay, sizeof inputDelay);
  std::memcpy(csmViceSource, o.csmViceSource, sizeof csmViceSource);
  std::memcpy(csmViceCh, o.csmViceCh, sizeof csmViceCh);
  std::memcpy(csmViceGain, o.csmViceGain, sizeof csmViceGain);
  std::memcpy(outputs, o.outputs, sizeof outputs);
  std::memcpy(outputs_bk, o.outputs_bk, sizeof outputs_bk);
  std::memcpy(linkOutputs, o.linkOutputs, sizeof linkOutputs);
  std::memcpy(showOutChEqualizer, o.showOutChEqualizer, sizeof showOutChEqualizer);
  currOutChannel = o.currOutChannel;
  eqMode = o.eqMode;
  linkMode = o.linkMode;
  lockMode = o.lockMode;
  std::memcpy(linkGroup, o.linkGroup, sizeof linkGroup);
  std::memcpy(delayLinkGroup, o.delayLinkGroup, sizeof delayLinkGroup);
  if (CurrentModel().mFIRST_IN_CH_RUN_ON_DSP2 > 0) {
    std::memcpy(monitorMap, o.monitorMap, sizeof monitorMap);
  }
  inputThreshold = o.inputThreshold;
  powerOffDelay = o.powerOffDelay;
  ktvHowling = o.ktvHowling;
  ktvMicVolume = o.ktvMicVolume;
  ktvMusicVolume = o.ktvMusicVolume;
  ktvVoiceChanger = o.ktvVoiceChanger;
  ktvEchoLevel = o.ktvEchoLevel;
  ktvEchoDelay = o.ktvEchoDelay;
  ktvReverbLevel = o.ktvReverbLevel;
  ktvReverbTime = o.ktvReverbTime;
  ktvBassGain = o.ktvBassGain;
  ktvTrebleGain = o.ktvTrebleGain;
  std::memcpy(compArg1, o.compArg1, sizeof compArg1);
  std::memcpy(compThreshold, o.compThreshold, sizeof compThreshold);
  std::memcpy(compArg3, o.compArg3, sizeof compArg3);
  std::memcpy(compAttack, o.compAttack, sizeof compAttack);
  std::memcpy(compRelease, o.compRelease, sizeof compRelease);
  std::memcpy(compArg6, o.compArg6, sizeof compArg6);
  CopyA2bFields(o);
  hpMag = o.hpMag;
  lpMag = o.lpMag;
  hpPhase = o.hpPhase;
  lpPhase = o.lpPhase;
  curveFreq = o.curveFreq;
  curveMag = o.curveMag;
  curvePhase = o.curvePhase;
  bandCounts = o.bandCounts;
  // customEqView: never carried; it points into the source's own bands.
  outEq = o.outEq;
}

// The count set here picks the type table, while the loops of the reset still run over the model's
// outputs. On a model with 10 outputs and a count of 8, channels 8 and 9 get type 0.
void Profile::ResetForChannelCount(bool sixChannels) {
  outChannelCount = sixChannels ? 6 : 8;
  ResetToDefaults();
}

// The order matters: the output types of step 4 feed the crossover presets of step 12, and the
// routing masks of step 8 feed the mix volumes of step 10. outChannelCount and bandCounts are
// inputs and are not reset.
void Profile::ResetToDefaults() {
  const ModelConfig& m = CurrentModel();
  const int out = ClampedOutCount();
  const int eqChannels = std::min(out, kMaxEqChannels);
  const int rows = ClampedMixerRows();

  // 1. Identity.
  fwModelId = fwMainVer = fwSlaveVer = -1;
  btVerValid = 0;
  std::fill(std::begin(btVer), std::end(btVer), -1);

  // 2. Power-off delay, noise threshold, karaoke (bass and treble kept).
  powerOffDelay = 0;
  inputThreshold = -60;
  ktvHowling = 0;
  ktvMicVolume = 60;
  ktvMusicVolume = 60;
  ktvVoiceChanger = ktvEchoLevel = ktvEchoDelay = ktvReverbLevel = ktvReverbTime = 0;

  // 3. Compressor.
  for (int ch = 0; ch < eqChannels; ++ch) {
    compArg1[ch] = 1;
    compThreshold[ch] = 64.0f;
    compArg3[ch] = 100.0f;
    compAttack[ch] = 1000;
    compRelease[ch] = 30000;
    compArg6[ch] = 24.0f;
  }

  // 4. Output types.
  auto types = DefaultOutputTypes(outChannelCount);
  for (int ch = 0; ch < out; ++ch) {
    outputs[ch] = static_cast<std::size_t>(ch) < types.size() ? types[ch] : 0;
    // outputs_bk has 32 entries and outputs has 34, hence the extra bound.
    if (ch < kMaxEqChannels) outputs_bk[ch] = outputs[ch];
  }

  // 5. Modes and partners.
  mainVolumeMute = 0;
  currOutChannel = 0;
  lockMode = 0;
  linkMode = 0;
  std::fill(std::begin(linkOutputs), std::end(linkOutputs), -1);

  // 6. Source, volumes and device switches.
  source = 0;
  mainVolume = m.mDEFAULT_MAIN_VOLUME;
  acc = 0;
  remOutDelay = 0;
  ampOn = remOut1On = remOut2On = 1;
  spkOhm = spkOhm13 = spkOhm21 = 1;
  noiseGate = 0;
  subVolume = 0;
  scene = 0;

  // 7. Bridges.
  for (int pair = 0; pair < std::min(out / 2, 16); ++pair) bridgeOutputs[pair] = 0;

  // 8. Routing masks.
  for (int s = 0; s < kSourceCount; ++s) {
    for (int o = 0; o < kMaxOutChannels; ++o) inputs[s][o] = DefaultRoutingMask(s, o);
  }

  // 9. Monitor map.
  if (m.mFIRST_IN_CH_RUN_ON_DSP2 > 0) {
    for (auto& row : monitorMap) std::fill(std::begin(row), std::end(row), -1);
  }

  // 10. Mix volumes from the masks, and the per-row input settings.
  for (int s = 0; s < kSourceCount; ++s) {
    for (int r = 0; r < rows; ++r) {
      for (int o = 0; o < out; ++o) inputMixVolume[s][r][o] = MixVolumeForRow(inputs[s][o], r, o);
      inMixPhase[s][r] = 0;
      // Codes 0 to 9 are real sources, so "none" needs the value 10; a 0 here would select
      // kSourceOpt.
      csmViceSource[s][r] = kNoCrossSource;
      csmViceCh[s][r] = 0;
      csmViceGain[s][r] = 0;
    }
  }

  // 11. Curves shown.
  std::fill(std::begin(showOutChEqualizer), std::end(showOutChEqualizer), 0);

  // 12. Bands and channel records.
  const int withMonitors = std::clamp(out + m.mOUT_CHANNEL_MONITOR_NUMBER, 0, kMaxOutChannels);
  const int bandsShown = std::clamp(m.mOUTPUT_EQ_NUMBER, 0, kMaxEqBands);
  for (int ch = 0; ch < withMonitors; ++ch) {
    // Channels 32 and 33 have no bandCounts entry and no outEq row; they get a record with eqSize
    // 0.
    const int count = ch < kMaxEqChannels ? bandCounts[ch] : 0;
    if (ch < kMaxEqChannels) {
      for (int b = 0; b < bandsShown; ++b) {
        outEq[ch][b] = EqBand(0.0f, kDefaultEqQ, DefaultEqFreq(count, b), 1, kEqPeaking);
      }
    }
    ChannelSettings& c = outChannels[ch];
    c.eqSize = std::clamp(count, 0, kMaxEqBands);
    c.gain = 0.0f;
    c.mute = 0;
    c.delay = 0.0f;
    c.phase = 0;
    c.solo = 0;
    c.bypass = 1;
    c.compressorOn = 1;
    // The preset follows the output type, so outputs must be filled before this loop.
    c.crossover = MakeCrossoverPreset(outputs[ch]);
  }

  // 13. Solo.
  soloChannel = -1;

  // 14. A2B.
  std::strcpy(a2bVehicleId, kCustomVehicleId);
  a2bSystemType = a2bSubtype = a2bCtrlValid = 0;
  hiLevel16ChSwitch = 0;
}

// The fixed answer for model 47 comes before the range test and so applies to any channel number.
// For other models a channel outside 0..33 gives 0.
int Profile::GetEqSize(int channel) const {
  if (CurrentModel().mSwModelID == 47) return 11;
  if (channel < 0 || channel >= kMaxOutChannels) return 0;
  return outChannels[channel].eqSize;
}

// The limit counts monitor outputs too but stops at the 32 rows of outEq: with 32 outputs and 2
// monitors, channel 32 gives null.
EqBand* Profile::GetChannelEqBands(int channel) {
  const ModelConfig& m = CurrentModel();
  int limit = std::min(m.mOUT_CHANNEL_NUMBER + m.mOUT_CHANNEL_MONITOR_NUMBER, kMaxEqChannels);
  if (channel < 0 || channel >= limit) return nullptr;
  return outEq[channel];
}

// Casting const away is sound because the other overload writes nothing, and the return type makes
// the bands read-only again.
const EqBand* Profile::GetChannelEqBands(int channel) const {
  return const_cast<Profile*>(this)->GetChannelEqBands(channel);
}

}  // namespace velmox::model
