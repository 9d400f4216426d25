// Screenshots of the main window connected to the emulated amplifier, in
// English and Chinese at 100 %, 125 % and 150 %, of each main-window menu open
// over it, and of the page with "debug.ini" present (100 % and 150 %). Run by
// scripts/main-screenshots.sh under the offscreen platform:
//   velmox_main_shots <output folder>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/scene_files.h"
#include "control/session_state.h"
#include "kit/button.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "kit/screen_info.h"
#include "model/output_types.h"
#include "model/shell_services.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "ui/language_text.h"
#include "ui/main_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/tools/fresh_unit.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;
using ui::shots::FreshUnit;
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

// The EQ chart in the states an installer meets, with every channel's curve
// shown and some EQ on each: "chart": CH3 muted (its curve faint) and band 7
// of CH1 selected; "chart_bypass": CH1's EQ bypassed. The profile is changed
// in place (nothing is sent) and restored afterwards.
int SaveChartStates(ui::CMainWnd& wnd, const std::filesystem::path& out,
                    const std::string& suffix) {
  control::EqualizerManager& m = wnd.manager();
  model::Profile& p = m.profile();
  const model::Profile kept = p;
  constexpr float kGains[] = {6.0f, -4.0f, 3.0f, -8.0f, 5.0f};
  for (int ch = 0; ch < 8; ++ch) {
    model::EqBand* bands = p.GetChannelEqBands(ch);
    for (int b = 0; b < 5; ++b) bands[b * 6 + ch % 3].gain = kGains[(b + ch) % 5];
    p.showOutChEqualizer[ch] = 1;
  }
  p.outChannels[2].mute = 1;
  m.RefreshEqUiAfterDeviceRead();
  m.UpdateEqualizer(6);
  wnd.ShowProfile(p);
  m.UpdateEqualizer(6);
  PumpFor(std::chrono::milliseconds(50));
  int failures = !Save(wnd.GetHWND(), out / ("chart" + suffix));
  p.outChannels[0].bypass = 1;
  m.RefreshChEqControls(0, false);
  m.UpdateEqualizer(-1);
  wnd.ShowProfile(p);
  PumpFor(std::chrono::milliseconds(50));
  failures += !Save(wnd.GetHWND(), out / ("chart_bypass" + suffix));
  p = kept;
  m.RefreshEqUiAfterDeviceRead();
  wnd.ShowProfile(p);
  return failures;
}

// The main window with the open menu drawn where it sits.
bool SaveWithMenu(ui::CMainWnd& wnd, const std::filesystem::path& file) {
  kit::CMenuWnd* menu = wnd.popup_menu();
  if (!menu || !menu->GetHWND()) {
    std::fprintf(stderr, "no menu for %s\n", file.string().c_str());
    return false;
  }
  PumpFor(std::chrono::milliseconds(100));
  if (!Save(wnd.GetHWND(), file)) return false;
  const QImage main_image(QString::fromStdString(file.string()));
  const kit::Rect main_rect = wnd.GetWindowRect();
  // The menu and the sub-menus open from it, in the order they opened.
  std::vector<std::pair<kit::Rect, QImage>> menus;
  for (kit::CMenuWnd* m = menu; m && m->GetHWND(); m = m->GetSubMenu()) {
    const std::filesystem::path menu_png = file.string() + ".menu.png";
    if (!Save(m->GetHWND(), menu_png)) return false;
    menus.emplace_back(m->GetWindowRect(), QImage(QString::fromStdString(menu_png.string())));
    std::filesystem::remove(menu_png);
  }
  // A desktop-coloured canvas holding every window (a menu may open past the
  // window's edge).
  int left = main_rect.left, top = main_rect.top;
  int right = main_rect.left + main_image.width(), bottom = main_rect.top + main_image.height();
  for (const auto& [rect, image] : menus) {
    left = std::min(left, rect.left);
    top = std::min(top, rect.top);
    right = std::max(right, rect.left + image.width());
    bottom = std::max(bottom, rect.top + image.height());
  }
  QImage base(right - left, bottom - top, QImage::Format_ARGB32);
  base.fill(QColor(0x40, 0x44, 0x4A));
  {
    QPainter painter(&base);
    painter.drawImage(main_rect.left - left, main_rect.top - top, main_image);
    for (const auto& [rect, image] : menus)
      painter.drawImage(rect.left - left, rect.top - top, image);
  }
  kit::CMenuWnd::CloseAll();
  PumpFor(std::chrono::milliseconds(50));
  return base.save(QString::fromStdString(file.string()), "PNG");
}

// The page in the states an installer meets, shown from the Profile (no
// write reaches the unit): CH1 and CH2 linked, CH3+CH4 bridged, CH6 muted,
// band 5 selected and the phase curve on; once with CH1's EQ playing and
// once bypassed. Then every output type's name on the strip, eight at a time.
int SaveStates(ui::CMainWnd& wnd, const std::filesystem::path& out, const std::string& suffix) {
  int failures = 0;
  model::Profile& p = wnd.manager().profile();
  const model::Profile kept = p;
  p.linkMode = 1;
  p.bridgeOutputs[1] = 1;
  p.outChannels[5].mute = 1;
  p.currOutChannel = 0;
  wnd.ShowProfile(p);
  if (auto* phase =
          dynamic_cast<kit::COptionUI*>(wnd.GetPaintManager().FindControl("phaseCurveBtn")))
    phase->Selected(true, true);
  wnd.manager().UpdateEqualizer(4);
  PumpFor(std::chrono::milliseconds(80));
  failures += !Save(wnd.GetHWND(), out / ("state_playing" + suffix));
  p.outChannels[0].bypass = 1;
  wnd.ShowProfile(p);
  wnd.manager().UpdateEqualizer(4);
  PumpFor(std::chrono::milliseconds(80));
  failures += !Save(wnd.GetHWND(), out / ("state_bypassed" + suffix));
  if (auto* phase =
          dynamic_cast<kit::COptionUI*>(wnd.GetPaintManager().FindControl("phaseCurveBtn")))
    phase->Selected(false, true);
  // The names this build offers, eight to a picture.
  std::vector<int> types;
  for (int t = 1; t < model::kOutputTypeCount; ++t)
    if (model::GetOutputTypeGroup(t) != 0 && model::GetOutputTypeLabel(t)) types.push_back(t);
  for (std::size_t first = 0, page = 0; first < types.size(); first += 8, ++page) {
    for (int ch = 0; ch < 8; ++ch)
      p.outputs[ch] = types[std::min(first + static_cast<std::size_t>(ch), types.size() - 1)];
    wnd.ShowOutputTypes(p);
    PumpFor(std::chrono::milliseconds(50));
    failures += !Save(wnd.GetHWND(), out / ("state_types" + std::to_string(page) + suffix));
  }
  p = kept;
  wnd.ShowProfile(p);
  return failures;
}

int SaveDebugToolbars(const std::filesystem::path& out) {
  std::error_code ec;
  const std::filesystem::path previous = std::filesystem::current_path(ec);
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                       platform::Format("velmox-debug-shots-%d", getpid());
  std::filesystem::create_directories(folder, ec);
  std::FILE* marker = std::fopen((folder / "debug.ini").c_str(), "w");
  if (marker) std::fclose(marker);
  std::filesystem::current_path(folder, ec);
  int failures = 0;
  for (int dpi : {96, 144}) {
    ui::ScopedScreenFitDpi use([dpi] { return dpi; });
    FreshUnit unit;
    control::SessionGlobals session;
    ui::CMainWnd wnd(unit.hid, session);
    if (!ui::shots::CreateMainWindow(wnd)) return failures + 1;
    if (!WaitConnected(wnd)) ++failures;
    for (const char* language : {"en", "cn_zh"}) {
      wnd.ChangeLanguage(language, language[0] == 'e' ? 0 : 1);
      PumpFor(std::chrono::milliseconds(150));
      failures += !Save(wnd.GetHWND(),
                        out / platform::Format("main_debug_%s_%d.png",
                                               language[0] == 'e' ? "en" : "cn", dpi * 100 / 96));
    }
    kit::CResourceManager::GetInstance().SelectLanguage("en");
    wnd.DestroyWindow();
    PumpFor(std::chrono::milliseconds(50));
  }
  std::filesystem::current_path(previous, ec);
  std::filesystem::remove_all(folder, ec);
  return failures;
}

// The page on a 1024 x 768 screen (main_1024x768_*_80): the program scales
// to 80 % and the window takes what the screen gives it, as the program
// opens it.
int SaveSmallScreen(const std::filesystem::path& out) {
  const kit::Rect screen{0, 0, 1024, 768};
  const kit::WorkAreaSource previous =
      kit::SetWorkAreaSource([screen] { return std::vector<kit::Rect>{screen}; });
  const model::ModelConfig& m = model::CurrentModel();
  ui::ScopedScreenFitDpi use([&] {
    return kit::GetScreenFitDpi(kit::ScreenInfo({screen}), m.mDEFAULT_WINDOW_WIDTH,
                                m.mDEFAULT_WINDOW_HEIGHT);
  });
  int failures = 0;
  {
    FreshUnit unit;
    control::SessionGlobals session;
    ui::CMainWnd wnd(unit.hid, session);
    if (!ui::OpenMainWindow(wnd, "Velmoxtune", m)) {
      kit::SetWorkAreaSource(previous);
      return 1;
    }
    if (!WaitConnected(wnd)) ++failures;
    const std::string scale = std::to_string(wnd.GetPaintManager().GetScale());
    for (const char* language : {"en", "cn_zh"}) {
      wnd.ChangeLanguage(language, language[0] == 'e' ? 0 : 1);
      PumpFor(std::chrono::milliseconds(150));
      failures += !Save(wnd.GetHWND(),
                        out / ("main_1024x768_" + std::string(language[0] == 'e' ? "en" : "cn") +
                               "_" + scale + ".png"));
    }
    kit::CResourceManager::GetInstance().SelectLanguage("en");
    wnd.DestroyWindow();
    PumpFor(std::chrono::milliseconds(50));
  }
  kit::SetWorkAreaSource(previous);
  return failures;
}

// The menus open over the page: at 100 % every menu, at 150 % the output
// menu of a right-half channel (none at 125 %).
int SaveMenus(ui::CMainWnd& wnd, int dpi, const std::filesystem::path& out,
              const std::string& suffix) {
  int failures = 0;
  if (dpi == 120) return failures;
  if (dpi != 96) {
    kit::TNotifyUI click;
    click.sType = "click";
    click.pSender = wnd.GetPaintManager().FindControl("ch_output_btn_5");
    if (click.pSender) wnd.GetPaintManager().SendNotify(click);
    if (kit::CMenuWnd* top = wnd.popup_menu()) {
      if (auto* rear = top->FindMenuElement("output_menu_rear"); rear && top->OpenSubMenu(*rear)) {
        kit::CMenuWnd* sub = top->GetSubMenu();
        if (auto* side = sub->FindMenuElement("output_menu_rear_right")) sub->OpenSubMenu(*side);
      }
    }
    return failures + !SaveWithMenu(wnd, out / ("menu_output_ch5" + suffix));
  }
  wnd.manager().ShowOptionMenu("btn_option");
  failures += !SaveWithMenu(wnd, out / ("menu_option" + suffix));
  wnd.manager().ShowSceneMenu("btn_scene");
  failures += !SaveWithMenu(wnd, out / ("menu_scene" + suffix));
  wnd.manager().ShowSourceMenu("btn_source");
  failures += !SaveWithMenu(wnd, out / ("menu_source" + suffix));
  // The output menu of a left-half and a right-half channel, opened down
  // to the type entries (the unit's layout marks some types used and
  // refuses others).
  for (const auto& [channel, path] :
       {std::pair<int, std::vector<const char*>>{1,
                                                 {"output_menu_front", "output_menu_front_left"}},
        std::pair<int, std::vector<const char*>>{6, {"output_menu_subwoof"}},
        std::pair<int, std::vector<const char*>>{5,
                                                 {"output_menu_rear", "output_menu_rear_right"}}}) {
    const std::string button = "ch_output_btn_" + std::to_string(channel);
    kit::TNotifyUI click;
    click.sType = "click";
    click.pSender = wnd.GetPaintManager().FindControl(button);
    if (click.pSender) wnd.GetPaintManager().SendNotify(click);
    kit::CMenuWnd* level = wnd.popup_menu();
    for (const char* group : path) {
      kit::CMenuElementUI* element = level ? level->FindMenuElement(group) : nullptr;
      if (!element || !level->OpenSubMenu(*element)) {
        std::fprintf(stderr, "no group %s in the output menu\n", group);
        ++failures;
        break;
      }
      level = level->GetSubMenu();
    }
    failures += !SaveWithMenu(wnd, out / ("menu_output_ch" + std::to_string(channel) + suffix));
  }
  for (const char* button : {"btn_advance"}) {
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
  return failures;
}

// Every picture of one language at one scale, in a window of its own on a
// unit of its own, so the English and the Chinese pictures start alike.
int SaveLanguage(int dpi, const char* language, const std::filesystem::path& out) {
  FreshUnit unit;
  control::SessionGlobals session;
  ui::CMainWnd wnd(unit.hid, session);
  if (!ui::shots::CreateMainWindow(wnd)) return 1;
  int failures = 0;
  if (!WaitConnected(wnd)) {
    std::fprintf(stderr, "the emulated amplifier did not connect\n");
    ++failures;
  }
  // Output types on every channel, so the output menu shows types in use
  // (marked) and types a channel may not take (disabled).
  const char* types[] = {"output_menu_front_left_high_freq", "output_menu_front_right_high_freq",
                         "output_menu_front_left_low_freq",  "output_menu_front_right_low_freq",
                         "output_menu_rear_left_all_freq",   "output_menu_rear_right_all_freq",
                         "output_menu_subwoof_left",         "output_menu_subwoof_right"};
  for (int ch = 0; ch < 8; ++ch) wnd.manager().SetOutputValue(ch, types[ch], false);
  wnd.manager().SetCurChannelChange(0);
  // As the option menu switches it, so texts the window resolves itself
  // (the login button) follow too.
  const bool english = language[0] == 'e';
  wnd.ChangeLanguage(language, english ? 0 : 1);
  PumpFor(std::chrono::milliseconds(150));
  const std::string suffix = ui::shots::ShotSuffix(english ? "en" : "cn", dpi);
  failures += !Save(wnd.GetHWND(), out / ("main" + suffix));
  failures += SaveStates(wnd, out, suffix);
  failures += SaveChartStates(wnd, out, suffix);
  failures += SaveMenus(wnd, dpi, out, suffix);
  // Last, as nothing takes the labels away again: every autosave slot
  // holding a save (labels only; no files written).
  for (int slot = 0; slot < control::kAutoSaveSlots; ++slot) {
    wnd.SetAutoSaveLabel(slot, platform::Format("09:%02d", 5 + slot));
  }
  PumpFor(std::chrono::milliseconds(50));
  failures += !Save(wnd.GetHWND(), out / ("autosave" + suffix));
  kit::CResourceManager::GetInstance().SelectLanguage("en");
  wnd.DestroyWindow();
  PumpFor(std::chrono::milliseconds(50));
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  const ui::shots::SkinServices services;
  ui::CMainWnd::SetRestartOnDisplayChange(false);

  int failures = 0;
  for (int dpi : {96, 120, 144}) {
    ui::ScopedScreenFitDpi use([dpi] { return dpi; });
    for (const char* language : {"en", "cn_zh"}) failures += SaveLanguage(dpi, language, out);
  }
  // With "debug.ini" in the working folder the toolbar also holds the two
  // console buttons (main_debug_*).
  failures += SaveDebugToolbars(out);
  failures += SaveSmallScreen(out);
  return failures == 0 ? 0 : 1;
}
