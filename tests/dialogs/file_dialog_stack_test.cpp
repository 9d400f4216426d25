// The file dialog in its owner's stack of modal windows, on the Qt backend
// over the real main window: when it closes, the keyboard goes back to the
// box that opened it, over the busy prompt; when the busy prompt opened over
// it closes, the keyboard goes back to it and not to the page; a drop-down
// list left open in it does not take the keyboard from a box opened later.
// The keys and clicks are the platform's events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/session_messages.h"
#include "kit/file_dialog.h"
#include "kit/qt/qt_window.h"
#include "model/shell_services.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "ui/msg_wnd.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using testing::NativeOf;
using testing::ShownFileDialog;
using ui::CMainWnd;

// Driver ticks (5 ms apart at the least) a step waits for the keyboard.
constexpr int kPatience = 2000;

class FileDialogStack : public testing::QtMainWindow {
 protected:
  void SetUp() override {
    QtMainWindow::SetUp();
    main_ = &OpenConnected();
    // Made on the Qt backend, which the fixture starts.
    driver_.emplace();
    use_boxes_.emplace(real_boxes_);
  }
  void TearDown() override {
    use_boxes_.reset();
    driver_.reset();
    QtMainWindow::TearDown();
  }

  // Opens the file dialog over `owner`, in its own folder.
  void OpenFileDialog(kit::HWND owner) {
    kit::FileDialogOptions options{owner};
    options.title = "${tips}";
    options.initial_dir = folder_.path().toStdString();
    kit::ShowFileDialog(options);
  }
  // A step that waits until the keyboard is on `window()`, then records
  // `what` when it never came.
  void ThenKeyboardOn(std::function<QWindow*()> window, std::string what) {
    driver_->Then([this, window, what] {
      QWindow* want = window();
      if ((!want || QGuiApplication::focusWindow() != want) && ++waited_ <= kPatience)
        return false;
      if (!want || QGuiApplication::focusWindow() != want) {
        QWindow* got = QGuiApplication::focusWindow();
        misses_.push_back(what + " (the keyboard is on " +
                          (got ? got->title().toStdString() : std::string("no window")) + ")");
      }
      waited_ = 0;
      return true;
    });
  }
  // A step that types `key` to the window that has the keyboard.
  void ThenPress(Qt::Key key) {
    driver_->Then([key] {
      if (QWindow* keyboard = QGuiApplication::focusWindow()) QTest::keyClick(keyboard, key);
      return true;
    });
  }
  QWindow* Prompt() {
    auto* prompt = ModalDriver::Window("loadingwnd");
    return prompt ? NativeOf(prompt->GetHWND()) : nullptr;
  }
  QWindow* Notice() {
    auto* box = ModalDriver::Window("msgwnd");
    return box ? NativeOf(box->GetHWND()) : nullptr;
  }
  static QWindow* FileDialog() {
    QFileDialog* dialog = ShownFileDialog();
    return dialog ? dialog->windowHandle() : nullptr;
  }
  // Ends the test: whatever is still open closes, so that every loop
  // unwinds even when a step above found the keyboard astray.
  void ThenCloseEverything() {
    driver_->Then([this] {
      if (QFileDialog* dialog = ShownFileDialog()) {
        dialog->reject();
        return false;
      }
      if (auto* box = ModalDriver::Window("msgwnd")) {
        kit::EndDialog(box->GetHWND(), 0);
        return false;
      }
      main_->CloseLoading();
      return true;
    });
  }
  void Run() {
    ThenCloseEverything();
    ASSERT_TRUE(WaitFor([&] { return driver_->Done(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(misses_.empty()) << ::testing::PrintToString(misses_);
    EXPECT_FALSE(main_->is_loading_shown());
    EXPECT_EQ(ShownFileDialog(), nullptr);
    EXPECT_TRUE(main_->GetNativeWindow()->IsEnabled()) << "the page stays disabled";
  }

  CMainWnd* main_ = nullptr;
  ui::SkinMsgBoxService real_boxes_;
  std::optional<model::ScopedMsgBoxService> use_boxes_;
  QTemporaryDir folder_;
  std::optional<ModalDriver> driver_;
  int waited_ = 0;
  std::vector<std::string> misses_;
};

TEST_F(FileDialogStack, escape_on_the_file_dialog_over_a_box_over_the_busy_prompt_leaves_that_box_the_keyboard) {
  driver_->Then([this] {
    main_->SendMessage(control::WM_SHOW_LOADING);
    return true;
  });
  ThenKeyboardOn([this] { return Prompt(); }, "the busy prompt opened without the keyboard");
  driver_->Then([this] {
    auto* prompt = ModalDriver::Window("loadingwnd");
    if (prompt) ui::ShowMsgBox(prompt->GetHWND(), "${tips}", "${profile_save_ok}");
    return true;
  });
  ThenKeyboardOn([this] { return Notice(); }, "the notice opened without the keyboard");
  driver_->Then([this] {
    auto* box = ModalDriver::Window("msgwnd");
    if (box) OpenFileDialog(box->GetHWND());
    return true;
  });
  ThenKeyboardOn(FileDialog, "the file dialog opened without the keyboard");
  ThenPress(Qt::Key_Escape);
  ThenKeyboardOn([this] { return Notice(); }, "the notice has not got the keyboard back");
  ThenPress(Qt::Key_Escape);
  ThenKeyboardOn([this] { return Prompt(); }, "the busy prompt has not got the keyboard back");
  driver_->Then([this] {
    main_->CloseLoading();
    return true;
  });
  Run();
}

TEST_F(FileDialogStack, the_busy_prompt_closing_over_the_file_dialog_gives_it_the_keyboard_back) {
  driver_->Then([this] {
    OpenFileDialog(main_->GetHWND());
    return true;
  });
  ThenKeyboardOn(FileDialog, "the file dialog opened without the keyboard");
  driver_->Then([this] {
    main_->SendMessage(control::WM_SHOW_LOADING);
    return true;
  });
  ThenKeyboardOn([this] { return Prompt(); }, "the busy prompt opened without the keyboard");
  driver_->Then([this] {
    main_->CloseLoading();
    return true;
  });
  ThenKeyboardOn(FileDialog, "the file dialog has not got the keyboard back");
  ThenPress(Qt::Key_Escape);
  Run();
}

TEST_F(FileDialogStack, a_drop_down_left_open_in_the_file_dialog_does_not_take_the_keyboard_from_a_later_box) {
  driver_->Then([this] {
    OpenFileDialog(main_->GetHWND());
    return true;
  });
  ThenKeyboardOn(FileDialog, "the file dialog opened without the keyboard");
  // Its folder list dropped down, then the busy prompt opens over it.
  driver_->Then([] {
    QFileDialog* dialog = ShownFileDialog();
    auto* folders = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo")) : nullptr;
    if (folders) folders->showPopup();
    return true;
  });
  driver_->Then([this] {
    main_->SendMessage(control::WM_SHOW_LOADING);
    return true;
  });
  ThenKeyboardOn([this] { return Prompt(); }, "the busy prompt opened without the keyboard");
  // A click on the page: the prompt keeps the keyboard.
  driver_->Then([this] {
    kit::qt::KitWidget* page = kit::qt::WidgetOf(main_->GetHWND());
    QTest::mouseClick(page->windowHandle(), Qt::LeftButton, {}, page->rect().center());
    return true;
  });
  driver_->Then([] {
    QCoreApplication::processEvents();
    return true;
  });
  ThenKeyboardOn([this] { return Prompt(); }, "a click on the page took the keyboard from the prompt");
  driver_->Then([this] {
    main_->CloseLoading();
    return true;
  });
  ThenKeyboardOn(FileDialog, "the file dialog has not got the keyboard back");
  ThenPress(Qt::Key_Escape);
  Run();
}

}  // namespace
}  // namespace velmox::dialogs
