// What Qt writes to the terminal: a platform plugin's notes that it lacks a
// window operation are dropped, everything else still reaches the user.
#include "kit/qt/qt_messages.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QtGlobal>
#include <string>

#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

TEST(QtMessages, PlatformLimitationNotesAreKnownByTheirOpening) {
  struct Case {
    const char* message;
    bool note;
  } cases[] = {
      {"This plugin does not support raise()", true},
      {"This plugin does not support grabbing the keyboard", true},
      {"This plugin does not support propagateSizeHints()", true},
      {"QFont::setPixelSize: Pixel size <= 0 (0)", false},
      {"qt.qpa.xcb: could not connect to display", false},
      {"this plugin does not support raise()", false},  // not Qt's wording
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlatformLimitationNote(c.message), c.note) << c.message;
  }
}

// On the offscreen platform a window brought to the front and a keyboard
// grab (as a menu takes) each make Qt's plugin complain; the terminal gets
// none of it, while a message that matters still gets through.
TEST(QtMessages, TheOffscreenPlatformsNotesNeverReachTheTerminal) {
  testing::EnsureBackend();
  if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "offscreen only";
  ::testing::internal::CaptureStderr();
  {
    testing::TestWindow w(R"(<Window size="120,60"><VerticalLayout/></Window>)");
    w.CreateShown();
    w.ShowWindow(true, true);  // raised to the front
    w.widget()->grabKeyboard();
    w.widget()->releaseKeyboard();
    testing::Settle();
    qWarning("velmox test: a message that matters");
    w.DestroyWindow();
    testing::Settle();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("This plugin does not support"), std::string::npos) << err;
  EXPECT_NE(err.find("velmox test: a message that matters"), std::string::npos) << err;
}

}  // namespace
}  // namespace velmox::kit::qt
