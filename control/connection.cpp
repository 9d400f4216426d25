// Connecting, disconnecting, and switching the unit or the model.
#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "device/device_log.h"
#include "device/device_registry.h"
#include "device/fw_probe.h"
#include "device/worker_thread.h"
#include "hid/device_key.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/text.h"

namespace velmox::control {

using device::DeviceLog;
using device::UpgradeStatus;

namespace {

// The atomic status is read once as an int, so callers compare it with cast UpgradeStatus values;
// 0 means no upgrade state is held.
int Status(device::DeviceProtocol& link) {
  return link.upgrade_status().load();
}

}  // namespace

// Only UPG_ENTER and UPG_START count as active. UPG_RECOVERY gives false, so connecting and
// disconnecting still work while a unit is being recovered.
bool EqualizerManager::IsUpgradeStageActive() const {
  const int s = link_->upgrade_status().load();
  return s == static_cast<int>(UpgradeStatus::UPG_ENTER) ||
         s == static_cast<int>(UpgradeStatus::UPG_START);
}

// Gives the path to open for the selected unit. Without a key, or when no enumerated unit has that
// key, the stored path is returned unchanged and the open attempt decides.
std::string EqualizerManager::ResolveSelectedPath() {
  const DeviceSelection selection = session_.devices.Selection();
  if (selection.key.empty()) return selection.path;
  // The key names the unit; the node it has now may differ from the one the
  // list saw (a unit that re-enumerated after a reset gets a new node).
  for (const hid::DeviceInfo& info : backend_.Enumerate(hid::kVendorId, hid::kProductId)) {
    if (platform::Utf16ToUtf8(hid::DeviceKey(info)) != selection.key) continue;
    if (info.path != selection.path) {
      DeviceLog("device %s moved to %s\n", selection.key, info.path);
      session_.devices.UpdateSelectionPath(selection.key, info.path);
    }
    return info.path;
  }
  return selection.path;
}

// Acts as a toggle: an open device is disconnected, a closed one is opened. After opening, the
// profile comes either from the cache, confirmed by SetCurProfileThread, or from defaults followed
// by a read worker.
void EqualizerManager::ConnectDSP(bool show_error) {
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore ConnectDSP while recovery is active\n");
    return;
  }
  if (IsUpgradeStageActive()) {
    DeviceLog("ConnectDSP skip: sys_upg_status=%d\n", Status(*link_));
    return;
  }
  if (link_->IsDeviceOpen()) {
    DisconectDSP(true, false);
    return;
  }
  // The settings are about to be restored from the cache or set to their
  // defaults: what was typed in the panel goes to its channel first.
  EnterPanelTyping();
  // The probe is cancelled before its lock is taken, and the open runs under that lock so that it
  // does not overlap with probe work. The path is resolved first, which keeps the enumeration
  // outside the lock.
  CancelFwProbe();
  {
    const std::string path = ResolveSelectedPath();
    const std::string key = session_.devices.Selection().key;
    device::LockFwProbe();
    link_->OpenUSBHIDDevice(path, platform::Utf8ToUtf16(key));
    device::UnlockFwProbe();
  }
  // Failure is read from the device state, not from a return value. show_error controls only the
  // tip; the button goes back to disconnected either way.
  if (!link_->IsDeviceOpen()) {
    DeviceLog("Can not conect usb devices, please connect devices again!\n");
    if (show_error && view_) view_->ShowTips("${device_connect_fail}");
    if (view_) view_->SetConnectButton(ConnectButtonState::kDisconnected);
    return;
  }
  if (view_) view_->CloseWindowsOnConnect();
  DeviceLog("Connect OK!\n");
  if (view_) view_->SetConnectButton(ConnectButtonState::kConnecting);

  const model::ModelConfig& m = model::CurrentModel();
  if (m.mENABLE_FORCE_UPDATE) {
    // The handoff is called last, only if the ini file is absent and an update is pending. When it
    // returns true it owns the connection and this method stops; when it returns false the normal
    // connect goes on.
    if (!platform::FileExistsInCurrentDir("noForceUpdate.ini") && force_update_pending.load() &&
        force_update_handoff && force_update_handoff()) {
      if (view_) view_->SetConnectButton(ConnectButtonState::kConnecting);
      return;
    }
    // Command control stays off while the profile is being settled; DSPConnected turns it on again
    // for the confirmed session.
    link_->DisableCmdCtrlAndWait();
    PostToMain(WM_SHOW_LOADING, 0, 0);
    bool restored = false;
    const std::string key = session_.devices.Selection().key;
    const bool in_recovery = Status(*link_) == static_cast<int>(UpgradeStatus::UPG_RECOVERY);
    // The cache is used only for a keyed unit with no factory reset pending and no upgrade
    // recovery. In the other cases restored stays false and the full read below runs.
    if (!IsFactoryResetRecoveryPending() && !in_recovery && !key.empty()) {
      restored = RestoreProfileCache(key);
    } else if (in_recovery) {
      DeviceLog("skip cached profile during upgrade recovery; require full MCU sync\n");
    }
    DeviceLog("profile exist = %d\n", restored ? 1 : 0);
    // Returning here keeps the restored settings: falling through would reset them to defaults.
    if (restored) {
      StartSetCurProfileThread();
      return;
    }
  } else {
    link_->DisableCmdCtrlAndWait();
    PostToMain(WM_SHOW_LOADING, 0, 0);
  }
  // The defaults are in place before the worker starts, so this reset cannot run alongside it.
  profile_.outChannelCount = m.mOUT_CHANNEL_NUMBER;
  profile_.ResetToDefaults();
  StartReadMcuValueThread();
}

void EqualizerManager::DSPConnected() {
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore DSPConnected while recovery is active\n");
    return;
  }
  if (IsUpgradeStageActive() || !link_->IsApplicationModeConfirmed()) return;
  if (model::IsMultiModelEnabled()) StartFwProbe();
  // A model id of -1 is the mark left by DisconectDSP and by a failed cached connect, so a late
  // connected message ends in a disconnect.
  if (!link_->IsDeviceOpen() || profile_.fwModelId == -1) {
    DisconectDSP(true, false);
    return;
  }
  const int status = Status(*link_);
  const int recovery = static_cast<int>(UpgradeStatus::UPG_RECOVERY);
  if (status == recovery && !link_->IsApplicationModeConfirmed()) {
    DeviceLog("DSPConnected ignored while upgrade recovery lacks application handshake\n");
    return;
  }
  // UPG_ENTER and UPG_START have already returned above; this stops the other nonzero states,
  // leaving only 0 and recovery.
  if (status != 0 && status != recovery) {
    DeviceLog("DSPConnected ignored while firmware upgrade stage is active status=0x%02x\n",
              status);
    return;
  }
  const bool was_recovery = status == recovery;
  // The session is captured before the status changes. Command control is enabled for that session
  // only, and the mode and status are checked again afterwards to catch a change in between.
  const device::HandshakeState snapshot = link_->GetHandshakeState();
  if (was_recovery) link_->upgrade_status().store(0);
  if (link_->EnableCmdCtrlForApplicationSession(snapshot.session) &&
      link_->IsApplicationModeConfirmed() && Status(*link_) != recovery) {
    if (was_recovery) DeviceLog("upgrade recovery completed after application DSP sync\n");
    if (view_) view_->SetConnectButton(ConnectButtonState::kConnected);
    PostToMain(WM_REFRESH_EQ_UI, 0, 0);
    UpdateSelectDeviceIndex();
  } else {
    link_->DisableCmdCtrl(false);
    // Recovery is set even if the status was 0 before, so the next ConnectDSP skips the cache and
    // reads the whole unit.
    link_->upgrade_status().store(recovery);
    DeviceLog(
        "DSPConnected rejected: application session changed before command control restore\n");
  }
}

// Returns false, with nothing changed, while a factory reset recovery or an active upgrade stage
// blocks it. keep_open spares only the HID handle; the rest of the teardown still runs.
bool EqualizerManager::DisconectDSP(bool save_cache, bool keep_open) {
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore DisconectDSP while recovery is active\n");
    return false;
  }
  if (IsUpgradeStageActive()) return false;
  // What was typed in the panel goes to its channel before the cache keeps
  // the settings and the next connect replaces them.
  EnterPanelTyping();
  // Workers holding the old epoch stop at their next check, so they do not report a connection
  // that is being taken down.
  RenewWorkerEpoch();
  if (view_) view_->CloseWindowsOnDisconnect();
  // Saved while profile_ still has its fwModelId, which is cleared at the end.
  if (save_cache) SaveProfileCache("disconnect", true);
  if (main_window_.load()) platform::KillTimer(main_window_.load(), PING_TIMER);
  link_->DisableCmdCtrl(false);
  if (!keep_open) link_->CloseHIDDevice(true);
  ResetBtFwVersionQuery();
  if (view_) view_->SetConnectButton(ConnectButtonState::kDisconnected);
  profile_.fwModelId = -1;
  return true;
}

void EqualizerManager::SetDevice() {
  if (programmatic_selection_) return;
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore device switch while recovery is active\n");
    UpdateSelectDeviceIndex();
    return;
  }
  DeviceLog("SetDevice\n");
  if (!view_) return;
  const int index = view_->SelectedDeviceItem();
  const auto entry = session_.devices.At(index);
  const DeviceSelection current = session_.devices.Selection();
  if (!entry) {
    session_.devices.ClearSelection();
  } else if (entry->key != current.key || entry->path != current.path) {
    RenewWorkerEpoch();
    // The settings are saved while the old unit is still selected, hence the false for save_cache
    // in the disconnect that follows.
    SaveProfileCache("device-switch", false);
    DisconectDSP(false, false);
    const DeviceSelection next{entry->key, entry->nickname, entry->path};
    session_.devices.SetSelection(next);
    DeviceLog("\tSelect Device Name: %s\n", next.key);
    DeviceLog("\tSelect Device Nick Name: %s\n", next.nickname);
    DeviceLog("\tSelect Device Path: %s\n", next.path);
    bool reloading = false;
    if (model::IsMultiModelEnabled()) {
      // With model 0 current, a result of 2 calls changeModel(2), and if that succeeds no connect
      // is made here. A result of -1 or 0 keeps the model and connects directly.
      const int m = device::DecideProactiveModelSwitch(next.key);
      reloading = m >= 0 && m != model::GetCurrentModelIndex() &&
                  device::changeModel(m, main_window_.load());
    }
    if (!reloading) ConnectDSP(false);
  } else {
    UpdateSelectDeviceIndex();
  }
  for (const std::string& key : session_.profile_cache.Keys()) {
    DeviceLog("Device Profile: %s\n", key);
  }
}

void EqualizerManager::SetModel(int index) {
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore SetModel while recovery is active\n");
    return;
  }
  if (index < 0 || index >= model::GetModelCount()) return;
  // The save comes before the next call, which may select another unit.
  SaveProfileCache("model-switch", true);
  SelectDeviceMatchingFw(model::ModelTable()[static_cast<std::size_t>(index)].mFwModelID);
  // The key is read again after the selection may have moved, so the model index is recorded for
  // the unit selected now.
  const std::string key = session_.devices.Selection().key;
  if (!key.empty()) device::DeviceRegistry::Instance().SetSwModelIdx(key, index, true);
  UpdateSelectDeviceIndex();
  device::changeModel(index, main_window_.load());
}

}  // namespace velmox::control
