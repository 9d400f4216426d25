// The move or resize of a frameless window by a left press on its caption
// or on its size box, from the press to the release.
//
// Nothing moves until the pointer has gone the drag distance with the
// button held: a click on the caption is no drag. Then the kit brings the
// window as far as the pointer went since the press, and hands the drag to
// the window manager from that point (window_manager_handover.h): a drag
// that arrives as one movement is whole already, and the window manager,
// which applies only what moves after it takes the pointer, counts from
// there. A drag whose button is up by then (a quick flick, its release still
// queued behind the move) is not handed over, and a release that reaches the
// program after the handover takes it back: the window manager never sees
// that release and would have the window follow the pointer with no button
// held. Where no window manager takes the drag, the kit follows the pointer
// until the release.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace velmox::kit::qt {

// The rectangle `start` becomes when its `edges` (none: the whole window)
// go by `delta`: each dragged edge follows, within the sizes `min` and
// `max`, and the edges not dragged stay.
QRect DraggedGeometry(const QRect& start, Qt::Edges edges, QPoint delta, QSize min, QSize max);

class FrameDrag {
 public:
  // A left press at `at` (screen pixels) on `window`'s caption (no edges)
  // or on the edges of its size box.
  void Press(const QWidget& window, QPoint at, Qt::Edges edges);
  // The pointer at `at`, the left button held or not as the event says.
  // True when the move belongs to the drag (the window's controls must not
  // see it).
  bool Move(QWidget& window, QPoint at, bool left_held);
  // The left button released at `at`. The release still goes to the
  // window's controls, as after any press.
  void Release(QWidget& window, QPoint at);
  bool active() const { return state_.has_value(); }

 private:
  enum class Stage {
    kPressed,     // not yet the drag distance
    kFollowing,   // the kit moves the window with the pointer
    kHandedOver,  // the window manager has it
  };
  struct State {
    Stage stage;
    QPoint press;
    Qt::Edges edges;
    QRect start;  // the window's geometry at the press
  };
  // Brings the window to where the pointer at `at` takes it.
  void Follow(QWidget& window, QPoint at) const;

  std::optional<State> state_;
};

}  // namespace velmox::kit::qt
