// Start-up shared by the screenshot programs: the output folder from the
// command line, then the skin's fonts and the compiled-in skin once the Qt
// backend runs, and the waits for the main window to connect and settle.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "model/shell_services.h"
#include "platform/messages.h"
#include "ui/language_text.h"
#include "ui/main_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/skin_fonts.h"
#include "ui/skin_package.h"

namespace velmox::ui::shots {

// Runs the message loop for `time`, so posted work and repaints settle.
inline void PumpFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Shows a window, lets it lay out (for `settle` on the message loop, or until
// the loop is idle), paints it afresh and writes it to `file` as PNG. False
// (said on stderr) when the picture could not be written.
inline bool WriteShot(DialogBase& wnd, const std::filesystem::path& file,
                      std::chrono::milliseconds settle = {}) {
  wnd.ShowWindow(true, false);
  if (settle.count() > 0) {
    PumpFor(settle);
  } else {
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  }
  wnd.GetPaintManager().Invalidate();
  std::string error;
  const bool ok = kit::qt::SaveWindowScreenshot(wnd.GetHWND(), file, &error);
  if (!ok) std::fprintf(stderr, "%s: %s\n", file.string().c_str(), error.c_str());
  return ok;
}

// WriteShot, then destroys the window.
inline bool SaveDialogShot(DialogBase& wnd, const std::filesystem::path& file,
                           std::chrono::milliseconds settle = {}) {
  const bool ok = WriteShot(wnd, file, settle);
  wnd.DestroyWindow();
  return ok;
}

// The output folder named by the first argument, created if missing; none
// (with the usage printed) when the argument is absent.
inline std::optional<std::filesystem::path> OutputFolder(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return std::nullopt;
  }
  std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  return out;
}

// Loads the English ("en") and Chinese ("cn") language files; false, with
// the reason printed, when one is missing.
inline bool LoadLanguages() {
  auto& rm = kit::CResourceManager::GetInstance();
  if (rm.LoadLanguage("lan\\lan_en.xml", "en") != 1 ||
      rm.LoadLanguage("lan\\lan_cn.xml", "cn") != 1) {
    std::fprintf(stderr, "language files missing\n");
    return false;
  }
  return true;
}

// The end of a shot's file name in `language` ("en", "cn") at `dpi`:
// "_en_100.png", "_cn_150.png".
inline std::string ShotSuffix(const std::string& language, int dpi) {
  return "_" + language + "_" + std::to_string(dpi * 100 / 96) + ".png";
}

// Registers the skin's fonts (a font that fails is reported, not fatal) and
// loads the compiled-in model's skin; false, with the reason printed, when
// the skin does not load.
inline bool LoadSkin() {
  for (const auto& failed : RegisterSkinFonts()) {
    std::fprintf(stderr, "font %s not registered\n", failed.c_str());
  }
  std::string error;
  if (!SetupSkinResource(model::CompiledInModel(), &error)) {
    std::fprintf(stderr, "skin: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The skin's message boxes and language texts, installed for the program's
// life as the application installs them.
struct SkinServices {
  SkinMsgBoxService boxes;
  model::ScopedMsgBoxService use_boxes{boxes};
  SkinTextSource texts;
  model::ScopedTextSource use_texts{texts};
};

// Loads the English ("en") and Chinese ("cn") language files of the loaded
// skin; false, with the reason printed, when either is missing.
inline bool LoadBothLanguages() {
  auto& rm = kit::CResourceManager::GetInstance();
  if (rm.LoadLanguage("lan\\lan_en.xml", "en") != 1 ||
      rm.LoadLanguage("lan\\lan_cn.xml", "cn") != 1) {
    std::fprintf(stderr, "language files missing\n");
    return false;
  }
  return true;
}

// Creates the main window at its design size; false, with the reason
// printed, when it cannot be created.
inline bool CreateMainWindow(CMainWnd& wnd) {
  if (wnd.Create({}, "Velmoxtune", MainWindowStyle(model::CurrentModel()), 0, 0, 0, 1230, 650))
    return true;
  std::fprintf(stderr, "main window not created\n");
  return false;
}

// True once the window shows its unit connected and no busy prompt (up to
// ten seconds).
inline bool WaitConnected(CMainWnd& wnd) {
  for (int i = 0; i < 1000; ++i) {
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    if (wnd.manager().link().IsDeviceOpen() && !wnd.is_loading_shown()) {
      auto* button = wnd.GetPaintManager().FindControl("btnConnect");
      if (button && button->GetText() == "${btn_connected}") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace velmox::ui::shots
