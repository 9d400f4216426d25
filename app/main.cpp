// Velmoxtune start-up: the command line, the log, the Qt application and the
// window loop.
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/reload_loop.h"
#include "device/device_protocol.h"
#include "emulator/startup_backend.h"
#include "kit/qt/qt_backend.h"
#include "kit/qt/screen_info.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/text.h"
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

// The main window of the running pass, for the display-change signals.
platform::HWND g_main_window{};

void WatchDisplays() {
  auto notify = [] {
    if (g_main_window) platform::PostMessage(g_main_window, kit::WM_DISPLAYCHANGE);
  };
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  QObject::connect(app, &QGuiApplication::screenAdded, app, [notify](QScreen*) { notify(); });
  QObject::connect(app, &QGuiApplication::screenRemoved, app, [notify](QScreen*) { notify(); });
  for (QScreen* screen : app->screens()) {
    QObject::connect(screen, &QScreen::geometryChanged, app, [notify](const QRect&) { notify(); });
  }
}

bool RunWindowPass() {
  const model::ModelConfig& m = model::CurrentModel();
  std::string error;
  if (!ui::SetupSkinResource(m, &error)) {
    std::fprintf(stderr, "velmoxtune: the skin could not be loaded: %s\n", error.c_str());
    return false;
  }
  auto window = std::make_unique<ui::CMainWnd>();
  const platform::HWND hwnd =
      window->Create({}, Utf8(m.mProgramTitle), ui::MainWindowStyle(m), 0, 0, 0, 1230, 650);
  if (!hwnd || !window->IsSkinLoaded()) {
    std::fprintf(stderr, "velmoxtune: the main window could not be made\n");
    return false;
  }
  window->CenterWindow();
  g_main_window = hwnd;
  platform::MessageLoop::ForCurrentThread().Run();
  g_main_window = {};
  window.reset();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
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
  if (platform::OpenLogIfMarkerPresent()) LogIdentity();

  std::vector<const char*> device_arguments;
  if (options.emulated) device_arguments.push_back("--emulated-device");
  emulator::StartupDevices devices = emulator::CreateStartupDevices(device_arguments);
  device::SetDefaultHidBackend(devices.backend.get());

  ui::CMainWnd::SetRestartOnDisplayChange(options.restart_on_display_change);
  ui::CMainWnd::SetRestartCommand(std::vector<std::string>(argv, argv + argc));

  int exit_code = 0;
  {
    kit::qt::QtBackend backend(argc, argv);
    for (const auto& failed : ui::RegisterSkinFonts()) {
      platform::LogPrint("font %s not registered\n", failed);
    }
    const model::ModelConfig& m = model::CurrentModel();
    ui::ScopedScreenFitDpi dpi([&m] {
      return kit::qt::GetScreenFitDpi(m.mDEFAULT_WINDOW_WIDTH, m.mDEFAULT_WINDOW_HEIGHT);
    });
    ui::SkinMsgBoxService boxes;
    model::ScopedMsgBoxService use_boxes(boxes);
    ui::SkinTextSource texts;
    model::ScopedTextSource use_texts(texts);
    WatchDisplays();
    exit_code = app::RunReloadLoop(RunWindowPass);
    ui::ReleaseResourceManager();
  }
  device::SetDefaultHidBackend(nullptr);
  platform::CloseConsoleWindow();
  return exit_code;
}
