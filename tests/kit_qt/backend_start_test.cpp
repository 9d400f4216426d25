// What the backend leaves for Qt's X platform as it starts the application:
// shared memory for window surfaces is on unless the user said otherwise,
// and a user's explicit value is theirs, "0" included (Qt itself reads any
// value of the variable as "off"); and which platforms draw windows into heap
// memory. Each case starts and ends its own application, so this file has a
// process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "kit/qt/qt_backend.h"

namespace velmox::kit::qt {
namespace {

struct SharedMemoryCase {
  std::optional<std::string> user_value;  // nullopt: the user set nothing
  std::optional<std::string> left_for_qt;  // nullopt: no variable (shared memory on)
};

void PrintTo(const SharedMemoryCase& c, std::ostream* out) {
  *out << "user " << (c.user_value ? "\"" + *c.user_value + "\"" : std::string("unset"));
}

class BackendStart : public ::testing::TestWithParam<SharedMemoryCase> {};

TEST_P(BackendStart, SharedMemoryFollowsTheUsersExplicitValue) {
  const SharedMemoryCase& c = GetParam();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (c.user_value) {
    ::setenv("QT_XCB_NO_MITSHM", c.user_value->c_str(), 1);
  } else {
    ::unsetenv("QT_XCB_NO_MITSHM");
  }
  int argc = 1;
  char name[] = "kit_qt_start_tests";
  char* argv[] = {name, nullptr};
  {
    QtBackend backend(argc, argv);
    const char* left = std::getenv("QT_XCB_NO_MITSHM");
    if (c.left_for_qt) {
      ASSERT_NE(left, nullptr);
      EXPECT_EQ(std::string(left), *c.left_for_qt);
    } else {
      EXPECT_EQ(left, nullptr) << "Qt reads any value, " << (left ? left : "") << " too, as off";
    }
  }
  ::unsetenv("QT_XCB_NO_MITSHM");
}

INSTANTIATE_TEST_SUITE_P(
    Values, BackendStart,
    ::testing::Values(SharedMemoryCase{std::nullopt, std::nullopt}, SharedMemoryCase{"1", "1"},
                      SharedMemoryCase{"yes", "yes"}, SharedMemoryCase{"0", std::nullopt},
                      SharedMemoryCase{" 0 ", std::nullopt}, SharedMemoryCase{"false", std::nullopt},
                      SharedMemoryCase{"Off", std::nullopt}));

}  // namespace
}  // namespace velmox::kit::qt
