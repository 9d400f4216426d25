// The per-device Profile cache (saved on disconnect and switches, restored on
// a reconnect whose firmware ids all agree) and the firmware version check
// after a handshake.
#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "device/device_log.h"
#include "device/device_registry.h"
#include "device/worker_thread.h"
#include "model/model_config.h"
#include "platform/files.h"

namespace velmox::control {

using device::DeviceLog;

namespace {

// Saves the working profile under the selected device's key, puts it back when the firmware ids
// agree, and compares the handshake's firmware version with the one the model expects. Saving and
// restoring share session_.profile_cache, and both blank the btVer fields so that an earlier
// reading is not taken for the present one. Saving tolerates a device id that is still unknown;
// restoring does not, and its false result leaves profile_ untouched. The version check works from
// one handshake snapshot, hands the numbers to the UI thread and may post a message to the main
// window.
void ClearBtVersion(model::Profile& p) {
  p.btVerValid = 0;
  p.btVer[0] = p.btVer[1] = p.btVer[2] = -1;
}

}  // namespace

bool EqualizerManager::SaveProfileCache(const char* reason, bool require_open) {
  const char* why = reason ? reason : "unknown";
  const std::string key = session_.devices.Selection().key;
  if (device::ModelChangedFlag()) {
    DeviceLog("skip profile cache save during model reload reason=%s device=%s\n", why, key);
    return false;
  }
  if (IsFactoryResetRecoveryPending()) {
    DeviceLog("skip profile cache save during factory-reset recovery reason=%s device=%s\n", why,
              key);
    return false;
  }
  if (require_open && !link_->IsDeviceOpen()) {
    DeviceLog("skip profile cache save because device is disconnected reason=%s device=%s\n", why,
              key);
    return false;
  }
  // An empty key means there is no device to file the profile under.
  if (key.empty()) return false;
  // The btVer fields are blanked in a copy, so the live profile_ keeps its values after a save.
  model::Profile copy(profile_);
  ClearBtVersion(copy);
  const std::int32_t device_fw = device::DeviceRegistry::Instance().GetFwId(key);
  const std::int32_t profile_fw = copy.fwModelId;
  const model::ModelConfig& m = model::CurrentModel();
  // RestoreProfileCache refuses a negative id, so such an entry could not be used.
  // ReadMcuValueThread sets the id to -1 after a failed sync, which keeps that profile out of the
  // cache too.
  if (profile_fw < 0) {
    DeviceLog(
        "skip profile cache save because FW_MODEL_ID is unknown reason=%s device=%s "
        "deviceFw=%d\n",
        why, key, device_fw);
    return false;
  }
  // A negative registry id counts as unknown and passes: profile 12 with device -1 goes on,
  // profile 12 with device 15 is refused.
  if (device_fw >= 0 && device_fw != profile_fw) {
    DeviceLog(
        "skip profile cache save because FW_MODEL_ID mismatches device reason=%s device=%s "
        "profileFw=%d deviceFw=%d\n",
        why, key, profile_fw, device_fw);
    return false;
  }
  if (m.mCheckID && device_fw >= 0 && device_fw != m.mFwModelID) {
    DeviceLog(
        "skip profile cache save because skin FW mismatches device reason=%s device=%s "
        "skinFw=%d deviceFw=%d\n",
        why, key, m.mFwModelID, device_fw);
    return false;
  }
  session_.profile_cache.Store(key, copy);
  DeviceLog("save profile cache reason=%s device=%s source=%d model=%d vehicle=%s scene=%d\n", why,
            key, copy.source, copy.fwModelId, copy.GetA2bVehicleId(), copy.scene);
  return true;
}

bool EqualizerManager::RestoreProfileCache(const std::string& key) {
  const model::ModelConfig& m = model::CurrentModel();
  const std::int32_t skin_fw = m.mFwModelID;
  const std::int32_t device_fw = device::DeviceRegistry::Instance().GetFwId(key);
  std::optional<model::Profile> cached = session_.profile_cache.Find(key);
  if (!cached) return false;
  const std::int32_t cached_fw = cached->fwModelId;
  DeviceLog("deviceProfileMap find %s skinFw=%d cachedFw=%d deviceFw=%d\n", key, skin_fw, cached_fw,
            device_fw);
  // The test for a negative id is needed because three ids of -1 would otherwise count as
  // agreement.
  if (cached_fw >= 0 && cached_fw == skin_fw && cached_fw == device_fw) {
    profile_ = *cached;
    ClearBtVersion(profile_);
    // The channel count comes from the current model, not the cached copy, and the selected
    // channel must stay below it: with 8 outputs a stored 7 is kept and a stored 8 becomes 0.
    profile_.outChannelCount = m.mOUT_CHANNEL_NUMBER;
    if (profile_.currOutChannel >= m.mOUT_CHANNEL_NUMBER) profile_.currOutChannel = 0;
    DeviceLog("restore cached profile device=%s source=%d mainVolume=%d vehicle=%s scene=%d\n", key,
              profile_.source, profile_.mainVolume, profile_.GetA2bVehicleId(), profile_.scene);
    return true;
  }
  DeviceLog("skip cached profile device=%s skinFw=%d cachedFw=%d deviceFw=%d; use full MCU sync\n",
            key, skin_fw, cached_fw, device_fw);
  return false;
}

void EqualizerManager::CheckFwVersionAfterHandshake(const char* tag, std::uint32_t epoch) {
  if (!device::IsWorkerEpochCurrent(epoch)) return;
  const device::HandshakeState snapshot = link_->GetHandshakeState();
  // The epoch is tested again because it can change while the snapshot is being read.
  if (!link_->IsHandshakeCurrent(snapshot) || snapshot.mode != device::kModeApplication ||
      !device::IsWorkerEpochCurrent(epoch)) {
    return;
  }
  const int major = snapshot.version_major;
  const int minor = snapshot.version_minor;
  // An invalid version must stop here: -1.-1 would compare as older than 1.0 and could ask for an
  // update.
  if (major < 0 || minor < 0) {
    DeviceLog("[trace] %s skip version compare because handshake version is invalid: %d.%d\n", tag,
              major, minor);
    return;
  }
  {
    device::WorkerEpochGuard guard(epoch);
    if (!guard || !link_->IsHandshakeCurrent(snapshot)) return;
    PostToUi(epoch, [this, major, minor] {
      profile_.fwMainVer = major;
      profile_.fwSlaveVer = minor;
    });
  }
  const model::ModelConfig& m = model::CurrentModel();
  const int want_major = m.mINNER_FW_MAIN_VER;
  const int want_minor = m.mINNER_FW_SLAVE_VER;
  DeviceLog("[trace] %s compare version actual=%d.%d expected=%d.%d modelIndex=%d\n", tag, major,
            minor, want_major, want_minor, model::GetCurrentModelIndex());
  if (major == want_major && minor == want_minor) {
    DeviceLog("[trace] %s version match\n", tag);
    return;
  }
  // The major number decides first, the minor one breaks a tie. Expecting 2.1, a unit at 1.9 is
  // older and one at 2.3 is not; equal versions have already returned, so not older means newer.
  const bool older = want_major > major || (want_major == major && want_minor > minor);
  const void* hwnd = reinterpret_cast<void*>(main_window_.load().id);
  if (older) {
    DeviceLog("[trace] %s need update\n", tag);
    if (!m.mENABLE_FORCE_UPDATE) return;
    const bool no_force = platform::FileExistsInCurrentDir("noForceUpdate.ini");
    DeviceLog("[trace] %s force update=%d noForceUpdate=%d\n", tag, 1, no_force ? 1 : 0);
    // The mere presence of noForceUpdate.ini in the current directory suppresses the update
    // message; its content is not read here.
    if (no_force) return;
    DeviceLog("[trace] %s PostMessage WM_NEED_FORCE_UPDATE hwnd=%p\n", tag, hwnd);
    PostToMain(WM_NEED_FORCE_UPDATE, 0, static_cast<platform::LPARAM>(epoch));
    return;
  }
  if (m.mNO_FW_NEWER_DIALOG) return;
  DeviceLog("[trace] %s fw is newer\n", tag);
  DeviceLog("[trace] %s PostMessage WM_DSP_FW_NEW hwnd=%p\n", tag, hwnd);
  PostToMain(WM_DSP_FW_NEW, 0, static_cast<platform::LPARAM>(epoch));
}

}  // namespace velmox::control
