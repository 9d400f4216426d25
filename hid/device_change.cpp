// The process-wide list of windows registered for USB plug messages.
#include "hid/device_change.h"

#include <mutex>
#include <vector>

namespace velmox::hid {
namespace {

// Keeps a mutex-guarded list of ids and window handles, and turns one broadcast into one posted
// message per entry. A broadcast first drops entries whose window is gone, copies the remaining
// handles, and posts after releasing the lock.
struct Registration {
  std::uint64_t id;
  platform::HWND hwnd;
};

struct Registry {
  std::mutex mutex;
  // Starts at 1 because id 0 is the null handle. Ids only count up, so a stale handle cannot end a
  // later registration.
  std::uint64_t next_id = 1;
  std::vector<Registration> entries;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotification(platform::HWND hwnd) {
  if (!hwnd) return {};
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  HDEVNOTIFY handle{registry.next_id++};
  // Duplicates are not merged: a window registered twice gets each message twice, until both
  // handles are unregistered.
  registry.entries.push_back({handle.id, hwnd});
  return handle;
}

bool UnregisterDeviceNotification(HDEVNOTIFY handle) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (auto it = registry.entries.begin(); it != registry.entries.end(); ++it) {
    if (it->id == handle.id) {
      registry.entries.erase(it);
      return true;
    }
  }
  return false;
}

int BroadcastDeviceChange(platform::WPARAM event, const std::u16string& interface_name) {
  std::vector<platform::HWND> targets;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.entries,
                  [](const Registration& r) { return !platform::IsWindow(r.hwnd); });
    for (const Registration& r : registry.entries) targets.push_back(r.hwnd);
  }
  // Posting happens outside the registry lock: PostMessage takes the loop's
  // own locks, and a receiver may register or unregister meanwhile.
  int posted = 0;
  for (platform::HWND hwnd : targets) {
    // Each message owns its record, so every window needs a new one.
    auto record = std::make_unique<DEV_BROADCAST_DEVICEINTERFACE>();
    record->dbcc_name = interface_name;
    if (platform::PostMessage(hwnd, platform::WM_DEVICECHANGE, event, 0, std::move(record))) {
      ++posted;
    }
  }
  return posted;
}

}  // namespace velmox::hid
