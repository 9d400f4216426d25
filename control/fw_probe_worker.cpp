// The firmware-model probe worker: asks every plugged unit the registry does
// not know yet for its firmware model id (the connected unit through its
// handshake, the others on their own HID handle). A process-wide generation
// cancels a running probe cheaply.
#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "device/device_log.h"
#include "device/device_registry.h"
#include "device/fw_probe.h"
#include "device/worker_thread.h"

namespace velmox::control {

using device::DeviceLog;

// Fills in missing firmware model ids on a worker thread. StartFwProbe takes a new generation and
// hands it, with the worker epoch, to ProbeDeviceFwModelsThread, which walks a snapshot of the
// device list and writes its findings through CommitProbedFw. A newer generation, from a restart
// or a cancel, stops an older probe and takes away its right to write. The generation is raised
// under the mutex that CommitProbedFw holds, so no stale result can land once a cancel has
// returned.
std::int32_t EqualizerManager::NextFwProbeGeneration() {
  std::lock_guard lock(session_.probe_generation_mutex);
  return session_.probe_generation.fetch_add(1) + 1;
}

std::int32_t EqualizerManager::CurrentFwProbeGeneration() const {
  // Read without the mutex, which suits frequent polling. The answer may be outdated at once, so
  // CommitProbedFw compares again under the lock.
  return session_.probe_generation.load();
}

void EqualizerManager::CancelFwProbe() {
  const std::int32_t g = NextFwProbeGeneration();
  DeviceLog("[fw-probe] cancel generation=%ld\n", static_cast<long>(g));
}

void EqualizerManager::CancelFwProbeAndWait() {
  CancelFwProbe();
  // The cancel has to come first, so that a running probe has a reason to end. Taking the lock and
  // releasing it at once is purely a wait for its current holder.
  device::LockFwProbe();
  device::UnlockFwProbe();
}

void EqualizerManager::StartFwProbe() {
  if (IsFactoryResetRecoveryActive()) return;
  if (force_update_pending.load() || update_active.load()) {
    CancelFwProbe();
    DeviceLog("[fw-probe] skip while firmware update is active\n");
    return;
  }
  if (IsUpgradeStageActive()) return;
  const std::int32_t generation = NextFwProbeGeneration();
  const std::uint32_t epoch = worker_epoch();
  StartWorker([this, epoch, generation] { ProbeDeviceFwModelsThread(epoch, generation); });
}

bool EqualizerManager::CommitProbedFw(std::int32_t generation, const std::string& key,
                                      std::int32_t fw) {
  std::lock_guard lock(session_.probe_generation_mutex);
  if (session_.probe_generation.load() != generation) return false;
  device::DeviceRegistry::Instance().SetFwId(key, fw);
  return true;
}

void EqualizerManager::ProbeDeviceFwModelsThread(std::uint32_t epoch, std::int32_t generation) {
  if (!device::IsWorkerEpochCurrent(epoch)) return;
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] block FW probe while recovery is active\n");
    return;
  }
  // The loop works on this copy, so units plugged or unplugged meanwhile do not disturb it.
  const std::vector<ListedDevice> devices = session_.devices.Snapshot();
  if (IsFactoryResetRecoveryActive()) return;
  DeviceLog("ProbeDeviceFwModelsThread start gen=%ld devices=%u\n", static_cast<long>(generation),
            static_cast<unsigned>(devices.size()));
  auto& registry = device::DeviceRegistry::Instance();
  const auto stopped = [&] {
    return CurrentFwProbeGeneration() != generation || !device::IsWorkerEpochCurrent(epoch) ||
           IsFactoryResetRecoveryActive() || force_update_pending.load() || update_active.load() ||
           workers_.stopping();
  };
  for (const ListedDevice& entry : devices) {
    if (stopped()) break;
    // An id of 0 counts as known; a negative one means the registry has none yet.
    if (entry.key.empty() || registry.GetFwId(entry.key) >= 0) continue;
    std::string open_path;
    std::int32_t session = -1;
    const bool open = link_->GetDevicePath(open_path, session);
    if (open && (open_path.empty() || open_path == entry.path)) {
      const device::HandshakeState s = link_->GetHandshakeState();
      if (link_->IsHandshakeCurrent(s) && s.valid && s.mode == device::kModeApplication &&
          s.model >= 0) {
        if (!CommitProbedFw(generation, entry.key, s.model)) break;
        DeviceLog("ProbeFw: active %s fw=%d\n", entry.key, s.model);
      } else {
        DeviceLog(
            "ProbeFw: skip selected path while main connection is not application-ready "
            "path=%s\n",
            entry.path);
      }
      // Ready or not, the connected unit stops here and is not opened a second time on its own
      // handle.
      continue;
    }
    // Another unit never receives the connected unit's login value: a unit
    // that wants a password answers in password mode and is skipped.
    std::int32_t fw = -1;
    const bool ok = device::ProbeFwModelId(entry.path, 0, fw, &session_.probe_generation,
                                           generation, &backend_);
    // The probe above can outlast a cancel or the start of an update, so its result is dropped if
    // anything changed meanwhile. A failed probe merely moves on to the next unit.
    if (stopped()) break;
    if (ok && fw >= 0 && !CommitProbedFw(generation, entry.key, fw)) break;
  }
  DeviceLog("ProbeDeviceFwModelsThread end gen=%ld\n", static_cast<long>(generation));
}

}  // namespace velmox::control
