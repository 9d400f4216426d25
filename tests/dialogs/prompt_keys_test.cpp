// Notices and prompts on the Qt backend over the real main window, with keys
// as the platform delivers them: to whichever window has the keyboard. Each
// notice and prompt takes the keyboard as it is shown; Enter presses its
// default button, Space the button that has the focus, Escape its cancel; a
// warning (a question before what cannot be undone) opens on Cancel, so
// neither Enter nor Space at open carries out its act;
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
#include "model/shell_services.h"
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
      {"a warning, Enter", "msgwnd", Warning, {Qt::Key_Return}, 0},
      {"a warning, Space", "msgwnd", Warning, {Qt::Key_Space}, 0},
      {"a warning, Tab to its act and Enter", "msgwnd", Warning, {Qt::Key_Tab, Qt::Key_Return}, 1},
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

// Every destructive confirmation of the program, as it asks it: Enter and
// Space at open answer Cancel, and the act takes Tab to it first (the first
// act after Cancel). Questions that destroy nothing keep Enter on confirm.
TEST_F(PromptKeys, every_warning_cancels_on_enter_and_space_at_open) {
  CMainWnd& main = OpenConnected();
  struct Asked {
    const char* what;
    const char* title;
    const char* text;
    ui::ButtonTexts buttons;
    int count;
    int confirm_width;
    int act_after_tab;  // what Tab and Enter answer
  };
  const Asked warnings[] = {
      {"factory reset",
       "${factory_reset_title}",
       "${factory_default_tips}",
       {"${reset}", "${cancel}", ""},
       2,
       0,
       1},
      {"scene load", "${tips}", "${load_scene_tips1}", {"${load}", "${cancel}", ""}, 2, 0, 1},
      {"scene overwrite",
       "${tips}",
       "${save_scene_overwrite}",
       {"${overwrite}", "${cancel}", ""},
       2,
       0,
       1},
      {"Remove password",
       "${auth_password}",
       "${auth_confirm_forget_device}",
       {"${auth_forget_password}", "${cancel}", ""},
       2,
       0,
       1},
      {"output reset",
       "${reset_output}",
       "${empty_output_tips}",
       {"${default}", "${cancel}", "${emptied}"},
       3,
       0,
       2},
      {"forced Update",
       "${fw_force_title}",
       "${update_tips}",
       {"${fw_update_btn}", "${cancel}", ""},
       2,
       0,
       1},
      {"Update and load defaults",
       "${a2b_switch_confirm_title}",
       "${a2b_switch_confirm_body}",
       {"${a2b_upgrade_and_load_default}", "${cancel}", ""},
       2,
       150,
       1},
      {"EQ reset", "${tips}", "${reset_all_eq_tips}", {"${reset}", "${cancel}", ""}, 2, 0, 1},
      {"factory EQ restore",
       "${tips}",
       "${restore_all_factory_eq_tips}",
       {"${restore}", "${cancel}", ""},
       2,
       0,
       1},
      {"mixer reset",
       "${tips}",
       "${reset_input_mixer_confirm}",
       {"${reset}", "${cancel}", ""},
       2,
       0,
       1},
      {"automatic channel settings restore",
       "${tips}",
       "${restore_cs_auto}",
       {"${restore}", "${cancel}", ""},
       2,
       0,
       1},
      {"a command that resets the unit",
       "${tips}",
       "${mcu_cmd_debug_danger}",
       {"${mcu_cmd_debug_send}", "${cancel}", ""},
       2,
       0,
       1},
  };
  const struct {
    const char* what;
    std::vector<Qt::Key> keys;
  } presses[] = {
      {"Enter", {Qt::Key_Return}},
      {"keypad Enter", {Qt::Key_Enter}},
      {"Space", {Qt::Key_Space}},
      {"Tab to the act, then Enter", {Qt::Key_Tab, Qt::Key_Return}},
  };
  for (const Asked& w : warnings) {
    for (const auto& press : presses) {
      SCOPED_TRACE(std::string(w.what) + ", " + press.what);
      const PromptCase c{w.what, "msgwnd",
                         [&w](CMainWnd& m) {
                           return ui::ShowWarningChoice(m.GetHWND(), w.title, w.text, w.buttons,
                                                        w.count, w.confirm_width);
                         },
                         press.keys, press.keys.size() > 1 ? w.act_after_tab : 0};
      EXPECT_EQ(Run(main, c), c.result);
    }
  }
}

// The factory reset from the option menu: one Enter as the warning opens
// leaves the unit as it was (a reset unit drops off and comes back on a new
// node, its recovery under way).
TEST_F(PromptKeys, enter_at_the_factory_reset_warning_leaves_the_unit_untouched) {
  CMainWnd& main = OpenConnected();
  ui::SkinMsgBoxService real_boxes;  // the boxes the user sees, not recorded ones
  model::ScopedMsgBoxService use_boxes(real_boxes);
  control::EqualizerManager& manager = main.manager();
  const std::string path = bus_.PathOf(unit_);
  const PromptCase c{"factory reset",
                     "msgwnd",
                     [](CMainWnd& m) {
                       m.OnMenuItem("option_item_reset_default", "", 0);
                       return 0;
                     },
                     {Qt::Key_Return},
                     0};
  EXPECT_EQ(Run(main, c), 0);
  Settle(main);
  EXPECT_FALSE(manager.IsFactoryResetRecoveryActive());
  EXPECT_FALSE(manager.IsFactoryResetRecoveryPending());
  EXPECT_EQ(bus_.PathOf(unit_), path);
  EXPECT_FALSE(main.is_loading_shown());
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
