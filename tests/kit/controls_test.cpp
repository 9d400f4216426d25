// Controls: their notifications, the selections code makes without them,
// the slider's drag and step rules and the edit's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "kit/button.h"
#include "kit/combo.h"
#include "kit/edit.h"
#include "kit/html_text.h"
#include "kit/list.h"
#include "kit/menu.h"
#include "kit/popup.h"
#include "kit/recording_canvas.h"
#include "kit/slider.h"
#include "kit_test_support.h"

namespace velmox::kit {
namespace {

using testing::TestWindow;

std::size_t CountOf(const std::vector<std::string>& notes, const std::string& note) {
  return static_cast<std::size_t>(std::count(notes.begin(), notes.end(), note));
}

TEST(KitOption, CodeSelectionNotifiesOnlyWhenAsked) {
  TestWindow w(R"(<Window size="100,60"><VerticalLayout>
      <Option name="a" group="g" selected="true"/><Option name="b" group="g"/>
      <CheckBox name="c"/></VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* a = pm.FindControlAs<COptionUI>("a");
  auto* b = pm.FindControlAs<COptionUI>("b");
  auto* c = pm.FindControlAs<CCheckBoxUI>("c");
  EXPECT_TRUE(a->IsSelected());
  b->Selected(true, false);
  c->SetCheck(true, false);
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(a->IsSelected()) << "one option per group";
  EXPECT_TRUE(c->GetCheck());
  EXPECT_TRUE(w.notes.empty());
  a->Selected(true);
  EXPECT_EQ(w.notes, (std::vector<std::string>{"selectchanged:b", "selectchanged:a"}));
  // A click on a check box toggles it; a click on a selected group option
  // changes nothing.
  w.notes.clear();
  testing::Click(w, testing::Centre(*c));
  testing::Click(w, testing::Centre(*a));
  EXPECT_FALSE(c->GetCheck());
  EXPECT_EQ(CountOf(w.notes, "selectchanged:c"), 1u);
  EXPECT_EQ(CountOf(w.notes, "selectchanged:a"), 0u);
  EXPECT_EQ(CountOf(w.notes, "click:a"), 1u);
}

TEST(KitButton, DisabledOrReleasedOutsideDoesNotClick) {
  TestWindow w(R"(<Window size="100,60"><VerticalLayout>
      <Button name="b1"/><Button name="b2" enabled="false"/></VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  const Point in1 = testing::Centre(*pm.FindControl("b1"));
  testing::Press(w, in1);
  testing::Release(w, testing::Centre(*pm.FindControl("b2")));
  testing::Click(w, testing::Centre(*pm.FindControl("b2")));
  EXPECT_EQ(CountOf(w.notes, "click:b1"), 0u);
  EXPECT_EQ(CountOf(w.notes, "click:b2"), 0u);
  testing::Click(w, in1);
  EXPECT_EQ(CountOf(w.notes, "click:b1"), 1u);
}

// A horizontal slider 0..100 over 110 px with a 10 px thumb: x = 5 + value.
constexpr char kSliders[] = R"(<Window size="200,40"><VerticalLayout>
    <Slider name="%s" height="20" width="110" min="0" max="100" step="%d" thumbsize="10,10" %s/>
  </VerticalLayout></Window>)";

std::string SliderSkin(const char* name, int step, const char* extra) {
  char text[512];
  std::snprintf(text, sizeof text, kSliders, name, step, extra);
  return text;
}

struct SliderCase {
  const char* what;
  const char* name;
  const char* extra;
  int start;
  std::vector<int> drag;  // x positions: press, moves..., release (the last)
  int end;
  std::vector<std::string> notes;
};

TEST(KitSlider, DragStepAndAlwaysNotifyRules) {
  const SliderCase cases[] = {
      {"drag with sendmove, release where the last move left it",
       "slider_main_volume",
       "sendmove=\"true\"",
       50,
       {55, 65, 75, 75},
       70,
       {"movevaluechanged", "movevaluechanged", "valuechanged"}},
      {"same drag on a slider in neither list: no final report",
       "slider_other",
       "sendmove=\"true\"",
       50,
       {55, 65, 75, 75},
       70,
       {"movevaluechanged", "movevaluechanged"}},
      {"without sendmove a drag reports nothing until release",
       "SLIDER_MAIN_VOLUME",
       "",
       50,
       {55, 75, 75},
       70,
       {"valuechanged"}},
      {"prefix rules are case-sensitive", "Box_volume_3", "", 50, {55, 75, 75}, 70, {}},
      {"an eq_slider_ band matches by prefix",
       "eq_slider_12",
       "",
       50,
       {55, 75, 75},
       70,
       {"valuechanged"}},
      {"press on the track right of the thumb steps up once",
       "slider_x",
       "",
       50,
       {100, 100},
       51,
       {"valuechanged"}},
      {"press on the track left of the thumb steps down",
       "slider_x",
       "",
       50,
       {20, 20},
       49,
       {"valuechanged"}},
      {"at the maximum a press left of the thumb steps down",
       "slider_x",
       "",
       100,
       {30, 30},
       99,
       {"valuechanged"}},
  };
  for (const auto& c : cases) {
    TestWindow w(SliderSkin(c.name, 1, c.extra));
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    pm.UpdateLayout();
    auto* slider = pm.FindControlAs<CSliderUI>(c.name);
    ASSERT_NE(slider, nullptr) << c.what;
    slider->SetValue(c.start);
    const int y = testing::Centre(*slider).y;
    const int left = slider->GetPos().left;
    w.notes.clear();
    testing::Press(w, {left + c.drag.front(), y});
    for (std::size_t i = 1; i + 1 < c.drag.size(); ++i) testing::Move(w, {left + c.drag[i], y});
    testing::Release(w, {left + c.drag.back(), y});
    std::vector<std::string> seen;
    for (const auto& n : w.notes) {
      if (n.find("value") != std::string::npos) seen.push_back(n.substr(0, n.find(':')));
    }
    EXPECT_EQ(slider->GetValue(), c.end) << c.what;
    EXPECT_EQ(seen, c.notes) << c.what;
  }
}

// A slider 0..10 over 110 px with a 10 px thumb: a step is 10 px, more than
// half the thumb, so a press on the thumb's left half takes the value below
// and leaves the thumb left of the pointer.
constexpr char kCoarseSliders[] = R"(<Window size="200,40"><VerticalLayout>
    <Slider name="%s" height="20" width="110" min="0" max="10" step="1" thumbsize="10,10"/>
  </VerticalLayout></Window>)";

TEST(KitSlider, ReleaseOfTheThumbKeepsTheValueUnderThePointer) {
  const SliderCase cases[] = {
      {"a click on the thumb's left half: the value under the pointer, once",
       "slider_x",
       "",
       5,
       {52, 52},
       4,
       {"valuechanged"}},
      {"a drag released where the last move left it, right of its thumb",
       "slider_main_volume",
       "",
       5,
       {55, 72, 72},
       6,
       {"valuechanged"}},
      {"a press on the track right of the thumb still steps up once",
       "slider_x",
       "",
       5,
       {95, 95},
       6,
       {"valuechanged"}},
  };
  for (const auto& c : cases) {
    char skin[512];
    std::snprintf(skin, sizeof skin, kCoarseSliders, c.name);
    TestWindow w(skin);
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    pm.UpdateLayout();
    auto* slider = pm.FindControlAs<CSliderUI>(c.name);
    ASSERT_NE(slider, nullptr) << c.what;
    slider->SetValue(c.start);
    const int y = testing::Centre(*slider).y;
    const int left = slider->GetPos().left;
    w.notes.clear();
    testing::Press(w, {left + c.drag.front(), y});
    for (std::size_t i = 1; i + 1 < c.drag.size(); ++i) testing::Move(w, {left + c.drag[i], y});
    testing::Release(w, {left + c.drag.back(), y});
    std::vector<std::string> seen;
    for (const auto& n : w.notes) {
      if (n.find("value") != std::string::npos) seen.push_back(n.substr(0, n.find(':')));
    }
    EXPECT_EQ(slider->GetValue(), c.end) << c.what;
    EXPECT_EQ(seen, c.notes) << c.what;
  }
}

TEST(KitSlider, StepBelowOneStepFromTheMaximumStays) {
  TestWindow w(SliderSkin("slider_x", 5, ""));
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  pm.UpdateLayout();
  auto* slider = pm.FindControlAs<CSliderUI>("slider_x");
  slider->SetValue(97);
  const Point right{slider->GetPos().right - 1, testing::Centre(*slider).y};
  testing::Press(w, right);
  testing::Release(w, right);
  EXPECT_EQ(slider->GetValue(), 97);
  EXPECT_EQ(CountOf(w.notes, "valuechanged:slider_x"), 0u);
  // The wheel steps too, and code outside the range is ignored.
  testing::Wheel(w, testing::Centre(*slider), -1);
  EXPECT_EQ(slider->GetValue(), 92);
  slider->SetValue(101);
  EXPECT_EQ(slider->GetValue(), 92);
  EXPECT_EQ(CountOf(w.notes, "valuechanged:slider_x"), 1u);
}

constexpr char kEditSkin[] = R"(<Window size="200,60"><VerticalLayout>
    <Edit name="e" height="24" maxchar="5" text="12"/><Button name="other" height="24"/>
  </VerticalLayout></Window>)";

// Two edits: "e" holding 60 and "other" to take the focus.
constexpr char kTwoEditsSkin[] = R"(<Window size="200,90"><VerticalLayout>
    <Edit name="e" height="24" text="60"/><Edit name="other" height="24" text="1"/>
    </VerticalLayout></Window>)";

TEST(KitEdit, KeysAndWheelBecomeValueNotificationsAndKeepTheText) {
  TestWindow w(kEditSkin);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* edit = pm.FindControlAs<CEditUI>("e");
  testing::Click(w, testing::Centre(*edit));
  w.notes.clear();
  struct KeyCase {
    WPARAM vk;
    const char* note;
  };
  const KeyCase keys[] = {{VK_RETURN, "return:e"},
                          {VK_LEFT, "valuechangedleft:e"},
                          {VK_UP, "valuechangedup:e"},
                          {VK_RIGHT, "valuechangedright:e"},
                          {VK_DOWN, "valuechangeddown:e"}};
  for (const auto& k : keys) {
    w.notes.clear();
    testing::Key(w, k.vk);
    EXPECT_EQ(w.notes, std::vector<std::string>{k.note});
  }
  // The editor's own key path runs the window's key filter first.
  EXPECT_TRUE(edit->OnEditorKey(VK_ESCAPE));
  EXPECT_TRUE(edit->OnEditorKey(VK_TAB));
  EXPECT_FALSE(edit->OnEditorKey('A'));
  w.notes.clear();
  testing::Wheel(w, testing::Centre(*edit), 1);
  testing::Wheel(w, testing::Centre(*edit), -1);
  EXPECT_EQ(w.notes, (std::vector<std::string>{"valuechangedup:e", "valuechangeddown:e"}));
  EXPECT_EQ(edit->GetText(), "12");
}

TEST(KitEdit, TypingNotifiesTextChangedAndRespectsMaxChar) {
  TestWindow w(kEditSkin);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* edit = pm.FindControlAs<CEditUI>("e");
  pm.SetFocus(edit);
  for (char ch : std::string("345678")) w.SendMessage(WM_CHAR, static_cast<WPARAM>(ch), 0);
  EXPECT_EQ(edit->GetText(), "34567") << "the selected 12 replaced, then held to maxchar";
  EXPECT_EQ(CountOf(w.notes, "textchanged:e"), 5u);
  testing::Key(w, VK_RETURN);  // the typing ends
  edit->SetText("abcdefgh");   // from code: cut, no notification
  EXPECT_EQ(edit->GetText(), "abcde");
  EXPECT_EQ(CountOf(w.notes, "textchanged:e"), 5u);
  testing::Click(w, testing::Centre(*pm.FindControl("other")));
  EXPECT_EQ(CountOf(w.notes, "killfocus:e"), 1u);
}

// Keys that reach an edit without a native editor pass the same rule as
// the editor's: a character the rule refuses leaves the text as it was, and
// the edit says why in a note beside it, clear of it and inside the window,
// until the focus leaves it.
TEST(KitEdit, ARefusedKeyIsToldBesideTheEdit) {
  constexpr char kSkin[] = R"(<Window size="200,120"><VerticalLayout>
    <Edit name="short" height="24" maxchar="5" text="12"/>
    <Edit name="digits" height="24" numberonly="true" text="7"/>
    <Button name="other" height="24"/></VerticalLayout></Window>)";
  const struct {
    const char* edit;
    const char* typed;
    const char* kept;
    const char* told;  // a part of the note ("" when none)
  } cases[] = {
      {"short", "345", "345", ""},
      {"short", "345678", "34567", "5"},
      {"digits", "42", "42", ""},
      {"digits", "4x2", "42", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
    TestWindow w(kSkin);
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    auto* edit = pm.FindControlAs<CEditUI>(c.edit);
    testing::Click(w, testing::Centre(*edit));
    for (char ch : std::string(c.typed)) w.SendMessage(WM_CHAR, static_cast<WPARAM>(ch), 0);
    EXPECT_EQ(edit->GetText(), c.kept);
    const PassingNote& note = pm.GetPassingNote();
    EXPECT_EQ(note.IsShown(), *c.told != 0);
    if (!note.IsShown()) continue;
    EXPECT_EQ(note.beside(), edit);
    EXPECT_NE(note.text().find(c.told), std::string::npos) << note.text();
    EXPECT_TRUE(note.bounds().Intersect(edit->GetPos()).IsEmpty());
    EXPECT_EQ(note.bounds().Intersect({0, 0, 200, 120}).Width(), note.bounds().Width());
    testing::Click(w, testing::Centre(*pm.FindControl("other")));
    EXPECT_FALSE(note.IsShown());
  }
}

// The focus arriving at an edit, by a click or by Tab, selects its whole
// text, as a skinned edit does: what the user types replaces the value shown.
// A window that writes the value anew as the focus arrives keeps it selected.
TEST(KitEdit, TheFocusArrivingSelectsTheTextSoTypingReplacesIt) {
  constexpr char kSkin[] = R"(<Window size="200,90"><VerticalLayout>
    <Button name="before" height="24"/><Edit name="e" height="24" text="40dB"/>
    <Button name="other" height="24"/></VerticalLayout></Window>)";
  enum class Arrive { kClick, kTab, kClickRewritten };
  const struct {
    Arrive arrive;
    const char* keys;  // typed; '<' is Backspace
    const char* shown;
  } cases[] = {
      {Arrive::kClick, "20", "20"},
      {Arrive::kTab, "20", "20"},
      {Arrive::kClickRewritten, "20", "20"},
      {Arrive::kClick, "<", ""},
      {Arrive::kTab, "<7", "7"},
      {Arrive::kClick, "25<6", "26"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TestWindow w(kSkin);
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    auto* edit = pm.FindControlAs<CEditUI>("e");
    if (c.arrive == Arrive::kTab) {
      pm.SetFocus(pm.FindControl("before"));
      testing::Key(w, VK_TAB);
    } else {
      if (c.arrive == Arrive::kClickRewritten) edit->SetText("4");
      testing::Click(w, testing::Centre(*edit));
      if (c.arrive == Arrive::kClickRewritten) edit->SetText("40dB");  // a "setfocus" handler
    }
    ASSERT_EQ(pm.GetFocus(), edit);
    EXPECT_EQ(edit->GetSel(), (std::pair<int, int>{0, 4}));
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '<') {
        testing::Key(w, VK_BACK);
      } else {
        testing::TypeKeys(w, std::string(1, *k));
      }
    }
    EXPECT_EQ(edit->GetText(), c.shown);
    // Enter commits: the value the window then writes is selected whole, so
    // the next digits replace it too.
    testing::Key(w, VK_RETURN);
    edit->SetText("5dB");
    EXPECT_EQ(edit->GetSel(), (std::pair<int, int>{0, 3}));
    testing::TypeKeys(w, "4");
    EXPECT_EQ(edit->GetText(), "4");
  }
}

// A commit (Enter, Up, Down, the wheel) leaves the edit, while it keeps the
// focus, with its whole text selected, as a spin box does: the value typed
// next replaces the one the window wrote. Left and Right move the focus in
// the windows and select nothing; an edit the commit took the focus from is
// left alone.
TEST(KitEdit, ACommitSelectsTheWholeTextSoTheNextValueReplacesIt) {
  // Writes the value it holds on every notification of "e" (as a window's
  // handler does), and on "moveon" takes the focus to "other".
  class Window : public TestWindow {
   public:
    using TestWindow::TestWindow;
    void Notify(TNotifyUI& msg) override {
      if (msg.pSender && msg.pSender->GetName() == "e" && msg.sType != "setfocus" &&
          msg.sType != "killfocus" && msg.sType != "textchanged") {
        msg.pSender->SetText("35 dB");
        if (move_on) GetPaintManager().SetFocus(GetPaintManager().FindControl("other"));
      }
      TestWindow::Notify(msg);
    }
    bool move_on = false;
  };
  enum class End { kEnter, kUp, kDown, kWheel, kLeft, kEnterMovingOn };
  const struct {
    End end;
    bool selected;     // the whole text selected afterwards
    const char* next;  // the edit's text after "4" is typed then
  } cases[] = {
      {End::kEnter, true, "4"},      {End::kUp, true, "4"},
      {End::kDown, true, "4"},       {End::kWheel, true, "4"},
      {End::kLeft, false, "35 dB4"}, {End::kEnterMovingOn, false, "35 dB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    Window w(kTwoEditsSkin);
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    auto* edit = pm.FindControlAs<CEditUI>("e");
    testing::Click(w, testing::Centre(*edit));
    testing::TypeKeys(w, "35");
    w.move_on = c.end == End::kEnterMovingOn;
    switch (c.end) {
      case End::kEnter:
      case End::kEnterMovingOn:
        testing::Key(w, VK_RETURN);
        break;
      case End::kUp:
        testing::Key(w, VK_UP);
        break;
      case End::kDown:
        testing::Key(w, VK_DOWN);
        break;
      case End::kWheel:
        testing::Wheel(w, testing::Centre(*edit), 1);
        break;
      case End::kLeft:
        testing::Key(w, VK_LEFT);
        break;
    }
    EXPECT_EQ(edit->GetText(), "35 dB");
    EXPECT_EQ(edit->IsWholeTextSelected(), c.selected);
    testing::TypeKeys(w, "4");
    EXPECT_EQ(edit->GetText(), c.next);
  }
}

// A selection made from code while the user types (a slider moved meanwhile
// focusing its edit with the text selected) is ignored: the next digit goes
// after the ones typed instead of replacing them.
TEST(KitEdit, CodeSelectsNothingWhileTheUserTypes) {
  TestWindow w(kEditSkin);
  ASSERT_TRUE(w.CreateHidden());
  auto* edit = w.GetPaintManager().FindControlAs<CEditUI>("e");
  testing::Click(w, testing::Centre(*edit));
  testing::TypeKeys(w, "3");
  edit->SetText("62");  // the slider's value, held back
  edit->SetFocus();
  edit->SetSelAll();
  testing::TypeKeys(w, "5");
  EXPECT_EQ(edit->GetText(), "35");
  testing::Key(w, VK_RETURN);  // the typing ends: code selects again
  edit->SetSel(0, 1);
  EXPECT_EQ(edit->GetSel(), (std::pair<int, int>{0, 1}));
}

// Code never writes over what the user is typing: a value written between
// two typed digits is held back, the handler of the notification that ends
// the typing reads the digits as typed, and Esc (or the edit turning
// disabled) shows the held value again. A window's own
// "textchanged" handler still filters what is typed.
TEST(KitEdit, CodeNeverWritesOverWhatTheUserIsTyping) {
  // Records the edit's text as each notification reaches the window.
  class Window : public TestWindow {
   public:
    using TestWindow::TestWindow;
    void Notify(TNotifyUI& msg) override {
      if (msg.pSender && msg.pSender->GetName() == "e" && msg.sType != "setfocus")
        seen.push_back(msg.sType + " " + msg.pSender->GetText());
      TestWindow::Notify(msg);
    }
    std::vector<std::string> seen;
  };
  enum class End { kEnter, kTab, kClickOther, kWheel, kEsc, kDisabled, kHidden };
  const struct {
    End end;
    const char* seen;   // the notification that ends the typing, with the text then
    const char* shown;  // the text after it (no handler writes here)
  } cases[] = {
      {End::kEnter, "return 35", "35"},
      {End::kTab, "killfocus 35", "35"},
      {End::kClickOther, "killfocus 35", "35"},
      {End::kWheel, "valuechangedup 35", "35"},
      {End::kEsc, "", "40"},
      // Disabled, it gives the keyboard up showing what it held: nothing
      // typed reaches the window.
      {End::kDisabled, "killfocus 40", "40"},
      {End::kHidden, "killfocus 35", "35"},  // hiding it takes the focus away
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seen + std::string(" / ") + c.shown);
    Window w(kTwoEditsSkin);
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    auto* edit = pm.FindControlAs<CEditUI>("e");
    testing::Click(w, testing::Centre(*edit));
    testing::TypeKeys(w, "3");
    edit->SetText("40");  // a value the unit reported, between two digits
    EXPECT_EQ(edit->GetText(), "3") << "the report waits while the user types";
    testing::TypeKeys(w, "5");
    EXPECT_EQ(edit->GetText(), "35");
    EXPECT_EQ(edit->GetHeldText(), "40");
    w.seen.clear();
    switch (c.end) {
      case End::kEnter:
        testing::Key(w, VK_RETURN);
        break;
      case End::kTab:
        testing::Key(w, VK_TAB);
        break;
      case End::kClickOther:
        testing::Click(w, testing::Centre(*pm.FindControl("other")));
        break;
      case End::kWheel:
        testing::Wheel(w, testing::Centre(*edit), 1);
        break;
      case End::kEsc:
        testing::Key(w, VK_ESCAPE);
        break;
      case End::kDisabled:
        edit->SetEnabled(false);
        break;
      case End::kHidden:
        edit->SetVisible(false);
        break;
    }
    const std::vector<std::string> seen =
        *c.seen ? std::vector<std::string>{c.seen} : std::vector<std::string>{};
    EXPECT_EQ(w.seen, seen);
    EXPECT_EQ(edit->GetText(), c.shown);
    if (c.end == End::kEsc) {
      EXPECT_TRUE(edit->IsWholeTextSelected()) << "typing replaces it again";
    }
    edit->SetText("70");  // the typing is over: a report shows at once
    EXPECT_EQ(edit->GetText(), "70");
  }

  // A "textchanged" handler filters what is typed (here: digits only).
  class Filtering : public TestWindow {
   public:
    using TestWindow::TestWindow;
    void Notify(TNotifyUI& msg) override {
      if (msg.sType == "textchanged") {
        std::string digits;
        for (char ch : msg.pSender->GetText())
          if (ch >= '0' && ch <= '9') digits += ch;
        msg.pSender->SetText(digits);
      }
      TestWindow::Notify(msg);
    }
  };
  Filtering w(kTwoEditsSkin);
  ASSERT_TRUE(w.CreateHidden());
  auto* edit = w.GetPaintManager().FindControlAs<CEditUI>("e");
  testing::Click(w, testing::Centre(*edit));
  testing::TypeKeys(w, "1x2");
  EXPECT_EQ(edit->GetText(), "12");
}

// Without a selection a character goes in at the caret and Backspace takes
// the one before it.
TEST(KitEdit, TypingWithoutASelectionWorksAtTheCaret) {
  TestWindow w(kEditSkin);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* edit = pm.FindControlAs<CEditUI>("e");
  pm.SetFocus(edit);
  edit->SetSel(1, 1);
  testing::TypeKeys(w, "5");
  EXPECT_EQ(edit->GetText(), "152");
  testing::Key(w, VK_BACK);
  testing::Key(w, VK_BACK);
  EXPECT_EQ(edit->GetText(), "2");
  testing::Key(w, VK_BACK);
  EXPECT_EQ(edit->GetText(), "2") << "nothing before the caret";
}

constexpr char kComboSkin[] = R"(<Window size="200,100"><VerticalLayout>
    <Combo name="cmb" height="24" itemheight="20">
      <ListLabelElement text="zero"/><ListLabelElement text="one"/><ListLabelElement text="two"/>
    </Combo><Control/></VerticalLayout></Window>)";

TEST(KitCombo, SelectionFromCodeIsSilentAndTheDropDownNotifies) {
  TestWindow w(kComboSkin);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* combo = pm.FindControlAs<CComboUI>("cmb");
  ASSERT_EQ(combo->GetCount(), 3);
  EXPECT_EQ(combo->GetCurSel(), -1);
  ASSERT_TRUE(combo->SelectItem(1, false));
  EXPECT_EQ(combo->GetText(), "one");
  EXPECT_TRUE(w.notes.empty());
  // Open the list with a press and choose "two".
  testing::Press(w, testing::Centre(*combo));
  testing::Release(w, testing::Centre(*combo));
  ASSERT_TRUE(combo->IsDroppedDown());
  CComboWnd* drop = combo->GetDropWindow();
  const Rect bounds = drop->GetWindowRect();
  EXPECT_EQ(bounds.top, w.GetWindowRect().top + combo->GetPos().bottom);
  EXPECT_EQ(drop->RowAt({5, 45}), 2);
  testing::Click(*drop, {5, 45});
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(combo->GetCurSel(), 2);
  EXPECT_EQ(CountOf(w.notes, "itemselect:cmb"), 1u);
  // A double click raises "dbclick".
  w.SendMessage(WM_LBUTTONDBLCLK, 0,
                MakeLParam(testing::Centre(*combo).x, testing::Centre(*combo).y));
  EXPECT_EQ(CountOf(w.notes, "dbclick:cmb"), 1u);
}

// A window that closes while a combo's drop-down is open (the unit leaves
// and the window goes with it) takes the list with it: the list closing
// tells nothing to the combo, which is going too.
TEST(KitCombo, AWindowClosingWithItsDropDownOpenClosesTheList) {
  for (int round = 0; round < 20; ++round) {
    auto w = std::make_unique<TestWindow>(kComboSkin);
    ASSERT_TRUE(w->CreateHidden());
    auto* combo = w->GetPaintManager().FindControlAs<CComboUI>("cmb");
    testing::Press(*w, testing::Centre(*combo));
    testing::Release(*w, testing::Centre(*combo));
    ASSERT_TRUE(combo->IsDroppedDown());
    const HWND list = combo->GetDropWindow()->GetHWND();
    w->DestroyWindow();
    w.reset();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    EXPECT_EQ(CWindowWnd::FromHandle(list), nullptr);
  }
}

// A press outside the drop-down list ends it and chooses nothing, on the
// box itself too (the list does not open again); the box keeps the
// keyboard.
TEST(KitCombo, APressOutsideTheListEndsItAndChoosesNothing) {
  for (const bool on_the_box : {false, true}) {
    TestWindow w(kComboSkin);
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    auto* combo = pm.FindControlAs<CComboUI>("cmb");
    ASSERT_TRUE(combo->SelectItem(1, false));
    testing::Click(w, testing::Centre(*combo));
    ASSERT_TRUE(combo->IsDroppedDown());
    CComboWnd* drop = combo->GetDropWindow();
    // Where the press lands, in the list's coordinates: the box above it,
    // or left of both.
    const Rect list = drop->GetWindowRect();
    const Rect page = w.GetWindowRect();
    const Point at = on_the_box ? Point{page.left + testing::Centre(*combo).x - list.left,
                                        page.top + testing::Centre(*combo).y - list.top}
                                : Point{-40, 5};
    drop->SendMessage(WM_LBUTTONDOWN, 0, MakeLParam(at.x, at.y));
    drop->SendMessage(WM_LBUTTONUP, 0, MakeLParam(at.x, at.y));
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    EXPECT_FALSE(combo->IsDroppedDown()) << on_the_box;
    EXPECT_FALSE(IsAnyPopupOpen()) << on_the_box;
    EXPECT_EQ(combo->GetCurSel(), 1) << on_the_box;
    EXPECT_EQ(CountOf(w.notes, "itemselect:cmb"), 0u) << on_the_box;
    EXPECT_EQ(pm.GetFocus(), combo) << on_the_box;
    // A list left open goes before its box does.
    if (combo->IsDroppedDown()) {
      drop->Close(0);
      platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    }
  }
}

// Hidden items take no row of the drop-down: the list is as tall as the
// shown items, each row chooses the shown item drawn in it, and the arrow
// keys step over hidden items.
TEST(KitCombo, HiddenItemsLeaveNoBlankRows) {
  TestWindow w(R"(<Window size="200,100"><VerticalLayout>
    <Combo name="cmb" height="24" itemheight="20" dropboxsize="0,400">
      <ListLabelElement text="zero"/><ListLabelElement text="one" visible="false"/>
      <ListLabelElement text="two"/><ListLabelElement text="three" visible="false"/>
      <ListLabelElement text="four"/>
    </Combo><Control/></VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* combo = pm.FindControlAs<CComboUI>("cmb");
  ASSERT_EQ(combo->GetCount(), 5);
  ASSERT_TRUE(combo->SelectItem(0, false));
  testing::Press(w, testing::Centre(*combo));
  testing::Release(w, testing::Centre(*combo));
  ASSERT_TRUE(combo->IsDroppedDown());
  CComboWnd* drop = combo->GetDropWindow();
  EXPECT_EQ(drop->GetWindowRect().Height(), 3 * 20 + 2) << "three shown items";
  EXPECT_EQ(drop->RowAt({5, 5}), 0);
  EXPECT_EQ(drop->RowAt({5, 25}), 2);
  EXPECT_EQ(drop->RowAt({5, 45}), 4);
  RecordingCanvas canvas;
  CPaintManagerUI& drop_pm = drop->GetPaintManager();
  drop_pm.UpdateLayout();
  drop_pm.Paint(canvas, {0, 0, 200, 62});
  const auto texts = canvas.Texts();
  EXPECT_EQ(texts, (std::vector<std::string>{"zero", "two", "four"}));
  testing::Click(*drop, {5, 25});
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_EQ(combo->GetCurSel(), 2);
  pm.SetFocus(combo);
  testing::Key(w, VK_DOWN);
  EXPECT_EQ(combo->GetCurSel(), 4);
  testing::Key(w, VK_UP);
  EXPECT_EQ(combo->GetCurSel(), 2);
}

TEST(KitList, ColumnsRowsAndSelection) {
  TestWindow w(R"(<Window size="200,120"><List name="list" itemheight="20">
      <ListHeader height="20"><ListHeaderItem text="A" width="50"/><ListHeaderItem text="B"/></ListHeader>
      <ListTextElement texts="a0|b0"/><ListTextElement texts="a1|b1"/></List></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* list = pm.FindControlAs<CListUI>("list");
  ASSERT_NE(list->GetHeader(), nullptr);
  ASSERT_EQ(list->GetElementCount(), 2);
  ASSERT_TRUE(list->SelectItem(0, false));
  EXPECT_TRUE(w.notes.empty());
  pm.UpdateLayout();
  auto* row1 = static_cast<CListTextElementUI*>(list->GetElementAt(1));
  EXPECT_EQ(row1->GetText(1), "b1");
  testing::Click(w, testing::Centre(*row1));
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(CountOf(w.notes, "itemselect:list"), 1u);
  EXPECT_EQ(CountOf(w.notes, "itemclick:"), 1u);
  RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, 200, 120});
  const auto texts = canvas.Texts();
  for (const char* t : {"A", "B", "a0", "b0", "a1", "b1"}) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), t), 1) << t;
  }
  for (const auto& call : canvas.Calls(DrawOp::kDrawText)) {
    if (call.text == "b1") {
      EXPECT_EQ(call.rect.left, 50) << "second column starts after 50 px";
    }
  }
}

// The clip rectangles in force at each text drawn, innermost last.
std::map<std::string, Rect> ClipOfEachText(const std::vector<DrawCall>& calls) {
  std::map<std::string, Rect> out;
  std::vector<Rect> clips;
  for (const DrawCall& call : calls) {
    if (call.op == DrawOp::kPushClip) clips.push_back(call.rect);
    if (call.op == DrawOp::kPopClip && !clips.empty()) clips.pop_back();
    if (call.op == DrawOp::kDrawText) {
      Rect clip{-100000, -100000, 100000, 100000};
      for (const Rect& c : clips) clip = clip.Intersect(c);
      out[call.text] = clip;
    }
  }
  return out;
}

TEST(KitList, HeaderStaysPutWhileTheRowsScroll) {
  std::string rows;
  for (int i = 0; i < 10; ++i) {
    rows += "<ListTextElement texts=\"r" + std::to_string(i) + "|v" + std::to_string(i) + "\"/>";
  }
  TestWindow w(R"(<Window size="200,100"><List name="list" itemheight="20">
      <ListHeader height="20"><ListHeaderItem name="name" text="Name" width="100"/>
      <ListHeaderItem text="Value"/></ListHeader>)" +
               rows + "</List></Window>");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* list = pm.FindControlAs<CListUI>("list");
  pm.UpdateLayout();
  ASSERT_TRUE(list->GetVerticalScrollBar()->IsVisible());
  EXPECT_EQ(list->GetScrollRange().cy, 200 - 80) << "ten rows in the 80 px below the header";
  EXPECT_EQ(list->GetVerticalScrollBar()->GetPos().top, 20) << "the bar starts below the header";

  list->SetScrollPos({0, 30});
  pm.UpdateLayout();
  EXPECT_EQ(list->GetHeader()->GetPos().top, 0);
  EXPECT_EQ(list->GetHeader()->GetPos().bottom, 20);
  EXPECT_EQ(list->GetElementAt(0)->GetPos().top, 20 - 30);
  EXPECT_EQ(list->GetElementAt(2)->GetPos().top, 20 - 30 + 40);

  // Row 1 lies partly under the header: a click there reaches the header.
  testing::Click(w, {50, 15});
  EXPECT_EQ(list->GetCurSel(), -1);
  testing::Click(w, {50, 35});
  EXPECT_EQ(list->GetCurSel(), 2);

  RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, 200, 100});
  const auto clips = ClipOfEachText(canvas.calls());
  ASSERT_TRUE(clips.contains("Name"));
  EXPECT_EQ(clips.at("Name").top, 0);
  ASSERT_TRUE(clips.contains("r1"));
  EXPECT_EQ(clips.at("r1").top, 20) << "rows are cut off at the header's lower edge";
}

// A list's border frames all of it: it is drawn over the header, the rows
// and the scroll bar that reach its edges, not under them, where it showed
// only around the blank part below the last row.
TEST(KitList, TheBorderIsDrawnOverTheHeaderRowsAndScrollBar) {
  std::string rows;
  for (int i = 0; i < 10; ++i) rows += "<ListTextElement texts=\"r" + std::to_string(i) + "|v\"/>";
  TestWindow w(R"(<Window size="200,100"><List name="list" itemheight="20" bkcolor="#FF101316"
      itembkcolor="#FF101316" bordercolor="#FF2C3137" bordersize="1" vscrollbar="true">
      <ListHeader height="20" bkcolor="#FF1F2328"><ListHeaderItem text="Name" width="100"/>
      <ListHeaderItem text="Value"/></ListHeader>)" +
               rows + "</List></Window>");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* list = pm.FindControlAs<CListUI>("list");
  pm.UpdateLayout();
  ASSERT_TRUE(list->GetVerticalScrollBar()->IsVisible());
  RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, 200, 100});
  const auto& calls = canvas.calls();
  std::size_t border = calls.size();
  std::size_t last_fill = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op == DrawOp::kDrawRect && calls[i].color == 0xFF2C3137u &&
        calls[i].rect == list->GetPos())
      border = i;
    if (calls[i].op == DrawOp::kFillRect || calls[i].op == DrawOp::kDrawText) last_fill = i;
  }
  ASSERT_LT(border, calls.size()) << "the list's border is drawn";
  EXPECT_GT(border, last_fill) << "after the header, the rows and the scroll bar";
}

TEST(KitList, SkinSelectedItemsBecomeTheSelectionWithoutANotification) {
  const struct {
    const char* what;
    const char* items;
    int selected;
  } cases[] = {
      {"label rows", R"(<ListLabelElement text="a"/><ListLabelElement text="b" selected="true"/>
          <ListLabelElement text="c"/>)",
       1},
      {"container rows",
       R"(<ListContainerElement selected="true"><Label text="a"/></ListContainerElement>
          <ListContainerElement><Label text="b"/></ListContainerElement>)",
       0},
      {"the last of two marked rows wins", R"(<ListTextElement texts="a" selected="true"/>
          <ListTextElement texts="b"/><ListTextElement texts="c" selected="true"/>)",
       2},
      {"false selects nothing", R"(<ListLabelElement text="a" selected="false"/>)", -1},
  };
  for (const auto& c : cases) {
    for (const std::string tag : {"List", "Combo"}) {
      TestWindow w("<Window size=\"200,120\"><VerticalLayout><" + tag + " name=\"owner\">" +
                   (tag == "List"
                        ? "<ListHeader height=\"20\"><ListHeaderItem text=\"H\"/></ListHeader>"
                        : "") +
                   c.items + "</" + tag + "></VerticalLayout></Window>");
      ASSERT_TRUE(w.CreateHidden()) << c.what;
      auto& pm = w.GetPaintManager();
      int selected = -2;
      CControlUI* row = nullptr;
      if (auto* list = pm.FindControlAs<CListUI>("owner")) {
        selected = list->GetCurSel();
        row = list->GetElementAt(selected);
      } else if (auto* combo = pm.FindControlAs<CComboUI>("owner")) {
        selected = combo->GetCurSel();
        row = combo->GetItemAt(selected);
      }
      EXPECT_EQ(selected, c.selected) << c.what << " in a " << tag;
      if (c.selected >= 0) {
        EXPECT_TRUE(IsElementSelected(row)) << c.what << " in a " << tag;
      }
      EXPECT_TRUE(w.notes.empty()) << c.what << " in a " << tag;
    }
  }
}

TEST(KitFocus, TabAndShiftTabVisitEveryTabStopInTreeOrder) {
  TestWindow w(R"(<Window size="300,300"><VerticalLayout>
      <Label name="label" height="20" text="not a stop"/>
      <Button name="b1" height="20"/>
      <HorizontalLayout height="20"><Edit name="e"/><Option name="o"/></HorizontalLayout>
      <Button name="disabled" height="20" enabled="false"/>
      <Button name="hidden" height="20" visible="false"/>
      <Button name="nokeys" height="20" keyboard="false"/>
      <Slider name="s" height="20"/>
      <Combo name="c" height="20"><ListLabelElement text="x"/></Combo>
      <List name="l" height="40"><ListLabelElement text="y"/></List>
    </VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto focused = [&] { return pm.GetFocus() ? pm.GetFocus()->GetName() : std::string("-"); };
  const std::vector<std::string> forward = {"b1", "e", "o", "s", "c", "l", "b1"};
  for (const std::string& expected : forward) {
    testing::Key(w, VK_TAB);
    EXPECT_EQ(focused(), expected) << "Tab";
  }
  w.SendMessage(WM_KEYDOWN, VK_SHIFT, 0);
  for (const std::string expected : {"l", "c", "s", "o", "e", "b1", "l"}) {
    testing::Key(w, VK_TAB);
    EXPECT_EQ(focused(), expected) << "Shift+Tab";
  }
  w.SendMessage(WM_KEYUP, VK_SHIFT, 0);
  testing::Key(w, VK_TAB);
  EXPECT_EQ(focused(), "b1") << "forward again once Shift is up";
  // Tab inside an edit moves on too, either way.
  pm.SetFocus(pm.FindControl("e"));
  auto* edit = pm.FindControlAs<CEditUI>("e");
  EXPECT_TRUE(edit->OnEditorKey(VK_TAB));
  EXPECT_EQ(focused(), "o");
  pm.SetFocus(edit);
  w.SendMessage(WM_KEYDOWN, VK_SHIFT, 0);
  EXPECT_TRUE(edit->OnEditorKey(VK_TAB));
  EXPECT_EQ(focused(), "b1");
  w.SendMessage(WM_KEYUP, VK_SHIFT, 0);
}

// An option or a check box that has the keyboard shows it, whether or not
// its skin gives it a focus colour or a border: Tab onto it draws its ring,
// Tab away takes it off.
TEST(KitFocus, AnOptionWithTheKeyboardShowsIt) {
  TestWindow w(R"(<Window size="300,100"><VerticalLayout>
      <CheckBox name="plain" height="20" textcolor="#FF112233"/>
      <Option name="ringed" height="20" textcolor="#FF112233" bordersize="1"
              bordercolor="#FF445566" focusbordercolor="#FFFF0000"/>
      <Button name="b" height="20"/>
    </VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  // The colours of the rectangles drawn around `name`.
  auto rings = [&](const char* name) {
    RecordingCanvas canvas;
    pm.Paint(canvas, {0, 0, 300, 100});
    std::vector<ARGB> colors;
    for (const DrawCall& call : canvas.Calls(DrawOp::kDrawRect)) {
      if (call.rect == pm.FindControl(name)->GetPos()) colors.push_back(call.color);
    }
    return colors;
  };
  EXPECT_EQ(rings("plain"), std::vector<ARGB>{});
  EXPECT_EQ(rings("ringed"), std::vector<ARGB>{0xFF445566});
  testing::Key(w, VK_TAB);
  ASSERT_EQ(pm.GetFocus(), pm.FindControl("plain"));
  EXPECT_EQ(rings("plain"), std::vector<ARGB>{0xFF112233}) << "its text colour";
  testing::Key(w, VK_TAB);
  EXPECT_EQ(rings("plain"), std::vector<ARGB>{});
  EXPECT_EQ(rings("ringed"), std::vector<ARGB>{0xFFFF0000}) << "its focus colour";
  testing::Key(w, VK_TAB);
  EXPECT_EQ(rings("ringed"), std::vector<ARGB>{0xFF445566});
}

// A check box drawn as a box and its label shows the keyboard by a ring that
// fits the two: 1 px in its focus colour, kFocusRingGap clear of the box and
// of the label's text, inside the control, never the control's whole rectangle.
// Boxes placed, labels and controls sized at random.
TEST(KitFocus, ABoxAndItsLabelAreRingedWithRoomAroundBoth) {
  constexpr ARGB kFocus = 0xFF38B2A3;
  constexpr int kGap = COptionUI::kFocusRingGap;
  std::mt19937 random(1);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 200; ++round) {
    const int width = pick(60, 400);
    const int height = pick(16 + 2 * (kGap + 1), 34);
    const int font_size = pick(10, 16);
    const int box_left = pick(kGap + 1, 8);
    const int box_top = pick(kGap + 1, height - 16 - kGap - 1);
    const int text_left = box_left + 16 + pick(4, 12);
    const std::string label(static_cast<std::size_t>(pick(0, 60)), 'a');
    const std::string box = "dest='" + std::to_string(box_left) + "," + std::to_string(box_top) +
                            "," + std::to_string(box_left + 16) + "," +
                            std::to_string(box_top + 16) + "'";
    SCOPED_TRACE("round " + std::to_string(round) + ": " + box + " label of " +
                 std::to_string(label.size()) + " in " + std::to_string(width) + " px");
    TestWindow w(R"(<Window size="500,100"><Font id="0" name="Face" size=")" +
                 std::to_string(font_size) + R"("/><VerticalLayout inset="10,10,10,10">
        <CheckBox name="box" width=")" +
                 std::to_string(width) + R"(" height=")" + std::to_string(height) + R"(" text=")" +
                 label + R"(" font="0"
                  textcolor="#FFE6E9ED" focusbordercolor="#FF38B2A3" bordersize="1"
                  textpadding=")" +
                 std::to_string(text_left) + R"(,0,0,0" align="left"
                  valign="vcenter" normalimage="file='check_off.png' )" +
                 box + R"("/>
        <Button name="other" height="20"/>
      </VerticalLayout></Window>)");
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    const auto rings = [&] {
      RecordingCanvas canvas;
      pm.Paint(canvas, {0, 0, 500, 100});
      std::vector<DrawCall> found;
      for (const DrawCall& call : canvas.Calls(DrawOp::kDrawRect)) {
        if (call.color == kFocus) found.push_back(call);
      }
      return found;
    };
    EXPECT_TRUE(rings().empty()) << "no ring without the keyboard";
    const Rect pos = pm.FindControl("box")->GetPos();  // laid out by the paint
    testing::Key(w, VK_TAB);
    ASSERT_EQ(pm.GetFocus(), pm.FindControl("box"));
    const std::vector<DrawCall> drawn = rings();
    ASSERT_EQ(drawn.size(), 1u);
    const Rect ring = drawn[0].rect;
    EXPECT_EQ(drawn[0].width, 1);
    EXPECT_EQ(ring.Intersect(pos), ring) << "inside the control";
    // What the ring marks: the box, and the label's text as it is drawn
    // (half the font size a character here), cut at the control's edge.
    const Rect square{pos.left + box_left, pos.top + box_top, pos.left + box_left + 16,
                      pos.top + box_top + 16};
    const int text_width =
        std::min(static_cast<int>(label.size()) * (font_size / 2), pos.Width() - text_left);
    const int text_top = pos.top + (height - font_size) / 2;
    const Rect text{pos.left + text_left, text_top, pos.left + text_left + text_width,
                    text_top + font_size};
    const Rect marked = label.empty() ? square : square.Union(text);
    // Its inside is clear of both by the gap wherever the control has room,
    // and it reaches no further.
    const Rect inside{ring.left + 1, ring.top + 1, ring.right - 1, ring.bottom - 1};
    EXPECT_EQ(inside.left, marked.left - kGap);
    EXPECT_EQ(inside.top, std::max(marked.top - kGap, pos.top + 1));
    EXPECT_EQ(inside.bottom, std::min(marked.bottom + kGap, pos.bottom - 1));
    EXPECT_EQ(inside.right, std::min(marked.right + kGap, pos.right - 1));
    testing::Key(w, VK_TAB);
    EXPECT_TRUE(rings().empty()) << "the ring goes with the keyboard";
  }
}

// A window whose button "b" runs `act` when it is first clicked.
class ActingWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;
  void Notify(TNotifyUI& msg) override {
    TestWindow::Notify(msg);
    if (msg.sType == "click" && msg.pSender && msg.pSender->GetName() == "b" && act)
      std::exchange(act, nullptr)(GetPaintManager());
  }
  std::function<void(CPaintManagerUI&)> act;
};

// The focused button takes itself out of play when it is clicked (an update
// button at the start of its run): the keyboard goes on to the next live
// control in Tab's order, as the window stands once the click is handled,
// and nothing disabled shows the focus ring.
TEST(KitFocus, ADisabledOrHiddenControlHandsTheKeyboardToTheNextLiveOne) {
  constexpr char kLayout[] = R"(<Window size="300,200"><VerticalLayout>
      <Button name="a" height="20" bordersize="1" focusbordercolor="#FFFF0000"/>
      <Button name="b" height="20" bordersize="1" focusbordercolor="#FFFF0000"/>
      <Button name="c" height="20" bordersize="1" focusbordercolor="#FFFF0000"/>
      <Button name="d" height="20" bordersize="1" focusbordercolor="#FFFF0000" visible="false"/>
    </VerticalLayout></Window>)";
  auto set = [](std::vector<std::string> names, bool enabled) {
    return [names, enabled](CPaintManagerUI& pm) {
      for (const std::string& name : names) pm.FindControl(name)->SetEnabled(enabled);
    };
  };
  const auto nothing = [](CPaintManagerUI&) {};
  const struct {
    const char* what;
    std::function<void(CPaintManagerUI&)> act;
    // Done later, once the click is handled (as a run's end enables buttons).
    std::function<void(CPaintManagerUI&)> later;
    std::string keyboard;  // the control that has it then; "-" none
  } cases[] = {
      {"b disables itself", set({"b"}, false), nothing, "c"},
      {"b hides itself", [](CPaintManagerUI& pm) { pm.FindControl("b")->SetVisible(false); },
       nothing, "c"},
      {"b disables itself and c", set({"b", "c"}, false), nothing, "a"},
      {"b disables every button", set({"a", "b", "c"}, false), nothing, "-"},
      // The keyboard waits for a live control, and goes on from b to the
      // first that comes to life.
      {"b disables every button, then c comes back", set({"a", "b", "c"}, false), set({"c"}, true),
       "c"},
      {"b disables every button, then a and b come back", set({"a", "b", "c"}, false),
       set({"a", "b"}, true), "b"},
      {"b disables itself and enables itself again",
       [](CPaintManagerUI& pm) {
         pm.FindControl("b")->SetEnabled(false);
         pm.FindControl("b")->SetEnabled(true);
       },
       nothing, "b"},
      {"b disables itself, hides c and shows d",
       [](CPaintManagerUI& pm) {
         pm.FindControl("b")->SetEnabled(false);
         pm.FindControl("c")->SetVisible(false);
         pm.FindControl("d")->SetVisible(true);
       },
       nothing, "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ActingWindow w(kLayout);
    w.act = c.act;
    ASSERT_TRUE(w.CreateHidden());
    auto& pm = w.GetPaintManager();
    testing::Click(w, testing::Centre(*pm.FindControl("b")));
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    c.later(pm);
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    EXPECT_EQ(pm.GetFocus() ? pm.GetFocus()->GetName() : "-", c.keyboard);
    // Space presses the button that has the keyboard, and only that one.
    w.notes.clear();
    testing::Key(w, VK_SPACE);
    EXPECT_EQ(CountOf(w.notes, "click:" + c.keyboard), c.keyboard == "-" ? 0u : 1u);
    // The ring is drawn around that button alone.
    RecordingCanvas canvas;
    pm.Paint(canvas, {0, 0, 300, 200});
    std::vector<std::string> ringed;
    for (const DrawCall& call : canvas.Calls(DrawOp::kDrawRect)) {
      for (const char* name : {"a", "b", "c", "d"}) {
        const CControlUI* control = pm.FindControl(name);
        if (call.color == 0xFFFF0000 && control->IsVisible() && call.rect == control->GetPos())
          ringed.push_back(name);
      }
    }
    EXPECT_EQ(ringed, c.keyboard == "-" ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.keyboard});
  }
}

TEST(KitControls, FlagsSayWhichControlsAreTabStopsAndSetTheCursor) {
  const struct {
    std::unique_ptr<CControlUI> control;
    unsigned flags;
  } cases[] = {
      {std::make_unique<CButtonUI>(), UIFLAG_TABSTOP | UIFLAG_SETCURSOR},
      {std::make_unique<COptionUI>(), UIFLAG_TABSTOP | UIFLAG_SETCURSOR},
      {std::make_unique<CEditUI>(), UIFLAG_TABSTOP | UIFLAG_SETCURSOR},
      {std::make_unique<CSliderUI>(), UIFLAG_TABSTOP | UIFLAG_SETCURSOR},
      {std::make_unique<CComboUI>(), UIFLAG_TABSTOP},
      {std::make_unique<CListUI>(), UIFLAG_TABSTOP},
      {std::make_unique<CLabelUI>(), 0u},
      {std::make_unique<CVerticalLayoutUI>(), 0u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.control->GetControlFlags(), c.flags) << c.control->GetClass();
    c.control->SetEnabled(false);
    EXPECT_EQ(c.control->GetControlFlags(), c.flags & ~UIFLAG_SETCURSOR)
        << "disabled " << c.control->GetClass();
  }
}

TEST(KitControls, FindSubControlSearchesOnlyTheSubtree) {
  TestWindow w(R"(<Window size="200,100"><VerticalLayout>
      <Label name="value" text="outside"/>
      <List name="l"><ListContainerElement name="row0"><Label name="value" text="first"/></ListContainerElement>
      <ListContainerElement name="row1"><HorizontalLayout><Label name="value" text="second"/>
      </HorizontalLayout></ListContainerElement></List></VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto* list = w.GetPaintManager().FindControlAs<CListUI>("l");
  const struct {
    int row;
    const char* name;
    const char* text;
  } cases[] = {{0, "value", "first"}, {1, "value", "second"},  {1, "row1", ""},
               {0, "VALUE", nullptr}, {0, "missing", nullptr}, {0, "", nullptr}};
  for (const auto& c : cases) {
    CControlUI* found = list->GetElementAt(c.row)->FindSubControl(c.name);
    if (!c.text) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->GetText(), c.text) << c.name;
    }
  }
}

TEST(KitHtmlText, MarkupBecomesLinesOfStyledRuns) {
  using Lines = std::vector<std::vector<HtmlRun>>;
  const struct {
    const char* markup;
    Lines lines;
  } cases[] = {
      {"plain", {{{"plain"}}}},
      {"a{b}bold{/b}c", {{{"a"}, {"bold", 0, true}, {"c"}}}},
      {"{c #FF0000}red{b}both{/b}{/c}", {{{"red", 0xFFFF0000u}, {"both", 0xFFFF0000u, true}}}},
      {"<c #80112233>half</c><n>next", {{{"half", 0x80112233u}}, {{"next"}}}},
      {"one{n}{n}three", {{{"one"}}, {}, {{"three"}}}},
      {"{x}kept {/b}{/c}and {b unclosed", {{{"kept "}, {"and {b unclosed"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHtmlText(c.markup), c.lines) << c.markup;
}

TEST(KitHtmlText, ShowHtmlLabelsDrawEachRunInItsStyle) {
  TestWindow w(R"(<Window size="200,60"><VerticalLayout>
      <Label name="html" showhtml="true" textcolor="#FF000000" align="left" valign="top"
          text="Gain {c #FFFF0000}{b}-3 dB{/b}{/c}{n}next line"/>
      <Label name="plain" text="{b}as it stands{/b}"/></VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  pm.UpdateLayout();
  RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, 200, 60});
  const auto texts = canvas.Calls(DrawOp::kDrawText);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].text, "Gain ");
  EXPECT_EQ(texts[0].color, 0xFF000000u);
  EXPECT_FALSE(texts[0].font.bold);
  EXPECT_EQ(texts[1].text, "-3 dB");
  EXPECT_EQ(texts[1].color, 0xFFFF0000u);
  EXPECT_TRUE(texts[1].font.bold);
  EXPECT_EQ(texts[1].rect.left, texts[0].rect.right) << "runs follow one another";
  EXPECT_EQ(texts[1].rect.top, texts[0].rect.top);
  EXPECT_EQ(texts[2].text, "next line");
  EXPECT_EQ(texts[2].rect.left, texts[0].rect.left);
  EXPECT_EQ(texts[2].rect.top, texts[0].rect.bottom) << "{n} starts a new line";
  EXPECT_EQ(texts[3].text, "{b}as it stands{/b}") << "without showhtml the markup is text";
}

TEST(KitLabel, ElideMiddleKeepsBothEndsOfATextTooWide) {
  FixedPitchMeasurer measurer;
  FontSpec font;
  font.size = 10;  // 5 px a character
  struct Case {
    std::string text;
    int width;
    std::string shown;
  };
  const Case cases[] = {
      {"m89_MCU_UPG.BIN", 100, "m89_MCU_UPG.BIN"},
      {"/home/installer/firmware/m89_MCU_UPG.BIN", 200, "/home/installer/firmware/m89_MCU_UPG.BIN"},
      {"/home/installer/firmware/m89_MCU_UPG.BIN", 100, "/home/\u20269_MCU_UPG.BIN"},
      {"/home/installer/firmware/m89_MCU_UPG.BIN", 5, "\u2026"},
      {"/home/installer/firmware/m89_MCU_UPG.BIN", 0, "\u2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ElideMiddle(c.text, c.width, measurer, font), c.shown) << c.text << " in " << c.width;
  }
  // Several bytes a character: cut between characters, never inside one.
  const std::string wide =
      "/\u6570\u636e/\u56fa\u4ef6\u5347\u7ea7/\u8f66\u8f7d\u529f\u653e/m89_MCU_UPG.BIN";
  const std::string shown = ElideMiddle(wide, 60, measurer, font);
  EXPECT_EQ(shown, "/\u6570\u636e\u2026_UPG.BIN");
  EXPECT_LE(measurer.MeasureText(shown, font, TextFlags::kSingleLine, 0).cx, 60);
}

TEST(KitEdit, MiddleEllipsisDrawsAShortenedTextAndKeepsTheWhole) {
  // The edit's text area is 100 px less its padding: 18 characters of 5 px.
  TestWindow w(R"(<Window size="100,60"><Font id="0" size="10"/><VerticalLayout>
      <Edit name="path" font="0" height="30" textpadding="5,0,5,0" readonly="true"
          middleellipsis="true"/>
      <Label name="plain" font="0" height="30"/></VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  const std::string path = "/home/installer/firmware/m89_MCU_UPG.BIN";
  pm.FindControl("path")->SetText(path);
  pm.FindControl("plain")->SetText(path);
  pm.UpdateLayout();
  RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, 100, 60});
  const auto texts = canvas.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "/home\u2026_MCU_UPG.BIN");
  EXPECT_EQ(texts[1], path) << "without the attribute the canvas gets the whole text";
  EXPECT_EQ(pm.FindControl("path")->GetText(), path);
}

TEST(KitProgress, FillFollowsTheValue) {
  TestWindow w(
      R"(<Window size="200,20"><Progress name="p" min="0" max="200" value="50" forecolor="#FF00FF00"/></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  RecordingCanvas canvas;
  w.GetPaintManager().Paint(canvas, {0, 0, 200, 20});
  const auto fills = canvas.Calls(DrawOp::kFillRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, (Rect{0, 0, 50, 20}));
  EXPECT_EQ(fills[0].color, 0xFF00FF00u);
}

// A bar with a fill origin fills between the origin and the value, on
// whichever side the value lies: a gain of +6 dB grows up from the 0 dB
// mark, -12 dB down from it, and 0 dB fills nothing.
TEST(KitProgress, FillGrowsFromItsOriginEitherWay) {
  const struct {
    const char* skin;
    Rect filled;  // empty: nothing filled
  } cases[] = {
      // Vertical, -18..+12 dB in tenths over 300 px: 0 dB is 120 px from the top.
      {R"(<Slider name="p" hor="false" min="-180" max="120" value="60" fillorigin="0" forecolor="#FF00FF00"/>)",
       Rect{0, 60, 20, 120}},
      {R"(<Slider name="p" hor="false" min="-180" max="120" value="-120" fillorigin="0" forecolor="#FF00FF00"/>)",
       Rect{0, 120, 20, 240}},
      {R"(<Slider name="p" hor="false" min="-180" max="120" value="0" fillorigin="0" forecolor="#FF00FF00"/>)",
       Rect{}},
      // Horizontal, with an origin outside the range held to it.
      {R"(<Progress name="p" min="0" max="200" value="50" fillorigin="100" forecolor="#FF00FF00"/>)",
       Rect{5, 0, 10, 300}},
      {R"(<Progress name="p" min="0" max="200" value="50" fillorigin="-40" forecolor="#FF00FF00"/>)",
       Rect{0, 0, 5, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skin);
    TestWindow w(std::string(R"(<Window size="20,300"><VerticalLayout width="20" height="300">)") +
                 c.skin + "</VerticalLayout></Window>");
    ASSERT_TRUE(w.CreateHidden());
    RecordingCanvas canvas;
    w.GetPaintManager().Paint(canvas, {0, 0, 20, 300});
    std::vector<Rect> fills;
    for (const auto& call : canvas.Calls(DrawOp::kFillRect))
      if (call.color == 0xFF00FF00u) fills.push_back(call.rect);
    if (c.filled.IsEmpty()) {
      EXPECT_TRUE(fills.empty());
    } else {
      EXPECT_EQ(fills, std::vector<Rect>{c.filled});
    }
  }
}

// A new value redraws only the strip between the fill's old and new end (a
// meter falling a few pixels redraws those pixels), nothing while the end
// stays on the same pixel, and the whole control when more than the fill
// follows the value (its text, a slider's thumb).
TEST(KitProgress, ANewValueRedrawsOnlyWhatItChanges) {
  HeadlessNativeWindow window{NativeWindowParams{}};
  CPaintManagerUI pm;
  pm.Init({}, &window);
  struct Case {
    const char* what;
    std::unique_ptr<CProgressUI> control;
    bool horizontal;
    int max;
    bool text;
    int from, to;
    std::optional<Rect> redrawn;
  };
  Case cases[] = {
      {"vertical meter falls", std::make_unique<CProgressUI>(), false, 100, false, 50, 40,
       Rect{0, 50, 10, 60}},
      {"vertical meter rises", std::make_unique<CProgressUI>(), false, 100, false, 40, 90,
       Rect{0, 10, 10, 60}},
      {"horizontal bar", std::make_unique<CProgressUI>(), true, 100, false, 20, 50,
       Rect{2, 0, 5, 100}},
      {"same pixel", std::make_unique<CProgressUI>(), false, 1000, false, 500, 501, std::nullopt},
      {"text shows the value", std::make_unique<CProgressUI>(), false, 100, true, 50, 40,
       Rect{0, 0, 10, 100}},
      {"slider thumb", std::make_unique<CSliderUI>(), false, 100, false, 50, 40,
       Rect{0, 0, 10, 100}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    CProgressUI& bar = *c.control;
    bar.SetManager(&pm, nullptr, false);
    bar.SetPos({0, 0, 10, 100}, false);
    bar.SetHorizontal(c.horizontal);
    bar.SetMaxValue(c.max);
    bar.SetAttribute("showtext", c.text ? "true" : "false");
    bar.SetValue(c.from);
    const int before = window.invalidations();
    bar.SetValue(c.to);
    if (!c.redrawn) {
      EXPECT_EQ(window.invalidations(), before);
      continue;
    }
    ASSERT_GT(window.invalidations(), before);
    EXPECT_EQ(window.last_invalidated(), *c.redrawn);
  }
}

// The owner of a menu: takes the posted choice.
class MenuOwner : public TestWindow {
 public:
  MenuOwner() : TestWindow(kComboSkin, "MainWnd") {}
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
    if (uMsg == WM_MENUCLICK) {
      bHandled = true;
      auto record = TakeCurrentRecord();
      if (auto* cmd = dynamic_cast<MenuCmd*>(record.get())) chosen.push_back(*cmd);
    }
    return 0;
  }
  std::vector<MenuCmd> chosen;
};

TEST(KitMenu, ChoosingAnEntryPostsItsRecordToTheOwner) {
  MenuOwner owner;
  ASSERT_TRUE(owner.CreateHidden());
  CMenuWnd menu;
  ASSERT_TRUE(menu.Init(R"(<Window><Menu width="150">
      <MenuElement name="scene_item_load_file" text="Load" userdata="7" height="20"/>
      <MenuElement name="scene_item_load_scene" text="From device" height="20"/>
      <MenuElement name="source_item_bt" text="BT" userdata="2" selected="true" height="20"/>
      </Menu></Window>)",
                        {400, 300}, &owner.GetPaintManager(),
                        CMenuWnd::kAlignRight | CMenuWnd::kAlignTop));
  menu.SetChannel(3);
  menu.FindMenuElement("scene_item_load_scene")->SetEnabled(false);
  menu.ShowMenu();
  EXPECT_EQ(menu.GetWindowRect(), (Rect{250, 300, 400, 360})) << "right edge at the point";
  testing::Click(menu, {10, 30});  // disabled entry: nothing
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_TRUE(owner.chosen.empty());
  EXPECT_TRUE(menu.GetHWND());
  testing::Click(menu, {10, 50});
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  ASSERT_EQ(owner.chosen.size(), 1u);
  EXPECT_EQ(owner.chosen[0].szName, u"source_item_bt");
  EXPECT_EQ(owner.chosen[0].szUserData, u"2");
  EXPECT_EQ(owner.chosen[0].szText, u"BT");
  EXPECT_EQ(owner.chosen[0].bChecked, 1);
  EXPECT_EQ(owner.chosen[0].nChannel, 3);
  EXPECT_FALSE(menu.GetHWND()) << "the menu closes after a choice";
}

TEST(KitMenu, RecordTextsAreCutToTheirCapacity) {
  const std::string long_name(300, 'n');
  const std::string emoji_text = std::string(1022, 'x') + "\xF0\x9F\x98\x80";  // pair at 1022..1023
  auto cmd = MakeMenuCmd(long_name, "", emoji_text, false, -1);
  EXPECT_EQ(cmd->szName.size(), 255u);
  EXPECT_EQ(cmd->szText.size(), 1022u) << "a surrogate pair is never split";
}

}  // namespace
}  // namespace velmox::kit
