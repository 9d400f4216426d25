// A seeded random walk over the boxes, on the Qt backend over the real main
// window: notices, questions, warnings, a choice, the busy prompt and the
// file dialog opened over whatever is on top, clicks on every window, and
// Return, Space, Escape and Tab typed to the window that has the keyboard
// while a box is open (the page's own keys and clicks open its menus and
// windows, which are other walks').
// After every step the keyboard is on the top window of the stack; Return
// and Space never carry out a warning's act unless the keyboard was first
// moved onto it; and once the walk closes everything, nothing is left open
// or disabled and the page has the keyboard. A failure prints its seed and
// its steps; VELMOX_WALK_SEED replays it (walk.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/session_messages.h"
#include "kit/file_dialog.h"
#include "kit/qt/qt_window.h"
#include "kit/window.h"
#include "model/shell_services.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "tests/dialogs/walk.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_wnd.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using testing::NativeOf;
using ui::CMainWnd;

// Driver ticks (5 ms apart at the least) a step waits for the keyboard to
// settle: far beyond what a window takes on a loaded machine.
constexpr int kPatience = 2000;

enum class Kind { kNotice, kQuestion, kWarning, kChoice, kBusy, kFile };
const char* const kKindNames[] = {"a notice", "a question",      "a warning",
                                  "a choice", "the busy prompt", "the file dialog"};

// One open window of the stack.
struct Stacked {
  Kind kind;
  kit::HWND hwnd{};           // a kit window (none for the file dialog)
  QWidget* dialog = nullptr;  // the file dialog
  bool closed = false;
  int result = -1;
  // The last key typed to it, and the control that had its keyboard then.
  std::string key;
  std::string focus_before_key;
};

// The shown kit windows' handles.
struct ByHandle {
  bool operator()(kit::HWND a, kit::HWND b) const { return a.id < b.id; }
};
using Handles = std::set<kit::HWND, ByHandle>;
Handles ShownKitWindows() {
  Handles out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* kit_widget = dynamic_cast<kit::qt::KitWidget*>(w); kit_widget && w->isVisible()) {
      out.insert(kit_widget->hwnd());
    }
  }
  return out;
}

// Whether `window` is `top` or a window of its own over it (the file
// dialog's drop-down list).
bool IsOrServes(QWindow* window, QWindow* top) {
  for (QWindow* w = window; w; w = w->transientParent()) {
    if (w == top) return true;
  }
  return false;
}

class BoxWalk : public testing::QtMainWindow {
 protected:
  // The top window of the stack, the page when nothing is open.
  QWindow* Top(CMainWnd& main) {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->closed) continue;
      if (it->dialog) return it->dialog->windowHandle();
      return NativeOf(it->hwnd);
    }
    return NativeOf(main.GetHWND());
  }
  Stacked* TopOpen() {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (!it->closed) return &*it;
    }
    return nullptr;
  }

  // Opens a box of `kind` over the top window; returns once it closed.
  void OpenBox(CMainWnd& main, Kind kind) {
    const kit::HWND owner = [&] {
      for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (!it->closed && !it->dialog) return it->hwnd;
      }
      return main.GetHWND();
    }();
    const Handles before = ShownKitWindows();
    stack_.push_back({kind});
    const std::size_t at = stack_.size() - 1;
    pending_ = {at, before};
    int result = -1;
    switch (kind) {
      case Kind::kNotice:
        result = ui::ShowMsgBox(owner, "${tips}", "${profile_save_ok}");
        break;
      case Kind::kQuestion:
        result = ui::ShowMsgBoxChoice(owner, "${tips}", "${reset_all_eq_tips}",
                                      {"${confirm}", "${cancel}", ""}, 2);
        break;
      case Kind::kWarning:
        result = ui::ShowWarningChoice(owner, "${tips}", "${reset_all_eq_tips}",
                                       {"${reset}", "${cancel}", ""}, 2);
        break;
      case Kind::kChoice:
        result = ui::ShowMsgCheckBoxWnd(owner, "${tips}", "${link_tips}",
                                        {"${copy_left_to_right}", "${copy_right_to_left}"});
        break;
      case Kind::kBusy:
        main.SendMessage(control::WM_SHOW_LOADING);
        break;
      case Kind::kFile: {
        kit::FileDialogOptions options{owner};
        options.title = "${tips}";
        // A folder of the walk's own: a key may press "Create New Folder".
        options.initial_dir = folder_.path().toStdString();
        result = kit::ShowFileDialog(options) ? 1 : 0;
        break;
      }
    }
    Stacked& done = stack_[at];
    done.closed = true;
    done.result = result;
    if (done.kind == Kind::kWarning && done.result == 1 &&
        (done.key == "Return" || done.key == "Space") && done.focus_before_key != "confirm_btn") {
      Fail(done.key + " carried out a warning's act with the keyboard on " +
           (done.focus_before_key.empty() ? std::string("nothing") : done.focus_before_key));
    }
  }

  // The window a box step opened, found once it shows.
  bool FindOpened() {
    if (!pending_) return true;
    Stacked& o = stack_[pending_->first];
    if (o.closed) {
      pending_.reset();
      return true;
    }
    if (o.kind == Kind::kFile) {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || dynamic_cast<kit::qt::KitWidget*>(modal)) return false;
      o.dialog = modal;
    } else {
      Handles now = ShownKitWindows();
      for (kit::HWND h : pending_->second) now.erase(h);
      if (now.empty()) return false;
      o.hwnd = *now.begin();
    }
    pending_.reset();
    return true;
  }

  void Fail(const std::string& what) {
    if (failure_.empty()) failure_ = walk_->Replay(what);
  }

  // One random step of the walk.
  void Step(CMainWnd& main) {
    testing::Walk& walk = *walk_;
    Stacked* top = TopOpen();
    const int kind = walk.Weighted({3, 5, 4});
    if (kind == 0 && stack_.size() < 40) {
      // Another box over the top window (the file dialog opens over kit
      // windows only; the busy prompt once at a time).
      std::vector<Kind> kinds = {Kind::kNotice, Kind::kQuestion, Kind::kWarning, Kind::kChoice};
      if (!main.is_loading_shown()) kinds.push_back(Kind::kBusy);
      if (!top || !top->dialog) kinds.push_back(Kind::kFile);
      const Kind k = walk.Pick(kinds);
      walk.Step(std::string("open ") + kKindNames[static_cast<int>(k)]);
      opens_.push_back(k);
      return;
    }
    if (kind == 1) {
      // Keys go to the boxes: the page's own keys open its menus and
      // windows, which are other walks'.
      if (!top) return walk.Step("press: no box is open");
      static const Qt::Key kKeys[] = {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Tab};
      static const char* const kNames[] = {"Return", "Space", "Escape", "Tab"};
      // Return is not typed to the file dialog: a name it refuses opens
      // Qt's own message box, whose loop does not run the walk's ticks.
      const int k = top->dialog ? walk.Pick(std::vector<int>{1, 2, 3}) : walk.Draw(0, 3);
      walk.Step(std::string("press ") + kNames[k]);
      if (top->hwnd) {
        auto* box = dynamic_cast<kit::WindowImplBase*>(kit::CWindowWnd::FromHandle(top->hwnd));
        kit::CControlUI* f = box ? box->GetPaintManager().GetFocus() : nullptr;
        top->key = kNames[k];
        top->focus_before_key = f ? f->GetName() : "";
      }
      if (QWindow* keyboard = QGuiApplication::focusWindow()) QTest::keyClick(keyboard, kKeys[k]);
      return;
    }
    // A click on a window of the stack, or on the page behind a box, at a
    // random spot (the page alone opens its own menus and windows, which
    // are other walks').
    if (!top) return walk.Step("click: no box is open");
    std::vector<kit::HWND> windows = {main.GetHWND()};
    for (const Stacked& o : stack_) {
      if (!o.closed && o.hwnd) windows.push_back(o.hwnd);
    }
    const kit::HWND h = walk.Pick(windows);
    kit::qt::KitWidget* w = kit::qt::WidgetOf(h);
    if (!w || !w->windowHandle()) return walk.Step("click: the window is gone");
    const QPoint at(walk.Draw(0, w->width() - 1), walk.Draw(0, w->height() - 1));
    auto* kw = dynamic_cast<kit::WindowImplBase*>(kit::CWindowWnd::FromHandle(h));
    const std::string what = "click " + std::string(kw ? kw->GetWindowClassName() : "?") + " at " +
                             std::to_string(at.x()) + "," + std::to_string(at.y());
    // A drop-down list the file dialog has open over that spot would take
    // the click and choose its entry (a folder that may not be there opens
    // Qt's own message box, whose loop does not run the walk's ticks).
    for (QWidget* popup : QApplication::topLevelWidgets()) {
      if (popup->isVisible() && popup->windowType() == Qt::Popup &&
          popup->geometry().contains(w->mapToGlobal(at))) {
        return walk.Step(what + " left out: a drop-down list lies there");
      }
    }
    walk.Step(what);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, at);
  }

  QTemporaryDir folder_;
  std::vector<Stacked> stack_;
  std::vector<Kind> opens_;  // boxes a step asked for, opened by the next tick
  std::optional<std::pair<std::size_t, Handles>> pending_;
  std::unique_ptr<testing::Walk> walk_;
  std::string failure_;
};

TEST_F(BoxWalk, the_keyboard_stays_on_the_top_window_and_nothing_is_left_open) {
  // Seeds 1, 2 and 9 each fail when the file dialog is left off its owner's
  // stack of modal windows.
  const testing::WalkPlan plan = testing::PlanWalk({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 60);
  CMainWnd& main = OpenConnected();
  ui::SkinMsgBoxService real_boxes;
  model::ScopedMsgBoxService use_boxes(real_boxes);
  for (const std::uint64_t seed : plan.seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    stack_.clear();
    opens_.clear();
    failure_.clear();
    walk_ = std::make_unique<testing::Walk>("box walk", seed);
    int steps = 0;
    int waited = 0;
    bool closing = false;
    bool done = false;
    ModalDriver driver;
    std::function<bool()> tick;
    tick = [&]() -> bool {
      QCoreApplication::processEvents();
      // A box a step asked for opens now: this step stays inside its loop
      // while the next ticks go on.
      if (!opens_.empty()) {
        const Kind k = opens_.front();
        opens_.erase(opens_.begin());
        driver.Then(tick);
        OpenBox(main, k);
        return true;
      }
      if (!FindOpened()) {
        if (++waited <= kPatience) return false;
        Fail("a box never showed");
        pending_.reset();
      }
      // The keyboard settles on the top window.
      if (!IsOrServes(QGuiApplication::focusWindow(), Top(main))) {
        if (++waited <= kPatience) return false;
        QWindow* f = QGuiApplication::focusWindow();
        Fail(std::string("the keyboard is on ") + (f ? f->title().toStdString() : "no window") +
             ", not on the top window");
      }
      waited = 0;
      if (!failure_.empty() || steps >= plan.steps) closing = true;
      if (closing) {
        // Everything closed, top first: the keyboard goes back down the
        // stack each time.
        Stacked* top = TopOpen();
        if (!top) {
          done = true;
          return true;
        }
        walk_->Step(std::string("close ") + kKindNames[static_cast<int>(top->kind)]);
        if (top->dialog) {
          top->dialog->close();
        } else if (top->kind == Kind::kBusy) {
          main.CloseLoading();
        } else if (top->hwnd) {
          kit::EndDialog(top->hwnd, 0);
        }
      } else {
        ++steps;
        Step(main);
      }
      driver.Then(tick);
      return true;
    };
    driver.Then(tick);
    while (!done) {
      Pump();
      QCoreApplication::processEvents();
    }
    if (!failure_.empty()) {
      ADD_FAILURE() << failure_;
      break;
    }
    // Nothing is left open or disabled; the page has the keyboard.
    EXPECT_FALSE(main.is_loading_shown());
    EXPECT_TRUE(ShownKitWindows() == Handles{main.GetHWND()}) << "a window is left open";
    EXPECT_TRUE(kit::qt::WidgetOf(main.GetHWND())->isEnabled());
    EXPECT_TRUE(WaitFor([&] {
      QCoreApplication::processEvents();
      return QGuiApplication::focusWindow() == NativeOf(main.GetHWND());
    })) << walk_->Replay("the page has no keyboard once everything closed");
  }
}

}  // namespace
}  // namespace velmox::dialogs
