// Lets a test follow every value a unit's store takes, in order, where the
// state alone shows only the last one: what each frame wrote.
#pragma once

#include <functional>
#include <optional>

#include "emulator/state_store.h"

namespace velmox::emulator {

// Told of a value the store takes, with the value it replaces (none: never
// set), before the store holds it; called while the unit's lock is held.
using StoreWatcher =
    std::function<void(const ValueKey& key, std::optional<double> before, double after)>;

// Watches `store` with `watcher` (an empty one ends the watch).
void WatchStore(const StateStore& store, StoreWatcher watcher);

}  // namespace velmox::emulator
