// The windows of the measurement windows, one registration line each.
#include "measurement/windows/register_windows.h"

#include "measurement/windows/measurement_openers.h"
#include "ui/launchers.h"

namespace velmox::measurement {

void RegisterMeasurementWindows() {
  using ui::DialogId;
  using ui::RegisterDialog;
  // Window registrations, one line each (kept in any order).
  RegisterDialog(DialogId::kFilterImport, &OpenFilterImport);
  RegisterDialog(DialogId::kAutoCal, &OpenAutoCal);
  RegisterDialog(DialogId::kAutoEq, &OpenAutoEq);
}

}  // namespace velmox::measurement
