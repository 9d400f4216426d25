// Modal measurement windows that stay reachable while the main window is
// minimised. The launcher keeps the main window minimised while the
// calibration window is open; a window manager iconifies a window's
// transients with it, and a tool window has no taskbar entry of its own, so
// an owned tool window would vanish with its owner. While the owner is
// minimised the window is therefore opened as a top-level window of its own
// (not a transient, not a tool window); the owner stays disabled for the
// modal run either way.
#pragma once

#include "ui/dialog_base.h"

namespace velmox::measurement {

// Creates and centres `wnd` over `owner` (unowned while the owner is
// minimised). False, with the skin error reported, when it cannot be made.
bool OpenReachable(ui::DialogBase& wnd, ui::HWND owner);
// The modal loop of a window opened by OpenReachable: the value given to
// Close.
ui::UINT ShowModalReachable(ui::DialogBase& wnd, ui::HWND owner);

}  // namespace velmox::measurement
