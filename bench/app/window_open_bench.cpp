// Every window from its launcher's call to its first frame on the screen, the
// way a user sees it: the program's windows registered as the program
// registers them, a connected main window (the emulated amplifier) as their
// parent, each window opened through its launcher and shown as a native
// window on the Qt platform in use (offscreen, or an X server under Xvfb).
// The clock starts at the launcher's call and stops once the window's first
// frame has been flushed to the platform: when Qt's handling of the expose
// event or update request that painted it returns (Qt flushes the painted
// backing store before that), and, on X, after a round trip to the server,
// so the server has taken the frame's image. The window is then
// closed. Beside them, in the same rounds and timed the same way: the floor,
// an empty window of the kit opened modally as the dialogs are
// ("empty_window"), and the main window's own start (construction to its
// first frame flushed; no connection, no waiting for the unit).
//
// Rounds interleave: every round times the main window's start and then
// every window once, so a busy machine weighs on all of them alike. Output,
// one line per measurement and a summary (min / median / max, and the
// median's ratio to the main window's start):
//   window-open: <window> <ms>
//   window-open-summary: <window> min <ms> median <ms> max <ms> ratio <x>
//
// With --first NAME the process times one window's first opening instead,
// as a user meets it: the main window started as the program starts it
// connected to the unit and idle; nothing opened before. Output:
//   window-open-first: <window> <ms>
// Target: every window within one 60 Hz frame (16.7 ms), first openings too.
//
//   window_open_bench [--rounds N] [--scale 100|150] [--only NAME[,NAME...]] [--first NAME]
#include <sys/stat.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/auth_cache.h"
#include "control/equalizer_manager.h"
#include "dialogs/register_dialogs.h"
#include "dialogs/tools/mixer_sample_model.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/file_dialog.h"
#include "kit/qt/qt_backend.h"
#include "kit/qt/qt_window.h"
#include "kit/resource_manager.h"
#include "measurement/windows/register_windows.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "service/register_windows.h"
#include "ui/launchers.h"
#include "ui/dialog_base.h"
#include "ui/main_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/skin_fonts.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;

void Pump() {
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  QCoreApplication::processEvents();
}

// Returns once the X server has handled every request sent so far, the
// frame's image among them (a round trip). Nothing to wait for offscreen,
// where the flush is a copy within this process.
void RoundTripToServer() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The floor: a window of the kit with nothing in it but its background,
// opened modally over the main window as the dialogs are.
const ui::WindowClassInfo kEmptyWindow{
    "CEmptyWnd", "EmptyWnd",
    R"(<Window size="480,320" caption="0,0,0,32"><VerticalLayout bkcolor="#FF1B1F24"/></Window>)",
    "emptywnd"};

class CEmptyWnd : public ui::DialogBase {
 public:
  CEmptyWnd() : DialogBase(kEmptyWindow) {}
};

// Every window the launchers open is switched on.
model::ModelConfig AllWindowsModel() {
  model::ModelConfig m = model::CompiledInModel();
  m.mENABLE_KTV = m.mENABLE_COMPRESSOR = m.mENABLE_CS_AUTO = m.mENABLE_CUSTOM_EQ = true;
  m.mENABLE_POWEROFF_DELAY = true;
  return m;
}

// Watches the program's native windows for the first frame of a window not
// seen before. Qt paints a window and flushes the painted frame to the
// platform while it handles the window's expose event or update request;
// those are delivered from here, so `flushed` runs as soon as the flush of
// the new window's first frame has returned, before anything the window
// posted for later (the mixer's rest of the grid) can run.
class FirstFrameWatch : public QObject {
 public:
  // Starts a measurement: the first window to paint that is not in `known`.
  void Arm(std::vector<platform::HWND> known, std::function<void(platform::HWND)> flushed) {
    known_ = std::move(known);
    flushed_ = std::move(flushed);
    painted_ = {};
    armed_ = true;
  }
  bool armed() const { return armed_; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!armed_) return false;
    if (event->type() == QEvent::Paint) {
      auto* widget = dynamic_cast<kit::qt::KitWidget*>(object);
      if (delivering_ && widget && widget->isWindow() && widget->hwnd() &&
          std::find(known_.begin(), known_.end(), widget->hwnd()) == known_.end())
        painted_ = widget->hwnd();
      return false;
    }
    const bool frame_event =
        event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
    if (!frame_event || !object->isWindowType() || delivering_) return false;
    delivering_ = true;
    object->event(event);
    delivering_ = false;
    if (armed_ && painted_) {
      armed_ = false;
      if (flushed_) flushed_(painted_);
    }
    return true;
  }

 private:
  bool armed_ = false;
  bool delivering_ = false;
  platform::HWND painted_{};
  std::vector<platform::HWND> known_;
  std::function<void(platform::HWND)> flushed_;
};

// The file a user picks where a window asks for one on opening (the
// automatic EQ's measurement file): the dialog answers at once.
class PickedFile : public kit::FileDialogProvider {
 public:
  std::optional<std::filesystem::path> Run(const kit::FileDialogOptions&) override {
    return std::filesystem::path(VELMOX_MEASUREMENT_TEST_DATA) / "cabin_eight.mdat";
  }
};

struct Session {
  Session() {
    dir = platform::TempDir::Create("window-open-bench");
    if (!dir || !ui::SetupSkinResource(model::CurrentModel())) std::abort();
    ::setenv("XDG_RUNTIME_DIR", dir->path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir->path().c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the login's key in a file here
    settings.emplace(dir->path());
    // A remembered login, so the main window starts signed in.
    if (!control::SaveAuthCache(platform::GetIniFilePath(), u"installer", u"seeded-pw"))
      std::abort();
    ui::CMainWnd::SetRestartOnDisplayChange(false);
    ui::CMainWnd::SetConnectAfterFirstPaint(true);
    bus.Add();
    main = std::make_unique<ui::CMainWnd>(hid, globals);
    // As the program does once the main window's first frame is out.
    main->SetFirstPaintHook([this] { first_frame = Clock::now(); });
    if (!ui::OpenMainWindow(*main, "Velmoxtune", model::CurrentModel())) std::abort();
    for (int i = 0; i < 1000; ++i) {
      Pump();
      if (main->manager().link().IsDeviceOpen() && !main->is_loading_shown() &&
          main->manager().workers().running() == 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!main->manager().link().IsDeviceOpen()) {
      std::fprintf(stderr, "window-open: the emulated unit did not connect\n");
      std::abort();
    }
  }
  std::optional<platform::TempDir> dir;
  std::optional<platform::ScopedSettingsFolder> settings;
  emulator::EmulatedBus bus;
  emulator::EmulatorBackend hid{bus};
  control::SessionGlobals globals;
  Clock::time_point first_frame;
  std::unique_ptr<ui::CMainWnd> main;
};

struct Case {
  std::string name;
  // Calls the launcher; returns when the window has closed.
  std::function<void(Session&)> open;
};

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

std::vector<Case> Cases(const std::string& firmware_file) {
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Options {
  int rounds = 5;
  int scale = 100;
  std::set<std::string> only;
  std::string first;  // a window timed at its first opening in this process
};

Options ParseArguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--rounds") {
      o.rounds = std::max(1, std::atoi(value.c_str()));
    } else if (key == "--scale") {
      o.scale = std::atoi(value.c_str()) == 150 ? 150 : 100;
    } else if (key == "--first") {
      o.first = value;
    } else if (key == "--only") {
      std::stringstream list(value);
      for (std::string name; std::getline(list, name, ',');) o.only.insert(name);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArguments(argc, argv);
  kit::qt::QtBackend backend(argc, argv);
  ui::RegisterSkinFonts();
  model::ScopedModelTableForTest table({AllWindowsModel()});
  ui::ScopedScreenFitDpi dpi([scale = options.scale] { return scale * 96 / 100; });
  dialogs::RegisterDialogWindows();
  measurement::RegisterMeasurementWindows();
  service::RegisterServiceWindows();
  Session session;
  // A firmware file for the update window's preset path (it is only named,
  // never sent: the window is closed at its first frame).
  const std::string firmware_file = (session.dir->path() / "firmware.bin").string();
  if (std::FILE* f = std::fopen(firmware_file.c_str(), "wb")) {
    const std::vector<unsigned char> image(4096, 0xFF);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }

  const std::string second_runtime = (session.dir->path() / "second").string();
  if (::mkdir(second_runtime.c_str(), 0700) != 0) std::abort();
  PickedFile picked_file;
  kit::SetFileDialogProvider(&picked_file);
  FirstFrameWatch watch;
  qApp->installEventFilter(&watch);
  const std::vector<platform::HWND> known{session.main->GetHWND()};
  std::map<std::string, std::vector<double>> times;
  std::vector<std::string> order{"main_window_start"};

  // Times `open` to the first frame of a new window flushed to the
  // platform; `close` ends a modal window there (its launcher returns once
  // it has closed). `label` names the output line.
  const auto measure = [&](const std::string& name, bool close, const std::function<void()>& open,
                           const char* label = "window-open") {
    Clock::time_point start;
    double ms = -1;
    platform::HWND shown{};
    watch.Arm(known, [&](platform::HWND hwnd) {
      shown = hwnd;
      // On X, once the server has taken the frame.
      RoundTripToServer();
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (close)
        QMetaObject::invokeMethod(
            qApp, [hwnd] { kit::EndDialog(hwnd, 0); }, Qt::QueuedConnection);
    });
    start = Clock::now();
    open();
    // A modeless window (the command console) is still to paint when its
    // launcher returns.
    for (int i = 0; i < 2000 && ms < 0; ++i) {
      Pump();
      if (ms < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Pump();
    // A closed window is gone before the next one is timed, so no window's
    // figure carries the previous one's teardown (a modeless console closes
    // from the loop after its launcher has returned).
    for (int i = 0; i < 2000 && close && shown && platform::IsWindow(shown); ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Pump();
    if (ms < 0) {
      std::fprintf(stderr, "window-open: %s showed no frame\n", name.c_str());
      return;
    }
    times[name].push_back(ms);
    std::printf("%s: %s %.2f\n", label, name.c_str(), ms);
    std::fflush(stdout);
  };

  const std::vector<Case> cases = Cases(firmware_file);
  if (!options.first.empty()) {
    const auto it = std::find_if(cases.begin(), cases.end(),
                                 [&](const Case& c) { return c.name == options.first; });
    if (it == cases.end()) {
      std::fprintf(stderr, "window-open: no window named %s\n", options.first.c_str());
      return 2;
    }
    // A user's first click comes seconds after the start; the layouts
    // parsed and the memory made resident in the background by then are
    // ready. (Seen finished from the loop, a millisecond late at most.)
    Pump();
    measure(it->name, true, [&] { it->open(session); }, "window-open-first");
    session.main->DestroyWindow();
    Pump();
    return 0;
  }
  for (const Case& c : cases)
    if (options.only.empty() || options.only.count(c.name)) order.push_back(c.name);

  for (int round = 0; round < options.rounds; ++round) {
    if (options.only.empty() || options.only.count("main_window_start")) {
      std::unique_ptr<ui::CMainWnd> second;
      control::SessionGlobals globals;
      // Its own runtime folder, so its single-instance lock does not meet
      // the session's window.
      ::setenv("XDG_RUNTIME_DIR", second_runtime.c_str(), 1);
      measure("main_window_start", false, [&] {
        second = std::make_unique<ui::CMainWnd>(session.hid, globals);
        if (!ui::OpenMainWindow(*second, "Velmoxtune", model::CurrentModel())) std::abort();
        // The window is shown; its first paint comes from the event loop.
        for (int i = 0; i < 200 && watch.armed(); ++i) Pump();
      });
      if (second) second->DestroyWindow();
      second.reset();
      Pump();
      ::setenv("XDG_RUNTIME_DIR", session.dir->path().c_str(), 1);
    }
    for (const Case& c : cases) {
      if (!options.only.empty() && !options.only.count(c.name)) continue;
      measure(c.name, true, [&] { c.open(session); });
    }
  }

  const std::vector<double>& main_times = times["main_window_start"];
  const double main_median = Median(main_times);
  for (const std::string& name : order) {
    const std::vector<double>& v = times[name];
    if (v.empty()) continue;
    const double median = Median(v);
    std::printf("window-open-summary: %s min %.2f median %.2f max %.2f ratio %.2f\n", name.c_str(),
                *std::min_element(v.begin(), v.end()), median,
                *std::max_element(v.begin(), v.end()),
                main_median > 0 ? median / main_median : 0.0);
  }
  session.main->DestroyWindow();
  Pump();
  return 0;
}
