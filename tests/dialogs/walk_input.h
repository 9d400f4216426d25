// The events a walk makes, in Qt's input path, as the platform delivers
// them on the Qt backend: presses, moves and releases of the left button
// and wheel notches on a kit window's own native window (a point over a
// shown line edit reaches the line edit, as it does on screen), and keys
// (main keyboard or keypad) and the paste shortcut to the window that has
// the keyboard, whatever holds it there (the page, its native line edit, a
// menu). Each call delivers its events before it returns.
#pragma once

#include <QString>
#include <Qt>
#include <string_view>

#include "kit/geometry.h"
#include "kit/window.h"

class QWindow;

namespace velmox::dialogs::testing {

// The native window of a kit window; none when it has none.
QWindow* NativeWindowOf(const kit::CWindowWnd& window);

// The window's client area as its native window has it now (a window
// larger than its screen is cut to fit it).
kit::Rect ClientArea(const kit::CWindowWnd& window);

// A click of the left button at `pt` (client coordinates of `window`).
void ClickAt(const kit::CWindowWnd& window, kit::Point pt);
// The left button pressed at `pt`, the pointer moved (with the button as it
// is) and the button released: a drag, step by step.
void PressAt(const kit::CWindowWnd& window, kit::Point pt);
void MoveTo(const kit::CWindowWnd& window, kit::Point pt);
void ReleaseAt(const kit::CWindowWnd& window, kit::Point pt);
// `notches` notches of the wheel (positive: away from the user) at `pt`,
// one event each.
void WheelAt(const kit::CWindowWnd& window, kit::Point pt, int notches);

// The window that has the keyboard (none: keys go nowhere).
QWindow* KeyboardWindow();
// One key pressed and released, with `text` as the key's character.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = {});
// Characters typed one key each, on the main keyboard or the keypad (digits,
// the point, the signs).
void TypeText(std::string_view text, bool keypad = false);
// `text` put on the clipboard, then the paste shortcut pressed.
void PasteText(std::string_view text);

}  // namespace velmox::dialogs::testing
