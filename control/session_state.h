// The state of the device session that outlives one main window (a model
// reload builds a new window and a new controller; the device list, the
// selection and the per-device Profile cache stay): one instance per process,
// or one per test.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/lock_order.h"
#include "model/profile.h"

namespace velmox::control {

// One plugged unit. The key is stable (serial number, else USB port path);
// the path is the HID node it had when the list was built.
struct ListedDevice {
  std::string key;       // UTF-8
  std::string nickname;  // UTF-8
  std::string path;
};

// The selected unit; an empty path means no selection.
struct DeviceSelection {
  std::string key;
  std::string nickname;
  std::string path;
  bool empty() const { return path.empty(); }
};

// The enumerated units and the selection. Every access holds the list mutex,
// so workers copy consistent snapshots.
class DeviceList {
 public:
  std::vector<ListedDevice> Snapshot() const;
  void Replace(std::vector<ListedDevice> devices);
  std::size_t size() const;
  // Index of the entry with this path (exact), -1 when none.
  int IndexOfPath(const std::string& path) const;
  std::optional<ListedDevice> At(int index) const;

  DeviceSelection Selection() const;
  void SetSelection(DeviceSelection selection);
  void ClearSelection() { SetSelection({}); }
  // The selection's path follows the unit to a new node (same key).
  void UpdateSelectionPath(const std::string& key, const std::string& path);

  // Held by UpdateDeviceList around the rebuild and the pruning, and by the
  // probe while it copies the list. Recursive: the accessors above take it too.
  RankedMutex<std::recursive_mutex>& mutex() const { return mutex_; }

 private:
  mutable RankedMutex<std::recursive_mutex> mutex_{LockRank::kDeviceList};
  std::vector<ListedDevice> devices_;
  DeviceSelection selection_;
};

// The last Profile of every unit talked to in this run, by device key.
class DeviceProfileCache {
 public:
  void Store(const std::string& key, const model::Profile& profile);
  std::optional<model::Profile> Find(const std::string& key) const;
  bool Contains(const std::string& key) const;
  // Runs `change` on the entry of `key` under the cache mutex; with `create`
  // a default Profile is inserted when there is none. False when there was
  // no entry and none was created.
  template <class F>
  bool Update(const std::string& key, bool create, F&& change) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      if (!create) return false;
      it = entries_.emplace(key, model::Profile()).first;
    }
    change(it->second);
    return true;
  }
  // Removes every entry whose key is not listed; returns the removed keys.
  std::vector<std::string> Prune(const std::vector<std::string>& keys);
  std::vector<std::string> Keys() const;
  void Clear();

 private:
  mutable RankedMutex<std::mutex> mutex_{LockRank::kProfileCache};
  std::map<std::string, model::Profile> entries_;
};

// Process-wide session state.
struct SessionGlobals {
  DeviceList devices;
  DeviceProfileCache profile_cache;
  // Firmware-model probe generation (changed under probe_generation_mutex).
  std::atomic<std::int32_t> probe_generation{0};
  RankedMutex<std::mutex> probe_generation_mutex{LockRank::kProbeGeneration};
  // The key of the open unit that was just unplugged (unplug message).
  RankedMutex<std::mutex> unplugged_mutex{LockRank::kUnplugged};
  std::string unplugged_key;
};

SessionGlobals& ProcessSession();

}  // namespace velmox::control
