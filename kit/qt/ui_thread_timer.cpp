// The repeating UI-thread timer.
#include "kit/qt/ui_thread_timer.h"

#include <QCoreApplication>
#include <QTimer>

namespace velmox::kit::qt {

bool RepeatOnUiThread(std::chrono::milliseconds interval, std::function<bool()> tick) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !tick) return false;
  auto* timer = new QTimer(app);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tick = std::move(tick)] {
    if (tick()) return;
    timer->stop();
    // The callback runs inside the timer's own signal, so the timer, which also owns this lambda,
    // is freed only once control is back in the event loop.
    timer->deleteLater();
  });
  timer->start(static_cast<int>(interval.count()));
  return true;
}

}  // namespace velmox::kit::qt
