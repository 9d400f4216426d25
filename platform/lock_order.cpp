// Debug-build checking of the lock order, shared by the layers.
#include "platform/lock_order.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace velmox::platform::lock_order {

#ifndef NDEBUG
namespace {

struct Held {
  const void* mutex;
  int rank;
  const char* name;
};

// Per thread, so it needs no lock of its own; newest last.
thread_local std::vector<Held> held;

}  // namespace

void BeforeLock(const void* mutex, int rank, const char* name) {
  // A full pass first: with ranks 1 and 2 held, retaking 1 must return before the rank test meets
  // 2.
  for (const Held& other : held) {
    if (other.mutex == mutex) return;  // re-entry of a recursive lock
  }
  for (const Held& other : held) {
    // Equal ranks abort too, so two mutexes of one rank cannot nest.
    if (other.rank >= rank) {
      std::fprintf(stderr, "lock order violated: %s (rank %d) taken while holding %s (rank %d)\n",
                   name, rank, other.name, other.rank);
      std::fflush(stderr);
      std::abort();
    }
  }
}

void AfterLock(const void* mutex, int rank, const char* name) {
  // Re-entry adds a second record, which takes its own AfterUnlock to remove.
  held.push_back(Held{mutex, rank, name});
}

void AfterUnlock(const void* mutex) {
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (it->mutex == mutex) {
      // A reverse iterator's base() is one element further on, hence the next().
      held.erase(std::next(it).base());
      return;
    }
  }
}
#else
void BeforeLock(const void*, int, const char*) {}
void AfterLock(const void*, int, const char*) {}
void AfterUnlock(const void*) {}
#endif

}  // namespace velmox::platform::lock_order
