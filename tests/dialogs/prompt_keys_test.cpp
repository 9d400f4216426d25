// Notices and prompts on the Qt backend over the real main window, with keys
// as the platform delivers them: to whichever window has the keyboard. Each
// notice and prompt takes the keyboard as it is shown; Enter presses its
// default button, Space the button that has the focus, Escape its cancel;
// and a notice keeps the keyboard when the desktop hands the activation back
// to the page behind it, as a window manager does when a menu or a file
// dialog closes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "kit/qt/qt_window.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_link_sel_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/name_msg_wnd.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using ui::CMainWnd;

// Driver ticks (5 ms apart at the least) before a step gives up waiting: far
// beyond what a prompt takes on a loaded machine.
constexpr int kPatience = 2000;

// The native window of the open prompt titled `title`, or null.
QWindow* PromptWindow(const std::string& title) {
  auto* prompt = ModalDriver::Window(title);
  kit::qt::KitWidget* widget = prompt ? kit::qt::WidgetOf(prompt->GetHWND()) : nullptr;
  return widget ? widget->windowHandle() : nullptr;
}

struct PromptCase {
  const char* what;
  const char* title;  // the prompt's window title
  std::function<int(CMainWnd&)> open;
  std::vector<Qt::Key> keys;
  int result;
};

class PromptKeys : public testing::QtMainWindow {
 protected:
  // Opens the prompt of `c` over the main window; once it has the keyboard,
  // types its keys into the window that has the keyboard, then, with
  // `give_back`, first hands the activation back to the main window. What
  // the prompt returned; -1 when it did not end by the keys (it is then
  // closed by its close button).
  int Run(CMainWnd& main, const PromptCase& c, bool give_back = false) {
    const std::string title = c.title;
    bool had_keyboard = false;
    bool ended_by_keys = true;
    int waited = 0;
    ModalDriver driver;
    driver.Then([&] {
      QWindow* prompt = PromptWindow(title);
      if (!prompt) return false;
      had_keyboard = QGuiApplication::focusWindow() == prompt;
      return had_keyboard || ++waited > kPatience;
    });
    if (give_back) {
      driver.Then([&] {
        kit::qt::WidgetOf(main.GetHWND())->activateWindow();
        waited = 0;
        return true;
      });
      driver.Then([&] {
        return QGuiApplication::focusWindow() == PromptWindow(title) || ++waited > kPatience;
      });
    }
    driver.Then([&] {
      for (Qt::Key key : c.keys) {
        if (QWindow* keyboard = QGuiApplication::focusWindow()) QTest::keyClick(keyboard, key);
      }
      waited = 0;
      return true;
    });
    driver.Then([&] {
      if (!ModalDriver::Window(title)) return true;
      if (++waited <= kPatience) return false;
      ended_by_keys = false;
      return ModalDriver::ClickIn(title, "closebtn");
    });
    // The prompt's loop ends when the prompt does; the last step (the
    // close button for a prompt the keys did not end) is then left unrun.
    const int result = c.open(main);
    EXPECT_TRUE(had_keyboard) << c.what << ": no keyboard as it was shown";
    return ended_by_keys ? result : -1;
  }
};

int Notice(CMainWnd& main) {
  return ui::ShowMsgBox(main.GetHWND(), "${tips}", "${profile_save_ok}");
}

int Question(CMainWnd& main) {
  return ui::ShowMsgBoxChoice(main.GetHWND(), "${tips}", "${reset_all_eq_tips}",
                              {"${confirm}", "${cancel}", ""}, 2);
}

int Warning(CMainWnd& main) {
  return ui::ShowWarningChoice(main.GetHWND(), "${tips}", "${reset_all_eq_tips}",
                               {"${reset}", "${cancel}", ""}, 2);
}

int Choice(CMainWnd& main) {
  return ui::ShowMsgCheckBoxWnd(main.GetHWND(), "${tips}", "${link_tips}",
                                {"${copy_left_to_right}", "${copy_right_to_left}"});
}

int LinkPairs(CMainWnd& main) {
  std::vector<ui::LinkPair> pairs;
  return ui::ShowLinkSelWnd(main.GetHWND(), main.manager().profile(), pairs);
}

int Name(CMainWnd& main) {
  std::u16string name(16, u'\0');
  return static_cast<int>(
      ui::RunNameMsgWnd(main.GetHWND(), std::span<char16_t>(name.data(), name.size())));
}

TEST_F(PromptKeys, every_notice_and_prompt_answers_enter_space_and_escape) {
  CMainWnd& main = OpenConnected();

  const PromptCase cases[] = {
      {"a notice, Enter", "msgwnd", Notice, {Qt::Key_Return}, 1},
      {"a notice, Space", "msgwnd", Notice, {Qt::Key_Space}, 1},
      {"a notice, Escape", "msgwnd", Notice, {Qt::Key_Escape}, 0},
      {"a question, Enter", "msgwnd", Question, {Qt::Key_Return}, 1},
      {"a question, Escape", "msgwnd", Question, {Qt::Key_Escape}, 0},
      {"a warning, Enter", "msgwnd", Warning, {Qt::Key_Return}, 1},
      {"a warning, Escape", "msgwnd", Warning, {Qt::Key_Escape}, 0},
      // The first choice has the focus: Space takes it, Enter confirms.
      {"two choices, Space and Enter", "msgcbwnd", Choice, {Qt::Key_Space, Qt::Key_Return}, 1},
      {"two choices, Escape", "msgcbwnd", Choice, {Qt::Key_Escape}, 0},
      {"link pairs, Enter", "msgcbwnd", LinkPairs, {Qt::Key_Return}, 1},
      {"link pairs, Escape", "msgcbwnd", LinkPairs, {Qt::Key_Escape}, 0},
      {"a name, typed and Enter",
       "namemsgwnd",
       Name,
       {Qt::Key_S, Qt::Key_U, Qt::Key_B, Qt::Key_Return},
       1},
      {"a name, Escape", "namemsgwnd", Name, {Qt::Key_Escape}, 0},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(main, c), c.result);
  }
}

TEST_F(PromptKeys, a_notice_keeps_the_keyboard_when_the_page_behind_it_is_activated) {
  CMainWnd& main = OpenConnected();
  const PromptCase cases[] = {
      {"a notice, Escape", "msgwnd", Notice, {Qt::Key_Escape}, 0},
      {"a question, Enter", "msgwnd", Question, {Qt::Key_Return}, 1},
      {"a name, typed and Enter", "namemsgwnd", Name, {Qt::Key_A, Qt::Key_Return}, 1},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(main, c, /*give_back=*/true), c.result);
  }
  // The page takes the keyboard again once the prompt has gone (the
  // platform's activation comes with Qt's own events).
  EXPECT_TRUE(WaitFor([&] {
    QCoreApplication::processEvents();
    return QGuiApplication::focusWindow() == kit::qt::WidgetOf(main.GetHWND())->windowHandle();
  }));
}

}  // namespace
}  // namespace velmox::dialogs
