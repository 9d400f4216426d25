// The Qt backend feeds the kit's monitor list from Qt's screens.
#include "kit/screen_info.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "kit/native_window.h"
#include "kit/qt/ui_thread_timer.h"
#include "kit/qt/qt_window.h"
#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

TEST(ScreenFitDpi, QtScreensFeedTheMonitorList) {
  const auto monitors = GetNativeWindowFactory().Monitors();
  ASSERT_FALSE(monitors.empty());
  // Shows that the list came from the Qt factory and not from another implementation of the
  // interface.
  ASSERT_NE(dynamic_cast<QtWindowFactory*>(&GetNativeWindowFactory()), nullptr);
  const ScreenInfo info;
  EXPECT_EQ(info.GetMonitorCount(), static_cast<int>(monitors.size()));
  EXPECT_EQ(info.GetMainScreen().Width(), monitors.front().Width());
  EXPECT_GT(GetScreenFitDpi(1280, 720), 0);
}

TEST(DisplayWatch, ATimerRepeatsOnTheUiThreadUntilItsTickSaysStop) {
  int ticks = 0;
  // The tick returns true at counts 1 and 2 and false at 3, which ends the repetition.
  ASSERT_TRUE(RepeatOnUiThread(std::chrono::milliseconds(0), [&ticks] { return ++ticks < 3; }));
  // The pass limit turns a timer that never fires into a failed check instead of a hang.
  for (int pass = 0; pass < 1000 && ticks < 3; ++pass) QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 3);
  // Further passes give a timer that is still running the chance to push the count beyond 3.
  for (int pass = 0; pass < 20; ++pass) QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 3) << "stopped after the tick said so";
}

}  // namespace
}  // namespace velmox::kit::qt
