// Screen metrics and the DPI that fits the skin to the widest monitor. The
// monitors come from the window backend behind the kit's seam
// (NativeWindowFactory::Monitors: Qt's screens in device pixels, or the
// headless factory's list), so any window can scale without linking Qt.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "kit/geometry.h"

namespace velmox::kit {

// Receives the diagnostic lines ("m_MainScreen (...)\n", "screen size ...").
using ScreenLog = std::function<void(std::string_view line)>;

// A short-lived view of the monitors. Coordinates are taken relative to the
// primary monitor's top-left corner, so the primary lies at the origin as
// the monitor list below expects (on X11 the primary may sit elsewhere).
class ScreenInfo {
 public:
  // `monitors`: screen rectangles, the primary first (empty: none). Logs the
  // main and virtual screen rectangles.
  ScreenInfo(const std::vector<Rect>& monitors, const ScreenLog& log = {});
  // Reads the monitors of the installed window backend.
  explicit ScreenInfo(const ScreenLog& log = {});

  int GetMonitorCount() const { return count_; }
  const Rect& GetMainScreen() const { return main_; }
  const Rect& GetVirtualScreen() const { return virtual_; }
  // Index 0: the main screen; 1..count-1: the other monitors sorted by left,
  // then top; beyond the list: -1, -1, -1, -1.
  Rect GetMonitor(int index) const;
  // The widest monitor; the lower index wins a tie.
  Rect GetWidestMonitor() const;

 private:
  int count_ = 0;
  Rect main_;
  Rect virtual_;
  std::vector<Rect> list_;  // monitors not at the origin
};

// The kit DPI for a scale (min of width and height ratios to the design
// size): below 0.8 -> 64, 1.0 -> 77, 1.25 -> 96, 1.5 -> 120, 2.0 -> 144,
// 3.0 -> 192, else 288.
int DpiForScale(float scale);

// The DPI that fits a window designed at `design_width` x `design_height`
// to the widest monitor of `screens`; logs "screen size %d x %d\n" and
// "DPI %d\n".
int GetScreenFitDpi(const ScreenInfo& screens, int design_width, int design_height,
                    const ScreenLog& log = {});
// The same for the monitors of the installed backend, read afresh.
int GetScreenFitDpi(int design_width, int design_height, const ScreenLog& log = {});

// The part of each monitor that windows may cover (without the desktop's
// panels and docks), in the order of the backend's monitors. The backend
// that knows them installs a source (the Qt backend: its screens' available
// geometry); without one, or when the list does not match the monitors,
// each monitor is its own work area.
using WorkAreaSource = std::function<std::vector<Rect>()>;
// Installs `source` (empty: none) and returns the one it replaces. UI thread.
WorkAreaSource SetWorkAreaSource(WorkAreaSource source);

// The work area of the monitor that holds `point`, or of the primary monitor
// when none does; read afresh. Screen coordinates.
Rect WorkAreaAt(Point point);
// The primary monitor's work area.
Rect PrimaryWorkArea();

}  // namespace velmox::kit
