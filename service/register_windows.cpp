// The windows of the service layer, one registration line each.
#include "service/register_windows.h"

#include "ui/launchers.h"

namespace velmox::service {

void RegisterServiceWindows() {
  using ui::DialogId;
  using ui::RegisterDialog;
  // Window registrations, one line each (kept in any order).
}

}  // namespace velmox::service
