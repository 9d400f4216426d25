// The paint manager of one window: owns the control tree built from the
// skin, finds controls, keeps the focus, routes mouse and keyboard messages
// to controls, runs control timers, raises notifications, and holds the DPI
// scale, the font table and the skin defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/canvas.h"
#include "kit/control.h"
#include "kit/image.h"
#include "kit/layout_template.h"
#include "kit/native_window.h"
#include "kit/notify.h"
#include "kit/passing_note.h"
#include "kit/win_defs.h"

namespace velmox::kit {

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Binds the manager to its window. `native` may be null (no drawing).
  void Init(HWND hwnd, NativeWindow* native, std::string_view name = {});
  HWND GetPaintWindow() const { return hwnd_; }
  NativeWindow* GetNativeWindow() const { return native_; }
  const std::string& GetName() const { return name_; }

  // --- The control tree ---
  // Takes ownership of `root` and makes it the tree's root; the previous
  // tree is destroyed.
  bool AttachDialog(std::unique_ptr<CControlUI> root);
  CControlUI* GetRoot() const { return root_.get(); }
  // Registers the names of `control` and its descendants and attaches them.
  void InitControls(CControlUI* control, CControlUI* parent = nullptr);
  // Forgets a control that is being destroyed (focus, capture, hover,
  // timers, names, option groups).
  void ReapObjects(CControlUI* control);
  // Moves a registered control from `old_name` to its current name.
  void RenameControl(CControlUI* control, std::string_view old_name);
  // The first control registered under `name`; nullptr when none.
  CControlUI* FindControl(std::string_view name) const;
  template <class T>
  T* FindControlAs(std::string_view name) const {
    return dynamic_cast<T*>(FindControl(name));
  }
  // The control at a client point (after bringing the layout up to date).
  CControlUI* FindControl(Point pt);
  // The tooltip of the control at a client point, its "${key}" texts
  // resolved. A control without one whose one-line text is cut short by an
  // ellipsis gives its whole text. Empty otherwise, and over a disabled
  // control.
  std::string ToolTipAt(Point pt);
  // Drops every control: used when the window is gone.
  void ReleaseControls();

  // --- Focus and capture ---
  CControlUI* GetFocus() const { return focus_; }
  // Moves the focus; "killfocus" goes to the old control, "setfocus" to the
  // new one. nullptr clears the focus.
  //
  // The wheel changes the value under the pointer and nothing else: while a
  // wheel turn is handled (WM_MOUSEWHEEL), the keyboard moves to no other
  // control, whatever the window does with the turn (a slider's change
  // focusing its edit, a step focusing the edit stepped), so a key pressed
  // after the wheel goes where it would have gone before. A control may
  // still give the keyboard up then (nullptr): one whose meaning the turn
  // changed leaves the keys that follow to nothing.
  void SetFocus(CControlUI* control);
  // Moves the focus to the next (or, with `forward` false, the previous)
  // tab stop: a visible, enabled, keyboard-enabled control whose flags hold
  // UIFLAG_TABSTOP, in tree order, wrapping around. Tab moves forward and
  // Shift+Tab backward.
  bool SetNextTabControl(bool forward = true);
  // The focused `control` can take the keyboard no longer (it was disabled
  // or hidden): it gives it up at once. Once the message being handled is
  // done, the keyboard goes to the first tab stop from `control` on in Tab's
  // order (`control` itself when it is live again), wrapping around, as the
  // window stands then; nowhere when the window has none, and nowhere else
  // when code gave the focus to a control meanwhile. Does nothing for a
  // control that has no focus. When no control was live to take it, the
  // keyboard waits: the next control that comes to life (ControlCameToLife)
  // sends it on from `control` the same way, unless code or the user gave
  // the focus to a control first.
  void GiveUpFocus(CControlUI* control);
  // `control` was enabled or shown.
  void ControlCameToLife(CControlUI* control);
  // A task the window ran has ended, and `act` is what its end offers (a
  // run window's Close): the keyboard goes to it once the message being
  // handled is done (the handler that ends the run may still enable, show
  // or hide controls), from wherever it was, as a finished dialog's
  // default button has it. The key after the end then does that act and
  // nothing else: not a step of the drop-down or a tick of the option the
  // keyboard was passed to while the run went on. A keyboard that waits,
  // or moves on from a control that gave it up, goes to `act` instead.
  // Nothing happens when `act` is not live by then.
  void OfferKeyboardTo(CControlUI* act);
  // Scrolls every scrolling container above `control` as far as needed to
  // show it whole (SetFocus does it for a control the focus reaches by a
  // key or from the program, a click once it is done), and lays out again.
  void ScrollIntoView(CControlUI* control);
  // Where a popup opened for the act being handled (a menu opened by a
  // click or a key) gives the keyboard back when it ends.
  // HoldKeyboardPlace remembers where the keyboard was before that act:
  // before the press of the click being handled (the press gave the
  // keyboard to the control pressed), where it is when no click is being
  // handled; it returns the place's token. GiveKeyboardBack(token) moves
  // the keyboard there (nowhere when that control can take it no longer),
  // once, unless the keyboard has left the control the act gave it to
  // meanwhile (code or the user put it elsewhere) or a later popup holds
  // the place.
  int HoldKeyboardPlace();
  void GiveKeyboardBack(int token);
  // The act being handled: the window dispatches each message between
  // BeginAct and EndAct, nested as its messages are (CWindowWnd::Dispatch).
  // An act remembers where the keyboard was when it began.
  void BeginAct();
  void EndAct();
  // Where the keyboard goes back when a window opened over this one (a
  // modal window or box, CWindowWnd::ShowModal, ForeignModal) closes: the
  // control it is on when the window opens, or, where the act that opens
  // the window left it on none, the control it was on before that act (a
  // menu's act commits what was typed in the page's edits by taking the
  // keyboard from them). HoldKeyboardForWindow returns the place's token.
  // EndKeyboardHold(token, give_back) forgets the place; with `give_back`
  // the keyboard goes there first when it is then on no control and that
  // control can take it. Why: after a window opened from a menu closed, the
  // keyboard was on no control; a control code or the user gave it to
  // meanwhile keeps it.
  int HoldKeyboardForWindow();
  void EndKeyboardHold(int token, bool give_back);
  // Whether Shift is held, as the key messages of this window tell.
  bool IsShiftDown() const { return shift_down_; }
  void SetCapture(CControlUI* control);
  void ReleaseCapture();
  CControlUI* GetCapture() const { return capture_; }
  void SetCursor(CursorShape shape);

  // --- Notifications and filters ---
  bool AddNotifier(INotifyUI* notifier);
  bool RemoveNotifier(INotifyUI* notifier);
  void SendNotify(TNotifyUI& msg);
  void SendNotify(CControlUI* control, std::string_view type, WPARAM wParam = 0, LPARAM lParam = 0);
  // Filters that see keyboard messages before the window (a window's
  // MessageHandler).
  bool AddPreMessageFilter(IMessageFilterUI* filter);
  bool RemovePreMessageFilter(IMessageFilterUI* filter);
  // Runs the pre-message filters; true when one consumed the message.
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  // Filters that see every message the manager processes.
  bool AddMessageFilter(IMessageFilterUI* filter);
  bool RemoveMessageFilter(IMessageFilterUI* filter);

  // The window procedure's manager step: paint, size, mouse, keys, control
  // timers. Returns true when it handled the message.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // --- Control timers: ids of their own that never collide with the
  // window's timer ids. ---
  bool SetTimer(CControlUI* control, UINT id, UINT elapse_ms);
  bool KillTimer(CControlUI* control, UINT id);
  void KillTimers(CControlUI* control);
  // True when `window_timer_id` belongs to a control timer.
  static bool IsControlTimerId(WPARAM window_timer_id);

  // --- A passing note (kit/passing_note.h) ---
  // Shows `text` beside `control` for PassingNote::kShownMs, over the
  // window's controls, in place of the note shown.
  void ShowPassingNote(CControlUI* control, std::string text);
  // Hides the note; with `control`, only a note beside that control.
  void HidePassingNote(const CControlUI* control = nullptr);
  const PassingNote& GetPassingNote() const { return note_; }

  // --- Layout and painting ---
  void NeedUpdate() {
    update_needed_ = true;
    Invalidate();
  }
  bool IsUpdateNeeded() const { return update_needed_; }
  // Lays the tree out for the current client size when needed.
  void UpdateLayout();
  void Invalidate();
  void Invalidate(const Rect& rc);
  // Paints the client area into `canvas` (lays out first when needed).
  void Paint(Canvas& canvas, const Rect& dirty);
  // Whether the window painted its first frame (WM_PAINT with a canvas). An
  // edit that gets the focus before it makes its native editor only once
  // that frame is out (WM_KIT_FIRST_FRAME), so a window that opens for
  // typing shows as soon as a window without edits would; keys typed
  // meanwhile edit the text directly.
  bool HasPaintedFirstFrame() const { return first_frame_painted_; }
  Size GetClientSize() const { return client_size_; }
  // The client size changed (WM_SIZE).
  void SetClientSize(Size size);

  // --- Skin window attributes (skin pixels) ---
  Size GetInitSize() const;  // scaled
  void SetInitSize(int cx, int cy);
  Rect GetCaptionRect() const;  // scaled
  void SetCaptionRect(const Rect& rc) { caption_ = rc; }
  Rect GetSizeBox() const;
  void SetSizeBox(const Rect& rc) { size_box_ = rc; }
  Size GetMinInfo() const;
  void SetMinInfo(int cx, int cy) { min_info_ = {cx, cy}; }
  Size GetMaxInfo() const;
  void SetMaxInfo(int cx, int cy) { max_info_ = {cx, cy}; }
  Size GetRoundCorner() const { return round_corner_; }
  void SetRoundCorner(int cx, int cy) { round_corner_ = {cx, cy}; }
  FrameHints GetFrameHints() const;

  // --- DPI: 96 is 100 %. ---
  void SetDPI(int dpi);
  int GetDPI() const { return dpi_; }
  // Scale in percent (96 -> 100, 144 -> 150).
  int GetScale() const { return scale_; }
  int ScaleValue(int value) const;
  Rect ScaleRect(const Rect& rc) const;

  // --- Fonts (the skin's font table; sizes in skin pixels) ---
  void AddFont(int id, std::string face, int size, bool bold, bool underline, bool italic,
               bool is_default);
  // The font `id` scaled by the DPI; -1 or an unknown id gives the default.
  FontSpec GetFont(int id) const;
  FontSpec GetDefaultFont() const;
  // Face-name substitution applied to every font handed out.
  using FontFaceSubstitution = std::string (*)(std::string_view face);
  static void SetFontFaceSubstitution(FontFaceSubstitution substitution);
  // Runs `prepare` once, on the UI thread, before the first font any window
  // is handed (so before its first text is measured or drawn). Start-up
  // registers the program's faces there: building a window asks for no
  // font, so it need not wait for the font system's start.
  static void PrepareFontsBeforeFirstUse(std::function<void()> prepare);

  // --- Defaults for tags ("Button" -> attribute list) ---
  void AddDefaultAttributeList(std::string_view control_class, std::string_view list);
  std::string GetDefaultAttributeList(std::string_view control_class) const;

  // --- Templates the window's layouts hold (<Template name="...">) ---
  // A later template of the same name replaces the earlier one.
  void AddTemplate(std::string_view name, LayoutTemplate layout_template);
  // The template `name`; nullptr when no layout of this window holds one.
  const LayoutTemplate* FindTemplate(std::string_view name) const;

  // --- Images: the process-wide cache ---
  // The decoded image of a skin file; nullptr when missing or broken.
  static std::shared_ptr<Image> GetImage(std::string_view name);
  // Frees the shared images (between main windows); languages stay.
  static void ReleaseSharedResources();

  // --- Option groups ---
  void AddOptionGroup(std::string_view group, CControlUI* control);
  const std::vector<CControlUI*>* GetOptionGroup(std::string_view group) const;
  void RemoveOptionGroup(std::string_view group, CControlUI* control);

  TextMeasurer& GetTextMeasurer();

  // A layered window (WS_EX_LAYERED).
  void SetLayered(bool layered) { layered_ = layered; }
  bool IsLayered() const { return layered_; }

 private:
  CControlUI* HitTest(Point pt);
  // The tab stop after `from` (before it, with `forward` false) in tree
  // order, wrapping around; `from` itself when it is the only one. The first
  // tab stop when `from` is null or gone. Null when there is no tab stop.
  CControlUI* NextTabStop(CControlUI* from, bool forward);
  void RouteMouse(UIEvent type, CControlUI* target, Point pt, WPARAM wParam, LPARAM lParam,
                  std::uint16_t keys = 0);

  HWND hwnd_;
  NativeWindow* native_ = nullptr;
  std::string name_;
  std::unique_ptr<CControlUI> root_;
  std::multimap<std::string, CControlUI*, std::less<>> names_;
  CControlUI* focus_ = nullptr;
  // The control that gave the keyboard up, until WM_KIT_FOCUS_GIVEN_UP
  // moves the keyboard on from it.
  CControlUI* focus_given_up_ = nullptr;
  // The control that gave the keyboard up when no control was live to take
  // it, until one comes to life or the focus goes elsewhere.
  CControlUI* focus_waiting_ = nullptr;
  // The act an ended task offers, until WM_KIT_FOCUS_GIVEN_UP gives it the
  // keyboard.
  CControlUI* offered_act_ = nullptr;
  CControlUI* capture_ = nullptr;
  CControlUI* hover_ = nullptr;
  // The keyboard before the press of the click being handled, and whether
  // that press or its release is being routed.
  CControlUI* keyboard_before_press_ = nullptr;
  bool in_click_ = false;
  // HoldKeyboardPlace's place: where the keyboard goes back to, and the
  // control the act left it on.
  struct KeyboardPlace {
    int token = 0;
    bool held = false;
    CControlUI* back = nullptr;
    CControlUI* left_on = nullptr;
  };
  KeyboardPlace keyboard_place_;
  int last_place_token_ = 0;
  // Where the keyboard was when each act being handled began, innermost
  // last.
  std::vector<CControlUI*> keyboard_before_act_;
  // HoldKeyboardForWindow's places by token.
  std::map<int, CControlUI*> window_places_;
  std::vector<INotifyUI*> notifiers_;
  std::vector<IMessageFilterUI*> pre_filters_;
  std::vector<IMessageFilterUI*> filters_;
  struct ControlTimer {
    CControlUI* control;
    UINT id;
  };
  std::map<WPARAM, ControlTimer> timers_;
  PassingNote note_;
  WPARAM note_timer_ = 0;  // the window timer that hides the note
  bool update_needed_ = true;
  bool first_frame_painted_ = false;
  Size client_size_;
  Size init_size_;
  Rect caption_;
  Rect size_box_;
  Size min_info_;
  Size max_info_;
  Size round_corner_;
  int dpi_ = 96;
  int scale_ = 100;
  struct FontDef {
    std::string face;
    int size = 12;
    bool bold = false;
    bool underline = false;
    bool italic = false;
  };
  std::map<int, FontDef> fonts_;
  int default_font_ = -1;
  std::map<std::string, std::string, std::less<>> defaults_;
  std::map<std::string, LayoutTemplate, std::less<>> templates_;
  std::map<std::string, std::vector<CControlUI*>, std::less<>> option_groups_;
  FixedPitchMeasurer fallback_measurer_;
  bool layered_ = false;
  bool shift_down_ = false;
  bool clicking_ = false;  // SetFocus from a button press
  bool wheeling_ = false;  // a wheel turn is being handled: the keyboard stays
  Point last_mouse_;
};

}  // namespace velmox::kit
