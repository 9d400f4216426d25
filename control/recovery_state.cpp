// Factory-reset recovery state as the connect and read flows see it: whether
// a recovery's unit is the one being read, the pending A2B restore and the
// plug event deferred while a recovery ran. The recovery itself (its start,
// its thread and its end) builds on these.
#include "control/equalizer_manager.h"
#include "device/device_log.h"

namespace velmox::control {

bool EqualizerManager::IsRecoveryDeviceContextCurrent(const std::string& key,
                                                      const std::string& path) {
  std::lock_guard lock(recovery_lock_);
  if (bound_device_key.empty()) return false;
  // The key names the unit; its node may have changed with the reset.
  return key == bound_device_key || (!path.empty() && path == bound_device_path);
}

bool EqualizerManager::SyncA2bAfterFactoryReset(std::uint32_t /*epoch*/) {
  // Without a recovery that preserved A2B settings there is nothing to restore.
  return true;
}

bool EqualizerManager::FinishFactoryResetRecovery(bool /*success*/, std::int32_t generation) {
  std::lock_guard lock(recovery_lock_);
  if (recovery_generation_.load() != generation || !recovery_pending_.load()) return false;
  recovery_pending_.store(0);
  recovery_active_.store(0);
  return true;
}

void EqualizerManager::PostDeferredDeviceEvent() {
  if (deferred_device_event_.exchange(0) != 0) {
    PostToMain(WM_DEFERRED_DEVICE_EVENT, 0, static_cast<platform::LPARAM>(worker_epoch()));
  }
}

}  // namespace velmox::control
