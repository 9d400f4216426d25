// Debug-build checking of the session's lock order.
#include "control/lock_order.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace velmox::control::lock_order {

#ifndef NDEBUG
namespace {

thread_local std::vector<std::pair<const void*, LockRank>> held;

}  // namespace

void BeforeLock(const void* mutex, LockRank rank) {
  for (const auto& [other, other_rank] : held) {
    if (other == mutex) return;  // re-entry of a recursive lock
    if (other_rank >= rank) {
      std::fprintf(stderr, "lock order violated: rank %d taken while holding rank %d\n",
                   static_cast<int>(rank), static_cast<int>(other_rank));
      std::abort();
    }
  }
}

void AfterLock(const void* mutex, LockRank rank) {
  held.emplace_back(mutex, rank);
}

void AfterUnlock(const void* mutex) {
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (it->first == mutex) {
      held.erase(std::next(it).base());
      return;
    }
  }
}
#else
void BeforeLock(const void*, LockRank) {}
void AfterLock(const void*, LockRank) {}
void AfterUnlock(const void*) {}
#endif

}  // namespace velmox::control::lock_order
