// The screen watch and the repeating UI-thread timer (see display_watch.h).
#include "kit/qt/display_watch.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <memory>

namespace velmox::kit::qt {

// Hooks callbacks into the running Qt application, one for screen changes and one for a repeating
// timer. The application object is the receiver or parent of what is made here, so it must exist
// first, and the timer and connections end with it.
bool WatchDisplays(std::function<void()> changed) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || !changed) return false;
  // Shared, so the lambdas of all the connections reach one callable that outlives this call.
  auto notify = std::make_shared<std::function<void()>>(std::move(changed));
  auto watch_geometry = [app, notify](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, app,
                     [notify](const QRect&) { (*notify)(); });
  };
  QObject::connect(app, &QGuiApplication::screenAdded, app, [notify, watch_geometry](QScreen* s) {
    watch_geometry(s);
    (*notify)();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, app, [notify](QScreen*) { (*notify)(); });
  for (QScreen* screen : app->screens()) watch_geometry(screen);
  return true;
}

bool RepeatOnUiThread(std::chrono::milliseconds interval, std::function<bool()> tick) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !tick) return false;
  auto* timer = new QTimer(app);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tick = std::move(tick)] {
    // True keeps the timer running. The timer is freed through deleteLater because this lambda
    // runs inside its own timeout signal.
    if (tick()) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start(static_cast<int>(interval.count()));
  return true;
}

}  // namespace velmox::kit::qt
