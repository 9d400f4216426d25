// Monitor list and the DPI that fits the design size to the widest monitor,
// in the headless kit: the monitors come from whichever window backend is
// installed.
#include "kit/screen_info.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/native_window.h"

namespace velmox::kit {
namespace {

TEST(ScreenFitDpi, DesignSizeAgainstTheWidestMonitor) {
  struct Case {
    std::vector<Rect> monitors;
    int dpi;
    const char* size_line;
  };
  const Case cases[] = {
      {{{0, 0, 1920, 1080}}, 144, "screen size 1920 x 1080\n"},
      {{{0, 0, 1366, 768}}, 96, "screen size 1366 x 768\n"},
      {{{0, 0, 1280, 1024}}, 96, "screen size 1280 x 1024\n"},
      {{{0, 0, 1024, 768}}, 77, "screen size 1024 x 768\n"},  // 0.8 is not below 0.8
      {{{0, 0, 800, 600}}, 64, "screen size 800 x 600\n"},
      {{{0, 0, 2560, 1440}}, 192, "screen size 2560 x 1440\n"},
      {{{0, 0, 3840, 2160}}, 288, "screen size 3840 x 2160\n"},
      // A wider monitor right of the primary wins and logs its far edges.
      {{{0, 0, 1920, 1080}, {1920, 0, 4480, 1440}}, 192, "screen size 4480 x 1440\n"},
      // Equal widths: the main screen.
      {{{0, 0, 1920, 1080}, {1920, 0, 3840, 1200}}, 144, "screen size 1920 x 1080\n"},
      // X11 may put the primary right of another monitor: coordinates are
      // taken relative to the primary.
      {{{1920, 0, 3200, 720}, {0, 0, 1920, 1080}}, 144, "screen size 0 x 1080\n"},
  };
  for (const Case& c : cases) {
    std::string log;
    const ScreenInfo info(c.monitors, [&](std::string_view l) { log += l; });
    EXPECT_EQ(GetScreenFitDpi(info, 1280, 720, [&](std::string_view l) { log += l; }), c.dpi)
        << c.size_line;
    EXPECT_NE(log.find(c.size_line), std::string::npos) << log;
    EXPECT_NE(log.find("DPI " + std::to_string(c.dpi) + "\n"), std::string::npos) << log;
  }
}

TEST(ScreenFitDpi, MonitorListLeavesOutThePrimaryAndSorts) {
  std::string log;
  const ScreenInfo info(
      {{0, 0, 1920, 1080}, {1920, 200, 3000, 1000}, {-1280, 0, 0, 1024}, {1920, -600, 2720, 0}},
      [&](std::string_view l) { log += l; });
  EXPECT_EQ(info.GetMonitorCount(), 4);
  EXPECT_EQ(info.GetMonitor(0), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(info.GetMonitor(1), (Rect{-1280, 0, 0, 1024}));
  EXPECT_EQ(info.GetMonitor(2), (Rect{1920, -600, 2720, 0}));
  EXPECT_EQ(info.GetMonitor(3), (Rect{1920, 200, 3000, 1000}));
  EXPECT_EQ(info.GetMonitor(4), (Rect{-1, -1, -1, -1}));
  EXPECT_EQ(info.GetMonitor(-1), (Rect{-1, -1, -1, -1}));
  EXPECT_EQ(info.GetVirtualScreen(), (Rect{-1280, -600, 3000, 1080}));
  EXPECT_EQ(log, "m_MainScreen (0,0,1920,1080)\nm_VirtualScreen (-1280,-600,3000,1080)\n");
}

TEST(ScreenFitDpi, DpiTableBoundaries) {
  const std::pair<float, int> cases[] = {{0.79f, 64},  {0.8f, 77},   {0.99f, 77}, {1.0f, 96},
                                         {1.24f, 96},  {1.25f, 120}, {1.5f, 144}, {2.0f, 192},
                                         {2.99f, 192}, {3.0f, 288}};
  for (const auto& [scale, dpi] : cases) EXPECT_EQ(DpiForScale(scale), dpi) << scale;
}

TEST(ScreenFitDpi, MonitorsComeFromTheInstalledBackend) {
  HeadlessWindowFactory factory;
  factory.SetMonitors({{0, 0, 1366, 768}, {1366, 0, 4926, 1440}});
  SetNativeWindowFactory(&factory);
  const ScreenInfo info;
  EXPECT_EQ(info.GetMonitorCount(), 2);
  EXPECT_EQ(info.GetWidestMonitor(), (Rect{1366, 0, 4926, 1440}));
  EXPECT_EQ(GetScreenFitDpi(1280, 720), 192);
  SetNativeWindowFactory(nullptr);
  EXPECT_EQ(GetScreenFitDpi(1280, 720), 144) << "the default headless monitor, 1920 x 1080";
}

}  // namespace
}  // namespace velmox::kit
