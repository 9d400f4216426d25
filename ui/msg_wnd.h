// The program's message box: a title, a message and one to three buttons
// ("confirm_btn" 1, "cancel_btn" 0, "third_btn" 2; "closebtn" 0). Texts are
// shown as given; language keys resolve in the current language. A question
// opens with the keyboard on its confirm button: Enter and Space press it,
// Tab moves to the others, Escape closes the box with 0. A warning (a
// question before what cannot be undone) opens on Cancel instead, so one
// reflex key never destroys: the act takes a click, or Tab to it first.
#pragma once

#include <array>
#include <string_view>

#include "model/shell_services.h"
#include "ui/dialog_base.h"

namespace velmox::ui {

// Confirm, cancel and third button texts; entries beyond the count may be
// empty.
using ButtonTexts = std::array<std::string_view, 3>;

class CMsgWnd : public DialogBase {
 public:
  CMsgWnd() : DialogBase(WindowClass("CMsgWnd")) {}

  // Empty texts leave the skin's.
  void SetMessageTitle(std::string_view text) { SetTextOf("MessageTitle", text); }
  void SetMessageText(std::string_view text);
  // The confirm text; below 2 hides the cancel button, else sets its text;
  // 3 or more sets the third text and shows it. A button whose text needs
  // more than its width is widened to fit it.
  void SetButtons(const ButtonTexts& texts, int count);
  // A width of at least 1 fixes the confirm button's width (skin pixels),
  // widened when its text needs more.
  void SetConfirmWidth(int width);
  // The warning look of a question before a reset, a delete or a load
  // over the current settings: the warning icon, and the buttons that act
  // (confirm, and third when shown) filled in the warning colour. The
  // keyboard starts on Cancel and Enter presses it (call before showing).
  void ShowAsWarning();
  // The look of a failure: the warning icon; the button that acknowledges
  // it keeps the primary look.
  void ShowAsFailure();

 protected:
  void OnButton(std::string_view name) override;
  kit::CControlUI* GetInitialFocus() override { return SafeChoice(); }
  kit::CControlUI* DefaultButton() override { return SafeChoice(); }

 private:
  // The button the keyboard starts on and Enter presses: a warning's
  // Cancel when it shows one, else the confirm button.
  kit::CControlUI* SafeChoice() const;

  bool warning_ = false;
};

// Opens `box` over `parent` as the functions below show it, without running
// it: title, text, and with a count above 0 the buttons and the confirm
// width of ShowMsgBoxChoice. False when the window could not be made.
bool OpenMsgBox(CMsgWnd& box, HWND parent, std::string_view title, std::string_view text,
                const ButtonTexts& buttons, int count, int confirm_width);

// The skin's own buttons and texts; returns the close value.
int ShowMsgBox(HWND parent, std::string_view title, std::string_view text);
// Count 1: confirm only; 2: confirm and cancel; 3: all three. Returns 1
// confirm, 0 cancel or close, 2 third.
int ShowMsgBoxChoice(HWND parent, std::string_view title, std::string_view text,
                     const ButtonTexts& buttons, int count, int confirm_width = 0);

// The primary button of a destructive action ("Delete", "Reset") in the
// warning colour in place of the accent.
void ShowWarningButton(kit::CControlUI& button);

// ShowMsgBoxChoice in the warning look; the buttons that act are named by
// their action. Returns as ShowMsgBoxChoice.
int ShowWarningChoice(HWND parent, std::string_view title, std::string_view text,
                      const ButtonTexts& buttons, int count, int confirm_width = 0);

// A failure: `title` names what failed, one "${confirm}" button.
void ShowFailure(HWND parent, std::string_view title, std::string_view text);

// The model's box service drawn by CMsgWnd (installed at start-up).
class SkinMsgBoxService : public model::MsgBoxService {
 public:
  int ShowMsgBoxChoice(platform::HWND owner, std::string_view title, std::string_view text,
                       const std::array<std::string_view, 3>& buttons, int button_count,
                       int confirm_width) override {
    return ui::ShowMsgBoxChoice(owner, title, text, buttons, button_count, confirm_width);
  }
  int ShowWarningChoice(platform::HWND owner, std::string_view title, std::string_view text,
                        const std::array<std::string_view, 3>& buttons, int button_count,
                        int confirm_width) override {
    return ui::ShowWarningChoice(owner, title, text, buttons, button_count, confirm_width);
  }
  void ShowFailure(platform::HWND owner, std::string_view title, std::string_view text) override {
    ui::ShowFailure(owner, title, text);
  }
};

}  // namespace velmox::ui
