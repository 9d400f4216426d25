// The prompt windows on the program's own skin: button results, what each
// button count shows, the check-box and name prompts, and the shared window
// pattern (close button, Escape, notification log).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/button.h"
#include "kit/edit.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "ui/loading_wnd.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/name_msg_wnd.h"
#include "ui/pop_wnd.h"
#include "ui/screen_dpi.h"
#include "ui_test_support.h"

namespace velmox::ui {
namespace {

using kit::testing::Centre;
using kit::testing::Click;

// Opens the program's prompt windows and checks what each one answers. Most tests open a window,
// look its controls up by name in its paint manager, press them through this helper, and then call
// ShowModal, which hands back the result that the click or key has already set. The Prompts
// fixture puts the program's skin in place first, because layouts, texts and colours come from it.
// Tests that never reach ShowModal destroy the window themselves. A failed assertion in this
// helper ends the helper alone, so the calling test runs on to its own checks.
void ClickControl(DialogBase& w, std::string_view name) {
  kit::CControlUI* control = w.GetPaintManager().FindControl(name);
  ASSERT_NE(control, nullptr) << name;
  ASSERT_TRUE(control->IsVisible()) << name;
  Click(w, Centre(*control));
}

// Asks the platform about the handle, because the C++ object outlives its window and its existence
// proves nothing.
bool Alive(const DialogBase& w) {
  return platform::IsWindow(w.GetHWND());
}

// Works off the messages already queued. A close may be waiting there, so Alive is asked only
// after this has run.
void Settle() {
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
}

class Prompts : public ::testing::Test {
 protected:
  // Runs before each test body but after the fixture's members are built. The window held by
  // NamePrompt is therefore constructed before the skin is in place, and only its Open relies on
  // the skin.
  void SetUp() override { testing::UseProgramSkin(); }
};

TEST_F(Prompts, MessageBoxButtonsShowByCountAndReturnTheirValues) {
  // The result belongs to the button, not to the count: confirm gives 1, third gives 2, cancel and
  // the close button give 0. At count 2 cancel is visible and third is hidden, hence {2,
  // "cancel_btn", 0, true, false}.
  const struct {
    int count;
    const char* click;
    UINT result;
    bool cancel_shown;
    bool third_shown;
  } cases[] = {
      {1, "confirm_btn", 1, false, false}, {1, "closebtn", 0, false, false},
      {2, "cancel_btn", 0, true, false},   {2, "confirm_btn", 1, true, false},
      {3, "third_btn", 2, true, true},     {3, "cancel_btn", 0, true, true},
  };
  for (const auto& c : cases) {
    CMsgWnd box;
    ASSERT_TRUE(box.Open({}));
    // All three texts are passed whatever the count is, so the visibility checks below prove that
    // the count decides, not an empty text.
    box.SetButtons({"${confirm}", "${cancel}", "${emptied}"}, c.count);
    auto& pm = box.GetPaintManager();
    EXPECT_EQ(pm.FindControl("cancel_btn")->IsVisible(), c.cancel_shown) << c.count;
    EXPECT_EQ(pm.FindControl("third_btn")->IsVisible(), c.third_shown) << c.count;
    if (c.third_shown) {
      // GetText gives the text as it was set, with its "${...}" key unresolved. GetDisplayText,
      // used for the name hint further down, gives what the user reads.
      EXPECT_EQ(pm.FindControl("third_btn")->GetText(), "${emptied}");
    }
    ClickControl(box, c.click);
    // The click came before the modal loop, so the box must have kept its result for ShowModal to
    // return.
    EXPECT_EQ(box.ShowModal(), c.result) << c.count << " " << c.click;
  }
}

// A failure or a destructive confirmation: the warning icon and a confirm
// button in the warning colour, named by its action; its buttons answer as
// any box's.
TEST_F(Prompts, WarningBoxShowsTheWarningIconAndColourAndAnswersAsAnyBox) {
  const struct {
    const char* click;
    UINT result;
  } cases[] = {{"confirm_btn", 1}, {"cancel_btn", 0}, {"closebtn", 0}};
  for (const auto& c : cases) {
    CMsgWnd box;
    ASSERT_TRUE(box.Open({}));
    auto& pm = box.GetPaintManager();
    auto* confirm = pm.FindControlAs<kit::CButtonUI>("confirm_btn");
    ASSERT_NE(confirm, nullptr);
    // Read before ShowAsWarning repaints the button; afterwards the skin's accent could no longer
    // be taken from this control.
    const kit::ARGB accent = confirm->GetBkColor();
    box.SetButtons({"${reset}", "${cancel}", ""}, 2);
    box.ShowAsWarning();
    EXPECT_NE(pm.FindControl("MessageIcon")->GetBkImage().find("icon_warning.png"),
              std::string::npos);
    EXPECT_EQ(confirm->GetBkColor(), 0xFFE5534Bu);  // the skin's warning colour
    // Guards the check above: if the skin's accent were the warning colour itself, that check
    // would pass without any repainting.
    EXPECT_NE(confirm->GetBkColor(), accent);
    EXPECT_EQ(confirm->GetText(), "${reset}");
    ClickControl(box, c.click);
    EXPECT_EQ(box.ShowModal(), c.result) << c.click;
  }
  // An ordinary box keeps the information icon and the accent.
  CMsgWnd box;
  // A fresh box opened after three warning boxes also shows that the warning look stays with the
  // window it was set on.
  ASSERT_TRUE(box.Open({}));
  EXPECT_NE(box.GetPaintManager().FindControl("MessageIcon")->GetBkImage().find("icon_info.png"),
            std::string::npos);
}

// What fills each button tells what it does: a question before a reset
// paints every acting button in the warning colour (the output reset's
// "Default" and "Clear" both replace every output) and leaves Cancel
// plain; a failure shows the warning icon, and its one button, which only
// acknowledges, keeps the primary accent.
TEST_F(Prompts, EachButtonsFillSaysWhetherItDestroys) {
  constexpr kit::ARGB kWarning = 0xFFE5534B, kAccent = 0xFF38B2A3, kPlain = 0xFF2A3036;
  const struct {
    const char* name;
    bool failure;  // else the warning look
    int count;
    // 0 means the button must not be shown. It cannot be mistaken for a fill, since the three
    // colours above all have a full alpha byte.
    kit::ARGB confirm, cancel, third;
  } cases[] = {
      {"output reset", false, 3, kWarning, kPlain, kWarning},
      {"reset", false, 2, kWarning, kPlain, 0},
      {"failure", true, 1, kAccent, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMsgWnd box;
    // Opens and fills the box without entering a modal loop, so the look can be applied and
    // inspected while the window stands.
    ASSERT_TRUE(OpenMsgBox(box, {}, "${tips}", "${empty_output_tips}",
                           {"${default}", "${cancel}", "${emptied}"}, c.count, 0));
    // Both looks use the same icon, so the fills alone tell them apart: a warning repaints confirm
    // and third, a failure leaves confirm in the accent.
    if (c.failure) {
      box.ShowAsFailure();
    } else {
      box.ShowAsWarning();
    }
    auto& pm = box.GetPaintManager();
    EXPECT_NE(pm.FindControl("MessageIcon")->GetBkImage().find("icon_warning.png"),
              std::string::npos);
    // Folds "missing", "hidden" and "shown in this colour" into one value to compare with the
    // table. For the failure row, with one button, cancel and third both come out as 0.
    const auto fill = [&](const char* name) -> kit::ARGB {
      kit::CControlUI* button = pm.FindControl(name);
      return button && button->IsVisible() ? button->GetBkColor() : 0;
    };
    EXPECT_EQ(fill("confirm_btn"), c.confirm);
    EXPECT_EQ(fill("cancel_btn"), c.cancel);
    EXPECT_EQ(fill("third_btn"), c.third);
    // Text on a warning fill is the primary button's dark text (4.9:1).
    if (c.third == kWarning) {
      EXPECT_EQ(pm.FindControlAs<kit::CButtonUI>("third_btn")->GetTextColor(), 0xFF0C1716u);
    }
    // No button was pressed and no loop ran, so the window has to be taken down by hand before the
    // next row.
    box.DestroyWindow();
  }
}

TEST_F(Prompts, MessageBoxKeepsTheSkinTitleForAnEmptyOneAndFixesTheConfirmWidth) {
  CMsgWnd box;
  ASSERT_TRUE(box.Open({}));
  auto& pm = box.GetPaintManager();
  // Kept before any setter runs, so the comparison holds whatever title the skin gives.
  const std::string skin_title = pm.FindControl("MessageTitle")->GetText();
  box.SetMessageTitle("");
  box.SetMessageText("");
  EXPECT_EQ(pm.FindControl("MessageTitle")->GetText(), skin_title);
  box.SetMessageTitle("${tips}");
  box.SetMessageText("plain text");
  EXPECT_EQ(pm.FindControl("MessageText")->GetText(), "plain text");
  // Zero means "keep the skin's width" and not a button without width, so 96 must still stand
  // after the call.
  box.SetConfirmWidth(0);
  EXPECT_EQ(pm.FindControl("confirm_btn")->GetFixedWidth(), 96) << "the skin's width";
  box.SetConfirmWidth(150);
  EXPECT_EQ(pm.FindControl("confirm_btn")->GetFixedWidth(), 150);
  box.DestroyWindow();
}

TEST_F(Prompts, EveryPromptTakesTheScreenFitDpiBeforeItsControls) {
  // In force before Open, because the window takes its DPI there. 144 is 1.5 times the standard
  // 96, which the sizes below follow.
  ScopedScreenFitDpi large([] { return 144; });
  CMsgWnd box;
  ASSERT_TRUE(box.Open({}));
  EXPECT_EQ(box.GetPaintManager().GetDPI(), 144);
  // The argument is in skin pixels: 100 * 144 / 96 = 150.
  box.SetConfirmWidth(100);
  EXPECT_EQ(box.GetPaintManager().FindControl("confirm_btn")->GetFixedWidth(), 150)
      << "skin pixels scaled to 150 %";
  // 660 at 150 % corresponds to a window 440 skin pixels wide.
  EXPECT_EQ(box.GetWindowRect().Width(), 660);
  box.DestroyWindow();
}

// An owner whose timer clicks a button of the open message box, so the
// opener functions run their own modal loop.
class ClickingOwner : public kit::testing::TestWindow {
 public:
  // The smallest layout that makes a window; the owner is needed for its handle and its timer, not
  // for its looks.
  ClickingOwner() : TestWindow(R"(<Window size="50,50"><Control/></Window>)") {}
  // Name of the control to press in the box. It is set before the timer is started, since the
  // timer handler reads it.
  std::string button;
  // Reports every message as unhandled except its own timer, so the window's normal processing
  // still sees the rest.
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 77) return 0;
    // Stopped before the click, so the box is pressed once even if its loop keeps running for a
    // while.
    platform::KillTimer(GetHWND(), 77);
    // The opener keeps its box to itself, so the box is found by window title. The cast gives null
    // when no such window is open, and then nothing is pressed.
    auto* box =
        dynamic_cast<DialogBase*>(kit::CWindowWnd::FromHandle(kit::FindWindowByTitle("msgwnd")));
    if (box) ClickControl(*box, button);
    bHandled = true;
    return 0;
  }
};

TEST_F(Prompts, ShowMsgBoxChoiceRunsTheBoxAndReturnsTheChosenButton) {
  // Replaced before the timer is set, so that the 10 ms below are counted on this clock and not in
  // real time.
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  // The first element is spelled as std::pair so that the list has a type; the other braces then
  // convert to the same pair.
  for (auto [button, expected] : {std::pair{"third_btn", 2}, {"confirm_btn", 1}, {"closebtn", 0}}) {
    ClickingOwner owner;
    ASSERT_TRUE(owner.CreateHidden());
    owner.button = button;
    // Must be armed before the call below, which does not return until the box has ended; from
    // then on the timer alone can press a button.
    ASSERT_TRUE(platform::SetTimer(owner.GetHWND(), 77, platform::Millis(10)));
    EXPECT_EQ(ShowMsgBoxChoice(owner.GetHWND(), "${tips}", "${link_tips}",
                               {"${default}", "${cancel}", "${emptied}"}, 3),
              expected)
        << button;
    // Each round has its own owner, so no window or timer of one round reaches the next.
    owner.DestroyWindow();
  }
}

TEST_F(Prompts, CloseButtonAndEscapeEndEveryPromptWithZero) {
  // Functions instead of windows, because each class is needed twice: a window closed by its
  // button cannot be used again for Escape.
  std::vector<std::function<std::unique_ptr<DialogBase>()>> makers = {
      [] { return std::make_unique<CMsgWnd>(); },
      [] { return std::make_unique<CLoadingWnd>(); },
      [] { return std::make_unique<CMsgCheckBoxWnd>(); },
      [] { return std::make_unique<CNameMsgWnd>(); },
  };
  for (auto& make : makers) {
    auto w = make();
    ASSERT_TRUE(w->Open({}));
    ClickControl(*w, "closebtn");
    EXPECT_EQ(w->ShowModal(), 0u) << w->GetWindowClassName();
    // Escape is the keyboard's close button.
    auto again = make();
    ASSERT_TRUE(again->Open({}));
    kit::testing::Key(*again, kit::VK_ESCAPE);
    // ShowModal is not called on this path, so the queue is emptied here to let the close take
    // effect before the handle is checked.
    Settle();
    EXPECT_FALSE(Alive(*again)) << again->GetWindowClassName() << " stayed open on Escape";
  }
}

TEST_F(Prompts, LoadingPromptButtonsAndOutsideClose) {
  for (auto [button, expected] : {std::pair{"confirm_btn", 1u}, {"cancel_btn", 0u}}) {
    CLoadingWnd loading;
    ASSERT_TRUE(loading.Open({}));
    auto* control = loading.GetPaintManager().FindControl(button);
    // ClickControl insists on a visible control, so the button is shown first whatever the skin's
    // default for it is.
    control->SetVisible(true);
    ClickControl(loading, button);
    EXPECT_EQ(loading.ShowModal(), expected);
  }
  CLoadingWnd loading;
  ASSERT_TRUE(loading.Open({}));
  // Comes before the loop is entered, so the value must survive until ShowModal asks for it, as a
  // button's result does.
  loading.Close(1);  // the caller ends it from outside
  EXPECT_EQ(loading.ShowModal(), 1u);
}

TEST_F(Prompts, CheckBoxPromptConfirmsOnlyWithAChoice) {
  const struct {
    const char* select;  // nullptr: none
    // One more than the index of the box: check_box_0 gives 1 and check_box_1 gives 2, which
    // leaves 0 free for cancelling.
    UINT result;
  } cases[] = {{"check_box_0", 1}, {"check_box_1", 2}};
  for (const auto& c : cases) {
    CMsgCheckBoxWnd w;
    ASSERT_TRUE(w.Open({}));
    w.SetMessageText("${link_tips}");
    w.SetCheckBoxTexts({"${copy_left_to_right}", "${copy_right_to_left}"});
    // Its one use links channels: the button says so and confirms as before.
    EXPECT_EQ(w.GetPaintManager().FindControl("confirm_btn")->GetText(), "${link_confirm}");
    ClickControl(w, "confirm_btn");
    // Without this a close still waiting in the queue would go unnoticed, and the Alive check
    // would pass for the wrong reason.
    Settle();
    EXPECT_TRUE(Alive(w)) << "confirm without a choice leaves the prompt open";
    ClickControl(w, c.select);
    ClickControl(w, "confirm_btn");
    EXPECT_EQ(w.ShowModal(), c.result) << c.select;
  }
  // Without both texts the boxes are not taken, so a selection counts for
  // nothing and only cancel ends the prompt.
  CMsgCheckBoxWnd w;
  ASSERT_TRUE(w.Open({}));
  // One empty text is enough for the pair to be refused. The box itself can still be clicked, so
  // the refusal shows only when confirm does nothing.
  w.SetCheckBoxTexts({"${copy_left_to_right}", ""});
  ClickControl(w, "check_box_0");
  ClickControl(w, "confirm_btn");
  Settle();
  EXPECT_TRUE(Alive(w));
  ClickControl(w, "cancel_btn");
  EXPECT_EQ(w.ShowModal(), 0u);
}

TEST(NameBuffer, CopiesAreCutToTheBufferAtACharacterBoundary) {
  const struct {
    const char* text;
    // Counted in UTF-16 units with the terminator included, so 8 leaves room for seven. At 4 the
    // music note needs two units after "ab" but only one is free, so the copy stops at "ab"; at 5
    // it fits.
    std::size_t capacity;
    std::u16string expected;
  } cases[] = {
      {"Scene", 8, u"Scene"},
      {"LongSceneName", 8, u"LongSce"},
      {"场景一二三四五六", 8, u"场景一二三四五"},
      {"ab\xF0\x9F\x8E\xB5", 4, u"ab"},  // a pair that does not fit is left out whole
      {"ab\xF0\x9F\x8E\xB5", 5, u"ab\U0001F3B5"},
      {"x", 1, u""},
  };
  for (const auto& c : cases) {
    // Filled with '#' and two units longer than the slot, so a write past the end changes a unit
    // that can be checked instead of foreign memory.
    std::vector<char16_t> buffer(c.capacity + 2, u'#');  // guard units after the slot
    // The span covers the slot without the guards. The returned n is the length without the
    // terminator, which is why buffer[n] must be zero.
    const std::size_t n = CopyNameToBuffer(c.text, std::span(buffer.data(), c.capacity));
    EXPECT_EQ(std::u16string(buffer.data(), n), c.expected) << c.text;
    EXPECT_EQ(buffer[n], u'\0');
    EXPECT_EQ(buffer[c.capacity], u'#') << "nothing written past the buffer";
  }
}

class NamePrompt : public Prompts {
 protected:
  // Buffer and character rule are set before the window opens; the focus can go to the edit only
  // afterwards, once the window has its controls.
  void Open(bool ascii_only) {
    w.SetNameBuffer(name);
    w.SetAsciiOnly(ascii_only);
    ASSERT_TRUE(w.Open({}));
    w.FocusNameEdit();
  }
  // Sends one message per UTF-16 unit to the window, which passes it to the focused control. Open
  // must therefore have put the focus into the edit.
  void Type(std::u16string_view text) {
    for (char16_t c : text) w.SendMessage(kit::WM_CHAR, c);
  }
  // Eight units: seven characters and the terminator. The prompt takes its length limit from this
  // size.
  char16_t name[8] = u"Old";
  // Declared after the buffer it writes to, so it is destroyed first and never holds a buffer that
  // is gone.
  CNameMsgWnd w;
};

TEST_F(NamePrompt, EnterAndConfirmBothStoreTheEditTextAndReturnOne) {
  Open(false);
  ASSERT_EQ(w.NameEdit()->GetText(), "Old");
  // Replaces "Old" instead of following it, because the arriving focus selected the whole text.
  Type(u"Bass");
  kit::testing::Key(w, kit::VK_RETURN);
  EXPECT_EQ(w.ShowModal(), 1u);
  EXPECT_EQ(std::u16string(name), u"Bass") << "the focus arriving selected the old name";

  // Starts from the "Bass" stored by the first prompt, so finding "Front" alone proves that
  // confirm stores too and that the old text was replaced.
  CNameMsgWnd again;
  again.SetNameBuffer(name);
  ASSERT_TRUE(again.Open({}));
  again.FocusNameEdit();
  kit::testing::TypeInto(again, *again.NameEdit(), "Front");
  ClickControl(again, "confirm_btn");
  EXPECT_EQ(again.ShowModal(), 1u);
  EXPECT_EQ(std::u16string(name), u"Front");
}

TEST_F(NamePrompt, TheEditTakesNoMoreThanTheBufferHolds) {
  Open(false);
  Type(u"12345678");
  // The eighth character is refused while typing, so the user sees the cut name before confirming
  // and not only after.
  EXPECT_EQ(w.NameEdit()->GetText(), "1234567");
  ClickControl(w, "confirm_btn");
  EXPECT_EQ(w.ShowModal(), 1u);
  EXPECT_EQ(std::u16string(name), u"1234567");
}

// The hint says what the edit takes, in both languages: the edit's own
// limit, and characters of any kind (names stored by earlier versions hold
// spaces and punctuation, and must still load and save), never only letters
// or digits.
TEST_F(NamePrompt, TheHintSaysWhatTheEditTakes) {
  auto& rm = kit::CResourceManager::GetInstance();
  // The language belongs to the one resource manager that all tests share, so it is put back at
  // the end.
  const std::string before = rm.GetCurrentLanguage();
  const struct {
    const char* language;
    std::vector<const char*> narrower;  // words that would claim fewer characters
  } languages[] = {{"en", {"letter", "digit"}}, {"cn", {"字母", "数字"}}};
  for (const auto& l : languages) {
    ASSERT_TRUE(rm.SelectLanguage(l.language));
    // The scene slot's seven characters, and a smaller buffer.
    for (const std::size_t capacity : {std::size_t{8}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(l.language) + ", " + std::to_string(capacity - 1) + " characters");
      std::vector<char16_t> buffer(capacity, u'\0');
      CNameMsgWnd prompt;
      prompt.SetNameBuffer(buffer);
      prompt.SetAsciiOnly(false);
      ASSERT_TRUE(prompt.Open({}));
      prompt.FocusNameEdit();
      const kit::CControlUI* hint = prompt.GetPaintManager().FindControl("MessageText");
      ASSERT_NE(hint, nullptr);
      const std::string said = hint->GetDisplayText();
      EXPECT_NE(said.find(std::to_string(capacity - 1)), std::string::npos) << said;
      // A percent sign left over would mean that the number mark in the language text was not
      // filled in.
      EXPECT_EQ(said.find('%'), std::string::npos) << said;
      for (const char* word : l.narrower) EXPECT_EQ(said.find(word), std::string::npos) << said;
      // Eight characters, one more than the larger buffer takes. Capacity 8 stores the first
      // seven, without '#'; capacity 4 stores "a!b".
      const std::u16string typed = u"a!b c.场#";
      for (char16_t c : typed) prompt.SendMessage(kit::WM_CHAR, c);
      ClickControl(prompt, "confirm_btn");
      EXPECT_EQ(prompt.ShowModal(), 1u);
      EXPECT_EQ(std::u16string(buffer.data()), typed.substr(0, capacity - 1))
          << "the edit takes any character up to the limit the hint names";
    }
  }
  rm.SelectLanguage(before);
}

TEST_F(NamePrompt, AnyKeyPutsTheFocusBackIntoTheEdit) {
  Open(false);
  // Takes the focus away first; the edit has it after Open, and the key would otherwise prove
  // nothing.
  w.GetPaintManager().FindControl("cancel_btn")->SetFocus();
  ASSERT_FALSE(w.NameEdit()->IsFocused());
  kit::testing::Key(w, 'A');
  EXPECT_TRUE(w.NameEdit()->IsFocused());
  w.DestroyWindow();
}

TEST_F(NamePrompt, CancelAndThirdLeaveTheBufferUnchanged) {
  Open(false);
  Type(u"XY");
  // Shown by hand, because ClickControl does not press a hidden button.
  w.GetPaintManager().FindControl("third_btn")->SetVisible(true);
  ClickControl(w, "third_btn");
  EXPECT_EQ(w.ShowModal(), 2u);
  // "XY" was in the edit when the prompt ended, so the buffer is written on confirming and not
  // while typing.
  EXPECT_EQ(std::u16string(name), u"Old");
}

TEST_F(NamePrompt, AModelWithoutChineseInputKeepsOnlyAsciiCharacters) {
  Open(true);
  Type(u"中A文B");
  EXPECT_EQ(w.NameEdit()->GetText(), "AB");
  // Start and end of the selection are equal, so nothing is selected, and 2 is the position after
  // "AB". Removing characters must not throw the caret back to the start.
  EXPECT_EQ(w.NameEdit()->GetSel(), std::make_pair(2, 2)) << "caret at the end";
  ClickControl(w, "cancel_btn");
  EXPECT_EQ(w.ShowModal(), 0u);

  // The counterpart without the ASCII rule: the same kind of character is kept, which shows that
  // the flag does the filtering and not the edit.
  CNameMsgWnd open;
  open.SetNameBuffer(name);
  open.SetAsciiOnly(false);
  ASSERT_TRUE(open.Open({}));
  open.FocusNameEdit();
  open.SendMessage(kit::WM_CHAR, u'中');
  EXPECT_EQ(open.NameEdit()->GetText(), "中");
  open.DestroyWindow();
}

// A window of a row marked to log its notifications.
class LoggingWindow : public DialogBase {
 public:
  // Borrows the table row of another window, since the row and not the C++ class decides whether
  // notifications are logged.
  LoggingWindow() : DialogBase(WindowClass("CAboutWnd")) {}
  // Writes its own line first and then calls the base, which is still needed for the close button
  // to end the window.
  void OnClick(kit::TNotifyUI& msg) override {
    platform::LogPrint("OnClick %s\n", msg.pSender ? msg.pSender->GetName() : std::string());
    DialogBase::OnClick(msg);
  }
};

TEST_F(Prompts, LoggingWindowsWriteTheNotificationBeforeOnClick) {
  testing::CapturedLog log;
  LoggingWindow w;
  ASSERT_TRUE(w.Open({}));
  ClickControl(w, "closebtn");
  EXPECT_EQ(w.ShowModal(), 0u);
  const std::string text = log.Text();
  const auto notify = text.find("Notify click\n");
  const auto click = text.find("OnClick closebtn\n");
  ASSERT_NE(notify, std::string::npos) << text;
  ASSERT_NE(click, std::string::npos) << text;
  // Both lines are in the same log, so the smaller offset is the line written earlier.
  EXPECT_LT(notify, click);

  testing::CapturedLog quiet;
  CMsgWnd box;  // not marked: no line
  ASSERT_TRUE(box.Open({}));
  ClickControl(box, "confirm_btn");
  EXPECT_EQ(box.ShowModal(), 1u);
  EXPECT_EQ(quiet.Text().find("Notify"), std::string::npos);
}

class RecordingPopup : public CPopWnd {
 public:
  std::vector<std::string> seen;
  // Keeps the name of the handler together with the notification type, so a type sent to the wrong
  // handler shows up in the list.
  void OnSelectChanged(kit::TNotifyUI& msg) override { seen.push_back("select:" + msg.sType); }
  void OnItemSelect(kit::TNotifyUI& msg) override { seen.push_back("item:" + msg.sType); }
};

TEST_F(Prompts, PopupMapsItsNotificationsAndEndsTheLoopOnSystemClose) {
  RecordingPopup w;
  ASSERT_TRUE(w.Open({}));
  kit::CControlUI* menu = w.GetPaintManager().FindControl("menubtn");
  // The click is sent by the menu button and must reach neither handler, so three notifications
  // leave two entries.
  for (const char* type : {"selectchanged", "itemselect", "click"}) {
    kit::TNotifyUI msg;
    msg.sType = type;
    msg.pSender = menu;
    // Goes in through the interface with a hand-made message, so the popup's own sorting by type
    // is tested without a real selection.
    static_cast<kit::INotifyUI&>(w).Notify(msg);
  }
  EXPECT_EQ(w.seen, (std::vector<std::string>{"select:selectchanged", "item:itemselect"}));
  EXPECT_TRUE(Alive(w)) << "menubtn does nothing";
  // The system close puts a quit message into the loop and does not destroy the window. Run
  // therefore returns 0 while the handle is still valid, and the test has to destroy the window
  // itself.
  w.SendMessage(kit::WM_SYSCOMMAND, kit::SC_CLOSE);
  EXPECT_EQ(platform::MessageLoop::ForCurrentThread().Run(), 0)
      << "the quit message ended the loop";
  EXPECT_TRUE(Alive(w));
  w.DestroyWindow();
}

}  // namespace
}  // namespace velmox::ui
