// Native windows on the offscreen platform: screenshots against the layout
// at two DPI values, Qt input turned into kit clicks, the edit overlay's
// keys, wheel, input method and focus loss, modality with timers running,
// and the file dialog driven inside the kit's loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "kit/combo.h"
#include "kit/edit.h"
#include "kit/file_dialog.h"
#include "kit/popup.h"
#include "kit/qt/qt_backend.h"
#include "kit/recording_canvas.h"
#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

namespace fs = std::filesystem;
using testing::RunUntil;
using testing::Settle;
using testing::TestWindow;

constexpr char kLayout[] = R"(<Window size="200,140">
  <Font id="0" name="DejaVu Sans" size="12" default="true"/>
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <HorizontalLayout height="40">
      <Control name="red" width="50" bkcolor="#FFFF0000"/>
      <Control name="green" bkcolor="#FF00FF00"/>
      <Control name="blue" width="30" bkcolor="#FF0000FF"/>
    </HorizontalLayout>
    <Button name="btn" height="30" bkcolor="#FF808080" text="OK"/>
    <Edit name="edit" height="30" text="5"/>
    <Edit name="edit2" height="30" text=""/>
  </VerticalLayout>
</Window>)";

constexpr char kDialogLayout[] = R"(<Window size="120,60">
  <VerticalLayout bkcolor="#FFDDDDDD">
    <Button name="dlgbtn" height="30" text="Go"/>
  </VerticalLayout>
</Window>)";

struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kitqt-win-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

QLineEdit* VisibleLineEdit(TestWindow& w) {
  for (QLineEdit* e : w.widget()->findChildren<QLineEdit*>()) {
    if (e->isVisible()) return e;
  }
  return nullptr;
}

TEST(QtWindow, ScreenshotMatchesTheLayoutAtEachDpi) {
  for (const int dpi : {96, 144}) {
    TestWindow w(kLayout);
    ASSERT_TRUE(w.CreateShown());
    w.GetPaintManager().SetDPI(dpi);
    Settle();
    const int scale = w.GetPaintManager().GetScale();
    TempDir dir;
    const fs::path png = dir.path / "window.png";
    std::string error;
    ASSERT_TRUE(SaveWindowScreenshot(w.GetHWND(), png, &error)) << error;
    QImage shot(QString::fromStdString(png.string()));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 200 * scale / 100) << dpi;
    EXPECT_EQ(shot.height(), 140 * scale / 100) << dpi;
    const std::pair<const char*, QRgb> blocks[] = {{"red", qRgb(255, 0, 0)},
                                                   {"green", qRgb(0, 255, 0)},
                                                   {"blue", qRgb(0, 0, 255)},
                                                   {"btn", qRgb(128, 128, 128)}};
    for (const auto& [name, colour] : blocks) {
      const Rect r = w.GetPaintManager().FindControl(name)->GetPos();
      // Every corner of the layout rectangle has the control's colour.
      for (const QPoint p : {QPoint(r.left, r.top), QPoint(r.right - 1, r.top),
                             QPoint(r.left, r.bottom - 1), QPoint(r.right - 1, r.bottom - 1)}) {
        EXPECT_EQ(shot.pixel(p), colour)
            << name << " at " << dpi << " dpi, " << p.x() << "," << p.y();
      }
    }
    EXPECT_EQ(w.GetPaintManager().FindControl("red")->GetPos().Width(), 50 * scale / 100);
    EXPECT_EQ(w.GetPaintManager().FindControl("blue")->GetPos().Width(), 30 * scale / 100);
    w.DestroyWindow();
  }
  std::string error;
  EXPECT_FALSE(SaveWindowScreenshot(HWND{}, "/tmp/never.png", &error));
  EXPECT_FALSE(error.empty());
}

TEST(QtWindow, QtMouseInputBecomesKitClicks) {
  TestWindow w(kLayout);
  ASSERT_TRUE(w.CreateShown());
  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("btn"));
  Settle();
  EXPECT_TRUE(w.Noted("click:btn"));
  // A click on a plain control is no button click.
  w.notes.clear();
  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("red"));
  Settle();
  EXPECT_FALSE(w.Noted("click:btn"));
}

TEST(QtWindow, EditOverlayStepsReturnsAndKeepsItsText) {
  TestWindow w(kLayout);
  ASSERT_TRUE(w.CreateShown());
  auto* edit = w.GetPaintManager().FindControlAs<CEditUI>("edit");
  ASSERT_NE(edit, nullptr);
  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("edit"));
  Settle();
  QLineEdit* line = VisibleLineEdit(w);
  ASSERT_NE(line, nullptr) << "the native editor lies over the focused edit";
  EXPECT_EQ(line->text(), "5");
  const Rect pos = edit->GetPos();
  EXPECT_TRUE(QRect(pos.left, pos.top, pos.Width(), pos.Height()).contains(line->geometry()));

  // Arrows and Enter notify and never reach the text; each is a commit and
  // leaves it selected whole, so that what is typed next replaces it.
  line->setCursorPosition(1);
  const std::pair<Qt::Key, const char*> keys[] = {{Qt::Key_Up, "valuechangedup:edit"},
                                                  {Qt::Key_Down, "valuechangeddown:edit"},
                                                  {Qt::Key_Left, "valuechangedleft:edit"},
                                                  {Qt::Key_Right, "valuechangedright:edit"},
                                                  {Qt::Key_Return, "return:edit"}};
  for (const auto& [key, note] : keys) {
    w.notes.clear();
    QTest::keyClick(line, key);
    EXPECT_TRUE(w.Noted(note)) << note;
    EXPECT_EQ(line->cursorPosition(), 1) << note << ": the caret stays";
    EXPECT_EQ(line->text(), "5") << note;
    EXPECT_EQ(line->selectedText(), "5") << note;
  }

  // The wheel steps the value and leaves the text alone.
  w.notes.clear();
  QWheelEvent up(QPointF(5, 5), line->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(line, &up);
  QWheelEvent down(QPointF(5, 5), line->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(line, &down);
  EXPECT_EQ(w.notes, (std::vector<std::string>{"valuechangedup:edit", "valuechangeddown:edit"}));
  EXPECT_EQ(line->text(), "5");

  // Typing and an input method's commit change the text and notify.
  w.notes.clear();
  QTest::keyClicks(line, "7");
  QInputMethodEvent ime;
  ime.setCommitString(QStringLiteral("中文"));
  QCoreApplication::sendEvent(line, &ime);
  EXPECT_EQ(edit->GetText(), "7中文");
  EXPECT_TRUE(w.Noted("textchanged:edit"));

  // Focus moving to another edit: the first one's editor goes, its text stays.
  w.notes.clear();
  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("edit2"));
  Settle();
  EXPECT_TRUE(w.Noted("killfocus:edit"));
  EXPECT_FALSE(line->isVisible());
  EXPECT_EQ(edit->GetText(), "7中文");
  EXPECT_NE(VisibleLineEdit(w), nullptr) << "the second edit has its own editor now";
}

// Types `text` as the platform delivers keys: to the focused native window,
// which hands them to its focus widget.
void TypeIntoFocusedWindow(const QString& text) {
  QWindow* focused = QGuiApplication::focusWindow();
  ASSERT_NE(focused, nullptr) << "no window has the keyboard";
  for (QChar ch : text) QTest::keyClick(focused, ch.toLatin1());
}

TEST(QtWindow, WindowShownWithItsEditFocusedTakesTypedKeysAtOnce) {
  TestWindow owner(kLayout);
  ASSERT_TRUE(owner.CreateShown());
  for (const char* name : {"edit", "edit2"}) {
    // As a prompt opens: created hidden, its edit given the focus, then shown.
    TestWindow w(kLayout);
    ASSERT_TRUE(w.Create(owner.GetHWND(), "prompt", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0));
    auto* edit = w.GetPaintManager().FindControlAs<CEditUI>(name);
    ASSERT_NE(edit, nullptr);
    w.GetPaintManager().SetFocus(edit);
    w.ShowWindow(true);
    ASSERT_TRUE(RunUntil([&] {
      return QGuiApplication::focusWindow() == w.widget()->windowHandle();
    })) << name;
    TypeIntoFocusedWindow(QStringLiteral("Sub"));
    Settle();
    // The focus selected the shown text, so the first keys replace it.
    EXPECT_EQ(edit->GetText(), "Sub") << name << ": the first keys reach the edit";
    EXPECT_TRUE(w.Noted(std::string("textchanged:") + name)) << name;
    w.DestroyWindow();
    Settle();
  }
}

// A window that opens for typing (its first edit has the keyboard as it is
// shown) paints its first frame before it makes the edit's native editor;
// the keys typed at once reach the edit all the same, and the editor then
// shows over what they typed.
TEST(QtWindow, TheFirstFrameComesBeforeTheEditorOfTheFocusedEdit) {
  class TypingWindow : public TestWindow {
   public:
    using TestWindow::TestWindow;
    CControlUI* GetInitialFocus() override { return GetPaintManager().FindControl("edit"); }
  };
  // Counts the native editors that exist when the window's first frame is
  // painted.
  class FirstPaint : public QObject {
   public:
    bool eventFilter(QObject* watched, QEvent* e) override {
      if (e->type() == QEvent::Paint && editors_at_first_paint < 0) {
        editors_at_first_paint =
            static_cast<int>(static_cast<QWidget*>(watched)->findChildren<QLineEdit*>().size());
      }
      return false;
    }
    int editors_at_first_paint = -1;
  };
  TestWindow owner(kLayout);
  ASSERT_TRUE(owner.CreateShown());
  TypingWindow w(kLayout);
  ASSERT_TRUE(w.Create(owner.GetHWND(), "prompt", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0));
  FirstPaint first_paint;
  w.widget()->installEventFilter(&first_paint);
  w.ShowWindow(true);
  auto* edit = w.GetPaintManager().FindControlAs<CEditUI>("edit");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(w.GetPaintManager().GetFocus(), edit) << "the keyboard is on the edit as it shows";
  ASSERT_TRUE(
      RunUntil([&] { return QGuiApplication::focusWindow() == w.widget()->windowHandle(); }));
  TypeIntoFocusedWindow(QStringLiteral("Sub"));
  ASSERT_TRUE(RunUntil([&] { return VisibleLineEdit(w) != nullptr; }))
      << "the editor shows after the first frame";
  EXPECT_EQ(first_paint.editors_at_first_paint, 0);
  EXPECT_EQ(edit->GetText(), "Sub");
  EXPECT_EQ(VisibleLineEdit(w)->text(), QStringLiteral("Sub"));
  TypeIntoFocusedWindow(QStringLiteral("3"));
  Settle();
  EXPECT_EQ(edit->GetText(), "Sub3") << "typing goes on in the editor, after what was typed";
  w.widget()->removeEventFilter(&first_paint);
  w.DestroyWindow();
  Settle();
}

// The native editor over an edit the focus arrives at, by a click or by Tab,
// holds the whole text selected, so typing replaces the value shown; a
// window writing the value anew as the focus arrives keeps it selected.
TEST(QtWindow, TheEditorSelectsTheWholeTextWhereverTheFocusCameFrom) {
  TestWindow w(kLayout);
  ASSERT_TRUE(w.CreateShown());
  auto* edit = w.GetPaintManager().FindControlAs<CEditUI>("edit");
  auto* edit2 = w.GetPaintManager().FindControlAs<CEditUI>("edit2");
  edit->SetText("40");
  edit2->SetText("500ms");
  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("edit"));
  Settle();
  QLineEdit* line = VisibleLineEdit(w);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->selectedText(), "40") << "after a click";
  edit->SetText("45");  // as a "setfocus" handler does
  EXPECT_EQ(line->selectedText(), "45");
  QTest::keyClicks(line, "20");
  EXPECT_EQ(edit->GetText(), "20");

  QTest::keyClick(line, Qt::Key_Tab);
  Settle();
  QLineEdit* line2 = VisibleLineEdit(w);
  ASSERT_NE(line2, nullptr);
  ASSERT_NE(line2, line);
  EXPECT_EQ(line2->selectedText(), "500ms") << "after Tab";
  QTest::keyClicks(line2, "250");
  EXPECT_EQ(edit2->GetText(), "250");
}

// A second click on a focused edit places the caret wherever it lands in
// the edit's drawn box, its border and text padding included: left of the
// text the caret goes before it, right of it after it, and nothing is
// selected again. The clicks go to the window, as the platform sends them,
// and reach whatever lies under the pointer.
TEST(QtWindow, AClickAnywhereInAFocusedEditsBoxPlacesTheCaret) {
  struct Case {
    int padding;
    const char* align;
  };
  for (const Case& c : {Case{4, "right"}, Case{6, "left"}, Case{8, "center"}, Case{8, "right"}}) {
    const std::string layout = std::string(R"(<Window size="200,60">
      <Font id="0" name="DejaVu Sans" size="12" default="true"/>
      <VerticalLayout bkcolor="#FFFFFFFF" inset="10,10,10,10">
        <Edit name="edit" height="30" text="1234" bordersize="1" bordercolor="#FF3A4149"
              focusbordercolor="#FF38B2A3" textpadding=")") +
                               std::to_string(c.padding) + ",0," + std::to_string(c.padding) +
                               R"(,0" align=")" + c.align + R"("/>
      </VerticalLayout></Window>)";
    SCOPED_TRACE(std::to_string(c.padding) + " px padding, " + c.align);
    TestWindow w(layout);
    ASSERT_TRUE(w.CreateShown());
    QWindow* window = w.widget()->windowHandle();
    const Rect box = w.GetPaintManager().FindControl("edit")->GetPos();
    const int middle = (box.top + box.bottom) / 2;
    QTest::mouseClick(window, Qt::LeftButton, {}, w.CentreOf("edit"));
    Settle();
    QLineEdit* line = VisibleLineEdit(w);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->selectedText(), "1234") << "the focus arriving selects the text";
    const struct {
      const char* where;
      int x;
      int caret;
    } clicks[] = {
        {"in the left padding", box.left + 1 + c.padding / 2, 0},
        {"in the right padding", box.right - 2 - c.padding / 2, 4},
        {"on the left border", box.left, 0},
        {"on the right border", box.right - 1, 4},
    };
    for (const auto& click : clicks) {
      QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(click.x, middle));
      Settle();
      EXPECT_EQ(VisibleLineEdit(w), line) << click.where;
      EXPECT_FALSE(line->hasSelectedText())
          << click.where << ": \"" << line->selectedText().toStdString() << "\" selected";
      EXPECT_EQ(line->cursorPosition(), click.caret) << click.where;
    }
    w.DestroyWindow();
    Settle();
  }
}

// One edit in the skin's dark colours, its focus border in the accent.
constexpr char kDarkEdit[] = R"(<Window size="200,60">
  <Font id="0" name="DejaVu Sans" size="14" default="true"/>
  <VerticalLayout bkcolor="#FF16191D" inset="10,10,10,10">
    <Edit name="value" height="34" text="20000" textcolor="#FFE6E9ED" bkcolor="#FF101316"
      nativebkcolor="#FF101316" bordercolor="#FF3A4149" focusbordercolor="#FF38B2A3"
      bordersize="1" textpadding="6,2,6,2"/>
  </VerticalLayout>
</Window>)";

// The text a click selects is drawn in the edit's own colours: its focus
// colour mixed into its field, under its text colour, whether the window is
// the active one or not; never the platform's blue.
TEST(QtWindow, TheSelectionIsDrawnInTheEditsOwnColours) {
  const QColor fill(0x20, 0x53, 0x4E);  // 40 % of #38B2A3 over #101316
  const QColor text(0xE6, 0xE9, 0xED);
  TestWindow w(kDarkEdit);
  ASSERT_TRUE(w.CreateShown());
  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("value"));
  Settle();
  QLineEdit* line = VisibleLineEdit(w);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->selectedText(), "20000");
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    EXPECT_EQ(line->palette().color(group, QPalette::Highlight).name(), fill.name()) << group;
    EXPECT_EQ(line->palette().color(group, QPalette::HighlightedText).name(), text.name()) << group;
  }
  // What the editor draws: the selected digits sit on the fill.
  const QImage drawn = line->grab().toImage();
  int on_fill = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) on_fill += QColor(drawn.pixel(x, y)) == fill;
  }
  EXPECT_GT(on_fill, drawn.width() * drawn.height() / 20) << "the selection's fill is drawn";
}

// The caret is a bar in the edit's text colour wherever it stands, over the
// selection's fill too: never the platform's inverted bar, which over that
// teal fill is pink. Blinking is off here so the caret is always drawn.
TEST(QtWindow, TheCaretIsDrawnInTheEditsTextColourOverTheSelection) {
  struct SteadyCaret {
    QStyleHints* hints = QGuiApplication::styleHints();
    int flash = hints->cursorFlashTime();
    SteadyCaret() { hints->setCursorFlashTime(0); }
    ~SteadyCaret() { hints->setCursorFlashTime(flash); }
  } steady;
  TestWindow w(kDarkEdit);
  ASSERT_TRUE(w.CreateShown());
  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("value"));
  Settle();
  QLineEdit* line = VisibleLineEdit(w);
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(line->hasFocus());
  struct Case {
    const char* where;
    int start, length;  // the caret ends at start + length
  };
  for (const Case c : {Case{"at the selection's start", 5, -5}, Case{"at its end", 0, 5},
                       Case{"inside it", 5, -3}}) {
    SCOPED_TRACE(c.where);
    line->setSelection(c.start, c.length);
    ASSERT_EQ(line->selectedText().size(), std::abs(c.length));
    const QImage drawn = line->grab().toImage();
    // Nothing is pink: every colour of the edit (field, fill, text and
    // their mixes at the glyphs' edges) has at least as much green as red.
    int pink = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        const QColor p(drawn.pixel(x, y));
        pink += p.red() > p.green() + 24;
      }
    }
    EXPECT_EQ(pink, 0);
    // The caret: a column of the text colour as tall as the line, taller
    // than any digit's stroke.
    int longest = 0;
    int caret_x = -1;
    for (int x = 0; x < drawn.width(); ++x) {
      int run = 0;
      for (int y = 0; y < drawn.height(); ++y) {
        const QColor p(drawn.pixel(x, y));
        const bool text = std::abs(p.red() - 0xE6) < 40 && std::abs(p.green() - 0xE9) < 40 &&
                          std::abs(p.blue() - 0xED) < 40;
        run = text ? run + 1 : 0;
        if (run > longest) {
          longest = run;
          caret_x = x;
        }
      }
    }
    EXPECT_GE(longest, QFontMetrics(line->font()).height() - 2) << "the caret is drawn";
    if (c.start + c.length == 0) {
      // At the selection's start the caret stands on the fill's left edge.
      int fill_left = -1;
      for (int x = 0; x < drawn.width() && fill_left < 0; ++x) {
        for (int y = 0; y < drawn.height(); ++y) {
          if (QColor(drawn.pixel(x, y)) == QColor(0x20, 0x53, 0x4E)) {
            fill_left = x;
            break;
          }
        }
      }
      EXPECT_LE(std::abs(caret_x - fill_left), 1) << caret_x << " " << fill_left;
    }
  }
}

// In the native editor too, code never writes over what the user is typing:
// a value written between two typed keys waits, Enter hands the window the
// digits as typed, and Esc shows the waiting value, selected.
TEST(QtWindow, CodeNeverWritesOverWhatIsTypedInTheEditor) {
  const struct {
    Qt::Key end;
    const char* shown;  // after the key (no handler writes here)
    const char* selected;
  } cases[] = {{Qt::Key_Return, "35", "35"}, {Qt::Key_Escape, "40", "40"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TestWindow w(kLayout);
    ASSERT_TRUE(w.CreateShown());
    auto* edit = w.GetPaintManager().FindControlAs<CEditUI>("edit");
    QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("edit"));
    Settle();
    QLineEdit* line = VisibleLineEdit(w);
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "3");
    edit->SetText("40");  // a value the unit reported, between two digits
    EXPECT_EQ(line->text(), "3");
    QTest::keyClicks(line, "5");
    EXPECT_EQ(line->text(), "35");
    w.notes.clear();
    QTest::keyClick(line, c.end);
    Settle();
    EXPECT_EQ(w.Noted("return:edit"), c.end == Qt::Key_Return);
    EXPECT_EQ(line->text(), c.shown);
    EXPECT_EQ(edit->GetText(), c.shown);
    EXPECT_EQ(line->selectedText(), c.selected);
    edit->SetText("70");  // the typing is over: code writes again
    EXPECT_EQ(line->text(), "70");
  }
}

// A password shows one mark per character, the same mark whether the edit
// draws its text itself (without the keyboard) or the native editor echoes
// it (with the keyboard): the field does not change its look on focus.
TEST(QtWindow, APasswordShowsTheSameMarksWithAndWithoutTheKeyboard) {
  TestWindow w(R"(<Window size="200,70">
    <Font id="0" name="DejaVu Sans" size="12" default="true"/>
    <VerticalLayout bkcolor="#FFFFFFFF">
      <Edit name="password" height="30" password="true" text="ab中d"/>
      <Button name="btn" height="30" text="Go"/>
    </VerticalLayout>
  </Window>)");
  ASSERT_TRUE(w.CreateShown());
  CPaintManagerUI& pm = w.GetPaintManager();
  RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, 200, 70});
  std::vector<std::string> drawn = canvas.Texts();
  std::erase(drawn, "Go");
  ASSERT_EQ(drawn.size(), 1u) << "the edit draws its text once";
  const QString unfocused = QString::fromStdString(drawn[0]);

  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("password"));
  Settle();
  QLineEdit* line = VisibleLineEdit(w);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->text(), QStringLiteral("ab中d"));
  const QString focused = line->displayText();
  EXPECT_EQ(focused, unfocused) << "echoed with the keyboard, drawn without it";
  ASSERT_EQ(focused.size(), 4) << "one mark per character";
  EXPECT_EQ(focused, QString(4, focused[0])) << "one mark for every character";
  EXPECT_FALSE(focused.contains(QLatin1Char('a')));
}

// A paste is taken whole or not at all: one that would pass the edit's
// limit is refused, never cut into another value, and one that a
// number-only edit cannot hold is refused too; what fits replaces the
// value selected.
TEST(QtWindow, APasteThatDoesNotFitIsRefusedWholeNeverCut) {
  constexpr char kLimits[] = R"(<Window size="200,70">
    <Font id="0" name="DejaVu Sans" size="12" default="true"/>
    <VerticalLayout bkcolor="#FFFFFFFF">
      <Edit name="short" height="30" maxchar="6" text="5"/>
      <Edit name="digits" height="30" numberonly="true" text="5"/>
    </VerticalLayout></Window>)";
  const struct {
    const char* edit;
    const char* pasted;
    const char* shown;
  } cases[] = {
      {"short", "0x12", "0x12"},
      {"short", "123456", "123456"},
      {"short", "0x00000000DEADBEEF", "5"},
      {"short", "1234567", "5"},
      {"digits", "42", "42"},
      {"digits", "4a2", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " " + c.pasted);
    TestWindow w(kLimits);
    ASSERT_TRUE(w.CreateShown());
    auto* edit = w.GetPaintManager().FindControlAs<CEditUI>(c.edit);
    QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf(c.edit));
    Settle();
    QLineEdit* line = VisibleLineEdit(w);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->selectedText(), "5") << "the focus selects the value";
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
    w.notes.clear();
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(line->text().toStdString(), c.shown);
    EXPECT_EQ(edit->GetText(), c.shown);
    EXPECT_EQ(w.Noted(std::string("textchanged:") + c.edit), std::string(c.shown) != "5");
  }
}

TEST(QtWindow, ModalDialogBlocksItsOwnerButTimersAndPostsFlow) {
  TestWindow owner(kLayout);
  ASSERT_TRUE(owner.CreateShown());
  TestWindow dialog(kDialogLayout);
  ASSERT_TRUE(dialog.Create(owner.GetHWND(), "dlg", WS_POPUP, WS_EX_TOOLWINDOW));
  ASSERT_TRUE(platform::SetTimer(owner.GetHWND(), 5, platform::Millis(10)));
  owner.on_tick = [&] {
    if (owner.timer_ticks == 2) {
      QTest::mouseClick(owner.widget(), Qt::LeftButton, {}, owner.CentreOf("btn"));
      QTest::mouseClick(dialog.widget(), Qt::LeftButton, {}, dialog.CentreOf("dlgbtn"));
      owner.PostMessage(WM_USER + 1);
    }
    if (owner.timer_ticks == 4) dialog.Close(7);
  };
  EXPECT_EQ(dialog.ShowModal(), 7u);
  platform::KillTimer(owner.GetHWND(), 5);
  EXPECT_GE(owner.timer_ticks, 4);
  EXPECT_TRUE(dialog.Noted("click:dlgbtn"));
  EXPECT_FALSE(owner.Noted("click:btn")) << "the owner took no input while the dialog was open";
  EXPECT_EQ(owner.custom_messages, std::vector<UINT>{WM_USER + 1});
  // Enabled again afterwards.
  Settle();
  QTest::mouseClick(owner.widget(), Qt::LeftButton, {}, owner.CentreOf("btn"));
  Settle();
  EXPECT_TRUE(owner.Noted("click:btn"));
}

// The native pass that follows a modal window's hide (the owner's repaint)
// also reads the clicks the user made meanwhile: by then the owner takes
// input again, so a click right after a busy prompt closes is not lost.
TEST(QtWindow, AClickReadWhileAModalWindowLeavesTheScreenReachesItsOwner) {
  TestWindow owner(kLayout);
  ASSERT_TRUE(owner.CreateShown());
  TestWindow dialog(kDialogLayout);
  ASSERT_TRUE(dialog.Create(owner.GetHWND(), "dlg", WS_POPUP, WS_EX_TOOLWINDOW));
  // Clicks the owner as Qt hides the dialog's window, before the modal run
  // has returned.
  class ClickOnHide : public QObject {
   public:
    explicit ClickOnHide(TestWindow& target) : target_(target) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Hide && !clicked) {
        clicked = true;
        QTest::mouseClick(target_.widget(), Qt::LeftButton, {}, target_.CentreOf("btn"));
      }
      return false;
    }
    bool clicked = false;

   private:
    TestWindow& target_;
  } click_on_hide(owner);
  QTimer::singleShot(0, [&] {
    dialog.widget()->installEventFilter(&click_on_hide);
    dialog.Close(3);
  });
  EXPECT_EQ(dialog.ShowModal(), 3u);
  Settle();
  ASSERT_TRUE(click_on_hide.clicked);
  EXPECT_TRUE(owner.Noted("click:btn"));
}

// The work behind a busy prompt ends with a notice over the same owner (a
// scene saved): the prompt is told to close and the notice opens at once.
// When the prompt goes the notice keeps the keyboard, and the owner stays
// asleep until the notice too is gone: Return typed meanwhile presses the
// notice's button, not the owner's.
TEST(QtWindow, AnOwnerWakesOnlyWhenItsLastModalWindowCloses) {
  TestWindow owner(kLayout);
  ASSERT_TRUE(owner.CreateShown());
  owner.GetPaintManager().SetFocus(owner.GetPaintManager().FindControl("btn"));
  TestWindow busy(kDialogLayout);
  ASSERT_TRUE(busy.Create(owner.GetHWND(), "busy", WS_POPUP, WS_EX_TOOLWINDOW));
  TestWindow notice(kDialogLayout);
  ASSERT_TRUE(notice.Create(owner.GetHWND(), "notice", WS_POPUP, WS_EX_TOOLWINDOW));
  notice.GetPaintManager().SetFocus(notice.GetPaintManager().FindControl("dlgbtn"));
  bool owner_enabled_under_the_notice = true;
  busy.on_message = [&](UINT) {
    busy.Close(1);
    ASSERT_TRUE(notice.PostMessage(WM_USER + 2));
    EXPECT_EQ(notice.ShowModal(), 2u);
  };
  notice.on_message = [&](UINT) {
    // The prompt has gone (its close came first), the notice is up.
    Settle();
    EXPECT_FALSE(platform::IsWindow(busy.GetHWND()));
    owner_enabled_under_the_notice = owner.GetNativeWindow()->IsEnabled();
    EXPECT_TRUE(RunUntil([&] {
      return QGuiApplication::focusWindow() == notice.widget()->windowHandle();
    })) << "the notice has the keyboard";
    if (QWindow* keyboard = QGuiApplication::focusWindow())
      QTest::keyClick(keyboard, Qt::Key_Return);
    Settle();
    notice.Close(2);
  };
  ASSERT_TRUE(busy.PostMessage(WM_USER + 1));
  EXPECT_EQ(busy.ShowModal(), 1u);
  EXPECT_FALSE(owner_enabled_under_the_notice);
  EXPECT_TRUE(notice.Noted("click:dlgbtn")) << "Return reached the notice";
  EXPECT_FALSE(owner.Noted("click:btn")) << "Return reached the owner under the notice";
  EXPECT_TRUE(owner.GetNativeWindow()->IsEnabled());
}

TEST(QtWindow, FileDialogRunsInsideTheKitLoop) {
  TestWindow owner(kLayout);
  ASSERT_TRUE(owner.CreateShown());
  TempDir dir;
  for (const bool accept : {true, false}) {
    owner.custom_messages.clear();
    QStringList filters;
    bool posted = false;
    // Plays the user: finds the dialog, makes a post meanwhile, and answers
    // once the kit's loop has dispatched that post.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      QFileDialog* dialog = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
      }
      if (!dialog) return;
      if (!posted) {
        filters = dialog->nameFilters();
        posted = owner.PostMessage(WM_USER + 2);
        return;
      }
      if (owner.custom_messages.empty()) return;
      user.stop();
      if (accept) {
        // Types the name as a user would.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
          QTest::keyClicks(name, QStringLiteral("myscene"));
        }
        QMetaObject::invokeMethod(dialog, "accept");
      } else {
        dialog->reject();
      }
    });
    user.start(10);
    FileDialogOptions options;
    options.owner = owner.GetHWND();
    options.save = true;
    options.title = "Save scene";
    options.filters = {{"Scene files", "*.spf"}, {"All", "*.spf;*.wpf"}};
    options.initial_dir = dir.path;
    options.default_extension = "spf";
    const auto result = ShowFileDialog(options);
    EXPECT_EQ(filters, (QStringList{"Scene files (*.spf)", "All (*.spf *.wpf)"}));
    EXPECT_EQ(owner.custom_messages, std::vector<UINT>{WM_USER + 2});
    if (accept) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, dir.path / "myscene.spf");
    } else {
      EXPECT_FALSE(result.has_value());
    }
  }
}

}  // namespace
}  // namespace velmox::kit::qt

namespace velmox::kit::qt {
namespace {

constexpr char kInputLayout[] = R"(<Window size="200,120" caption="0,0,0,30">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30">
      <Label name="title" text="Title"/>
      <Button name="closebtn" width="30" text="x"/>
    </HorizontalLayout>
    <Control name="body"/>
  </VerticalLayout>
</Window>)";

// Records the input messages the backend sends.
class InputWindow : public TestWindow {
 public:
  InputWindow() : TestWindow(kInputLayout) {}
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    switch (uMsg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_MOUSEWHEEL:
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_CHAR:
      case WM_SYSCOMMAND:
      case WM_MOUSELEAVE:
        seen.emplace_back(uMsg, wParam);
        break;
      default:
        break;
    }
    return TestWindow::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<std::pair<UINT, WPARAM>> seen;
};

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

TEST(QtWindow, QtInputBecomesTheWin32Messages) {
  using Seen = std::vector<std::pair<UINT, WPARAM>>;
  const QPoint body(100, 80);
  struct Case {
    const char* name;
    UINT class_style;
    std::function<void(QWidget*, InputWindow&)> act;
    Seen expected;
  };
  const Case cases[] = {
      {"double click with CS_DBLCLKS",
       CS_DBLCLKS,
       [&](QWidget* w, InputWindow&) {
         SendMouse(w, QEvent::MouseButtonPress, body, Qt::LeftButton);
         SendMouse(w, QEvent::MouseButtonRelease, body, Qt::LeftButton);
         SendMouse(w, QEvent::MouseButtonDblClick, body, Qt::LeftButton);
         SendMouse(w, QEvent::MouseButtonRelease, body, Qt::LeftButton);
       },
       {{WM_LBUTTONDOWN, 0}, {WM_LBUTTONUP, 0}, {WM_LBUTTONDBLCLK, 0}, {WM_LBUTTONUP, 0}}},
      {"double click without CS_DBLCLKS is a second press",
       0,
       [&](QWidget* w, InputWindow&) {
         SendMouse(w, QEvent::MouseButtonPress, body, Qt::LeftButton);
         SendMouse(w, QEvent::MouseButtonRelease, body, Qt::LeftButton);
         SendMouse(w, QEvent::MouseButtonDblClick, body, Qt::LeftButton);
         SendMouse(w, QEvent::MouseButtonRelease, body, Qt::LeftButton);
       },
       {{WM_LBUTTONDOWN, 0}, {WM_LBUTTONUP, 0}, {WM_LBUTTONDOWN, 0}, {WM_LBUTTONUP, 0}}},
      {"right click",
       0,
       [&](QWidget* w, InputWindow&) {
         SendMouse(w, QEvent::MouseButtonPress, body, Qt::RightButton);
         SendMouse(w, QEvent::MouseButtonRelease, body, Qt::RightButton);
       },
       {{WM_RBUTTONDOWN, 0}, {WM_RBUTTONUP, 0}}},
      {"a press on the caption moves the window instead",
       0,
       [&](QWidget* w, InputWindow& iw) {
         SendMouse(w, QEvent::MouseButtonPress, iw.CentreOf("title"), Qt::LeftButton);
       },
       {}},
      {"a button in the caption still takes clicks",
       0,
       [&](QWidget* w, InputWindow& iw) {
         SendMouse(w, QEvent::MouseButtonPress, iw.CentreOf("closebtn"), Qt::LeftButton);
       },
       {{WM_LBUTTONDOWN, 0}}},
      {"wheel",
       0,
       [&](QWidget* w, InputWindow&) {
         QWheelEvent e(QPointF(body), w->mapToGlobal(QPointF(body)), QPoint(), QPoint(0, -240),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QCoreApplication::sendEvent(w, &e);
       },
       {{WM_MOUSEWHEEL, MakeWheelWParam(-240)}}},
      {"letter: key and character",
       0,
       [&](QWidget* w, InputWindow&) { QTest::keyClick(w, Qt::Key_A); },
       {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}},
      {"Tab reaches the kit",
       0,
       [&](QWidget* w, InputWindow&) { QTest::keyClick(w, Qt::Key_Tab); },
       {{WM_KEYDOWN, VK_TAB}, {WM_CHAR, 0x09}, {WM_KEYUP, VK_TAB}}},
      {"arrow: key only",
       0,
       [&](QWidget* w, InputWindow&) { QTest::keyClick(w, Qt::Key_Left); },
       {{WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}}},
      {"leaving",
       0,
       [&](QWidget* w, InputWindow&) {
         QEvent e(QEvent::Leave);
         QCoreApplication::sendEvent(w, &e);
       },
       {{WM_MOUSELEAVE, 0}}},
  };
  for (const Case& c : cases) {
    InputWindow w;
    w.class_style = c.class_style;
    ASSERT_TRUE(w.CreateShown());
    w.seen.clear();
    c.act(w.widget(), w);
    Settle();
    EXPECT_EQ(w.seen, c.expected) << c.name;
  }
}

TEST(QtWindow, WindowManagerCloseGoesThroughTheSystemCommand) {
  InputWindow w;
  ASSERT_TRUE(w.CreateShown());
  const HWND h = w.GetHWND();
  w.widget()->close();
  Settle();
  ASSERT_FALSE(w.seen.empty());
  EXPECT_EQ(w.seen.front(), (std::pair<UINT, WPARAM>{WM_SYSCOMMAND, SC_CLOSE}));
  EXPECT_FALSE(platform::IsWindow(h)) << "the kit closed the window";
}

constexpr char kComboLayout[] = R"(<Window size="200,100"><VerticalLayout bkcolor="#FFFFFFFF">
    <Combo name="cmb" height="24" itemheight="20">
      <ListLabelElement text="zero"/><ListLabelElement text="one"/><ListLabelElement text="two"/>
    </Combo><Control/></VerticalLayout></Window>)";

TEST(QtWindow, ComboDropDownIsAQtPopupThatClosesWhenQtDismissesIt) {
  TestWindow w(kComboLayout);
  ASSERT_TRUE(w.CreateShown());
  auto* combo = w.GetPaintManager().FindControlAs<CComboUI>("cmb");
  ASSERT_NE(combo, nullptr);
  // Open and choose the third row with Qt clicks.
  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("cmb"));
  Settle();
  ASSERT_TRUE(combo->IsDroppedDown());
  KitWidget* popup = WidgetOf(combo->GetDropWindow()->GetHWND());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->windowFlags() & Qt::WindowType_Mask, Qt::Popup);
  EXPECT_TRUE(popup->isVisible());
  QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 45));
  Settle();
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(combo->GetCurSel(), 2);
  EXPECT_TRUE(w.Noted("itemselect:cmb"));
  // Open again; Qt closes a popup on a click outside it.
  w.notes.clear();
  QTest::mouseClick(w.widget(), Qt::LeftButton, {}, w.CentreOf("cmb"));
  Settle();
  ASSERT_TRUE(combo->IsDroppedDown());
  WidgetOf(combo->GetDropWindow()->GetHWND())->close();
  Settle();
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(combo->GetCurSel(), 2);
  EXPECT_FALSE(w.Noted("itemselect:cmb"));
}

}  // namespace
}  // namespace velmox::kit::qt
