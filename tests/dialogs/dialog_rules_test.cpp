// The small windows' decisions, without a display: scene names and
// duplicates, the operation record, the threshold typed or stepped, the
// meter polls and the window size, the model choice and the About texts.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "dialogs/about_wnd.h"
#include "dialogs/model_select_wnd.h"
#include "dialogs/noise_threshold_wnd.h"
#include "dialogs/scene_wnd.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "tests/ui/ui_test_support.h"

namespace velmox::dialogs {
namespace {

// The expected arrays are always 16 bytes long, so a comparison covers the zero fill after the
// text as well as the text itself. Fifteen bytes is the longest name here, which leaves the last
// byte as its terminator.
TEST(SceneRules, name_bytes_are_utf8_cut_at_a_character_and_zero_filled) {
  const struct {
    std::u16string name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {u"Night", {'N', 'i', 'g', 'h', 't'}},
      {u"", {}},
      {u"Abcdefg", {'A', 'b', 'c', 'd', 'e', 'f', 'g'}},
      // Five CJK characters are 15 bytes; a sixth would leave no terminator.
      {u"夜晚模式一二",
       {0xE5, 0xA4, 0x9C, 0xE6, 0x99, 0x9A, 0xE6, 0xA8, 0xA1, 0xE5, 0xBC, 0x8F, 0xE4, 0xB8, 0x80}},
  };
  for (const auto& c : cases) {
    // The braces zero the whole array before the copy; without them the bytes past the name would
    // be indeterminate and the comparison meaningless.
    std::array<std::uint8_t, 16> expected{};
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin());
    EXPECT_EQ(SceneNameBytes(c.name), expected);
  }
}

// Slots are numbered from 1 both in the argument and in the result, and 0 means no duplicate:
// "Day" at names[0] is reported as 1 and "Night" at names[4] as 5.
TEST(SceneRules, duplicates_are_exact_other_slots_and_never_empty) {
  std::array<std::u16string, kSceneSlots> names{};
  names[0] = u"Day";
  names[4] = u"Night";
  EXPECT_EQ(DuplicateSceneSlot(names, 3, u"Day"), 1);
  EXPECT_EQ(DuplicateSceneSlot(names, 3, u"DAY"), 0);  // another letter case is another name
  EXPECT_EQ(DuplicateSceneSlot(names, 1, u"Day"), 0);  // its own slot
  // The unset slots hold empty strings, so a plain comparison would match one of them here.
  EXPECT_EQ(DuplicateSceneSlot(names, 3, u""), 0);
  EXPECT_EQ(DuplicateSceneSlot(names, 9, u"Night"), 5);
}

TEST(SceneRules, tokens_are_never_0_and_replies_need_token_kind_and_session) {
  const std::uint32_t a = NextSceneToken();
  const std::uint32_t b = NextSceneToken();
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  SceneOperation op;
  EXPECT_TRUE(op.Idle());
  // An idle record must not match token 0, which is why NextSceneToken may not hand out 0.
  EXPECT_FALSE(op.IsActive(0));
  op.token = 7;
  op.kind = SceneOperation::kSave;
  op.session = 3;
  EXPECT_TRUE(op.AcceptsSaveReply(7, 3));
  EXPECT_FALSE(op.AcceptsSaveReply(7, 4));  // a reconnect made it stale
  EXPECT_FALSE(op.AcceptsSaveReply(8, 3));
  // Token and session still match the save accepted above, so the kind alone makes the reply
  // refused.
  op.kind = SceneOperation::kLoad;
  EXPECT_FALSE(op.AcceptsSaveReply(7, 3));
}

// A text is read first, then the step is added, then the sum is held between -61 and -40: "Off"
// reads as -61 and one step up gives -60, while "-40" with a step up would be -39 and stays -40.
TEST(NoiseThresholdRulesTest, typed_and_stepped_values_are_held_in_range) {
  const NoiseThresholdRules rules{-61};
  // An empty optional keeps a refused text apart from every number, including one held at an end
  // of the range.
  constexpr std::optional<int> kRefused = std::nullopt;
  const struct {
    const char* text;
    int step;
    std::optional<int> value;
  } cases[] = {
      {"-70", 0, -61},
      {"-30", 0, -40},
      {"-50", 0, -50},
      {"-50dBu", 0, -50},
      {"-50\u2009dBu", 0, -50},
      {"Off", 1, -60},
      {"Off", 0, -61},
      {"-40", 1, -40},
      {"-61", -1, -61},
      {"1e40", 0, -40},
      {"-1e40", 0, -61},
      {"99999999999999999999", 0, -40},
      // A fraction at the nearest whole number (control::HeldWhole).
      {"-45.7", 0, -46},
      {"-45.5", 0, -46},
      {"-45.4", 0, -45},
      // Texts that are no value: refused, never read as 0 (-40 held).
      {"abc", 0, kRefused},
      {"", 0, kRefused},
      {"nan", 0, kRefused},
      {"inf", 0, kRefused},
      {"-inf", 0, kRefused},
      {"-45,7", 0, kRefused},
      {"-50 dB", 0, kRefused},
      {"abc", 1, kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules.Read(c.text, "Off", c.step), c.value) << c.text << " step " << c.step;
  }
  // The lowest value is shown as the off text passed in, and Read takes that same text back as
  // -61.
  EXPECT_EQ(rules.Shown(-61, "Off"), "Off");
  EXPECT_EQ(rules.Shown(-52, "Off"), "-52\u2009dBu");
}

TEST(NoiseThresholdRulesTest, polls_ask_all_inputs_or_alternate_halves_at_most_every_200_ms) {
  platform::ManualClock clock(false);
  platform::ScopedClockOverride use(clock);
  const struct {
    int inputs;
    // First and last input of each poll, both included: 20 inputs are asked as 0 to 15, then 16 to
    // 19, then 0 to 15 again.
    std::vector<std::pair<int, int>> polls;
  } cases[] = {
      {6, {{0, 5}, {0, 5}, {0, 5}}},
      {20, {{0, 15}, {16, 19}, {0, 15}}},
  };
  for (const auto& c : cases) {
    NoisePoller poller(c.inputs);
    std::vector<std::pair<int, int>> polls;
    // Each round lasts 500 ms: a tick that asks, one 150 ms later that must not, then 350 ms more.
    // The refused tick must not use up a half either, or the second round would not ask 16 to 19.
    for (int tick = 0; tick < 3; ++tick) {
      if (auto r = poller.Tick(clock.TickCount())) polls.push_back(*r);
      // A second tick inside 200 ms asks nothing.
      clock.Advance(platform::Millis(150));
      EXPECT_FALSE(poller.Tick(clock.TickCount()));
      clock.Advance(platform::Millis(350));
    }
    EXPECT_EQ(polls, c.polls) << c.inputs;
  }
  NoisePoller none(0);
  EXPECT_FALSE(none.Tick(clock.TickCount()));
}

// Each input below 16 takes one strip off the width, and the height drops by a fixed 160: 8 inputs
// at 60 give 1000 - 8 * 60 = 520 by 336. With 2 inputs the count is held at 6, so 1000 - 10 * 60 =
// 400. More than 16 inputs add nothing; the 150 percent scale alone makes 1500 by 744.
TEST(NoiseThresholdRulesTest, fewer_than_16_inputs_make_the_window_narrower_and_lower) {
  EXPECT_EQ(NoiseWindowSize(1000, 496, 16, 100, 60), (std::pair{1000, 496}));
  EXPECT_EQ(NoiseWindowSize(1000, 496, 20, 150, 60), (std::pair{1500, 744}));
  EXPECT_EQ(NoiseWindowSize(1000, 496, 8, 100, 60), (std::pair{520, 336}));
  EXPECT_EQ(NoiseWindowSize(1000, 496, 2, 100, 60), (std::pair{400, 336}));  // down to 6 inputs
  EXPECT_EQ(NoiseWindowSize(840, 496, 8, 100, 50), (std::pair{440, 336}));
}

// The flags run parallel to the ids, so {false, true} picks the second id, 7. An empty list gives
// -1, which callers must tell apart from an id.
TEST(ModelChoicesTest, confirm_returns_the_selected_or_the_first_or_minus_one) {
  EXPECT_EQ(ModelChoices::Confirmed({4, 7}, {false, true}), 7);
  EXPECT_EQ(ModelChoices::Confirmed({4, 7}, {false, false}), 4);
  EXPECT_EQ(ModelChoices::Confirmed({}, {}), -1);
  EXPECT_EQ(ModelChoices::Title(1), "请选择机型");
  EXPECT_EQ(ModelChoices::Title(0), "Select Model");
  const int fw = model::CompiledInModel().mFwModelID;
  EXPECT_EQ(ModelChoices::For(fw), (std::vector<int>{0}));
  EXPECT_TRUE(ModelChoices::For(-12345).empty());
}

TEST(AboutTextsTest, versions_as_the_unit_and_the_bluetooth_module_report_them) {
  ui::testing::UseProgramSkin();
  model::ModelConfig m = model::CompiledInModel();
  model::Profile p;
  bool visible = false;
  // The compiled-in model may have an empty name, so the expected texts are built from it rather
  // than written out.
  const std::string name = platform::Utf16ToUtf8(m.mShowName);
  EXPECT_EQ(AboutTexts::Firmware(p, m, visible), name.empty() ? "" : name + " ");
  // Firmware sets this flag through its argument, so it is checked in a statement after the call.
  // Before the profile carries a version, only a name makes the line visible.
  EXPECT_EQ(visible, !name.empty());
  p.fwModelId = m.mFwModelID;
  p.fwMainVer = 1;
  p.fwSlaveVer = 47;
  EXPECT_EQ(AboutTexts::Firmware(p, m, visible),
            (name.empty() ? "" : name + " ") + "Unit firmware v1.47");
  EXPECT_TRUE(visible);
  EXPECT_EQ(AboutTexts::Bluetooth(true, 6, 2, 3), "Bluetooth firmware v2.3");
  EXPECT_EQ(AboutTexts::Bluetooth(false, 255, -1, -1), "Bluetooth firmware N/A");
  // Only the second argument differs from the call that gave v2.3, so it alone can turn the text
  // into N/A.
  EXPECT_EQ(AboutTexts::Bluetooth(true, 5, 2, 3), "Bluetooth firmware N/A");
  EXPECT_EQ(AboutTexts::Software(), "Software v6.8.16");
}

}  // namespace
}  // namespace velmox::dialogs
