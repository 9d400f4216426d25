// The preferences window.
#include "dialogs/preference_wnd.h"

#include "kit/text_util.h"
#include "platform/log.h"

namespace velmox::dialogs {

using platform::LogPrint;

void CPreferenceWnd::InitControls() {
  phase_ = Find<kit::COptionUI>("ch_link_phase");
  mute_ = Find<kit::COptionUI>("ch_link_mute");
  udp_ = Find<kit::COptionUI>("ch_usb_udp");
  scp_ = Find<kit::COptionUI>("ch_usb_scp");
  if (!manager_) return;
  // Read once, so both boxes are set from the same mode. A mode other than 0 or 1 selects neither
  // box.
  const int usb = manager_->mUsbUdpOrScp.load();
  if (phase_) phase_->Selected(manager_->mLinkPhase != 0, false);
  if (mute_) mute_->Selected(manager_->mLinkMute != 0, false);
  if (udp_) udp_->Selected(usb == 0, false);
  if (scp_) scp_->Selected(usb == 1, false);
}

void CPreferenceWnd::OnClick(kit::TNotifyUI& msg) {
  // Every choice is in effect already: closing is confirming.
  if (msg.pSender && msg.pSender == close_btn_) Close(1);
}

// The confirm button is handled here and the close button in OnClick; both close with 1. The
// message goes on to WindowImplBase last, after this window has acted on it.
void CPreferenceWnd::Notify(kit::TNotifyUI& msg) {
  LogPrint("Notify %s\n", msg.sType);
  if (msg.pSender) {
    const std::string name = kit::ToLowerAscii(msg.pSender->GetName());
    if (msg.sType == "click" && name == "confirm_btn") {
      Close(1);
    } else if (msg.sType == "selectchanged") {
      OnSelectChanged(msg);
    }
  }
  WindowImplBase::Notify(msg);
}

void CPreferenceWnd::OnSelectChanged(kit::TNotifyUI& msg) {
  const std::string& raw = msg.pSender->GetName();
  int index = 0;
  const std::string& data = msg.pSender->GetUserData();
  // Leading digits only: "12ab" gives 12, an empty text 0. The bound is checked before each
  // multiplication, so the largest result is 1000000009, which fits a 32-bit int. The index is
  // used for the log alone.
  for (char c : data) {
    if (c < '0' || c > '9' || index > 100000000) break;
    index = index * 10 + (c - '0');
  }
  LogPrint("on option %s DUI_MSGTYPE_SELECTCHANGED index %d\n", raw, index);
  if (!manager_) return;
  // A sender that is not an option control counts as unchecked.
  auto* box = dynamic_cast<kit::COptionUI*>(msg.pSender);
  const bool on = box && box->IsSelected();
  const std::string name = kit::ToLowerAscii(raw);
  if (name == "ch_link_phase") {
    manager_->mLinkPhase = on ? 1 : 0;
    LogPrint("m_pEqualizerManager->mLinkPhase %d\n", manager_->mLinkPhase);
  } else if (name == "ch_link_mute") {
    manager_->mLinkMute = on ? 1 : 0;
    LogPrint("m_pEqualizerManager->mLinkMute %d\n", manager_->mLinkMute);
  } else if (name == "ch_usb_udp" || name == "ch_usb_scp") {
    // The two boxes are one option group: a choice reports the box that was
    // checked and the one that was unchecked, both asking for the same mode.
    // The unit is told once, when the mode changes.
    const bool scp = name == "ch_usb_scp" ? on : !on;
    if (manager_->mUsbUdpOrScp.load() != (scp ? 1 : 0)) manager_->SetUsbUdpOrScp(scp);
  }
}

// The system close command ends the window with 0, where the close button gives 1. Choices made
// before it stay in effect either way, because OnSelectChanged has already written them to the
// manager.
LRESULT CPreferenceWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (wParam == kit::SC_CLOSE) {
    Close(0);
    bHandled = true;
    return 0;
  }
  return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

UINT ShowPreferenceWindow(HWND parent, control::EqualizerManager& manager) {
  CPreferenceWnd wnd;
  // Set before RunModal: InitControls reads the manager to select the boxes and leaves them as
  // they are without one.
  wnd.SetManager(&manager);
  return wnd.RunModal(parent);
}

// Without a manager no window opens, and the 0 returned is the same result as a system close.
UINT OpenPreferenceWindow(const ui::LaunchContext& ctx) {
  return ctx.manager ? ShowPreferenceWindow(ctx.parent, *ctx.manager) : 0;
}

}  // namespace velmox::dialogs
