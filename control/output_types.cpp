// Output types, bridging of channel pairs and the output reset.
#include "model/output_types.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "control/session_messages.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {
namespace {
// Assigns output types to channels, couples channel pairs as bridges and resets the whole output
// layout. SetOutputValue is where a type change ends up: it updates profile_, the buttons and the
// device. SetChBridge stores the pair's flag and lets ApplyBridgeChange copy the left channel to
// the right or separate them again, while ResetOutputs runs both over all channels.
// profile_.outputs_bk keeps the type a right channel had before bridging. Longer changes show a
// loading indicator that a worker closes when the device queue is idle.
std::string TypeKey(int type) {
  const char* key = model::GetOutputTypeNameKey(type);
  // A std::string must not be built from a null pointer, so a type without a name key gives an
  // empty key.
  return key ? key : "";
}
}  // namespace

// With keep_crossover the channel's crossover and its outputs_bk entry stay as they are. Bridging
// relies on this, because the type from before the bridge is needed again when the pair is
// separated.
void EqualizerManager::SetOutputValue(int channel, const std::string& key, bool keep_crossover) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  if (channel < 0 || channel >= OutputCount()) return;
  device::DeviceLog("SetOutputValue channel %d selected value %s\n", channel, key);
  // A negative lookup result becomes 0, the value that stands for no type.
  const int type = std::max(0, model::FindOutputTypeByName(key.c_str()));
  profile_.outputs[channel] = type;
  if (!keep_crossover) {
    profile_.outputs_bk[channel] = type;
    profile_.outChannels[channel].crossover = model::MakeCrossoverPreset(type);
  }
  if (c) {
    for (int i = 0; i < OutputCount(); ++i) {
      // A channel without a type shows the button's prompt text.
      const char* label = model::GetOutputTypeLabel(profile_.outputs[i]);
      c->SetText(Name("ch_output_btn_%d", i),
                 label && profile_.outputs[i] != 0 ? label : "${output_type}");
    }
    RefreshSpeakerRow();
  }
  UpdateEqualizer(-1);
  if (c) c->Activate(Name("ch_enable_%d", channel));
  SendChType(channel, type, true);
  SendCrossover(channel, 1, profile_.outChannels[channel].crossover, true);
  SendCrossover(channel, 2, profile_.outChannels[channel].crossover, true);
  std::vector<int> followers;
  // Types 22 and 23 are partners that share one gain: giving a channel type 22 copies its gain to
  // the channels holding 23, and the other way round.
  if (m.mLINK_SUB_CH_VOL && (type == 22 || type == 23)) {
    const int other = type == 22 ? 23 : 22;
    for (int i = 0; i < OutputCount(); ++i) {
      if (i == channel || profile_.outputs[i] != other) continue;
      profile_.outChannels[i].gain = profile_.outChannels[channel].gain;
      // Volume sliders count in tenths, so a gain of -3.5 becomes -35. The cast cuts off anything
      // finer.
      const int tenths = static_cast<int>(profile_.outChannels[i].gain * 10.0f);
      SetSliderValue(GetChVolumeSlider(i), static_cast<float>(tenths));
      SetChVolumeEditText(i, tenths);
      followers.push_back(i);
    }
  }
  SendChTrim(channel, true);
  for (int i : followers) SendChTrim(i, true);
}

// Asks for the opposite of the state the button shows, so a press toggles the pair; the checkbox
// handler does the same with its own control.
void EqualizerManager::OnBridgeButton(int pair) {
  if (!edit_.controls) return;
  SetChBridge(pair, !edit_.controls->IsSelected(Name("ch_bridge_%d", pair)), true, true);
}

void EqualizerManager::OnBridgeCheckbox(int pair) {
  if (!edit_.controls) return;
  SetChBridge(pair, !edit_.controls->IsSelected(Name("bridge_checkbox_%d", pair)), true, true);
}

// A skin without bridge controls still keeps (and sends) the pair's bridge
// flag: a bridge the unit reports stays in the Profile and in scene files.
void EqualizerManager::SetChBridge(int pair, bool bridged, bool apply, bool with_loading) {
  // With 8 outputs pairs 0 to 3 are valid; beyond 32 outputs the limit stays at 16 pairs.
  if (pair < 0 || pair >= std::min(OutputCount() / 2, 16)) return;
  EditControls* c = edit_.controls;
  profile_.bridgeOutputs[pair] = bridged ? 1 : 0;
  if (c) {
    c->SetSelected(Name("ch_bridge_%d", pair), bridged);
    if (!apply) c->SetSelected(Name("bridge_checkbox_%d", pair), bridged);
    c->SetText(Name("bridge_hl_%d", pair), "");
  }
  SendOutputBridge();
  // Without apply, the flag has been stored, shown and sent, but the settings of the two channels
  // are left alone.
  if (!apply) return;
  if (with_loading) PostToMain(WM_SHOW_LOADING, 0, 0);
  ApplyBridgeChange(pair, bridged);
  if (with_loading) {
    // The worker posts the closing message itself. If it cannot be started the message is posted
    // here, or the indicator would stay open.
    if (!StartWorker([this] { CloseLoadingWhenQueueIdle(100); }))
      PostToMain(WM_CLOSE_LOADING, 0, 0);
  }
}

void EqualizerManager::ApplyBridgeChange(int pair, bool bridged) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  // Pair 3, for example, is channels 6 and 7.
  const int left = 2 * pair;
  const int right = left + 1;
  if (right >= OutputCount()) return;
  // The left channel leads: the right one takes over its settings, and each is sent to the device
  // along the way.
  if (bridged) {
    profile_.CopyOutConfig(left, right, true);
    profile_.outChannels[right].delay = profile_.outChannels[left].delay;
    profile_.outChannels[right].gain = profile_.outChannels[left].gain;
    SendChannel(right);
    if (profile_.currOutChannel == right) RefreshChEqControls(right, false);
    if (profile_.showOutChEqualizer[right]) UpdateEqualizer(-1);
    const int tenths = static_cast<int>(profile_.outChannels[right].gain * 10.0f);
    SetSliderValue(GetChVolumeSlider(right), static_cast<float>(tenths));
    SetChVolumeEditText(right, tenths);
    SendChTrim(right, true);
    ApplyChDelay(right, profile_.outChannels[left].delay, true);
    // Both mixes are saved before the left one is copied over the right; saved afterwards, the
    // right channel's own mix would already be lost.
    profile_.SaveMixConfig(left);
    profile_.SaveMixConfig(right);
    profile_.CopyMixConfig(left, right);
    SendInputMixTrims(right);
    SetOutputValue(right, TypeKey(profile_.outputs[left]), true);
    if (!m.mNO_BRIDGE_PHASE) SetChPhase(right, profile_.outChannels[left].phase != 0, true);
    SetChSolo(right, profile_.outChannels[left].solo != 0);
    SetChMute(right, profile_.outChannels[left].mute != 0, true);
    SetChLinkGroup(right, profile_.linkGroup[left]);
  } else {
    if (c) {
      c->SetSelected(Name("ch_bridge_%d", pair), false);
      c->SetSelected(Name("bridge_checkbox_%d", pair), false);
    }
    // If the right channel had type 12 and was bridged to a left channel of type 6, outputs holds
    // 6 and outputs_bk still 12, so 12 returns here, with a fresh crossover preset.
    int right_type = profile_.outputs_bk[right];
    // On these models separating a pair empties both channels and the remembered type is not used.
    if (m.mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE) {
      SetOutputValue(left, TypeKey(0), false);
      right_type = 0;
    }
    SetOutputValue(right, TypeKey(right_type), false);
    if (m.mSET_PHASE_0_WHEN_UNBRIDGE) {
      SetChPhase(left, false, true);
      SetChPhase(right, false, true);
    }
    if (m.mCLEAR_MIXER_WHEN_UNBRIDGE) {
      profile_.ClearMixConfig(left);
      profile_.ClearMixConfig(right);
      SendInputMixTrims(left);
      SendInputMixTrims(right);
    }
    // The channel in solo is applied again with its stored state, after the types, phases and
    // mixes of the pair have changed.
    if (profile_.soloChannel >= 0 && profile_.soloChannel < OutputCount())
      SetChSolo(profile_.soloChannel, profile_.outChannels[profile_.soloChannel].solo != 0);
  }
}

void EqualizerManager::SetOutputReset() {
  device::DeviceLog("on EqualizerManager::SetOutputReset\n");
  if (!edit_.controls) return;
  // A choice of 0 cancels before anything is changed.
  const int choice = edit_.controls->Choose("${empty_output_tips}");
  if (choice == 0) return;
  PostToMain(WM_SHOW_LOADING, 0, 0);
  ResetOutputs(choice);
  // 600 checks with 100 ms between them allow about a minute, against about ten seconds for a
  // single bridge.
  if (!StartWorker([this] { CloseLoadingWhenQueueIdle(600); })) PostToMain(WM_CLOSE_LOADING, 0, 0);
}

// Choice 1 applies the default layout for the channel count; another choice empties every channel.
// An unlisted count leaves the layout empty, which has the same effect.
void EqualizerManager::ResetOutputs(int choice) {
  static constexpr int k6[] = {6, 12, 15, 18, 22, 23};
  static constexpr int k8[] = {6, 12, 15, 18, 19, 20, 22, 23};
  static constexpr int k10[] = {6, 12, 15, 18, 19, 20, 14, 17, 22, 23};
  static constexpr int k12[] = {1, 7, 2, 8, 3, 9, 13, 16, 14, 17, 22, 23};
  static constexpr int k16[] = {1, 7, 2, 8, 13, 16, 25, 26, 19, 20, 3, 9, 14, 17, 22, 23};
  static constexpr int k32[] = {1, 7, 2,  8,  13, 16, 25, 26, 19, 20, 3,  9,  14, 17, 22, 23,
                                4, 5, 10, 11, 6,  12, 15, 18, 27, 27, 28, 28, 21, 21, 24, 24};
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  std::span<const int> layout;
  switch (profile_.outChannelCount) {
    case 6:
      layout = k6;
      break;
    case 8:
      layout = k8;
      break;
    case 10:
      layout = k10;
      break;
    case 12:
      layout = k12;
      break;
    case 16:
      layout = k16;
      break;
    case 32:
      layout = k32;
      break;
    default:
      break;
  }
  if (m.mRESET_OUTPUT_DISABLE_BRIDGE) {
    // Bridges are released before the types are written, because separating a pair sets the right
    // channel's type itself and would overwrite the layout.
    for (int n = 0; n < OutputCount() / 2; ++n) SetChBridge(n, false, true, false);
  }
  for (int ch = 0; ch < OutputCount(); ++ch) {
    int type = 0;
    // The layout follows profile_.outChannelCount while the loop runs to OutputCount(), so the
    // index is checked against the layout. With 6 channels, channel 2 gets type 15.
    if (choice == 1 && !m.mDEFAULT_IS_EMPTIED && ch < static_cast<int>(layout.size()))
      type = layout[ch];
    // Types tied to a model flag become 0 without it: in the 16-channel layout channels 6 and 7
    // would hold 25 and 26 and stay empty.
    if (type >= 25 && type <= 28 && !m.mUSE_VORNA_OUTPUT_TYPE) type = 0;
    if (type >= 29 && type <= 32 && !m.mUSE_SKY_OUTPUT_TYPE) type = 0;
    SetOutputValue(ch, TypeKey(type), false);
  }
  profile_.lockMode = 0;
  if (c) c->SetSelected("btn_lock_output", false);
  if (edit_.device) edit_.device->CH_Lock_Ctrl(0, false);
  for (int i = 0; c && i < OutputCount(); ++i) c->SetEnabled(Name("ch_output_btn_%d", i), true);
  profile_.linkMode = 0;
  if (edit_.device) edit_.device->CH_Link_Ctrl(0, false, {});
  std::fill(std::begin(profile_.linkOutputs), std::end(profile_.linkOutputs), -1);
  if (c) c->SetSelected("btn_link_output", false);
  // Unlocked and unlinked: the link group buttons work again.
  SetLinkGroupButtonsEnabled(true);
  if (profile_.soloChannel >= 0 && profile_.soloChannel < OutputCount())
    SetChSolo(profile_.soloChannel, false);
  for (int ch = 0; ch < OutputCount(); ++ch) SetChLinkGroup(ch, 0);
  if (m.mLINK_SUB_CH_VOL) {
    // The lowest channel of type 22 gives its gain to the channels of type 23. If there is none,
    // first stays -1 and the second loop does not run.
    int first = -1;
    for (int i = 0; i < OutputCount() && first < 0; ++i)
      if (profile_.outputs[i] == 22) first = i;
    for (int i = 0; first >= 0 && i < OutputCount(); ++i) {
      if (profile_.outputs[i] != 23) continue;
      profile_.outChannels[i].gain = profile_.outChannels[first].gain;
      const int tenths = static_cast<int>(profile_.outChannels[i].gain * 10.0f);
      SetSliderValue(GetChVolumeSlider(i), static_cast<float>(tenths));
      SetChVolumeEditText(i, tenths);
    }
  }
  // Sent after the gains have been matched, so the device gets the final trims.
  for (int ch = 0; ch < OutputCount(); ++ch) SendChTrim(ch, true);
  if (c) c->Activate("ch_enable_0");
  if (!m.mRESET_OUTPUT_DISABLE_BRIDGE) {
    // Kept bridges are applied again because the layout gave both sides their own types: a bridged
    // pair set to 6 and 12 ends with 6 on both, and 12 stays in outputs_bk.
    for (int n = 0; n < OutputCount() / 2; ++n)
      SetChBridge(n, profile_.bridgeOutputs[n] != 0, true, false);
  }
  profile_.mix2monitorChIdxs();
}

// Runs on the worker and checks about every 100 ms. It ends when the queue is idle, when
// WorkerSleep returns false or when the checks run out, and posts the closing message in each
// case.
void EqualizerManager::CloseLoadingWhenQueueIdle(int checks) {
  for (int i = 0; i < checks; ++i) {
    if (edit_.device && edit_.device->IsQueueIdle()) break;
    if (!WorkerSleep(platform::Millis(100))) break;
  }
  PostToMain(WM_CLOSE_LOADING, 0, 0);
}

}  // namespace velmox::control
