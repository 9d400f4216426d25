// Native windows on Qt Widgets: one frameless top-level widget per kit
// window, painting through QtCanvas, Qt input turned into the window
// messages the kit expects (native_window.h), the line-edit overlay of the
// edit control, and the monitor list from Qt's screens.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "kit/native_window.h"
#include "kit/qt/edit_validator.h"
#include "kit/qt/frame_drag.h"
#include "kit/qt/qt_canvas.h"

namespace velmox::kit::qt {

class QtNativeWindow;

// The widget of one kit window. Input and paint events become messages to
// the window's handle; after the kit window is gone it only waits to be
// deleted.
class KitWidget final : public QWidget {
 public:
  KitWidget(QtNativeWindow* owner, const NativeWindowParams& params);
  HWND hwnd() const { return hwnd_; }
  QtNativeWindow* owner() const { return owner_; }
  // The kit window is gone: no more messages.
  void Detach();
  // Nesting depth of our event handlers (this widget and its line edits);
  // the widget may be deleted only at depth 0.
  int depth() const { return depth_; }
  void Enter() { ++depth_; }
  void Leave() { --depth_; }
  bool input_enabled() const { return input_enabled_; }
  void set_input_enabled(bool on) { input_enabled_ = on; }
  // Whether the user's input reaches this window now: enabled, and no
  // modal window above it in its stack.
  bool TakesInput() const;
  void set_hints(const FrameHints& hints);
  // Sends a message to the kit window; 0 once detached.
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // The frame edges under `pt` that resize the window (0 = none).
  Qt::Edges ResizeEdges(QPoint pt) const;
  bool InCaption(QPoint pt);
  void UpdateMask();

  QtNativeWindow* owner_ = nullptr;
  HWND hwnd_{};
  std::uint32_t style_ = 0;
  std::uint32_t class_style_ = 0;
  bool popup_ = false;
  FrameHints hints_;
  bool input_enabled_ = true;
  bool sizing_cursor_ = false;
  int depth_ = 0;
  QTimer hover_timer_;
  QPoint last_move_;
  // A move or resize by the caption or the size box, from its press.
  FrameDrag frame_drag_;
};

// The line edit laid over an edit control. It draws its own caret, a bar in
// its text colour: Qt's inverts what is under it, which over the selection's
// fill gives a bar in neither the text's nor the fill's colour.
class KitLineEdit final : public QLineEdit {
 public:
  KitLineEdit(KitWidget* window, EditorHost* host);
  void Detach() { host_ = nullptr; }
  void set_hiding(bool hiding) { hiding_ = hiding; }
  // The rule of what the user's changes may leave (`validator` belongs to
  // the line edit): a change it refuses is told to the host.
  void SetRuleValidator(EditValidator* validator);
  // Writes `text` from code: no refusal is told of it.
  void SetTextFromCode(const QString& text);
  // The edit control's border, drawn over the line edit's edge.
  void set_border(int size, ARGB color) {
    border_size_ = size;
    border_color_ = color;
  }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  // Shows the caret and starts its blink again, as a move of the caret does.
  void RestartCaret();

  QPointer<KitWidget> window_;
  EditorHost* host_;
  bool hiding_ = false;
  bool writing_from_code_ = false;
  int border_size_ = 0;
  ARGB border_color_ = 0;
  int caret_width_ = 1;
  bool caret_on_ = false;
  QTimer caret_blink_;
};

class QtNativeEditor final : public NativeEditor {
 public:
  QtNativeEditor(KitWidget* window, EditorHost& host);
  ~QtNativeEditor() override;
  void Show(const Rect& client_rect, const std::string& text, const EditorStyle& style) override;
  void Move(const Rect& client_rect) override;
  void Hide() override;
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  void SetSel(int start, int end) override;
  QLineEdit* line_edit() const { return edit_; }

 private:
  QPointer<KitWidget> window_;
  QPointer<KitLineEdit> edit_;
  EditValidator* validator_;  // owned by the line edit
};

class QtNativeWindow final : public NativeWindow {
 public:
  explicit QtNativeWindow(const NativeWindowParams& params);
  ~QtNativeWindow() override;
  KitWidget* widget() const { return widget_; }

  void SetTitle(std::string_view title) override;
  std::string GetTitle() const override;
  void SetBounds(const Rect& screen_rect) override;
  Rect GetBounds() const override;
  void Show(ShowCommand command) override;
  bool IsVisible() const override;
  bool IsZoomed() const override;
  bool IsIconic() const override;
  void SetEnabled(bool enabled) override;
  bool IsEnabled() const override;
  void SetFrameHints(const FrameHints& hints) override;
  void Invalidate(const Rect& client_rect) override;
  void SetCapture(bool capture) override;
  void SetCursor(CursorShape shape) override;
  void SetFocus() override;
  void BringToFront() override;
  std::unique_ptr<NativeEditor> CreateEditor(EditorHost& host) override;
  Size MeasureText(std::string_view text, const FontSpec& font, unsigned flags,
                   int max_width) override;

 private:
  QPointer<KitWidget> widget_;
  QtTextMeasurer measurer_;
  bool captured_ = false;
};

class QtWindowFactory final : public NativeWindowFactory {
 public:
  QtWindowFactory();
  ~QtWindowFactory() override;
  std::unique_ptr<NativeWindow> Create(const NativeWindowParams& params) override;
  // Qt's screens in device pixels, the primary first.
  std::vector<Rect> Monitors() override;
  // What windows may cover of each screen (its available geometry, without
  // the desktop's panels), in the order of Monitors().
  static std::vector<Rect> WorkAreas();

 private:
  std::vector<QMetaObject::Connection> connections_;
};

// The widget of a live kit window with a Qt native window, or nullptr.
KitWidget* WidgetOf(HWND hwnd);

// Deletes the widgets and line edits of gone windows that are no longer
// inside one of their event handlers. UI thread.
void DeleteRetiredWidgets();

}  // namespace velmox::kit::qt
