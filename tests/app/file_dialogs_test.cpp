// Every file dialog the program opens, from the window that opens it over
// the real main window on the emulated unit, in English and Chinese: its
// title names its act and every filter is described in the language in use
// (a firmware file's filter by the kind of file, never by its pattern).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/register_dialogs.h"
#include "kit_test_support.h"
#include "measurement/windows/register_windows.h"
#include "service/register_windows.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::app {
namespace {

using dialogs::testing::EveryWindowModel;
using dialogs::testing::ModalDriver;
using ui::CMainWnd;
using ui::DialogId;
using Filters = std::vector<std::pair<std::string, std::string>>;

// The model every window opens on, and the same model updated by the unit
// itself (its images sent over the link) rather than by the vendor's
// download tool.
model::ModelConfig UpdatedOverTheLink() {
  model::ModelConfig m = EveryWindowModel();
  m.mJIELI_PLATFORM = 0;
  return m;
}

class FileDialogsOfEveryWindow : public ui::MainWindow {
 protected:
  void SetUp() override {
    ui::MainWindow::SetUp();
    ui::ClearDialogRegistry();
  }
  void TearDown() override {
    model::SetCurrentModelIndex(0);
    ui::ClearDialogRegistry();
    ui::MainWindow::TearDown();
  }
  model::ScopedModelTableForTest model_{{EveryWindowModel(), UpdatedOverTheLink()}};
};

// Opens the registered window of `id` as its launcher does.
void Launch(DialogId id, CMainWnd& main) {
  std::vector<control::LinkPair> link_pairs;
  ui::LaunchContext ctx;
  ctx.link_pairs = &link_pairs;
  ctx.parent = main.GetHWND();
  ctx.manager = &main.manager();
  ctx.device = &main.manager().link();
  ctx.profile = &main.manager().profile();
  ui::LaunchDialog(id, ctx, "file dialog test");
}

// Opens the window of `id`, clicks its control `button` (which opens its
// file dialog) and closes it.
std::function<void(CMainWnd&)> ClickIn(DialogId id, std::string window_class, std::string button) {
  return [=](CMainWnd& main) {
    ModalDriver driver;
    driver.Then([&] {
      auto* w = ModalDriver::WindowOfClass(window_class);
      if (!w) return false;
      kit::CPaintManagerUI& pm = w->GetPaintManager();
      pm.UpdateLayout();
      if (kit::CControlUI* c = pm.FindControl(button); c && c->IsVisible() && c->IsEnabled()) {
        kit::testing::Click(*w, kit::testing::Centre(*c));
      }
      w->Close(0);
      return true;
    });
    Launch(id, main);
  };
}

// A menu item of the main window.
std::function<void(CMainWnd&)> Menu(std::string item) {
  return [=](CMainWnd& main) { main.OnMenuItem(item, "", 0); };
}

struct Texts {
  std::string title;
  Filters filters;
};

struct DialogCase {
  const char* what;
  int model;  // the model table's record
  std::function<void(CMainWnd&)> open;
  Texts english;
  Texts chinese;
};

TEST_F(FileDialogsOfEveryWindow, each_names_its_act_and_describes_its_files_in_the_language) {
  CMainWnd& main = OpenConnected();
  dialogs::RegisterDialogWindows();
  measurement::RegisterMeasurementWindows();
  service::RegisterServiceWindows();
  const DialogCase cases[] = {
      {"open a scene file",
       0,
       Menu("scene_item_load_file"),
       {"Open scene file", {{"Scene Profile(*.spf)", "*.spf"}, {"All Files(*.*)", "*.*"}}},
       {"打开场景文件", {{"场景配置文件(*.spf)", "*.spf"}, {"所有文件(*.*)", "*.*"}}}},
      {"save a scene file",
       0,
       Menu("scene_item_save_file"),
       {"Save scene file", {{"Scene Profile(*.spf)", "*.spf"}, {"All Files(*.*)", "*.*"}}},
       {"保存场景文件", {{"场景配置文件(*.spf)", "*.spf"}, {"所有文件(*.*)", "*.*"}}}},
      {"open a whole-unit file",
       0,
       Menu("scene_item_load_whole"),
       {"Open whole-unit file", {{"Whole Profile(*.wpf)", "*.wpf"}, {"All Files(*.*)", "*.*"}}},
       {"打开整机文件", {{"整机配置文件(*.wpf)", "*.wpf"}, {"所有文件(*.*)", "*.*"}}}},
      {"save a whole-unit file",
       0,
       Menu("scene_item_save_whole"),
       {"Save whole-unit file", {{"Whole Profile(*.wpf)", "*.wpf"}, {"All Files(*.*)", "*.*"}}},
       {"保存整机文件", {{"整机配置文件(*.wpf)", "*.wpf"}, {"所有文件(*.*)", "*.*"}}}},
      {"the firmware package for the download tool",
       0,
       ClickIn(DialogId::kUpdateFw, "UpdateFwWnd", "file_btn"),
       {"Choose firmware package",
        {{"Firmware package", "KORVANTE-6.8_MCU_UPG.bin"}, {"All Files", "*.*"}}},
       {"选择固件包", {{"固件包", "KORVANTE-6.8_MCU_UPG.bin"}, {"所有文件", "*.*"}}}},
      {"the firmware images sent over the link",
       1,
       ClickIn(DialogId::kUpdateFw, "UpdateFwWnd", "file_btn"),
       {"Choose firmware image",
        {{"Firmware images", "KORVANTE-6.8_MCU_UPG.bin;KORVANTE-6.8_FLASH_UPG.bin"},
         {"All Files", "*.*"}}},
       {"选择固件文件",
        {{"固件文件", "KORVANTE-6.8_MCU_UPG.bin;KORVANTE-6.8_FLASH_UPG.bin"},
         {"所有文件", "*.*"}}}},
      {"the A2B module's firmware",
       0,
       ClickIn(DialogId::kA2BDownload, "A2BDlWnd", "file_btn"),
       {"Choose A2B module firmware",
        {{"MCU2 Upgrade File", "*MCU2_UPG.bin"}, {"All Files", "*.*"}}},
       {"选择 A2B 模块固件", {{"MCU2 升级文件", "*MCU2_UPG.bin"}, {"所有文件", "*.*"}}}},
      {"a measurement for the automatic EQ",
       0,
       [](CMainWnd& main) { Launch(DialogId::kAutoEq, main); },
       {"Open measurement file", {{"REW Measurement Data", "*.mdat"}, {"All Files", "*.*"}}},
       {"打开测量文件", {{"REW 测量数据", "*.mdat"}, {"所有文件", "*.*"}}}},
      {"filter settings to import",
       0,
       [](CMainWnd& main) { Launch(DialogId::kFilterImport, main); },
       {"Open filter settings file",
        {{"Filter Settings", "*.txt;*.filter;*.eq"}, {"All Files", "*.*"}}},
       {"打开滤波器设置文件", {{"滤波器设置", "*.txt;*.filter;*.eq"}, {"所有文件", "*.*"}}}},
  };
  for (const auto& [language, index] : {std::pair{"en", 0}, std::pair{"cn_zh", 1}}) {
    ASSERT_TRUE(main.ChangeLanguage(language, index));
    std::set<std::string> titles;
    for (const DialogCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + language);
      ASSERT_TRUE(model::SetCurrentModelIndex(c.model));
      ui::ScriptedFileDialogs files;  // every dialog cancelled
      c.open(main);
      Settle(main);
      model::SetCurrentModelIndex(0);
      const Texts& expected = index == 1 ? c.chinese : c.english;
      ASSERT_FALSE(files.asked.empty()) << "no file dialog opened";
      // A window may open its dialog by itself as well as on the click.
      for (const kit::FileDialogOptions& asked : files.asked) {
        EXPECT_EQ(asked.title, expected.title);
        EXPECT_EQ(asked.filters, expected.filters);
        titles.insert(asked.title);
      }
    }
    EXPECT_EQ(titles.size(), std::size(cases)) << "one title for each act";
  }
}

}  // namespace
}  // namespace velmox::app
