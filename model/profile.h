// Profile: every setting of one scene of the device, with its reset to the
// current model's defaults, its copy rules, the channel accessors, and the
// mixer, monitor, A2B and output-type operations.
#pragma once

#include <array>
#include <cstdint>

#include "model/channel_records.h"
#include "model/heap_array.h"

namespace velmox::model {

// Capacities of a Profile (the current model decides how much is used).
inline constexpr int kSourceCount = 10;     // InputSource codes 0..9
inline constexpr int kMaxOutChannels = 34;  // outChannels, outputs, routing masks
inline constexpr int kMaxInputRows = 34;    // input rows of the mix volume matrix
inline constexpr int kMaxEqChannels = 32;   // channels with EQ bands and curves
inline constexpr int kMaxEqBands = 31;      // EQ bands per channel
inline constexpr int kMonitorSlots = 64;    // monitorMap entries per source
inline constexpr int kCurvePoints = 512;    // points of every chart curve
inline constexpr int kNoCrossSource = 10;   // csmViceSource: no other source

// InputSource codes, in the order of the model's input channel counts.
enum InputSource : std::int32_t {
  kSourceOpt = 0,
  kSourceCoax = 1,
  kSourceBt = 2,
  kSourceAux = 3,
  kSourceLow = 4,
  kSourceHi = 5,
  kSourceDmp = 6,
  kSourceUdp = 7,
  kSourceScp = 8,
  kSourceA2b = 9,
};

class Profile {
 public:
  // Builds the records and runs ResetToDefaults for the current model.
  Profile();
  // Copies every member except inputsSaved, inputMixVolumeSaved,
  // shownChannelPanels and remOutDelay (the destination keeps its own) and
  // customEqView (never carried); monitorMap only when the current model has
  // a second DSP (mFIRST_IN_CH_RUN_ON_DSP2 > 0).
  Profile(const Profile& other);
  Profile& operator=(const Profile& other);
  ~Profile() = default;

  // Sets every member that has a default, in the fixed order, from the
  // current model.
  void ResetToDefaults();
  // outChannelCount = 6 when `sixChannels`, else 8; then ResetToDefaults.
  void ResetForChannelCount(bool sixChannels);

  // eqSize of the channel (always 11 for a model whose mSwModelID is 47).
  // The channel is not tested: callers pass 0 to mOUT_CHANNEL_NUMBER-1.
  int GetEqSize(int channel) const;
  // The channel's row of outEq for 0 <= channel < outputs + monitor outputs,
  // else null.
  EqBand* GetChannelEqBands(int channel);
  const EqBand* GetChannelEqBands(int channel) const;

  // Mixer input counts.
  int GetSourceInputCount(int source) const;
  int GetA2bCrossSourceExtra(int source) const;
  int GetMixerInputCount(int source) const;
  bool HasSplitCrossSourceInputs(int source) const;

  // Mix configuration of one output channel over all ten sources.
  void SaveMixConfig(int out);
  void LoadMixConfig(int out);
  void ClearMixConfig(int out);
  void CopyMixConfig(int from, int to);

  // Copies EQ bands (not their types), crossover (through the setters),
  // bypass and, as the model's link options say, delay and trim.
  void CopyOutConfig(int from, int to, bool withDelay);

  // Monitor map of inputs that run on the second DSP.
  int GetDsp2MonitorIndex(int inputChannel) const;
  void mix2monitorChIdx(int source, int inputChannel, int output);
  void mix2monitorChIdxs();

  // A2B members.
  const char* GetA2bVehicleId() const;
  void CopyA2bFields(const Profile& other);
  void SetA2bVehicle(const char* id, int systemType, int subtype, int valid, bool apply);
  void SetA2bCtrl(int systemType, int subtype, int valid, bool apply);
  void ApplyA2bMixerFromVehicle();

  // Output types (codes 0..32).
  static int GetPairedOutputType(int type);
  bool IsOutputTypeUsed(int type) const;
  bool HasPairOnSameBank() const;
  bool IsSameLinkStage(int a, int b) const;
  bool IsOutputTypeSelectable(int type, int channel) const;

  // Members, in their declared order.
  std::int32_t fwModelId = -1;
  std::int32_t fwMainVer = -1;
  std::int32_t fwSlaveVer = -1;
  std::uint8_t btVerValid = 0;
  std::int32_t btVer[3] = {-1, -1, -1};
  std::int32_t dspFlashVer[4] = {};
  std::int32_t shownChannelPanels = 0;
  std::int32_t source = 0;
  std::int32_t mainVolume = 0;
  std::int32_t acc = 0;
  std::int32_t remOutDelay = 0;
  std::int32_t subVolume = 0;
  std::int32_t scene = 0;
  std::uint8_t mainVolumeMute = 0;
  std::int32_t ampOn = 1;
  std::int32_t remOut1On = 1;
  std::int32_t remOut2On = 1;
  std::int32_t spkOhm = 1;
  std::int32_t spkOhm13 = 1;
  std::int32_t spkOhm21 = 1;
  std::int32_t noiseGate = 0;
  float noiseGateThreshold = -30.0f;
  float noiseGateDrcGain = 0.0f;
  std::int32_t autoEffect = 0;
  std::int32_t outChannelCount = 0;
  std::int32_t bridgeOutputs[16] = {};
  ChannelSettings outChannels[kMaxOutChannels];
  std::int32_t soloChannel = -1;
  std::int32_t inputs[kSourceCount][kMaxOutChannels] = {};
  std::int32_t inputsSaved[kSourceCount][kMaxOutChannels] = {};
  HeapArray<std::int32_t[kSourceCount][kMaxInputRows][kMaxOutChannels]> inputMixVolume;
  // Written only when an output's mix is put aside (SaveMixConfig); until
  // then it reads as zeros and takes no memory (46 KB in each stored scene).
  LazyHeapArray<std::int32_t[kSourceCount][kMaxInputRows][kMaxOutChannels]> inputMixVolumeSaved;
  std::int32_t inMixPhase[kSourceCount][kMaxInputRows] = {};
  float inputDelay[kSourceCount][kMaxInputRows] = {};
  std::int32_t csmViceSource[kSourceCount][kMaxInputRows] = {};
  std::int32_t csmViceCh[kSourceCount][kMaxInputRows] = {};
  std::int32_t csmViceGain[kSourceCount][kMaxInputRows] = {};
  std::int32_t outputs[kMaxOutChannels] = {};
  std::int32_t outputs_bk[kMaxEqChannels] = {};
  std::int32_t linkOutputs[kMaxEqChannels] = {};
  std::uint8_t showOutChEqualizer[kMaxEqChannels] = {};
  std::int32_t currOutChannel = 0;
  std::uint8_t eqMode = 0;
  std::uint8_t linkMode = 0;
  std::uint8_t lockMode = 0;
  std::int32_t linkGroup[kMaxEqChannels] = {};
  std::int32_t delayLinkGroup[kMaxEqChannels] = {};
  std::int32_t monitorMap[kSourceCount][kMonitorSlots] = {};
  std::int32_t inputThreshold = -60;
  std::uint32_t powerOffDelay = 0;
  std::int32_t ktvHowling = 0;
  std::int32_t ktvMicVolume = 60;
  std::int32_t ktvMusicVolume = 60;
  std::int32_t ktvVoiceChanger = 0;
  std::int32_t ktvEchoLevel = 0;
  std::int32_t ktvEchoDelay = 0;
  std::int32_t ktvReverbLevel = 0;
  std::int32_t ktvReverbTime = 0;
  std::int32_t ktvBassGain = 0;
  std::int32_t ktvTrebleGain = 0;
  std::int32_t compArg1[kMaxEqChannels] = {};
  float compThreshold[kMaxEqChannels] = {};
  float compArg3[kMaxEqChannels] = {};
  std::int32_t compAttack[kMaxEqChannels] = {};
  std::int32_t compRelease[kMaxEqChannels] = {};
  float compArg6[kMaxEqChannels] = {};
  char a2bVehicleId[64] = {};  // UTF-8, NUL-terminated; "custom" = none
  std::uint8_t a2bSystemType = 0;
  std::uint8_t a2bSubtype = 0;
  std::uint8_t a2bCtrlValid = 0;
  std::uint8_t hiLevel16ChSwitch = 0;
  HeapArray<double[kCurvePoints]> hpMag;
  HeapArray<double[kCurvePoints]> lpMag;
  HeapArray<double[kCurvePoints]> hpPhase;
  HeapArray<double[kCurvePoints]> lpPhase;
  // The chart curves, made when the scene's chart is drawn.
  LazyHeapArray<double[kMaxEqChannels][kCurvePoints]> curveFreq;
  LazyHeapArray<double[kMaxEqChannels][kCurvePoints]> curveMag;
  LazyHeapArray<double[kMaxEqChannels][kCurvePoints]> curvePhase;
  std::array<std::int32_t, kMaxEqChannels> bandCounts{};  // copy of mOUT_CH_EQ_BANDS
  EqBand* customEqView = nullptr;  // points into outEq; owned by nobody, never copied
  HeapArray<EqBand[kMaxEqChannels][kMaxEqBands]> outEq;

 private:
  void CopyFrom(const Profile& other);
};

}  // namespace velmox::model
