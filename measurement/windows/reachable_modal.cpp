// Modal measurement windows that stay reachable while the main window is
// minimised.
#include "measurement/windows/reachable_modal.h"

#include <string>

#include "kit/native_window.h"
#include "ui/skin_error.h"

namespace velmox::measurement {

namespace {

// Opens a dialog and runs its modal loop in two steps, making the window unowned when the owner is
// minimised. OpenReachable has to succeed first: ShowModalReachable recognises the unowned case by
// the missing parent and then disables the owner itself for the length of the loop.
kit::NativeWindow* NativeOf(ui::HWND hwnd) {
  kit::CWindowWnd* window = kit::CWindowWnd::FromHandle(hwnd);
  return window ? window->GetNativeWindow() : nullptr;
}

bool OwnerMinimised(ui::HWND owner) {
  kit::NativeWindow* native = NativeOf(owner);
  return native && native->IsIconic();
}

}  // namespace

bool OpenReachable(ui::DialogBase& wnd, ui::HWND owner) {
  if (!OwnerMinimised(owner)) return wnd.Open(owner);
  const auto& info = wnd.ClassInfo();
  if (!wnd.Create({}, info.title, ui::kDialogStyle, 0)) {
    ui::ReportSkinError(owner, std::string(info.class_name) + ": the window could not be created");
    return false;
  }
  if (!wnd.IsSkinLoaded()) {
    ui::ReportSkinError(owner, std::string(info.class_name) + ": " + wnd.GetSkinError());
    // The window already exists here even though its skin failed, so it is destroyed before
    // failure is returned.
    wnd.DestroyWindow();
    return false;
  }
  wnd.CenterWindow();
  return true;
}

ui::UINT ShowModalReachable(ui::DialogBase& wnd, ui::HWND owner) {
  kit::CWindowWnd* parent = kit::CWindowWnd::FromHandle(wnd.GetParentHWND());
  kit::NativeWindow* native = NativeOf(owner);
  if (parent || !native) return wnd.ShowModal();
  // Unowned: the loop does not disable the owner by itself.
  native->SetEnabled(false);
  const ui::UINT result = wnd.ShowModal();
  // Looked up again because the owner may be destroyed during the loop, which would leave the
  // earlier pointer dangling.
  if (kit::NativeWindow* still = NativeOf(owner)) still->SetEnabled(true);
  return result;
}

}  // namespace velmox::measurement
