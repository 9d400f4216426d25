// One start of the program as a new user meets it, on a real X display: the
// program starts on the emulated amplifier with no remembered login, so the
// sign-in window opens first; a click through the X server on its close
// button closes it, and as soon as the main window has drawn its first frame
// its "Option" button is clicked, and again every quarter second until the
// menu's popup has reached the screen (mapped and painted); the menu must
// still be open half a second later. Exit 0 when the menu opened and stayed,
// 1 when it did not open within 30 s or closed by itself, 2 when the start
// itself failed. The clicks go through the
// server's XTEST extension, so they take the path a user's clicks take (the
// server's pointer, Qt's event queue, the popup's grab).
//   menu_after_sign_in_check   (under an X server, QT_QPA_PLATFORM=xcb)

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/device_services.h"
#include "device/device_log.h"
#include "device/device_protocol.h"
#include "dialogs/register_dialogs.h"
#include "emulator/startup_backend.h"
#include "kit/control.h"
#include "kit/qt/ui_thread_timer.h"
#include "kit/qt/qt_backend.h"
#include "kit/qt/qt_window.h"
#include "kit/screen_info.h"
#include "kit/window.h"
#include "measurement/windows/register_windows.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "service/register_windows.h"
#include "tests/kit_qt/x_server_input.h"
#include "ui/after_first_paint.h"
#include "ui/main_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/skin_fonts.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;

using kit::qt::testing::ClickThroughTheServer;
using kit::qt::testing::XConnection;

// The screen point at the centre of control `name` of the kit window
// `window`, once its native window is exposed; nullopt before.
std::optional<QPoint> CentreOf(kit::HWND window, const char* name) {
  auto* widget = kit::qt::WidgetOf(window);
  auto* kit_window = kit::CWindowWnd::FromHandle(window);
  auto* impl = dynamic_cast<kit::WindowImplBase*>(kit_window);
  if (!widget || !impl || !widget->windowHandle() || !widget->windowHandle()->isExposed())
    return std::nullopt;
  const kit::CControlUI* control = impl->GetPaintManager().FindControl(name);
  if (!control || !control->IsVisible()) return std::nullopt;
  const kit::Rect r = control->GetPos();
  return widget->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// The shown top-level kit windows other than `except`.
std::vector<kit::qt::KitWidget*> OtherWindows(kit::HWND except) {
  std::vector<kit::qt::KitWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* kit_widget = dynamic_cast<kit::qt::KitWidget*>(w);
    if (kit_widget && kit_widget->hwnd() && kit_widget->hwnd() != except && w->isVisible())
      found.push_back(kit_widget);
  }
  return found;
}

// Whether a popup window (a menu) is shown.
bool PopupShown() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && (w->windowFlags() & Qt::WindowType_Mask) == Qt::Popup) return true;
  }
  return false;
}

// Counts the paints of popup windows.
class PopupPaints : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* w = dynamic_cast<QWidget*>(object);
      if (w && w->isWindow() && (w->windowFlags() & Qt::WindowType_Mask) == Qt::Popup) ++count;
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A new user: settings of its own, no remembered login.
  std::optional<platform::TempDir> dir = platform::TempDir::Create("menu-after-sign-in");
  if (!dir) return 2;
  ::setenv("XDG_RUNTIME_DIR", dir->path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", dir->path().c_str(), 1);
  ::setenv("XDG_CACHE_HOME", dir->path().c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

  // As app/main.cpp starts the program, its diagnostic log on standard error.
  device::StartDiagnosticLog(stderr);
  const model::ModelConfig& m = model::CurrentModel();
  const char* device_arguments[] = {"--emulated-device"};
  emulator::StartupDevices devices = emulator::CreateStartupDevices(device_arguments);
  device::SetDefaultHidBackend(devices.backend.get());
  app::InstallDeviceServices();
  dialogs::RegisterDialogWindows();
  measurement::RegisterMeasurementWindows();
  service::RegisterServiceWindows();
  ui::CMainWnd::SetRestartOnDisplayChange(false);
  ui::CMainWnd::SetConnectAfterFirstPaint(true);
  int result = 2;
  {
    kit::qt::QtBackend backend(argc, argv);
    if (!XConnection()) {
      std::fprintf(stderr, "menu-after-sign-in: needs Qt's X platform\n");
      return 2;
    }
    ui::RegisterSkinFonts(/*with_cjk=*/false);
    ui::ScopedScreenFitDpi dpi(
        [&m] { return kit::GetScreenFitDpi(m.mDEFAULT_WINDOW_WIDTH, m.mDEFAULT_WINDOW_HEIGHT); });
    if (!ui::SetupSkinResource(m)) return 2;
    PopupPaints popup_paints;
    qApp->installEventFilter(&popup_paints);

    auto window = std::make_unique<ui::CMainWnd>();
    kit::HWND main_hwnd{};
    bool sign_in_seen = false, sign_in_clicked = false, option_clicked = false;
    const Clock::time_point start = Clock::now();
    Clock::time_point option_click, last_click;
    std::optional<Clock::time_point> menu_painted;
    int clicks = 0;
    // Closes the sign-in window with a click on its close button, once it is
    // on the screen.
    kit::qt::RepeatOnUiThread(std::chrono::milliseconds(5), [&] {
      if (sign_in_clicked) return false;
      for (kit::qt::KitWidget* w : OtherWindows(main_hwnd)) {
        if (const auto close = CentreOf(w->hwnd(), "closebtn")) {
          sign_in_seen = true;
          sign_in_clicked = true;
          ClickThroughTheServer(*close);
          return false;
        }
      }
      if (Clock::now() - start > std::chrono::seconds(30)) {
        std::fprintf(stderr, "menu-after-sign-in: no sign-in window\n");
        platform::PostQuitMessage(2);
        return false;
      }
      return true;
    });
    window->SetFirstPaintHook([&] {
      ui::AfterMainWindowFirstPaint();
      // At once: the first moment the button is on the screen; then again
      // every quarter second, as a user would while the page is still busy
      // (a click while the unit's settings are read meets the busy prompt).
      kit::qt::RepeatOnUiThread(std::chrono::milliseconds(0), [&] {
        if (popup_paints.count > 0 || result != 2) return false;  // no click closes it
        if (option_clicked && Clock::now() - last_click < std::chrono::milliseconds(250))
          return true;
        if (const auto option = CentreOf(main_hwnd, "btn_option")) {
          if (!option_clicked) option_click = Clock::now();
          option_clicked = true;
          last_click = Clock::now();
          ++clicks;
          ClickThroughTheServer(*option);
        }
        return true;
      });
      // The menu: a popup window painted within 30 s of the first click,
      // and still open half a second after its first paint.
      kit::qt::RepeatOnUiThread(std::chrono::milliseconds(10), [&] {
        if (!option_clicked) return true;
        if (popup_paints.count > 0 && !menu_painted) {
          menu_painted = Clock::now();
          std::printf(
              "menu-after-sign-in: the menu painted %.0f ms after the first click "
              "(%d clicks)\n",
              std::chrono::duration<double, std::milli>(*menu_painted - option_click).count(),
              clicks);
        }
        if (menu_painted && Clock::now() - *menu_painted > std::chrono::milliseconds(500)) {
          result = PopupShown() ? 0 : 1;
          if (result != 0) std::printf("menu-after-sign-in: the menu closed by itself\n");
          platform::PostQuitMessage(result);
          return false;
        }
        if (!menu_painted && Clock::now() - option_click > std::chrono::seconds(30)) {
          std::printf("menu-after-sign-in: no menu within 30 s of the first click (%d clicks)\n",
                      clicks);
          result = 1;
          platform::PostQuitMessage(1);
          return false;
        }
        return true;
      });
    });
    main_hwnd = ui::OpenMainWindow(*window, "Velmoxtune", m);
    if (!main_hwnd) return 2;
    if (!sign_in_seen) {
      std::fprintf(stderr, "menu-after-sign-in: the sign-in window did not open\n");
      return 2;
    }
    platform::MessageLoop::ForCurrentThread().Run();
    // A menu still open ends with its owner.
    window->DestroyWindow();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    window.reset();
    ui::ReleaseResourceManager();
  }
  device::SetDefaultHidBackend(nullptr);
  device::StopDiagnosticLog();
  return result;
}
