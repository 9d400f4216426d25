// The edit control.
#include "kit/edit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kit/container.h"
#include "kit/paint_manager.h"
#include "kit/password_mask.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "kit/typed_into.h"
#include "platform/log.h"

namespace velmox::kit {

namespace {

// The first `count` code points of `text`.
std::string FirstCodePoints(std::string_view text, int count) {
  if (count < 0) return std::string(text);
  std::size_t i = 0;
  int n = 0;
  while (i < text.size() && n < count) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80             ? 1
                      : (b & 0xE0) == 0xC0 ? 2
                      : (b & 0xF0) == 0xE0 ? 3
                      : (b & 0xF8) == 0xF0 ? 4
                                           : 1;
    i = std::min(text.size(), i + len);
    ++n;
  }
  return std::string(text.substr(0, i));
}

// The byte offset of code point `index` in `text` (its size past the end).
std::size_t ByteOffset(std::string_view text, int index) {
  return FirstCodePoints(text, std::max(index, 0)).size();
}

// The selection an edit draws while it is typed in: its focus colour at 40 %
// over its field, so the selected value reads as the focused edit's own
// (the skin's accent over its field: #FF20534E, the text colour on it 7:1)
// rather than as the platform's colour in a dark window.
ARGB SelectionFill(ARGB focus, ARGB field) {
  constexpr unsigned kPercent = 40;
  ARGB mixed = 0xFF000000;
  for (const int shift : {16, 8, 0}) {
    const unsigned over = (focus >> shift) & 0xFF;
    const unsigned under = (field >> shift) & 0xFF;
    const unsigned channel = (over * kPercent + under * (100 - kPercent) + 50) / 100;
    mixed |= static_cast<ARGB>(channel) << shift;
  }
  return mixed;
}

// The texts that tell a refusal, by language key; the English text stands
// in for a language without it.
struct RefusalText {
  const char* key;
  const char* english;
};

RefusalText TextOf(EditRefusal why) {
  switch (why) {
    case EditRefusal::kTooLong:
      return {"${edit_refused_too_long}", "Not taken: this field holds up to %d characters."};
    case EditRefusal::kNotADigit:
      return {"${edit_refused_not_digit}", "Not taken: only the digits 0 to 9 go in this field."};
    case EditRefusal::kNoValue:
      return {"${edit_refused_no_value}", "Not taken: this field takes a number."};
    case EditRefusal::kNone:
      break;
  }
  return {"", ""};
}

}  // namespace

CEditUI::CEditUI() {
  text_padding_ = {2, 0, 2, 0};
}

CEditUI::~CEditUI() = default;

void* CEditUI::GetInterface(std::string_view name) {
  if (EqualsIgnoreCase(name, "Edit")) return this;
  return CLabelUI::GetInterface(name);
}

std::string CEditUI::GetText() const {
  if (editor_ && editor_shown_) return editor_->GetText();
  return text_;
}

std::string CEditUI::Clip(std::string_view text) const {
  return max_char_ > 0 ? FirstCodePoints(text, max_char_) : std::string(text);
}

void CEditUI::SetText(std::string_view text) {
  const std::string clipped = Clip(text);
  if (!notifying_text_change_) {
    held_text_ = clipped;
    // What the user is typing stays as typed; the typing's end shows it.
    if (typing_) return;
  }
  // A window that writes the value anew while the focus arrives (its
  // "setfocus" handler) keeps the whole text selected, so typing still
  // replaces it; otherwise the caret goes after the new text.
  select_all_kept_ = focused_ && select_all_kept_;
  CLabelUI::SetText(clipped);
  const int length = static_cast<int>(Utf8Length(clipped));
  sel_start_ = select_all_kept_ ? 0 : length;
  sel_end_ = length;
  if (editor_ && editor_shown_) {
    editor_->SetText(clipped);
    editor_->SetSel(sel_start_, sel_end_);
  }
}

bool CEditUI::IsWholeTextSelected() const {
  return std::min(sel_start_, sel_end_) == 0 &&
         std::max(sel_start_, sel_end_) == static_cast<int>(Utf8Length(text_));
}

std::string CEditUI::WithSelectionReplaced(std::string_view typed) const {
  const int length = static_cast<int>(Utf8Length(text_));
  const std::size_t from = ByteOffset(text_, std::clamp(std::min(sel_start_, sel_end_), 0, length));
  const std::size_t to = ByteOffset(text_, std::clamp(std::max(sel_start_, sel_end_), 0, length));
  std::string after = text_;
  after.replace(from, to - from, typed);
  return after;
}

void CEditUI::ReplaceSelection(std::string_view typed) {
  const int length = static_cast<int>(Utf8Length(text_));
  const int start = std::clamp(std::min(sel_start_, sel_end_), 0, length);
  text_ = WithSelectionReplaced(typed);
  select_all_kept_ = false;
  sel_start_ = sel_end_ = start + static_cast<int>(Utf8Length(typed));
  Invalidate();
  OnUserTextChange();
}

void CEditUI::OnUserTextChange() {
  typing_ = true;
  notifying_text_change_ = true;
  SendNotify("textchanged");
  notifying_text_change_ = false;
}

void CEditUI::EndTyping(bool restore) {
  if (!typing_) return;
  typing_ = false;
  if (!restore) return;
  SetText(held_text_);
  SetSelAll();
}

void CEditUI::ReleaseKeyboard() {
  if (manager_ && manager_->GetFocus() == this) manager_->SetFocus(nullptr);
}

bool CEditUI::RefuseNoValue() {
  const std::string text = GetText();
  if (!value_reader_ || text == held_text_ || value_reader_(text)) return false;
  typing_ = false;
  SetText(held_text_);
  // (An edit hidden meanwhile has no place to say it.)
  if (IsVisible()) TellRefusal(EditRefusal::kNoValue);
  return true;
}

void CEditUI::EndTypingAndNotify(std::string_view type, bool commit) {
  if (commit && RefuseNoValue()) {
    if (manager_ && manager_->GetFocus() == this) {
      SetSelAll();
      commit_selected_ = true;
    }
    return;
  }
  EndTyping(false);
  CPaintManagerUI* manager = manager_;
  SendNotify(type);
  // A commit leaves the value the window then holds selected whole while the
  // edit keeps the focus, as a spin box does: what is typed next replaces it
  // instead of being added to it ("35" and "42" made 3542).
  if (commit && manager && manager->GetFocus() == this && !typing_) {
    SetSelAll();
    commit_selected_ = true;
  }
}

bool CEditUI::OnEditorPress() {
  const bool take = commit_selected_ && select_all_kept_ && !typing_;
  commit_selected_ = false;
  return take;
}

void CEditUI::SetMaxChar(int max_chars) {
  max_char_ = max_chars;
  if (max_char_ > 0 && static_cast<int>(Utf8Length(text_)) > max_char_) SetText(text_);
}

void CEditUI::SetSel(int start, int end) {
  // What the user is typing keeps its caret: a selection made from code (a
  // slider moved meanwhile focusing its edit) would have the next key
  // replace the digits typed so far. A "textchanged" handler places the
  // caret in the text it filters.
  if (typing_ && !notifying_text_change_) return;
  const int length = static_cast<int>(Utf8Length(GetText()));
  if (end < 0 || end > length) end = length;
  // A negative start selects nothing and leaves the caret at `end`, as in Win32.
  start = start < 0 ? end : std::clamp(start, 0, end);
  sel_start_ = start;
  sel_end_ = end;
  select_all_kept_ = start == 0 && end == length;
  if (editor_ && editor_shown_) editor_->SetSel(start, end);
}

void CEditUI::OnEditorRefused(EditRefusal why) {
  TellRefusal(why);
}

void CEditUI::TellRefusal(EditRefusal why) {
  const RefusalText text = TextOf(why);
  if (!manager_ || !*text.key) return;
  std::string said = CResourceManager::GetInstance().GetText(text.key);
  if (said.empty()) said = text.english;
  manager_->ShowPassingNote(this, FillNumbers(said, {max_char_}));
}

bool CEditUI::OnEditorKey(WPARAM virtual_key) {
  if (manager_) {
    LRESULT ignored = 0;
    if (manager_->PreMessageHandler(WM_KEYDOWN, virtual_key, 0, ignored)) return true;
  }
  return HandleEditKey(virtual_key);
}

bool CEditUI::HandleEditKey(WPARAM virtual_key) {
  switch (virtual_key) {
    case VK_RETURN:
      EndTypingAndNotify("return", true);
      return true;
    case VK_LEFT:
    case VK_RIGHT: {
      // The window moves the focus to a neighbouring value where it has one
      // (the focus leaving commits what was typed). Where it moves nothing
      // and writes nothing, what was typed is committed as by Enter, so
      // typed text never stays on show as if the window held it.
      const bool typed = typing_;
      CPaintManagerUI* manager = manager_;
      EndTypingAndNotify(virtual_key == VK_RIGHT ? "valuechangedright" : "valuechangedleft", false);
      if (typed && manager && manager->GetFocus() == this && !typing_ && GetText() != held_text_) {
        EndTypingAndNotify("return", true);
      }
      return true;
    }
    case VK_UP:
      EndTypingAndNotify("valuechangedup", true);
      return true;
    case VK_DOWN:
      EndTypingAndNotify("valuechangeddown", true);
      return true;
    case VK_TAB:
      if (manager_) manager_->SetNextTabControl(!manager_->IsShiftDown());
      return true;
    default:
      return false;
  }
}

void CEditUI::OnEditorTextChanged(const std::string& text) {
  const std::string clipped = Clip(text);
  text_ = clipped;
  if (clipped != text && editor_) editor_->SetText(clipped);
  // The user typed: whatever was selected is replaced (the editor keeps the
  // caret; here it counts as after the text).
  sel_start_ = sel_end_ = static_cast<int>(Utf8Length(clipped));
  select_all_kept_ = false;
  OnUserTextChange();
}

void CEditUI::OnEditorKillFocus() {
  // The program's console exists only while the diagnostic log is open;
  // without it a user's terminal would get this line at every focus change.
  if (platform::IsLogOpen()) {
    std::fputs("====== edit kill focus\r\n", stdout);
    std::fflush(stdout);
  }
  HideEditor();
}

void CEditUI::ShowEditor() {
  if (!manager_ || !manager_->GetNativeWindow() || read_only_ || !IsEnabled()) return;
  editor_waiting_ = !manager_->HasPaintedFirstFrame() || VisibleArea(*this) != pos_;
  if (editor_waiting_) return;
  if (!editor_) editor_ = manager_->GetNativeWindow()->CreateEditor(*this);
  if (!editor_) return;
  EditorStyle style;
  style.font = manager_->GetFont(font_);
  style.text_color = CurrentTextColor();
  style.background = native_bk_color_;
  if (const ARGB focus = GetFocusBorderColor(); focus != 0) {
    style.selection_background = SelectionFill(focus, native_bk_color_);
    style.selection_text = style.text_color;
  }
  style.max_chars = max_char_;
  style.password = password_;
  style.read_only = read_only_;
  style.number_only = number_only_;
  style.align = text_style_ & (TextFlags::kCenter | TextFlags::kRight);
  style.text_padding = GetTextPadding();
  style.border_size = GetBorderSize();
  style.border_color = GetFocusBorderColor() != 0 ? GetFocusBorderColor() : GetBorderColor();
  editor_->Show(pos_, text_, style);
  editor_shown_ = true;
  editor_->SetSel(sel_start_, sel_end_);
}

void CEditUI::ShowWaitingEditor() {
  if (focused_ && editor_waiting_) ShowEditor();
}

void CEditUI::SetPos(const Rect& rc, bool needInvalidate) {
  CLabelUI::SetPos(rc, needInvalidate);
  if (editor_shown_) {
    if (VisibleArea(*this) == pos_) {
      editor_->Move(pos_);
    } else {
      HideEditor();
      editor_waiting_ = true;
    }
  } else if (editor_waiting_ && focused_) {
    ShowEditor();
  }
}

void CEditUI::HideEditor() {
  if (!editor_ || !editor_shown_) return;
  text_ = Clip(editor_->GetText());
  editor_shown_ = false;
  editor_->Hide();
  Invalidate();
}

void CEditUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEvent::kSetFocus:
      // The focus arriving, by a click or by Tab, selects the whole text so
      // that typing replaces the value shown rather than adding to it.
      CLabelUI::DoEvent(event);
      sel_start_ = 0;
      sel_end_ = static_cast<int>(Utf8Length(text_));
      select_all_kept_ = true;
      ShowEditor();
      return;
    case UIEvent::kKillFocus:
      // The note told what happened in the edit: the user is elsewhere now.
      if (manager_) manager_->HidePassingNote(this);
      editor_waiting_ = false;
      commit_selected_ = false;
      HideEditor();
      // The window's "killfocus" handler takes what was typed, unless it is
      // no value: then the value held, and the note tells why.
      EndTyping(false);
      RefuseNoValue();
      CLabelUI::DoEvent(event);
      return;
    case UIEvent::kButtonDown:
    case UIEvent::kDblClick:
      // (The editor shows the selection as it is: a press that reaches the
      // control rather than the editor places no caret.)
      commit_selected_ = false;
      if (focused_ && !editor_shown_) ShowEditor();
      return;
    case UIEvent::kButtonUp:
    case UIEvent::kMouseMove:
      return;
    case UIEvent::kScrollWheel:
      if (IsEnabled()) {
        EndTypingAndNotify(event.wParam == kWheelLineUp ? "valuechangedup" : "valuechangeddown",
                           true);
        return;
      }
      break;
    case UIEvent::kKeyDown:
      // Keys reach the control directly when no native editor is shown.
      if (HandleEditKey(event.chKey)) return;
      // Backspace deletes the selection, else the code point before the caret.
      if (event.chKey == VK_BACK && !read_only_) {
        if (sel_start_ == sel_end_ && sel_start_ > 0) --sel_start_;
        if (sel_start_ != sel_end_) ReplaceSelection("");
      }
      return;
    case UIEvent::kChar:
      // A typed character replaces the selection, else goes in at the caret.
      if (!read_only_ && event.chKey >= 0x20 && event.chKey != 0x7F) {
        const char16_t unit = static_cast<char16_t>(event.chKey);
        const std::string typed = Utf16ToUtf8(std::u16string_view(&unit, 1));
        const EditRefusal why = JudgeEditText(GetRule(), WithSelectionReplaced(typed));
        if (why != EditRefusal::kNone) {
          TellRefusal(why);
          return;
        }
        ReplaceSelection(typed);
      }
      return;
    case UIEvent::kMouseEnter:
      hot_ = true;
      Invalidate();
      return;
    case UIEvent::kMouseLeave:
      hot_ = false;
      Invalidate();
      return;
    case UIEvent::kSetCursor:
      if (manager_) manager_->SetCursor(IsEnabled() ? CursorShape::kIBeam : CursorShape::kArrow);
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "maxchar") {
    SetMaxChar(ParseSkinInt(value));
  } else if (name == "readonly") {
    SetReadOnly(ParseBool(value));
  } else if (name == "password") {
    SetPasswordMode(ParseBool(value));
  } else if (name == "numberonly") {
    SetNumberOnly(ParseBool(value));
  } else if (name == "normalimage") {
    normal_image_ = std::string(value);
  } else if (name == "hotimage") {
    hot_image_ = std::string(value);
  } else if (name == "focusedimage") {
    focused_image_ = std::string(value);
  } else if (name == "disabledimage") {
    disabled_image_ = std::string(value);
  } else if (name == "nativebkcolor") {
    native_bk_color_ = ParseColor(value);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CEditUI::PaintStatusImage(Canvas& canvas) {
  const std::string* image = &normal_image_;
  if (!IsEnabled() && !disabled_image_.empty()) {
    image = &disabled_image_;
  } else if (focused_ && !focused_image_.empty()) {
    image = &focused_image_;
  } else if (hot_ && !hot_image_.empty()) {
    image = &hot_image_;
  }
  if (!image->empty()) DrawImage(canvas, *image);
}

void CEditUI::PaintText(Canvas& canvas) {
  if (editor_shown_) return;  // the native editor shows the text
  std::string text = text_;
  if (password_) text = PasswordMasked(text_);
  if (text.empty()) return;
  const FontSpec font = manager_ ? manager_->GetFont(font_) : FontSpec{};
  const Rect rc = pos_.Deflate(GetTextPadding());
  canvas.DrawText(rc, password_ ? text : FitText(text, rc), font, CurrentTextColor(), text_style_);
}

void CEditUI::SetVisible(bool visible) {
  CLabelUI::SetVisible(visible);
  if (!IsVisible()) HideEditor();
}

// A disabled edit can commit nothing typed into it: it shows what it holds
// again, before the focus it gives up says "killfocus". (Hidden, it loses
// the focus, and "killfocus" takes what was typed.)
void CEditUI::SetEnabled(bool enabled) {
  if (!enabled) {
    HideEditor();
    EndTyping(true);
  }
  CLabelUI::SetEnabled(enabled);
}

bool IsTypedInto(const CEditUI& edit) {
  return edit.GetText() != edit.GetHeldText();
}

void FocusAndSelectAll(CEditUI& edit) {
  if (CPaintManagerUI* manager = edit.GetManager()) {
    const auto* typed_in = dynamic_cast<const CEditUI*>(manager->GetFocus());
    if (typed_in && typed_in != &edit && typed_in->IsTyping()) return;
  }
  edit.SetFocus();
  edit.SetSelAll();
}

}  // namespace velmox::kit
