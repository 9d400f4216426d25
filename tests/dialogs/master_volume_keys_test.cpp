// The master volume typed into on the Qt backend over the real main window,
// against the emulated amplifier, with clicks, keys and the wheel as the
// platform delivers them: a value entered is selected whole, so the next one
// typed replaces it; the slider turned while a value is typed leaves the
// typed digits alone; and an arrow after typing steps from the typed value.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <string>
#include <vector>

#include "kit/edit.h"
#include "kit/qt/qt_window.h"
#include "kit/slider.h"
#include "tests/dialogs/effect_fixture.h"
#include "tests/dialogs/qt_main_window_fixture.h"

namespace velmox::dialogs {
namespace {

using ui::CMainWnd;

class MasterVolumeKeys : public testing::QtMainWindow {
 protected:
  // The unit's writes since the last call.
  std::vector<std::string> Writes() { return testing::TakeWrites(unit_); }

  static QPoint CentreOf(const kit::CControlUI& c) {
    const kit::Rect r = c.GetPos();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void Click(CMainWnd& main, const char* name) {
    auto* c = main.GetPaintManager().FindControl(name);
    ASSERT_NE(c, nullptr) << name;
    QTest::mouseClick(kit::qt::WidgetOf(main.GetHWND())->windowHandle(), Qt::LeftButton, {},
                      CentreOf(*c));
  }
  void Wheel(CMainWnd& main, const char* name, int notches) {
    auto* c = main.GetPaintManager().FindControl(name);
    ASSERT_NE(c, nullptr) << name;
    QWindow* window = kit::qt::WidgetOf(main.GetHWND())->windowHandle();
    const QPoint at = CentreOf(*c);
    for (int i = 0; i < notches; ++i) {
      QWheelEvent wheel(at, window->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(window, &wheel);
    }
  }
  // Keys to whichever window has the keyboard.
  static void Type(const char* keys) {
    for (const char* k = keys; *k; ++k) QTest::keyClick(QGuiApplication::focusWindow(), *k);
  }
  static void Key(Qt::Key key) { QTest::keyClick(QGuiApplication::focusWindow(), key); }
  // What the unit holds after the link went idle, and what the edit shows.
  std::string Shown(CMainWnd& main) {
    Settle(main);
    return main.GetPaintManager().FindControl("edit_main_volume")->GetText();
  }
};

TEST_F(MasterVolumeKeys, entered_values_are_replaced_whole_and_typed_digits_survive_the_slider) {
  CMainWnd& main = OpenConnected();
  main.ShowWindow(true, true);
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::processEvents();
    return QGuiApplication::focusWindow() != nullptr;
  }));
  SettlePastThrottles(main);
  // The writes each volume makes, from a click, the digits and Enter.
  const auto entered = [&](const char* volume) {
    Click(main, "edit_main_volume");
    Type(volume);
    Key(Qt::Key_Return);
    EXPECT_EQ(Shown(main), volume);
    return Writes();
  };
  entered("50");  // the first change also unmutes; the ones after send the volume alone
  const std::vector<std::string> sends_42 = entered("42");
  const std::vector<std::string> sends_21 = entered("21");
  const std::vector<std::string> sends_35 = entered("35");
  ASSERT_FALSE(sends_42.empty());

  // "35" entered, then "42" typed and Tab: 42 replaces 35 whole.
  Type("42");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Shown(main), "42");
  EXPECT_EQ(Writes(), sends_42);

  // "35" entered, a click into the edit, "42" typed and Tab: the same.
  entered("35");
  Click(main, "edit_main_volume");
  Type("42");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Shown(main), "42");
  EXPECT_EQ(Writes(), sends_42);

  // "3" typed, the slider turned two notches, "5" typed, Enter: 35 is sent.
  Click(main, "edit_main_volume");
  Type("3");
  Wheel(main, "slider_main_volume", 2);
  Settle(main);
  Writes();
  Type("5");
  Key(Qt::Key_Return);
  EXPECT_EQ(Shown(main), "35");
  EXPECT_EQ(Writes(), sends_35);

  // "20" typed, then Up: 21 is sent (not one step from the 35 held).
  Click(main, "edit_main_volume");
  Type("20");
  Key(Qt::Key_Up);
  EXPECT_EQ(Shown(main), "21");
  EXPECT_EQ(Writes(), sends_21);
}

}  // namespace
}  // namespace velmox::dialogs
