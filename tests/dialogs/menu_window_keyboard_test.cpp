// The windows the main page's menus open, on the Qt backend (offscreen and
// on a bare X display), over the real main window against the emulated
// unit, with the platform's events: the keyboard on an edit of the page (a
// click into hp_freq), a menu opened by a click on its button and a click on
// its entry, and the window the entry opens closed each way a user closes
// it (Escape, Return on its confirm button, its close button, its Cancel,
// its own act). Once it is gone the keyboard is back on the edit with its
// text selected whole, and the move sent nothing to the unit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/wire.h"
#include "kit/edit.h"
#include "kit/menu.h"
#include "kit/qt/qt_window.h"
#include "model/shell_services.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/effect_fixture.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "ui/msg_wnd.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using testing::NativeOf;
using testing::ShownFileDialog;

// The page with every window the menus open and the program's own boxes,
// shown with the keyboard.
class MenuWindowKeyboard : public testing::QtMainWindow {
 protected:
  void SetUp() override {
    QtMainWindow::SetUp();
    use_boxes_.emplace(real_boxes_);
    main_ = &OpenConnected();
    main_->ShowWindow(true, true);
    ASSERT_TRUE(Await([&] { return QGuiApplication::focusWindow() == MainQWindow(); }))
        << "the main window never took the keyboard";
    SettlePastThrottles(*main_);
    Writes();
    driver_.emplace();
  }
  void TearDown() override {
    stop_closer_ = true;
    WaitFor([&] { return driver_->Done(); });
    driver_.reset();
    CloseEveryPopup();
    use_boxes_.reset();
    QtMainWindow::TearDown();
  }

  kit::CPaintManagerUI& Page() { return main_->GetPaintManager(); }
  QWindow* MainQWindow() { return NativeOf(main_->GetHWND()); }
  kit::CControlUI* Control(const char* name) { return Page().FindControl(name); }
  std::vector<std::string> Writes() { return testing::TakeWrites(unit_); }
  static QPoint CentreOf(kit::CControlUI& c) {
    if (kit::CPaintManagerUI* pm = c.GetManager()) pm->UpdateLayout();
    const kit::Rect r = c.GetPos();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Until `done`, with the window system's events read as well as the
  // program's messages.
  template <class F>
  static bool Await(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitFor(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        limit);
  }
  static bool AnyPopup() { return kit::IsAnyPopupOpen() || QApplication::activePopupWidget(); }
  void CloseEveryPopup() {
    for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i) {
      QApplication::activePopupWidget()->close();
      Pump();
    }
    kit::CMenuWnd::CloseAll();
    Pump();
  }
  // The menu of `control`, opened by a click on it: false when it did not
  // open.
  bool Open(const char* name) {
    kit::CControlUI* control = Control(name);
    if (!control || !control->IsVisible() || !control->IsEnabled()) return false;
    QTest::mouseClick(MainQWindow(), Qt::LeftButton, {}, CentreOf(*control));
    Pump();
    return kit::IsAnyPopupOpen() && main_->popup_menu();
  }
  // The leaf entries the menu of `control` shows enabled.
  std::vector<std::string> Items(const char* control) {
    std::vector<std::string> items;
    if (!Open(control)) return items;
    kit::CMenuWnd* menu = main_->popup_menu();
    if (kit::CMenuUI* root = menu->GetMenuUI()) {
      for (int i = 0; i < root->GetCount(); ++i) {
        auto* entry = dynamic_cast<kit::CMenuElementUI*>(root->GetItemAt(i));
        if (entry && entry->IsVisible() && entry->IsEnabled() && !entry->HasSubMenu())
          items.push_back(entry->GetName());
      }
    }
    QTest::keyClick(NativeOf(menu->GetHWND()), Qt::Key_Escape);
    Pump();
    CloseEveryPopup();
    return items;
  }
  // The native window of each shown window over the page (kit windows and
  // Qt's file dialog), with its name.
  std::vector<std::pair<QWindow*, std::string>> WindowsOverPage() {
    std::vector<std::pair<QWindow*, std::string>> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* kit_widget = dynamic_cast<kit::qt::KitWidget*>(w)) {
        kit::CWindowWnd* window = kit::CWindowWnd::FromHandle(kit_widget->hwnd());
        if (!window || window == main_ || window->IsPopup()) continue;
        found.emplace_back(w->windowHandle(), window->GetWindowClassName());
      } else if (w == ShownFileDialog()) {
        found.emplace_back(w->windowHandle(), "file dialog");
      }
    }
    return found;
  }

  ui::CMainWnd* main_ = nullptr;
  ui::SkinMsgBoxService real_boxes_;
  std::optional<model::ScopedMsgBoxService> use_boxes_;
  std::optional<ModalDriver> driver_;
  bool stop_closer_ = false;
  int patience_ = 0;
  std::vector<std::string> opened_;
  model::ScopedModelTableForTest model_{{testing::EveryWindowModel()}};
};

// The kit window drawn in `native`; none for another window (Qt's file
// dialog).
kit::WindowImplBase* KitWindowOf(QWindow* native) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* kit_widget = dynamic_cast<kit::qt::KitWidget*>(w);
    if (kit_widget && w->windowHandle() == native)
      return dynamic_cast<kit::WindowImplBase*>(kit::CWindowWnd::FromHandle(kit_widget->hwnd()));
  }
  return nullptr;
}

// How a window opened from a menu is closed.
enum class CloseWay { kEscape, kReturn, kCloseButton, kCancel, kOwnAct };

const char* NameOf(CloseWay way) {
  switch (way) {
    case CloseWay::kEscape:
      return "Escape";
    case CloseWay::kReturn:
      return "Return on its confirm button";
    case CloseWay::kCloseButton:
      return "its close button";
    case CloseWay::kCancel:
      return "its Cancel";
    case CloseWay::kOwnAct:
      return "its confirm button";
  }
  return "";
}

// The control of the window a close way works; none for Escape.
const char* ControlOf(CloseWay way) {
  switch (way) {
    case CloseWay::kReturn:
    case CloseWay::kOwnAct:
      return "confirm_btn";
    case CloseWay::kCloseButton:
      return "closebtn";
    case CloseWay::kCancel:
      return "cancel_btn";
    case CloseWay::kEscape:
      return nullptr;
  }
  return nullptr;
}

TEST_F(MenuWindowKeyboard, a_window_from_a_menu_gives_the_keyboard_back_to_the_edit_it_was_on) {
  kit::CControlUI* edit_control = Control("hp_freq");
  auto* edit = dynamic_cast<kit::CEditUI*>(edit_control);
  ASSERT_TRUE(edit && edit->IsVisible() && edit->IsEnabled()) << "the page shows no hp_freq";
  // What each row does, set before its menu opens.
  CloseWay way = CloseWay::kEscape;
  bool acted = false;        // the row's way was worked on the window it opened
  bool way_missing = false;  // that window has no control for the row's way
  // Every window over the page that has the keyboard: the first is closed
  // the row's way, a box any of them opens meanwhile with Escape.
  driver_->Then([&] {
    if (stop_closer_) return true;
    const auto windows = WindowsOverPage();
    if (windows.empty()) return false;
    const auto& [native, name] = windows.back();
    if (QGuiApplication::focusWindow() != native) return false;
    if (opened_.empty() || opened_.back() != name) opened_.push_back(name);
    if (++patience_ % 40 != 1) return false;
    kit::WindowImplBase* window = KitWindowOf(native);
    const char* control_name = ControlOf(way);
    kit::CControlUI* control =
        window && control_name ? window->GetPaintManager().FindControl(control_name) : nullptr;
    if (acted || !control_name || !control || !control->IsVisible() || !control->IsEnabled()) {
      way_missing = way_missing || (!acted && control_name);
      acted = true;
      if (QFileDialog* dialog = ShownFileDialog()) {
        dialog->reject();
      } else {
        QTest::keyClick(native, Qt::Key_Escape);
      }
      return false;
    }
    acted = true;
    if (way == CloseWay::kReturn) {
      // The user tabs to the confirm button and presses Return there.
      for (int tabs = 0; tabs < 60 && window->GetPaintManager().GetFocus() != control; ++tabs)
        QTest::keyClick(native, Qt::Key_Tab);
      QTest::keyClick(native, Qt::Key_Return);
    } else {
      QTest::mouseClick(native, Qt::LeftButton, {}, CentreOf(*control));
    }
    return false;
  });
  int rows = 0;
  std::vector<std::string> failures;
  for (const char* menu_control : {"btn_scene", "btn_option", "btn_advance"}) {
    for (const std::string& item : Items(menu_control)) {
      for (const CloseWay close_way : {CloseWay::kEscape, CloseWay::kReturn, CloseWay::kCloseButton,
                                       CloseWay::kCancel, CloseWay::kOwnAct}) {
        // The factory reset's own act resets the unit and reads it all
        // again: it is left out.
        const bool act = close_way == CloseWay::kReturn || close_way == CloseWay::kOwnAct;
        if (act && item == "option_item_reset_default") continue;
        const std::string row = std::string(menu_control) + " > " + item + ", " + NameOf(close_way);
        const auto fail = [&](const std::string& what) { failures.push_back(row + ": " + what); };
        // The user clicks into the edit, then on the menu's button and its
        // item.
        QTest::mouseClick(MainQWindow(), Qt::LeftButton, {}, CentreOf(*edit));
        Pump();
        if (Page().GetFocus() != edit) {
          fail("a click on hp_freq did not give it the keyboard");
          continue;
        }
        Settle(*main_);
        Writes();
        way = close_way;
        acted = false;
        way_missing = false;
        patience_ = 0;
        opened_.clear();
        if (!Open(menu_control)) {
          fail("the menu did not open");
          CloseEveryPopup();
          continue;
        }
        kit::CMenuWnd* menu = main_->popup_menu();
        QTest::mouseClick(NativeOf(menu->GetHWND()), Qt::LeftButton, {},
                          CentreOf(*menu->FindMenuElement(item)));
        // The item's act runs from here; the window it opens runs its own
        // loop, where the driver closes it.
        Pump();
        if (!Await(
                [&] {
                  return !AnyPopup() && WindowsOverPage().empty() &&
                         QGuiApplication::focusWindow() == MainQWindow();
                },
                std::chrono::seconds(10))) {
          QWindow* keyboard = QGuiApplication::focusWindow();
          fail("the page never had the keyboard back after " + ::testing::PrintToString(opened_) +
               ": keyboard on " + (keyboard ? keyboard->title().toStdString() : "nothing") +
               (AnyPopup() ? ", a popup open" : "") +
               (WindowsOverPage().empty() ? "" : ", a window over the page"));
        }
        if (opened_.empty()) break;  // an item that opens no window
        if (way_missing) continue;   // the window has no control for this way
        ++rows;
        if (Page().GetFocus() != edit) {
          fail("after " + ::testing::PrintToString(opened_) + " the keyboard is on " +
               (Page().GetFocus() ? Page().GetFocus()->GetName() : std::string("no control")) +
               ", not back on hp_freq");
        } else if (!edit->IsWholeTextSelected()) {
          fail("back on hp_freq, its text \"" + edit->GetText() + "\" is not selected whole");
        }
        // What the window's own act sends aside, the keyboard's move sent
        // nothing: not the edit's value, nor anything else after a close
        // that is no act.
        Settle(*main_);
        for (const std::string& write : Writes()) {
          const bool crossover =
              write.starts_with(std::to_string(static_cast<int>(emulator::Group::kDsp)) + "/" +
                                std::to_string(emulator::dsp::kFilterSet) + ":");
          if (!act) {
            fail("the unit took " + write + " after the window closed");
          } else if (crossover) {
            fail("the unit took the crossover's " + write + " as the keyboard came back");
          }
        }
      }
    }
  }
  stop_closer_ = true;
  EXPECT_GE(rows, 20) << "rows with a window closed";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures over " << rows << " rows:\n"
                                << ::testing::PrintToString(failures);
}

}  // namespace
}  // namespace velmox::dialogs
