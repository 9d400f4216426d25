// The device registry and the model switch decisions.
#include "device/device_registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "device/device_log.h"
#include "device/worker_thread.h"
#include "model/model_config.h"

namespace velmox::device {
namespace {

// Remembers, per unit key, facts in a map guarded by mutex_, and turns them into model decisions.
// The deciding functions read a unit's reported firmware id, remembered model and pin, compare
// them with the model table and the current model, and may write a corrected model back.
// DecideProactiveModelSwitch and resolveSwModelIdxForDevice yield an index without changing the
// current model; changeModel carries a switch out. The registry's methods lock one call at a time,
// so a decision built from several calls is not one atomic step.
std::atomic<bool> g_model_changed{false};

// A switch to another skin between its decision and the new index: the
// worker's connect and the UI thread's handshake value may decide the same
// switch at once, and the window must be closed only once.
std::mutex g_switch_mutex;
// Guarded by g_switch_mutex; true from the decision for another skin until the new index is
// stored.
bool g_switching = false;

bool InTable(int index) {
  return index >= 0 && index < model::GetModelCount();
}

// The index is not checked here, so callers run InTable first.
std::int32_t FwOf(int index) {
  return model::ModelTable()[static_cast<std::size_t>(index)].mFwModelID;
}

std::int32_t CurrentFw() {
  return model::CurrentModel().mFwModelID;
}

}  // namespace

DeviceRegistry& DeviceRegistry::Instance() {
  static DeviceRegistry registry;
  return registry;
}

void DeviceRegistry::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

// An empty list clears the registry, since no entry's key can then be found in it.
void DeviceRegistry::Prune(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) {
    return std::find(keys.begin(), keys.end(), entry.first) == keys.end();
  });
}

// Gives -1 both for an unknown key and for an entry whose unit has reported nothing, so callers
// cannot tell the two apart.
std::int32_t DeviceRegistry::GetFwId(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  return it != entries_.end() ? it->second.fw_id : -1;
}

std::int32_t DeviceRegistry::GetSwModelIdx(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  return it != entries_.end() ? it->second.sw_model_idx : -1;
}

// Reads the entry itself rather than calling GetSwModelIdx, which would lock mutex_ a second time.
// An entry made by SetFwId alone still holds -1 and counts as no choice.
bool DeviceRegistry::HasSwModelIdx(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  return it != entries_.end() && it->second.sw_model_idx >= 0;
}

bool DeviceRegistry::IsPinned(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  return it != entries_.end() && it->second.pinned;
}

bool DeviceRegistry::Erase(const std::string& key) {
  if (key.empty()) return false;
  std::lock_guard lock(mutex_);
  return entries_.erase(key) > 0;
}

void DeviceRegistry::SetFwId(const std::string& key, std::int32_t fw_id) {
  if (key.empty()) return;
  std::lock_guard lock(mutex_);
  // A new entry starts with no model and no pin; an existing one keeps both.
  entries_[key].fw_id = fw_id;
}

void DeviceRegistry::SetSwModelIdx(const std::string& key, std::int32_t model_idx, bool pin) {
  if (key.empty()) return;
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[key];
  entry.sw_model_idx = model_idx;
  if (pin) entry.pinned = true;
}

void DeviceRegistry::SetPinned(const std::string& key, bool pinned) {
  if (key.empty()) return;
  std::lock_guard lock(mutex_);
  entries_[key].pinned = pinned;
}

// Three separate passes make a reported id outrank list order. With fw_id 7, a first unit that
// merely remembers a model of id 7 loses to a second unit that reported 7, so the result is 1.
int SelectDeviceIndexForFw(std::int32_t fw_id, const std::vector<ListedDevice>& devices,
                           bool allow_unreported) {
  if (devices.empty()) return -1;
  DeviceRegistry& registry = DeviceRegistry::Instance();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (registry.GetFwId(devices[i].key) == fw_id) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const int model = registry.GetSwModelIdx(devices[i].key);
    if (InTable(model) && FwOf(model) == fw_id) return static_cast<int>(i);
  }
  if (allow_unreported) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      // Also fits a unit without any registry entry, because GetFwId gives -1 for it too.
      if (registry.GetFwId(devices[i].key) == -1) return static_cast<int>(i);
    }
  }
  return -1;
}

bool NeedsModelSwitchForFw(const std::string& key, std::int32_t fw_id) {
  if (!key.empty() && DeviceRegistry::Instance().IsPinned(key)) return false;
  const int found = model::findModel(fw_id);
  if (found < 0) return false;
  // Both tests are needed when models share a firmware id. If models 2 and 4 both have id 9 and 4
  // is current, findModel may give 2, yet the unit already fits and no switch is called for.
  return found != model::GetCurrentModelIndex() && fw_id != CurrentFw();
}

int DecideProactiveModelSwitch(const std::string& key) {
  return DecideProactiveModelSwitch(key, model::IsMultiModelEnabled());
}

int DecideProactiveModelSwitch(const std::string& key, bool multi_model) {
  if (key.empty() || !multi_model) return -1;
  DeviceRegistry& registry = DeviceRegistry::Instance();
  const std::int32_t fw = registry.GetFwId(key);
  // A reported id that differs from the current model's goes first. A pin stops the switch here,
  // but a pinned unit that has reported nothing still gets its remembered model below.
  if (fw >= 0 && fw != CurrentFw()) {
    if (registry.IsPinned(key)) return -1;
    const int found = model::findModel(fw);
    if (found >= 0) {
      registry.SetSwModelIdx(key, found, false);
      DeviceLog("\tSwitch skin for device FW %d => model %d\n", fw, found);
      return found;
    }
  }
  // Reached when the id is unreported, equals the current one, or belongs to no model. Without a
  // remembered model there is nothing to restore.
  if (!registry.HasSwModelIdx(key)) return -1;
  if (fw >= 0 && fw == CurrentFw()) {
    DeviceLog("\tSame FW ID (%d), skipping proactive model switch\n", fw);
    return -1;
  }
  int index;
  if (fw == -1) {
    index = registry.GetSwModelIdx(key);
    DeviceLog("\tRestore model from cache: %d\n", index);
  } else {
    // No model has this id, so the resolver finds no correction and hands back the remembered
    // index.
    index = resolveSwModelIdxForDevice(key, fw);
    DeviceLog("\tRestore model from policy: %d\n", index);
  }
  // The upper bound is not tested here; changeModel turns down an index outside the table.
  return index >= 0 && index != model::GetCurrentModelIndex() ? index : -1;
}

int resolveSwModelIdxForDevice(const std::string& key, std::int32_t fw_id) {
  const int current = model::GetCurrentModelIndex();
  // Without a reported id there is nothing to compare, so the registry stays untouched.
  if (fw_id < 0) return current;
  DeviceRegistry& registry = DeviceRegistry::Instance();
  int m = -1;
  if (!key.empty() && registry.HasSwModelIdx(key)) {
    m = registry.GetSwModelIdx(key);
    if (fw_id != CurrentFw()) {
      if (InTable(m) && FwOf(m) != fw_id && !registry.IsPinned(key)) {
        const int corrected = model::findModel(fw_id);
        if (corrected >= 0) {
          registry.SetSwModelIdx(key, corrected, false);
          DeviceLog("resolveSwModelIdxForDevice: stale map corrected to %d for fw %d\n", corrected,
                    fw_id);
          m = corrected;
        }
      }
    } else if (m != current && (!InTable(m) || FwOf(m) != fw_id)) {
      // The current model has the unit's id and the remembered one does not, so the current one
      // replaces it. A remembered model with the same id is kept: with current 2, remembered 5 and
      // both of id 9, the result is 5.
      registry.SetSwModelIdx(key, current, false);
      DeviceLog("resolveSwModelIdxForDevice: use modelIndex %d (skin matches device fw %d)\n",
                current, fw_id);
      m = current;
    }
  } else {
    m = model::findModel(fw_id);
    // An id that no model has is not remembered, and the caller gets the current index.
    if (m >= 0 && !key.empty()) registry.SetSwModelIdx(key, m, false);
  }
  return m >= 0 ? m : current;
}

bool ModelChangedFlag() {
  return g_model_changed.load();
}
void SetModelChangedFlag(bool changed) {
  g_model_changed.store(changed);
}

bool changeModel(int index, platform::HWND window) {
  {
    std::lock_guard lock(g_switch_mutex);
    // A switch under way rebuilds the window already: the caller stops as
    // for its own switch, and no second WM_CLOSE is posted.
    if (g_switching) return true;
    const int current = model::GetCurrentModelIndex();
    if (!InTable(index) || index == current) return false;
    DeviceLog("changeModel %d => %d\n", current, index);
    const auto& table = model::ModelTable();
    const char16_t* from = table[static_cast<std::size_t>(current)].mSkinPath;
    const char16_t* to = table[static_cast<std::size_t>(index)].mSkinPath;
    // Compares the path text, not the pointers, as two table rows may hold equal paths at
    // different addresses.
    if (std::u16string_view(from) == std::u16string_view(to)) {
      model::SetCurrentModelIndex(index);
      return false;
    }
    // Set before the lock is released, so a second caller returns at the check above instead of
    // closing the window again.
    g_switching = true;
  }
  // Outside the lock: the invalidation waits for workers that apply a result,
  // and such a worker may be calling here itself.
  DeviceLog("PostMessage WM_CLOSE with 1\n");
  // Must precede the post: the window's thread may handle WM_CLOSE at once, and the flag is read
  // after the window has closed.
  SetModelChangedFlag(true);
  InvalidateWorkerEpoch();
  platform::PostMessage(window, platform::WM_CLOSE, 1, 0);
  // Index and g_switching change under one lock. A later call for the same model therefore meets
  // either the running switch (true) or the index already current (false).
  std::lock_guard lock(g_switch_mutex);
  model::SetCurrentModelIndex(index);
  g_switching = false;
  return true;
}

}  // namespace velmox::device
