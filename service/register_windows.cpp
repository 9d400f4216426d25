// The windows of the service layer, one registration line each.
#include "service/register_windows.h"

#include "service/a2b_dl_wnd.h"
#include "service/force_update_wnd.h"
#include "service/update_fw_wnd.h"
#include "ui/launchers.h"

namespace velmox::service {

void RegisterServiceWindows() {
  using ui::DialogId;
  using ui::RegisterDialog;
  // Window registrations, one line each (kept in any order).
  RegisterDialog(DialogId::kUpdateFw, &OpenUpdateFwWindow);
  RegisterDialog(DialogId::kForceUpdate, &OpenForceUpdateWindow);
  RegisterDialog(DialogId::kA2BDownload, &OpenA2BDownloadWindow);
}

}  // namespace velmox::service
