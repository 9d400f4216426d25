// A change an edit refuses is told, over edits of the program's windows on
// the Qt backend (offscreen), in English and Chinese: a paste too long for
// the sign-in's user name or password, a character typed past the scene
// name's seven, a letter in a number-only edit. The edit keeps what it held,
// and a note beside it, inside the window and clear of the edit, says why
// in the language in use, until the user goes elsewhere. What an edit may
// hold is taken whole, however long, where no limit is set.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/edit.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "qt_test_support.h"
#include "ui_test_support.h"

namespace velmox::ui {
namespace {

using kit::qt::testing::Settle;
using kit::qt::testing::TestWindow;

// Two edits without a skin's window around them: one that takes digits
// only, one without a limit.
constexpr char kRuleEdits[] = R"(<Window size="320,140">
  <Font id="0" name="Velmox Inter" size="13"/>
  <VerticalLayout bkcolor="#FF16191D" inset="20,16,20,16" childpadding="12">
    <Edit name="digits" height="28" numberonly="true" text="25" textcolor="#FFE6E9ED" nativebkcolor="#FF101316"/>
    <Edit name="free" height="28" maxchar="0" text="x" textcolor="#FFE6E9ED" nativebkcolor="#FF101316"/>
    <Control/>
  </VerticalLayout>
</Window>)";

enum class Act { kPaste, kTypeAtEnd };

struct Case {
  const char* window;  // a skin id, or layout text
  const char* edit;
  const char* other;   // an edit of the same window to go to afterwards
  const char* held;    // the edit's text before
  Act act;
  std::string input;
  std::string kept;    // the edit's text after
  const char* told;    // the key of the note, "" when none
  int limit;           // the number the note names
};

std::vector<Case> Cases() {
  const std::string name64(64, 'n');
  const std::string long_paste(40000, 'p');
  return {
      {"XML_LOGIN", "username_edit", "password_edit", "installer", Act::kPaste,
       std::string(65, 'u'), "installer", "${edit_refused_too_long}", 64},
      {"XML_LOGIN", "username_edit", "password_edit", "installer", Act::kPaste, name64, name64,
       "", 0},
      {"XML_LOGIN", "password_edit", "username_edit", "secret", Act::kPaste, std::string(70, 'w'),
       "secret", "${edit_refused_too_long}", 64},
      {"XML_MSG_NAME", "name_edt", "", "Scene12", Act::kTypeAtEnd, "3", "Scene12",
       "${edit_refused_too_long}", 7},
      {"XML_MSG_NAME", "name_edt", "", "Scene1", Act::kPaste, "Evening", "Evening", "", 0},
      {kRuleEdits, "digits", "free", "25", Act::kTypeAtEnd, "a", "25",
       "${edit_refused_not_digit}", 0},
      {kRuleEdits, "digits", "free", "25", Act::kPaste, "4a2", "25", "${edit_refused_not_digit}",
       0},
      {kRuleEdits, "digits", "free", "25", Act::kPaste, "42", "42", "", 0},
      // Qt's own maximum length (32767) cuts nothing.
      {kRuleEdits, "free", "digits", "x", Act::kPaste, long_paste, long_paste, "", 0},
  };
}

class EditRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::qt::testing::EnsureBackend();
    testing::UseProgramSkin();
  }
  void TearDown() override { kit::CResourceManager::GetInstance().SelectLanguage("en"); }
};

QLineEdit* ShownLineEdit(TestWindow& w) {
  for (QLineEdit* line : w.widget()->findChildren<QLineEdit*>())
    if (line->isVisible()) return line;
  return nullptr;
}

kit::Rect ClientRect(TestWindow& w) {
  const kit::Size size = w.GetPaintManager().GetClientSize();
  return {0, 0, size.cx, size.cy};
}

TEST_F(EditRefusal, a_refused_change_keeps_the_text_and_is_told_beside_the_edit) {
  auto& rm = kit::CResourceManager::GetInstance();
  for (const char* language : {"en", "cn"}) {
    ASSERT_TRUE(rm.SelectLanguage(language));
    for (const int dpi : {96, 144}) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(language) + " at " + std::to_string(dpi) + " dpi, " + c.edit +
                   " " + c.input.substr(0, 12) + " (" + std::to_string(c.input.size()) + ")");
      TestWindow w(c.window);
      ASSERT_TRUE(w.CreateShown());
      auto& pm = w.GetPaintManager();
      pm.SetDPI(dpi);
      Settle();
      auto* edit = pm.FindControlAs<kit::CEditUI>(c.edit);
      ASSERT_NE(edit, nullptr);
      edit->SetText(c.held);
      QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf(c.edit));
      Settle();
      QLineEdit* line = ShownLineEdit(w);
      ASSERT_NE(line, nullptr);
      ASSERT_EQ(line->text().toStdString(), c.held);
      if (c.act == Act::kPaste) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(c.input));
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
      } else {
        QTest::keyClick(line, Qt::Key_End);
        QTest::keyClicks(line, QString::fromStdString(c.input));
      }
      Settle();
      EXPECT_EQ(line->text().size(), static_cast<qsizetype>(c.kept.size()));
      EXPECT_EQ(line->text().toStdString(), c.kept);
      EXPECT_EQ(edit->GetText(), c.kept);

      const kit::PassingNote& note = pm.GetPassingNote();
      if (!*c.told) {
        EXPECT_FALSE(note.IsShown()) << note.text();
        continue;
      }
      ASSERT_TRUE(note.IsShown()) << "the refusal was silent";
      EXPECT_EQ(note.beside(), edit);
      const std::string said = rm.GetText(c.told);
      ASSERT_FALSE(said.empty()) << c.told << " has no text in " << language;
      EXPECT_EQ(note.text(), kit::FillNumbers(said, {c.limit}));
      if (c.limit > 0) {
        EXPECT_NE(note.text().find(std::to_string(c.limit)), std::string::npos) << note.text();
      }
      // Where the user is looking: beside the edit, whole inside the window,
      // never over the edit's text.
      const kit::Rect at = note.bounds();
      const kit::Rect client = ClientRect(w);
      EXPECT_EQ(at.Intersect(client).Width(), at.Width());
      EXPECT_EQ(at.Intersect(client).Height(), at.Height());
      EXPECT_TRUE(at.Intersect(edit->GetPos()).IsEmpty());
      const kit::Rect box = edit->GetPos();
      const int gap = at.top >= box.bottom ? at.top - box.bottom : box.top - at.bottom;
      EXPECT_GE(gap, 0);
      EXPECT_LE(gap, pm.ScaleValue(8));
      // And drawn: its frame in the caution colour on the window.
      const QImage shown = w.widget()->grab().toImage();
      EXPECT_EQ(QColor(shown.pixel(at.left, at.top)), QColor(0xE0, 0xA4, 0x3A));
      EXPECT_EQ(QColor(shown.pixel(at.right - 1, at.bottom - 1)), QColor(0xE0, 0xA4, 0x3A));
      // The user going elsewhere takes the note away.
      if (*c.other) {
        QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf(c.other));
        Settle();
        EXPECT_FALSE(note.IsShown());
      }
    }
    }
  }
}

// Every text that tells a refusal is in both languages, the Chinese one
// with full-width punctuation.
TEST_F(EditRefusal, the_told_texts_exist_in_both_languages) {
  auto& rm = kit::CResourceManager::GetInstance();
  for (const char* key : {"${edit_refused_too_long}", "${edit_refused_not_digit}"}) {
    ASSERT_TRUE(rm.SelectLanguage("en"));
    const std::string english = rm.GetText(key);
    ASSERT_TRUE(rm.SelectLanguage("cn"));
    const std::string chinese = rm.GetText(key);
    EXPECT_FALSE(english.empty()) << key;
    EXPECT_FALSE(chinese.empty()) << key;
    EXPECT_NE(english, chinese) << key;
    EXPECT_NE(chinese.find("\xEF\xBC\x9A"), std::string::npos) << key << ": a full-width colon";
    EXPECT_NE(chinese.find("\xE3\x80\x82"), std::string::npos) << key << ": a full-width stop";
    for (const char ascii : {':', '.', ',', ';'})
      EXPECT_EQ(chinese.find(ascii), std::string::npos) << key << " has '" << ascii << "'";
  }
}

}  // namespace
}  // namespace velmox::ui
