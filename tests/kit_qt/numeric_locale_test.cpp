// Numbers keep their point under a user's locale whose decimal point is a
// comma: QApplication hands the user's locale to the C library, with which
// the program formats values and reads typed ones. Its own executable, so
// the application is made here, from this environment.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kit/qt/qt_backend.h"

namespace velmox::kit::qt {
namespace {

TEST(QtNumbers, KeepThePointUnderACommaLocale) {
  const std::filesystem::path locales = VELMOX_COMMA_LOCALE_DIR;
  ASSERT_TRUE(std::filesystem::exists(locales / "comma"))
      << "the build makes this locale: see tests/model";
  // A user whose numbers are written with a decimal comma.
  ::setenv("LOCPATH", locales.c_str(), 1);
  ::unsetenv("LC_ALL");
  ::setenv("LC_NUMERIC", "comma", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "kit_qt_numeric_locale_test";
  static char* argv[] = {name, nullptr};
  QtBackend backend(argc, argv);
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 1.5);
  EXPECT_STREQ(text, "1.5");
  EXPECT_EQ(std::strtod("2.5", nullptr), 2.5) << "a typed value reads whole";
}

}  // namespace
}  // namespace velmox::kit::qt
