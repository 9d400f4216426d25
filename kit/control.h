// The control base: a windowless element of a window's control tree with a
// position, fixed or stretched size, padding, colours, border, background
// image, text and the event and notification plumbing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/canvas.h"
#include "kit/geometry.h"
#include "kit/notify.h"
#include "kit/win_defs.h"

namespace velmox::kit {

class CPaintManagerUI;

// Events the paint manager routes to a control.
enum class UIEvent {
  kMouseMove,
  kMouseLeave,
  kMouseEnter,
  kMouseHover,
  kKeyDown,
  kKeyUp,
  kChar,
  kKillFocus,
  kSetFocus,
  kButtonDown,
  kButtonUp,
  kRButtonDown,
  kRButtonUp,
  kDblClick,
  kContextMenu,
  kScrollWheel,
  kTimer,
  kSetCursor,
};

// Wheel direction in TEventUI::wParam of kScrollWheel.
inline constexpr WPARAM kWheelLineUp = 0;    // away from the user
inline constexpr WPARAM kWheelLineDown = 1;  // towards the user

struct TEventUI {
  UIEvent Type = UIEvent::kMouseMove;
  CControlUI* pSender = nullptr;
  std::uint64_t dwTimestamp = 0;
  Point ptMouse;
  WPARAM chKey = 0;  // key events: the virtual key or character
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint16_t wKeyState = 0;  // the wheel: keys held (MK_SHIFT)
};

// Control flags (CControlUI::GetControlFlags).
inline constexpr unsigned UIFLAG_TABSTOP = 0x01;
inline constexpr unsigned UIFLAG_SETCURSOR = 0x02;
inline constexpr unsigned UIFLAG_WANTRETURN = 0x04;

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The skin tag this class answers to ("Control", "Button", ...).
  virtual std::string_view GetClass() const { return "Control"; }
  // `this` when the control is of interface `name` (compared ignoring case).
  virtual void* GetInterface(std::string_view name);

  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name);

  // The text as set (language keys unresolved).
  virtual std::string GetText() const { return text_; }
  virtual void SetText(std::string_view text);
  // The text with every "${key}" resolved in the current language.
  std::string GetDisplayText() const;

  const std::string& GetToolTip() const { return tooltip_; }
  void SetToolTip(std::string_view text) { tooltip_ = std::string(text); }
  const std::string& GetUserData() const { return userdata_; }
  void SetUserData(std::string_view text) { userdata_ = std::string(text); }
  std::uintptr_t GetTag() const { return tag_; }
  void SetTag(std::uintptr_t tag) { tag_ = tag; }
  const std::string& GetVirtualWnd() const { return virtual_wnd_; }
  void SetVirtualWnd(std::string_view name) { virtual_wnd_ = std::string(name); }

  // --- Tree ---
  CPaintManagerUI* GetManager() const { return manager_; }
  CControlUI* GetParent() const { return parent_; }
  // Attaches the control (and its children) to a manager; `init` runs DoInit.
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);
  // Calls `visit` for this control and then every descendant, in tree order;
  // stops and returns the first control for which it returns true.
  virtual CControlUI* FindControl(const std::function<bool(CControlUI*)>& visit);
  // The deepest visible, mouse-enabled control at `pt` (top-most first).
  virtual CControlUI* FindControlAt(Point pt);
  // The first control named `name` in this control's subtree (this one
  // included), in tree order; nullptr when there is none. Names compare
  // exactly, as the paint manager's look-up does.
  CControlUI* FindSubControl(std::string_view name);

  // --- Position and size (client pixels; fixed sizes are skin pixels that
  // the manager's DPI scale turns into client pixels). ---
  const Rect& GetPos() const { return pos_; }
  virtual void SetPos(const Rect& rc, bool needInvalidate = true);
  // Width and height wanted inside `available`; 0 means stretch.
  virtual Size EstimateSize(Size available);
  int GetFixedWidth() const;   // scaled
  int GetFixedHeight() const;  // scaled
  void SetFixedWidth(int cx);  // skin pixels
  void SetFixedHeight(int cy);
  int GetMinWidth() const;
  int GetMaxWidth() const;
  int GetMinHeight() const;
  int GetMaxHeight() const;
  void SetMinWidth(int v) {
    min_size_.cx = v;
    NeedParentUpdate();
  }
  void SetMaxWidth(int v) {
    max_size_.cx = v;
    NeedParentUpdate();
  }
  void SetMinHeight(int v) {
    min_size_.cy = v;
    NeedParentUpdate();
  }
  void SetMaxHeight(int v) {
    max_size_.cy = v;
    NeedParentUpdate();
  }
  Rect GetPadding() const;               // scaled
  void SetPadding(const Rect& padding);  // skin pixels
  bool IsFloat() const { return float_; }
  void SetFloat(bool on) {
    float_ = on;
    NeedParentUpdate();
  }
  // Float position relative to the parent's top-left (skin pixels).
  const Rect& GetFloatPos() const { return float_pos_; }
  void SetFloatPos(const Rect& pos) {
    float_pos_ = pos;
    NeedParentUpdate();
  }

  // --- State ---
  virtual bool IsVisible() const { return visible_ && internal_visible_; }
  virtual void SetVisible(bool visible = true);
  // Visibility forced by a parent (tab layout, hidden container).
  virtual void SetInternVisible(bool visible = true);
  virtual bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled = true);
  bool IsMouseEnabled() const { return mouse_enabled_; }
  void SetMouseEnabled(bool on) { mouse_enabled_ = on; }
  bool IsKeyboardEnabled() const { return keyboard_enabled_; }
  void SetKeyboardEnabled(bool on) { keyboard_enabled_ = on; }
  bool IsFocused() const { return focused_; }
  virtual void SetFocus();
  // Whether clicking the control gives it the keyboard focus.
  virtual bool WantsFocusOnClick() const { return keyboard_enabled_; }
  // What the control takes part in (UIFLAG_*): a tab stop takes the focus
  // from Tab and Shift+Tab; a set-cursor control picks its mouse cursor.
  virtual unsigned GetControlFlags() const { return 0; }

  // --- Look ---
  ARGB GetBkColor() const { return bk_color_; }
  void SetBkColor(ARGB color) {
    bk_color_ = color;
    Invalidate();
  }
  ARGB GetBorderColor() const { return border_color_; }
  void SetBorderColor(ARGB color) {
    border_color_ = color;
    Invalidate();
  }
  ARGB GetFocusBorderColor() const { return focus_border_color_; }
  void SetFocusBorderColor(ARGB color) {
    focus_border_color_ = color;
    Invalidate();
  }
  int GetBorderSize() const;                               // scaled
  int GetBorderSizeAt100() const { return border_size_; }  // as the skin gives it
  void SetBorderSize(int size) {
    border_size_ = size;
    Invalidate();
  }
  Size GetBorderRound() const { return border_round_; }
  void SetBorderRound(Size round) {
    border_round_ = round;
    Invalidate();
  }
  const std::string& GetBkImage() const { return bk_image_; }
  void SetBkImage(std::string_view image) {
    bk_image_ = std::string(image);
    Invalidate();
  }

  // --- Attributes from the skin ---
  virtual void SetAttribute(std::string_view name, std::string_view value);
  // Applies `name="value" name2='value2'` lists (skin defaults, styles).
  void ApplyAttributeList(std::string_view list);

  // --- Painting ---
  // Paints the part of the control inside `paint`. Returns false when the
  // control wants painting to stop (kept for custom controls).
  virtual bool DoPaint(Canvas& canvas, const Rect& paint);
  virtual void PaintBkColor(Canvas& canvas);
  virtual void PaintBkImage(Canvas& canvas);
  virtual void PaintStatusImage(Canvas& canvas);
  virtual void PaintText(Canvas& canvas);
  virtual void PaintBorder(Canvas& canvas);
  // Draws an image description ("file='a.png' dest='0,0,8,8'" or "a.png")
  // inside this control's rectangle; false when the image is missing.
  bool DrawImage(Canvas& canvas, std::string_view image_description);

  // --- Events ---
  virtual void DoEvent(TEventUI& event);
  // Raises `type` through the manager to the window's notifiers.
  void SendNotify(std::string_view type, WPARAM wParam = 0, LPARAM lParam = 0);
  // Runs the control's action (a click). Returns false when disabled.
  virtual bool Activate();

  // --- Updates ---
  void Invalidate();
  // This control needs a new layout.
  void NeedUpdate();
  // The parent needs a new layout (this control's size changed).
  void NeedParentUpdate();
  bool IsUpdateNeeded() const { return update_needed_; }

  // Runs once when the control joins a manager.
  virtual void DoInit() {}

  // Scales skin pixels by the manager's DPI (100 % without a manager).
  int Scale(int value) const;
  Rect ScaleRect(const Rect& rc) const;
  // Where an image description's "dest" places it on the control, scaled;
  // nullopt when it has none (the image fills the control).
  std::optional<Rect> ImageDestRect(std::string_view description) const;

 protected:
  CPaintManagerUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  std::string name_;
  std::string text_;
  std::string tooltip_;
  std::string userdata_;
  std::string virtual_wnd_;
  std::uintptr_t tag_ = 0;
  Rect pos_;
  Size fixed_size_;
  Size min_size_;
  Size max_size_{9999, 9999};
  Rect padding_;
  bool float_ = false;
  Rect float_pos_;
  bool visible_ = true;
  bool internal_visible_ = true;
  bool enabled_ = true;
  bool mouse_enabled_ = true;
  bool keyboard_enabled_ = true;
  bool focused_ = false;
  bool update_needed_ = true;
  ARGB bk_color_ = 0;
  ARGB border_color_ = 0;
  ARGB focus_border_color_ = 0;
  int border_size_ = 0;
  Size border_round_;
  std::string bk_image_;
};

// Skin value parsers shared by the controls.
ARGB ParseColor(std::string_view text);
bool ParseBool(std::string_view text);
Rect ParseRect(std::string_view text);

}  // namespace velmox::kit
