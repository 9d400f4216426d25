// Message boxes.
#include "ui/msg_wnd.h"

namespace velmox::ui {

void CMsgWnd::SetMessageText(std::string_view text) {
  if (text.empty()) return;
  if (kit::CControlUI* message = Find("MessageText")) {
    message->SetText(text);
    message->NeedParentUpdate();
  }
}

void CMsgWnd::SetButtons(const ButtonTexts& texts, int count) {
  if (kit::CControlUI* confirm = Find("confirm_btn")) confirm->SetText(texts[0]);
  if (kit::CControlUI* cancel = Find("cancel_btn")) {
    if (count < 2) {
      cancel->SetVisible(false);
    } else {
      cancel->SetText(texts[1]);
    }
  }
  if (count >= 3) {
    if (kit::CControlUI* third = Find("third_btn")) {
      third->SetText(texts[2]);
      third->SetVisible(true);
    }
  }
}

void CMsgWnd::SetConfirmWidth(int width) {
  if (width < 1) return;
  if (kit::CControlUI* confirm = Find("confirm_btn")) confirm->SetFixedWidth(width);
}

void ShowWarningButton(kit::CControlUI& button) {
  // The skin's warning colour with a lighter hover and a darker pressed step
  // (the close button's); the primary button's dark text stays readable on
  // it (4.9:1).
  button.SetAttribute("bkcolor", "#FFE5534B");
  button.SetAttribute("hotbkcolor", "#FFEA6A63");
  button.SetAttribute("pushedbkcolor", "#FFB8413B");
}

void CMsgWnd::ShowAsWarning() {
  if (kit::CControlUI* icon = Find("MessageIcon")) {
    icon->SetBkImage("file='icon_warning.png' dest='0,0,32,32'");
  }
  if (kit::CControlUI* confirm = Find("confirm_btn")) ShowWarningButton(*confirm);
}

void CMsgWnd::OnButton(std::string_view name) {
  if (name == "confirm_btn") {
    Close(1);
  } else if (name == "cancel_btn") {
    Close(0);
  } else if (name == "third_btn") {
    Close(2);
  }
}

int ShowMsgBox(HWND parent, std::string_view title, std::string_view text) {
  CMsgWnd box;
  if (!box.Open(parent)) return 0;
  box.SetMessageTitle(title);
  box.SetMessageText(text);
  return static_cast<int>(box.ShowModal());
}

int ShowMsgBoxChoice(HWND parent, std::string_view title, std::string_view text,
                     const ButtonTexts& buttons, int count, int confirm_width) {
  CMsgWnd box;
  if (!box.Open(parent)) return 0;
  box.SetMessageTitle(title);
  box.SetMessageText(text);
  box.SetButtons(buttons, count);
  if (confirm_width > 0) box.SetConfirmWidth(confirm_width);
  return static_cast<int>(box.ShowModal());
}

int ShowWarningChoice(HWND parent, std::string_view title, std::string_view text,
                      const ButtonTexts& buttons, int count) {
  CMsgWnd box;
  if (!box.Open(parent)) return 0;
  box.SetMessageTitle(title);
  box.SetMessageText(text);
  box.SetButtons(buttons, count);
  box.ShowAsWarning();
  return static_cast<int>(box.ShowModal());
}

}  // namespace velmox::ui
