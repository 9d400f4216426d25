// The shared window pattern.
#include "ui/dialog_base.h"

#include "kit/text_util.h"
#include "platform/log.h"
#include "ui/screen_dpi.h"
#include "ui/skin_error.h"

namespace velmox::ui {

// Carries a dialog from creation to its closing value. Open must succeed before ShowModal runs,
// and RunModal chains the two. InitWindow sets the DPI and finds the close button before the
// derived window's InitControls. Clicks then reach OnClick, which either closes with 0 or hands
// OnButton a lower-cased name.
bool DialogBase::Open(HWND owner) {
  if (!Create(owner, info_.title, kDialogStyle, kDialogExStyle)) {
    ReportSkinError(owner, std::string(info_.class_name) + ": the window could not be created");
    return false;
  }
  // Create can succeed although the skin failed to load, so the window already exists here and
  // must be destroyed before returning false.
  if (!IsSkinLoaded()) {
    ReportSkinError(owner, std::string(info_.class_name) + ": " + GetSkinError());
    DestroyWindow();
    return false;
  }
  CenterWindow();
  return true;
}

UINT DialogBase::RunModal(HWND owner) {
  // A result of 0 can also mean the close button, so callers cannot tell the two apart.
  return Open(owner) ? ShowModal() : 0;
}

void DialogBase::InitWindow() {
  m_pm.SetDPI(ScreenFitDpi());
  close_btn_ = Find("closebtn");
  InitControls();
}

void DialogBase::OnClick(kit::TNotifyUI& msg) {
  if (!msg.pSender) return;
  // A skin without "closebtn" leaves close_btn_ null, which cannot match because a null sender has
  // already returned.
  if (msg.pSender == close_btn_) {
    Close(0);
    return;
  }
  OnButton(kit::ToLowerAscii(msg.pSender->GetName()));
}

void DialogBase::Notify(kit::TNotifyUI& msg) {
  if (info_.traits & kTraitLogsNotify) platform::LogPrint("Notify %s\n", msg.sType);
  WindowImplBase::Notify(msg);
}

LRESULT DialogBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (info_.traits & kTraitKitSysCommand) {
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
  }
  bHandled = false;
  return 0;
}

LRESULT DialogBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

std::string DialogBase::DisplayTitle() const {
  if (const kit::CControlUI* caption = Find("MessageTitle")) {
    std::string text = caption->GetDisplayText();
    if (!text.empty()) return text;
  }
  return kit::WindowImplBase::DisplayTitle();
}

void DialogBase::SetTextOf(std::string_view name, std::string_view text) {
  if (text.empty()) return;
  if (kit::CControlUI* control = Find(name)) control->SetText(text);
}

}  // namespace velmox::ui
