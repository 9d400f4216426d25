// The button that has the keyboard in a prompt shows it, on the Qt backend
// over the real main window: from the moment the prompt opens, and after
// every Tab, exactly that button's edge is drawn in its focus colour; Tab
// goes round the prompt's own buttons only (the title bar's close button is
// the mouse's and Escape's), so every Tab changes what the prompt shows.
// The output reset keeps its two acts together and Cancel apart.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "kit/qt/qt_window.h"
#include "model/shell_services.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "ui/msg_wnd.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using ui::CMainWnd;

// Driver ticks (5 ms apart at the least) before a step gives up waiting.
constexpr int kPatience = 2000;

QImage ShownPixels(kit::HWND hwnd) {
  kit::qt::KitWidget* widget = kit::qt::WidgetOf(hwnd);
  if (!widget || !widget->windowHandle() || !widget->windowHandle()->screen()) return {};
  return widget->windowHandle()->screen()->grabWindow(widget->winId()).toImage();
}

constexpr const char* kButtons[] = {"closebtn", "cancel_btn", "third_btn", "confirm_btn"};

// The one shown button whose top edge is drawn in its own focus colour, ""
// when none is, "several" when more than one is.
std::string RingedButton(kit::WindowImplBase& box) {
  const QImage image = ShownPixels(box.GetHWND());
  if (image.isNull()) return "";
  std::string ringed;
  for (const char* name : kButtons) {
    kit::CControlUI* button = box.GetPaintManager().FindControl(name);
    if (!button || !button->IsVisible() || button->GetFocusBorderColor() == 0) continue;
    const kit::Rect r = button->GetPos();
    const QRgb edge = image.pixel((r.left + r.right) / 2, r.top) & 0xFFFFFFu;
    if (edge != (button->GetFocusBorderColor() & 0xFFFFFFu)) continue;
    ringed = ringed.empty() ? name : "several";
  }
  return ringed;
}

struct Box {
  const char* what;
  std::function<int(CMainWnd&)> open;
  std::vector<std::string> ring;  // where the keyboard is at open, then after each Tab
};

class PromptFocus : public testing::QtMainWindow {
 protected:
  // The buttons the ring was seen on, at open and after each Tab.
  std::vector<std::string> FollowTabs(CMainWnd& main, const Box& b) {
    std::vector<std::string> seen;
    int waited = 0;
    ModalDriver driver;
    driver.Then([&] {
      auto* box = ModalDriver::Window("msgwnd");
      if (box && QGuiApplication::focusWindow() &&
          QGuiApplication::focusWindow() == kit::qt::WidgetOf(box->GetHWND())->windowHandle()) {
        kit::CControlUI* focus = box->GetPaintManager().GetFocus();
        const std::string expected = focus ? focus->GetName() : "";
        // Drawn once its paint is out: waits for the picture, not for time.
        const std::string ringed = RingedButton(*box);
        if (!ringed.empty() && ringed == expected) {
          seen.push_back(ringed);
          waited = 0;
          if (seen.size() == b.ring.size()) {
            QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
            return true;
          }
          QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Tab);
          return false;
        }
      }
      if (++waited <= kPatience) return false;
      seen.push_back("no ring");
      ModalDriver::ClickIn("msgwnd", "closebtn");
      return true;
    });
    b.open(main);
    return seen;
  }
};

TEST_F(PromptFocus, the_button_with_the_keyboard_shows_a_ring_at_open_and_after_every_tab) {
  CMainWnd& main = OpenConnected();
  const Box boxes[] = {
      {"a question",
       [](CMainWnd& m) {
         return ui::ShowMsgBoxChoice(m.GetHWND(), "${tips}", "${lock_output_tips}",
                                     {"${confirm}", "${cancel}", ""}, 2);
       },
       {"confirm_btn", "cancel_btn", "confirm_btn"}},
      {"a warning",
       [](CMainWnd& m) {
         return ui::ShowWarningChoice(m.GetHWND(), "${factory_reset_title}",
                                      "${factory_default_tips}", {"${reset}", "${cancel}", ""}, 2);
       },
       {"cancel_btn", "confirm_btn", "cancel_btn"}},
      {"the output reset",
       [](CMainWnd& m) {
         return ui::ShowWarningChoice(m.GetHWND(), "${reset_output}", "${empty_output_tips}",
                                      {"${default}", "${cancel}", "${emptied}"}, 3);
       },
       {"cancel_btn", "third_btn", "confirm_btn", "cancel_btn"}},
      {"a notice, its one button",
       [](CMainWnd& m) {
         return ui::ShowMsgBoxChoice(m.GetHWND(), "${tips}", "${profile_save_ok}",
                                     {"${confirm}", "", ""}, 1);
       },
       {"confirm_btn", "confirm_btn"}},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(FollowTabs(main, b), b.ring);
  }
}

TEST_F(PromptFocus, the_output_reset_keeps_its_acts_together_and_cancel_apart) {
  CMainWnd& main = OpenConnected();
  kit::Rect cancel, clear, by_default;
  ModalDriver driver;
  driver.Then([&] {
    auto* box = ModalDriver::Window("msgwnd");
    if (!box) return false;
    kit::CPaintManagerUI& pm = box->GetPaintManager();
    pm.UpdateLayout();
    cancel = pm.FindControl("cancel_btn")->GetPos();
    clear = pm.FindControl("third_btn")->GetPos();
    by_default = pm.FindControl("confirm_btn")->GetPos();
    return ModalDriver::ClickIn("msgwnd", "cancel_btn");
  });
  EXPECT_EQ(ui::ShowWarningChoice(main.GetHWND(), "${reset_output}", "${empty_output_tips}",
                                  {"${default}", "${cancel}", "${emptied}"}, 3),
            0);
  // Cancel, then "Clear" beside "Default" (the primary, rightmost), with
  // more room between Cancel and the acts than between the acts.
  EXPECT_LT(cancel.right, clear.left);
  EXPECT_LT(clear.right, by_default.left);
  EXPECT_GT(clear.left - cancel.right, by_default.left - clear.right);
}

// The warnings the page asks, as its button and its option menu ask them:
// each box is titled by its subject, not "Notice".
TEST_F(PromptFocus, the_page_titles_its_warnings_by_their_subject) {
  CMainWnd& main = OpenConnected();
  ui::SkinMsgBoxService real_boxes;  // the boxes the user sees, not recorded ones
  model::ScopedMsgBoxService use_boxes(real_boxes);
  const auto click = [](const char* name) {
    return [name](CMainWnd& m) {
      kit::CControlUI* button = m.GetPaintManager().FindControl(name);
      ASSERT_NE(button, nullptr);
      m.GetPaintManager().UpdateLayout();
      const kit::Point at = kit::testing::Centre(*button);
      QTest::mouseClick(kit::qt::WidgetOf(m.GetHWND()), Qt::LeftButton, {}, QPoint(at.x, at.y));
    };
  };
  const struct {
    const char* what;
    std::function<void(CMainWnd&)> ask;
    const char* title;
  } asked[] = {
      {"factory reset", [](CMainWnd& m) { m.OnMenuItem("option_item_reset_default", "", 0); },
       "${factory_reset_title}"},
      {"output reset", click("btn_reset_output"), "${reset_output}"},
  };
  for (const auto& a : asked) {
    SCOPED_TRACE(a.what);
    std::string title = "(not asked)";
    int waited = 0;
    ModalDriver driver;
    driver.Then([&] {
      auto* box = ModalDriver::Window("msgwnd");
      kit::CControlUI* shown = box ? box->GetPaintManager().FindControl("MessageTitle") : nullptr;
      if (!shown) {
        // Not asked: the step gives up, and the title says so.
        return ++waited > kPatience;
      }
      title = shown->GetText();
      return ModalDriver::ClickIn("msgwnd", "closebtn");  // answers nothing
    });
    a.ask(main);
    EXPECT_EQ(title, a.title);
    Settle(main);
  }
}

}  // namespace
}  // namespace velmox::dialogs
