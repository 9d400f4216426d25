// Profile operations on the mixer tables, whole output channels, the monitor
// map of the second DSP and the A2B members.
#include <algorithm>
#include <cstring>

#include "model/a2b_catalog.h"
#include "model/a2b_source.h"
#include "model/model_config.h"
#include "model/model_log.h"
#include "model/profile.h"
#include "model/profile_limits.h"

namespace velmox::model {
namespace {

// Works on two parallel tables kept per source and output: a routing mask in `inputs` and row
// volumes in `inputMixVolume`. Saving, loading, clearing and copying an output handle both, so the
// mask and the volumes stay in step. The A2B setters store the vehicle id and control bytes first,
// then on request rebuild the A2B source's masks from the catalog and its volumes from those
// masks. The monitor map is derived from the masks too, so it shows a routing change only after it
// is rebuilt.
bool ValidOut(int out) {
  return out >= 0 && out < kMaxOutChannels;
}

// The vehicle catalog the A2B operations consult: an installed source (a
// test's), else the process-wide catalog, which is created on first use.
A2bVehicleSource& VehicleCatalog() {
  if (A2bVehicleSource* source = GetA2bVehicleSource()) return *source;
  return A2BPresetCatalog::Instance();
}

// Rows from 32 on have no bit in the mask. Returning 0 makes the save and load loops leave the
// mask alone for them while still copying their volumes, and avoids an undefined shift. Row 3
// gives 8.
std::int32_t RowBit(int row) {
  return row < 32 ? static_cast<std::int32_t>(1u << row) : 0;
}

}  // namespace

// An unknown source counts as having no inputs, which GetMixerInputCount turns into no mixer rows.
int Profile::GetSourceInputCount(int source) const {
  const ModelConfig& m = CurrentModel();
  switch (source) {
    case kSourceOpt:
      return m.mOPT_INPUT_CHANNEL_NUMBER;
    case kSourceCoax:
      return m.mCOAX_INPUT_CHANNEL_NUMBER;
    case kSourceBt:
      return m.mBT_INPUT_CHANNEL_NUMBER;
    case kSourceAux:
      return m.mAUX_INPUT_CHANNEL_NUMBER;
    case kSourceLow:
      return m.mLOW_INPUT_CHANNEL_NUMBER;
    case kSourceHi:
      return m.mHI_INPUT_CHANNEL_NUMBER;
    case kSourceDmp:
      return m.mDMP_INPUT_CHANNEL_NUMBER;
    case kSourceUdp:
      return m.mUDP_INPUT_CHANNEL_NUMBER;
    case kSourceScp:
      return m.mSCP_INPUT_CHANNEL_NUMBER;
    case kSourceA2b:
      return m.mA2B_INPUT_CHANNEL_NUMBER;
    default:
      return 0;
  }
}

// Rows a source needs on top of its own to reach the A2B input count, capped at 30. With 16 A2B
// inputs, a source of 6 gets 10 and a source of 16 or more gets 0.
int Profile::GetA2bCrossSourceExtra(int source) const {
  const ModelConfig& m = CurrentModel();
  if (!m.mENABLE_A2B_CROSS_SOURCE_MIX || source == kSourceA2b || m.mA2B_INPUT_CHANNEL_NUMBER <= 0) {
    return 0;
  }
  int extra = m.mA2B_INPUT_CHANNEL_NUMBER - GetSourceInputCount(source);
  return extra > 0 ? std::min(extra, 30) : 0;
}

// The A2B extra replaces the split rows; the two are not added together. A source of 6 inputs with
// an extra of 10 has 16 rows; with no extra and 2 split channels it has 8. A source without inputs
// gets no rows at all, whatever the extra would be.
int Profile::GetMixerInputCount(int source) const {
  int count = GetSourceInputCount(source);
  if (count <= 0) return 0;
  int extra = GetA2bCrossSourceExtra(source);
  if (extra > 0) {
    count += extra;
  } else if (source != kSourceA2b) {
    count += CurrentModel().mSPLIT_CROSS_SOURCE_MIX_CH;
  }
  return std::min(count, kMaxInputRows);
}

// Must match the branch in GetMixerInputCount that adds the split rows. It tells which kind of row
// applies, not that there are some: it also holds when the split count is 0.
bool Profile::HasSplitCrossSourceInputs(int source) const {
  return source != kSourceA2b && GetA2bCrossSourceExtra(source) == 0;
}

void Profile::SaveMixConfig(int out) {
  ModelLog("save mix config for %d\n", out);
  if (!ValidOut(out)) return;
  const int rows = ClampedMixerRows();
  for (int s = 0; s < kSourceCount; ++s) {
    for (int r = 0; r < rows; ++r) {
      inputMixVolumeSaved[s][r][out] = inputMixVolume[s][r][out];
      std::int32_t bit = RowBit(r);
      // Merges one row's bit at a time, so saved bits of rows beyond the model's count survive.
      // With 8 rows, a saved mask of 0x100 and a live mask of 0x05 give 0x105.
      inputsSaved[s][out] = (inputsSaved[s][out] & ~bit) | (inputs[s][out] & bit);
    }
  }
}

// The reverse of SaveMixConfig with the same row limit: live mask bits beyond the model's rows are
// kept, and the saved tables stay unchanged, so the same state can be loaded again.
void Profile::LoadMixConfig(int out) {
  ModelLog("load mix config for %d\n", out);
  if (!ValidOut(out)) return;
  const int rows = ClampedMixerRows();
  for (int s = 0; s < kSourceCount; ++s) {
    for (int r = 0; r < rows; ++r) {
      inputMixVolume[s][r][out] = inputMixVolumeSaved[s][r][out];
      std::int32_t bit = RowBit(r);
      inputs[s][out] = (inputs[s][out] & ~bit) | (inputsSaved[s][out] & bit);
    }
  }
}

void Profile::ClearMixConfig(int out) {
  ModelLog("clear mix config of %d\n", out);
  if (!ValidOut(out)) return;
  const int rows = ClampedMixerRows();
  for (int s = 0; s < kSourceCount; ++s) {
    // Clears the whole mask, including bits beyond the model's rows. The saved tables are not
    // touched, so LoadMixConfig can still bring back an earlier save.
    inputs[s][out] = 0;
    for (int r = 0; r < rows; ++r) inputMixVolume[s][r][out] = 0;
  }
}

void Profile::CopyMixConfig(int from, int to) {
  ModelLog("copy mix config from %d to %d\n", from, to);
  if (!ValidOut(from) || !ValidOut(to)) return;
  const int rows = ClampedMixerRows();
  for (int s = 0; s < kSourceCount; ++s) {
    // The mask is copied whole, while volumes are copied only for the model's rows. The saved
    // tables of both outputs stay as they are.
    inputs[s][to] = inputs[s][from];
    for (int r = 0; r < rows; ++r) inputMixVolume[s][r][to] = inputMixVolume[s][r][from];
  }
}

void Profile::CopyOutConfig(int from, int to, bool withDelay) {
  ModelLog("copy out config from %d to %d\n", from, to);
  if (!ValidOut(from) || !ValidOut(to)) return;
  const ModelConfig& m = CurrentModel();
  ChannelSettings& dst = outChannels[to];
  const ChannelSettings& src = outChannels[from];
  // Outputs from kMaxEqChannels on are kept away from `outEq`; the crossover, bypass, delay and
  // gain below are still handled for them.
  if (from < kMaxEqChannels && to < kMaxEqChannels) {
    // The destination's own band count decides how many bands are copied, and it does not change.
    // A destination of 10 bands takes the first 10 of a source with 31. The clamp keeps a bad
    // count inside the array.
    const int bands = std::clamp(dst.eqSize, 0, kMaxEqBands);
    for (int b = 0; b < bands; ++b) {
      EqBand& d = outEq[to][b];
      const EqBand& s = outEq[from][b];
      d.enable = s.enable;
      d.q = s.q;
      d.gain = s.gain;
      d.freq = s.freq;
    }
  }
  const Crossover& x = src.crossover;
  dst.crossover.SetHpType(x.GetHpType());
  dst.crossover.SetLpType(x.GetLpType());
  dst.crossover.SetHpFreq(x.GetHpFreq());
  dst.crossover.SetLpFreq(x.GetLpFreq());
  dst.crossover.SetHpSlope(x.GetHpSlope());
  dst.crossover.SetLpSlope(x.GetLpSlope());
  dst.bypass = src.bypass;
  // When the model links channels by difference, the destination keeps its own delay even if
  // `withDelay` is set. Gain follows its own model switch and has no parameter.
  if (withDelay && !m.mLINK_CH_DELAY_WITH_DELTA) dst.delay = src.delay;
  if (!m.mLINK_CH_VOL_WITH_DELTA) dst.gain = src.gain;
}

int Profile::GetDsp2MonitorIndex(int inputChannel) const {
  const ModelConfig& m = CurrentModel();
  const int first = m.mFIRST_IN_CH_RUN_ON_DSP2;
  if (first < 1) return -1;
  if (inputChannel < first || inputChannel >= m.mMAX_INPUT_CHANNEL_NUMBER) return -1;
  // Monitor indexes continue after the output channels. With 12 outputs and first channel 8, input
  // 9 gives (9 - 8) + 12 = 13.
  return (inputChannel - first) + m.mOUT_CHANNEL_NUMBER;
}

namespace {

// First map entry of an input channel in a source's monitor row, or -1 when
// the row has no room for it (two input channels fit).
int MonitorBase(int inputChannel) {
  // Each input channel owns a block of 32 entries, one per output. With first channel 8, input 8
  // starts at 0 and input 9 at 32.
  int base = (inputChannel - CurrentModel().mFIRST_IN_CH_RUN_ON_DSP2) * 32;
  return base >= 0 && base + 32 <= kMonitorSlots ? base : -1;
}

}  // namespace

void Profile::mix2monitorChIdx(int source, int inputChannel, int output) {
  const ModelConfig& m = CurrentModel();
  const int first = m.mFIRST_IN_CH_RUN_ON_DSP2;
  if (first < 1) return;
  ModelLog("%s %d\n", "Profile::mix2monitorChIdx", 92);
  if (inputChannel < first || inputChannel >= m.mMAX_INPUT_CHANNEL_NUMBER) return;
  const int base = MonitorBase(inputChannel);
  if (base < 0 || source < 0 || source >= kSourceCount || output < 0 || output >= 32) return;
  // Emptying the block first leaves the input channel with a single output in the map, so a later
  // call for the same channel replaces the earlier one.
  std::fill(monitorMap[source] + base, monitorMap[source] + base + 32, -1);
  const int index = GetDsp2MonitorIndex(inputChannel);
  monitorMap[source][base + output] = index;
  ModelLog("=======================> source:%d in_ch:%d out_ch:%d with %d\n", source, inputChannel,
           output, index);
}

void Profile::mix2monitorChIdxs() {
  const ModelConfig& m = CurrentModel();
  const int first = m.mFIRST_IN_CH_RUN_ON_DSP2;
  if (first < 1) return;
  ModelLog("%s %d\n", "Profile::mix2monitorChIdxs", 69);
  // Resets the rows of all sources, though only the low and high level ones are filled again
  // below; the others stay at -1.
  for (auto& row : monitorMap) std::fill(std::begin(row), std::end(row), -1);
  const int out = std::min(ClampedOutCount(), 32);
  for (int s : {kSourceLow, kSourceHi}) {
    for (int in = first; in < m.mMAX_INPUT_CHANNEL_NUMBER; ++in) {
      const int base = MonitorBase(in);
      // Inputs from 32 on have no mask bit, and shifting by that much below would be undefined.
      if (base < 0 || in >= 32) continue;
      for (int o = 0; o < out; ++o) {
        if ((inputs[s][o] & (1u << in)) == 0) continue;
        const int index = GetDsp2MonitorIndex(in);
        monitorMap[s][base + o] = index;
        ModelLog("=======================> source:%d in_ch:%d out_ch:%d with %d\n", s, in, o,
                 index);
        // The lowest routed output wins: an input routed to outputs 2 and 5 is entered only at
        // base + 2.
        break;
      }
    }
  }
}

// The result may point into this profile's own buffer, so a later change of vehicle changes the
// text behind it.
const char* Profile::GetA2bVehicleId() const {
  return a2bVehicleId[0] == '\0' ? kCustomVehicleId : a2bVehicleId;
}

// Copies only the A2B description. The mixer tables keep their contents until
// ApplyA2bMixerFromVehicle runs.
void Profile::CopyA2bFields(const Profile& other) {
  std::memcpy(a2bVehicleId, other.a2bVehicleId, sizeof a2bVehicleId);
  a2bVehicleId[sizeof a2bVehicleId - 1] = '\0';
  a2bSystemType = other.a2bSystemType;
  a2bSubtype = other.a2bSubtype;
  a2bCtrlValid = other.a2bCtrlValid;
  hiLevel16ChSwitch = other.hiLevel16ChSwitch;
}

namespace {

void StoreVehicleId(char (&field)[64], std::string_view id) {
  // Ids longer than 63 bytes are cut, leaving room for the terminator.
  std::size_t n = std::min(id.size(), sizeof field - 1);
  std::memcpy(field, id.data(), n);
  field[n] = '\0';
}

}  // namespace

void Profile::SetA2bVehicle(const char* id, int systemType, int subtype, int valid, bool apply) {
  if (id != nullptr && !IsCustomVehicleId(id)) {
    StoreVehicleId(a2bVehicleId, id);
    // The casts keep the low 8 bits, so 256 would be stored as 0.
    a2bSystemType = static_cast<std::uint8_t>(systemType);
    a2bSubtype = static_cast<std::uint8_t>(subtype);
    a2bCtrlValid = static_cast<std::uint8_t>(valid);
  } else {
    StoreVehicleId(a2bVehicleId, kCustomVehicleId);
    // A null or custom id discards the control values passed in.
    a2bSystemType = a2bSubtype = a2bCtrlValid = 0;
  }
  if (apply) ApplyA2bMixerFromVehicle();
}

// Works from the control values back to an id. If `valid` is 0 or the subtype is not found, the id
// becomes the custom one, but the control bytes keep the values passed, unlike in SetA2bVehicle.
void Profile::SetA2bCtrl(int systemType, int subtype, int valid, bool apply) {
  a2bSystemType = static_cast<std::uint8_t>(systemType);
  a2bSubtype = static_cast<std::uint8_t>(subtype);
  a2bCtrlValid = static_cast<std::uint8_t>(valid);
  std::string id = kCustomVehicleId;
  if (valid != 0) {
    A2bVehicleSource& catalog = VehicleCatalog();
    catalog.EnsureLoaded();
    if (auto found = catalog.FindVehicleIdBySubtype(subtype)) id = *found;
  }
  StoreVehicleId(a2bVehicleId, id);
  if (apply) ApplyA2bMixerFromVehicle();
}

void Profile::ApplyA2bMixerFromVehicle() {
  const char* id = GetA2bVehicleId();
  ModelLog("[A2B] ApplyA2bMixerFromVehicle enter id=%s\n", id);
  auto masks = DefaultA2bMixerInputs();
  bool preset = false;
  A2bVehicleSource& catalog = VehicleCatalog();
  catalog.EnsureLoaded();
  // `masks` goes in holding the defaults, and its contents afterwards are used whatever the
  // result; `preset` only reaches the log.
  preset = catalog.GetMixerInputs(id, masks);
  const int out = ClampedOutCount();
  ModelLog("[A2B] ApplyA2bMixerFromVehicle fill inputs outSlots=%d activeOut=%d preset=%d\n",
           kMaxOutChannels, CurrentModel().mOUT_CHANNEL_NUMBER, preset ? 1 : 0);
  // Runs over all slots so that outputs beyond the active ones lose old routing. The
  // kA2bMixerSlots test keeps the read inside `masks`.
  for (int o = 0; o < kMaxOutChannels; ++o) {
    inputs[kSourceA2b][o] = o < out && o < kA2bMixerSlots ? masks[o] : 0;
  }
  const int rows = ClampedMixerRows();
  ModelLog("[A2B] ApplyA2bMixerFromVehicle rebuild volumes inCtrl=%d outCh=%d\n", rows,
           CurrentModel().mOUT_CHANNEL_NUMBER);
  for (int r = 0; r < rows; ++r) {
    for (int o = 0; o < out; ++o) {
      // Needs the masks written above. A mask of 0x5 gives rows 0 and 2 their volume and row 1 a
      // zero.
      inputMixVolume[kSourceA2b][r][o] = MixVolumeForRow(inputs[kSourceA2b][o], r, o);
    }
  }
  ModelLog("[A2B] ApplyA2bMixerFromVehicle vehicle=%s preset=%d out0=%d out4=%d out8=%d\n", id,
           preset ? 1 : 0, inputs[kSourceA2b][0], inputs[kSourceA2b][4], inputs[kSourceA2b][8]);
}

}  // namespace velmox::model
