// Input routing of the current source, source switching and the input
// source list.
#include <algorithm>
#include <cstdio>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "device/worker_thread.h"
#include "model/model_config.h"

namespace velmox::control {
namespace {
// Keeps the Profile, the page controls and the unit in step for input routing and the current
// source. The setters store a choice in the Profile first, then refresh controls and send to the
// device where these exist. A source change redraws the routing options from the Profile, and a
// USB mode change rebuilds the source list before it may switch the source. On models with monitor
// outputs, SendMonitorChCfgs copies a channel's settings to its monitor and sends them step by
// step, giving up when the worker epoch is stale.
std::string Name(const char* format, int a, int b) {
  char text[48];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}
int OutputCount() {
  return std::min(model::CurrentModel().mOUT_CHANNEL_NUMBER, model::kMaxOutChannels);
}
// Indexed by source number. The labels below and the counts in IsSourceListed follow the same
// order, so a new source has to go into all three at the same position.
constexpr const char* kSourceItems[model::kSourceCount] = {
    "source_opt", "source_coax", "source_bt",  "source_aux", "source_low",
    "source_hi",  "source_dmp",  "source_udp", "source_scp", "source_a2b"};
constexpr const char* kSourceLabels[model::kSourceCount] = {
    "${source_opt}", "${source_coax}", "${source_bt}",  "${source_aux}", "${source_low}",
    "${source_hi}",  "${source_dmp}",  "${source_udp}", "${source_scp}", "${source_a2b}"};
}  // namespace

void EqualizerManager::SetInputIn(int input, int output) {
  EditControls* c = edit_.controls;
  const int source = profile_.source;
  if (!c || input < 1 || input > 32 || output < 0 || output >= OutputCount() || source < 0 ||
      source >= model::kSourceCount)
    return;
  device::DeviceLog("SetInputIn in %d out %d\n", input - 1, output);
  // The control's state is the input to this method, so the option must already show the new
  // choice when it is called.
  const bool on = c->IsSelected(Name("option_ch_in%d_%d", input, output));
  std::uint32_t mask = static_cast<std::uint32_t>(profile_.inputs[source][output]);
  // Inputs count from 1 and bits from 0: input 3 gives 0x4, input 32 gives 0x80000000. The shift
  // is unsigned so that the top bit is well defined.
  const std::uint32_t bit = std::uint32_t{1} << (input - 1);
  mask = on ? (mask | bit) : (mask & ~bit);
  profile_.inputs[source][output] = static_cast<std::int32_t>(mask);
  device::DeviceLog("outCh %d input = 0x%x\n", output, mask);
  if (edit_.device) edit_.device->Mix_Ch_Ctrl(SceneByte(), source, output, mask);
  // A newly routed input whose mix volume is 0 would stay silent, so it is raised to 100. A volume
  // other than 0 is kept, and switching an input off leaves its volume alone.
  if (on && input - 1 < model::kMaxInputRows &&
      profile_.inputMixVolume[source][input - 1][output] == 0) {
    profile_.inputMixVolume[source][input - 1][output] = 100;
    if (edit_.device) edit_.device->Input_Mix_Trim_Ctrl(source, input - 1, output, 100);
  }
}

// The source switch is sent only while connected; what it sends is the
// source code 81 + source.
void EqualizerManager::SetInputSourceTo(int source, bool send) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  if (source < 0 || source >= model::kSourceCount) return;
  device::DeviceLog("on EqualizerManager::SetInputSourceTo index %d\n", source);
  // Stored before the controls are touched, because ShowInputOptions reads the source from the
  // Profile. Without controls the change ends here.
  profile_.source = source;
  if (!c) return;
  c->SelectComboItem("btn_input_source", source);
  c->SetText("btn_source", kSourceLabels[source]);
  for (int ch = 0; ch < OutputCount(); ++ch) ShowInputOptions(ch);
  if (send && c->IsSelected("btnConnect") && edit_.device)
    edit_.device->Source_Switch_Ctrl(static_cast<std::uint8_t>(81 + source));
  if (m.mENABLE_CS_AUTO) {
    // SetDspOnOff takes its value from this button, so the button has to be selected first for
    // "on" to be sent.
    c->SetSelected("btn_auto_on", true);
    SetDspOnOff(false);
  }
}

// Inputs beyond the current source's count are hidden and disabled.
void EqualizerManager::ShowInputOptions(int channel) {
  EditControls* c = edit_.controls;
  const int source = profile_.source;
  if (!c || channel < 0 || channel >= OutputCount() || source < 0 || source >= model::kSourceCount)
    return;
  const int n = profile_.GetSourceInputCount(source);
  // Runs to the larger of the model's maximum and this source's count, so options left visible by
  // a source with more inputs are hidden again.
  for (int k = 0; k < std::max(model::CurrentModel().mMAX_INPUT_CHANNEL_NUMBER, n); ++k) {
    const std::string option = Name("option_ch_in%d_%d", k + 1, channel);
    const bool inside = k < n;
    // Bit k belongs to option k + 1: a mask of 0x5 selects options 1 and 3. The test of inside
    // comes first and keeps bits beyond the source's count from showing.
    c->SetSelected(option, inside && (profile_.inputs[source][channel] >> k & 1) != 0);
    c->SetVisible(option, inside);
    c->SetEnabled(option, inside);
  }
}

void EqualizerManager::SetUsbUdpOrScp(bool scp) {
  // Must be set before SetupInputSourceList runs, since IsSourceListed reads it to pick the USB
  // item.
  mUsbUdpOrScp = scp ? 1 : 0;
  device::DeviceLog("mUsbUdpOrScp %d\n", scp ? 1 : 0);
  if (edit_.device) edit_.device->Set_Usb_Power_Pin(scp ? 0 : 1);
  EditControls* c = edit_.controls;
  if (!c || (!c->Has("btn_input_source") && !c->Has("btn_source"))) return;
  SetupInputSourceList();
  // The current source follows the mode, or it would remain on an item the list may just have
  // hidden. The two tests need opposite modes, so at most one switch happens.
  if (profile_.source == model::kSourceUdp && scp) SetInputSourceTo(model::kSourceScp);
  if (profile_.source == model::kSourceScp && !scp) SetInputSourceTo(model::kSourceUdp);
}

void EqualizerManager::SetDspOnOff(bool wait) {
  EditControls* c = edit_.controls;
  const bool on = c && c->IsSelected("btn_auto_on");
  if (c) c->SetText("btn_auto_on", on ? "DSP ON" : "DSP OFF");
  if (edit_.device) edit_.device->AUTO_ON_Ctrl(SceneByte(), on ? 1 : 0, wait);
}

void EqualizerManager::SendInputMixTrims(int channel) {
  const model::ModelConfig& m = model::CurrentModel();
  if (!edit_.device || channel < 0 || channel >= model::kMaxOutChannels) return;
  // The sum of both input counts is capped at the rows inputMixVolume can hold.
  const int rows =
      std::min(m.mMIXER_MAX_INPUT_CH + m.mSPLIT_CROSS_SOURCE_MIX_CH, model::kMaxInputRows);
  for (int source = 0; source < model::kSourceCount; ++source) {
    for (int input = 0; input < rows; ++input) {
      // The stored value is cut to its low byte and read as signed: 100 stays 100, and -1 becomes
      // 255 and then -1 again.
      edit_.device->Input_Mix_Trim_Ctrl(
          source, input, channel,
          static_cast<std::int8_t>(profile_.inputMixVolume[source][input][channel] & 0xFF));
    }
  }
}

namespace {
// An epoch of 0 asks for no check.
bool EpochHolds(std::uint32_t epoch) {
  return epoch == 0 || device::IsWorkerEpochCurrent(epoch);
}
}  // namespace

void EqualizerManager::SendMonitorChCfgs(std::uint32_t epoch) {
  const model::ModelConfig& m = model::CurrentModel();
  // The repeated call runs on the UI thread, fails this test and goes on to the loops, so the
  // recursion is one level deep. Models without monitor routing skip the hop and return below.
  if (!IsUiThread() && m.mFIRST_IN_CH_RUN_ON_DSP2 >= 1) {
    // The map and the Profile belong to the UI thread; a stale epoch never
    // gets there.
    RunOnUiAndWait(epoch, [this, epoch] { SendMonitorChCfgs(epoch); });
    return;
  }
  device::DeviceLog("%s %d\n", static_cast<const char*>("EqualizerManager::SendMonitorChCfgs"),
                    m.mFIRST_IN_CH_RUN_ON_DSP2);
  if (m.mFIRST_IN_CH_RUN_ON_DSP2 < 1) return;
  for (int row = 0; row < m.mOUT_CHANNEL_MONITOR_NUMBER; ++row) {
    for (int ch = 0; ch < m.mOUT_CHANNEL_NUMBER; ++ch) {
      // Tested before each copy, so a long run over many channels ends soon after its epoch
      // becomes stale.
      if (!EpochHolds(epoch)) return;
      const int target = GetMonitorChIdx(row, ch);
      if (!IsMonitorOutput(target)) continue;
      device::DeviceLog("=======================> SendMonitorChCfg %d => %d\n", ch, target);
      CopyChannelToMonitor(ch, target, epoch);
    }
  }
}

void EqualizerManager::CopyChannelToMonitor(int source_channel, int monitor, std::uint32_t epoch) {
  if (source_channel < 0 || source_channel >= OutputCount() || !IsMonitorOutput(monitor)) return;
  {
    // Held just for the Profile writes, so the epoch cannot change halfway through the copy; the
    // block ends before the slower sends start. An epoch of 0 copies without that check.
    device::WorkerEpochGuard guard(epoch);
    if (epoch != 0 && !guard) return;
    model::ChannelSettings& to = profile_.outChannels[monitor];
    const model::ChannelSettings& from = profile_.outChannels[source_channel];
    to.eqSize = from.eqSize;  // first: the band copy runs over the target's count
    profile_.CopyOutConfig(source_channel, monitor, true);
    profile_.CopyMixConfig(source_channel, monitor);
    profile_.outputs[monitor] = profile_.outputs[source_channel];
    to.gain = from.gain;
    to.delay = from.delay;
    to.phase = from.phase;
    to.mute = from.mute;
  }
  const model::ChannelSettings& t = profile_.outChannels[monitor];
  // The epoch is tested again before each send. Stopping here leaves the Profile fully copied
  // while the unit may have received only part of it.
  if (!EpochHolds(epoch)) return;
  SendChannel(monitor);
  if (!EpochHolds(epoch)) return;
  SendInputMixTrims(monitor);
  if (!EpochHolds(epoch)) return;
  SendChType(monitor, profile_.outputs[monitor], true);
  if (!EpochHolds(epoch)) return;
  SendChTrim(monitor, true);
  if (!EpochHolds(epoch)) return;
  SendChDelay(monitor, t.delay, true);
  if (!EpochHolds(epoch)) return;
  SendPhase(monitor, t.phase, true);
  if (!EpochHolds(epoch)) return;
  SendMute(monitor, t.mute, true);
}

void EqualizerManager::SetupInputSourceList() {
  EditControls* c = edit_.controls;
  if (!c) return;
  for (int s = 0; s < model::kSourceCount; ++s) c->SetVisible(kSourceItems[s], IsSourceListed(s));
}

bool EqualizerManager::IsSourceListed(int source) const {
  const model::ModelConfig& m = model::CurrentModel();
  // Listed in source number order, as the array is indexed by source. A count of 0 means the model
  // lacks that input.
  const int counts[model::kSourceCount] = {
      m.mOPT_INPUT_CHANNEL_NUMBER, m.mCOAX_INPUT_CHANNEL_NUMBER, m.mBT_INPUT_CHANNEL_NUMBER,
      m.mAUX_INPUT_CHANNEL_NUMBER, m.mLOW_INPUT_CHANNEL_NUMBER,  m.mHI_INPUT_CHANNEL_NUMBER,
      m.mDMP_INPUT_CHANNEL_NUMBER, m.mUDP_INPUT_CHANNEL_NUMBER,  m.mSCP_INPUT_CHANNEL_NUMBER,
      m.mA2B_INPUT_CHANNEL_NUMBER};
  if (source < 0 || source >= model::kSourceCount || counts[source] <= 0) return false;
  // One USB item: the mode the preferences chose, when the model offers it.
  const bool scp = mUsbUdpOrScp.load() != 0;
  const bool usb_option = m.mSUPPORT_USB_DEVICE_OPTION;
  // With the USB option, UDP and SCP exclude each other: in SCP mode UDP is hidden and SCP is
  // listed. Without the option both appear if the model has inputs for them.
  if (source == model::kSourceUdp) return !usb_option || !scp;
  if (source == model::kSourceScp) return !usb_option || scp;
  return true;
}

int EqualizerManager::FallbackSource() const {
  if (IsSourceListed(model::kSourceLow)) return model::kSourceLow;
  for (int s = 0; s < model::kSourceCount; ++s)
    if (IsSourceListed(s)) return s;
  // Reached when no source is listed; the result is still a valid index for the source arrays.
  return model::kSourceLow;
}

}  // namespace velmox::control
