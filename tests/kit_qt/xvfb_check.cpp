// Under a virtual X server: a real window is mapped, a button in it is
// clicked through the platform's input path, and the kit reports the click.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmox::kit::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
