// Handshake confirmation (mcuConnectDSP) and the read worker that confirms a
// freshly opened unit, reads its current scene and commits the model choice.
#include "control/eq_read_trace.h"
#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "device/device_log.h"
#include "device/device_registry.h"
#include "device/worker_thread.h"
#include "model/model_config.h"

namespace velmox::control {

using device::DeviceLog;
using device::IsWorkerEpochCurrent;
using device::WorkerEpochGuard;

// Confirms a freshly opened unit, reads its scene and fits the program's model to it, off the UI
// thread. The starter records epoch, key, path, session and recovery generation, and
// ReadMcuValueThread compares them with the open device between its steps, because the unit can be
// unplugged or replaced at any moment. mcuConnectDSP does the handshake and records the firmware
// id, with ChooseModelIndex picking the model. Registry and model changes are made under a
// WorkerEpochGuard after a fresh context check, while changes to profile_ are posted to the UI
// thread.
void EqualizerManager::StartReadMcuValueThread() {
  ReadWorkerParam param;
  param.epoch = worker_epoch();
  param.recovery_generation = recovery_generation_.load();
  const DeviceSelection selection = session_.devices.Selection();
  param.key = selection.key;
  param.path = selection.path;
  // The session and node the unit was opened with; later ones are another
  // attachment.
  param.session = link_->hid_session();
  std::string open_path;
  std::int32_t open_session = -1;
  // The selection's path is a fallback; the path of the open link wins, because later checks
  // compare param.path with that one.
  if (link_->GetDevicePath(open_path, open_session)) param.path = open_path;
  // The epoch is copied out first because param is moved into the lambda, and the failure branch
  // still needs it.
  const std::uint32_t epoch = param.epoch;
  if (!StartWorker([this, param = std::move(param)] { ReadMcuValueThread(param); })) {
    DeviceLog("ReadMcuValueThread start failed\n");
    // With no worker to report the outcome, the starter itself closes the loading window, shows
    // the failure and announces the disconnect.
    PostToMain(WM_CLOSE_LOADING, 0, epoch);
    PostToMain(WM_SHOW_CONNECT_FAIL, 0, epoch);
    PostToMain(WM_DSP_DISCONNECTED, 0, epoch);
  }
}

// True while the epoch, the open path and the handshake all still match those recorded in the
// context. A lost path counts as no match.
bool EqualizerManager::IsHandshakeContextCurrent(const HandshakeContext& context) {
  if (!IsWorkerEpochCurrent(context.epoch)) return false;
  std::string path;
  std::int32_t session = -1;
  if (!link_->GetDevicePath(path, session)) return false;
  return path == context.path && link_->IsHandshakeCurrent(context.snapshot);
}

// Looser than IsHandshakeContextCurrent: it compares the session and not the whole handshake, so
// it also serves after a failed sync, when there may be no good handshake to compare.
bool EqualizerManager::IsReadWorkerContextCurrent(std::uint32_t epoch, const std::string& path,
                                                  std::int32_t session) {
  if (!IsWorkerEpochCurrent(epoch)) return false;
  std::string open_path;
  std::int32_t open_session = -1;
  if (!link_->GetDevicePath(open_path, open_session) || open_path != path) return false;
  // The epoch is tested a second time because it can change while the link is being queried.
  return link_->GetHandshakeState().session == session && IsWorkerEpochCurrent(epoch);
}

// The model index for the unit's firmware id (-1: none), or a refusal code
// in `refusal`.
int EqualizerManager::ChooseModelIndex(const HandshakeContext& context, const std::string& key,
                                       std::int32_t fw, std::uint32_t epoch, int& refusal) {
  // The two results are read together: -1 with refusal 0 means no model was found but the
  // connection may go on with the current one, while a nonzero refusal ends it with that code.
  refusal = 0;
  auto& registry = device::DeviceRegistry::Instance();
  // A model already recorded for this device is used without asking the user again.
  if (!key.empty() && registry.HasSwModelIdx(key)) {
    WorkerEpochGuard guard(epoch);
    if (!guard || !IsHandshakeContextCurrent(context)) {
      refusal = kConnectFailed;
      return -1;
    }
    const int index = device::resolveSwModelIdxForDevice(key, fw);
    DeviceLog("mcuConnectDSP: sw cache hit device=%s swIdx=%d\n", key, index);
    return index;
  }
  int index = -1;
  // Two or more models can share a firmware id, and then the id alone cannot decide, so the user
  // is asked. The worker waits for the answer, which is what makes capturing chosen and fw by
  // reference valid. Without a view the answer is -1.
  if (model::CountModelsWithFwId(fw) >= 2) {
    int chosen = -1;
    const bool asked = RunOnUiAndWait(epoch, [&] { chosen = view_ ? view_->ChooseModel(fw) : -1; });
    // The unit may have been unplugged while the question was on screen, so an answer counts only
    // if the context still matches.
    if (!asked || !IsHandshakeContextCurrent(context)) {
      DeviceLog("mcuConnectDSP abort: device/session changed during model selection\n");
      refusal = kConnectFailed;
      return -1;
    }
    DeviceLog("mcuConnectDSP selectModel fw=%d ret=%d out=%d final=%d\n", fw, chosen, chosen,
              chosen);
    // A negative answer falls back to the model findModel gives for the id.
    index = chosen >= 0 ? chosen : model::findModel(fw);
  } else {
    index = model::findModel(fw);
    // An unknown id is refused only if the current model checks ids; otherwise -1 is returned and
    // mcuConnectDSP keeps the current model.
    if (index < 0 && model::CurrentModel().mCheckID) {
      DeviceLog("%s %d mModleId = %d, not equal to support ids\n",
                static_cast<const char*>("mcuConnectDSP"), __LINE__, fw);
      refusal = kConnectUnsupportedModel;
      return -1;
    }
  }
  if (index >= 0 && !key.empty()) {
    // The guard is taken here and not across the question above, which could hold it for as long
    // as the user hesitates.
    WorkerEpochGuard guard(epoch);
    if (!guard || !IsHandshakeContextCurrent(context)) {
      refusal = kConnectFailed;
      return -1;
    }
    registry.SetSwModelIdx(key, index, false);
  }
  return index;
}

// Returns kConnectOk when the unit runs its application and the model fits, or a code naming the
// reason it stopped. The epoch is tested again around each slow step. With recovery set, the call
// may run during an active factory-reset recovery, which blocks ordinary callers.
int EqualizerManager::mcuConnectDSP(std::uint32_t epoch, bool recovery) {
  if (!IsWorkerEpochCurrent(epoch)) {
    DeviceLog("mcuConnectDSP abort: stale caller epoch=%u\n", epoch);
    return kConnectFailed;
  }
  const DeviceSelection selection = session_.devices.Selection();
  const std::string key = selection.key;
  if (IsFactoryResetRecoveryActive() && !recovery) {
    DeviceLog("[factory-reset] block ordinary mcuConnectDSP while recovery is active\n");
    return kConnectLoader;
  }
  if (!IsWorkerEpochCurrent(epoch)) {
    DeviceLog("mcuConnectDSP abort: caller epoch changed before PC_Connect\n");
    return kConnectFailed;
  }
  DeviceLog("PC_UI_Status_Init\n");
  link_->PC_Connect(1);
  if (const platform::HWND window = link_->main_window()) {
    // Restarting the timer puts the next ping a full interval after this point, so it does not
    // fall early into the handshake.
    platform::KillTimer(window, PING_TIMER);
    platform::SetTimer(window, PING_TIMER, kPingInterval);
  }
  // The handshake sends the login token, so a cached value has to be put in place before it. Zero
  // means there is none on either side.
  if (link_->login_token() == 0) {
    const std::uint32_t value = ReadCachedAuthValue();
    if (value != 0) {
      link_->SetLogin(static_cast<std::int32_t>(value), link_->login_user_name(),
                      link_->login_password());
    }
  }
  if (!IsWorkerEpochCurrent(epoch)) {
    DeviceLog("mcuConnectDSP abort: caller epoch changed before handshake\n");
    return kConnectFailed;
  }
  bool handshake_ok = false;
  {
    // The optional lets the mute exist for a recovery handshake alone, and the enclosing block
    // ends it as soon as that handshake returns.
    std::optional<device::DeviceProtocol::HandshakeNotifyMute> mute;
    if (recovery) mute.emplace(*link_);
    handshake_ok = link_->Handshake_Connect(static_cast<std::uint32_t>(link_->login_token()),
                                            workers_.stop_event());
  }
  const device::HandshakeState snapshot = link_->GetHandshakeState();
  const bool reported_normal =
      link_->IsHandshakeCurrent(snapshot) && snapshot.mode == device::kModeApplication;
  DeviceLog("Handshake_Connect ret=%d, model=%d, reported_normal=%d, response_mode=0x%02x\n",
            handshake_ok ? 1 : 0, snapshot.model, reported_normal ? 1 : 0, snapshot.mode);
  if (!IsWorkerEpochCurrent(epoch)) {
    DeviceLog("mcuConnectDSP abort: caller epoch changed during handshake\n");
    return kConnectFailed;
  }
  if (!handshake_ok) return kConnectFailed;
  // Loader and password modes are completed handshakes with codes of their own. They must be
  // tested before reported_normal, which is false for both and would turn them into a plain
  // failure.
  if (snapshot.mode == device::kModeLoader) return kConnectLoader;
  if (snapshot.mode == device::kModePasswordRequired) return kConnectPassword;
  if (!reported_normal) {
    DeviceLog(
        "%s %d invalid MCU handshake state: complete=%d reported_normal=%d response_mode=0x%02x\n",
        static_cast<const char*>("mcuConnectDSP"), __LINE__, snapshot.valid ? 1 : 0,
        reported_normal ? 1 : 0, snapshot.mode);
    return kConnectFailed;
  }

  std::string open_path;
  std::int32_t open_session = -1;
  link_->GetDevicePath(open_path, open_session);
  // The result of GetDevicePath needs no test here, since IsHandshakeContextCurrent asks for the
  // path again and fails without one.
  const HandshakeContext context{epoch, open_path, snapshot};
  if (!IsHandshakeContextCurrent(context)) {
    DeviceLog("mcuConnectDSP abort: device/session changed during handshake\n");
    return kConnectFailed;
  }
  const std::int32_t fw = snapshot.model;
  if (!key.empty()) {
    // This guard ends with the block because ChooseModelIndex may wait for the user and takes its
    // own guards.
    WorkerEpochGuard guard(epoch);
    if (!guard || !IsHandshakeContextCurrent(context)) return kConnectFailed;
    device::DeviceRegistry::Instance().SetFwId(key, fw);
  }
  int refusal = 0;
  const int index = ChooseModelIndex(context, key, fw, epoch, refusal);
  if (refusal != 0) return refusal;

  // Held until the function returns, so the model switch and the registry write below belong to
  // the epoch just checked.
  WorkerEpochGuard guard(epoch);
  if (!guard || !IsHandshakeContextCurrent(context)) {
    DeviceLog("mcuConnectDSP abort: device/session changed before model switch\n");
    return kConnectFailed;
  }
  // True means a model reload, and the caller has to stop and let it happen. With a false result
  // or no index, the checks below run against the model now current.
  if (index >= 0 && device::changeModel(index, main_window_.load())) return kConnectModelReload;
  const model::ModelConfig& m = model::CurrentModel();
  if (m.mCheckID && fw != m.mFwModelID) {
    if (!IsHandshakeContextCurrent(context)) return kConnectFailed;
    DeviceLog("%s %d FW mismatch: device=%d expected=%d\n",
              static_cast<const char*>("mcuConnectDSP"), __LINE__, fw, m.mFwModelID);
    const int switch_to = model::findModel(fw);
    // If the unit reports 15 and the current model expects 12, the program switches when a model
    // for 15 exists and NeedsModelSwitchForFw agrees. The choice is recorded before changeModel so
    // that it is already in place when the reload starts. Failing that, the mismatch is reported.
    if (device::NeedsModelSwitchForFw(key, fw) && switch_to >= 0) {
      if (!IsHandshakeContextCurrent(context)) return kConnectFailed;
      device::DeviceRegistry::Instance().SetSwModelIdx(key, switch_to, false);
      DeviceLog("%s %d auto switch skin for device FW %d => model %d\n",
                static_cast<const char*>("mcuConnectDSP"), __LINE__, fw, switch_to);
      if (device::changeModel(switch_to, main_window_.load())) return kConnectModelReload;
    }
    return kConnectModelMismatch;
  }
  if (!m.mCheckID) link_->SetCheckModelId(0);
  return kConnectOk;
}

// There are three ways out: a quiet return when the epoch or device has changed, failure messages
// when this same device failed, and connect messages followed by the model commit. The parameter
// is taken by value, so the worker does not depend on the starter's data.
void EqualizerManager::ReadMcuValueThread(ReadWorkerParam param) {
  DeviceLog("[trace] ReadMcuValueThread start param=%p\n", static_cast<void*>(&param));
  const std::uint32_t epoch = param.epoch;
  if (!IsWorkerEpochCurrent(epoch)) {
    DeviceLog("ReadMcuValueThread abort: stale device context before sync\n");
    return;
  }
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] block ReadMcuValueThread while recovery is active\n");
    return;
  }
  EqReadTraceSession trace("ReadMcuValueThread");
  const int r = SyncCurrentScene(epoch, false);
  if (r < 0) {
    // A failure that belongs to an attachment since replaced is dropped, otherwise its cleanup
    // would reach the device that took its place.
    if (!IsReadWorkerContextCurrent(epoch, param.path, param.session)) {
      DeviceLog("ReadMcuValueThread ignores sync failure from stale device context\n");
      return;
    }
    {
      WorkerEpochGuard guard(epoch);
      if (!guard || !IsReadWorkerContextCurrent(epoch, param.path, param.session)) {
        DeviceLog("ReadMcuValueThread aborts failure cleanup after session changed\n");
        return;
      }
      // An id of -1 marks the profile as unknown, so SaveProfileCache will not store it after this
      // failed read.
      PostToUi(epoch, [this] { profile_.fwModelId = -1; });
    }
    PostWorkerMessage("ReadMcuValueThread", "WM_CLOSE_LOADING", WM_CLOSE_LOADING, 0, epoch);
    // These three codes skip the general failure message; the loading window is still closed and
    // the disconnect still announced.
    if (r != kConnectUnsupportedModel && r != kConnectModelReload && r != kConnectModelMismatch) {
      PostWorkerMessage("ReadMcuValueThread", "WM_SHOW_CONNECT_FAIL", WM_SHOW_CONNECT_FAIL, 0,
                        epoch);
    }
    PostWorkerMessage("ReadMcuValueThread", "WM_DSP_DISCONNECTED", WM_DSP_DISCONNECTED, 0, epoch);
    return;
  }
  if (!IsWorkerEpochCurrent(epoch)) {
    DeviceLog("[trace] worker stale epoch=%u, exit thread\n", epoch);
    return;
  }
  const device::HandshakeState snapshot = link_->GetHandshakeState();
  // A good sync is not enough: the handshake must still be current, be in application mode, carry
  // a model id and come from the session the worker started with, since a reopened unit has
  // another.
  if (!(link_->IsHandshakeCurrent(snapshot) && snapshot.mode == device::kModeApplication &&
        snapshot.model >= 0 && snapshot.session == param.session)) {
    DeviceLog("ReadMcuValueThread abort: no matching application handshake snapshot\n");
    return;
  }
  {
    std::string open_path;
    std::int32_t open_session = -1;
    if (!IsWorkerEpochCurrent(epoch) || !link_->GetDevicePath(open_path, open_session) ||
        open_path != param.path || !link_->IsHandshakeCurrent(snapshot)) {
      DeviceLog("ReadMcuValueThread abort: device/session changed before UI commit\n");
      return;
    }
  }
  if (IsFactoryResetRecoveryPending() && !IsFactoryResetRecoveryActive()) {
    // The results are carried out of the block in flags, so that the messages are posted after the
    // lock and the guard are released.
    bool aborted = false, applied = false, synced = false, finished = false;
    std::int32_t closed_session = 0;
    {
      // The recovery lock is taken before the epoch guard. Code that holds both must keep this
      // order or risk a deadlock.
      std::lock_guard recovery(recovery_lock_);
      WorkerEpochGuard guard(epoch);
      if (!guard || !IsReadWorkerContextCurrent(epoch, param.path, param.session)) {
        aborted = true;
      } else if (recovery_generation_.load() == param.recovery_generation &&
                 IsFactoryResetRecoveryPending() && !IsFactoryResetRecoveryActive() &&
                 IsRecoveryDeviceContextCurrent(param.key, param.path)) {
        // Reached only if the pending recovery is the one known when the worker was started, by
        // generation, and concerns this key and path. A newer recovery or another device leaves
        // applied false, and the read goes on as an ordinary one.
        applied = true;
        DeviceLog("[factory-reset] normal read thread applies pending A2B mixer\n");
        synced = SyncA2bAfterFactoryReset(epoch);
        if (synced) {
          finished = FinishFactoryResetRecovery(true, param.recovery_generation);
        } else if (link_->CloseHIDDeviceForSession(snapshot.session, true, false,
                                                   &closed_session)) {
          // The mixer sync failed and the session was closed, so application mode and the
          // profile's id are cleared before the recovery is finished as failed. If the close
          // itself fails, finished stays false and no message is posted.
          link_->set_application_mode(false);
          PostToUi(0, [this] { profile_.fwModelId = -1; });
          finished = FinishFactoryResetRecovery(false, param.recovery_generation);
        }
      }
    }
    if (aborted) {
      DeviceLog("ReadMcuValueThread aborts pending A2B work after epoch/session change\n");
      return;
    }
    if (applied && !synced) {
      if (!finished) {
        DeviceLog("[factory-reset] abort A2B failure cleanup after context/session changed\n");
      } else {
        // The disconnect message carries the closed session, which tells it apart from a later
        // attachment.
        PostToMain(WM_CLOSE_LOADING, 0, epoch);
        PostToMain(WM_SHOW_CONNECT_FAIL, 0, epoch);
        PostToMain(WM_DSP_DISCONNECTED, static_cast<platform::WPARAM>(closed_session), epoch);
      }
      return;
    }
    if (applied && !finished) {
      DeviceLog("[factory-reset] normal read thread lost recovery context after A2B success\n");
      return;
    }
    if (!applied) {
      DeviceLog("[factory-reset] normal read thread skips pending A2B mixer for another device\n");
    }
  }
  PostToMain(WM_DSP_CONNECTED, 0, epoch);
  PostToMain(WM_CLOSE_LOADING, 0, epoch);
  PostToMain(WM_REFRESH_EQ_UI, 0, epoch);
  // The view is used on the UI thread and tested for null there, when the posted call runs.
  PostToUi(epoch, [this] {
    if (view_) view_->ScheduleEqRefresh();
  });
  PostDeferredDeviceEvent();
  if (model::CurrentModel().mENABLE_CS_AUTO) {
    PostToUi(epoch, [this] {
      if (view_ && view_->HasControl("btn_auto_on")) view_->ShowAutoOn(true);
      SetDspOnOff(true);
    });
  }
  DeviceLog("[trace] ReadMcuValueThread end manager=%p hwnd=%p\n", static_cast<void*>(this),
            reinterpret_cast<void*>(main_window_.load().id));
  bool check_failed = false;
  {
    // The context is checked once more, now under the guard, because the recovery work and the
    // posts above took time and the registry is about to be written.
    WorkerEpochGuard guard(epoch);
    std::string open_path;
    std::int32_t open_session = -1;
    if (!guard || !link_->GetDevicePath(open_path, open_session) || open_path != param.path ||
        !link_->IsHandshakeCurrent(snapshot)) {
      DeviceLog("ReadMcuValueThread abort: device/session changed before model commit\n");
      return;
    }
    device::DeviceRegistry::Instance().SetFwId(param.key, snapshot.model);
    const int index = device::resolveSwModelIdxForDevice(param.key, snapshot.model);
    DeviceLog("resolveSwModelIdxForDevice: device=%s fw=%d => %d\n", param.key, snapshot.model,
              index);
    // True means a model reload, so the worker ends here and the id and version checks are not
    // made.
    if (device::changeModel(index, main_window_.load())) return;
    // The Profile's id arrives with the handshake value on the UI thread;
    // the snapshot is what that message carries.
    const model::ModelConfig& m = model::CurrentModel();
    check_failed = link_->IsHandshakeCurrent(snapshot) &&
                   snapshot.mode == device::kModeApplication && m.mCheckID &&
                   snapshot.model != m.mFwModelID;
    // This call is made with the guard held and takes a guard of its own inside, so
    // WorkerEpochGuard has to allow nesting on one thread. The version is compared only once the
    // model id is accepted, as the expected version belongs to that model.
    if (!check_failed) CheckFwVersionAfterHandshake("ReadMcuValueThread", epoch);
  }
  // WM_DSP_CONNECTED has already been posted, so a unit whose id does not fit has to be announced
  // as disconnected again. The messages go out after the guard is released.
  if (check_failed) {
    DeviceLog("[trace] ReadMcuValueThread check model id failed\n");
    PostToMain(WM_CLOSE_LOADING, 0, epoch);
    PostToMain(WM_DSP_DISCONNECTED, 0, epoch);
  }
  PostToUi(epoch, [this] { profile_.mix2monitorChIdxs(); });
}

}  // namespace velmox::control
