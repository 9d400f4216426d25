// The edit control. While it has the focus, the backend's native line edit
// lies over it (NativeWindow::CreateEditor); without a backend, keys and
// characters routed to the focused control edit the text directly. Keys:
// Enter sends "return", the arrows "valuechangedleft", "valuechangedup",
// "valuechangedright" and "valuechangeddown" (and do not move the caret),
// Tab is consumed and moves the focus to the next tab stop (Shift+Tab to the
// previous one), so the keyboard never gets stuck in an edit; the wheel over
// an enabled edit sends "valuechangedup" / "valuechangeddown". A user
// change of the text sends "textchanged". The focus arriving, by a click or
// by Tab, selects the whole text, so typing replaces the value shown. In a
// view that scrolls, the native line edit follows the edit and lies over it
// only while the edit shows whole (while it is partly scrolled out of sight,
// keys edit the text directly), so it never covers what is around it.
//
// What the user is typing is never overwritten from code: from the first
// key that changes the text until the typing ends, SetText (a value the
// unit reported, a refresh of the window) is held back, so the digits typed
// stay together and reach the window's handler as typed. The typing ends
// when Enter, an arrow key or the wheel sends its notification (the handler
// then writes the value it holds), when the focus leaves (the same, with
// "killfocus"), and with Esc, which shows the text last written from code
// again, selected whole, as does the edit turning disabled. A handler of the
// edit's own "textchanged" writes through (a filter of what is typed).
// While the user types, a selection made from code is ignored as well.
//
// A change of the user's that the edit's rule refuses (kit/edit_rule.h: too
// long for its maximum length, anything but digits in a number-only edit),
// typed or pasted, in the native editor or without it, leaves the text as it
// was, and the edit tells why for a moment in a note beside it (the
// window's passing note), in the current language: a refusal is never
// silent.
//
// A value edit (one its window gave a reader of values, SetValueReader)
// refuses a typed text that reads as no value ("abc" pasted into a level)
// when it is committed, by Enter, an arrow, the wheel or the focus leaving
// (Tab, a click elsewhere): it shows the value held again (the text last
// written from code) and tells why in the same note, so the window's
// handler sees the value held and sends nothing. Enter, an arrow or the
// wheel refused that way goes no further: the edit keeps the keyboard with
// the value held selected, and no step is made.
//
// After Enter, Up, Down or the wheel has been handled, an edit that keeps
// the focus has its whole text (the value the window then shows) selected,
// so that what is typed next replaces it; the first click into it then
// keeps that selection, as the click that brings the focus selects the
// value (a second click places the caret).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kit/label.h"
#include "kit/native_window.h"

namespace velmox::kit {

class CEditUI : public CLabelUI, public EditorHost {
 public:
  CEditUI();
  ~CEditUI() override;
  std::string_view GetClass() const override { return "Edit"; }
  unsigned GetControlFlags() const override {
    return UIFLAG_TABSTOP | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
  }
  void* GetInterface(std::string_view name) override;

  std::string GetText() const override;
  // Sets the text from code (no "textchanged"); cut at the maximum length.
  // While the user types, the text is held back until the typing ends.
  void SetText(std::string_view text) override;
  // The text last written from code (SetText), shown or held back.
  const std::string& GetHeldText() const { return held_text_; }
  // The user is typing in the edit (see the top of the file).
  bool IsTyping() const { return typing_; }
  // Ends the typing; with `restore` the text last written from code is
  // shown again (selected whole), else what was typed stays for the
  // handler that commits it.
  void EndTyping(bool restore);
  // For a window about to change what the edit stands for (the panel's
  // level about to show another channel's): an edit with the keyboard
  // gives it up to no control, so what was typed is committed by the focus
  // leaving ("killfocus") to what it was typed for, and a key pressed next
  // goes nowhere rather than to the value the edit shows then. Nothing for
  // an edit without the keyboard.
  void ReleaseKeyboard();
  int GetMaxChar() const { return max_char_; }
  void SetMaxChar(int max_chars);
  bool IsReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  bool IsPasswordMode() const { return password_; }
  void SetPasswordMode(bool on) {
    password_ = on;
    Invalidate();
  }
  bool IsNumberOnly() const { return number_only_; }
  void SetNumberOnly(bool on) { number_only_ = on; }
  // Selects code points start..end (-1 = to the end; start = end places the
  // caret). Ignored while the user types, except from a "textchanged"
  // handler.
  void SetSel(int start, int end);
  void SetSelAll() { SetSel(0, -1); }
  std::pair<int, int> GetSel() const { return {sel_start_, sel_end_}; }
  // True when the selection covers the whole text (an empty text counts).
  bool IsWholeTextSelected() const;
  bool HasNativeEditor() const { return editor_ != nullptr && editor_shown_; }
  // The window's first frame is out: a focused edit whose editor waited for
  // it shows it now, over the text and selection typed meanwhile.
  void ShowWaitingEditor();

  // EditorHost: the native editor's keys, text changes and focus loss.
  bool OnEditorKey(WPARAM virtual_key) override;
  void OnEditorTextChanged(const std::string& text) override;
  void OnEditorKillFocus() override;
  // The first press after a commit keeps the value selected whole.
  bool OnEditorPress() override;
  // A change the native editor refused by the edit's rule is told.
  void OnEditorRefused(EditRefusal why) override;
  // What the user's changes may leave (kit/edit_rule.h): the maximum
  // length and number-only.
  EditRule GetRule() const { return {max_char_, number_only_}; }
  // Tells the user, beside the edit for a moment and in the current
  // language, why a change was refused.
  void TellRefusal(EditRefusal why);
  // Whether a text reads as a value of the edit, as its window reads it
  // when it commits (see the top of the file); none: every text is the
  // window's to judge.
  using ValueReader = std::function<bool(std::string_view text)>;
  void SetValueReader(ValueReader reader) { value_reader_ = std::move(reader); }

  void DoEvent(TEventUI& event) override;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintStatusImage(Canvas& canvas) override;
  void PaintText(Canvas& canvas) override;
  void SetVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  void SetPos(const Rect& rc, bool needInvalidate = true) override;

 private:
  // The key mapping after the window's key filter had its turn. Returns
  // true when consumed.
  bool HandleEditKey(WPARAM virtual_key);
  void ShowEditor();
  void HideEditor();
  std::string Clip(std::string_view text) const;
  // The text with `typed` in place of the selection.
  std::string WithSelectionReplaced(std::string_view typed) const;
  // Without a native editor: `typed` in place of the selection, the caret
  // after it, "textchanged" sent.
  void ReplaceSelection(std::string_view typed);
  // The user changed the text: the typing begins (or goes on) and
  // "textchanged" is sent.
  void OnUserTextChange();
  // The notification of a key or the wheel that ends the typing; a
  // `commit` (Enter, a step) selects the whole text afterwards while the
  // edit keeps the focus.
  void EndTypingAndNotify(std::string_view type, bool commit);
  // A typed text that the value reader reads as no value is refused: the
  // typing ends, the text held shows again and the refusal is told.
  // Returns whether it was.
  bool RefuseNoValue();

  int max_char_ = 255;
  bool read_only_ = false;
  bool password_ = false;
  bool number_only_ = false;
  int sel_start_ = 0;
  int sel_end_ = 0;
  // The whole text is selected by the focus arriving or by SetSel, and the
  // user has not typed since: text written from code is selected whole too.
  bool select_all_kept_ = false;
  // That selection was made by a commit, and nothing was clicked since.
  bool commit_selected_ = false;
  // The typing state (see the top of the file) and the text last written
  // from code.
  bool typing_ = false;
  std::string held_text_;
  ValueReader value_reader_;
  // A "textchanged" notification is being handled: its writes go through.
  bool notifying_text_change_ = false;
  std::unique_ptr<NativeEditor> editor_;
  bool editor_shown_ = false;
  // Focused but partly scrolled out of sight, or before the window's first
  // frame: the editor waits to show.
  bool editor_waiting_ = false;
  std::string normal_image_;
  std::string hot_image_;
  std::string focused_image_;
  std::string disabled_image_;
  ARGB native_bk_color_ = 0xFFFFFFFF;
  bool hot_ = false;
};

// Gives `edit` the keyboard focus with its whole text selected, as a window
// does for the edit of a value it has just moved (a slider, a step, a
// commit), unless another edit of the window is being typed in: that edit
// keeps the keyboard and its digits, so a slider moved meanwhile never
// takes what the user is typing elsewhere. (A wheel moves the keyboard
// nowhere at all: CPaintManagerUI::SetFocus.)
void FocusAndSelectAll(CEditUI& edit);

}  // namespace velmox::kit
