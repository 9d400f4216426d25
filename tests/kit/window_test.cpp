// The window base: skin loading, dispatch order, message maps, virtual
// windows, modal loops and window look-up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/button.h"
#include "kit/container.h"
#include "kit/edit.h"
#include "kit_test_support.h"
#include "platform/clock.h"

namespace velmox::kit {
namespace {

using testing::TestWindow;

// Shared by most tests below, which rely on its names: "closebtn" gets the window's own closing
// behaviour, while "confirm_btn" only notifies. The two options share group "g", so selecting one
// clears the other.
constexpr char kDialog[] = R"(<Window size="300,200">
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30">
      <Label name="title" text="${tips}"/>
      <Button name="closebtn" width="30"/>
    </HorizontalLayout>
    <Edit name="value_edit" height="24"/>
    <Option name="opt_a" group="g" height="20"/>
    <Option name="opt_b" group="g" height="20"/>
    <Button name="confirm_btn" height="30"/>
  </VerticalLayout>
</Window>)";

TEST(KitWindow, CreateBuildsTheSkinTreeAndSizesTheWindow) {
  TestWindow w(kDialog);
  ASSERT_TRUE(w.CreateHidden());
  ASSERT_TRUE(w.IsSkinLoaded());
  auto& pm = w.GetPaintManager();
  // The root control is the outermost layout inside the Window element, not the Window element
  // itself.
  EXPECT_EQ(pm.GetRoot(), pm.FindControl("root"));
  for (const char* name : {"title", "closebtn", "value_edit", "opt_a", "opt_b", "confirm_btn"}) {
    EXPECT_NE(pm.FindControl(name), nullptr) << name;
  }
  EXPECT_EQ(pm.FindControl("missing"), nullptr);
  EXPECT_NE(pm.FindControlAs<CEditUI>("value_edit"), nullptr);
  // The typed look-up gives null for a control of another type as well as for an unknown name, so
  // one null check covers both.
  EXPECT_EQ(pm.FindControlAs<CEditUI>("confirm_btn"), nullptr);
  // The test passes no size: 300 x 200 comes from the size attribute of the layout's Window
  // element.
  EXPECT_EQ(w.GetWindowRect().Width(), 300);
  EXPECT_EQ(w.GetWindowRect().Height(), 200);
  EXPECT_EQ(w.GetWindowText(), "testwnd");
}

TEST(KitWindow, MissingSkinLeavesTheWindowWithoutControls) {
  TestWindow w("XML_NOT_IN_THE_RESOURCE_LIST");
  // A missing skin does not make creation fail, so a caller that needs the controls has to ask
  // IsSkinLoaded as well.
  ASSERT_TRUE(w.CreateHidden());
  EXPECT_FALSE(w.IsSkinLoaded());
  EXPECT_EQ(w.GetPaintManager().FindControl("closebtn"), nullptr);
}

// Records which stage saw each message.
class OrderWindow : public TestWindow {
 public:
  OrderWindow() : TestWindow(kDialog) {}
  // Returning without calling the base ends the dispatch here, before any later stage sees the
  // message. Only the three message kinds under test are recorded, so other traffic does not
  // disturb the exact traces compared below.
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_USER + 7 || uMsg == WM_KEYDOWN || uMsg == WM_TIMER)
      trace.push_back("HandleMessage");
    if (uMsg == WM_USER + 7 && wParam == 1) return 11;  // answered first
    return TestWindow::HandleMessage(uMsg, wParam, lParam);
  }
  // The returned 22 counts only when bHandled is true. 'K' therefore ends the dispatch with 22,
  // while 'L' is passed on to HandleCustomMessage, its 22 is dropped and the sender gets 0.
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, bool& bHandled) override {
    trace.push_back("OnKeyDown");
    bHandled = wParam == 'K';
    return 22;
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
    if (uMsg == WM_USER + 7 || uMsg == WM_KEYDOWN) trace.push_back("HandleCustomMessage");
    // Every tick that gets this far is recorded under its id, but only 4114 is claimed. Any other
    // id stays unhandled and goes on to the paint manager, which is how a control's tick reaches
    // its control.
    if (uMsg == WM_TIMER) {
      trace.push_back("timer " + std::to_string(wParam));
      bHandled = wParam == 4114;
      return 0;
    }
    // As with OnKeyDown, the value counts only if handled: wParam 2 gives the sender 33, wParam 3
    // falls through to the default 0. WM_KEYDOWN is recorded above but never claimed here.
    bHandled = uMsg == WM_USER + 7 && wParam == 2;
    return 33;
  }
  std::vector<std::string> trace;
};

TEST(KitWindow, DispatchGoesHandleMessageThenDedicatedThenCustomThenPaintManager) {
  OrderWindow w;
  ASSERT_TRUE(w.CreateHidden());
  struct Case {
    UINT msg;
    WPARAM wparam;
    LRESULT result;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {WM_USER + 7, 1, 11, {"HandleMessage"}},
      {WM_USER + 7, 2, 33, {"HandleMessage", "HandleCustomMessage"}},
      {WM_USER + 7, 3, 0, {"HandleMessage", "HandleCustomMessage"}},  // then the default
      {WM_KEYDOWN, 'K', 22, {"HandleMessage", "OnKeyDown"}},
      {WM_KEYDOWN, 'L', 0, {"HandleMessage", "OnKeyDown", "HandleCustomMessage"}},
  };
  for (const auto& c : cases) {
    // One window serves all the cases, so the trace left by the case before, or by creation, has
    // to go first.
    w.trace.clear();
    EXPECT_EQ(w.SendMessage(c.msg, c.wparam, 0), c.result) << c.msg << "/" << c.wparam;
    EXPECT_EQ(w.trace, c.trace) << c.msg << "/" << c.wparam;
  }
}

// A control whose timer ticks are counted.
class TickingControl : public CControlUI {
 public:
  // The id recorded is the one the control itself asked for, already translated back from the id
  // the window timer ran under.
  void DoEvent(TEventUI& event) override {
    if (event.Type == UIEvent::kTimer) ticks.push_back(static_cast<UINT>(event.wParam));
  }
  std::vector<UINT> ticks;
};

TEST(KitWindow, ControlTimersNeverCollideWithWindowTimers) {
  platform::ManualClock clock;
  // Declared before the window so that it is destroyed after it: the window never outlives the
  // clock its timers were set on.
  platform::ScopedClockOverride use(clock);
  OrderWindow w;
  ASSERT_TRUE(w.CreateHidden());
  auto* root = static_cast<CContainerUI*>(w.GetPaintManager().GetRoot());
  auto ticking = std::make_unique<TickingControl>();
  // The plain pointer is taken before the move, because Add takes over ownership and leaves the
  // unique_ptr empty.
  auto* control = ticking.get();
  root->Add(std::move(ticking));
  // The same number as a window timer, and one the window declines.
  ASSERT_TRUE(w.GetPaintManager().SetTimer(control, 4114, 100));
  ASSERT_TRUE(platform::SetTimer(w.GetHWND(), 4114, platform::Millis(100)));
  // The manual clock moves only by this step, so both 100 ms timers fall due exactly once. The
  // ticks are delivered when the loop runs on the next line.
  clock.Advance(platform::Millis(100));
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_EQ(control->ticks, std::vector<UINT>{4114});
  // The window saw its own tick; the control's tick went past it to the
  // paint manager under an id of the control-timer space.
  int own = 0;
  // The control's tick is in this trace too, but under a different number. If both timers shared
  // id 4114, the count would not come to exactly one for the window and one for the control.
  for (const auto& t : w.trace) own += t == "timer 4114";
  EXPECT_EQ(own, 1);
  platform::KillTimer(w.GetHWND(), 4114);
  w.GetPaintManager().KillTimer(control, 4114);
}

// A dialog with a class map ("selectchanged" on opt_a) and a virtual window.
class MappedWindow;
class Page : public CNotifyPump {
 public:
  void OnClick(TNotifyUI& msg) { seen.push_back("page click " + msg.pSender->GetName()); }
  // The null base ends the chain at this map, so a notification other than "click" finds no entry
  // here and is left to the window's maps. The tables are static because the caller keeps a
  // pointer to them after the return.
  const MessageMap* GetMessageMap() const override {
    static const MessageMapEntry kEntries[] = {OnNotify<&Page::OnClick>("click")};
    static const MessageMap kMap{nullptr, kEntries};
    return &kMap;
  }
  std::vector<std::string> seen;
};

class MappedWindow : public TestWindow {
 public:
  explicit MappedWindow(std::string layout) : TestWindow(std::move(layout)) {}
  // The class's own map has no entry for this method. It is reached through the "click" entry of
  // the base map, which works as long as GetMessageMap names BaseMessageMap as its parent.
  void OnClick(TNotifyUI& msg) override { notes.push_back("OnClick " + msg.pSender->GetName()); }
  void OnOptionA(TNotifyUI&) { notes.push_back("OnOptionA"); }
  // Own entries are tried before the parent map. An entry with a sender name matches that control
  // alone, so "selectchanged" from opt_b passes this one by, whereas an entry without a name takes
  // its notification from any sender.
  const MessageMap* GetMessageMap() const override {
    static const MessageMapEntry kEntries[] = {
        OnNotify<&MappedWindow::OnOptionA>("selectchanged", "opt_a")};
    static const MessageMap kMap{&WindowImplBase::BaseMessageMap(), kEntries};
    return &kMap;
  }
};

TEST(KitWindow, NotifyRunsBeforeTheMessageMapAndTheMapChainsToTheBase) {
  MappedWindow w(kDialog);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  // In the notes, "type:name" is what Notify saw and "OnClick name" or "OnOptionA" is a handler
  // the map called, so the order of the two kinds shows which ran first. The focus change comes
  // before the click.
  testing::Click(w, testing::Centre(*pm.FindControl("confirm_btn")));
  // Notify saw "click" first, then the base map's "click" -> OnClick.
  EXPECT_EQ(w.notes, (std::vector<std::string>{"setfocus:confirm_btn", "click:confirm_btn",
                                               "OnClick confirm_btn"}));
  w.notes.clear();
  testing::Click(w, testing::Centre(*pm.FindControl("opt_b")));
  // "selectchanged" of opt_b matches no entry (the entry names opt_a).
  EXPECT_EQ(w.notes,
            (std::vector<std::string>{"killfocus:confirm_btn", "setfocus:opt_b", "click:opt_b",
                                      "OnClick opt_b", "selectchanged:opt_b"}));
  w.notes.clear();
  // This step builds on the one before: opt_b is selected only because it was just clicked, and so
  // has a selection to lose.
  testing::Click(w, testing::Centre(*pm.FindControl("opt_a")));
  // Selecting opt_a clears opt_b first (both notify), then opt_a's entry runs.
  EXPECT_EQ(w.notes, (std::vector<std::string>{"killfocus:opt_b", "setfocus:opt_a", "click:opt_a",
                                               "OnClick opt_a", "selectchanged:opt_b",
                                               "selectchanged:opt_a", "OnOptionA"}));
}

TEST(KitWindow, VirtualWindowGetsItsNotificationsFirstAndFallsBackToTheWindow) {
  // The virtualwnd attribute marks a subtree: notifications from page_btn and page_opt go to the
  // pump registered as "mainpage", while own_btn lies outside it and stays with the window.
  MappedWindow w(R"(<Window size="200,100"><VerticalLayout>
      <HorizontalLayout virtualwnd="mainpage" height="40">
        <Button name="page_btn"/><Option name="page_opt"/>
      </HorizontalLayout>
      <Button name="own_btn" height="40"/>
    </VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  Page page;
  ASSERT_TRUE(w.AddVirtualWnd("mainpage", &page));
  // A name can be registered once. The second call is refused, even for the same pump, and the
  // first registration stays in force.
  EXPECT_FALSE(w.AddVirtualWnd("mainpage", &page));
  auto& pm = w.GetPaintManager();
  testing::Click(w, testing::Centre(*pm.FindControl("page_btn")));
  testing::Click(w, testing::Centre(*pm.FindControl("own_btn")));
  EXPECT_EQ(page.seen, std::vector<std::string>{"page click page_btn"});
  // The page's click never reached the window's OnClick; the other did.
  EXPECT_EQ(std::count(w.notes.begin(), w.notes.end(), "OnClick page_btn"), 0);
  EXPECT_EQ(std::count(w.notes.begin(), w.notes.end(), "OnClick own_btn"), 1);
  // The page has no "selectchanged" entry: the window's maps get it (none
  // matches there either, so only Notify saw it).
  w.notes.clear();
  // Clicking an option sends both "click" and "selectchanged". The page's map takes the click, so
  // OnClick stays uncalled, and only the second notification is left to the window.
  testing::Click(w, testing::Centre(*pm.FindControl("page_opt")));
  EXPECT_EQ(std::count(w.notes.begin(), w.notes.end(), "selectchanged:page_opt"), 1);
  EXPECT_EQ(std::count(w.notes.begin(), w.notes.end(), "OnClick page_opt"), 0);
}

// The owner: counts its timer and posted messages while a dialog is modal,
// and closes the dialog on the third tick.
class OwnerWindow : public TestWindow {
 public:
  OwnerWindow() : TestWindow(kDialog, "OwnerWnd") {}
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
    if (uMsg == WM_TIMER && wParam == 4114) {
      bHandled = true;
      // Sampled inside the tick, since by the time ShowModal returns the owner is enabled again
      // and the disabled state can no longer be seen.
      enabled_during_tick = GetNativeWindow()->IsEnabled();
      // The count goes up before the dialog is checked, so ticks are counted even with no dialog
      // set. Comparing with exactly 3 closes the dialog once, not again on a later tick.
      if (++ticks == 3 && dialog) dialog->Close(7);
    } else if (uMsg == WM_USER + 40) {
      bHandled = true;
      ++posted;
    }
    return 0;
  }
  int ticks = 0;
  int posted = 0;
  // Starts true, so the check for false fails if no tick ever came.
  bool enabled_during_tick = true;
  CWindowWnd* dialog = nullptr;
};

TEST(KitWindow, ShowModalReturnsTheCloseValueWhileOtherMessagesAndTimersFlow) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  OwnerWindow owner;
  ASSERT_TRUE(owner.CreateHidden());
  TestWindow dialog(kDialog, "MsgWnd");
  ASSERT_TRUE(
      dialog.Create(owner.GetHWND(), "msgwnd", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW));
  dialog.CenterWindow();
  owner.dialog = &dialog;
  // Posted, not sent: it waits in the queue until the dialog's modal loop dispatches it, which
  // shows that the loop serves the owner's messages as well as the dialog's.
  ASSERT_TRUE(owner.PostMessage(WM_USER + 40));
  ASSERT_TRUE(platform::SetTimer(owner.GetHWND(), 4114, platform::Millis(1000)));
  // Kept now because the window is destroyed by the time ShowModal returns, and the check below
  // needs the handle it had.
  const HWND dialog_handle = dialog.GetHWND();
  // The 7 is the value the owner passed to Close on its third tick.
  EXPECT_EQ(dialog.ShowModal(), 7u);
  EXPECT_EQ(owner.ticks, 3);
  EXPECT_EQ(owner.posted, 1);
  EXPECT_FALSE(owner.enabled_during_tick) << "the owner is disabled while the dialog is modal";
  EXPECT_TRUE(owner.GetNativeWindow()->IsEnabled());
  EXPECT_FALSE(platform::IsWindow(dialog_handle));
  platform::KillTimer(owner.GetHWND(), 4114);
}

// Runs a step of the test when its posted message arrives, inside whatever
// modal loop is running then.
class StepWindow : public TestWindow {
 public:
  StepWindow() : TestWindow(kDialog, "StepWnd") {}
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
    if (uMsg != WM_USER + 50 || !step) return 0;
    bHandled = true;
    // The step is moved out before it runs, for two reasons: a running step may assign a new one
    // to the member without destroying the function being executed, and a repeated message does
    // not run the same step twice.
    auto run = std::exchange(step, nullptr);
    run();
    return 0;
  }
  std::function<void()> step;
};

// Two boxes over one owner (a notice opened while the busy prompt is being
// closed): the owner takes input again only once the last of them is gone,
// whichever of them goes first.
TEST(KitWindow, AnOwnerTakesInputAgainOnlyWhenItsLastModalWindowCloses) {
  for (const bool first_goes_first : {true, false}) {
    SCOPED_TRACE(first_goes_first ? "the first box goes first" : "the second box goes first");
    StepWindow owner;
    ASSERT_TRUE(owner.CreateHidden());
    TestWindow first(kDialog, "FirstWnd");
    TestWindow second(kDialog, "SecondWnd");
    ASSERT_TRUE(first.CreateHidden(owner.GetHWND()));
    ASSERT_TRUE(second.CreateHidden(owner.GetHWND()));
    std::vector<bool> owner_enabled;  // after each box went
    // Inside the first box's loop the second opens; inside its loop both go.
    owner.step = [&] {
      // Assigned while the outer step is still running. It waits for the message posted below,
      // which is dispatched inside the second box's loop, when both modal loops are on the stack.
      owner.step = [&] {
        for (TestWindow* box :
             first_goes_first ? std::vector{&first, &second} : std::vector{&second, &first}) {
          box->DestroyWindow();
          // Sampled after each box goes. With two boxes over the owner, destroying one leaves it
          // disabled (false), and destroying the other enables it (true), hence {false, true} in
          // both orders.
          owner_enabled.push_back(owner.GetNativeWindow()->IsEnabled());
        }
      };
      // Has to be posted before ShowModal, which does not return until the second box is gone;
      // nothing after that call could close the box.
      ASSERT_TRUE(owner.PostMessage(WM_USER + 50));
      second.ShowModal();
    };
    ASSERT_TRUE(owner.PostMessage(WM_USER + 50));
    // Returns only after the nested ShowModal inside the step has returned, so owner_enabled is
    // complete when it is compared.
    first.ShowModal();
    EXPECT_EQ(owner_enabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(owner.GetNativeWindow()->IsEnabled());
  }
}

TEST(KitWindow, CloseButtonClosesWithZeroAndEnterReachesTheFocusedEdit) {
  TestWindow w(kDialog);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  pm.SetFocus(pm.FindControl("value_edit"));
  testing::Key(w, VK_RETURN);
  // Running the queue dry gives a close posted by Return its chance to arrive. That the window
  // still exists afterwards shows that none was posted.
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_TRUE(platform::IsWindow(w.GetHWND()));
  EXPECT_EQ(std::count(w.notes.begin(), w.notes.end(), "return:value_edit"), 1);
  // The close button posts WM_CLOSE with 0.
  auto* close = pm.FindControl("closebtn");
  testing::Click(w, testing::Centre(*close));
  // The click came before the modal loop started. Its WM_CLOSE is still queued, so the loop takes
  // it first and ends with 0.
  EXPECT_EQ(w.ShowModal(), 0u);
  EXPECT_FALSE(platform::IsWindow(w.GetHWND()));
}

// Return and Space as on every desktop: Space presses the focused button or
// toggles the focused option; Return presses a focused push button, is an
// edit's own, and anywhere else presses the window's default button, so an
// option never toggles on Return.
TEST(KitWindow, ReturnIsTheDefaultActAndSpaceTogglesAnOption) {
  constexpr char kLayout[] = R"(<Window size="300,200"><VerticalLayout>
      <Edit name="value_edit" height="24"/>
      <CheckBox name="remember" height="20"/>
      <Option name="choice" group="g" height="20"/>
      <Slider name="level" height="20"/>
      <Button name="other_btn" height="20"/>
      <Button name="default_btn" height="20"/>
    </VerticalLayout></Window>)";
  class DefaultingWindow : public TestWindow {
   public:
    using TestWindow::TestWindow;
    // Null means the window has no default button. The base asks again at each key press, so
    // has_default can be changed after creation.
    CControlUI* DefaultButton() override {
      return has_default ? GetPaintManager().FindControl("default_btn") : nullptr;
    }
    bool has_default = true;
  };
  // kDisabled and kNone differ in where the press stops: in the first the window names a button
  // that is disabled, in the second it names none although the button is there and enabled.
  enum class Default { kLive, kDisabled, kNone };
  const struct {
    const char* focus;  // "" none
    WPARAM key;
    Default default_button;
    std::vector<std::string> notes;  // clicks, selections and returns, in order
  } cases[] = {
      {"remember", VK_RETURN, Default::kLive, {"click:default_btn"}},
      {"remember", VK_SPACE, Default::kLive, {"click:remember", "selectchanged:remember"}},
      {"choice", VK_RETURN, Default::kLive, {"click:default_btn"}},
      {"choice", VK_SPACE, Default::kLive, {"click:choice", "selectchanged:choice"}},
      {"level", VK_RETURN, Default::kLive, {"click:default_btn"}},
      {"", VK_RETURN, Default::kLive, {"click:default_btn"}},
      {"other_btn", VK_RETURN, Default::kLive, {"click:other_btn"}},
      {"other_btn", VK_SPACE, Default::kLive, {"click:other_btn"}},
      {"value_edit", VK_RETURN, Default::kLive, {"return:value_edit"}},
      {"remember", VK_RETURN, Default::kDisabled, {}},
      {"remember", VK_RETURN, Default::kNone, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + (c.key == VK_RETURN ? " Return" : " Space") +
                 (c.default_button == Default::kLive       ? ", default live"
                  : c.default_button == Default::kDisabled ? ", default disabled"
                                                           : ", no default"));
    DefaultingWindow w(kLayout);
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    w.has_default = c.default_button != Default::kNone;
    pm.FindControl("default_btn")->SetEnabled(c.default_button != Default::kDisabled);
    if (*c.focus) pm.SetFocus(pm.FindControl(c.focus));
    // Drops the "setfocus" note made by the line above, so the list holds what the key caused.
    w.notes.clear();
    testing::Key(w, c.key);
    std::vector<std::string> notes;
    // A press can also move the focus, and those notes are left out: the cases state only clicks,
    // selections and returns.
    for (const std::string& note : w.notes) {
      if (note.starts_with("click:") || note.starts_with("selectchanged:") ||
          note.starts_with("return:"))
        notes.push_back(note);
    }
    EXPECT_EQ(notes, c.notes);
    const bool toggled = c.key == VK_SPACE;
    // The check box is fetched as a COptionUI, the type whose selection state both controls share.
    // Both are checked in every case, so a key that toggled the wrong one would show.
    EXPECT_EQ(pm.FindControlAs<COptionUI>("remember")->IsSelected(),
              toggled && std::string(c.focus) == "remember");
    EXPECT_EQ(pm.FindControlAs<COptionUI>("choice")->IsSelected(),
              toggled && std::string(c.focus) == "choice");
  }
}

TEST(KitWindow, EscapeIsTheCloseButtonOfADialogThatShowsOne) {
  struct Case {
    const char* what;
    std::uint32_t style;
    const char* close_attributes;  // of "closebtn"; null: the window has none
    bool closes;
  };
  const Case cases[] = {
      {"dialog", WS_POPUP, "", true},
      {"dialog, its close button hidden", WS_POPUP, R"(visible="false")", false},
      {"dialog, its close button disabled", WS_POPUP, R"(enabled="false")", false},
      {"dialog without a close button", WS_POPUP, nullptr, false},
      {"overlapped window", WS_OVERLAPPEDWINDOW, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string layout = R"(<Window size="300,200"><VerticalLayout>)";
    // Null and "" differ here: "" still adds a plain, visible, enabled close button, and only null
    // leaves it out.
    if (c.close_attributes)
      layout += std::string(R"(<Button name="closebtn" width="30" )") + c.close_attributes + "/>";
    layout += R"(<Edit name="value_edit" height="24"/></VerticalLayout></Window>)";
    TestWindow w(layout);
    // The style decides what Escape means: the same layout with a live close button closes as
    // WS_POPUP and stays open as WS_OVERLAPPEDWINDOW.
    ASSERT_TRUE(w.Create({}, "testwnd", c.style, WS_EX_TOOLWINDOW));
    auto& pm = w.GetPaintManager();
    // From the edit as from the window: the edit passes Escape to the filter.
    pm.SetFocus(pm.FindControl("value_edit"));
    testing::Key(w, VK_ESCAPE);
    // The close is posted, so the window goes only once the queue has run. Without this the
    // closing case would still find it alive.
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    EXPECT_EQ(!platform::IsWindow(w.GetHWND()), c.closes);
    // Escape goes through the button, with the same "click" notification a mouse click gives, so
    // handlers of that click run for both.
    EXPECT_EQ(std::count(w.notes.begin(), w.notes.end(), "click:closebtn"), c.closes ? 1 : 0);
    w.DestroyWindow();
  }
}

TEST(KitWindow, QuitDuringAModalLoopEndsItAndStaysForTheOuterLoop) {
  TestWindow w(kDialog);
  ASSERT_TRUE(w.CreateHidden());
  const HWND h = w.GetHWND();
  // The quit is pending before the modal loop starts, so the loop meets it at once. It ends with
  // 0, not with the quit code, and destroys its window.
  platform::PostQuitMessage(5);
  EXPECT_EQ(w.ShowModal(), 0u);
  EXPECT_FALSE(platform::IsWindow(h));
  // The outer loop still gets the 5, so the modal loop must hand the quit on. Were it swallowed,
  // the outer loop would have nothing to end it.
  EXPECT_EQ(platform::MessageLoop::ForCurrentThread().Run(), 5);
}

TEST(KitWindow, FindWindowByTitleIgnoresCaseAndForgetsDestroyedWindows) {
  TestWindow a(kDialog, "MsgWnd");
  // The class name and the title differ for this window, unlike the first, whose two differ only
  // in case. That lets the look-ups below show that each searches its own field.
  TestWindow b(kDialog, "CustomEqWnd");
  ASSERT_TRUE(a.Create({}, "msgwnd", WS_POPUP, 0));
  ASSERT_TRUE(b.Create({}, "updatefwwnd", WS_POPUP, 0));
  EXPECT_EQ(FindWindowByTitle("MsgWnd"), a.GetHWND());
  EXPECT_EQ(FindWindowByTitle("UPDATEFWWND"), b.GetHWND());
  EXPECT_EQ(FindWindowByClass("customeqwnd"), b.GetHWND());
  EXPECT_FALSE(FindWindowByTitle("loadingwnd"));
  // The result is given before any modal loop runs and is kept until ShowModal picks it up on the
  // next line as 2.
  ASSERT_TRUE(EndDialog(a.GetHWND(), 2));
  EXPECT_EQ(a.ShowModal(), 2u);
  EXPECT_FALSE(FindWindowByTitle("msgwnd"));
  // The window is gone by now, so there is nothing to end and the call reports false.
  EXPECT_FALSE(EndDialog(a.GetHWND(), 1));
}

}  // namespace
}  // namespace velmox::kit

namespace velmox::kit {
namespace {

TEST(KitPaintManager, RenamedAndRemovedControlsAreFoundByTheirCurrentNameOnly) {
  testing::TestWindow w(kDialog);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  CControlUI* confirm = pm.FindControl("confirm_btn");
  // The name index has to follow a rename: the old name must stop matching at once, and the new
  // one must lead to the same control object.
  confirm->SetName("third_btn");
  EXPECT_EQ(pm.FindControl("confirm_btn"), nullptr);
  EXPECT_EQ(pm.FindControl("third_btn"), confirm);
  auto* root = static_cast<CContainerUI*>(pm.GetRoot());
  // Focus is set first so that the removal has something to clear; otherwise the last check would
  // hold even if Remove ignored the focus.
  pm.SetFocus(confirm);
  ASSERT_TRUE(root->Remove(confirm));
  EXPECT_EQ(pm.FindControl("third_btn"), nullptr);
  EXPECT_EQ(pm.GetFocus(), nullptr) << "a removed control loses the focus";
}

}  // namespace
}  // namespace velmox::kit

namespace velmox::kit {
namespace {

TEST(KitWindow, CaptionButtonsSendSystemCommandsAndKeepMaxRestoreInStep) {
  testing::TestWindow w(R"(<Window size="120,30"><HorizontalLayout>
      <Button name="minbtn" width="30"/><Button name="maxbtn" width="30"/>
      <Button name="restorebtn" width="30" visible="false"/><Button name="closebtn" width="30"/>
      </HorizontalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  NativeWindow* native = w.GetNativeWindow();
  struct Step {
    const char* button;
    bool zoomed;
    bool iconic;
    bool max_visible;
  };
  // The steps build on each other. Maximizing hides "maxbtn" and shows "restorebtn", which starts
  // hidden and can be clicked only after that; restoring swaps them back. Minimizing leaves the
  // pair alone, so "maxbtn" stays visible in the last step.
  const Step steps[] = {{"maxbtn", true, false, false},
                        {"restorebtn", false, false, true},
                        {"minbtn", false, true, true}};
  for (const auto& s : steps) {
    // The centre is worked out anew in each step, as showing one button and hiding another changes
    // the row's layout.
    testing::Click(w, testing::Centre(*pm.FindControl(s.button)));
    EXPECT_EQ(native->IsZoomed(), s.zoomed) << s.button;
    EXPECT_EQ(native->IsIconic(), s.iconic) << s.button;
    EXPECT_EQ(pm.FindControl("maxbtn")->IsVisible(), s.max_visible) << s.button;
    EXPECT_EQ(pm.FindControl("restorebtn")->IsVisible(), !s.max_visible) << s.button;
  }
  // The system close command closes through WM_CLOSE.
  const HWND h = w.GetHWND();
  // Sent, not posted, so the window is already destroyed when the call returns and no message loop
  // is needed before the check.
  w.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(platform::IsWindow(h));
}

}  // namespace
}  // namespace velmox::kit
