// Stacks of modal boxes over a page, worked as a user and the program work
// them: boxes open over the page or over the box on top (a notice over a
// busy prompt, a question over a dialog), the user clicks anywhere on any of
// the windows, and boxes whose work has ended close, on top or under
// another. After every step the keyboard is on the top of the stack (the
// box opened last of those still open, the page when none is), a click on a
// window under it reaches none of its controls, and once every box has gone
// the page takes input again. Seeded random walks.
//
// On the offscreen platform a click goes to the window it was aimed at, and
// that window is then activated, as a click-to-focus window manager does.
// On an X server (the same program, run by hand under run_under_xvfb.sh) the click goes
// through the server's XTEST input and lands on whatever is on top at that
// point, which is then activated; and the top box must also be the window
// the server shows there.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kit/qt/qt_backend.h"
#include "qt_test_support.h"
#include "x_server_input.h"

namespace velmox::kit::qt {
namespace {

using testing::RunUntil;
using testing::Settle;
using testing::TestWindow;

constexpr char kPageLayout[] = R"(<Window size="420,320">
  <VerticalLayout bkcolor="#FF303030">
    <Button name="pagebtn" height="40" bkcolor="#FF808080" text="Page"/>
    <Control/>
  </VerticalLayout>
</Window>)";

constexpr char kBoxLayout[] = R"(<Window size="170,110">
  <VerticalLayout bkcolor="#FFDDDDDD">
    <Button name="boxbtn" height="50" bkcolor="#FF4080C0" text="OK"/>
    <Control/>
  </VerticalLayout>
</Window>)";

struct Box {
  std::unique_ptr<TestWindow> window = std::make_unique<TestWindow>(kBoxLayout);
  HWND owner;
  bool open = false;     // opened, and not yet told to close
  bool running = false;  // its modal loop has not returned yet
};

class ModalStackWalk {
 public:
  explicit ModalStackWalk(unsigned seed) : random_(seed) {}

  // Runs `steps` random steps; false at the first one after which the rule
  // did not hold (`failure` says which and why).
  bool Run(int steps) {
    if (!page_.Create({}, "page", WS_POPUP | WS_VISIBLE, 0, 20, 20, 420, 320))
      return Fail("the page could not be made");
    if (QWindow* w = page_.widget()->windowHandle(); !QTest::qWaitForWindowExposed(w, 5000))
      return Fail("the page never showed");
    page_.widget()->activateWindow();
    Settle();
    driver_.on_message = [this](UINT) { Step(); };
    steps_left_ = steps;
    driver_.CreateHidden();
    driver_.PostMessage(WM_USER + 1);
    // The loops of the boxes still open unwind once the walk has ended.
    RunUntil([this] {
      return finished_ &&
             std::none_of(boxes_.begin(), boxes_.end(), [](const Box& b) { return b.running; });
    }, 600000);
    Settle();
    if (failure.empty()) {
      if (!page_.GetNativeWindow()->IsEnabled()) return Fail("the page stays disabled");
      if (!KeyboardOn(page_)) return Fail("the page has not got the keyboard back");
    }
    page_.DestroyWindow();
    driver_.DestroyWindow();
    Settle();
    return failure.empty();
  }

  std::string failure;
  std::vector<std::string> trail;

 private:
  class Driver : public TestWindow {
   public:
    Driver() : TestWindow(R"(<Window size="10,10"><Control/></Window>)") {}
    void CreateHidden() { Create({}, "driver", WS_POPUP, WS_EX_TOOLWINDOW); }
  };

  bool Fail(std::string why) {
    if (failure.empty()) failure = why;
    Finish();
    return false;
  }

  // Ends the walk: every box still open closes.
  void Finish() {
    finished_ = true;
    for (auto& box : boxes_) {
      if (std::exchange(box.open, false)) box.window->Close(0);
    }
  }

  std::vector<Box*> OpenBoxes() {
    std::vector<Box*> open;
    for (auto& box : boxes_) {
      if (box.open) open.push_back(&box);
    }
    return open;
  }

  // The top of the stack as the user sees it: the box opened last of those
  // still open, the page when none is.
  TestWindow& Top() {
    for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) {
      if (it->open) return *it->window;
    }
    return page_;
  }

  static bool KeyboardOn(TestWindow& w) {
    return w.widget() && QGuiApplication::focusWindow() == w.widget()->windowHandle();
  }

  // The window a point of the screen shows (on X, the server's stacking).
  static bool SeenOnTop(TestWindow& w) {
    if (!testing::XConnection()) return true;
    const QPoint centre = w.widget()->mapToGlobal(w.widget()->rect().center());
    return QGuiApplication::topLevelAt(centre) == w.widget()->windowHandle();
  }

  // Checks the rule after a step, once what the step set going has run.
  bool Check() {
    TestWindow& top = Top();
    Settle();
    if (!RunUntil([&] { return KeyboardOn(top) && SeenOnTop(top); }, 3000)) {
      QWindow* focus = QGuiApplication::focusWindow();
      std::string holder = "no window";
      if (focus == page_.widget()->windowHandle()) holder = "the page";
      for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if (boxes_[i].window->widget() && focus == boxes_[i].window->widget()->windowHandle())
          holder = "box " + std::to_string(i);
      }
      std::string expected = "the page";
      for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if (boxes_[i].window.get() == &top) expected = "box " + std::to_string(i);
      }
      return Fail(std::string(KeyboardOn(top) ? "the top is not seen on top"
                                              : "the keyboard is on " + holder) +
                  " (the top is " + expected + ") after: " + trail.back());
    }
    // A click on a window under the top reached none of its controls.
    for (auto& box : boxes_) {
      if (box.window.get() != &top && box.window->Noted("click:boxbtn"))
        return Fail("a box under the top took a click after: " + trail.back());
    }
    if (&top != &page_ && page_.Noted("click:pagebtn"))
      return Fail("the page under a box took a click after: " + trail.back());
    return true;
  }

  void Click(TestWindow& w, const char* name) {
    std::uniform_int_distribution<int> on_button(0, 1);
    KitWidget* widget = w.widget();
    const QRect area = widget->rect();
    QPoint at = on_button(random_) ? w.CentreOf(name)
                                   : QPoint(std::uniform_int_distribution<int>(2, area.width() - 3)(random_),
                                            std::uniform_int_distribution<int>(2, area.height() - 3)(random_));
    if (testing::XConnection()) {
      // Through the server, to whatever is on top there; the display runs
      // no window manager, so its click-to-focus is played here.
      const QPoint global = widget->mapToGlobal(at);
      testing::ClickThroughTheServer(global);
      if (QWindow* clicked = QGuiApplication::topLevelAt(global)) clicked->requestActivate();
    } else {
      QTest::mouseClick(widget, Qt::LeftButton, {}, at);
      widget->activateWindow();  // the window manager's click-to-focus
    }
  }

  void Step() {
    if (finished_) return;
    if (!trail.empty() && !Check()) return;
    if (steps_left_-- <= 0) {
      Finish();
      return;
    }
    for (auto& box : boxes_) box.window->notes.clear();
    page_.notes.clear();
    std::vector<Box*> open = OpenBoxes();
    std::uniform_int_distribution<int> pick(0, 9);
    const int roll = pick(random_);
    if (open.size() < 4 && (open.empty() || roll < 3)) {
      // A box opens, over the page or over the box on top.
      const bool over_top = !open.empty() && std::uniform_int_distribution<int>(0, 1)(random_);
      Box& box = boxes_.emplace_back();
      const std::size_t index = boxes_.size() - 1;
      box.owner = over_top ? Top().GetHWND() : page_.GetHWND();
      const int shift = 30 * static_cast<int>(open.size());
      if (!box.window->Create(box.owner, "box", WS_POPUP, WS_EX_TOOLWINDOW, 60 + shift,
                              80 + shift, 170, 110))
        return void(Fail("a box could not be made"));
      trail.push_back("box " + std::to_string(index) + " opened over " +
                      (over_top ? "the top" : "the page"));
      box.open = true;
      box.running = true;
      driver_.PostMessage(WM_USER + 1);  // the walk goes on inside the box's loop
      box.window->ShowModal();
      boxes_[index].running = false;
      return;
    }
    if (!open.empty() && roll < 6) {
      // A box whose work has ended closes: one that no open box is over.
      std::vector<Box*> closable;
      for (Box* box : open) {
        const bool under_another = std::any_of(open.begin(), open.end(), [&](Box* other) {
          return other->owner == box->window->GetHWND();
        });
        if (!under_another) closable.push_back(box);
      }
      Box* box = closable[std::uniform_int_distribution<std::size_t>(0, closable.size() - 1)(random_)];
      trail.push_back("box " + std::to_string(box - boxes_.data()) + " closed" +
                      (&Top() == box->window.get() ? " (the top)" : " (under the top)"));
      box->open = false;
      box->window->Close(0);
      driver_.PostMessage(WM_USER + 1);
      return;
    }
    // A click anywhere on any window.
    std::uniform_int_distribution<std::size_t> which(0, open.size());
    const std::size_t target = which(random_);
    if (target == open.size()) {
      trail.push_back("a click on the page");
      Click(page_, "pagebtn");
    } else {
      trail.push_back("a click on box " + std::to_string(open[target] - boxes_.data()));
      Click(*open[target]->window, "boxbtn");
    }
    driver_.PostMessage(WM_USER + 1);
  }

  std::mt19937 random_;
  TestWindow page_{kPageLayout};
  Driver driver_;
  // Reserved ahead: the walk keeps pointers into it while boxes open.
  std::vector<Box> boxes_ = [] {
    std::vector<Box> v;
    v.reserve(4096);
    return v;
  }();
  int steps_left_ = 0;
  bool finished_ = false;
};

TEST(ModalStack, TheKeyboardIsAlwaysOnTheTopOfTheStack) {
  testing::EnsureBackend();
  const bool on_x = testing::XConnection() != nullptr;
  const int walks = on_x ? 6 : 40;
  for (int walk = 0; walk < walks; ++walk) {
    const unsigned seed = 7300u + static_cast<unsigned>(walk);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ModalStackWalk stack(seed);
    const bool held = stack.Run(on_x ? 30 : 60);
    std::string steps;
    for (const std::string& s : stack.trail) steps += "\n  " + s;
    ASSERT_TRUE(held) << stack.failure << "\nsteps:" << steps;
    // Every step ran (a walk that stopped early proves nothing).
    ASSERT_EQ(stack.trail.size(), static_cast<std::size_t>(on_x ? 30 : 60)) << steps;
  }
}

}  // namespace
}  // namespace velmox::kit::qt
