// DeviceList, DeviceProfileCache and the process-wide session state.
#include "control/session_state.h"

#include <algorithm>

namespace velmox::control {

// Returns a copy made under the lock, so the caller can walk it while another thread replaces the
// list.
std::vector<ListedDevice> DeviceList::Snapshot() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

void DeviceList::Replace(std::vector<ListedDevice> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}

std::size_t DeviceList::size() const {
  std::lock_guard lock(mutex_);
  return devices_.size();
}

int DeviceList::IndexOfPath(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].path == path) return static_cast<int>(i);
  }
  return -1;
}

std::optional<ListedDevice> DeviceList::At(int index) const {
  std::lock_guard lock(mutex_);
  // The -1 that IndexOfPath gives for an unknown path ends here as nullopt, so the two calls can
  // be chained. The list may change between them unless the caller holds mutex() across both.
  if (index < 0 || static_cast<std::size_t>(index) >= devices_.size()) return std::nullopt;
  return devices_[static_cast<std::size_t>(index)];
}

DeviceSelection DeviceList::Selection() const {
  std::lock_guard lock(mutex_);
  return selection_;
}

void DeviceList::SetSelection(DeviceSelection selection) {
  std::lock_guard lock(mutex_);
  selection_ = std::move(selection);
}

void DeviceList::UpdateSelectionPath(const std::string& key, const std::string& path) {
  std::lock_guard lock(mutex_);
  // A late update for a unit no longer selected changes nothing, and the empty-key test keeps a
  // cleared selection from gaining a path. Key and nickname stay as they are.
  if (!selection_.key.empty() && selection_.key == key) selection_.path = path;
}

void DeviceProfileCache::Store(const std::string& key, const model::Profile& profile) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    entries_.emplace(key, profile);
  } else {
    it->second = profile;
  }
}

std::optional<model::Profile> DeviceProfileCache::Find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // The Profile is copied out before the lock is released; a reference could dangle after a Prune
  // or Clear.
  return it->second;
}

bool DeviceProfileCache::Contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return entries_.count(key) != 0;
}

std::vector<std::string> DeviceProfileCache::Prune(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> removed;
  // Keys are gathered first and erased afterwards, because erasing inside this loop would
  // invalidate its iterator. An empty list of keys removes every entry.
  for (const auto& [key, profile] : entries_) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) removed.push_back(key);
  }
  for (const std::string& key : removed) entries_.erase(key);
  return removed;
}

std::vector<std::string> DeviceProfileCache::Keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, profile] : entries_) keys.push_back(key);
  return keys;
}

void DeviceProfileCache::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

SessionGlobals& ProcessSession() {
  // Built on the first call; the language makes that initialisation happen once even when several
  // threads arrive together.
  static SessionGlobals session;
  return session;
}

}  // namespace velmox::control
