// The windows of the service layer, one registration line each.
#include "service/register_windows.h"

#include "service/a2b_dl_wnd.h"
#include "service/force_update_wnd.h"
#include "service/update_fw_wnd.h"
#include "service/login_wnd.h"
#include "service/mcu_cmd_debug_wnd.h"
#include "service/mem_wr_wnd.h"
#include "ui/launchers.h"

namespace velmox::service {

void RegisterServiceWindows() {
  using ui::DialogId;
  using ui::RegisterDialog;
  // Window registrations, one line each (kept in any order).
  RegisterDialog(DialogId::kUpdateFw, &OpenUpdateFwWindow);
  RegisterDialog(DialogId::kForceUpdate, &OpenForceUpdateWindow);
  RegisterDialog(DialogId::kA2BDownload, &OpenA2BDownloadWindow);
  RegisterDialog(DialogId::kMemWr,
                 [](const ui::LaunchContext& c) { return OpenMemWrWindow(c.parent, c.device); });
  RegisterDialog(DialogId::kMcuCmdDebug, [](const ui::LaunchContext& c) {
    ShowMcuCmdDebugWnd(c.parent, c.device);
    return ui::UINT{0};
  });
  RegisterDialog(DialogId::kLogin, [](const ui::LaunchContext& c) {
    return OpenLoginWindow(c.parent, c.device, c.remembered_login_read);
  });
}

}  // namespace velmox::service
