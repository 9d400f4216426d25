// Qt native windows, input translation and the edit overlay.
#include "kit/qt/qt_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QRegion>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "kit/password_mask.h"
#include "kit/text_util.h"
#include "kit/window.h"

namespace velmox::kit::qt {

namespace {

constexpr WPARAM kVkMenu = 0x12;
constexpr WPARAM kVkInsert = 0x2D;
constexpr WPARAM kVkF1 = 0x70;
constexpr WPARAM kSizeRestored = 0;
constexpr WPARAM kSizeMinimized = 1;
constexpr WPARAM kSizeMaximized = 2;
constexpr int kHoverMs = 400;  // the system's default hover time
// The room a frameless QLineEdit leaves between its contents' edge and its
// text, left and right.
constexpr int kLineEditMargin = 2;

// The style of the kit's line edits: the platform's, with a caret of no
// width, since the line edit draws its caret itself, and a password echoed
// with the mark the edit control draws (the platform's may differ).
class LineEditStyle final : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TextCursorWidth) return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return kPasswordMark;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// Widgets of gone windows, with the window whose event depth guards them.
std::vector<std::pair<QPointer<QWidget>, QPointer<KitWidget>>>& Retired() {
  static std::vector<std::pair<QPointer<QWidget>, QPointer<KitWidget>>> list;
  return list;
}

void Retire(QWidget* widget, KitWidget* guard) {
  if (!widget) return;
  widget->hide();
  if (!guard || guard->depth() == 0) {
    delete widget;
    return;
  }
  Retired().emplace_back(widget, guard);
}

class DepthGuard {
 public:
  explicit DepthGuard(KitWidget* w) : w_(w) {
    if (w_) w_->Enter();
  }
  ~DepthGuard() {
    if (w_) w_->Leave();
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  QPointer<KitWidget> w_;
};

WPARAM VirtualKeyOf(int key) {
  switch (key) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return kVkMenu;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return kVkInsert;
    case Qt::Key_Delete:
      return VK_DELETE;
    default:
      break;
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<WPARAM>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<WPARAM>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kVkF1 + static_cast<WPARAM>(key - Qt::Key_F1);
  return 0;
}

LPARAM PointParam(QPointF p) {
  const QPoint q = p.toPoint();
  return MakeLParam(q.x(), q.y());
}

Qt::CursorShape QtCursor(CursorShape shape) {
  switch (shape) {
    case CursorShape::kArrow:
      return Qt::ArrowCursor;
    case CursorShape::kHand:
      return Qt::PointingHandCursor;
    case CursorShape::kSizeNS:
      return Qt::SizeVerCursor;
    case CursorShape::kSizeWE:
      return Qt::SizeHorCursor;
    case CursorShape::kSizeAll:
      return Qt::SizeAllCursor;
    case CursorShape::kIBeam:
      return Qt::IBeamCursor;
    case CursorShape::kWait:
      return Qt::WaitCursor;
  }
  return Qt::ArrowCursor;
}

bool IsInputEvent(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

Qt::WindowFlags FlagsFor(const NativeWindowParams& params) {
  Qt::WindowFlags flags = Qt::FramelessWindowHint;
  if (params.popup_menu) {
    flags |= Qt::Popup | Qt::NoDropShadowWindowHint;
  } else if (params.ex_style & WS_EX_TOOLWINDOW) {
    flags |= Qt::Tool;
  } else {
    flags |= Qt::Window;
  }
  if (params.ex_style & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  if (params.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (params.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

// Controls that take clicks even inside the caption area.
bool TakesClicks(CControlUI* control) {
  if (!control) return false;
  for (const char* kind :
       {"Button", "Option", "Edit", "RichEdit", "Combo", "Slider", "List", "ScrollBar"}) {
    if (control->GetInterface(kind)) return true;
  }
  return false;
}

}  // namespace

// ------------------------------------------------------------- KitWidget

KitWidget::KitWidget(QtNativeWindow* owner, const NativeWindowParams& params)
    : QWidget(nullptr, FlagsFor(params)),
      owner_(owner),
      hwnd_(params.hwnd),
      style_(params.style),
      class_style_(params.class_style),
      popup_(params.popup_menu) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  hover_timer_.setSingleShot(true);
  hover_timer_.setInterval(kHoverMs);
  QObject::connect(&hover_timer_, &QTimer::timeout, this, [this] {
    DepthGuard guard(this);
    Send(WM_MOUSEHOVER, 0, MakeLParam(last_move_.x(), last_move_.y()));
  });
  setWindowTitle(QString::fromStdString(params.title));
  if (CWindowWnd* parent = CWindowWnd::FromHandle(params.parent)) {
    // Owned windows stay above their owner (transient parent) without being
    // Qt children, so each goes with its own kit window.
    if (auto* native = dynamic_cast<QtNativeWindow*>(parent->GetNativeWindow());
        native && native->widget()) {
      winId();
      native->widget()->winId();
      if (windowHandle() && native->widget()->windowHandle()) {
        windowHandle()->setTransientParent(native->widget()->windowHandle());
      }
    }
  }
}

void KitWidget::Detach() {
  owner_ = nullptr;
  hwnd_ = {};
  hover_timer_.stop();
}

LRESULT KitWidget::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd_) return 0;
  return platform::SendMessage(hwnd_, message, wParam, lParam);
}

void KitWidget::set_hints(const FrameHints& hints) {
  hints_ = hints;
  setMinimumSize(std::max(0, hints.min_size.cx), std::max(0, hints.min_size.cy));
  setMaximumSize(hints.max_size.cx > 0 ? hints.max_size.cx : QWIDGETSIZE_MAX,
                 hints.max_size.cy > 0 ? hints.max_size.cy : QWIDGETSIZE_MAX);
  UpdateMask();
}

void KitWidget::UpdateMask() {
  if (hints_.round_corner.cx <= 0 || hints_.round_corner.cy <= 0 || isMaximized()) {
    clearMask();
    return;
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), hints_.round_corner.cx / 2.0, hints_.round_corner.cy / 2.0);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

namespace {

// Asks the window system to activate `widget`'s window. Not through
// QWidget::activateWindow, which does nothing while Qt counts the window
// active already: a window counts so while a window transient for it has
// the keyboard, as the box that is closing has it.
void RequestActivation(QWidget& widget) {
  if (QWindow* window = widget.windowHandle()) {
    window->requestActivate();
  } else {
    widget.activateWindow();
  }
}

// Closes the drop-down lists Qt has open for windows the kit did not make
// (the file dialog's folder list). Why: while a popup is open Qt keeps the
// keyboard for it and leaves the active window as it is, and the next click
// anywhere closes the list and gives the keyboard back to the window under
// the one just shown. The kit's own menus close as the kit decides.
void CloseForeignPopups() {
  while (QWidget* popup = QApplication::activePopupWidget()) {
    if (dynamic_cast<KitWidget*>(popup) || !popup->close()) return;
  }
}

}  // namespace

bool KitWidget::TakesInput() const {
  if (!hwnd_ || !input_enabled_) return false;
  return CWindowWnd::KeyboardWindowFor(hwnd_) == hwnd_;
}

bool KitWidget::event(QEvent* e) {
  DepthGuard guard(this);
  if (e->type() == QEvent::WindowActivate && hwnd_) {
    // A window under a modal window passes the activation on to the top of
    // that stack, as Win32 passes a disabled owner's to its dialog. A
    // window manager activates the page it was clicked on, and gives the
    // activation back to the page when a menu or a file dialog closes; a
    // box left under another must not take the keyboard from it either.
    if (CWindowWnd::KeyboardWindowFor(hwnd_) != hwnd_) {
      // The top is asked again when the handover runs: the stack may have
      // changed meanwhile.
      QTimer::singleShot(0, this, [hwnd = hwnd_] { CWindowWnd::GiveKeyboardToTopOf(hwnd); });
    }
  }
  if (IsInputEvent(e->type()) && !TakesInput()) return true;
  if (e->type() == QEvent::ToolTip && hwnd_) {
    // The hovered control's tooltip, as the skin (or the program) gives it.
    auto* help = static_cast<QHelpEvent*>(e);
    std::string tip;
    if (auto* window = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(hwnd_)))
      tip = window->GetPaintManager().ToolTipAt({help->pos().x(), help->pos().y()});
    if (tip.empty()) {
      QToolTip::hideText();
      e->ignore();
    } else {
      QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
    }
    return true;
  }
  return QWidget::event(e);
}

bool KitWidget::focusNextPrevChild(bool) {
  return false;
}  // Tab goes to the kit

void KitWidget::paintEvent(QPaintEvent* e) {
  if (!hwnd_) return;
  QPainter painter(this);
  QtCanvas canvas(painter);
  const QRect r = e->rect();
  PaintRequest request{&canvas, {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}};
  // Qt clips to the region it repaints; when that is a few small rectangles
  // far apart, painting their bounding box would redraw everything between.
  const QRegion& region = e->region();
  if (region.rectCount() > 1) {
    long long area = 0;
    for (const QRect& part : region) area += static_cast<long long>(part.width()) * part.height();
    if (area * 2 < static_cast<long long>(r.width()) * r.height()) {
      for (const QRect& part : region)
        request.parts.push_back(
            {part.left(), part.top(), part.left() + part.width(), part.top() + part.height()});
    }
  }
  Send(WM_PAINT, 0, reinterpret_cast<LPARAM>(&request));
}

Qt::Edges KitWidget::ResizeEdges(QPoint pt) const {
  const Rect& box = hints_.size_box;
  if ((box.left | box.top | box.right | box.bottom) == 0 || isMaximized()) return {};
  Qt::Edges edges;
  if (pt.x() < box.left) edges |= Qt::LeftEdge;
  if (pt.x() >= width() - box.right) edges |= Qt::RightEdge;
  if (pt.y() < box.top) edges |= Qt::TopEdge;
  if (pt.y() >= height() - box.bottom) edges |= Qt::BottomEdge;
  return edges;
}

bool KitWidget::InCaption(QPoint pt) {
  const Rect& cap = hints_.caption;
  if (cap.bottom <= 0) return false;
  // As the skins give it: left and right are margins from the window's
  // edges, top and bottom are positions.
  const Rect area{cap.left, cap.top, width() - cap.right, cap.bottom};
  if (!area.Contains({pt.x(), pt.y()})) return false;
  if (auto* window = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(hwnd_))) {
    CControlUI* control = window->GetPaintManager().FindControl(Point{pt.x(), pt.y()});
    if (TakesClicks(control) || window->IsInStaticControl(control)) return false;
  }
  return true;
}

void KitWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (e->button() == Qt::LeftButton && !popup_) {
    // The move or resize starts once the pointer moves with the button
    // held (frame_drag.h): a window manager asked to start on the press
    // itself may start after the release has gone by (a tap sends both
    // within a millisecond), and the window then follows the pointer until
    // the next click.
    if (const Qt::Edges edges = ResizeEdges(pt)) {
      frame_drag_.Press(*this, e->globalPosition().toPoint(), edges);
      return;
    }
    if (InCaption(pt)) {
      frame_drag_.Press(*this, e->globalPosition().toPoint(), {});
      return;
    }
  }
  // While a popup is open Qt hands it every press, inside it or not (with
  // the pointer grabbed, also those on the desktop and other programs): the
  // kit popup decides what a press outside it does
  // (WindowImplBase::OnPressOutsidePopup).
  if (e->button() == Qt::LeftButton)
    Send(WM_LBUTTONDOWN, 0, PointParam(e->position()));
  else if (e->button() == Qt::RightButton)
    Send(WM_RBUTTONDOWN, 0, PointParam(e->position()));
  else if (e->button() == Qt::MiddleButton)
    Send(WM_MBUTTONDOWN, 0, PointParam(e->position()));
}

void KitWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) frame_drag_.Release(*this, e->globalPosition().toPoint());
  if (e->button() == Qt::LeftButton)
    Send(WM_LBUTTONUP, 0, PointParam(e->position()));
  else if (e->button() == Qt::RightButton)
    Send(WM_RBUTTONUP, 0, PointParam(e->position()));
  else if (e->button() == Qt::MiddleButton)
    Send(WM_MBUTTONUP, 0, PointParam(e->position()));
}

void KitWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (e->button() == Qt::LeftButton && !popup_ && InCaption(pt)) {
    if (style_ & WS_MAXIMIZEBOX) Send(WM_SYSCOMMAND, isMaximized() ? SC_RESTORE : SC_MAXIMIZE, 0);
    return;
  }
  if (e->button() == Qt::LeftButton) {
    // Without CS_DBLCLKS the second click is a plain press, as in Win32.
    Send((class_style_ & CS_DBLCLKS) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 0,
         PointParam(e->position()));
  } else if (e->button() == Qt::RightButton) {
    Send(WM_RBUTTONDOWN, 0, PointParam(e->position()));
  }
}

void KitWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (frame_drag_.Move(*this, e->globalPosition().toPoint(), e->buttons() & Qt::LeftButton)) return;
  if (e->buttons() == Qt::NoButton) {
    const Qt::Edges edges = ResizeEdges(pt);
    if (edges) {
      const bool diag =
          (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
      const bool main_diag =
          edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
      setCursor(diag ? (main_diag ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                : (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor
                                                           : Qt::SizeVerCursor);
      sizing_cursor_ = true;
      return;
    }
    if (sizing_cursor_) {
      sizing_cursor_ = false;
      setCursor(Qt::ArrowCursor);
    }
  }
  last_move_ = pt;
  hover_timer_.start();
  Send(WM_MOUSEMOVE, 0, PointParam(e->position()));
}

void KitWidget::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  if (delta == 0) return;
  const std::uint16_t keys = (e->modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0;
  Send(WM_MOUSEWHEEL, MakeWheelWParam(std::clamp(delta, -32768, 32767), keys),
       PointParam(e->position()));
}

void KitWidget::keyPressEvent(QKeyEvent* e) {
  const WPARAM vk = VirtualKeyOf(e->key());
  const bool alt = e->modifiers() & Qt::AltModifier;
  if (vk) Send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
  if (!hwnd_ || alt) return;
  const QString text = e->text();
  for (QChar ch : text) {
    // Keys that have a WM_KEYDOWN meaning of their own send no character
    // beyond what Win32 translates (Backspace, Tab, Enter, Escape do).
    if (ch.unicode() < 0x20 && ch.unicode() != 0x08 && ch.unicode() != 0x09 &&
        ch.unicode() != 0x0D && ch.unicode() != 0x1B) {
      continue;
    }
    Send(WM_CHAR, ch.unicode(), 0);
  }
}

void KitWidget::keyReleaseEvent(QKeyEvent* e) {
  if (const WPARAM vk = VirtualKeyOf(e->key())) Send(WM_KEYUP, vk, 0);
}

void KitWidget::focusInEvent(QFocusEvent*) {
  Send(WM_SETFOCUS);
}

void KitWidget::focusOutEvent(QFocusEvent*) {
  // Focus that moves to our own line edit stays inside the window.
  QWidget* next = QApplication::focusWidget();
  if (next && isAncestorOf(next)) return;
  Send(WM_KILLFOCUS);
}

void KitWidget::leaveEvent(QEvent*) {
  hover_timer_.stop();
  Send(WM_MOUSELEAVE);
}

void KitWidget::resizeEvent(QResizeEvent*) {
  UpdateMask();
  Send(WM_SIZE, isMaximized() ? kSizeMaximized : kSizeRestored, MakeLParam(width(), height()));
}

void KitWidget::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowStateChange && isMinimized()) {
    Send(WM_SIZE, kSizeMinimized, MakeLParam(width(), height()));
  }
  QWidget::changeEvent(e);
}

void KitWidget::closeEvent(QCloseEvent* e) {
  if (popup_) {
    // Qt closes its popups when the application is left (another program
    // activated, the grab lost): the kit popup closes itself when it loses
    // the focus.
    e->accept();
    Send(WM_KILLFOCUS);
    return;
  }
  // The window manager's close request goes the Win32 way.
  e->ignore();
  Send(WM_SYSCOMMAND, SC_CLOSE, 0);
}

// ----------------------------------------------------------- KitLineEdit

KitLineEdit::KitLineEdit(KitWidget* window, EditorHost* host)
    : QLineEdit(window), window_(window), host_(host) {
  setFrame(false);
  // The frameless line edit fills its whole rectangle with its base colour:
  // painting it needs no repaint of the window behind it (one frame per
  // change, not one for the window and another for the editor).
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    DepthGuard guard(window_);
    if (host_) host_->OnEditorTextChanged(text.toStdString());
  });
  auto* style = new LineEditStyle;
  style->setParent(this);
  caret_width_ = std::max(1, style->baseStyle()->pixelMetric(QStyle::PM_TextCursorWidth));
  setStyle(style);
  // The caret blinks at the platform's rate (half its flash time on, half
  // off); a flash time of 0 keeps it on.
  QObject::connect(&caret_blink_, &QTimer::timeout, this, [this] {
    caret_on_ = !caret_on_;
    update();
  });
  QObject::connect(this, &QLineEdit::cursorPositionChanged, this, [this] { RestartCaret(); });
  QObject::connect(this, &QLineEdit::selectionChanged, this, [this] { RestartCaret(); });
}

void KitLineEdit::SetRuleValidator(EditValidator* validator) {
  setValidator(validator);
  // Qt's own maximum length (32767 unless set) would cut a longer paste
  // before the rule sees it, even in an edit without a limit: the rule
  // alone decides.
  setMaxLength(std::numeric_limits<int>::max());
  // Qt refuses the change the rule refused, without a sign: the edit tells
  // why.
  QObject::connect(this, &QLineEdit::inputRejected, this, [this, validator] {
    if (writing_from_code_ || !host_) return;
    const EditRefusal why = validator->last_refusal();
    if (why == EditRefusal::kNone) return;
    DepthGuard guard(window_);
    host_->OnEditorRefused(why);
  });
}

void KitLineEdit::SetTextFromCode(const QString& text) {
  writing_from_code_ = true;
  setText(text);
  writing_from_code_ = false;
}

void KitLineEdit::RestartCaret() {
  caret_on_ = true;
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (flash > 0 && hasFocus()) {
    caret_blink_.start(flash / 2);
  } else {
    caret_blink_.stop();
  }
  update();
}

bool KitLineEdit::event(QEvent* e) {
  DepthGuard guard(window_);
  if (window_ && IsInputEvent(e->type()) && !window_->TakesInput()) return true;
  switch (e->type()) {
    case QEvent::KeyRelease:
      // The window keeps track of Shift (Shift+Tab moves the focus back).
      if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Shift && window_) {
        window_->Send(WM_KEYUP, VK_SHIFT, 0);
      }
      break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(e);
      const WPARAM vk = VirtualKeyOf(key->key());
      if (vk == VK_SHIFT) {
        if (window_ && e->type() == QEvent::KeyPress) window_->Send(WM_KEYDOWN, VK_SHIFT, 0);
        break;
      }
      if (vk && host_ && e->type() == QEvent::KeyPress) {
        if (host_->OnEditorKey(vk)) return true;  // consumed: the line edit never sees it
      }
      break;
    }
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && host_ &&
          host_->OnEditorPress())
        return true;
      break;
    case QEvent::Wheel:
      // The wheel belongs to the edit control (value steps), not the text.
      if (window_) {
        auto* wheel = static_cast<QWheelEvent*>(e);
        const int delta = wheel->angleDelta().y();
        if (delta != 0) {
          const QPoint p = mapTo(window_.data(), wheel->position().toPoint());
          window_->Send(WM_MOUSEWHEEL, MakeWheelWParam(std::clamp(delta, -32768, 32767)),
                        MakeLParam(p.x(), p.y()));
        }
      }
      return true;
    default:
      break;
  }
  const bool result = QLineEdit::event(e);
  if (e->type() == QEvent::FocusIn) RestartCaret();
  if (e->type() == QEvent::FocusOut) {
    caret_blink_.stop();
    caret_on_ = false;
    update();
  }
  if (e->type() == QEvent::FocusOut && !hiding_ && host_ && isVisible()) host_->OnEditorKillFocus();
  return result;
}

void KitLineEdit::paintEvent(QPaintEvent* e) {
  QLineEdit::paintEvent(e);
  QPainter painter(this);
  if (caret_on_ && hasFocus() && !isReadOnly()) {
    // Where Qt would draw its caret: its rectangle reaches 5 pixels left of
    // the caret's position and is one pixel taller than the line.
    const QRect around = cursorRect();
    painter.fillRect(QRect(around.left() + 5, around.top(), caret_width_, around.height() - 1),
                     palette().color(QPalette::Text));
  }
  if (border_size_ <= 0 || border_color_ == 0) return;
  QtCanvas canvas(painter);
  canvas.DrawRect({0, 0, width(), height()}, border_size_, border_color_);
}

// -------------------------------------------------------- QtNativeEditor

QtNativeEditor::QtNativeEditor(KitWidget* window, EditorHost& host)
    : window_(window),
      edit_(new KitLineEdit(window, &host)),
      validator_(new EditValidator(edit_.data())) {
  edit_->SetRuleValidator(validator_);
  edit_->hide();
}

QtNativeEditor::~QtNativeEditor() {
  if (!edit_) return;
  edit_->Detach();
  edit_->set_hiding(true);
  Retire(edit_.data(), window_.data());
}

void QtNativeEditor::Show(const Rect& client_rect, const std::string& text,
                          const EditorStyle& style) {
  if (!edit_) return;
  edit_->setGeometry(client_rect.left, client_rect.top, client_rect.Width(), client_rect.Height());
  // A frameless QLineEdit keeps its text kLineEditMargin pixels in from its
  // contents on either side; the text margins take that back, so the text
  // has the room the control gives it when it draws the text itself.
  const Rect& pad = style.text_padding;
  edit_->setTextMargins(pad.left - kLineEditMargin, pad.top, pad.right - kLineEditMargin,
                        pad.bottom);
  edit_->set_border(style.border_size, style.border_color);
  edit_->setFont(ToQFont(style.font));
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, QColor::fromRgb(style.text_color | 0xFF000000u));
  palette.setColor(QPalette::Base, QColor::fromRgba(style.background));
  // Every colour group: the selection keeps its look when the window is
  // not the active one.
  if (style.selection_background != 0) {
    palette.setColor(QPalette::Highlight, QColor::fromRgba(style.selection_background));
  }
  if (style.selection_text != 0) {
    palette.setColor(QPalette::HighlightedText,
                     QColor::fromRgb(style.selection_text | 0xFF000000u));
  }
  edit_->setPalette(palette);
  // The control's limit is the validator's: Qt's own maximum length would
  // cut a paste to fit rather than refuse it.
  validator_->SetRule(EditRule{style.max_chars, style.number_only});
  edit_->setEchoMode(style.password ? QLineEdit::Password : QLineEdit::Normal);
  edit_->setReadOnly(style.read_only);
  Qt::Alignment align = Qt::AlignVCenter;
  if (style.align & TextFlags::kCenter)
    align |= Qt::AlignHCenter;
  else if (style.align & TextFlags::kRight)
    align |= Qt::AlignRight;
  else
    align |= Qt::AlignLeft;
  edit_->setAlignment(align);
  edit_->SetTextFromCode(QString::fromStdString(text));
  edit_->show();
  edit_->raise();
  edit_->setFocus(Qt::OtherFocusReason);
}

void QtNativeEditor::Move(const Rect& client_rect) {
  if (!edit_) return;
  const QRect to(client_rect.left, client_rect.top, client_rect.Width(), client_rect.Height());
  if (edit_->geometry() != to) edit_->setGeometry(to);
}

void QtNativeEditor::Hide() {
  if (!edit_ || !edit_->isVisible()) return;
  edit_->set_hiding(true);
  const bool had_focus = edit_->hasFocus();
  edit_->hide();
  if (had_focus && window_) window_->setFocus(Qt::OtherFocusReason);
  edit_->set_hiding(false);
}

std::string QtNativeEditor::GetText() const {
  return edit_ ? edit_->text().toStdString() : std::string();
}

void QtNativeEditor::SetText(const std::string& text) {
  if (edit_) edit_->SetTextFromCode(QString::fromStdString(text));
}

void QtNativeEditor::SetSel(int start, int end) {
  if (!edit_) return;
  // Code points to UTF-16 positions.
  const QString text = edit_->text();
  auto position = [&](int code_points) {
    if (code_points < 0) return static_cast<int>(text.size());
    int units = 0;
    for (int n = 0; n < code_points && units < text.size(); ++n) {
      units += (text[units].isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    }
    return units;
  };
  const int from = position(start);
  const int to = position(end);
  if (from == to)
    edit_->setCursorPosition(from);
  else
    edit_->setSelection(from, to - from);
}

// -------------------------------------------------------- QtNativeWindow

QtNativeWindow::QtNativeWindow(const NativeWindowParams& params)
    : widget_(new KitWidget(this, params)) {
  const Rect& b = params.bounds;
  widget_->setGeometry(b.left, b.top, std::max(1, b.Width()), std::max(1, b.Height()));
}

QtNativeWindow::~QtNativeWindow() {
  if (!widget_) return;
  widget_->Detach();
  // Hiding the widget moves the focus: the edit controls must not hear it.
  for (KitLineEdit* edit : widget_->findChildren<KitLineEdit*>()) edit->Detach();
  Retire(widget_.data(), widget_.data());
}

void QtNativeWindow::SetTitle(std::string_view title) {
  if (widget_)
    widget_->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

std::string QtNativeWindow::GetTitle() const {
  return widget_ ? widget_->windowTitle().toStdString() : std::string();
}

void QtNativeWindow::SetBounds(const Rect& r) {
  if (widget_) widget_->setGeometry(r.left, r.top, std::max(1, r.Width()), std::max(1, r.Height()));
}

Rect QtNativeWindow::GetBounds() const {
  if (!widget_) return {};
  const QRect g = widget_->geometry();
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void QtNativeWindow::Show(ShowCommand command) {
  if (!widget_) return;
  switch (command) {
    case ShowCommand::kHide:
      widget_->hide();
      break;
    case ShowCommand::kShow:
      CloseForeignPopups();
      widget_->setAttribute(Qt::WA_ShowWithoutActivating, false);
      widget_->show();
      widget_->raise();
      widget_->activateWindow();
      break;
    case ShowCommand::kShowNoActivate:
      widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
      widget_->show();
      break;
    case ShowCommand::kMinimize:
      widget_->showMinimized();
      break;
    case ShowCommand::kMaximize:
      widget_->showMaximized();
      break;
    case ShowCommand::kRestore:
      widget_->showNormal();
      break;
  }
}

bool QtNativeWindow::IsVisible() const {
  return widget_ && widget_->isVisible();
}
bool QtNativeWindow::IsZoomed() const {
  return widget_ && widget_->isMaximized();
}
bool QtNativeWindow::IsIconic() const {
  return widget_ && widget_->isMinimized();
}

void QtNativeWindow::SetEnabled(bool enabled) {
  if (widget_) widget_->set_input_enabled(enabled);
}

bool QtNativeWindow::IsEnabled() const {
  return widget_ && widget_->input_enabled();
}

void QtNativeWindow::SetFrameHints(const FrameHints& hints) {
  if (widget_) widget_->set_hints(hints);
}

void QtNativeWindow::Invalidate(const Rect& r) {
  if (widget_) widget_->update(QRect(r.left, r.top, r.Width(), r.Height()));
}

void QtNativeWindow::SetCapture(bool capture) {
  // Qt grabs the pointer for the pressed widget by itself; the flag only
  // records what the kit asked for.
  captured_ = capture;
}

void QtNativeWindow::SetCursor(CursorShape shape) {
  if (widget_) widget_->setCursor(QtCursor(shape));
}

void QtNativeWindow::SetFocus() {
  if (!widget_) return;
  widget_->activateWindow();
  // An edit control that took the focus before its window was shown has its
  // line edit up already: the keyboard goes there, or the user's first keys
  // would land on the window behind it and be lost.
  for (KitLineEdit* edit : widget_->findChildren<KitLineEdit*>(Qt::FindDirectChildrenOnly)) {
    if (!edit->isHidden()) {
      edit->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  widget_->setFocus(Qt::OtherFocusReason);
}

void QtNativeWindow::BringToFront() {
  if (!widget_) return;
  widget_->raise();
  RequestActivation(*widget_);
  // A window manager may drop the request when it crosses the unmapping of
  // the window that just closed, and then activates nothing: the program
  // would sit with no window taking the keyboard. While none of its windows
  // is active and this one is still the one for the keyboard, it asks again.
  for (const int delay_ms : {100, 300, 900}) {
    QTimer::singleShot(delay_ms, widget_.data(), [widget = widget_] {
      if (widget && widget->isVisible() && !QGuiApplication::focusWindow() &&
          widget->TakesInput()) {
        RequestActivation(*widget);
      }
    });
  }
}

std::unique_ptr<NativeEditor> QtNativeWindow::CreateEditor(EditorHost& host) {
  if (!widget_) return nullptr;
  return std::make_unique<QtNativeEditor>(widget_.data(), host);
}

Size QtNativeWindow::MeasureText(std::string_view text, const FontSpec& font, unsigned flags,
                                 int max_width) {
  return measurer_.MeasureText(text, font, flags, max_width);
}

// ------------------------------------------------------- QtWindowFactory

namespace {

// Win32 tells every top-level window about a display change.
void BroadcastDisplayChange() {
  QScreen* primary = QGuiApplication::primaryScreen();
  const QSize size = primary ? primary->geometry().size() : QSize();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* kit = dynamic_cast<KitWidget*>(w); kit && kit->hwnd()) {
      platform::PostMessage(kit->hwnd(), WM_DISPLAYCHANGE, 32,
                            MakeLParam(size.width(), size.height()));
    }
  }
}

}  // namespace

QtWindowFactory::QtWindowFactory() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  auto watch = [this](QScreen* screen) {
    connections_.push_back(
        QObject::connect(screen, &QScreen::geometryChanged, &BroadcastDisplayChange));
  };
  for (QScreen* s : QGuiApplication::screens()) watch(s);
  connections_.push_back(QObject::connect(app, &QGuiApplication::screenAdded, [watch](QScreen* s) {
    watch(s);
    BroadcastDisplayChange();
  }));
  connections_.push_back(
      QObject::connect(app, &QGuiApplication::screenRemoved, &BroadcastDisplayChange));
  connections_.push_back(
      QObject::connect(app, &QGuiApplication::primaryScreenChanged, &BroadcastDisplayChange));
}

QtWindowFactory::~QtWindowFactory() {
  for (auto& c : connections_) QObject::disconnect(c);
}

std::unique_ptr<NativeWindow> QtWindowFactory::Create(const NativeWindowParams& params) {
  return std::make_unique<QtNativeWindow>(params);
}

namespace {

// One rectangle of each screen, the primary's first.
std::vector<Rect> ScreenRects(QRect (QScreen::*rect)() const) {
  std::vector<Rect> rects;
  QScreen* primary = QGuiApplication::primaryScreen();
  auto add = [&](QScreen* s) {
    const QRect g = (s->*rect)();
    rects.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
  };
  if (primary) add(primary);
  for (QScreen* s : QGuiApplication::screens()) {
    if (s != primary) add(s);
  }
  return rects;
}

}  // namespace

std::vector<Rect> QtWindowFactory::Monitors() {
  return ScreenRects(&QScreen::geometry);
}

std::vector<Rect> QtWindowFactory::WorkAreas() {
  return ScreenRects(&QScreen::availableGeometry);
}

KitWidget* WidgetOf(HWND hwnd) {
  CWindowWnd* window = CWindowWnd::FromHandle(hwnd);
  if (!window) return nullptr;
  auto* native = dynamic_cast<QtNativeWindow*>(window->GetNativeWindow());
  return native ? native->widget() : nullptr;
}

void DeleteRetiredWidgets() {
  auto& list = Retired();
  for (std::size_t i = 0; i < list.size();) {
    auto& [widget, guard] = list[i];
    if (!widget) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (!guard || guard->depth() == 0) {
      QWidget* w = widget.data();
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      delete w;
    } else {
      ++i;
    }
  }
}

}  // namespace velmox::kit::qt
