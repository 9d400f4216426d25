// Under a virtual X server: a real window is mapped, a button in it is
// clicked through the platform's input path, and the kit reports the click;
// a dialog has its whole first frame on the server.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QWindow>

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

constexpr char kDialogLayout[] = R"(<Window size="500,400">
  <VerticalLayout bkcolor="#FF204060">
    <Button name="okbtn" height="40" bkcolor="#FF808080" text="OK"/>
    <Control/>
    <Control name="bottom" height="20" bkcolor="#FF00FF00"/>
  </VerticalLayout>
</Window>)";

TEST(QtOnX, ADialogHasItsWholeFirstFrameOnTheServer) {
  testing::EnsureBackend();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  testing::TestWindow dialog(kDialogLayout);
  ASSERT_TRUE(dialog.CreateShown());
  QWindow* window = dialog.widget()->windowHandle();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
  testing::Settle();
  // What the server shows, not what the program drew.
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
