// The seam between the kit and a windowing backend. The kit's window base
// owns one NativeWindow per window and tells it what to show; the backend
// feeds input back as window messages (platform::SendMessage to the window's
// handle on the UI thread):
//   WM_MOUSEMOVE, WM_LBUTTONDOWN/UP/DBLCLK, WM_RBUTTONDOWN/UP (lParam =
//   MakeLParam(x, y) in client pixels), WM_MOUSEWHEEL (wParam =
//   MakeWheelWParam(delta, MK_SHIFT when Shift is held), lParam = client point), WM_MOUSELEAVE,
//   WM_KEYDOWN/WM_KEYUP (wParam = VK_* code), WM_CHAR (wParam = UTF-16 unit),
//   WM_SETFOCUS/WM_KILLFOCUS, WM_SIZE (lParam = MakeLParam(cx, cy) of the
//   client area), WM_SYSCOMMAND (SC_CLOSE when the user closes the frame),
//   WM_DISPLAYCHANGE, and WM_PAINT with lParam = reinterpret_cast<LPARAM>(
//   PaintRequest*): the window paints into the request's canvas during the
//   (synchronous) send.
// Without a backend the kit uses HeadlessNativeWindow, which only keeps state
// so control trees can be built and driven with no display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/canvas.h"
#include "kit/edit_rule.h"
#include "kit/geometry.h"
#include "kit/win_defs.h"

namespace velmox::kit {

// What WM_PAINT carries in lParam: where to paint and which client area.
struct PaintRequest {
  Canvas* canvas = nullptr;  // not owned; valid for the synchronous send
  Rect dirty;
  // When the dirty area is a few separate rectangles (meters spread over a
  // window), those rectangles inside `dirty`: only they are painted.
  std::vector<Rect> parts;
};

enum class CursorShape { kArrow, kHand, kSizeNS, kSizeWE, kSizeAll, kIBeam, kWait };

enum class ShowCommand { kHide, kShow, kShowNoActivate, kMinimize, kMaximize, kRestore };

// What the window base asks of the backend when it creates a window.
struct NativeWindowParams {
  HWND hwnd;    // the kit handle the backend sends input to
  HWND parent;  // owner (dialogs stay above it), may be null
  std::string title;
  std::uint32_t style = 0;        // WS_*
  std::uint32_t ex_style = 0;     // WS_EX_*
  std::uint32_t class_style = 0;  // CS_* (CS_DBLCLKS: double clicks wanted)
  Rect bounds;                    // screen rectangle of the client area
  bool popup_menu = false;        // a menu or drop-down: closes when it loses activation
};

// Frame behaviour taken from the skin's window element.
struct FrameHints {
  Rect caption;   // client rectangle that drags the window (bottom 0 = none)
  Rect size_box;  // border widths that resize it (all 0 = fixed size)
  Size min_size;  // 0 = none
  Size max_size;  // 0 = none
  Size round_corner;
};

// The native line edit laid over an edit control while it has the focus.
// Keys and text changes go back to its EditorHost.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // A key pressed in the editor. Returns true when the kit consumed it (the
  // editor must then not act on it), false to let the editor handle it.
  virtual bool OnEditorKey(WPARAM virtual_key) = 0;
  // The user changed the text (typing, paste, input method commit).
  virtual void OnEditorTextChanged(const std::string& text) = 0;
  // The editor lost the keyboard focus.
  virtual void OnEditorKillFocus() = 0;
  // The left button pressed on the editor. Returns true when the kit took
  // the press (the editor must then not move its caret or selection).
  virtual bool OnEditorPress() = 0;
  // The editor refused a change of the user's (a key, a paste) by the edit's
  // rule (kit/edit_rule.h), for `why`; the text stays as it was.
  virtual void OnEditorRefused(EditRefusal why) = 0;
};

struct EditorStyle {
  FontSpec font;
  ARGB text_color = 0xFF000000;
  ARGB background = 0xFFFFFFFF;
  // Where the text lies inside the editor's rectangle (the control's text
  // padding), and the control's border, drawn over the rectangle's edge.
  Rect text_padding;
  int border_size = 0;
  ARGB border_color = 0;
  // The selected text's fill and colour; 0: the platform's.
  ARGB selection_background = 0;
  ARGB selection_text = 0;
  // The most code points the text may hold (0: no limit). A change that
  // would pass it (a key, a paste) is refused whole, never cut to fit, and
  // the host hears of it (OnEditorRefused); so is a change that puts
  // anything else than digits in a number-only edit.
  int max_chars = 255;
  bool password = false;
  bool read_only = false;
  bool number_only = false;
  unsigned align = 0;  // TextFlags kLeft / kCenter / kRight
};

class NativeEditor {
 public:
  virtual ~NativeEditor() = default;
  // Shows the editor over `client_rect`, the edit control's whole box, with
  // `text` and takes the focus. The text lies where the control draws it
  // (inset by the style's text padding) and the control's border stays
  // drawn, so the user sees the same box, and a click anywhere in it lands
  // in the editor.
  virtual void Show(const Rect& client_rect, const std::string& text, const EditorStyle& style) = 0;
  // Moves the shown editor over `client_rect` (the control's whole box, as
  // Show); its text, selection and focus stay.
  virtual void Move(const Rect& client_rect) = 0;
  virtual void Hide() = 0;
  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string& text) = 0;
  // Selects code points start..end (end -1 = to the end; start = end puts the
  // caret there).
  virtual void SetSel(int start, int end) = 0;
};

class NativeWindow : public TextMeasurer {
 public:
  virtual void SetTitle(std::string_view title) = 0;
  virtual std::string GetTitle() const = 0;
  // Screen rectangle of the client area.
  virtual void SetBounds(const Rect& screen_rect) = 0;
  virtual Rect GetBounds() const = 0;
  virtual void Show(ShowCommand command) = 0;
  virtual bool IsVisible() const = 0;
  virtual bool IsZoomed() const = 0;
  virtual bool IsIconic() const = 0;
  // A disabled window gets no user input (the owner of a modal dialog).
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;
  virtual void SetFrameHints(const FrameHints& hints) = 0;
  // Asks for a WM_PAINT of `client_rect` soon.
  virtual void Invalidate(const Rect& client_rect) = 0;
  // Mouse capture: moves and button releases outside the window still come.
  virtual void SetCapture(bool capture) = 0;
  virtual void SetCursor(CursorShape shape) = 0;
  virtual void SetFocus() = 0;
  virtual void BringToFront() = 0;
  // The editor for an edit control of this window; null when the backend has
  // none (headless).
  virtual std::unique_ptr<NativeEditor> CreateEditor(EditorHost& host) = 0;
};

class NativeWindowFactory {
 public:
  virtual ~NativeWindowFactory() = default;
  virtual std::unique_ptr<NativeWindow> Create(const NativeWindowParams& params) = 0;
  // Screen rectangles of the monitors, the primary first.
  virtual std::vector<Rect> Monitors() = 0;
};

// Installs the backend (nullptr restores the headless one). UI thread, before
// any window is created.
void SetNativeWindowFactory(NativeWindowFactory* factory);
NativeWindowFactory& GetNativeWindowFactory();

// The headless window: keeps its state, draws nothing, measures text with
// FixedPitchMeasurer.
class HeadlessNativeWindow : public NativeWindow {
 public:
  explicit HeadlessNativeWindow(const NativeWindowParams& params);
  void SetTitle(std::string_view title) override { title_ = std::string(title); }
  std::string GetTitle() const override { return title_; }
  void SetBounds(const Rect& screen_rect) override { bounds_ = screen_rect; }
  Rect GetBounds() const override { return bounds_; }
  void Show(ShowCommand command) override;
  bool IsVisible() const override { return visible_; }
  bool IsZoomed() const override { return zoomed_; }
  bool IsIconic() const override { return iconic_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool IsEnabled() const override { return enabled_; }
  void SetFrameHints(const FrameHints& hints) override { hints_ = hints; }
  void Invalidate(const Rect& rect) override {
    ++invalidations_;
    last_invalidated_ = rect;
  }
  void SetCapture(bool capture) override { captured_ = capture; }
  void SetCursor(CursorShape shape) override { cursor_ = shape; }
  void SetFocus() override {}
  void BringToFront() override {}
  std::unique_ptr<NativeEditor> CreateEditor(EditorHost&) override { return nullptr; }
  Size MeasureText(std::string_view text, const FontSpec& font, unsigned flags,
                   int max_width) override;

  CursorShape cursor() const { return cursor_; }
  bool captured() const { return captured_; }
  const FrameHints& hints() const { return hints_; }
  int invalidations() const { return invalidations_; }
  const Rect& last_invalidated() const { return last_invalidated_; }
  // Texts measured through this window so far.
  int measurements() const { return measurements_; }

 private:
  std::string title_;
  Rect bounds_;
  bool visible_ = false;
  bool zoomed_ = false;
  bool iconic_ = false;
  bool enabled_ = true;
  bool captured_ = false;
  CursorShape cursor_ = CursorShape::kArrow;
  FrameHints hints_;
  int invalidations_ = 0;
  int measurements_ = 0;
  Rect last_invalidated_;
  FixedPitchMeasurer measurer_;
};

// The default factory: headless windows on one 1920 x 1080 monitor (tests may
// set other monitors).
class HeadlessWindowFactory : public NativeWindowFactory {
 public:
  std::unique_ptr<NativeWindow> Create(const NativeWindowParams& params) override;
  std::vector<Rect> Monitors() override { return monitors_; }
  void SetMonitors(std::vector<Rect> monitors) { monitors_ = std::move(monitors); }

 private:
  std::vector<Rect> monitors_{{0, 0, 1920, 1080}};
};

}  // namespace velmox::kit
