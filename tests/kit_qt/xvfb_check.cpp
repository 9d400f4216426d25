// Under a virtual X server: a real window is mapped, a button in it is
// clicked through the platform's input path, and the kit reports the click;
// a dialog shown in a window made ahead has its whole first frame on the
// server.
#include <gtest/gtest.h>

#include <QScreen>
#include <QApplication>
#include <QTest>
#include <QWindow>
#include <set>

#include "kit/qt/qt_backend.h"
#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

constexpr char kLayout[] = R"(<Window size="160,80">
  <VerticalLayout bkcolor="#FF204060">
    <Button name="okbtn" height="40" bkcolor="#FF808080" text="OK"/>
  </VerticalLayout>
</Window>)";

TEST(QtOnX, RealWindowTakesAClick) {
  testing::EnsureBackend();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  testing::TestWindow w(kLayout);
  ASSERT_TRUE(w.CreateShown());
  QWindow* window = w.widget()->windowHandle();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
  QTest::mouseClick(window, Qt::LeftButton, {}, w.CentreOf("okbtn"));
  EXPECT_TRUE(testing::RunUntil([&] { return w.Noted("click:okbtn"); }));
  EXPECT_FALSE(window->screen()->geometry().isEmpty());
}

// 500 x 400: a surface of 800,000 bytes, in the 1,024,000-byte class of the
// 1280 x 800 screen's spares.
constexpr char kDialogLayout[] = R"(<Window size="500,400">
  <VerticalLayout bkcolor="#FF204060">
    <Button name="okbtn" height="40" bkcolor="#FF808080" text="OK"/>
    <Control/>
    <Control name="bottom" height="20" bkcolor="#FF00FF00"/>
  </VerticalLayout>
</Window>)";

TEST(QtOnX, ADialogInASpareWindowHasItsWholeFirstFrameOnTheServer) {
  testing::EnsureBackend();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  MakeSpareWindowsAhead(WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
  ASSERT_GT(SpareWindowsReady().kept, 0);
  ASSERT_TRUE(testing::RunUntil(
      [] { return SpareWindowsReady().ready == SpareWindowsReady().kept; }, 10000));
  std::set<QWidget*> spares;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* kit = dynamic_cast<KitWidget*>(w); kit && !kit->hwnd()) spares.insert(kit);
  }

  testing::TestWindow dialog(kDialogLayout);
  ASSERT_TRUE(dialog.CreateShown());
  ASSERT_TRUE(spares.count(dialog.widget())) << "the dialog took a spare";
  QWindow* window = dialog.widget()->windowHandle();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
  testing::Settle();
  // What the server shows, not what the program drew: the surface was
  // scrolled once while it was spare, and nothing of that may show.
  const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
  ASSERT_EQ(shot.size(), QSize(500, 400));
  EXPECT_EQ(shot.pixel(5, 5), qRgb(0x80, 0x80, 0x80));
  EXPECT_EQ(shot.pixel(250, 200), qRgb(0x20, 0x40, 0x60));
  EXPECT_EQ(shot.pixel(5, 399), qRgb(0x00, 0xFF, 0x00));
  EXPECT_EQ(shot.pixel(499, 390), qRgb(0x00, 0xFF, 0x00));
  QTest::mouseClick(window, Qt::LeftButton, {}, dialog.CentreOf("okbtn"));
  EXPECT_TRUE(testing::RunUntil([&] { return dialog.Noted("click:okbtn"); }));
  dialog.DestroyWindow();
  testing::Settle();
}

}  // namespace
}  // namespace velmox::kit::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
