// Handing a window's move or resize to the window manager, which follows
// the pointer from there with what it knows of the screen (its edges, the
// panels, other windows). On X the kit asks for it itself
// (_NET_WM_MOVERESIZE); elsewhere it goes through Qt. Tests put a fake in
// its place: only a real display can take the pointer over.
#pragma once

#include <QPoint>
#include <Qt>

class QWindow;

namespace velmox::kit::qt {

class WindowManagerHandover {
 public:
  virtual ~WindowManagerHandover() = default;
  // Whether the left button is down at the display now, whatever events
  // are still on their way to the program (a release that came right after
  // a move may still be queued behind it). True when the display cannot
  // tell.
  virtual bool LeftButtonDown() = 0;
  // Asks the window manager to go on with the move (no edges) or with the
  // resize by `edges` of `window` from `at`, where the pointer is now
  // (screen pixels): the window goes as far as the pointer goes from there.
  // False when there is no window manager to ask.
  virtual bool Start(QWindow& window, Qt::Edges edges, QPoint at) = 0;
  // Takes a started move or resize back: its release reached the program
  // before the window manager took the pointer, and the window manager,
  // which never sees that release, would make the window follow the
  // pointer with no button held.
  virtual void Cancel(QWindow& window) = 0;
};

// The handover of the display the program runs on (or the one a test put in
// its place). UI thread.
WindowManagerHandover& CurrentHandover();

// Puts `handover` in the display's place until it is called again with
// nullptr; the caller keeps it alive meanwhile. For tests.
void SetHandoverForTesting(WindowManagerHandover* handover);

}  // namespace velmox::kit::qt
