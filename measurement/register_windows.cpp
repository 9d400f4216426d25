// The windows of the measurement windows, one registration line each.
#include "measurement/register_windows.h"

#include "ui/launchers.h"

namespace velmox::measurement {

void RegisterMeasurementWindows() {
  using ui::DialogId;
  using ui::RegisterDialog;
  // Window registrations, one line each (kept in any order).
}

}  // namespace velmox::measurement
