// The value field's number rules: row numbers read from user data and names
// only where there is one, and every conversion is held first.
#include "dialogs/value_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/control.h"
#include "kit/paint_manager.h"

namespace velmox::dialogs {
namespace {

// A row's number in a control's user data or name: a text that holds none
// names no row (-1), never row 0.
TEST(ValueField, a_text_without_a_row_number_names_no_row) {
  const struct {
    const char* text;
    int index;
  } user_data[] = {
      {"3", 3},    {" 12 ", 12}, {"1000", 1000}, {"", -1},   {"abc", -1},
      {"2.5", -1}, {"-1", -1},   {"1001", -1},   {"7x", -1}, {"1e999", -1},
  };
  for (const auto& c : user_data) {
    kit::CControlUI control;
    control.SetUserData(c.text);
    EXPECT_EQ(UserIndex(&control), c.index) << '"' << c.text << '"';
  }
  const struct {
    const char* name;
    int index;
  } names[] = {
      {"box_enable_3", 3}, {"box_enable_12_label", 12}, {"box_enable_", -1}, {"box_enable_x", -1},
      {"other_3", -1},     {"box_enable_1001", -1},
  };
  for (const auto& c : names) {
    kit::CControlUI control;
    control.SetName(c.name);
    EXPECT_EQ(NameIndex(&control, "box_enable_"), c.index) << c.name;
  }
  EXPECT_EQ(UserIndex(nullptr), -1);
}

TEST(ValueField, conversions_are_held_before_they_happen) {
  EXPECT_EQ(Hold(std::nan(""), -5, 5), -5);
  EXPECT_EQ(Hold(1e40, -5, 5), 5);
  EXPECT_EQ(TruncToInt(1e40), std::numeric_limits<int>::max());
  EXPECT_EQ(TruncToInt(-1e40), std::numeric_limits<int>::min());
  EXPECT_EQ(TruncToInt(std::nan("")), std::numeric_limits<int>::min());
  EXPECT_EQ(TruncToInt(-7.9), -7);
  EXPECT_EQ(RoundToInt(-2.5), -3);
  EXPECT_EQ(RoundToInt(24.4), 24);
}

// A value held to a row's precision is stored without the sign a negative
// value that rounds to zero leaves (round(-0.4) is -0).
TEST(ValueField, a_value_held_to_zero_has_no_sign) {
  const struct {
    int decimals;
    double typed;
  } cases[] = {{0, -0.0}, {0, -0.4}, {1, -0.0}, {1, -0.04}, {3, -0.0004}};
  kit::CPaintManagerUI pm;
  for (const auto& c : cases) {
    ValueField field;
    field.Bind(pm, {.edit = "edit", .decimals = c.decimals, .accepts = ValueRange{-10, 10}});
    const double held = field.Held(c.typed);
    EXPECT_EQ(held, 0.0) << c.typed << " with " << c.decimals << " decimals";
    EXPECT_FALSE(std::signbit(held)) << c.typed << " with " << c.decimals << " decimals";
  }
}

}  // namespace
}  // namespace velmox::dialogs
