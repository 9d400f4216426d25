// The busy prompt.
#include "ui/loading_wnd.h"

namespace velmox::ui {

// Closes the prompt with 1 on confirm and 0 on cancel; other button names do nothing.
void CLoadingWnd::OnButton(std::string_view name) {
  if (name == "confirm_btn") {
    Close(1);
  } else if (name == "cancel_btn") {
    Close(0);
  }
}

UINT RunLoadingWnd(HWND parent, CLoadingWnd& wnd) {
  return wnd.RunModal(parent);
}

}  // namespace velmox::ui
