// The emulated USB bus.
#include "emulator/emulated_bus.h"

#include "hid/device_change.h"
#include "hid/hid_paths.h"
#include "platform/worker_guard.h"

namespace velmox::emulator {

EmulatedBus::EmulatedBus(PlugNotifier notifier) : notifier_(std::move(notifier)) {}

// The lock is released before the join, because the restart thread needs mutex_ to see stopping_
// and leave its loop.
EmulatedBus::~EmulatedBus() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Slot& slot : slots_) slot.unit->SetListener(nullptr);
  }
  restarts_changed_.notify_all();
  if (restart_thread_.joinable()) restart_thread_.join();
}

VirtualAmplifier& EmulatedBus::Add(AmplifierConfig config) {
  VirtualAmplifier* unit;
  {
    std::lock_guard lock(mutex_);
    auto owned = std::make_unique<VirtualAmplifier>(std::move(config));
    unit = owned.get();
    // The unit starts detached with node 0, the state Plug expects; otherwise Plug would return
    // without announcing it. The slot owns the unit through a pointer, so the returned reference
    // stays good when slots_ grows.
    unit->Detach();
    unit->SetListener(this);
    slots_.push_back({std::move(owned), 0});
  }
  Plug(*unit);
  return *unit;
}

void EmulatedBus::Plug(VirtualAmplifier& unit) {
  std::lock_guard lock(mutex_);
  Slot* slot = SlotOf(unit);
  if (!slot || slot->node != 0) return;
  // Every arrival takes a new number, so a unit plugged in again has a different path from before.
  // The notifier runs with mutex_ held, so other threads calling the bus wait until it returns.
  slot->node = ++next_node_;
  unit.Attach();
  Notify(hid::DBT_DEVICEARRIVAL, PathLocked(*slot));
}

void EmulatedBus::Unplug(VirtualAmplifier& unit) {
  std::lock_guard lock(mutex_);
  // This comes before the node check because a restarting unit already has node 0, and its pending
  // return must still be cancelled.
  std::erase_if(restarts_, [&](const Restart& r) { return r.unit == &unit; });  // stays out
  Slot* slot = SlotOf(unit);
  if (!slot || slot->node == 0) return;
  // The path contains the node number, so it is built before the node is cleared.
  std::string path = PathLocked(*slot);
  slot->node = 0;
  unit.Detach();
  Notify(hid::DBT_DEVICEREMOVECOMPLETE, path);
}

void EmulatedBus::OnDroppedOff(VirtualAmplifier& unit, DropReason reason) {
  std::lock_guard lock(mutex_);
  Slot* slot = SlotOf(unit);
  if (!slot || slot->node == 0) return;
  Notify(hid::DBT_DEVICEREMOVECOMPLETE, PathLocked(*slot));
  slot->node = 0;
  // After any other reason the unit stays off the bus until Plug is called.
  if (reason != DropReason::kReboot && reason != DropReason::kFactoryReset) return;
  // The unit restarts and enumerates again on a new node.
  platform::Millis away = unit.Config().restart_time;
  // With no restart time the unit is back on a new node before this call returns, and no thread is
  // needed.
  if (away <= platform::Millis{0}) {
    ComeBackLocked(unit);
    return;
  }
  restarts_.push_back({&unit, platform::CurrentClock().Now() + away});
  // The thread starts with the first delayed restart and then serves all later ones. It blocks on
  // mutex_ until this function returns.
  if (!restart_thread_.joinable()) restart_thread_ = std::thread([this] {
      platform::RunGuarded("the emulated bus's restarts", [this] { RunRestarts(); });
    });
  restarts_changed_.notify_all();
}

void EmulatedBus::ComeBackLocked(VirtualAmplifier& unit) {
  Slot* slot = SlotOf(unit);
  // Plug does not cancel a pending restart, so the unit may already be back; this check prevents a
  // second arrival.
  if (!slot || slot->node != 0) return;
  slot->node = ++next_node_;
  unit.Attach();
  Notify(hid::DBT_DEVICEARRIVAL, PathLocked(*slot));
}

// Each pass brings back the units that are due, then sleeps until the nearest remaining restart or
// until the list changes.
void EmulatedBus::RunRestarts() {
  platform::Clock& clock = platform::CurrentClock();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    platform::TimePoint now = clock.Now();
    for (std::size_t i = 0; i < restarts_.size();) {
      if (restarts_[i].due <= now) {
        VirtualAmplifier* unit = restarts_[i].unit;
        // Erasing moves the next entry into position i, so i advances only when nothing was
        // erased.
        restarts_.erase(restarts_.begin() + static_cast<std::ptrdiff_t>(i));
        ComeBackLocked(*unit);
      } else {
        ++i;
      }
    }
    platform::Millis wait = platform::kInfinite;
    for (const Restart& r : restarts_) {
      // Rounding up avoids waking just before the due time: 2.3 ms left gives a wait of 3 ms. With
      // restarts 40 and 15 ms away, the wait is 15.
      auto left = std::chrono::ceil<platform::Millis>(r.due - now);
      if (wait == platform::kInfinite || left < wait) wait = std::max(left, platform::Millis{1});
    }
    // Counted after the due entries are gone, so a restart added during the wait changes the size
    // and wakes the thread to work out a new, perhaps shorter, wait.
    std::size_t pending = restarts_.size();
    clock.WaitFor(lock, restarts_changed_, wait,
                  [&] { return stopping_ || restarts_.size() != pending; });
  }
}

std::string EmulatedBus::PathOf(const VirtualAmplifier& unit) const {
  std::lock_guard lock(mutex_);
  const Slot* slot = SlotOf(unit);
  return slot && slot->node != 0 ? PathLocked(*slot) : std::string();
}

VirtualAmplifier* EmulatedBus::Find(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) {
    // A path from before a replug or restart finds nothing, because the node number in it has
    // changed.
    if (slot.node != 0 && PathLocked(slot) == path) return slot.unit.get();
  }
  return nullptr;
}

std::vector<VirtualAmplifier*> EmulatedBus::Units() {
  std::lock_guard lock(mutex_);
  std::vector<VirtualAmplifier*> units;
  // Unplugged units are included, unlike in Enumerate.
  for (Slot& slot : slots_) units.push_back(slot.unit.get());
  return units;
}

std::vector<hid::DeviceInfo> EmulatedBus::Enumerate(std::uint16_t vendor_id,
                                                    std::uint16_t product_id) const {
  std::lock_guard lock(mutex_);
  std::vector<hid::DeviceInfo> list;
  for (const Slot& slot : slots_) {
    if (slot.node == 0) continue;
    AmplifierConfig c = slot.unit->Config();
    // An id of 0 matches any value, so 0, 0 lists every plugged unit.
    if ((vendor_id && c.vendor_id != vendor_id) || (product_id && c.product_id != product_id)) {
      continue;
    }
    hid::DeviceInfo info;
    info.path = PathLocked(slot);
    info.vendor_id = c.vendor_id;
    info.product_id = c.product_id;
    info.manufacturer = c.manufacturer;
    info.product = c.product;
    info.serial_number = c.serial_number;
    info.port_path = c.port_path;
    list.push_back(std::move(info));
  }
  return list;
}

EmulatedBus::Slot* EmulatedBus::SlotOf(const VirtualAmplifier& unit) {
  for (Slot& slot : slots_) {
    if (slot.unit.get() == &unit) return &slot;
  }
  return nullptr;
}

const EmulatedBus::Slot* EmulatedBus::SlotOf(const VirtualAmplifier& unit) const {
  for (const Slot& slot : slots_) {
    if (slot.unit.get() == &unit) return &slot;
  }
  return nullptr;
}

// Callers hold mutex_ and pass a slot with a nonzero node; node 3 gives the name emulator/hidraw3.
std::string EmulatedBus::PathLocked(const Slot& slot) const {
  AmplifierConfig c = slot.unit->Config();
  return hid::MakeInterfacePath(c.vendor_id, c.product_id,
                                "emulator/hidraw" + std::to_string(slot.node));
}

void EmulatedBus::Notify(platform::WPARAM event, const std::string& path) {
  // Each char is widened on its own, which is correct only for ASCII paths.
  if (notifier_) notifier_(event, std::u16string(path.begin(), path.end()));
}

}  // namespace velmox::emulator
