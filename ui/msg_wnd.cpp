// Message boxes.
#include "ui/msg_wnd.h"

#include <algorithm>

#include "kit/label.h"
#include "kit/paint_manager.h"

namespace velmox::ui {

namespace {

// Room left and right of a button's text (skin pixels).
constexpr int kButtonTextInset = 16;

// Widens `button` when its text, in the current language, needs more than
// its width: a box's buttons are named by what they do, and a name may be
// longer than the skin's width (never narrower than the skin made it).
void FitButtonToText(kit::CControlUI& button) {
  kit::CPaintManagerUI* pm = button.GetManager();
  auto* label = dynamic_cast<kit::CLabelUI*>(&button);
  if (!pm || !label) return;
  const int scale = std::max(1, pm->GetScale());
  const int text = pm->GetTextMeasurer()
                       .MeasureText(button.GetDisplayText(), pm->GetFont(label->GetFont()),
                                    kit::TextFlags::kSingleLine, 0)
                       .cx;
  const int needed = (text * 100 + scale - 1) / scale + 2 * kButtonTextInset;
  if (needed > button.GetFixedWidth() * 100 / scale) button.SetFixedWidth(needed);
}

}  // namespace

void CMsgWnd::SetMessageText(std::string_view text) {
  if (text.empty()) return;
  if (kit::CControlUI* message = Find("MessageText")) {
    message->SetText(text);
    message->NeedParentUpdate();
  }
}

void CMsgWnd::SetButtons(const ButtonTexts& texts, int count) {
  if (kit::CControlUI* confirm = Find("confirm_btn")) {
    confirm->SetText(texts[0]);
    FitButtonToText(*confirm);
  }
  if (kit::CControlUI* cancel = Find("cancel_btn")) {
    if (count < 2) {
      cancel->SetVisible(false);
    } else {
      cancel->SetText(texts[1]);
      FitButtonToText(*cancel);
    }
  }
  if (count >= 3) {
    if (kit::CControlUI* third = Find("third_btn")) {
      third->SetText(texts[2]);
      third->SetVisible(true);
      FitButtonToText(*third);
    }
  }
}

void CMsgWnd::SetConfirmWidth(int width) {
  if (width < 1) return;
  if (kit::CControlUI* confirm = Find("confirm_btn")) {
    confirm->SetFixedWidth(width);
    FitButtonToText(*confirm);  // a width that cuts the name short is widened
  }
}

void ShowWarningButton(kit::CControlUI& button) {
  // The skin's warning colour with a lighter hover and a darker pressed step
  // (the close button's), the primary button's dark bold text on it (4.9:1)
  // and its focus ring in the text colour, whichever button it was: the
  // border has the fill's colour until the button takes the keyboard.
  button.SetAttribute("bkcolor", "#FFE5534B");
  button.SetAttribute("hotbkcolor", "#FFEA6A63");
  button.SetAttribute("pushedbkcolor", "#FFB8413B");
  button.SetAttribute("textcolor", "#FF0C1716");
  button.SetAttribute("hottextcolor", "#FF0C1716");
  button.SetAttribute("bordercolor", "#FFE5534B");
  button.SetAttribute("focusbordercolor", "#FFE6E9ED");
  button.SetAttribute("bordersize", "1");  // the border shows only the focus
  button.SetAttribute("font", "3");
  FitButtonToText(button);
}

void CMsgWnd::ShowAsWarning() {
  warning_ = true;
  ShowAsFailure();
  // Either acting button may be the one that cannot be undone (the output
  // reset's "Default" and "Clear" both replace every output).
  if (kit::CControlUI* confirm = Find("confirm_btn")) ShowWarningButton(*confirm);
  if (kit::CControlUI* third = Find("third_btn"); third && third->IsVisible()) {
    ShowWarningButton(*third);
  }
}

void CMsgWnd::ShowAsFailure() {
  if (kit::CControlUI* icon = Find("MessageIcon")) {
    icon->SetBkImage("file='icon_warning.png' dest='0,0,32,32'");
  }
}

kit::CControlUI* CMsgWnd::SafeChoice() const {
  if (warning_) {
    kit::CControlUI* cancel = Find("cancel_btn");
    if (cancel && cancel->IsVisible()) return cancel;
  }
  return Find("confirm_btn");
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

bool OpenMsgBox(CMsgWnd& box, HWND parent, std::string_view title, std::string_view text,
                const ButtonTexts& buttons, int count, int confirm_width) {
  if (!box.Open(parent)) return false;
  box.SetMessageTitle(title);
  box.SetMessageText(text);
  if (count > 0) box.SetButtons(buttons, count);
  if (confirm_width > 0) box.SetConfirmWidth(confirm_width);
  return true;
}

int ShowMsgBox(HWND parent, std::string_view title, std::string_view text) {
  CMsgWnd box;
  if (!OpenMsgBox(box, parent, title, text, {}, 0, 0)) return 0;
  return static_cast<int>(box.ShowModal());
}

int ShowMsgBoxChoice(HWND parent, std::string_view title, std::string_view text,
                     const ButtonTexts& buttons, int count, int confirm_width) {
  CMsgWnd box;
  if (!OpenMsgBox(box, parent, title, text, buttons, count, confirm_width)) return 0;
  return static_cast<int>(box.ShowModal());
}

int ShowWarningChoice(HWND parent, std::string_view title, std::string_view text,
                      const ButtonTexts& buttons, int count, int confirm_width) {
  CMsgWnd box;
  if (!OpenMsgBox(box, parent, title, text, buttons, count, confirm_width)) return 0;
  box.ShowAsWarning();
  return static_cast<int>(box.ShowModal());
}

void ShowFailure(HWND parent, std::string_view title, std::string_view text) {
  CMsgWnd box;
  if (!OpenMsgBox(box, parent, title, text, {"${confirm}", "", ""}, 1, 0)) return;
  box.ShowAsFailure();
  box.ShowModal();
}

}  // namespace velmox::ui
