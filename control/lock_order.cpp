// Debug-build checking of the session's lock order: the session's locks are
// recorded in the same per-thread record as the device link's, so the order
// between the two layers is checked too.
#include "control/lock_order.h"

#include "platform/lock_order.h"

namespace velmox::control::lock_order {

namespace {

const char* RankName(LockRank rank) {
  switch (rank) {
    case LockRank::kRecovery:
      return "recovery lock";
    case LockRank::kDeviceList:
      return "device list lock";
    case LockRank::kProbeGeneration:
      return "probe generation lock";
    case LockRank::kProfileCache:
      return "Profile cache lock";
    case LockRank::kUnplugged:
      return "unplugged key lock";
  }
  return "session lock";
}

}  // namespace

void BeforeLock(const void* mutex, LockRank rank) {
  platform::lock_order::BeforeLock(mutex, static_cast<int>(rank), RankName(rank));
}

void AfterLock(const void* mutex, LockRank rank) {
  platform::lock_order::AfterLock(mutex, static_cast<int>(rank), RankName(rank));
}

void AfterUnlock(const void* mutex) {
  platform::lock_order::AfterUnlock(mutex);
}

}  // namespace velmox::control::lock_order
