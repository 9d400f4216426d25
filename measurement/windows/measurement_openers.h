// The registry's openers of the measurement windows.
#pragma once

#include "ui/launchers.h"

namespace velmox::measurement {

// The filter import of the main page's button: 1 when filters were placed.
kit::UINT OpenFilterImport(const ui::LaunchContext& ctx);
// The calibration window: 1 when a result may have been kept on the unit.
kit::UINT OpenAutoCal(const ui::LaunchContext& ctx);
// The automatic EQ window: its modal result (0 for close).
kit::UINT OpenAutoEq(const ui::LaunchContext& ctx);

}  // namespace velmox::measurement
