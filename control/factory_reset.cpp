// The factory-reset recovery thread: sends the reset to the bound unit, lets
// it restart, finds it again by its device key (it comes back on a new HID
// node), reads its fresh settings, re-sends the preserved A2B vehicle state
// and finishes the recovery, or aborts it with the clean-up each failure
// needs. Every wait ends early when the controller goes away: the reset
// acknowledgement wait ends when the destructor closes the unit, the pauses
// end on the worker pool's stop.
#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "device/device_log.h"
#include "device/fw_probe.h"
#include "device/worker_thread.h"
#include "hid/device_key.h"
#include "platform/text.h"
#include "platform/worker_guard.h"

namespace velmox::control {

using device::DeviceLog;

namespace {

// Holds the firmware-probe lock around an open of the main link.
class FwProbeLock {
 public:
  FwProbeLock() { device::LockFwProbe(); }
  ~FwProbeLock() { device::UnlockFwProbe(); }
  // A copy would call UnlockFwProbe a second time for one LockFwProbe, so copying is ruled out.
  FwProbeLock(const FwProbeLock&) = delete;
  FwProbeLock& operator=(const FwProbeLock&) = delete;
};

}  // namespace

// Asks the user first, then claims a recovery generation and hands the work to the recovery
// thread. The generation is what later steps compare to tell this recovery from another one; 0
// means the claim was refused, and the request ends without touching the loading window.
void EqualizerManager::ResetMcuFactoryDefault() {
  DeviceLog("EqualizerManager::ResetMcuFactoryDefault\n");
  if (!view_ ||
      !view_->ConfirmWarning("${factory_reset_title}", "${factory_default_tips}", "${reset}"))
    return;
  const std::int32_t generation = BeginFactoryResetRecovery();
  if (generation == 0) {
    DeviceLog("[factory-reset] ignore duplicate ResetMcuFactoryDefault request\n");
    return;
  }
  // Posted before the thread starts, so that the thread's own WM_CLOSE_LOADING cannot get ahead of
  // it in the queue.
  PostToMain(WM_SHOW_LOADING, 0, 0);
  // When no thread runs, nobody else would end the recovery, so the generation is given back and
  // the loading window closed here.
  if (!StartFactoryResetRecovery()) {
    CancelFactoryResetRecovery(false, generation);
    PostToMain(WM_CLOSE_LOADING, 0, 0);
    PostToMain(WM_SHOW_CONNECT_FAIL, 0, 0);
  }
}

// Returns true once a thread owns the recovery. On false nothing was started, and the caller has
// to cancel the generation it began.
bool EqualizerManager::StartFactoryResetRecovery() {
  if (recovery_thread) {
    if (recovery_thread_running.load()) {
      DeviceLog("[factory-reset] previous recovery thread is still running\n");
      return false;
    }
    // The flag is already false, so the join waits for no more than the old thread's last
    // instructions. It must come before the reset: destroying a joinable std::thread terminates
    // the program.
    if (recovery_thread->joinable()) recovery_thread->join();
    recovery_thread.reset();
  }
  std::optional<FactoryResetRecoveryContext> context = CreateRecoveryContext();
  if (!context) {
    DeviceLog("[factory-reset] cannot create recovery context\n");
    return false;
  }
  if (workers_.stopping()) {
    DeviceLog("[factory-reset] cannot start recovery thread\n");
    return false;
  }
  // Set before the thread exists. Set afterwards, it could overwrite the false that a quickly
  // finished thread stores, and later resets would be turned away as still running.
  recovery_thread_running.store(true);
  try {
    // The context is captured by value because the local one is gone when this function returns,
    // while the thread is still using it.
    recovery_thread = std::make_unique<std::thread>([this, c = *context] {
      platform::RunGuarded(
          "the factory reset's recovery", [&] { FactoryDefaultThread(c); },
          [&] { AbortFactoryResetRecovery(c, false, "the recovery ended on an exception"); });
      // Stored after the guarded run, the abort handler included, so a false flag means that the
      // recovery and its clean-up are over.
      recovery_thread_running.store(false);
    });
  } catch (const std::system_error&) {
    recovery_thread_running.store(false);
    DeviceLog("[factory-reset] cannot start recovery thread\n");
    return false;
  }
  return true;
}

// Ends a failed recovery. With preserve_pending false the recovery is cancelled; with true it is
// finished as failed through FinishFactoryResetRecovery. A context that is no longer current gets
// a shorter path that leaves the link and the main window alone.
void EqualizerManager::AbortFactoryResetRecovery(const FactoryResetRecoveryContext& context,
                                                 bool preserve_pending, const char* reason) {
  DeviceLog("[factory-reset] abort recovery: %s\n", reason);
  const std::int32_t generation = context.generation;
  // The link may already serve something else here, so it is not closed and no disconnect is
  // announced. The recovery window still gets its result, 0, and the deferred device event is
  // still released.
  if (!IsRecoveryContextCurrent(context)) {
    CancelFactoryResetRecovery(preserve_pending, generation);
    PostToRecoveryWindow(WM_FACTORY_RESET_RESULT, 0, generation);
    PostDeferredDeviceEvent();
    return;
  }
  // The generation is read again after the check above; if another recovery has taken over since,
  // its state and windows must stay untouched.
  if (recovery_generation_.load() != generation) return;
  std::string path;
  std::int32_t session = -1;
  // The session is closed when the link is still on this recovery's path; a link that has moved to
  // another path stays open.
  if (link_->GetDevicePath(path, session) && path == context.path && session >= 0) {
    link_->CloseHIDDeviceForSession(session, false, false);
  }
  link_->set_application_mode(false);
  PostToUi(context.epoch, [this] { profile_.fwModelId = -1; });
  if (!preserve_pending) {
    // When the finish is refused, the function returns without posting, so the windows hear
    // nothing from a recovery that could not commit its end.
    CancelFactoryResetRecovery(false, generation);
  } else if (!FinishFactoryResetRecovery(false, generation)) {
    return;
  }
  const auto epoch = static_cast<platform::LPARAM>(context.epoch);
  PostToMain(WM_CLOSE_LOADING, 0, epoch);
  PostToMain(WM_SHOW_CONNECT_FAIL, 0, epoch);
  PostToMain(WM_DSP_DISCONNECTED, 0, epoch);
  PostToRecoveryWindow(WM_FACTORY_RESET_RESULT, 0, generation);
  PostDeferredDeviceEvent();
}

// Enumerates the bus afresh and wants path and key on the same entry. Another unit on the same
// node fails on the key, and the same unit on another node fails on the path.
bool EqualizerManager::IsListedAt(const std::string& key, const std::string& path) {
  const std::u16string wide_key = platform::Utf8ToUtf16(key);
  for (const hid::DeviceInfo& info : backend_.Enumerate(0x0483, 0x5750)) {
    if (info.path == path && hid::DeviceKey(info) == wide_key) return true;
  }
  return false;
}

// Tries up to reconnect_attempts times to open the unit, read its scene and see it in application
// mode twice, with a pause between. It works on its own copy of the context, whose path follows
// the unit; the caller learns the new path from the selection. False means given up, stopped or no
// longer current.
bool EqualizerManager::FactoryResetReconnect(const FactoryResetRecoveryContext& initial) {
  FactoryResetRecoveryContext context = initial;
  // The handshakes of the loop post no window messages.
  device::DeviceProtocol::HandshakeNotifyMute mute(*link_);
  const std::u16string wide_key = platform::Utf8ToUtf16(context.key);
  for (int attempt = 1; attempt <= reconnect_attempts; ++attempt) {
    if (!IsRecoveryContextCurrent(context)) return false;
    if (!link_->IsDeviceOpen()) {
      // The mode known from before the restart is dropped, so it cannot pass for an answer of the
      // restarted unit.
      link_->set_application_mode(false);
      link_->set_last_mode_byte(0);
      // The unit re-enumerates on a new node: find it by its key and let the
      // selection and the binding follow it there.
      for (const hid::DeviceInfo& info : backend_.Enumerate(0x0483, 0x5750)) {
        // Skips other units and the node already known. If the unit came back on its old node, or
        // is not listed yet, the loop changes nothing and the open below uses the path in the
        // context.
        if (hid::DeviceKey(info) != wide_key || info.path == context.path) continue;
        DeviceLog("[factory-reset] device=%s moved from %s to %s\n", context.key.c_str(),
                  context.path.c_str(), info.path.c_str());
        // The context is tested again under the lock, so the binding and the selection move
        // together and not on behalf of a recovery that has been replaced.
        std::lock_guard lock(recovery_lock_);
        if (!IsRecoveryContextCurrent(context)) return false;
        bound_device_path = info.path;
        session_.devices.UpdateSelectionPath(context.key, info.path);
        context.path = info.path;
        break;
      }
      // Declared inside this block, so the probe lock covers the open and is released before the
      // scene is read.
      FwProbeLock probe;
      link_->OpenUSBHIDDevice(context.path, wide_key);
    }
    if (!link_->IsDeviceOpen()) {
      // A unit that is still restarting costs one attempt and one pause; a false sleep means a
      // stop and ends the reconnect.
      if (!WorkerSleep(reconnect_pause)) return false;
      continue;
    }
    std::string path;
    std::int32_t session = -1;
    // A link that is on another path, or has no session, ends the whole reconnect instead of
    // costing one attempt.
    if (!link_->GetDevicePath(path, session) || path != context.path || session < 0) return false;
    // Cleared again so that an application mode seen after the sync comes from this attempt's
    // handshake, even when the link was already open.
    link_->set_application_mode(false);
    const int ret = SyncCurrentScene(context.epoch, true);
    if (!IsRecoveryContextCurrent(context)) return false;
    // One snapshot supplies both the mode and the model number, and it counts only while the link
    // still regards it as current.
    const device::HandshakeState snapshot = link_->GetHandshakeState();
    DeviceLog("[factory-reset] reconnect attempt=%d sync ret=%d normal=%d model=%d\n", attempt, ret,
              link_->IsApplicationModeConfirmed() ? 1 : 0, snapshot.model);
    const bool application =
        link_->IsHandshakeCurrent(snapshot) && snapshot.mode == device::kModeApplication;
    // Both are needed: a sync that did not return -1 is not enough while the unit is outside
    // application mode. Otherwise the session is closed below and the next attempt opens it anew.
    if (ret != -1 && application) {
      const std::int32_t fw = snapshot.model;
      PostToUi(context.epoch, [this, fw] {
        // Fills the model number in only while it is still -1, the value set when the reset began,
        // so a number stored meanwhile is kept.
        if (profile_.fwModelId == -1) profile_.fwModelId = fw;
      });
      if (!WorkerSleep(reconnect_confirm_pause)) return false;
      const device::HandshakeState again = link_->GetHandshakeState();
      // Plug events wait while the recovery runs, so a unit pulled out during
      // the read is only seen missing from the bus.
      if (!IsListedAt(context.key, context.path)) {
        DeviceLog("[factory-reset] device=%s left the bus during the read\n", context.key.c_str());
        // Closing the session lets the next attempt search the bus again instead of reusing a
        // handle to a unit that has gone.
        link_->CloseHIDDeviceForSession(session, false, false);
        if (!WorkerSleep(reconnect_pause)) return false;
        continue;
      }
      // The state taken after the pause must hold as well, and the model number must not be
      // negative. A failure here is final for the reconnect; the remaining attempts are not used.
      return fw >= 0 && link_->IsHandshakeCurrent(again) && again.mode == device::kModeApplication;
    }
    link_->CloseHIDDeviceForSession(session, false, false);
    if (!WorkerSleep(reconnect_pause)) return false;
  }
  return false;
}

// Runs the recovery in order: check the binding, send the reset, close the link, reconnect,
// restore the A2B state, commit. The context is checked again after each long step because the
// controller may have moved on meanwhile. It is taken by value since its path is replaced after
// the reconnect.
void EqualizerManager::FactoryDefaultThread(FactoryResetRecoveryContext context) {
  DeviceLog("Factory default thread start!\n");
  bool command_sent = false;
  if (context.generation == 0 || !device::IsWorkerEpochCurrent(context.epoch)) {
    AbortFactoryResetRecovery(context, command_sent, "stale before reset");
    return;
  }
  if (context.path.empty()) {
    AbortFactoryResetRecovery(context, command_sent, "missing device path before reset");
    return;
  }
  {
    // The link has to be on the bound path with a valid session; otherwise the reset would go to a
    // different unit or to none.
    std::string path;
    std::int32_t session = -1;
    if (!link_->GetDevicePath(path, session) || path != context.path || session < 0) {
      AbortFactoryResetRecovery(context, command_sent, "device session changed before reset");
      return;
    }
  }
  link_->DisableCmdCtrlAndWait();
  // Assumed sent until the result says otherwise. A refusal or a failed drain takes it back below,
  // while a failed send leaves it true, so the abort then preserves the pending state.
  command_sent = true;
  const int result = link_->MCU_Factory_Reset_Strict();
  if (result == device::DeviceProtocol::kFactoryResetRefused ||
      result == device::DeviceProtocol::kFactoryResetDrainFailed) {
    command_sent = false;
  }
  DeviceLog("[factory-reset] reset command result=%d command_sent=%d\n", result,
            command_sent ? 1 : 0);
  if (!IsRecoveryContextCurrent(context)) {
    AbortFactoryResetRecovery(context, command_sent, "stale after reset");
    return;
  }
  // These three results end the recovery here. Other results, a missing acknowledgement among
  // them, go on to the reconnect.
  if (result == device::DeviceProtocol::kFactoryResetSendFailed ||
      result == device::DeviceProtocol::kFactoryResetRefused ||
      result == device::DeviceProtocol::kFactoryResetDrainFailed) {
    const char* reason = "factory reset send failed";
    if (result != device::DeviceProtocol::kFactoryResetSendFailed) {
      // The unit stayed as it was: the device list is refreshed afterwards.
      deferred_device_event_.store(1);
      reason = result == device::DeviceProtocol::kFactoryResetRefused
                   ? "factory reset rejected"
                   : "factory reset skipped because receive drain failed";
    }
    AbortFactoryResetRecovery(context, command_sent, reason);
    return;
  }

  // Accepted, or no acknowledgement: the unit is restarting.
  PostToRecoveryWindow(device::WM_MCU_REBOOT, 0, context.generation);
  {
    std::string path;
    std::int32_t session = -1;
    if (link_->GetDevicePath(path, session) && session >= 0) {
      link_->CloseHIDDeviceForSession(session, false, false);
    }
  }
  link_->set_application_mode(false);
  PostToUi(context.epoch, [this] { profile_.fwModelId = -1; });
  WorkerSleep(reset_settle_pause);
  const bool reconnected = FactoryResetReconnect(context);
  // The selection follows the unit to its new node.
  context.path = session_.devices.Selection().path;
  if (!IsRecoveryContextCurrent(context)) {
    AbortFactoryResetRecovery(context, true, "stale after reconnect");
    return;
  }

  if (reconnected) {
    // Two flags separate three outcomes: both true is success, a restore without a commit aborts,
    // and a failed restore falls through to the failure path below. If the epoch guard refuses,
    // both stay false and the failure path is taken too.
    bool a2b_ok = false, committed = false;
    {
      // The lock and the guard cover the restore and the commit as one step, and both are released
      // before the window messages are posted.
      std::lock_guard lock(recovery_lock_);
      device::WorkerEpochGuard guard(context.epoch);
      if (guard && IsRecoveryContextCurrent(context)) {
        a2b_ok = SyncA2bAfterFactoryReset(context.epoch);
        if (a2b_ok) {
          PostToUi(context.epoch, [this] { profile_.mix2monitorChIdxs(); });
          committed = FinishFactoryResetRecovery(true, context.generation);
        }
      }
    }
    if (a2b_ok && committed) {
      const auto epoch = static_cast<platform::LPARAM>(context.epoch);
      PostToMain(WM_DSP_CONNECTED, 0, epoch);
      PostToMain(WM_CLOSE_LOADING, 0, epoch);
      PostToMain(WM_REFRESH_EQ_UI, 0, epoch);
      PostToRecoveryWindow(WM_FACTORY_RESET_RESULT, 1, context.generation);
      PostDeferredDeviceEvent();
      DeviceLog("[factory-reset] sync and vehicle mixer completed\n");
      DeviceLog("Factory default thread end!\n");
      return;
    }
    if (a2b_ok) {
      AbortFactoryResetRecovery(context, true, "success cache commit rejected");
      return;
    }
  }

  // Not reconnected (or the A2B restore failed).
  bool failure_committed = false;
  // Read before the close, as it goes out with WM_DSP_DISCONNECTED to say which session ended; the
  // close below can replace it.
  std::int32_t closed_session = link_->hid_session();
  {
    std::lock_guard lock(recovery_lock_);
    device::WorkerEpochGuard guard(context.epoch);
    if (guard && IsRecoveryContextCurrent(context)) {
      std::string path;
      std::int32_t session = -1;
      // Starts true because a link without a device path has nothing left to close. A link on
      // another path makes it false, and the failure is then not committed.
      bool closed = true;
      if (link_->GetDevicePath(path, session)) {
        closed = path == context.path &&
                 link_->CloseHIDDeviceForSession(session, false, false, &closed_session);
      }
      if (closed) {
        link_->set_application_mode(false);
        PostToUi(context.epoch, [this] { profile_.fwModelId = -1; });
        failure_committed = FinishFactoryResetRecovery(false, context.generation);
      }
    }
  }
  if (!failure_committed) {
    // An uncommitted failure is cancelled only by the recovery that owns it. With a context of
    // generation 4 and a current generation of 5, this thread just logs and leaves the newer
    // recovery alone.
    if (recovery_generation_.load() == context.generation) {
      CancelFactoryResetRecovery(command_sent, context.generation);
      PostToRecoveryWindow(WM_FACTORY_RESET_RESULT, 0, context.generation);
      PostDeferredDeviceEvent();
    } else {
      DeviceLog("[factory-reset] skip stale failure cleanup generation=%ld\n",
                static_cast<long>(context.generation));
    }
    DeviceLog("Factory default thread end!\n");
    return;
  }
  const auto epoch = static_cast<platform::LPARAM>(context.epoch);
  PostToMain(WM_CLOSE_LOADING, 0, epoch);
  PostToMain(WM_SHOW_CONNECT_FAIL, 0, epoch);
  PostToMain(WM_DSP_DISCONNECTED, static_cast<platform::WPARAM>(closed_session), epoch);
  PostToRecoveryWindow(WM_FACTORY_RESET_RESULT, 0, context.generation);
  PostDeferredDeviceEvent();
  DeviceLog("[factory-reset] reconnect or vehicle mixer sync failed\n");
  DeviceLog("Factory default thread end!\n");
}

}  // namespace velmox::control
