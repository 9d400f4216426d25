// Screenshots of the main window connected to the emulated amplifier, in
// English and Chinese at 100 % and 150 %, and of each main-window menu open
// over it. Run by scripts/main-screenshots.sh under the offscreen platform:
//   velmox_main_shots <output folder>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "control/scene_files.h"
#include "control/session_state.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "model/shell_services.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "ui/language_text.h"
#include "ui/main_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;
using ui::shots::PumpFor;
using ui::shots::WaitConnected;

bool Save(platform::HWND hwnd, const std::filesystem::path& file) {
  std::string error;
  if (!kit::qt::SaveWindowScreenshot(hwnd, file, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

// The main window with the open menu drawn where it sits.
bool SaveWithMenu(ui::CMainWnd& wnd, const std::filesystem::path& file) {
  kit::CMenuWnd* menu = wnd.popup_menu();
  if (!menu || !menu->GetHWND()) {
    std::fprintf(stderr, "no menu for %s\n", file.string().c_str());
    return false;
  }
  PumpFor(std::chrono::milliseconds(100));
  const std::filesystem::path menu_png = file.string() + ".menu.png";
  if (!Save(wnd.GetHWND(), file) || !Save(menu->GetHWND(), menu_png)) return false;
  const QImage main_image(QString::fromStdString(file.string()));
  const QImage over(QString::fromStdString(menu_png.string()));
  const kit::Rect main_rect = wnd.GetWindowRect();
  const kit::Rect menu_rect = menu->GetWindowRect();
  // A desktop-coloured canvas holding both windows (a menu may open past the
  // window's edge).
  const int left = std::min(main_rect.left, menu_rect.left);
  const int top = std::min(main_rect.top, menu_rect.top);
  const int right = std::max(main_rect.left + main_image.width(), menu_rect.left + over.width());
  const int bottom = std::max(main_rect.top + main_image.height(), menu_rect.top + over.height());
  QImage base(right - left, bottom - top, QImage::Format_ARGB32);
  base.fill(QColor(0x40, 0x44, 0x4A));
  {
    QPainter painter(&base);
    painter.drawImage(main_rect.left - left, main_rect.top - top, main_image);
    painter.drawImage(menu_rect.left - left, menu_rect.top - top, over);
  }
  std::filesystem::remove(menu_png);
  kit::CMenuWnd::CloseAll();
  PumpFor(std::chrono::milliseconds(50));
  return base.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  ui::SkinMsgBoxService boxes;
  model::ScopedMsgBoxService use_boxes(boxes);
  ui::SkinTextSource texts;
  model::ScopedTextSource use_texts(texts);
  ui::CMainWnd::SetRestartOnDisplayChange(false);

  emulator::EmulatedBus bus;
  bus.Add();
  emulator::EmulatorBackend hid(bus);
  int failures = 0;
  for (int dpi : {96, 144}) {
    ui::ScopedScreenFitDpi use([dpi] { return dpi; });
    control::SessionGlobals session;
    ui::CMainWnd wnd(hid, session);
    if (!wnd.Create({}, "Velmoxtune", ui::MainWindowStyle(model::CurrentModel()), 0, 0, 0, 1230,
                    650)) {
      std::fprintf(stderr, "main window not created\n");
      return 1;
    }
    if (!WaitConnected(wnd)) {
      std::fprintf(stderr, "the emulated amplifier did not connect\n");
      ++failures;
    }
    const std::string scale = std::to_string(dpi * 100 / 96);
    for (const char* language : {"en", "cn_zh"}) {
      kit::CResourceManager::GetInstance().SelectLanguage(language);
      wnd.GetPaintManager().NeedUpdate();
      PumpFor(std::chrono::milliseconds(150));
      const std::string suffix =
          std::string("_") + (language[0] == 'e' ? "en" : "cn") + "_" + scale + ".png";
      failures += !Save(wnd.GetHWND(), out / ("main" + suffix));
      // Every autosave slot holding a save (labels only; no files written).
      for (int slot = 0; slot < control::kAutoSaveSlots; ++slot) {
        wnd.SetAutoSaveLabel(slot, platform::Format("09:%02d", 5 + slot));
      }
      PumpFor(std::chrono::milliseconds(50));
      failures += !Save(wnd.GetHWND(), out / ("autosave" + suffix));
      if (dpi != 96) continue;
      wnd.manager().ShowOptionMenu("btn_option");
      failures += !SaveWithMenu(wnd, out / ("menu_option" + suffix));
      wnd.manager().ShowSceneMenu("btn_scene");
      failures += !SaveWithMenu(wnd, out / ("menu_scene" + suffix));
      wnd.manager().ShowSourceMenu("btn_source");
      failures += !SaveWithMenu(wnd, out / ("menu_source" + suffix));
      for (const char* button : {"btn_advance", "ch_output_btn_2"}) {
        kit::TNotifyUI click;
        click.sType = "click";
        click.pSender = wnd.GetPaintManager().FindControl(button);
        if (click.pSender) wnd.GetPaintManager().SendNotify(click);
        failures += !SaveWithMenu(wnd, out / (std::string("menu_") + button + suffix));
      }
      for (const char* option : {"ch_synchronize_1", "delay_link_1"}) {
        kit::TNotifyUI change;
        change.sType = "selectchanged";
        change.pSender = wnd.GetPaintManager().FindControl(option);
        if (change.pSender) wnd.GetPaintManager().SendNotify(change);
        failures += !SaveWithMenu(wnd, out / (std::string("menu_") + option + suffix));
      }
    }
    kit::CResourceManager::GetInstance().SelectLanguage("en");
    wnd.DestroyWindow();
    PumpFor(std::chrono::milliseconds(50));
  }
  return failures == 0 ? 0 : 1;
}
