// A USB bus with emulated amplifiers plugged in: it gives each attached unit
// a HID path (a new node every time the unit comes onto the bus, as hidraw
// does), lists them, and raises plug messages when a unit is plugged in,
// unplugged, vanishes or re-enumerates after a reboot or factory reset.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/virtual_amplifier.h"
#include "hid/hid_backend.h"
#include "platform/messages.h"

namespace velmox::emulator {

class EmulatedBus : public AmplifierListener {
 public:
  // Receives every plug event: DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
  // and the interface name (the unit's HID path). Called on the thread that
  // caused the event.
  using PlugNotifier = std::function<void(platform::WPARAM event, const std::u16string& name)>;

  explicit EmulatedBus(PlugNotifier notifier = {});
  ~EmulatedBus() override;
  EmulatedBus(const EmulatedBus&) = delete;
  EmulatedBus& operator=(const EmulatedBus&) = delete;

  // Adds a new unit to the bus and plugs it in. The bus owns it.
  VirtualAmplifier& Add(AmplifierConfig config = {});
  // Plugs a unit of this bus in again (arrival, new node). No-op when on.
  void Plug(VirtualAmplifier& unit);
  // Pulls the unit out (removal): open handles fail.
  void Unplug(VirtualAmplifier& unit);

  // The unit's HID path, empty while it is off the bus.
  std::string PathOf(const VirtualAmplifier& unit) const;
  // The unit at `path` (interface path), nullptr when none is.
  VirtualAmplifier* Find(const std::string& path);
  std::vector<VirtualAmplifier*> Units();

  // The attached units with these ids (0: any), in plug order.
  std::vector<hid::DeviceInfo> Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) const;

  void OnDroppedOff(VirtualAmplifier& unit, DropReason reason) override;

  // Units that restart after a delay come back on a thread of the bus
  // (started on first need), timed by CurrentClock().

 private:
  struct Restart {
    VirtualAmplifier* unit;
    platform::TimePoint due;
  };
  void ComeBackLocked(VirtualAmplifier& unit);
  void RunRestarts();

  struct Slot {
    std::unique_ptr<VirtualAmplifier> unit;
    int node = 0;  // 0: off the bus
  };
  Slot* SlotOf(const VirtualAmplifier& unit);
  const Slot* SlotOf(const VirtualAmplifier& unit) const;
  std::string PathLocked(const Slot& slot) const;
  void Notify(platform::WPARAM event, const std::string& path);

  PlugNotifier notifier_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  int next_node_ = 0;
  std::vector<Restart> restarts_;
  std::condition_variable restarts_changed_;
  bool stopping_ = false;
  std::thread restart_thread_;
};

}  // namespace velmox::emulator
