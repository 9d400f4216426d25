// The popup window template.
#include "ui/pop_wnd.h"

#include "platform/log.h"
#include "platform/messages.h"

namespace velmox::ui {

const kit::MessageMap* CPopWnd::GetMessageMap() const {
  static const kit::MessageMapEntry kEntries[] = {
      kit::OnNotify<&CPopWnd::OnClick>("click"),
      kit::OnNotify<&CPopWnd::OnItemSelect>("itemselect"),
      kit::OnNotify<&CPopWnd::OnSelectChanged>("selectchanged")};
  static const kit::MessageMap kMap{&WindowImplBase::BaseMessageMap(), kEntries};
  return &kMap;
}

void CPopWnd::InitControls() {
  max_btn_ = Find("maxbtn");
  restore_btn_ = Find("restorebtn");
  min_btn_ = Find("minbtn");
  menu_btn_ = Find("menubtn");
}

void CPopWnd::OnButton(std::string_view name) {
  if (name == "minbtn") {
    SendMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE);
  } else if (name == "maxbtn") {
    SendMessage(kit::WM_SYSCOMMAND, kit::SC_MAXIMIZE);
  } else if (name == "restorebtn") {
    SendMessage(kit::WM_SYSCOMMAND, kit::SC_RESTORE);
  } else if (name == "homepage_btn") {
    // The template names no home page; nothing is started from a skin name.
    platform::LogPrint("homepage_btn: no home page configured\n");
  }
}

LRESULT CPopWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if ((wParam & 0xFFF0) == kit::SC_CLOSE) {
    platform::PostQuitMessage(0);
    bHandled = true;
    return 0;
  }
  // The kit's own keeps "maxbtn" and "restorebtn" in step with the state.
  return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

}  // namespace velmox::ui
