// The registry's openers of the measurement windows.
#include "measurement/windows/measurement_openers.h"

#include "measurement/windows/auto_cal_wnd.h"
#include "measurement/windows/auto_eq_wnd.h"
#include "measurement/windows/filter_import.h"

namespace velmox::measurement {

// Adapts the launcher registry's single call shape to the measurement windows, unpacking from the
// launch context just what each one takes. The import's bool becomes 1 or 0, while the other two
// results pass through unchanged.
kit::UINT OpenFilterImport(const ui::LaunchContext& ctx) {
  return ImportFilterSettings(ctx.parent, ctx.manager) ? 1 : 0;
}

kit::UINT OpenAutoCal(const ui::LaunchContext& ctx) {
  return OpenAutoCalWindow(ctx.parent, ctx.profile, ctx.device);
}

kit::UINT OpenAutoEq(const ui::LaunchContext& ctx) {
  return ShowAutoEqWindow(ctx.parent, ctx.manager);
}

}  // namespace velmox::measurement
