// Factory-reset recovery state: beginning, cancelling and finishing a
// recovery, whether it still belongs to the selected unit, the plug events
// deferred while it runs and the messages to the window that asked for it.
//
// The recovery is bound to the unit's stable device key: after the reset the
// unit comes back on another HID node, and the key finds it there.
//
// Lock order: recovery_lock_, then the worker mutex (WorkerEpochGuard), then
// the Profile cache. The Profile itself is only touched on the UI thread: a
// commit from a worker is a closure posted behind the values the read posted.
#include <memory>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "device/device_registry.h"
#include "device/worker_thread.h"
#include "model/model_config.h"

namespace velmox::control {

using device::DeviceLog;

namespace {

// Compares the firmware id bound at the start of the recovery with the one the registry now holds
// for the key. -1 on either side means not known and matches anything, so a unit not yet
// identified after its reset is still accepted: bound 12 against -1 is true, 12 against 14 is
// false.
bool FwMatches(std::int32_t bound, const std::string& key) {
  const std::int32_t registered = device::DeviceRegistry::Instance().GetFwId(key);
  return bound == -1 || registered == -1 || bound == registered;
}

}  // namespace

// ---- state queries ---------------------------------------------------------------------

bool EqualizerManager::IsRecoveryDeviceContextCurrent(const std::string& key,
                                                      const std::string& path) {
  // FinishFactoryResetRecovery calls this while it already holds recovery_lock_, so the lock must
  // stay recursive.
  std::lock_guard lock(recovery_lock_);
  // An empty bound path refuses the context too, although the path is not compared further down: a
  // recovery begun with no unit selected never matches.
  if (!recovery_pending_.load() || bound_device_key.empty() || bound_device_path.empty()) {
    return false;
  }
  // The key names the unit whatever node it came back on; the path is only
  // compared when no key could tell the units apart.
  if (key != bound_device_key) return false;
  (void)path;
  return FwMatches(bound_fw_id, bound_device_key);
}

// Tells a worker whether the snapshot it took from CreateRecoveryContext still holds. The path is
// compared here, unlike in the check by key alone, so a context that carries the old HID path
// stops being current once the selection shows the unit on another one.
bool EqualizerManager::IsRecoveryContextCurrent(const FactoryResetRecoveryContext& context) {
  if (!device::IsWorkerEpochCurrent(context.epoch)) return false;
  const DeviceSelection selected = session_.devices.Selection();
  if (selected.key != context.key || selected.path != context.path) return false;
  // The generation separates two recoveries of the same unit, which key and path cannot tell
  // apart.
  if (recovery_generation_.load() != context.generation) return false;
  return IsRecoveryDeviceContextCurrent(selected.key, selected.path);
}

// ---- begin, cancel, finish -----------------------------------------------------------------

std::int32_t EqualizerManager::BeginFactoryResetRecovery() {
  {
    // This first look only avoids stopping the firmware probe for a duplicate request. The lock is
    // released again before the wait below, so the wait cannot block others that need it.
    std::lock_guard lock(recovery_lock_);
    if (recovery_active_.load()) {
      DeviceLog("[factory-reset] ignore duplicate recovery request\n");
      return 0;
    }
  }
  CancelFwProbeAndWait();
  std::int32_t generation = 0;
  std::string key, path, vehicle;
  std::int32_t fw = -1;
  std::array<std::uint8_t, 4> a2b{};
  for (;;) {
    // The lock was free during the wait, so another caller may have begun a recovery meanwhile.
    // The active flag is therefore tested again, under the same lock that later sets it.
    std::lock_guard lock(recovery_lock_);
    if (recovery_active_.load()) {
      DeviceLog("[factory-reset] ignore duplicate recovery request\n");
      return 0;
    }
    const std::uint32_t epoch = device::CurrentWorkerEpoch();
    device::WorkerEpochGuard guard(epoch);
    // The guard is false when the epoch moved between reading it and taking the worker mutex.
    // Going round again releases both locks and retries with the new epoch.
    if (!guard) continue;
    recovery_active_.store(1);
    // The returned number is the one just stored: a counter at 4 becomes 5 and 5 is returned. 0 is
    // left for a refused request, and cancel and finish read it as "whichever recovery is
    // current".
    generation = recovery_generation_.fetch_add(1) + 1;
    const DeviceSelection selected = session_.devices.Selection();
    // The key and path are stored for the later checks and also copied to locals, so the logging
    // after the loop reads no shared state without the lock.
    bound_device_key = key = selected.key;
    bound_device_path = path = selected.path;
    fw = device::DeviceRegistry::Instance().GetFwId(key);
    // When the registry does not know the unit, the id of the loaded Profile is used. If that is
    // negative as well, fw stays -1 and FwMatches accepts any model. The direct read of profile_
    // ties this method to the UI thread.
    if (fw == -1 && profile_.fwModelId >= 0) fw = profile_.fwModelId;
    bound_fw_id = fw;
    RenewWorkerEpoch();
    // Must follow RenewWorkerEpoch: contexts made for this recovery carry the new epoch, while
    // work started under the previous one no longer passes the epoch checks.
    recovery_epoch_.store(worker_epoch());
    // The A2B choice is saved before the reset wipes it from the unit; SyncA2bAfterFactoryReset
    // writes it back. An empty vehicle id is saved as "custom", so there is a name to restore.
    preserved_a2b_vehicle = vehicle = profile_.GetA2bVehicleId();
    if (preserved_a2b_vehicle.empty()) preserved_a2b_vehicle = vehicle = "custom";
    // The order system, subtype, valid, high-level switch is relied on by
    // SyncA2bAfterFactoryReset, which unpacks the array by index.
    preserved_a2b = a2b = {profile_.a2bSystemType, profile_.a2bSubtype, profile_.a2bCtrlValid,
                           profile_.hiLevel16ChSwitch};
    recovery_pending_.store(1);
    // Plug events counted before this recovery are dropped, so only those that arrive while it
    // runs are replayed at its end.
    deferred_device_event_.store(0);
    break;
  }
  DeviceLog("[factory-reset] bind device=%s path=%s fw=%d generation=%ld\n", key.c_str(),
            path.c_str(), fw, static_cast<long>(generation));
  CancelFwProbe();
  ClearLocalAuthCache();
  DeviceLog(
      "[factory-reset] preserve vehicle=%s system=0x%02x subtype=0x%02x valid=%d "
      "hi_level_16ch=%d\n",
      vehicle.c_str(), a2b[0], a2b[1], a2b[2], a2b[3]);
  DeviceLog("[factory-reset] begin generation=%ld\n", static_cast<long>(generation));
  return generation;
}

// Takes the epoch, generation and binding under one lock, so a worker cannot get the key of one
// recovery with the generation of another. Without an active recovery there is no context.
std::optional<FactoryResetRecoveryContext> EqualizerManager::CreateRecoveryContext() {
  std::lock_guard lock(recovery_lock_);
  if (!recovery_active_.load()) return std::nullopt;
  return FactoryResetRecoveryContext{recovery_epoch_.load(), recovery_generation_.load(),
                                     bound_device_key, bound_device_path, bound_fw_id};
}

void EqualizerManager::CancelFactoryResetRecovery(bool preserve_pending, std::int32_t generation) {
  std::lock_guard lock(recovery_lock_);
  const std::int32_t current = recovery_generation_.load();
  // A late cancel from an earlier recovery must not stop the current one: generation 3 is ignored
  // while 4 is current. 0 skips the test.
  if (generation != 0 && generation != current) {
    DeviceLog("[factory-reset] ignore stale cancel generation=%ld current=%ld\n",
              static_cast<long>(generation), static_cast<long>(current));
    return;
  }
  // Pending and active are separate. With pending kept, IsRecoveryDeviceContextCurrent can still
  // accept the bound unit after the cancel, while clearing active lets a new recovery begin and
  // deferred plug events be handled.
  if (!preserve_pending) recovery_pending_.store(0);
  recovery_active_.store(0);
  DeviceLog(
      "[factory-reset] recovery cancelled because its device context is stale "
      "preserve_pending=%d\n",
      preserve_pending ? 1 : 0);
}

// Ends the recovery and, on success, has the fresh Profile cached under the bound key. A false
// return leaves both flags as they were, so the recovery is still active and the caller has to
// finish or cancel it.
bool EqualizerManager::FinishFactoryResetRecovery(bool success, std::int32_t generation) {
  std::lock_guard lock(recovery_lock_);
  const std::int32_t current = recovery_generation_.load();
  if (generation != 0 && generation != current) {
    DeviceLog("[factory-reset] ignore stale finish generation=%ld current=%ld\n",
              static_cast<long>(generation), static_cast<long>(current));
    return false;
  }
  if (success) {
    const DeviceSelection selected = session_.devices.Selection();
    if (!IsRecoveryDeviceContextCurrent(selected.key, selected.path)) {
      DeviceLog("[factory-reset] reject success for another device context device=%s path=%s\n",
                selected.key.c_str(), selected.path.c_str());
      return false;
    }
    // The Profile takes its firmware id from the handshake, so a worker can
    // refuse another model's settings before it hands the commit over.
    const std::int32_t handshake_fw = link_->GetHandshakeState().model;
    // A worker may not read profile_, so it compares the handshake's model instead. On the UI
    // thread this test is skipped, since the commit runs at once and tests the Profile itself. A
    // negative id on either side counts as not known and does not refuse.
    if (!IsUiThread() && bound_fw_id >= 0 && handshake_fw >= 0 && handshake_fw != bound_fw_id) {
      DeviceLog("[factory-reset] reject cache commit profileFw=%d boundFw=%d\n", handshake_fw,
                bound_fw_id);
      return false;
    }
    // The closure holds copies of the key, id and vehicle, because a later recovery may rebind the
    // members before it runs.
    if (!bound_device_key.empty()) {
      // The commit runs on the UI thread behind every value the read posted,
      // so the cached copy is the unit's fresh state.
      auto commit = [this, key = bound_device_key, bound = bound_fw_id,
                     vehicle = preserved_a2b_vehicle, generation] {
        // Tested when the closure runs, not when it is posted: a recovery begun in between has
        // raised the generation, and its half-read Profile must not be stored under this key.
        if (recovery_generation_.load() != generation || profile_.fwModelId < 0) return;
        if (bound >= 0 && bound != profile_.fwModelId) {
          DeviceLog("[factory-reset] reject cache commit profileFw=%d boundFw=%d\n",
                    profile_.fwModelId, bound);
          return;
        }
        // The Bluetooth version is blanked in a copy, so the cache holds none while the live
        // Profile keeps its own.
        auto copy = std::make_unique<model::Profile>(profile_);
        copy->btVerValid = 0;
        copy->btVer[0] = copy->btVer[1] = copy->btVer[2] = -1;
        session_.profile_cache.Store(key, *copy);
        DeviceLog("[factory-reset] update profile cache device=%s vehicle=%s model=%d\n",
                  key.c_str(), vehicle.c_str(), copy->fwModelId);
      };
      if (IsUiThread()) {
        commit();
      } else {
        PostToUi(0, std::move(commit));
      }
    }
    // Reached on success only. A failed finish leaves pending set, so the binding can still be
    // matched afterwards.
    recovery_pending_.store(0);
  }
  recovery_active_.store(0);
  DeviceLog("[factory-reset] recovery finished success=%d pending=%d\n", success ? 1 : 0,
            recovery_pending_.load());
  return true;
}

// ---- A2B state after the reset ---------------------------------------------------------------

bool EqualizerManager::SyncA2bAfterFactoryReset(std::uint32_t /*epoch*/) {
  if (!IsFactoryResetRecoveryPending()) {
    DeviceLog("[factory-reset] skip A2B mixer sync: recovery is not pending\n");
    return false;
  }
  const DeviceSelection selected = session_.devices.Selection();
  if (!IsRecoveryDeviceContextCurrent(selected.key, selected.path)) {
    DeviceLog("[factory-reset] skip A2B mixer sync: device context changed\n");
    return false;
  }
  const model::ModelConfig& m = model::CurrentModel();
  if (m.mA2B_INPUT_CHANNEL_NUMBER <= 0) {
    DeviceLog("[factory-reset] skip A2B vehicle/mixer sync: non-A2B model\n");
    // A model without A2B inputs has nothing to restore, which counts as success, so the caller's
    // recovery can go on.
    return true;
  }
  if (!link_->IsDeviceOpen() || !link_->IsApplicationModeConfirmed()) {
    DeviceLog("[factory-reset] skip A2B mixer sync: device is not in normal mode\n");
    return false;
  }
  std::string vehicle;
  std::array<std::uint8_t, 4> a2b{};
  {
    // The saved values are copied out so that the lock is not held during the device writes below.
    std::lock_guard lock(recovery_lock_);
    vehicle = preserved_a2b_vehicle;
    a2b = preserved_a2b;
  }
  const std::uint8_t system = a2b[0], subtype = a2b[1], valid = a2b[2], hi_level = a2b[3];
  constexpr bool kDirect = true;
  if (valid) link_->A2B_Ctrl_Select(subtype, kDirect);
  if (m.mSUPPORT_HI_LEVEL_16CH_SWITCH) link_->Hi_Level_16Ch_Switch_Ctrl(hi_level, kDirect);
  // The link's block is read, changed in three fields and stored back, which keeps its other
  // fields.
  device::A2BBlock block = link_->GetA2BBlock();
  block.valid = valid != 0;
  block.system = system;
  block.subtype = subtype;
  static_cast<device::DeviceCommands&>(*link_).StoreA2BBlock(block);

  // The vehicle's A2B mixer depends on the vehicle and the model only, so a
  // scratch Profile gives what the current one will hold once the UI thread
  // applied the same vehicle (posted behind the read's values).
  auto scratch = std::make_unique<model::Profile>();
  scratch->SetA2bVehicle(vehicle.c_str(), system, subtype, valid, true);
  // Captures by value, since the locals are gone by the time the UI thread runs it. The model is
  // looked up again there.
  PostToUi(0, [this, vehicle, system, subtype, valid, hi_level] {
    profile_.SetA2bVehicle(vehicle.c_str(), system, subtype, valid, true);
    if (model::CurrentModel().mSUPPORT_HI_LEVEL_16CH_SWITCH) profile_.hiLevel16ChSwitch = hi_level;
  });
  // Clamped to the channels a Profile has room for. With 8 outputs the request covers channels 0
  // to 7 and carries 8 masks; with none it is left out.
  const int outputs = std::clamp(m.mOUT_CHANNEL_NUMBER, 0, model::kMaxOutChannels);
  if (outputs > 0) {
    std::vector<std::uint32_t> masks(static_cast<std::size_t>(outputs));
    for (int o = 0; o < outputs; ++o) {
      masks[static_cast<std::size_t>(o)] =
          static_cast<std::uint32_t>(scratch->inputs[model::kSourceA2b][o]);
    }
    link_->Mix_Ch_Ctrl(0, model::kSourceA2b, 0, outputs - 1, masks, kDirect);
  }
  if (m.mENABLE_INPUT_MIXER) SendInputMixWithPreToMCU(*scratch, model::kSourceA2b, 0);
  DeviceLog("[factory-reset] A2B mixer sent vehicle=%s slots=%d\n", vehicle.c_str(),
            scratch->GetMixerInputCount(model::kSourceA2b));
  // Asks for the link state after the sends, so a unit unplugged midway gives false.
  return link_->IsDeviceOpen() && link_->IsApplicationModeConfirmed();
}

// ---- messages ------------------------------------------------------------------------------

bool EqualizerManager::PostToRecoveryWindow(platform::UINT message, platform::WPARAM wparam,
                                            platform::LPARAM lparam) {
  // The handle is loaded once, so the window that is tested is also the one posted to, even if the
  // member changes in between.
  const platform::HWND window = recovery_window_.load();
  if (!window || !platform::IsWindow(window)) return false;
  return platform::PostMessage(window, message, wparam, lparam);
}

void EqualizerManager::PostDeferredDeviceEvent() {
  // Does nothing while a recovery runs, so call it after the active flag is cleared. The count is
  // not reset here but when the message is processed.
  if (recovery_active_.load() || !deferred_device_event_.load() || !main_window()) return;
  PostToMain(WM_DEFERRED_DEVICE_EVENT, 0,
             static_cast<platform::LPARAM>(recovery_generation_.load()));
}

void EqualizerManager::ProcessDeferredDeviceEvent(std::int32_t generation) {
  const std::int32_t current = recovery_generation_.load();
  if (generation != 0 && generation != current) {
    DeviceLog("[factory-reset] ignore stale deferred device event generation=%ld current=%ld\n",
              static_cast<long>(generation), static_cast<long>(current));
    return;
  }
  // Returns before the count is taken, so an event that meets a new recovery stays queued until
  // that one ends.
  if (recovery_active_.load()) return;
  // Reads and clears the count in one step. Three queued events cause a single refresh that logs
  // 3, and a second message for them finds 0 and stops.
  const int queued = deferred_device_event_.exchange(0);
  if (!queued) {
    DeviceLog("[factory-reset] skip duplicate deferred device event\n");
    return;
  }
  DeviceLog("[factory-reset] process deferred device event queued=%ld\n",
            static_cast<long>(queued));
  // The list must be fresh before the selection is looked up in it, or an unplugged unit would
  // still be found.
  UpdateDeviceList();
  if (IsSelectedDeviceInList()) {
    UpdateSelectDeviceIndex();
    if (!link_->IsDeviceOpen()) ConnectDSP(false);
  } else {
    // The selected unit is gone, so the first one listed takes its place. With an empty list the
    // selection stays empty and no connection is tried.
    SelectFirstDevice();
    if (!session_.devices.Selection().empty()) ConnectDSP(false);
  }
}

}  // namespace velmox::control
