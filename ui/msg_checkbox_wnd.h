// A message with two choices ("check_box_0", "check_box_1") of which the user
// picks one: confirm returns 1 or 2 by the selected box and does nothing
// while neither is selected; cancel and close return 0. It opens with the
// keyboard on the first choice (Space takes it, Tab moves on); Enter presses
// confirm, Escape closes with 0.
#pragma once

#include <array>
#include <string_view>

#include "kit/button.h"
#include "ui/dialog_base.h"

namespace velmox::ui {

class CMsgCheckBoxWnd : public DialogBase {
 public:
  CMsgCheckBoxWnd() : DialogBase(WindowClass("CMsgCheckBoxWnd")) {}
  void SetMessageTitle(std::string_view text) { SetTextOf("MessageTitle", text); }
  // Sets the message (unless empty) and lays it out again.
  void SetMessageText(std::string_view text);
  // Only when both texts are non-empty: finds the boxes and sets their texts.
  void SetCheckBoxTexts(const std::array<std::string_view, 2>& texts);

 protected:
  void OnButton(std::string_view name) override;
  kit::CControlUI* GetInitialFocus() override;
  kit::CControlUI* DefaultButton() override { return Find("confirm_btn"); }

 private:
  kit::COptionUI* box0_ = nullptr;
  kit::COptionUI* box1_ = nullptr;
};

// The opener: title, text, the two choices; returns 0, 1 or 2.
int ShowMsgCheckBoxWnd(HWND parent, std::string_view title, std::string_view text,
                       const std::array<std::string_view, 2>& choices);

}  // namespace velmox::ui
