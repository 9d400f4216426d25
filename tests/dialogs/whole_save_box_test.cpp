// The box that tells a whole-unit file was saved, on the Qt backend over the
// real main window against the emulated amplifier, worked with the
// platform's events: Scenes → Save whole-unit file, a name typed into the
// file dialog and Return; the busy prompt reads the unit and closes before
// the box opens; a click on the page (and its activation, as a window
// manager's click-to-focus gives it) leaves the box on top with the
// keyboard; Return closes the box, and the page takes input again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <string>

#include "kit/qt/qt_window.h"
#include "model/profile_codec.h"
#include "model/shell_services.h"
#include "platform/files.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "ui/msg_wnd.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using testing::NativeOf;
using testing::ShownFileDialog;
using ui::CMainWnd;

// Driver ticks (5 ms apart at the least) before a step gives up waiting:
// the unit's ten scenes are read with a pause after each.
constexpr int kPatience = 12000;

// Counts the activations a window receives.
class Activations : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) ++count;
    return false;
  }
};

class WholeSaveBox : public testing::QtMainWindow {};

TEST_F(WholeSaveBox, the_saved_box_keeps_the_keyboard_over_a_click_on_the_page) {
  CMainWnd& main = OpenConnected();
  ui::SkinMsgBoxService real_boxes;  // the boxes the user sees, not recorded ones
  model::ScopedMsgBoxService use_boxes(real_boxes);
  auto dir = platform::TempDir::Create("whole-save");
  ASSERT_TRUE(dir);
  const std::filesystem::path file = dir->path() / "unit.wpf";

  bool named = false, box_had_keyboard = false, box_kept_keyboard = false;
  bool prompt_under_box = false, box_closed_by_return = false;
  std::string box_text;
  Activations page_activations;
  kit::qt::WidgetOf(main.GetHWND())->installEventFilter(&page_activations);
  int waited = 0;
  const auto patience = [&waited] { return ++waited > kPatience; };
  ModalDriver driver;
  // The name, typed as a user types it, and Return.
  driver.Then([&] {
    QFileDialog* dialog = ShownFileDialog();
    auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name) return patience();
    dialog->setDirectory(QString::fromStdString(dir->path().string()));
    QTest::keyClicks(name, QStringLiteral("unit"));
    QTest::keyClick(name, Qt::Key_Return);
    named = true;
    waited = 0;
    return true;
  });
  // The box shows with the keyboard, the prompt gone or under it.
  driver.Then([&] {
    auto* box = ModalDriver::Window("msgwnd");
    if (!box || QGuiApplication::focusWindow() != NativeOf(box->GetHWND())) return patience();
    box_had_keyboard = true;
    if (kit::CControlUI* text = box->GetPaintManager().FindControl("MessageText"))
      box_text = text->GetText();
    waited = 0;
    return true;
  });
  // A click on the page: the window manager activates it.
  int activations_before = 0;
  driver.Then([&] {
    kit::qt::KitWidget* page = kit::qt::WidgetOf(main.GetHWND());
    activations_before = page_activations.count;
    QTest::mouseClick(page, Qt::LeftButton, {}, page->rect().center());
    page->activateWindow();
    return true;
  });
  driver.Then([&] {
    auto* box = ModalDriver::Window("msgwnd");
    if (!box) return true;
    // Settled once the page has been activated and the keyboard has left it.
    const bool activated = page_activations.count > activations_before;
    if (!activated || QGuiApplication::focusWindow() == NativeOf(main.GetHWND()) ||
        !QGuiApplication::focusWindow()) {
      if (!patience()) return false;
    }
    box_kept_keyboard = QGuiApplication::focusWindow() == NativeOf(box->GetHWND());
    auto* prompt = ModalDriver::Window("loadingwnd");
    prompt_under_box =
        !prompt || QGuiApplication::focusWindow() != NativeOf(prompt->GetHWND());
    if (QWindow* keyboard = QGuiApplication::focusWindow()) QTest::keyClick(keyboard, Qt::Key_Return);
    waited = 0;
    return true;
  });
  driver.Then([&] {
    if (ModalDriver::Window("msgwnd")) {
      if (!patience()) return false;
      ModalDriver::ClickIn("msgwnd", "closebtn");  // Return did not close it
      return true;
    }
    box_closed_by_return = true;
    return true;
  });
  main.OnMenuItem("scene_item_save_whole", "", 0);
  ASSERT_TRUE(WaitFor([&] { return driver.Done(); }, std::chrono::seconds(120)));
  ASSERT_TRUE(named);
  EXPECT_TRUE(box_had_keyboard) << "the saved box opened without the keyboard";
  EXPECT_EQ(box_text, "${profile_save_ok}");
  EXPECT_TRUE(box_kept_keyboard) << "a click on the page took the keyboard from the box";
  EXPECT_TRUE(prompt_under_box) << "the busy prompt came over the box";
  EXPECT_TRUE(box_closed_by_return) << "Return did not close the box";
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(main.GetNativeWindow()->IsEnabled()) << "the page stays disabled";
  EXPECT_EQ(ModalDriver::Window("loadingwnd"), nullptr) << "the busy prompt is still up";
}

}  // namespace
}  // namespace velmox::dialogs
