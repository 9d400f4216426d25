// The floor of the start-up probe: a bare Qt 6 window of the main window's
// size, with nothing in it. It prints, in the probe's own words, the time
// from process start to its first paint and its resident memory after it,
// then ends. scripts/startup-probe.sh runs it beside the program, with
// "--size WxH" the size the program's window had (the skin scales that
// window to fit the screen; 1230x650 when not given).
#include <QApplication>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/process_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

class BareWindow : public QWidget {
 public:
  BareWindow(Clock::time_point entry, double age_at_entry)
      : entry_(entry), age_at_entry_(age_at_entry) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (painted_) return;
    painted_ = true;
    const double since_entry =
        std::chrono::duration<double, std::milli>(Clock::now() - entry_).count();
    std::fprintf(stderr,
                 "startup-probe: first paint %.1f ms after process start (bare Qt; exec to main "
                 "%.1f)\n",
                 age_at_entry_ + since_entry, age_at_entry_);
    QTimer::singleShot(0, this, [] {
      std::fprintf(stderr, "startup-probe: resident memory %s, bare Qt\n",
                   velmox::platform::ResidentMemoryText().c_str());
      QApplication::quit();
    });
  }

 private:
  Clock::time_point entry_;
  double age_at_entry_;
  bool painted_ = false;
};

// The size after "--size" ("1845x975"); the main window's unscaled size
// when there is none or it does not read.
QSize RequestedSize(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    int width = 0, height = 0;
    if (std::strcmp(argv[i], "--size") == 0 &&
        std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
      return {width, height};
    }
  }
  return {1230, 650};
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point entry = Clock::now();
  // The process's age at entry: now, less the time reading it took.
  const double age = velmox::platform::ProcessAgeMs() -
                     std::chrono::duration<double, std::milli>(Clock::now() - entry).count();
  QApplication app(argc, argv);
  BareWindow window(entry, age);
  window.resize(RequestedSize(argc, argv));
  window.show();
  return QApplication::exec();
}
