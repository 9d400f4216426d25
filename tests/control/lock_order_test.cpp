// The session's lock order check (debug builds): taking an outer lock while
// holding an inner one aborts; the right order and re-entry pass.
#include "control/lock_order.h"

#include <gtest/gtest.h>

#include <mutex>

#include "control/session_state.h"
#include "device/worker_thread.h"

namespace velmox::control {
namespace {

TEST(LockOrder, inner_locks_may_be_taken_inside_outer_ones_and_recursive_ones_re_entered) {
  RankedMutex<std::recursive_mutex> recovery{LockRank::kRecovery};
  SessionGlobals session;
  std::lock_guard outer(recovery);
  std::lock_guard again(recovery);
  std::lock_guard list(session.devices.mutex());
  session.profile_cache.Store("key", model::Profile());  // takes the cache lock inside
  EXPECT_TRUE(session.profile_cache.Contains("key"));
}

#ifndef NDEBUG  // the order is checked in debug builds only
TEST(LockOrderDeathTest, taking_the_device_list_inside_the_profile_cache_aborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SessionGlobals session;
  EXPECT_DEATH(
      {
        session.profile_cache.Update(
            "key", true, [&](model::Profile&) { std::lock_guard list(session.devices.mutex()); });
      },
      "lock order violated");
}
#endif

#ifndef NDEBUG  // the order is checked in debug builds only
TEST(LockOrderDeathTest, the_order_between_session_and_device_locks_is_checked_too) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RankedMutex<std::recursive_mutex> recovery{LockRank::kRecovery};
  {
    // The written order: recovery lock, worker mutex, device list.
    std::lock_guard outer(recovery);
    device::WorkerEpochGuard guard(device::CurrentWorkerEpoch());
    SessionGlobals session;
    std::lock_guard list(session.devices.mutex());
  }
  EXPECT_DEATH(
      {
        device::WorkerEpochGuard guard(device::CurrentWorkerEpoch());
        std::lock_guard outer(recovery);
      },
      "lock order violated: recovery lock \\(rank 10\\) taken while holding worker mutex "
      "\\(rank 20\\)");
}
#endif

}  // namespace
}  // namespace velmox::control
