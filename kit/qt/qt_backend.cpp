// The backend object, the event-loop pump and screenshots.
#include "kit/qt/qt_backend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QSaveFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>

#include "kit/file_dialog.h"
#include "kit/native_window.h"
#include "kit/paint_manager.h"
#include "kit/qt/fonts.h"
#include "kit/qt/qt_file_dialog.h"
#include "kit/qt/qt_messages.h"
#include "kit/qt/qt_window.h"
#include "kit/screen_info.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace velmox::kit::qt {

namespace {

// Lets the kit's message loop sleep in Qt's event dispatcher: native events
// are handled while the loop waits, and a post wakes the dispatcher.
class QtNativePump final : public platform::NativePump {
 public:
  QtNativePump() : dispatcher_(QAbstractEventDispatcher::instance()) {
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
  }

  void WaitForWork(std::optional<platform::TimePoint> deadline) override {
    DeleteRetiredWidgets();
    if (woken_.exchange(false)) {
      // Work is waiting already; still let queued native events through.
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      return;
    }
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - platform::CurrentClock().Now());
      if (left.count() <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
      }
      deadline_.start(static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    deadline_.stop();
    woken_.store(false);
    DeleteRetiredWidgets();
  }

  void Wake() override {
    woken_.store(true);
    if (dispatcher_) dispatcher_->wakeUp();
  }

 private:
  QAbstractEventDispatcher* dispatcher_;
  QTimer deadline_;
  std::atomic<bool> woken_{false};
};

}  // namespace

void ChooseXcbSharedMemory() {
  // On X, window surfaces reach the server through shared memory, Qt's own
  // choice, unless the user said otherwise. Timed to the frame taken by the
  // server, a window's first frame came sooner through shared memory (the
  // 6 x 8 mixer's 26 ms against 34 ms at 100 %, 42 against 68 at 150 %
  // under Xvfb), and the frames after it cost the same either way. Qt's X
  // platform turns shared memory off whenever the variable is set, whatever
  // its value, so a user's "0" (or another no) is passed on as no variable
  // at all.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) return;
  const QString value = qEnvironmentVariable("QT_XCB_NO_MITSHM").trimmed().toLower();
  if (value == "0" || value == "false" || value == "no" || value == "off")
    qunsetenv("QT_XCB_NO_MITSHM");
}

struct QtBackend::Impl {
  // First in, last out: it also sorts what Qt says while it starts and ends.
  ScopedQtMessageFilter messages;
  std::unique_ptr<QApplication> app;  // null when the application was there
  std::unique_ptr<QtWindowFactory> windows;
  QtFileDialogProvider dialogs;
  std::unique_ptr<QtNativePump> pump;
};

QtBackend::QtBackend(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  if (!QCoreApplication::instance()) {
    // The kit's DPI value alone scales the skin.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ChooseXcbSharedMemory();
    impl_->app = std::make_unique<QApplication>(argc, argv);
  }
  // QApplication hands the user's locale to the C library. The program
  // writes and reads numbers with it (values shown and typed, files, the
  // log) and they must keep the point whatever the user's locale; texts
  // keep the user's character set.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setQuitOnLastWindowClosed(false);
  InstallFaceFallbacks();
  impl_->windows = std::make_unique<QtWindowFactory>();
  impl_->pump = std::make_unique<QtNativePump>();
  SetNativeWindowFactory(impl_->windows.get());
  SetWorkAreaSource(&QtWindowFactory::WorkAreas);
  SetFileDialogProvider(&impl_->dialogs);
  CPaintManagerUI::SetFontFaceSubstitution(&SubstituteFontFace);
  platform::MessageLoop::ForCurrentThread().SetNativePump(impl_->pump.get());
}

QtBackend::~QtBackend() {
  platform::MessageLoop::ForCurrentThread().SetNativePump(nullptr);
  CPaintManagerUI::SetFontFaceSubstitution(nullptr);
  SetFileDialogProvider(nullptr);
  SetWorkAreaSource({});
  SetNativeWindowFactory(nullptr);
  DeleteRetiredWidgets();
  impl_->pump.reset();
  impl_->windows.reset();
  impl_->app.reset();
}

std::string QtBackend::PlatformName() const {
  return QGuiApplication::platformName().toStdString();
}

bool SaveWindowScreenshot(HWND hwnd, const std::filesystem::path& png, std::string* error) {
  KitWidget* widget = WidgetOf(hwnd);
  if (!widget) {
    if (error) *error = "no such window with a native window";
    return false;
  }
  const QImage image = widget->grab().toImage();
  QSaveFile file(QString::fromStdString(png.string()));
  if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") ||
      !file.commit()) {
    if (error) *error = "cannot write " + png.string() + ": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace velmox::kit::qt
