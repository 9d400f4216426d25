/*
 * Gives the Qt tests one shared backend and the means to drive windows on it. A global test
 * environment, registered as the program loads, starts the backend before the first test and
 * destroys it after the last. Test windows log the notifications, timer ticks and messages they
 * receive, while the loop helpers pump the kit's queue and Qt's events so that those logs fill up.
 * Recorded drawing calls can be played onto a second canvas, such as one painting on a white
 * image.
 */
#include "qt_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "kit/qt/qt_backend.h"
#include "platform/messages.h"

namespace velmox::kit::qt::testing {

namespace {

// A function-local static is built at its first use, so the slot does not depend on initialisation
// order between source files.
std::unique_ptr<QtBackend>& BackendSlot() {
  static std::unique_ptr<QtBackend> backend;
  return backend;
}

class BackendEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureBackend(); }
  // Destroys the backend while main is still running, not during static destruction, when objects
  // it uses may already be gone.
  void TearDown() override { BackendSlot().reset(); }
};

// GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new BackendEnvironment);

}  // namespace

void EnsureBackend() {
  if (BackendSlot()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // unless the caller chose one
  // Qt's messages on standard error even when it is no terminal, as a
  // user's run shows them (tests read them there).
  setenv("QT_FORCE_STDERR_LOGGING", "1", 0);
  // Static because QApplication keeps referring to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "kit_qt_tests";
  static char* argv[] = {name, nullptr};
  BackendSlot() = std::make_unique<QtBackend>(argc, argv);
}

LRESULT TestWindow::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, bool& bHandled) {
  if (uMsg == WM_TIMER) {
    ++timer_ticks;
    if (on_tick) on_tick();
    bHandled = true;
    return 0;
  }
  // Takes WM_USER up to WM_USER + 0xFF; for other messages bHandled stays as the caller set it.
  if (uMsg >= WM_USER && uMsg < WM_USER + 0x100) {
    custom_messages.push_back(uMsg);
    if (on_message) on_message(uMsg);
    bHandled = true;
  }
  return 0;
}

HWND TestWindow::CreateShown(HWND parent) {
  const HWND h = Create(parent, "qttestwnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0);
  Settle();
  return h;
}

QPoint TestWindow::CentreOf(std::string_view name) {
  CControlUI* c = GetPaintManager().FindControl(name);
  // An unknown name yields the point (0, 0), not a failure, so a misspelt name makes a click land
  // in the window's corner.
  if (!c) return {};
  const Rect r = c->GetPos();
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool TestWindow::Noted(std::string_view note) const {
  for (const auto& n : notes) {
    if (n == note) return true;
  }
  return false;
}

bool RunUntil(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  QTimer tick;  // keeps the pump returning so the time-out is seen
  tick.start(5);
  platform::MessageLoop::ForCurrentThread().RunNested(
      [&] { return done() || clock.elapsed() > timeout_ms; });
  // Asks once more, so a condition that came true just as the time ran out still counts; `done`
  // runs many times and should bear repeating.
  return done();
}

void Settle() {
  // Work run in one round may queue more in the other queue, hence several rounds; the count is
  // fixed, so work that waits on a timer may still be pending afterwards.
  for (int i = 0; i < 3; ++i) {
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    QCoreApplication::processEvents();
    DeleteRetiredWidgets();
  }
}

void Replay(const std::vector<DrawCall>& calls, Canvas& canvas) {
  for (const DrawCall& c : calls) {
    switch (c.op) {
      case DrawOp::kFillRect:
        canvas.FillRect(c.rect, c.color);
        break;
      case DrawOp::kDrawRect:
        canvas.DrawRect(c.rect, c.width, c.color);
        break;
      case DrawOp::kDrawRoundRect:
        canvas.DrawRoundRect(c.rect, c.width, c.radius.cx, c.radius.cy, c.color);
        break;
      case DrawOp::kDrawLine:
        // Needs at least two recorded points; neither index is checked.
        canvas.DrawLine(c.points[0], c.points[1], c.width, c.color, c.line);
        break;
      case DrawOp::kDrawText:
        canvas.DrawText(c.rect, c.text, c.font, c.color, c.flags);
        break;
      case DrawOp::kDrawImage:
        canvas.DrawImage(*c.image, c.image_draw);
        break;
      case DrawOp::kSetAntiAlias:
        canvas.SetAntiAlias(c.on);
        break;
      case DrawOp::kDrawBeziers:
        canvas.DrawBeziers(c.points, c.pen);
        break;
      case DrawOp::kDrawCurve:
        canvas.DrawCurve(c.points, c.pen, c.tension);
        break;
      case DrawOp::kDrawPolyline:
        canvas.DrawPolyline(c.points, c.pen);
        break;
      case DrawOp::kFillPolygon:
        canvas.FillPolygon(c.points, c.color);
        break;
      case DrawOp::kFillPie:
        canvas.FillPie(c.rect, c.start_degrees, c.sweep_degrees, c.color);
        break;
      case DrawOp::kFillEllipse:
        canvas.FillEllipse(c.rect, c.color);
        break;
      case DrawOp::kPushClip:
        canvas.PushClip(c.rect);
        break;
      case DrawOp::kPopClip:
        canvas.PopClip();
        break;
    }
  }
}

QImage WhiteImage(int width, int height) {
  // A new QImage holds uninitialised pixels, so the fill must come before any drawing or
  // comparison.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

}  // namespace velmox::kit::qt::testing
