// The generic value store.
#include "emulator/state_store.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "emulator/store_watch.h"

namespace velmox::emulator {
namespace {

// The watched stores (tests only; none in the program).
struct Watches {
  std::mutex mutex;
  std::map<const StateStore*, StoreWatcher> by_store;
  // Lets Set skip the mutex while no store is watched; WatchStore updates it under the mutex after
  // each change to the map.
  std::atomic<bool> any{false};
};
Watches& TheWatches() {
  static Watches watches;
  return watches;
}

}  // namespace

void WatchStore(const StateStore& store, StoreWatcher watcher) {
  Watches& w = TheWatches();
  std::lock_guard lock(w.mutex);
  if (watcher) {
    w.by_store[&store] = std::move(watcher);
  } else {
    w.by_store.erase(&store);
  }
  w.any = !w.by_store.empty();
}

std::optional<double> StateStore::Find(const ValueKey& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

double StateStore::Get(const ValueKey& key, double fallback) const {
  return Find(key).value_or(fallback);
}

void StateStore::Set(const ValueKey& key, double value) {
  if (Watches& w = TheWatches(); w.any) {
    // The watcher is copied out and called after w.mutex is released, so it can itself call
    // WatchStore without locking that mutex twice.
    StoreWatcher watcher;
    {
      std::lock_guard lock(w.mutex);
      if (auto it = w.by_store.find(this); it != w.by_store.end()) watcher = it->second;
    }
    // This must come before the assignment below, since Find(key) has to yield the old value.
    if (watcher) watcher(key, Find(key), value);
  }
  values_[key] = value;
}

void StateStore::Erase(const ValueKey& key) {
  values_.erase(key);
}

void StateStore::CopyScene(std::uint8_t from, std::uint8_t to) {
  // Without this return, ClearScene(to) would erase the source scene before it was copied.
  if (from == to) return;
  ClearScene(to);
  // Copies are gathered first and stored afterwards, so the loop does not walk a map that it is
  // growing.
  std::vector<std::pair<ValueKey, double>> copies;
  for (const auto& [key, value] : values_) {
    if (key.scene != from) continue;
    ValueKey copy = key;
    copy.scene = to;
    copies.emplace_back(copy, value);
  }
  for (const auto& [key, value] : copies) values_[key] = value;
}

void StateStore::ClearScene(std::uint8_t scene) {
  std::erase_if(values_, [scene](const auto& entry) { return entry.first.scene == scene; });
}

void StateStore::Clear() {
  values_.clear();
}

}  // namespace velmox::emulator
