// A window's opening as a user meets it: from the click that opens it to the
// window's whole first frame on the X server, in a process started as the
// program starts.
//
// The process starts like the program (the main window connected to the
// emulated unit after its first paint, start-up's steps after that paint,
// the program's faces before the first text); nothing is made
// ready beforehand and nothing is waited for but a user's pace. At `--after`
// ms after the main window's first frame, a click is sent through the X
// server (XTEST: the pointer moves over the main window, presses and
// releases), so it reaches the program as a user's click does, through the
// window manager's screen and the program's event queue. The clock starts
// when the release reaches the program (Qt hands it to the main window), and
// the release calls the window's launcher there, as a control's click
// notification does. It stops once the new window's first frame has been
// flushed and a round trip to the server has returned, so the server has
// taken the frame's image. The window is then closed, and opened the same
// way `--warm` more times, each click `--gap` ms after the window before it
// has gone.
//
// The floor is "empty_window": a dialog of the kit with nothing in it but its
// background, opened modally over the main window as the dialogs are, of the
// size given by `--size WxH` (pixels), timed the same way in a fresh process
// of its own (scripts/window-open-bench.sh opens it at each window's size).
//
// Output:
//   window-open-first: <window> <ms> size <w>x<h> dpi <dpi> after <ms since the first frame>
//   window-open-warm: <window> <ms>
//   window-open-span: <window> <from> <to>   (each opening's clock, in seconds of
//     CLOCK_MONOTONIC: `perf record -k CLOCK_MONOTONIC` and `perf report --time
//     <from>,<to>` profile the opening alone)
//   window_open_bench --window NAME [--after MS] [--warm N] [--gap MS] [--size WxH]
//   window_open_bench --list          (the windows' names, one a line)
// Needs Qt's X platform (QT_QPA_PLATFORM=xcb) and a server with XTEST.
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/auth_cache.h"
#include "control/equalizer_manager.h"
#include "dialogs/register_dialogs.h"
#include "dialogs/tools/mixer_sample_model.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/file_dialog.h"
#include "kit/qt/ui_thread_timer.h"
#include "kit/qt/qt_backend.h"
#include "kit/qt/qt_window.h"
#include "kit/screen_info.h"
#include "measurement/windows/register_windows.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "service/register_windows.h"
#include "tests/kit_qt/x_server_input.h"
#include "ui/after_first_paint.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"
#include "ui/main_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/skin_fonts.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

using kit::qt::testing::ClickThroughTheServer;
using kit::qt::testing::XConnection;

// Returns once the X server has handled every request sent so far, the
// frame's image among them (a round trip).
void RoundTripToServer() {
  xcb_connection_t* connection = XConnection();
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The floor: a kit dialog with nothing in it but its background.
std::string g_empty_layout;
const ui::WindowClassInfo kEmptyWindow{"CEmptyWnd", "EmptyWnd", "", "emptywnd"};

class CEmptyWnd : public ui::DialogBase {
 public:
  CEmptyWnd() : DialogBase(kEmptyWindow) {}
  std::string GetSkinFile() override { return g_empty_layout; }
};

// The empty layout that makes a window of `width` x `height` pixels at `dpi`.
std::string EmptyLayout(int width, int height, int dpi) {
  const auto units = [dpi](int pixels) { return (pixels * 96 + dpi / 2) / dpi; };
  return "<Window size=\"" + std::to_string(units(width)) + "," + std::to_string(units(height)) +
         R"(" caption="0,0,0,32"><VerticalLayout bkcolor="#FF1B1F24"/></Window>)";
}

// Every window the launchers open is switched on.
model::ModelConfig AllWindowsModel() {
  model::ModelConfig m = model::CompiledInModel();
  m.mENABLE_KTV = m.mENABLE_COMPRESSOR = m.mENABLE_CS_AUTO = m.mENABLE_CUSTOM_EQ = true;
  m.mENABLE_POWEROFF_DELAY = true;
  return m;
}

// The file a user picks where a window asks for one on opening (the
// automatic EQ's measurement file): the dialog answers at once.
class PickedFile : public kit::FileDialogProvider {
 public:
  std::optional<std::filesystem::path> Run(const kit::FileDialogOptions&) override {
    return std::filesystem::path(VELMOX_MEASUREMENT_TEST_DATA) / "cabin_eight.mdat";
  }
};

// The program's start, on the emulated unit, with a remembered login (as a
// user who signed in once), so no sign-in window waits for an answer.
struct Session {
  Session() {
    dir = platform::TempDir::Create("window-open-bench");
    if (!dir) std::abort();
    ::setenv("XDG_RUNTIME_DIR", dir->path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir->path().c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the login's key in a file here
    settings.emplace(dir->path());
    if (!control::SaveAuthCache(platform::GetIniFilePath(), u"installer", u"seeded-pw"))
      std::abort();
    bus.Add();
  }
  std::optional<platform::TempDir> dir;
  std::optional<platform::ScopedSettingsFolder> settings;
  emulator::EmulatedBus bus;
  emulator::EmulatorBackend hid{bus};
  control::SessionGlobals globals;
  std::unique_ptr<ui::CMainWnd> main;
};

using Launch = std::function<void(Session&)>;

// The 34 x 32 mixer: the largest grid a model may ask for, on its A2B
// source, for the length of one launcher call.
void OpenLargestMixer(Session& s) {
  model::ScopedModelTableForTest table({dialogs::LargestMixerModel()});
  model::Profile& profile = s.main->manager().profile();
  const int source = profile.source;
  profile.source = model::kSourceA2b;
  ui::ShowMixerDialog(s.main->GetHWND(), s.main->manager());
  profile.source = source;
}

std::vector<std::pair<std::string, Launch>> Windows(const std::string& firmware_file) {
  const auto manager_launcher = [](kit::UINT (*launch)(kit::HWND, control::EqualizerManager&)) {
    return [launch](Session& s) { launch(s.main->GetHWND(), s.main->manager()); };
  };
  return {
      {"empty_window",
       [](Session& s) {
         CEmptyWnd window;
         window.RunModal(s.main->GetHWND());
       }},
      {"about",
       [](Session& s) { ui::ShowAboutDialog(s.main->GetHWND(), s.main->manager().profile()); }},
      {"preference", manager_launcher(&ui::ShowPreferenceDialog)},
      {"scene_save_as",
       [](Session& s) {
         ui::ShowSceneDialog(s.main->GetHWND(), s.main->manager(), ui::kSceneSaveAs);
       }},
      {"model_select",
       [](Session& s) {
         ui::ShowModelSelectWnd(s.main->GetHWND(), model::CurrentModel().mFwModelID);
       }},
      {"link_select",
       [](Session& s) {
         std::vector<control::LinkPair> pairs;
         ui::ShowLinkSelDialog(s.main->GetHWND(), s.main->manager().profile(), pairs);
       }},
      {"noise_threshold", manager_launcher(&ui::ShowNoiseThresholdDialog)},
      {"noise_gate", manager_launcher(&ui::ShowNoiseGateDialog)},
      {"compressor", manager_launcher(&ui::ShowCompressorDialog)},
      {"compressors_on", manager_launcher(&ui::ShowCompressorsOnDialog)},
      {"karaoke", manager_launcher(&ui::ShowKtvDialog)},
      {"power_on_delay", manager_launcher(&ui::ShowPowerOnDelayDialog)},
      {"power_off_delay", manager_launcher(&ui::ShowPowerOffDelayDialog)},
      {"custom_eq", manager_launcher(&ui::ShowCustomEqDialog)},
      {"cs_auto", manager_launcher(&ui::ShowCSAutoDialog)},
      {"mixer_6x8", manager_launcher(&ui::ShowMixerDialog)},
      {"mixer_34x32", &OpenLargestMixer},
      {"auto_eq", manager_launcher(&ui::ShowAutoEqWindow)},
      {"auto_cal", manager_launcher(&ui::ShowAutoCalDialog)},
      {"login",
       [](Session& s) { ui::ShowLoginDialog(s.main->GetHWND(), s.main->manager().link()); }},
      {"update_fw",
       [firmware_file](Session& s) {
         ui::ShowUpdateFwDialog(s.main->GetHWND(), s.main->manager().link(), firmware_file);
       }},
      {"force_update", manager_launcher(&ui::ShowForceUpdateDialog)},
      {"a2b_download",
       [](Session& s) {
         ui::ShowA2BDownloadDialog(s.main->GetHWND(), s.main->manager().link(), s.main->manager());
       }},
      {"mcu_console", manager_launcher(&ui::ShowMcuCmdDebugDialog)},
      {"memory_console", manager_launcher(&ui::ShowMemWrDialog)},
  };
}

// Times the openings: the click's arrival, the launcher called from it, the
// new window's first frame flushed. Qt paints a window and flushes the
// painted frame while it handles the window's expose event or update
// request; those are delivered from here, so the clock stops as soon as the
// flush of the new window's first frame has returned, before anything the
// window posted for later (the mixer's rest of the grid) can run.
class OpeningClock : public QObject {
 public:
  OpeningClock(Session& session, Launch launch) : session_(session), launch_(std::move(launch)) {}

  // The next click on the main window opens the window.
  void ArmClick() { click_armed_ = true; }
  // The opening's time, once its frame is out (-1 until then), and its size.
  double ms() const { return ms_; }
  Clock::time_point started() const { return start_; }
  QSize size() const { return size_; }
  platform::HWND shown() const { return shown_; }
  void Reset() {
    ms_ = -1;
    shown_ = {};
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (click_armed_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) &&
        IsMainWindow(object)) {
      if (type == QEvent::MouseButtonRelease) {
        click_armed_ = false;
        frame_armed_ = true;
        painted_ = {};
        start_ = Clock::now();
        launch_(session_);  // returns once a modal window has closed
      }
      return true;  // the click is the launcher's, not the main page's
    }
    if (!frame_armed_) return false;
    if (type == QEvent::Paint) {
      auto* widget = dynamic_cast<kit::qt::KitWidget*>(object);
      if (delivering_ && widget && widget->isWindow() && widget->hwnd() &&
          widget->hwnd() != session_.main->GetHWND())
        painted_ = widget;
      return false;
    }
    const bool frame_event = type == QEvent::Expose || type == QEvent::UpdateRequest;
    if (!frame_event || !object->isWindowType() || delivering_) return false;
    delivering_ = true;
    object->event(event);
    delivering_ = false;
    if (painted_) {
      frame_armed_ = false;
      RoundTripToServer();
      ms_ = MsBetween(start_, Clock::now());
      size_ = painted_->size();
      const platform::HWND hwnd = painted_->hwnd();
      shown_ = hwnd;
      QMetaObject::invokeMethod(
          qApp, [hwnd] { kit::EndDialog(hwnd, 0); }, Qt::QueuedConnection);
    }
    return true;
  }

 private:
  bool IsMainWindow(QObject* object) const {
    auto* widget = dynamic_cast<kit::qt::KitWidget*>(object);
    return widget && widget->hwnd() == session_.main->GetHWND();
  }

  Session& session_;
  Launch launch_;
  bool click_armed_ = false;
  bool frame_armed_ = false;
  bool delivering_ = false;
  kit::qt::KitWidget* painted_ = nullptr;
  Clock::time_point start_;
  double ms_ = -1;
  QSize size_;
  platform::HWND shown_{};
};

struct Options {
  std::string window;
  int after_ms = 1000;
  int warm = 3;
  int gap_ms = 500;
  int width = 480, height = 320;
  bool list = false;
};

Options ParseArguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--list") {
      o.list = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const std::string value = argv[++i];
    if (key == "--window") {
      o.window = value;
    } else if (key == "--after") {
      o.after_ms = std::max(0, std::atoi(value.c_str()));
    } else if (key == "--warm") {
      o.warm = std::max(0, std::atoi(value.c_str()));
    } else if (key == "--gap") {
      o.gap_ms = std::max(0, std::atoi(value.c_str()));
    } else if (key == "--size") {
      std::sscanf(value.c_str(), "%dx%d", &o.width, &o.height);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArguments(argc, argv);
  if (options.list) {
    for (const auto& [name, launch] : Windows({})) std::printf("%s\n", name.c_str());
    return 0;
  }
  model::ScopedModelTableForTest table({AllWindowsModel()});
  const model::ModelConfig& m = model::CurrentModel();
  kit::qt::QtBackend backend(argc, argv);
  if (!XConnection()) {
    std::fprintf(stderr, "window-open: needs Qt's X platform (QT_QPA_PLATFORM=xcb)\n");
    return 2;
  }
  ui::RegisterSkinFonts(/*with_cjk=*/false);
  const int dpi = kit::GetScreenFitDpi(m.mDEFAULT_WINDOW_WIDTH, m.mDEFAULT_WINDOW_HEIGHT);
  ui::ScopedScreenFitDpi use_dpi([dpi] { return dpi; });
  g_empty_layout = EmptyLayout(options.width, options.height, dpi);
  dialogs::RegisterDialogWindows();
  measurement::RegisterMeasurementWindows();
  service::RegisterServiceWindows();
  if (!ui::SetupSkinResource(m)) std::abort();

  Session session;
  // A firmware file for the update window's preset path (it is only named,
  // never sent: the window is closed at its first frame).
  const std::string firmware_file = (session.dir->path() / "firmware.bin").string();
  if (std::FILE* f = std::fopen(firmware_file.c_str(), "wb")) {
    const std::vector<unsigned char> image(4096, 0xFF);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  const auto windows = Windows(firmware_file);
  const auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const auto& w) { return w.first == options.window; });
  if (it == windows.end()) {
    std::fprintf(stderr, "window-open: no window named %s\n", options.window.c_str());
    return 2;
  }
  PickedFile picked_file;
  kit::SetFileDialogProvider(&picked_file);
  OpeningClock clock(session, it->second);
  qApp->installEventFilter(&clock);

  ui::CMainWnd::SetRestartOnDisplayChange(false);
  ui::CMainWnd::SetConnectAfterFirstPaint(true);
  session.main = std::make_unique<ui::CMainWnd>(session.hid, session.globals);
  Clock::time_point first_frame;
  Clock::time_point clicked;
  int openings = 0;
  // Clicks on the main window `delay` ms from now; the opening it starts is
  // reported and the next one clicked, until the last has been reported.
  std::function<void(int)> click_after = [&](int delay) {
    kit::qt::RepeatOnUiThread(std::chrono::milliseconds(delay), [&] {
      QWidget* main_widget = kit::qt::WidgetOf(session.main->GetHWND());
      clicked = Clock::now();
      clock.Reset();
      clock.ArmClick();
      ClickThroughTheServer(
          main_widget->mapToGlobal(QPoint(main_widget->width() / 2, main_widget->height() - 4)));
      // Watches for the frame, then for the window's end.
      kit::qt::RepeatOnUiThread(std::chrono::milliseconds(5), [&] {
        if (clock.ms() < 0 && MsBetween(clicked, Clock::now()) < 20000) return true;
        if (clock.shown() && platform::IsWindow(clock.shown()) &&
            MsBetween(clicked, Clock::now()) < 20000)
          return true;
        if (clock.ms() < 0) {
          std::fprintf(stderr, "window-open: %s showed no frame\n", options.window.c_str());
          platform::PostQuitMessage(1);
          return false;
        }
        if (openings == 0) {
          std::printf("window-open-first: %s %.2f size %dx%d dpi %d after %.0f\n",
                      options.window.c_str(), clock.ms(), clock.size().width(),
                      clock.size().height(), dpi, MsBetween(first_frame, clicked));
        } else {
          std::printf("window-open-warm: %s %.2f\n", options.window.c_str(), clock.ms());
        }
        const auto seconds = [](Clock::time_point t) {
          return std::chrono::duration<double>(t.time_since_epoch()).count();
        };
        std::printf("window-open-span: %s %.6f %.6f\n", options.window.c_str(),
                    seconds(clock.started()),
                    seconds(clock.started() +
                            std::chrono::microseconds(static_cast<long long>(clock.ms() * 1000))));
        std::fflush(stdout);
        if (++openings > options.warm) {
          platform::PostQuitMessage(0);
        } else {
          click_after(options.gap_ms);
        }
        return false;
      });
      return false;
    });
  };
  session.main->SetFirstPaintHook([&] {
    first_frame = Clock::now();
    ui::AfterMainWindowFirstPaint();
    click_after(options.after_ms);
  });
  if (!ui::OpenMainWindow(*session.main, "Velmoxtune", m)) std::abort();
  const int code = platform::MessageLoop::ForCurrentThread().Run();
  session.main->DestroyWindow();
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  return code;
}
