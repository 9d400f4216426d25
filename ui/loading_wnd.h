// The busy prompt shown while the unit is read or a scene is transferred.
// The caller keeps the object and closes it from outside with Close.
#pragma once

#include "ui/dialog_base.h"

namespace velmox::ui {

class CLoadingWnd : public DialogBase {
 public:
  CLoadingWnd() : DialogBase(WindowClass("CLoadingWnd")) {}
  // Empty texts change nothing.
  void SetMessageTitle(std::string_view text) { SetTextOf("MessageTitle", text); }
  void SetMessageText(std::string_view text) { SetTextOf("MessageText", text); }

 protected:
  void OnButton(std::string_view name) override;
};

// Creates `wnd` over `parent`, centres it and runs it modally; returns the
// close value.
UINT RunLoadingWnd(HWND parent, CLoadingWnd& wnd);

}  // namespace velmox::ui
