// A walk's events in Qt's input path (see walk_input.h).
#include "tests/dialogs/walk_input.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <cstdlib>

#include "kit/qt/qt_window.h"

namespace velmox::dialogs::testing {

namespace {

// Turns a walk's clicks, drags, wheel turns and typing into Qt events. Pointer calls first look up
// the kit window's native window and do nothing when it has none. Key calls take no window: they
// go to whichever one has the focus at that moment, so an earlier click can decide where later
// typing lands. A drag is PressAt, MoveTo and ReleaseAt, in that order.
QPoint At(kit::Point pt) {
  return {pt.x, pt.y};
}

// The key that types `c`, and whether the keypad has it.
Qt::Key KeyOf(char c, bool* on_keypad) {
  *on_keypad = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
  // Qt numbers its digit and letter keys in character order, so an offset finds the key: '7' gives
  // Key_0 + 7, which is Key_7.
  if (c >= '0' && c <= '9') return static_cast<Qt::Key>(Qt::Key_0 + (c - '0'));
  if (c >= 'a' && c <= 'z') return static_cast<Qt::Key>(Qt::Key_A + (c - 'a'));
  // Both cases share one key and no Shift is set; the capital survives only in the text TypeText
  // sends along.
  if (c >= 'A' && c <= 'Z') return static_cast<Qt::Key>(Qt::Key_A + (c - 'A'));
  switch (c) {
    case '.':
      return Qt::Key_Period;
    case '-':
      return Qt::Key_Minus;
    case '+':
      return Qt::Key_Plus;
    case ',':
      return Qt::Key_Comma;
    case ' ':
      return Qt::Key_Space;
    default:
      // Such a character is still sent, with its text but no known key.
      return Qt::Key_unknown;
  }
}

}  // namespace

QWindow* NativeWindowOf(const kit::CWindowWnd& window) {
  kit::qt::KitWidget* widget = kit::qt::WidgetOf(window.GetHWND());
  return widget ? widget->windowHandle() : nullptr;
}

kit::Rect ClientArea(const kit::CWindowWnd& window) {
  QWindow* w = NativeWindowOf(window);
  if (!w) return {};
  return {0, 0, w->width(), w->height()};
}

void ClickAt(const kit::CWindowWnd& window, kit::Point pt) {
  if (QWindow* w = NativeWindowOf(window)) {
    QTest::mouseMove(w, At(pt));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, At(pt));
  }
}

void PressAt(const kit::CWindowWnd& window, kit::Point pt) {
  if (QWindow* w = NativeWindowOf(window)) {
    QTest::mouseMove(w, At(pt));
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, At(pt));
  }
}

void MoveTo(const kit::CWindowWnd& window, kit::Point pt) {
  if (QWindow* w = NativeWindowOf(window)) QTest::mouseMove(w, At(pt));
}

void ReleaseAt(const kit::CWindowWnd& window, kit::Point pt) {
  if (QWindow* w = NativeWindowOf(window)) {
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, At(pt));
  }
}

void WheelAt(const kit::CWindowWnd& window, kit::Point pt, int notches) {
  QWindow* w = NativeWindowOf(window);
  if (!w) return;
  QTest::mouseMove(w, At(pt));
  // Qt counts 120 per wheel notch, so -3 sends three events of -120; 0 sends none.
  const int step = notches > 0 ? 120 : -120;
  for (int n = 0; n < std::abs(notches); ++n) {
    QWheelEvent wheel(At(pt), w->mapToGlobal(At(pt)), {}, {0, step}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &wheel);
  }
}

QWindow* KeyboardWindow() {
  return QGuiApplication::focusWindow();
}

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QWindow* w = KeyboardWindow();
  // Looked up once, so the press and the release go to the same window even if the press moves the
  // focus.
  if (!w) return;
  if (text.isEmpty()) {
    QTest::keyClick(w, key, modifiers);
  } else {
    QTest::sendKeyEvent(QTest::Press, w, key, text, modifiers);
    QTest::sendKeyEvent(QTest::Release, w, key, text, modifiers);
  }
}

void TypeText(std::string_view text, bool keypad) {
  for (const char c : text) {
    bool on_keypad = false;
    const Qt::Key key = KeyOf(c, &on_keypad);
    // With the keypad asked for, "-1a" marks '-' and '1' as keypad keys and leaves 'a' plain.
    const Qt::KeyboardModifiers modifiers =
        keypad && on_keypad ? Qt::KeypadModifier : Qt::NoModifier;
    PressKey(key, modifiers, QString(QChar(c)));
  }
}

void PasteText(std::string_view text) {
  // The length is passed because a string_view need not end in a null.
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  PressKey(Qt::Key_V, Qt::ControlModifier);
}

}  // namespace velmox::dialogs::testing
