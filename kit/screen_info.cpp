// Monitor list and screen-fit DPI.
#include "kit/screen_info.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "kit/native_window.h"

namespace velmox::kit {

namespace {

// An empty log function means no logging; calling one would throw.
void LogRect(const ScreenLog& log, const char* name, const Rect& r) {
  if (!log) return;
  char line[128];
  std::snprintf(line, sizeof line, "%s (%d,%d,%d,%d)\n", name, r.left, r.top, r.right, r.bottom);
  log(line);
}

}  // namespace

// Shifts the monitors so that the primary's corner is 0,0. With a primary at 1920,0 and a second
// monitor of the same width at 0,0, the second ends up with left -1920.
ScreenInfo::ScreenInfo(const std::vector<Rect>& monitors, const ScreenLog& log) {
  count_ = static_cast<int>(monitors.size());
  if (!monitors.empty()) {
    const Rect& primary = monitors.front();
    main_ = {0, 0, primary.Width(), primary.Height()};
    Rect all;
    for (const Rect& m : monitors) {
      const Rect r = m.Offset(-primary.left, -primary.top);
      all = all.Union(r);
      // The primary is now at the origin and is left out, as main_ already holds it. A monitor
      // mirroring it is left out too, though count_ includes it.
      if (r.left != 0 || r.top != 0) list_.push_back(r);
    }
    virtual_ = all;
  }
  LogRect(log, "m_MainScreen", main_);
  LogRect(log, "m_VirtualScreen", virtual_);
  std::stable_sort(list_.begin(), list_.end(), [](const Rect& a, const Rect& b) {
    return a.left != b.left ? a.left < b.left : a.top < b.top;
  });
}

ScreenInfo::ScreenInfo(const ScreenLog& log)
    : ScreenInfo(GetNativeWindowFactory().Monitors(), log) {}

Rect ScreenInfo::GetMonitor(int index) const {
  if (index == 0) return main_;
  if (index >= 1 && static_cast<std::size_t>(index - 1) < list_.size()) return list_[index - 1];
  return {-1, -1, -1, -1};
}

Rect ScreenInfo::GetWidestMonitor() const {
  Rect widest = GetMonitor(0);
  // Indices past list_ yield the -1 rectangle, which has no width and so cannot win. The strict
  // comparison keeps the earlier monitor on a tie.
  for (int i = 1; i < count_; ++i) {
    const Rect m = GetMonitor(i);
    if (m.Width() > widest.Width()) widest = m;
  }
  return widest;
}

// Each bound belongs to the step above it: 0.8 gives 77 and 1.0 gives 96.
int DpiForScale(float scale) {
  if (scale < 0.8f) return 64;
  if (scale < 1.0f) return 77;
  if (scale < 1.25f) return 96;
  if (scale < 1.5f) return 120;
  if (scale < 2.0f) return 144;
  if (scale < 3.0f) return 192;
  return 288;
}

int GetScreenFitDpi(const ScreenInfo& screens, int design_width, int design_height,
                    const ScreenLog& log) {
  const Rect widest = screens.GetWidestMonitor();
  char line[64];
  if (log) {
    std::snprintf(line, sizeof line, "screen size %d x %d\n", widest.right, widest.bottom);
    log(line);
  }
  // A design size of zero would divide by zero: treat the screen as a fit.
  const float sx = design_width > 0
                       ? static_cast<float>(widest.Width()) / static_cast<float>(design_width)
                       : 1.0f;
  const float sy = design_height > 0
                       ? static_cast<float>(widest.Height()) / static_cast<float>(design_height)
                       : 1.0f;
  // The tighter dimension decides. A 1280 x 800 design on a 1920 x 1080 monitor has ratios 1.5 and
  // 1.35, so 1.35 is used and gives 120.
  const int dpi = DpiForScale(std::min(sx, sy));
  if (log) {
    std::snprintf(line, sizeof line, "DPI %d\n", dpi);
    log(line);
  }
  return dpi;
}

int GetScreenFitDpi(int design_width, int design_height, const ScreenLog& log) {
  const ScreenInfo screens(log);
  return GetScreenFitDpi(screens, design_width, design_height, log);
}

namespace {

// Created on first use, so a source can be installed even during static initialisation.
WorkAreaSource& InstalledWorkAreas() {
  static WorkAreaSource source;
  return source;
}

// The monitors and their work areas, index by index.
std::pair<std::vector<Rect>, std::vector<Rect>> MonitorsAndWorkAreas() {
  std::vector<Rect> monitors = GetNativeWindowFactory().Monitors();
  // Keeps both lists non-empty, which the front() calls in WorkAreaAt and PrimaryWorkArea rely on.
  if (monitors.empty()) monitors.push_back({0, 0, 1920, 1080});
  std::vector<Rect> areas;
  if (const WorkAreaSource& source = InstalledWorkAreas()) areas = source();
  // Areas are paired with monitors by index, so a list of another length is dropped whole. This
  // also covers the case without a source, where `areas` is still empty.
  if (areas.size() != monitors.size()) areas = monitors;
  return {std::move(monitors), std::move(areas)};
}

}  // namespace

WorkAreaSource SetWorkAreaSource(WorkAreaSource source) {
  return std::exchange(InstalledWorkAreas(), std::move(source));
}

Rect WorkAreaAt(Point point) {
  const auto [monitors, areas] = MonitorsAndWorkAreas();
  // Where monitors overlap, the first one listed that holds the point wins.
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].Contains(point)) return areas[i];
  }
  return areas.front();
}

Rect PrimaryWorkArea() {
  return MonitorsAndWorkAreas().second.front();
}

}  // namespace velmox::kit
