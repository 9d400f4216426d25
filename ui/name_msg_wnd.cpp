// The name prompt.
#include "ui/name_msg_wnd.h"

#include <algorithm>

#include "model/model_config.h"
#include "platform/text.h"
#include "ui/language_text.h"

namespace velmox::ui {

// Lets the user edit a name held in the caller's UTF-16 buffer, while the edit control works in
// UTF-8. InitControls limits the edit to the buffer and fills it with the current name; Notify
// strips non-ASCII input where that is required. Only Accept, reached by Enter or the confirm
// button, writes the buffer, so the other ways of closing leave the name as it was.
std::size_t CopyNameToBuffer(std::string_view text, std::span<char16_t> buffer) {
  if (buffer.empty()) return 0;
  const std::u16string wide = platform::Utf8ToUtf16(text);
  // One unit is kept for the terminator: a buffer of 4 takes at most 3 units of a longer name.
  std::size_t n = std::min(wide.size(), buffer.size() - 1);
  // Never leave the high half of a surrogate pair without its low half.
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  std::copy_n(wide.begin(), n, buffer.begin());
  buffer[n] = u'\0';
  return n;
}

std::string AsciiOnly(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // In UTF-8 every byte of a non-ASCII character is 0x80 or above, so whole characters drop out
    // and no fragments remain.
    if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
  }
  return out;
}

namespace {
std::u16string_view BufferText(std::span<char16_t> buffer) {
  // Without a terminator the whole buffer counts as text.
  const auto end = std::find(buffer.begin(), buffer.end(), u'\0');
  return {buffer.data(), static_cast<std::size_t>(end - buffer.begin())};
}
}  // namespace

void CNameMsgWnd::SetButtonTexts(std::string_view confirm, std::string_view cancel) {
  SetTextOf("confirm_btn", confirm);
  SetTextOf("cancel_btn", cancel);
}

void CNameMsgWnd::InitControls() {
  name_edt_ = Find<kit::CEditUI>("name_edt");
  if (!name_edt_) return;
  // An empty buffer would make size() - 1 wrap around.
  if (!buffer_.empty()) {
    name_edt_->SetMaxChar(static_cast<int>(buffer_.size() - 1));
    name_edt_->SetText(platform::Utf16ToUtf8(BufferText(buffer_)));
  }
  // The hint names the limit the edit holds, so the two never disagree;
  // any character counts (names stored by earlier versions hold spaces and
  // punctuation, and must still load and save).
  SetMessageText(LanguageTextWithNumbers("${scene_name_tips}", {name_edt_->GetMaxChar()}));
}

void CNameMsgWnd::FocusNameEdit() {
  if (!name_edt_) return;
  m_pm.UpdateLayout();
  name_edt_->SetFocus();
}

void CNameMsgWnd::Accept() {
  if (name_edt_) CopyNameToBuffer(name_edt_->GetText(), buffer_);
  Close(1);
}

void CNameMsgWnd::Notify(kit::TNotifyUI& msg) {
  if (msg.sType == "return") {
    Accept();
  } else if (msg.sType == "textchanged" &&
             ascii_only_.value_or(model::CurrentModel().mUNENABLE_INPUT_ZH) && name_edt_ &&
             msg.pSender == name_edt_) {
    const std::string text = name_edt_->GetText();
    const std::string kept = AsciiOnly(text);
    // Setting the text only when something was removed leaves the caret alone during normal
    // typing.
    if (kept != text) {
      name_edt_->SetText(kept);
      name_edt_->SetSel(-1, -1);
    }
  }
  DialogBase::Notify(msg);
}

void CNameMsgWnd::OnButton(std::string_view name) {
  if (name == "confirm_btn") {
    Accept();
  } else if (name == "cancel_btn") {
    Close(0);
  } else if (name == "third_btn") {
    Close(2);
  }
}

LRESULT CNameMsgWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, bool& bHandled) {
  if (uMsg == kit::WM_KEYDOWN && name_edt_) name_edt_->SetFocus();
  // Reported as unhandled so that the key still gets its usual processing.
  bHandled = false;
  return 0;
}

UINT RunNameMsgWnd(HWND parent, std::span<char16_t> buffer) {
  CNameMsgWnd wnd;
  wnd.SetNameBuffer(buffer);
  if (!wnd.Open(parent)) return 0;
  wnd.FocusNameEdit();
  return wnd.ShowModal();
}

}  // namespace velmox::ui
