// Reading the current scene and stored scenes from the unit, and showing the
// current Profile once a read is over. The reads only issue requests in a
// fixed order; the values come back as posted messages that the value
// callbacks write into the Profiles on the UI thread.
#include <algorithm>

#include "control/eq_read_trace.h"
#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "device/worker_thread.h"
#include "model/model_config.h"

namespace velmox::control {

using device::DeviceLog;
using device::IsWorkerEpochCurrent;

namespace {

// True while a read may go on: its epoch holds (0: no check) and the unit
// has not left kUnansweredLimit requests in a row unanswered.
bool GoesOn(const device::DeviceCommands& link, std::uint32_t epoch) {
  if (link.UnitSilent()) {
    DeviceLog("read stopped: %d requests in a row went unanswered\n", link.unanswered_in_a_row());
    return false;
  }
  // Silence is tested first, so even a caller with epoch 0 stops when the unit no longer answers.
  return epoch == 0 || IsWorkerEpochCurrent(epoch);
}

// Runs one request between two checks; false when the epoch moved or the
// unit went silent.
template <class F>
bool Step(const device::DeviceCommands& link, std::uint32_t epoch, F&& request) {
  // The epoch is also tested directly, so the exemption GoesOn makes for 0 does not apply to
  // requests run through here.
  if (!IsWorkerEpochCurrent(epoch) || !GoesOn(link, epoch)) return false;
  request();
  // The second test stops a read right after the request that used up the limit or during which
  // the epoch moved, instead of at the next one.
  return IsWorkerEpochCurrent(epoch) && GoesOn(link, epoch);
}

}  // namespace

// Reads the view and the Profile, so it has to run on the UI thread. The plan holds plain values
// that a worker can use afterwards without touching either.
SceneReadPlan EqualizerManager::BuildSceneReadPlan() const {
  const model::ModelConfig& m = model::CurrentModel();
  SceneReadPlan plan;
  // Without a view no control is found. What depends on a control alone is then not requested,
  // while the counts below are still filled.
  const auto has = [this](std::string_view name) { return view_ && view_->HasControl(name); };
  plan.acc = has("edit_acc") || has("slider_acc");
  plan.rem_out = has("btn_rem_out1_onoff") || has("btn_rem_out2_onoff");
  plan.spk_ohm = has("btn_2ohm_spk");
  plan.spk_ohm13_21 = has("btn_2ohm_spk_1_12") || has("btn_2ohm_spk_13") || has("btn_2ohm_spk_21");
  plan.noise_gate = has("btn_noise_gate");
  plan.lock = has("btn_lock_output") && !m.mLOCK_HIDE;
  plan.phase = has("ch_phase") || has("ch_phase_0") || m.mSHOW_PHASE;
  // Capped at the size of the per-channel array. Channels past the output count keep what the plan
  // starts with.
  const int out = std::min(m.mOUT_CHANNEL_NUMBER, model::kMaxEqChannels);
  for (int ch = 0; ch < out; ++ch) {
    int n = profile_.GetEqSize(ch);
    // For model 47 the first six channels are read with 20 bands more than the Profile's size
    // says: 10 becomes 30 on channels 0 to 5, and stays 10 from channel 6 on.
    if (m.mSwModelID == 47 && ch < 6) n += 20;
    plan.band_counts[static_cast<std::size_t>(ch)] = n;
  }
  // The counts are taken once here, so all the mixer reads of one pass work from the same numbers
  // even if the Profile changes meanwhile.
  for (int s = 0; s < model::kSourceCount; ++s) {
    plan.source_inputs[static_cast<std::size_t>(s)] = profile_.GetSourceInputCount(s);
    plan.mixer_inputs[static_cast<std::size_t>(s)] = profile_.GetMixerInputCount(s);
    plan.split_cross_source[static_cast<std::size_t>(s)] = profile_.HasSplitCrossSourceInputs(s);
  }
  return plan;
}

// Lets a worker obtain a plan by having the UI thread build it. The closure writes to a local by
// reference, so this depends on RunOnUiAndWait not returning while the closure can still run. A
// wait that fails gives no plan, and both scene reads treat that as a failed read.
std::optional<SceneReadPlan> EqualizerManager::CaptureReadPlan(std::uint32_t epoch) {
  SceneReadPlan plan;
  if (!RunOnUiAndWait(epoch, [&] { plan = BuildSceneReadPlan(); })) return std::nullopt;
  return plan;
}

// Handshake, plan, then requests, in that order. 0 means that the requests were issued; the values
// may still be on their way to the Profile as posted messages.
int EqualizerManager::SyncCurrentScene(std::uint32_t epoch, bool recovery) {
  if (!IsWorkerEpochCurrent(epoch)) {
    DeviceLog("SyncCurrentScene abort: stale caller epoch=%u\n", epoch);
    return kConnectFailed;
  }
  ProcessEqReadTrace().SyncCurrentSceneStart();
  // Misses counted before this connection would otherwise make the first request stop the read.
  link_->ResetUnanswered();
  const int rc = mcuConnectDSP(epoch, recovery);
  DeviceLog("%s %d mcuConnectDSP = %d\n", static_cast<const char*>("SyncCurrentScene"), __LINE__,
            rc);
  if (rc < 0) {
    // These three results reach the caller unchanged, so it can tell them from a plain failure.
    // Other negative results become kConnectFailed.
    if (rc == kConnectUnsupportedModel || rc == kConnectModelReload ||
        rc == kConnectModelMismatch) {
      return rc;
    }
    return kConnectFailed;
  }
  // The handshake can take long enough for the epoch to move, in which case the read would belong
  // to a connection already given up.
  if (!IsWorkerEpochCurrent(epoch)) {
    DeviceLog("SyncCurrentScene abort: caller epoch changed after handshake\n");
    return kConnectFailed;
  }
  // Decided after the handshake: it may have switched the model.
  const std::optional<SceneReadPlan> plan = CaptureReadPlan(epoch);
  // Without a plan no request is sent. The end of the trace is recorded before the result is
  // tested, so a read that stopped midway is closed as well.
  const bool read = plan && ReadCurrentSceneRequests(*plan, epoch);
  ProcessEqReadTrace().SyncCurrentSceneEnd();
  if (!read) return kConnectFailed;
  DeviceLog("PC_UI_Status_Init done\n");
  return 0;
}

// Requests the current scene, addressed as scene 0: unit-wide settings first, then values per
// channel, the mixers, karaoke settings and scene names. The first step that fails ends the read,
// and requests already sent are not taken back.
bool EqualizerManager::ReadCurrentSceneRequests(const SceneReadPlan& plan, std::uint32_t epoch) {
  const model::ModelConfig& m = model::CurrentModel();
  device::DeviceProtocol& d = *link_;
  // Ranges are inclusive, so 8 outputs are read as channels 0 to 7.
  const int last = m.mOUT_CHANNEL_NUMBER - 1;
  const auto step = [&d, epoch](auto&& request) { return Step(d, epoch, request); };

  if (!step([&] { d.Get_Source(); })) return false;
  if (!step([&] { d.Get_Main_Volume(); })) return false;
  if (plan.acc) {
    if (!step([&] { d.Get_Acc(); })) return false;
    if (!step([&] { d.Get_RemOutDelay(); })) return false;
  }
  // In this form, used throughout, a feature the model lacks skips its request and the read goes
  // on; only a step that was run and failed returns false.
  if (m.mSUPPORT_USB_DEVICE_OPTION && !step([&] { d.Get_Usb_Power_Pin(); })) return false;
  if ((m.mENABLE_DETECT_SUBWOOFER || m.mENABLE_DETECT_SUBWOOFER_ONLY) &&
      !step([&] { d.Get_Subwoofer_Volume(); })) {
    return false;
  }
  if (!step([&] { d.Get_Mute(); })) return false;
  if (!step([&] { d.Get_Amp_Mute(); })) return false;
  if (plan.rem_out && !step([&] { d.Get_Rem_Out(); })) return false;
  if (plan.spk_ohm && !step([&] { d.Get_Spk_Ohm(); })) return false;
  if (plan.spk_ohm13_21 && !step([&] { d.Get_Spk_Ohm13_21(); })) return false;
  if (m.mA2B_INPUT_CHANNEL_NUMBER > 0 && !step([&] { d.Get_A2B_Ctrl(); })) return false;
  if (m.mSUPPORT_HI_LEVEL_16CH_SWITCH && !step([&] { d.Get_Hi_Level_16Ch_Switch(); })) {
    return false;
  }
  if (plan.noise_gate) {
    if (!step([&] { d.Get_Noise_Gate(); })) return false;
    if (!step([&] { d.Get_Noise_Gate_Gain(); })) return false;
    if (!step([&] { d.Get_Noise_Gate_Threshold(); })) return false;
  }
  if (!step([&] { d.GetSceneValid(); })) return false;
  if (!step([&] { d.Get_Delay(0, 0, 0, last); })) return false;
  if (!step([&] { d.Get_CH_Type(0, 0, 0, last); })) return false;
  if (!step([&] { d.Get_Ch_Solo(0, 0, 0, last); })) return false;
  if (!step([&] { d.Get_CH_Link(0); })) return false;
  if (plan.lock && !step([&] { d.Get_CH_Lock(0); })) return false;
  if (!step([&] { d.Get_Filter(0, 0, 0, last); })) return false;
  if (m.mENABLE_COMPRESSOR && !step([&] { d.Get_Compressor(0, 0, 0, last); })) return false;
  if (m.mENABLE_COMPRESSOR_ON && !step([&] { d.Get_Compressor_Ch_On(0, 0, 0, last); })) {
    return false;
  }
  if (m.mENABLE_COMPRESSOR2 && !step([&] { d.Get_Compressor2(0, 0, 0, last); })) return false;
  if (m.mENABLE_AUTO_ON && !step([&] { d.Get_AUTO_ON(); })) return false;
  if (!step([&] { d.Get_PEQ_Bypass(0, 0, 0, last); })) return false;
  // Bounded by both the outputs and the array of band counts. Each channel needs its own request
  // because the counts can differ.
  for (int ch = 0; ch <= last && ch < model::kMaxEqChannels; ++ch) {
    const int n = plan.band_counts[static_cast<std::size_t>(ch)];
    // Without bands the range would end at -1.
    if (n < 1) continue;
    // The last band is inclusive: a count of 31 asks for bands 0 to 30. The trace entry follows
    // only when the step succeeded.
    if (!step([&] { d.Get_EQ(0, 0, static_cast<std::uint8_t>(ch), 0, n - 1); })) return false;
    ProcessEqReadTrace().GetEq(0, ch, 0, n - 1);
  }
  if (!step([&] { d.Get_Trim(0, 0, 0, last); })) return false;
  if (!step([&] { d.Get_Mute_Ch(0, 0, 0, last); })) return false;
  if (plan.phase && !step([&] { d.Get_Phase(0, 0, 0, last); })) return false;
  ReadMixChFromDevice(plan, 0, epoch);
  ReadInputMixTrimFromDevice(plan, 0, epoch);
  ReadInputDelayFromDevice(plan, 0, epoch);
  ReadMixSourceFromDevice(plan, 0, epoch);
  // The four mixer reads return nothing and simply stop when the epoch moves or the unit falls
  // silent. This test turns such a stop into a failure before more is requested.
  if (!IsWorkerEpochCurrent(epoch) || !GoesOn(d, epoch)) return false;
  if ((m.mENABLE_NOISE_THRESHOLD || m.mENABLE_NOISE_SWITCH) &&
      !step([&] { d.Get_Input_Threshold(0, 0, true); })) {
    return false;
  }
  if (m.mENABLE_POWEROFF_DELAY && !step([&] { d.Get_Delay_Power_Off_Time(); })) return false;
  if (m.mENABLE_KTV) {
    if (!step([&] { d.Get_KTV_Howling(); })) return false;
    if (!step([&] { d.Get_KTV_Mic_Volume(); })) return false;
    if (!step([&] { d.Get_KTV_Music_Volume(); })) return false;
    if (!step([&] { d.Get_KTV_Voice_Changer(); })) return false;
    if (!step([&] { d.Get_KTV_Echo_Level(); })) return false;
    if (!step([&] { d.Get_KTV_Echo_Delay(); })) return false;
    if (!step([&] { d.Get_KTV_Reverb_Level(); })) return false;
    if (!step([&] { d.Get_KTV_Reverb_Time(); })) return false;
  }
  // Stored scenes are numbered from 1, since 0 stands for the current one.
  for (int s = 1; s <= kSceneCount; ++s) {
    if (!step([&] { d.GetSceneName(static_cast<std::uint8_t>(s)); })) return false;
  }
  // Outputs are bridged in pairs, so the argument is half their number: 12 outputs give 6. The
  // result of this last step is the result of the whole read.
  return step(
      [&] { d.Get_Ouput_Bridge(0, 0, static_cast<std::uint8_t>(m.mOUT_CHANNEL_NUMBER / 2)); });
}

// Reads one stored scene. It makes no handshake and leaves out unit-wide settings such as source
// and main volume. It does not reset the count of unanswered requests itself, so a unit already
// counted as silent fails at the first step.
bool EqualizerManager::ReadSceneFromDevice(int scene, std::uint32_t epoch) {
  DeviceLog("read scene sceneId(%d)\n", scene);
  if (!IsWorkerEpochCurrent(epoch)) return false;
  const std::optional<SceneReadPlan> plan = CaptureReadPlan(epoch);
  if (!plan) return false;
  const model::ModelConfig& m = model::CurrentModel();
  device::DeviceProtocol& d = *link_;
  const auto s = static_cast<std::uint8_t>(scene);
  const int last = m.mOUT_CHANNEL_NUMBER - 1;
  const auto step = [&d, epoch](auto&& request) { return Step(d, epoch, request); };

  if (!step([&] { d.ReadScene(s, 255); })) return false;
  // The unit gets a second after ReadScene before the values are asked for. A sleep that returns
  // false, or an epoch that moved during it, ends the read before any value is requested.
  if (!WorkerSleep(platform::Millis(1000)) || !IsWorkerEpochCurrent(epoch)) return false;
  if (!step([&] { d.Get_CH_Type(s, 0, 0, last); })) return false;
  if (!step([&] { d.Get_CH_Link(s); })) return false;
  if (plan->lock && !step([&] { d.Get_CH_Lock(s); })) return false;
  if (!step([&] { d.Get_Ch_Solo(s, 0, 0, last); })) return false;
  if (!step([&] { d.Get_Filter(s, 0, 0, last); })) return false;
  if (m.mENABLE_COMPRESSOR && !step([&] { d.Get_Compressor(s, 0, 0, last); })) return false;
  if (m.mENABLE_COMPRESSOR_ON && !step([&] { d.Get_Compressor_Ch_On(s, 0, 0, last); })) {
    return false;
  }
  if (m.mENABLE_COMPRESSOR2 && !step([&] { d.Get_Compressor2(s, 0, 0, last); })) return false;
  if (!step([&] { d.Get_PEQ_Bypass(s, 0, 0, last); })) return false;
  // Uses the band counts of the current Profile for the stored scene as well, since the plan is
  // built from that Profile.
  for (int ch = 0; ch <= last && ch < model::kMaxEqChannels; ++ch) {
    const int n = plan->band_counts[static_cast<std::size_t>(ch)];
    if (n < 1) continue;
    if (!step([&] { d.Get_EQ(s, 0, static_cast<std::uint8_t>(ch), 0, n - 1); })) return false;
    ProcessEqReadTrace().GetEq(s, ch, 0, n - 1);
  }
  if (!step([&] { d.Get_Delay(s, 0, 0, last); })) return false;
  if (!step([&] { d.Get_Trim(s, 0, 0, last); })) return false;
  if (!step([&] { d.Get_Mute_Ch(s, 0, 0, last); })) return false;
  if (plan->phase && !step([&] { d.Get_Phase(s, 0, 0, last); })) return false;
  ReadMixChFromDevice(*plan, scene, epoch);
  ReadInputMixTrimFromDevice(*plan, scene, epoch);
  ReadInputDelayFromDevice(*plan, scene, epoch);
  ReadMixSourceFromDevice(*plan, scene, epoch);
  // Catches a stop inside the mixer reads above, which report none themselves.
  if (!GoesOn(d, epoch)) return false;
  // Asks for the names of all stored scenes, not just the one that was read.
  for (int n = 1; n <= kSceneCount; ++n) {
    if (!step([&] { d.GetSceneName(static_cast<std::uint8_t>(n)); })) return false;
  }
  return true;
}

void EqualizerManager::ReadMixChFromDevice(const SceneReadPlan& plan, int scene,
                                           std::uint32_t epoch) {
  const int last = model::CurrentModel().mOUT_CHANNEL_NUMBER - 1;
  for (int source = 0; source < model::kSourceCount; ++source) {
    // The helpers call the link directly instead of through Step and test only before each
    // request. What the last request caused is seen by the caller's test after them.
    if (!GoesOn(*link_, epoch)) return;
    // A source without inputs has no mix to read. Each remaining one takes a single request
    // covering all outputs.
    if (plan.source_inputs[static_cast<std::size_t>(source)] <= 0) continue;
    link_->Get_Mix_Ch(static_cast<std::uint8_t>(scene), static_cast<std::uint8_t>(source), 0, last);
  }
}

void EqualizerManager::ReadInputMixTrimFromDevice(const SceneReadPlan& plan, int scene,
                                                  std::uint32_t epoch) {
  const model::ModelConfig& m = model::CurrentModel();
  if (!m.mENABLE_INPUT_MIXER) return;
  for (int source = 0; source < model::kSourceCount; ++source) {
    const int inputs = plan.mixer_inputs[static_cast<std::size_t>(source)];
    // One request per input, each for all outputs: sources with 4, 0 and 2 mixer inputs cause 6
    // requests.
    for (int input = 0; input < inputs; ++input) {
      if (!GoesOn(*link_, epoch)) return;
      link_->Get_Input_Mix_CH_Trim(static_cast<std::uint8_t>(scene),
                                   static_cast<std::uint8_t>(source),
                                   static_cast<std::uint8_t>(input), 0,
                                   static_cast<std::uint8_t>(m.mOUT_CHANNEL_NUMBER - 1));
    }
  }
}

void EqualizerManager::ReadInputDelayFromDevice(const SceneReadPlan& plan, int scene,
                                                std::uint32_t epoch) {
  const model::ModelConfig& m = model::CurrentModel();
  if (!m.mENABLE_INPUT_MIXER || !m.mMIXER_HAS_INPUT_DELAY) return;
  for (int source = 0; source < model::kSourceCount; ++source) {
    if (!GoesOn(*link_, epoch)) return;
    const int n = plan.mixer_inputs[static_cast<std::size_t>(source)];
    if (n <= 0) continue;
    // Here one request covers all inputs of a source: 4 inputs are read as 0 to 3. A count of 0
    // was skipped above, as its range would end at -1.
    link_->Get_Input_Delay(static_cast<std::uint8_t>(scene), static_cast<std::uint8_t>(source), 0,
                           n - 1);
  }
}

void EqualizerManager::ReadMixSourceFromDevice(const SceneReadPlan& plan, int scene,
                                               std::uint32_t epoch) {
  const model::ModelConfig& m = model::CurrentModel();
  // Any one of the three settings is enough to go on; the read is skipped only when all are off.
  if (!m.mENABLE_CROSS_SOURCE_MIX && m.mSPLIT_CROSS_SOURCE_MIX_CH <= 0 &&
      !m.mENABLE_A2B_CROSS_SOURCE_MIX) {
    return;
  }
  for (int source = 0; source < model::kSourceCount; ++source) {
    const auto i = static_cast<std::size_t>(source);
    // The plan has to show both inputs and a split for the source. Otherwise there is no
    // cross-source mix to ask for.
    if (plan.source_inputs[i] <= 0 || !plan.split_cross_source[i]) continue;
    // The model's fixed count is used where split mixing is enabled, else the source's own mixer
    // inputs. With a fixed count of 2 and 8 mixer inputs this makes 2 requests in the first case
    // and 8 in the second.
    const int n =
        m.mENABLE_SPLIT_CROSS_SOURCE_MIX ? m.mSPLIT_CROSS_SOURCE_MIX_CH : plan.mixer_inputs[i];
    for (int input = 0; input < n; ++input) {
      if (!GoesOn(*link_, epoch)) return;
      const auto sc = static_cast<std::uint8_t>(scene);
      const auto src = static_cast<std::uint8_t>(source);
      const auto in = static_cast<std::uint8_t>(input);
      // The model decides which of two command formats is sent; the scene, source and input
      // arguments are the same for both.
      if (m.mMXIER_CMD_FORMAT_CS47048) {
        link_->Get_Mix_Source2_CS47048(sc, src, in);
      } else {
        link_->Get_Mix_Source2(sc, src, in);
      }
    }
  }
}

// Brings the page in line with the Profile after a read. It can be called from any thread: a
// worker's call only posts the same call, which then does the work on the UI thread, behind the
// values posted before it.
void EqualizerManager::SetReadProfileToView() {
  DeviceLog(">SetReadProfileToView\n");
  // Tested for the direct call and again when the posted one runs, so a read given up in between
  // does not refresh the page.
  if (!IsWorkerEpochCurrent(worker_epoch())) {
    DeviceLog("SetReadProfileToView: worker epoch stale, skip\n");
    return;
  }
  if (!IsUiThread()) {
    // Workers hand the refresh to the UI thread; it runs there while their
    // epoch is still current.
    PostToUi(worker_epoch(), [this] { SetReadProfileToView(); });
    return;
  }
  model::Profile& p = profile_;
  DeviceLog("link_mode = %d\n", static_cast<int>(p.linkMode));
  // Linking implies locking, so the lock mode is raised even if the unit reported it off. Without
  // linking, each partner is set to -1, so that groups left in the Profile are gone before the
  // page is shown and the link groups are applied.
  if (p.linkMode) {
    p.lockMode = 1;
  } else {
    for (int& partner : p.linkOutputs) partner = -1;
  }
  SetInputSourceTo(p.source);
  // Comes after the link fields were settled, since the view is given the Profile as it stands
  // now.
  if (view_) view_->ShowProfile(p);
  RefreshSpeakerRow();
  // Stored link groups take effect again: their buttons, and members that
  // differ from their group are brought in line and sent.
  ApplyAllLinkGroups();
  // Two outputs form a bridge pair, and an odd one left over has none: 9 outputs give 4 pairs. The
  // cap keeps the pairs within the channels that have an equalizer.
  const int pairs = std::min(model::CurrentModel().mOUT_CHANNEL_NUMBER, model::kMaxEqChannels) / 2;
  for (int pair = 0; pair < pairs; ++pair) {
    SetChBridge(pair, p.bridgeOutputs[pair] != 0, false, false);
  }
  DeviceLog("<SetReadProfileToView\n");
}

}  // namespace velmox::control
