// The move or resize of a frameless window by its caption or size box.
#include "kit/qt/frame_drag.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "kit/qt/window_manager_handover.h"

namespace velmox::kit::qt {

namespace {

// Where a dragged edge goes: `from` + `by`, with the window's extent from
// the `fixed` edge within min..max (`sign` is +1 when the edge is the far
// one, right or bottom, -1 when it is the near one).
int DraggedEdge(int from, int by, int fixed, int sign, int min, int max) {
  const int extent = std::clamp(sign * (from + by - fixed), min, std::max(min, max));
  return fixed + sign * extent;
}

}  // namespace

QRect DraggedGeometry(const QRect& start, Qt::Edges edges, QPoint delta, QSize min, QSize max) {
  if (!edges) return start.translated(delta);
  // Edges as positions past the last pixel (right = left + width), so
  // that extents are differences.
  int left = start.left();
  int top = start.top();
  int right = left + start.width();
  int bottom = top + start.height();
  const int min_w = std::max(1, min.width());
  const int min_h = std::max(1, min.height());
  if (edges & Qt::RightEdge) right = DraggedEdge(right, delta.x(), left, 1, min_w, max.width());
  if (edges & Qt::LeftEdge) left = DraggedEdge(left, delta.x(), right, -1, min_w, max.width());
  if (edges & Qt::BottomEdge)
    bottom = DraggedEdge(bottom, delta.y(), top, 1, min_h, max.height());
  if (edges & Qt::TopEdge) top = DraggedEdge(top, delta.y(), bottom, -1, min_h, max.height());
  return QRect(left, top, right - left, bottom - top);
}

void FrameDrag::Press(const QWidget& window, QPoint at, Qt::Edges edges) {
  state_ = State{Stage::kPressed, at, edges, window.geometry()};
}

bool FrameDrag::Move(QWidget& window, QPoint at, bool left_held) {
  if (!state_) return false;
  if (!left_held) {
    // The release went elsewhere (or to the window manager): the drag is
    // over, and this is a plain move.
    state_.reset();
    return false;
  }
  switch (state_->stage) {
    case Stage::kPressed: {
      if ((at - state_->press).manhattanLength() <
          QGuiApplication::styleHints()->startDragDistance())
        return true;  // a press on the frame that may still become a drag
      Follow(window, at);
      WindowManagerHandover& handover = CurrentHandover();
      QWindow* handle = window.windowHandle();
      if (!handover.LeftButtonDown()) {
        state_.reset();  // the drag is over already: it went this far
      } else if (handle && handover.Start(*handle, state_->edges, at)) {
        state_->stage = Stage::kHandedOver;
      } else {
        state_->stage = Stage::kFollowing;
      }
      return true;
    }
    case Stage::kFollowing:
      Follow(window, at);
      return true;
    case Stage::kHandedOver:
      // The window manager is taking the pointer over: moving the window
      // too would count this movement twice.
      return true;
  }
  return true;
}

void FrameDrag::Release(QWidget& window, QPoint at) {
  if (!state_) return;
  const State state = *state_;
  state_.reset();
  if (state.stage == Stage::kFollowing) {
    Follow(window, at);
  } else if (state.stage == Stage::kHandedOver) {
    if (QWindow* handle = window.windowHandle()) CurrentHandover().Cancel(*handle);
  }
}

void FrameDrag::Follow(QWidget& window, QPoint at) const {
  const QRect to = DraggedGeometry(state_->start, state_->edges, at - state_->press,
                                   window.minimumSize(), window.maximumSize());
  if (to != window.geometry()) window.setGeometry(to);
}

}  // namespace velmox::kit::qt
