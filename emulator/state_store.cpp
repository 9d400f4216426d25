// The generic value store.
#include "emulator/state_store.h"

#include <vector>

namespace velmox::emulator {

std::optional<double> StateStore::Find(const ValueKey& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

double StateStore::Get(const ValueKey& key, double fallback) const {
  return Find(key).value_or(fallback);
}

void StateStore::Set(const ValueKey& key, double value) {
  values_[key] = value;
}

void StateStore::Erase(const ValueKey& key) {
  values_.erase(key);
}

void StateStore::CopyScene(std::uint8_t from, std::uint8_t to) {
  if (from == to) return;
  ClearScene(to);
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
