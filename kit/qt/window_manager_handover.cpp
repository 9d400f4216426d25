// Handing a window's move or resize to the window manager.
#include "kit/qt/window_manager_handover.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace velmox::kit::qt {

namespace {

// _NET_WM_MOVERESIZE's directions.
constexpr std::uint32_t kMoveResizeMove = 8;
constexpr std::uint32_t kMoveResizeCancel = 11;

// The _NET_WM_MOVERESIZE direction of a resize by `edges`, or of a move
// when there are none.
std::uint32_t MoveResizeDirection(Qt::Edges edges) {
  if (!edges) return kMoveResizeMove;
  const bool left = edges & Qt::LeftEdge;
  const bool right = edges & Qt::RightEdge;
  if (edges & Qt::TopEdge) return left ? 0 : right ? 2 : 1;
  if (edges & Qt::BottomEdge) return left ? 6 : right ? 4 : 5;
  return left ? 7 : 3;
}

template <class Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

// Qt's own connection to the X server: requests made on it keep their order
// with Qt's (a window's new size reaches the window manager before the
// resize that goes on from it).
xcb_connection_t* QtXConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootOf(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Asks the window manager for the move or resize `direction` of `window`
// from `at` (screen pixels). False when the request cannot be made.
bool SendMoveResize(QWindow& window, QPoint at, std::uint32_t direction) {
  xcb_connection_t* c = QtXConnection();
  if (!c) return false;
  constexpr std::string_view kName = "_NET_WM_MOVERESIZE";
  const XReply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(kName.size()), kName.data()),
          nullptr),
      &std::free);
  if (!atom) return false;
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = static_cast<xcb_window_t>(window.winId());
  request.type = atom->atom;
  request.data.data32[0] = static_cast<std::uint32_t>(at.x());
  request.data.data32[1] = static_cast<std::uint32_t>(at.y());
  request.data.data32[2] = direction;
  request.data.data32[3] = XCB_BUTTON_INDEX_1;
  request.data.data32[4] = 1;  // asked by an application
  // The window manager takes the pointer over from the press's grab.
  if (direction != kMoveResizeCancel) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_send_event(c, 0, RootOf(c),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&request));
  xcb_flush(c);
  return true;
}

class XHandover final : public WindowManagerHandover {
 public:
  bool LeftButtonDown() override {
    xcb_connection_t* c = QtXConnection();
    if (!c) return true;
    const XReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, RootOf(c)), nullptr), &std::free);
    return !pointer || (pointer->mask & XCB_BUTTON_MASK_1);
  }
  // Qt's own request (QWindow::startSystemResize) names where the pointer
  // is when the request is made; the kit names the point it brought the
  // window to, so nothing the pointer goes from there is lost.
  bool Start(QWindow& window, Qt::Edges edges, QPoint at) override {
    return SendMoveResize(window, at, MoveResizeDirection(edges));
  }
  void Cancel(QWindow& window) override { SendMoveResize(window, {}, kMoveResizeCancel); }
};

// Any other display: Qt's request, where the platform has one.
class QtHandover final : public WindowManagerHandover {
 public:
  bool LeftButtonDown() override { return true; }
  bool Start(QWindow& window, Qt::Edges edges, QPoint) override {
    return edges ? window.startSystemResize(edges) : window.startSystemMove();
  }
  void Cancel(QWindow&) override {}
};

WindowManagerHandover*& TestHandover() {
  static WindowManagerHandover* handover = nullptr;
  return handover;
}

}  // namespace

WindowManagerHandover& CurrentHandover() {
  if (WindowManagerHandover* test = TestHandover()) return *test;
  if (QtXConnection()) {
    static XHandover x;
    return x;
  }
  static QtHandover qt;
  return qt;
}

void SetHandoverForTesting(WindowManagerHandover* handover) {
  TestHandover() = handover;
}

}  // namespace velmox::kit::qt
