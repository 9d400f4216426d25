// Velmoxtune start-up: the command line, the log, the Qt application and the
// window loop.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/device_services.h"
#include "app/left_temporaries.h"
#include "app/reload_loop.h"
#include "app/run_log.h"
#include "device/device_log.h"
#include "device/device_protocol.h"
#include "dialogs/register_dialogs.h"
#include "emulator/startup_backend.h"
#include "kit/paint_manager.h"
#include "kit/qt/ui_thread_timer.h"
#include "kit/qt/font_setup.h"
#include "kit/qt/qt_backend.h"
#include "kit/qt/screen_info.h"
#include "measurement/windows/register_windows.h"
#include "model/model_config.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/process_probe.h"
#include "platform/text.h"
#include "platform/write_steps.h"
#include "service/register_windows.h"
#include "ui/after_first_paint.h"
#include "ui/file_dialog_look.h"
#include "ui/language_text.h"
#include "ui/main_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/skin_error.h"
#include "ui/skin_fonts.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;

std::string Utf8(const char16_t* text) {
  std::u16string_view view(text);
  return platform::Utf16ToUtf8(view.substr(0, view.find(u'\0')));
}

void LogIdentity() {
  const model::ModelConfig& m = model::CurrentModel();
  platform::LogPrint("MODEL_NAME: %s\n", Utf8(m.mModelName));
  platform::LogPrint("FW_MODEL_ID: %d\n", m.mFwModelID);
  platform::LogPrint("SW_MODEL_ID: %d\n", m.mSwModelID);
  platform::LogPrint("VERSION: %s\n", app::kProgramVersion);
  platform::LogPrint("INNER_FW: %d, %d\n", m.mINNER_FW_MAIN_VER, m.mINNER_FW_SLAVE_VER);
}

// The start-up probe (VELMOXTUNE_STARTUP_PROBE=1): times from process start
// to the end of the main window's first paint, with a breakdown, then the resident
// memory once the unit's scene is read; the program then closes.
struct StartupProbe {
  bool on = false;
  std::chrono::steady_clock::time_point main_entry;
  double since_process_start_at_entry = 0;  // ms from exec to main()
  double qt = 0, fonts = 0, skin = 0, window = 0;
};
StartupProbe g_probe;

double MsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

void ArmProbe(ui::CMainWnd& window, const std::function<void()>& after_first_paint) {
  window.SetFirstPaintHook([&window, after_first_paint] {
    after_first_paint();
    const double total = g_probe.since_process_start_at_entry + MsSince(g_probe.main_entry);
    const auto& t = window.init_times();
    // The window's size in pixels: the skin scales it to fit the screen, and
    // the bare window of the comparison is made the same size.
    const kit::Size size = window.GetPaintManager().GetClientSize();
    std::fprintf(stderr,
                 "startup-probe: first paint %.1f ms after process start (exec to main %.1f, Qt "
                 "%.1f, skin %.1f, window %.1f of which layouts %.1f, languages %.1f, controller "
                 "%.1f; drawing the window %.1f, of which fonts before the first text %.1f; "
                 "size %dx%d)\n",
                 total, g_probe.since_process_start_at_entry, g_probe.qt, g_probe.skin,
                 g_probe.window, t.channel_layout, t.languages, t.controller, t.first_paint,
                 g_probe.fonts, size.cx, size.cy);
  });
  kit::qt::RepeatOnUiThread(std::chrono::milliseconds(20), [&window] {
    auto* button = window.GetPaintManager().FindControl("btnConnect");
    if (!button || button->GetText() != "${btn_connected}" || window.is_loading_shown()) {
      return true;
    }
    std::fprintf(stderr, "startup-probe: scene read, resident memory %s\n",
                 platform::ResidentMemoryText().c_str());
    window.PostMessage(platform::WM_CLOSE);
    return false;
  });
}

// One pass of the main window; `after_first_paint` runs once it has drawn
// its first frame.
bool RunWindowPass(const std::function<void()>& after_first_paint) {
  const model::ModelConfig& m = model::CurrentModel();
  auto start = std::chrono::steady_clock::now();
  std::string error;
  if (!ui::SetupSkinResource(m, &error)) {
    std::fprintf(stderr, "velmoxtune: the skin could not be loaded: %s\n", error.c_str());
    return false;
  }
  g_probe.skin = MsSince(start);
  start = std::chrono::steady_clock::now();
  auto window = std::make_unique<ui::CMainWnd>();
  if (g_probe.on) {
    ArmProbe(*window, after_first_paint);
  } else {
    window->SetFirstPaintHook(after_first_paint);
  }
  const platform::HWND hwnd = ui::OpenMainWindow(*window, Utf8(m.mProgramTitle), m);
  g_probe.window = MsSince(start);
  if (!hwnd || !window->IsSkinLoaded()) {
    std::fprintf(stderr, "velmoxtune: the main window could not be made\n");
    return false;
  }
  platform::MessageLoop::ForCurrentThread().Run();
  window.reset();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  g_probe.main_entry = std::chrono::steady_clock::now();
  platform::IgnoreFileSizeSignal();
  if (const char* probe = std::getenv("VELMOXTUNE_STARTUP_PROBE"); probe && probe[0] == '1') {
    g_probe.on = true;
    // The process's age now, less the time reading it took since main began.
    g_probe.since_process_start_at_entry = platform::ProcessAgeMs() - MsSince(g_probe.main_entry);
  }
  const std::span<const char* const> arguments(const_cast<const char* const*>(argv) + 1,
                                               static_cast<std::size_t>(argc - 1));
  const app::Options options = app::ParseOptions(arguments, std::getenv("VELMOXTUNE_DEVICE"),
                                                 std::getenv("VELMOXTUNE_NO_DISPLAY_RESTART"));
  switch (options.action) {
    case app::Options::Action::kHelp:
      std::printf("%s", app::HelpText().c_str());
      return 0;
    case app::Options::Action::kVersion:
      std::printf("%s\n", app::VersionText().c_str());
      return 0;
    case app::Options::Action::kError:
      std::fprintf(stderr, "velmoxtune: %s\n%s\n", options.error.c_str(), app::UsageLine().c_str());
      return app::kUsageExitCode;
    case app::Options::Action::kRun:
      break;
  }
  if (app::NoDisplayFound(options, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                          std::getenv("QT_QPA_PLATFORM"))) {
    std::fprintf(stderr, "velmoxtune: %s\n", app::NoDisplayText().c_str());
    return app::kNoDisplayExitCode;
  }
  if (app::StartRunLog(stderr)) LogIdentity();

  std::vector<const char*> device_arguments;
  if (options.emulated) device_arguments.push_back("--emulated-device");
  emulator::StartupDevices devices = emulator::CreateStartupDevices(device_arguments);
  device::SetDefaultHidBackend(devices.backend.get());

  app::InstallDeviceServices();
  // What a crashed or killed run left, once the window has drawn its first
  // frame: a shared temporary folder may hold many thousands of entries.
  app::LeftTemporariesSweep left_temporaries(ui::SkinWorkRoot());
  dialogs::RegisterDialogWindows();
  measurement::RegisterMeasurementWindows();
  service::RegisterServiceWindows();
  ui::CMainWnd::SetRestartOnDisplayChange(options.restart_on_display_change);
  ui::CMainWnd::SetConnectAfterFirstPaint(true);
  ui::CMainWnd::SetRestartCommand(std::vector<std::string>(argv, argv + argc));

  int exit_code = 0;
  {
    auto start = std::chrono::steady_clock::now();
    kit::qt::QtBackend backend(argc, argv);
    g_probe.qt = MsSince(start);
    ui::UseSkinColoursForFileDialogs();
    const model::ModelConfig& m = model::CurrentModel();
    // The program's faces are registered before the first text (building the
    // main window asks for no font), or before the font check of a model that
    // needs the Nimbus faces; the Chinese face waits for a language that needs
    // it, or for the first paint (ui::AfterMainWindowFirstPaint).
    std::vector<std::string> failed_faces;
    bool faces_registered = false;
    const auto register_faces = [&failed_faces, &faces_registered] {
      if (faces_registered) return;
      faces_registered = true;
      failed_faces = ui::RegisterSkinFaces(/*with_cjk=*/false);
    };
    {
      // Only a model that needs the Nimbus faces asks the font system here.
      if (m.mNEED_NIMBUS_FONT != 0) register_faces();
      // The elevated copy gets the user's font folder among its arguments.
      kit::qt::RealFontSystem fonts(
          [](std::string_view line) { platform::LogPrint("%s", std::string(line)); }, arguments);
      if (kit::qt::CheckEmbeddedFonts(m.mNEED_NIMBUS_FONT != 0, fonts) ==
          kit::qt::FontCheckResult::kEndProcess) {
        device::SetDefaultHidBackend(nullptr);
        device::StopDiagnosticLog();
        return 0;
      }
    }
    // Before the first text: the faces registered, then their substitutions.
    kit::CPaintManagerUI::PrepareFontsBeforeFirstUse([&register_faces, &failed_faces] {
      const auto start = std::chrono::steady_clock::now();
      register_faces();
      for (const auto& more : ui::InstallSkinFontSubstitutions()) failed_faces.push_back(more);
      for (const auto& failed : failed_faces)
        platform::LogPrint("font %s not registered\n", failed);
      g_probe.fonts = MsSince(start);
    });
    ui::ScopedScreenFitDpi dpi([&m] {
      return kit::qt::GetScreenFitDpi(m.mDEFAULT_WINDOW_WIDTH, m.mDEFAULT_WINDOW_HEIGHT);
    });
    ui::SkinMsgBoxService boxes;
    model::ScopedMsgBoxService use_boxes(boxes);
    ui::SkinTextSource texts;
    model::ScopedTextSource use_texts(texts);
    // Display changes reach the main window as WM_DISPLAYCHANGE, which the
    // Qt backend sends every top-level window.
    const auto after_first_paint = [&left_temporaries] {
      ui::AfterMainWindowFirstPaint();
      left_temporaries.Start();
    };
    exit_code =
        app::RunReloadLoop([&after_first_paint] { return RunWindowPass(after_first_paint); });
    // The window has gone, with its instance lock and the unit: a copy asked
    // for by a display change can start now.
    ui::CMainWnd::StartRequestedRestart();
    ui::ReleaseResourceManager();
    kit::CPaintManagerUI::PrepareFontsBeforeFirstUse(nullptr);  // should no text have come
  }
  device::SetDefaultHidBackend(nullptr);
  device::StopDiagnosticLog();
  return exit_code;
}
