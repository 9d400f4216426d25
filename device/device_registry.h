// The device registry (per unit seen in this run: the firmware model id it
// reported, the model index chosen for it, whether the user pinned that
// choice) and the decisions that pick a unit for a model, a model for a unit,
// and switch the program's model.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/link_locks.h"
#include "platform/messages.h"

namespace velmox::device {

// Keys are the units' device keys as UTF-8 (compared bytewise).
class DeviceRegistry {
 public:
  struct Entry {
    std::int32_t fw_id = -1;         // none reported
    std::int32_t sw_model_idx = -1;  // none chosen
    bool pinned = false;
  };

  // The process-wide registry.
  static DeviceRegistry& Instance();

  void Clear();
  // Removes every entry whose key is not listed.
  void Prune(const std::vector<std::string>& keys);
  std::int32_t GetFwId(const std::string& key) const;
  std::int32_t GetSwModelIdx(const std::string& key) const;
  bool HasSwModelIdx(const std::string& key) const;
  bool IsPinned(const std::string& key) const;
  bool Erase(const std::string& key);
  // The setters ignore an empty key and create the entry when needed.
  void SetFwId(const std::string& key, std::int32_t fw_id);
  // Pins when `pin` is true; never unpins.
  void SetSwModelIdx(const std::string& key, std::int32_t model_idx, bool pin);
  void SetPinned(const std::string& key, bool pinned);

 private:
  mutable RankedLock<std::mutex, LinkLockRank::kRegistry> mutex_;
  std::map<std::string, Entry> entries_;
};

// One listed unit for SelectDeviceIndexForFw.
struct ListedDevice {
  std::string key;
};

// The listed unit that fits firmware id `fw_id`: the first whose reported id
// is `fw_id`, else the first whose remembered model has that id, else (when
// `allow_unreported`) the first that reported nothing. -1 when none.
int SelectDeviceIndexForFw(std::int32_t fw_id, const std::vector<ListedDevice>& devices,
                           bool allow_unreported);

// Whether a unit with `fw_id` calls for another model than the current one
// (never for a pinned unit, nor for an id no model has).
bool NeedsModelSwitchForFw(const std::string& key, std::int32_t fw_id);

// The model to switch to when `key` gets selected, or -1. Off while run-time
// model switching is off (IsMultiModelEnabled); `multi_model` overrides that
// switch for tests.
int DecideProactiveModelSwitch(const std::string& key);
int DecideProactiveModelSwitch(const std::string& key, bool multi_model);

// The model index a unit with `fw_id` should run with; corrects and
// remembers a stale choice.
int resolveSwModelIdxForDevice(const std::string& key, std::int32_t fw_id);

// Set when a model switch asked the main window to rebuild itself; read by
// the start-up loop after the window closed.
bool ModelChangedFlag();
void SetModelChangedFlag(bool changed);

// Switches to model `index`. Same skin: the index changes silently (false).
// Another skin: sets the model-changed flag, invalidates the worker epoch,
// posts WM_CLOSE (wParam 1) to `window`, switches and returns true. False
// for an index outside the table or the current one. A call while another
// thread's switch to another skin is under way returns true and posts nothing.
bool changeModel(int index, platform::HWND window);

}  // namespace velmox::device
