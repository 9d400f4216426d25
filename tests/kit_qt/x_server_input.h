// Input made by the X server itself (the XTEST extension), so that it reaches
// the program as a user's does: through the server's input path, the window
// manager and the program's event queue. For checks and benchmarks that run
// on Qt's X platform under a private server.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QPoint>
#include <cstdint>

namespace velmox::kit::qt::testing {

// Qt's connection to the X server; nullptr on any other platform.
inline xcb_connection_t* XConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

inline xcb_window_t Root(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Moves the pointer to a point of the screen.
inline void MovePointer(xcb_connection_t* c, QPoint to) {
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root(c),
                      static_cast<std::int16_t>(to.x()), static_cast<std::int16_t>(to.y()), 0);
  xcb_flush(c);
}

// Presses or releases the first button where the pointer is.
inline void Button(xcb_connection_t* c, bool press) {
  xcb_test_fake_input(c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  xcb_flush(c);
}

// A click at a point of the screen: the pointer moves there, then the press
// and the release follow at once, sent together.
inline void ClickThroughTheServer(QPoint at) {
  xcb_connection_t* c = XConnection();
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root(c),
                      static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 0);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(c);
}

}  // namespace velmox::kit::qt::testing
