// One-line name entry (scene names). The caller's buffer supplies the first
// name and receives the result; a name longer than the buffer is cut at a
// character boundary, never written past it, and the edit itself accepts no
// more characters than the buffer holds, the number its hint names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/edit.h"
#include "ui/dialog_base.h"

namespace velmox::ui {

// Copies `text` (UTF-8) into `buffer` as zero-terminated UTF-16, cut to
// buffer.size() - 1 units without splitting a surrogate pair. Returns the
// number of units written before the terminator; an empty buffer gets
// nothing.
std::size_t CopyNameToBuffer(std::string_view text, std::span<char16_t> buffer);

// `text` without the characters above U+007F.
std::string AsciiOnly(std::string_view text);

class CNameMsgWnd : public DialogBase {
 public:
  CNameMsgWnd() : DialogBase(WindowClass("CNameMsgWnd")) {}

  // The caller's zero-terminated name buffer (kept, not owned).
  void SetNameBuffer(std::span<char16_t> buffer) { buffer_ = buffer; }
  // True removes every non-ASCII character as it is typed (models that
  // refuse Chinese input); default: the current model's setting.
  void SetAsciiOnly(bool on) { ascii_only_ = on; }
  void SetMessageTitle(std::string_view text) { SetTextOf("MessageTitle", text); }
  void SetMessageText(std::string_view text) { SetTextOf("MessageText", text); }
  void SetButtonTexts(std::string_view confirm, std::string_view cancel);
  kit::CEditUI* NameEdit() const { return name_edt_; }
  // Lays the window out and puts the keyboard focus into the edit (so the
  // native editor opens where the edit is).
  void FocusNameEdit();

 protected:
  void InitControls() override;
  void Notify(kit::TNotifyUI& msg) override;
  void OnButton(std::string_view name) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  // However it is opened, the prompt takes the keyboard in its edit.
  kit::CControlUI* GetInitialFocus() override { return name_edt_; }

 private:
  void Accept();

  kit::CEditUI* name_edt_ = nullptr;
  std::span<char16_t> buffer_;
  std::optional<bool> ascii_only_;
};

// Opens the prompt over `parent` with the focus in the edit; 1 with the name
// in `buffer`, 0 or 2 with the buffer unchanged.
UINT RunNameMsgWnd(HWND parent, std::span<char16_t> buffer);

}  // namespace velmox::ui
