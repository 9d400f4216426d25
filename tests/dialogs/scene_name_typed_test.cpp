// A scene name typed the moment the name prompt opens, on the Qt backend
// against the emulated amplifier: the keys go where the platform sends them
// (the focused native window), the name reaches the unit, the slot shows it,
// and the next save to that slot asks before it overwrites.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "device/command_codes.h"
#include "dialogs/scene_wnd.h"
#include "kit/list.h"
#include "kit/qt/qt_window.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/qt_main_window_fixture.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using ui::CMainWnd;

class SceneNameTyped : public testing::QtMainWindow {
 protected:
  // Whether row `index` of the open scene window shows `text`.
  static bool RowShows(int index, const std::string& text) {
    auto* w = ModalDriver::Window<CSceneWnd>("scenewnd");
    auto* list = w ? w->GetPaintManager().FindControlAs<kit::CListUI>("listview") : nullptr;
    kit::CControlUI* row = list ? list->GetElementAt(index) : nullptr;
    if (!row) return false;
    bool found = false;
    row->FindControl([&](kit::CControlUI* c) {
      found = found || (c->IsVisible() && c->GetText() == text);
      return false;
    });
    return found;
  }
  std::vector<emulator::Frame> NameFrames() {
    std::vector<emulator::Frame> out;
    for (const emulator::Frame& f : unit_.Recorder().Received())
      if (f.group == device::group::FLASH &&
          (f.command == device::FLASH_SCENE_SAVE || f.command == device::FLASH_SCENE_NAME))
        out.push_back(f);
    return out;
  }
};

TEST_F(SceneNameTyped, a_name_typed_at_once_reaches_the_unit_shows_and_guards_its_slot) {
  CMainWnd& wnd = OpenConnected();
  unit_.Recorder().Clear();
  bool typed = false;
  bool row_shows_name = false;
  ModalDriver driver;
  driver.ThenSelectAndClick("scenewnd", "listview", 2, "confirm_btn");
  // The prompt opens on its edit: the user types at once, into whatever
  // the platform gives the keys to, and clicks OK.
  driver.Then([&typed] {
    auto* prompt = ModalDriver::Window("namemsgwnd");
    kit::qt::KitWidget* widget = prompt ? kit::qt::WidgetOf(prompt->GetHWND()) : nullptr;
    if (!widget || QGuiApplication::focusWindow() != widget->windowHandle()) return false;
    for (char ch : std::string("Sub")) QTest::keyClick(QGuiApplication::focusWindow(), ch);
    typed = true;
    return ModalDriver::ClickIn("namemsgwnd", "confirm_btn");
  });
  driver.Then([&row_shows_name] {
    auto* w = ModalDriver::Window<CSceneWnd>("scenewnd");
    if (!w || !w->operation().Idle() || w->is_loading_shown()) return false;
    row_shows_name = RowShows(2, "Sub");
    return true;
  });
  driver.ThenClick("scenewnd", "closebtn");
  wnd.OnMenuItem("scene_item_saveas_scene", "", 0);
  ASSERT_TRUE(driver.Done());
  ASSERT_TRUE(typed);

  const std::vector<emulator::Frame> frames = NameFrames();
  const std::string name = "Sub";
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const emulator::Frame& f) {
    return std::search(f.payload.begin(), f.payload.end(), name.begin(), name.end()) !=
           f.payload.end();
  })) << "no name frame carries the typed name";
  EXPECT_EQ(wnd.manager().scene_names()[2], u"Sub");
  EXPECT_TRUE(row_shows_name) << "slot 3 does not show the name";

  // The next save to that slot asks first (refused: nothing is sent).
  boxes_.texts.clear();
  boxes_.answer = 0;
  unit_.Recorder().Clear();
  ModalDriver again;
  again.ThenSelectAndClick("scenewnd", "listview", 2, "confirm_btn");
  again.ThenClick("scenewnd", "closebtn");
  wnd.OnMenuItem("scene_item_saveas_scene", "", 0);
  ASSERT_TRUE(again.Done());
  ASSERT_EQ(boxes_.texts.size(), 1u) << "no overwrite question";
  EXPECT_NE(boxes_.texts[0].find('3'), std::string::npos) << boxes_.texts[0];
  EXPECT_TRUE(NameFrames().empty());
}

}  // namespace
}  // namespace velmox::dialogs
