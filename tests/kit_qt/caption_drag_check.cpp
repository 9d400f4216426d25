// Under a window manager on a virtual X server, a window's caption and size
// box worked with real pointer events (the X server's XTEST extension, the
// input path a touchpad's tap takes): a click whose press and release come a
// moment apart leaves the window where it is and as large as it was, and the
// pointer moving afterwards does not take the window or its edge along; a
// drag moves the window, or its edge, with the pointer, from where the
// button went down. Fails when no window manager runs on the display (the
// wrapper starts one).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QSize>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "kit/qt/qt_backend.h"
#include "qt_test_support.h"
#include "x_server_input.h"

namespace velmox::kit::qt {
namespace {

using testing::Button;
using testing::MovePointer;
using testing::Root;
using testing::RunUntil;
using testing::Settle;
using testing::XConnection;

constexpr char kLayout[] = R"(<Window size="300,200" caption="0,0,0,32" sizebox="4,4,4,4">
  <VerticalLayout bkcolor="#FF204060">
    <Control height="32" bkcolor="#FF1F2328"/>
    <Control/>
  </VerticalLayout>
</Window>)";

// Whether a window manager has announced itself on the root window.
bool WindowManagerRuns(xcb_connection_t* c) {
  const std::string_view name = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
  if (!atom) return false;
  const xcb_atom_t check = atom->atom;
  std::free(atom);
  if (check == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      c, xcb_get_property(c, 0, Root(c), check, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool found = property && xcb_get_property_value_length(property) == 4;
  std::free(property);
  return found;
}

// Where the server has the window's top-left corner now (root coordinates),
// whatever Qt last heard.
QPoint ServerPosition(xcb_connection_t* c, xcb_window_t window) {
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, window, Root(c), 0, 0), nullptr);
  const QPoint p = at ? QPoint(at->dst_x, at->dst_y) : QPoint(-1, -1);
  std::free(at);
  return p;
}

// The window's size on the server now.
QSize ServerSize(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize(-1, -1);
  std::free(geometry);
  return size;
}

// Runs the program's loop for `ms` of real time: the window manager works
// in its own process, and only time shows that it did nothing.
void RunFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    Settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class CaptionUnderWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureBackend();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    c_ = XConnection();
    ASSERT_NE(c_, nullptr);
    // The wrapper starts the window manager beside the program and waits
    // for it; on a loaded machine it may still be taking the display. The
    // test's own time-out (120 s) bounds the wait: without a window manager
    // it tests nothing, so it fails.
    ASSERT_TRUE(RunUntil([this] { return WindowManagerRuns(c_); }, 100000))
        << "no window manager on this display";
    ASSERT_TRUE(window_.CreateShown());
    handle_ = window_.widget()->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(handle_, 10000));
    // The window manager has placed the window once its position settles.
    QPoint last = ServerPosition(c_, handle_->winId());
    ASSERT_TRUE(RunUntil(
        [&] {
          RunFor(100);
          const QPoint now = ServerPosition(c_, handle_->winId());
          const bool settled = now == last;
          last = now;
          return settled;
        },
        10000));
  }
  // A point of the caption on the screen.
  QPoint Caption() const { return ServerPosition(c_, handle_->winId()) + QPoint(150, 16); }
  // A point of the size box's right edge on the screen, half-way down.
  QPoint RightEdge() const {
    const QSize size = ServerSize(c_, handle_->winId());
    return ServerPosition(c_, handle_->winId()) + QPoint(size.width() - 2, size.height() / 2);
  }
  // Press and release together, as a tap sends them, where the pointer is;
  // then the pointer goes on its way with no button held.
  void TapThenMoveAway(QPoint at) {
    MovePointer(c_, at);
    RunFor(50);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
    RunFor(300);
    for (int step = 1; step <= 8; ++step) {
      MovePointer(c_, at + QPoint(10 * step, 8 * step));
      RunFor(30);
    }
    RunFor(500);
  }
  // A window manager still moving or resizing the window lets go on Escape.
  void LetGo() {
    xcb_test_fake_input(c_, XCB_KEY_PRESS, 9, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, 9, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
    RunFor(100);
  }
  // Presses where the pointer is at `start`, moves it by `by` in steps with
  // the button held, and releases.
  void Drag(QPoint start, QPoint by) {
    MovePointer(c_, start);
    RunFor(50);
    Button(c_, true);
    RunFor(50);
    for (int step = 1; step <= 12; ++step) {
      MovePointer(c_, start + by * step / 12);
      RunFor(30);
    }
    Button(c_, false);
  }

  xcb_connection_t* c_ = nullptr;
  testing::TestWindow window_{kLayout};
  QWindow* handle_ = nullptr;
};

TEST_F(CaptionUnderWindowManager, AQuickClickLeavesTheWindowWhereItIs) {
  const QPoint before = ServerPosition(c_, handle_->winId());
  TapThenMoveAway(Caption());
  EXPECT_EQ(ServerPosition(c_, handle_->winId()), before)
      << "the window followed the pointer after a click on its caption";
  LetGo();
}

TEST_F(CaptionUnderWindowManager, AQuickClickOnAnEdgeLeavesTheWindowsSize) {
  const QSize before = ServerSize(c_, handle_->winId());
  TapThenMoveAway(RightEdge());
  EXPECT_EQ(ServerSize(c_, handle_->winId()), before)
      << "the right edge followed the pointer after a click on it";
  LetGo();
}

TEST_F(CaptionUnderWindowManager, ADragOnAnEdgeResizesTheWindowWithThePointer) {
  const QSize before = ServerSize(c_, handle_->winId());
  const QPoint start = RightEdge();
  const QPoint drag(120, 0);
  Drag(start, drag);
  // The window manager takes the edge with the pointer.
  EXPECT_TRUE(RunUntil(
      [&] { return ServerSize(c_, handle_->winId()).width() - before.width() >= drag.x() / 2; },
      10000))
      << "widened by " << ServerSize(c_, handle_->winId()).width() - before.width();
  const QSize after = ServerSize(c_, handle_->winId());
  // The resize ended with the release: the pointer leaves, the size stays.
  MovePointer(c_, start + drag + QPoint(80, 80));
  RunFor(300);
  EXPECT_EQ(ServerSize(c_, handle_->winId()), after);
}

// A drag on an edge, or on the caption, counts from the press: the edge or
// the window goes as far as the pointer went, with the pixels it went before
// the drag counted as one (a 30 px drag on the command console's edge
// resized it by 15).
TEST_F(CaptionUnderWindowManager, AnEdgeFollowsTheWholeDragFromThePress) {
  // Room on every side for the drags.
  const QPoint placed(400, 300);
  handle_->setPosition(placed);
  ASSERT_TRUE(RunUntil([&] { return ServerPosition(c_, handle_->winId()) == placed; }, 10000));
  struct Case {
    const char* edge;
    QPoint press;  // in the window
    QPoint by;
    QSize grown;
    QPoint moved;
  };
  for (const Case& c : {Case{"right", {-2, 100}, {30, 0}, {30, 0}, {0, 0}},
                        Case{"bottom", {150, -2}, {0, 30}, {0, 30}, {0, 0}},
                        Case{"left", {1, 100}, {-30, 0}, {30, 0}, {-30, 0}},
                        Case{"top", {150, 1}, {0, -30}, {0, 30}, {0, -30}},
                        Case{"caption", {150, 16}, {30, 20}, {0, 0}, {30, 20}}}) {
    SCOPED_TRACE(c.edge);
    const QPoint at = ServerPosition(c_, handle_->winId());
    const QSize size = ServerSize(c_, handle_->winId());
    // Negative coordinates count from the right and bottom edges.
    const QPoint press(c.press.x() < 0 ? size.width() + c.press.x() : c.press.x(),
                       c.press.y() < 0 ? size.height() + c.press.y() : c.press.y());
    Drag(at + press, c.by);
    const QSize want_size = size + c.grown;
    const QPoint want_at = at + c.moved;
    EXPECT_TRUE(RunUntil(
        [&] {
          return ServerSize(c_, handle_->winId()) == want_size &&
                 ServerPosition(c_, handle_->winId()) == want_at;
        },
        10000))
        << "grew by " << ServerSize(c_, handle_->winId()).width() - size.width() << " x "
        << ServerSize(c_, handle_->winId()).height() - size.height() << ", moved by "
        << (ServerPosition(c_, handle_->winId()) - at).x() << ", "
        << (ServerPosition(c_, handle_->winId()) - at).y();
    LetGo();
  }
}

// A drag that arrives as one movement: the press, one 30 px movement, and
// the release a while later (the window manager, which takes the pointer
// after the movement, sees none of it). The edge or the window goes the
// whole way.
TEST_F(CaptionUnderWindowManager, ADragOfOneMovementGoesTheWholeWay) {
  const QPoint placed(400, 300);
  handle_->setPosition(placed);
  ASSERT_TRUE(RunUntil([&] { return ServerPosition(c_, handle_->winId()) == placed; }, 10000));
  struct Case {
    const char* part;
    bool edge;
    QPoint by;
    QSize grown;
    QPoint moved;
  };
  for (const Case& c : {Case{"right edge", true, {30, 0}, {30, 0}, {0, 0}},
                        Case{"caption", false, {30, 0}, {0, 0}, {30, 0}}}) {
    SCOPED_TRACE(c.part);
    const QPoint at = ServerPosition(c_, handle_->winId());
    const QSize size = ServerSize(c_, handle_->winId());
    const QPoint start = c.edge ? RightEdge() : Caption();
    MovePointer(c_, start);
    RunFor(50);
    Button(c_, true);
    RunFor(50);
    MovePointer(c_, start + c.by);
    RunFor(150);
    Button(c_, false);
    EXPECT_TRUE(RunUntil(
        [&] {
          return ServerSize(c_, handle_->winId()) == size + c.grown &&
                 ServerPosition(c_, handle_->winId()) == at + c.moved;
        },
        10000))
        << "grew by " << ServerSize(c_, handle_->winId()).width() - size.width() << ", moved by "
        << (ServerPosition(c_, handle_->winId()) - at).x();
    LetGo();
  }
}

// Press, move and release sent together, as a quick flick: the edge goes
// with the movement and stays where the release left it; the pointer going
// on with no button held takes nothing along.
TEST_F(CaptionUnderWindowManager, AFlickOnAnEdgeEndsWithItsRelease) {
  const QPoint placed(400, 300);
  handle_->setPosition(placed);
  ASSERT_TRUE(RunUntil([&] { return ServerPosition(c_, handle_->winId()) == placed; }, 10000));
  const QSize before = ServerSize(c_, handle_->winId());
  const QPoint start = RightEdge();
  MovePointer(c_, start);
  RunFor(50);
  xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root(c_),
                      static_cast<std::int16_t>(start.x() + 30),
                      static_cast<std::int16_t>(start.y()), 0);
  xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(c_);
  EXPECT_TRUE(RunUntil(
      [&] { return ServerSize(c_, handle_->winId()).width() == before.width() + 30; }, 10000))
      << "widened by " << ServerSize(c_, handle_->winId()).width() - before.width();
  const QSize after = ServerSize(c_, handle_->winId());
  for (int step = 1; step <= 8; ++step) {
    MovePointer(c_, start + QPoint(30 + 10 * step, 8 * step));
    RunFor(30);
  }
  RunFor(300);
  EXPECT_EQ(ServerSize(c_, handle_->winId()), after)
      << "the edge followed the pointer with no button held";
  LetGo();
}

TEST_F(CaptionUnderWindowManager, ADragMovesTheWindowWithThePointer) {
  const QPoint before = ServerPosition(c_, handle_->winId());
  const QPoint start = Caption();
  const QPoint drag(120, 60);
  Drag(start, drag);
  // The window manager moves the window with the pointer, less the few
  // pixels the pointer went before the move began.
  EXPECT_TRUE(RunUntil(
      [&] {
        const QPoint moved = ServerPosition(c_, handle_->winId()) - before;
        return moved.x() >= drag.x() / 2 && moved.y() >= drag.y() / 2;
      },
      10000))
      << "moved by " << (ServerPosition(c_, handle_->winId()) - before).x() << ", "
      << (ServerPosition(c_, handle_->winId()) - before).y();
  const QPoint after = ServerPosition(c_, handle_->winId());
  // The move ended with the release: the pointer leaves, the window stays.
  MovePointer(c_, start + drag + QPoint(80, 80));
  RunFor(300);
  EXPECT_EQ(ServerPosition(c_, handle_->winId()), after);
}

}  // namespace
}  // namespace velmox::kit::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
