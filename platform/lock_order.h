// The per-thread record behind the debug-build lock order checks of the
// layers above: every ranked lock a thread holds is recorded with its rank and
// name, and a thread may take a lock only while every other lock it holds has
// a lower rank (re-entering a lock it holds is fine). A violation prints both
// locks and aborts, so a test that takes locks in the wrong order fails even
// when no two threads ever collide. Release builds record nothing.
//
// One record serves every layer, so the session's locks and the device link's
// share one rank scale and an order slip across the layers shows too.
#pragma once

namespace velmox::platform::lock_order {

// Checks that `mutex` (rank, name) may be taken now; aborts otherwise.
void BeforeLock(const void* mutex, int rank, const char* name);
// Records that `mutex` is held (after lock or a successful try_lock).
void AfterLock(const void* mutex, int rank, const char* name);
// Removes the innermost record of `mutex`.
void AfterUnlock(const void* mutex);

}  // namespace velmox::platform::lock_order
