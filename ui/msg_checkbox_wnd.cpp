// The two-choice prompt.
#include "ui/msg_checkbox_wnd.h"

namespace velmox::ui {

// Fills a prompt with a message and two options, then reports the pick as a number.
// ShowMsgCheckBoxWnd opens the window, sets the texts and runs it; OnButton picks the result that
// ends it. The two box pointers link these steps: they stay null unless both choice texts are
// given, and focus and confirm depend on them.
void CMsgCheckBoxWnd::SetMessageText(std::string_view text) {
  if (text.empty()) return;
  if (kit::CControlUI* message = Find("MessageText")) {
    message->SetText(text);
    message->NeedUpdate();
  }
}

void CMsgCheckBoxWnd::SetCheckBoxTexts(const std::array<std::string_view, 2>& texts) {
  if (texts[0].empty() || texts[1].empty()) return;
  box0_ = Find<kit::COptionUI>("check_box_0");
  box1_ = Find<kit::COptionUI>("check_box_1");
  if (box0_) box0_->SetText(texts[0]);
  if (box1_) box1_->SetText(texts[1]);
}

kit::CControlUI* CMsgCheckBoxWnd::GetInitialFocus() {
  // Without both texts the boxes are not taken: the confirm button then.
  if (box0_) return box0_;
  return Find("confirm_btn");
}

void CMsgCheckBoxWnd::OnButton(std::string_view name) {
  if (name == "confirm_btn") {
    // The first box is tested first, so it wins if both are selected.
    if (box0_ && box0_->IsSelected()) {
      Close(1);
    } else if (box1_ && box1_->IsSelected()) {
      Close(2);
    }
  } else if (name == "cancel_btn") {
    Close(0);
  }
}

int ShowMsgCheckBoxWnd(HWND parent, std::string_view title, std::string_view text,
                       const std::array<std::string_view, 2>& choices) {
  CMsgCheckBoxWnd wnd;
  // A window that cannot open gives the same 0 as a cancel.
  if (!wnd.Open(parent)) return 0;
  wnd.SetMessageTitle(title);
  wnd.SetMessageText(text);
  wnd.SetCheckBoxTexts(choices);
  return static_cast<int>(wnd.ShowModal());
}

}  // namespace velmox::ui
