/*
 * Runs RunReloadLoop with plain lambdas in place of a window: a pass that returns true is followed
 * by another while the shared model-changed flag is set.
 */
#include "app/reload_loop.h"

#include <gtest/gtest.h>

#include "device/device_registry.h"

namespace velmox::app {
namespace {

TEST(ReloadLoop, AModelChangeBuildsAFreshWindowAndAPlainCloseEnds) {
  device::SetModelChangedFlag(false);
  int passes = 0;
  const int code = RunReloadLoop([&] {
    ++passes;
    // The first window ends because the model changed; the second closes.
    if (passes == 1) device::SetModelChangedFlag(true);
    return true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(passes, 2);
  EXPECT_FALSE(device::ModelChangedFlag());
}

TEST(ReloadLoop, AWindowThatCannotBeMadeEndsTheLoop) {
  // A flag already set must not earn a second pass once the window could not be made.
  device::SetModelChangedFlag(true);
  int passes = 0;
  EXPECT_EQ(RunReloadLoop([&] {
              ++passes;
              return false;
            }),
            0);
  EXPECT_EQ(passes, 1);
  device::SetModelChangedFlag(false);
}

}  // namespace
}  // namespace velmox::app
