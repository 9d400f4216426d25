// A window's caption and size box dragged through the window's own events:
// a drag counts from its press however few movements bring it, ends with
// its release, and after the release no movement without a button changes
// the window. The window manager's side is a fake here (only a display can
// take a pointer over); the offscreen platform has none, so the kit follows
// the pointer itself there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kit/qt/frame_drag.h"
#include "kit/qt/window_manager_handover.h"
#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

using testing::Settle;
using testing::TestWindow;

// The command console's frame: a 36 px caption, a 4 px size box and a
// smallest size.
constexpr char kFrameLayout[] = R"(<Window size="300,200" mininfo="200,120" caption="0,0,0,36" sizebox="4,4,4,4">
  <VerticalLayout bkcolor="#FF16191D">
    <Control height="36" bkcolor="#FF1F2328"/>
    <Control/>
  </VerticalLayout>
</Window>)";

const QRect kPlaced(400, 300, 300, 200);

// The window manager's side, recorded.
class FakeHandover final : public WindowManagerHandover {
 public:
  FakeHandover() { SetHandoverForTesting(this); }
  ~FakeHandover() override { SetHandoverForTesting(nullptr); }
  FakeHandover(const FakeHandover&) = delete;
  FakeHandover& operator=(const FakeHandover&) = delete;
  bool LeftButtonDown() override { return button_down; }
  bool Start(QWindow&, Qt::Edges edges, QPoint at) override {
    starts.push_back({edges, at});
    return takes_it;
  }
  void Cancel(QWindow&) override { ++cancels; }

  bool button_down = true;  // what the display says of the button
  bool takes_it = true;     // a window manager runs
  struct Started {
    Qt::Edges edges;
    QPoint at;
  };
  std::vector<Started> starts;
  int cancels = 0;
};

class FrameDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.CreateShown());
    widget_ = window_.widget();
    ASSERT_NE(widget_, nullptr);
    widget_->setGeometry(kPlaced);
    Settle();
    ASSERT_EQ(widget_->geometry(), kPlaced);
  }
  // A mouse event at a point of the screen, as the window receives it.
  void Send(QEvent::Type type, QPoint screen, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const QPointF local = widget_->mapFromGlobal(QPointF(screen));
    QMouseEvent e(type, local, QPointF(screen), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget_, &e);
    Settle();
  }
  void Press(QPoint at) { Send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
  void MoveHeld(QPoint to) { Send(QEvent::MouseMove, to, Qt::LeftButton); }
  void MoveFree(QPoint to) { Send(QEvent::MouseMove, to, Qt::NoButton); }
  void Release(QPoint at) { Send(QEvent::MouseButtonRelease, at, Qt::NoButton); }
  // A point of the window, on the screen.
  QPoint At(QPoint in_window) const { return widget_->geometry().topLeft() + in_window; }
  // From the placed window: press at `press`, one held movement `by` and
  // the release there; where the press was, on the screen.
  QPoint DragOnce(QPoint press, QPoint by) {
    widget_->setGeometry(kPlaced);
    Settle();
    const QPoint start = At(press);
    Press(start);
    MoveHeld(start + by);
    Release(start + by);
    return start;
  }

  TestWindow window_{kFrameLayout};
  QWidget* widget_ = nullptr;
};

struct Part {
  const char* name;
  QPoint press;  // in the window
  Qt::Edges edges;
  QPoint by;
  QRect after;  // the window's geometry once the drag is over
};

// The right and bottom edges, the left and top ones, a corner and the
// caption, each dragged 30 px.
const Part kParts[] = {
    {"right edge", {298, 100}, Qt::RightEdge, {30, 0}, {400, 300, 330, 200}},
    {"bottom edge", {150, 198}, Qt::BottomEdge, {0, 30}, {400, 300, 300, 230}},
    {"left edge", {1, 100}, Qt::LeftEdge, {-30, 0}, {370, 300, 330, 200}},
    {"top edge", {150, 1}, Qt::TopEdge, {0, -30}, {400, 270, 300, 230}},
    {"bottom-right corner", {298, 198}, Qt::RightEdge | Qt::BottomEdge, {30, 30},
     {400, 300, 330, 230}},
    {"caption", {150, 16}, {}, {30, 20}, {430, 320, 300, 200}},
    // The smallest size holds.
    {"right edge past the smallest width", {298, 100}, Qt::RightEdge, {-150, 0},
     {400, 300, 200, 200}},
    {"left edge past the smallest width", {1, 100}, Qt::LeftEdge, {150, 0},
     {500, 300, 200, 200}},
};

// Press, one movement of 30 px, and the release a while later (what a
// touchpad or a fast hand sends): the window takes the whole movement.
TEST_F(FrameDragTest, ADragThatArrivesAsOneMovementIsWhole) {
  for (const Part& part : kParts) {
    SCOPED_TRACE(part.name);
    DragOnce(part.press, part.by);
    EXPECT_EQ(widget_->geometry(), part.after);
  }
}

// Press, move, release in quick succession: the window goes with the
// movement, and stops with the release; the pointer going on its way with
// no button held takes nothing along.
TEST_F(FrameDragTest, AQuickFlickEndsWithItsRelease) {
  for (const Part& part : kParts) {
    SCOPED_TRACE(part.name);
    const QPoint start = DragOnce(part.press, part.by);
    ASSERT_EQ(widget_->geometry(), part.after);
    for (int step = 1; step <= 8; ++step) MoveFree(start + part.by + QPoint(10 * step, 8 * step));
    EXPECT_EQ(widget_->geometry(), part.after);
  }
}

// A press on the frame that does not go the drag distance is a click: the
// window stays.
TEST_F(FrameDragTest, AClickOnTheFrameMovesNothing) {
  FakeHandover wm;
  for (const Part& part : kParts) {
    SCOPED_TRACE(part.name);
    const QPoint start = At(part.press);
    Press(start);
    MoveHeld(start + QPoint(1, 1));
    Release(start + QPoint(1, 1));
    MoveFree(start + QPoint(40, 40));
    EXPECT_EQ(widget_->geometry(), kPlaced);
  }
  EXPECT_TRUE(wm.starts.empty());
}

// Under a window manager: the kit brings the window as far as the pointer
// went, then hands the drag over from where the pointer is, so the window
// manager counts only what moves after; the window moves no further on
// its own.
TEST_F(FrameDragTest, TheHandoverStartsWhereTheKitBroughtTheWindow) {
  FakeHandover wm;
  for (const Part& part : kParts) {
    SCOPED_TRACE(part.name);
    wm.starts.clear();
    widget_->setGeometry(kPlaced);
    Settle();
    const QPoint start = At(part.press);
    Press(start);
    MoveHeld(start + part.by);
    ASSERT_EQ(wm.starts.size(), 1u);
    EXPECT_EQ(wm.starts[0].at, start + part.by);
    EXPECT_EQ(wm.starts[0].edges, part.edges);
    EXPECT_EQ(widget_->geometry(), part.after);
    // Movement the window manager has not taken yet stays its own.
    MoveHeld(start + part.by * 2);
    EXPECT_EQ(widget_->geometry(), part.after);
    // The window manager took the pointer and ended the drag at its
    // release: the program sees the pointer again with no button held.
    MoveFree(start + part.by * 3);
    EXPECT_EQ(wm.cancels, 0);
  }
}

// A drag whose button is up at the display by the time it starts (its
// release still queued behind the movement) is never handed over: the
// window manager would never see that release.
TEST_F(FrameDragTest, ADragWhoseButtonIsUpIsNotHandedOver) {
  FakeHandover wm;
  wm.button_down = false;
  for (const Part& part : kParts) {
    SCOPED_TRACE(part.name);
    const QPoint start = DragOnce(part.press, part.by);
    EXPECT_EQ(widget_->geometry(), part.after);
    MoveFree(start + part.by + QPoint(50, 50));
    EXPECT_EQ(widget_->geometry(), part.after);
  }
  EXPECT_TRUE(wm.starts.empty());
  EXPECT_EQ(wm.cancels, 0);
}

// A release that reaches the program after the handover came before the
// window manager took the pointer: the kit takes the handover back.
TEST_F(FrameDragTest, AReleaseAfterTheHandoverTakesItBack) {
  FakeHandover wm;
  const QPoint start = At({298, 100});
  Press(start);
  MoveHeld(start + QPoint(30, 0));
  ASSERT_EQ(wm.starts.size(), 1u);
  Release(start + QPoint(30, 0));
  EXPECT_EQ(wm.cancels, 1);
  MoveFree(start + QPoint(90, 40));
  EXPECT_EQ(widget_->geometry(), QRect(400, 300, 330, 200));
  EXPECT_EQ(wm.cancels, 1);
}

// Seeded random walks of presses on every part of the window, movements
// with and without the button, and releases. Whatever the order: no
// movement without a button changes the window; a drag that went the drag
// distance leaves the dragged edges (or the window) as far from where they
// were as the release is from the press, within the smallest size; one
// that did not leaves the window as it was.
TEST_F(FrameDragTest, RandomWalksKeepEveryDragToItsButton) {
  const int distance = QGuiApplication::styleHints()->startDragDistance();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    widget_->setGeometry(kPlaced);
    Settle();
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int drag = 0; drag < 6; ++drag) {
      // Where the press goes: an edge, a corner, the caption or the body.
      const bool left = pick(3) == 0;
      const bool right = !left && pick(2) == 0;
      const bool top = pick(3) == 0;
      const bool bottom = !top && pick(2) == 0;
      const bool caption = !left && !right && !top && !bottom && pick(2) == 0;
      const bool body = !left && !right && !top && !bottom && !caption;
      const QSize size = widget_->size();
      const QPoint in_window(left ? 1 : right ? size.width() - 2 : size.width() / 2,
                             top      ? 1
                             : bottom ? size.height() - 2
                             : caption ? 16
                                       : size.height() / 2);
      const QRect before = widget_->geometry();
      const QPoint start = before.topLeft() + in_window;
      QPoint at = start;
      // Movements without a button first: they change nothing.
      for (int n = pick(3); n > 0; --n) {
        at += QPoint(pick(81) - 40, pick(81) - 40);
        MoveFree(at);
        ASSERT_EQ(widget_->geometry(), before) << "moved with no button held";
      }
      at = start;
      Press(start);
      bool went_far = false;
      for (int n = pick(4); n > 0; --n) {
        at += QPoint(pick(61) - 30, pick(61) - 30);
        went_far = went_far || (at - start).manhattanLength() >= distance;
        MoveHeld(at);
      }
      Release(at);
      const QRect after = widget_->geometry();
      const QPoint by = at - start;
      if (!went_far || body) {
        EXPECT_EQ(after, before) << "a click, or a press on the body";
      } else if (caption) {
        EXPECT_EQ(after, before.translated(by));
      } else {
        const int width = before.width() + (right ? by.x() : left ? -by.x() : 0);
        const int height = before.height() + (bottom ? by.y() : top ? -by.y() : 0);
        EXPECT_EQ(after.width(), std::max(200, width));
        EXPECT_EQ(after.height(), std::max(120, height));
        // The edges not dragged stay.
        EXPECT_EQ(left ? after.right() : after.left(), left ? before.right() : before.left());
        EXPECT_EQ(top ? after.bottom() : after.top(), top ? before.bottom() : before.top());
      }
      for (int n = 1; n <= 3; ++n) {
        MoveFree(at + QPoint(15 * n, -11 * n));
        ASSERT_EQ(widget_->geometry(), after) << "moved with no button held after the release";
      }
    }
  }
}

}  // namespace
}  // namespace velmox::kit::qt
