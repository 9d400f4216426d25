// The main page sends a channel's level past a throttle: a change coming
// quicker than the interval is held back and sent at the tick. A change of another channel coming meanwhile must not take
// the held one's place: the unit ends holding both, as the page shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "emulator/dsp_state.h"
#include "kit/edit.h"
#include "kit_test_support.h"
#include "tests/dialogs/edits_over_main_window.h"
#include "tests/ui/main_wnd_fixture.h"

namespace velmox::dialogs {
namespace {

using ui::CMainWnd;

class ThrottledChanges : public testing::EditsOverMainWindow {};

// Levels typed into several channels' edits one after the other, each
// entered, quicker than the throttle's interval: the first goes out at once,
// the next is held back, and the one after it must not take its place.
TEST_F(ThrottledChanges, another_channels_change_never_drops_a_level_held_back) {
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  kit::CPaintManagerUI& pm = main.GetPaintManager();
  const auto shown_as_held = [&](int ch) {
    auto* shown = pm.FindControlAs<kit::CEditUI>("edit_ch_volume_" + std::to_string(ch));
    ASSERT_NE(shown, nullptr);
    double held = 0;
    unit_.WithState(
        [&](emulator::AmplifierState& s) { held = -emulator::DspStateView(s).Trim(ch); });
    EXPECT_EQ(std::strtod(shown->GetText().c_str(), nullptr), held)
        << "channel " << ch << " shows " << shown->GetText();
  };
  const auto enter = [&](int ch, const char* level) {
    auto* edit = pm.FindControlAs<kit::CEditUI>("edit_ch_volume_" + std::to_string(ch));
    ASSERT_NE(edit, nullptr);
    kit::testing::Click(main, kit::testing::Centre(*edit));
    kit::testing::TypeKeys(main, level);
    kit::testing::Key(main, kit::VK_RETURN);
  };
  enter(0, "-7");
  enter(1, "-12");
  enter(2, "-3");
  SettlePastThrottles(main);
  for (const int ch : {0, 1, 2}) shown_as_held(ch);
}

}  // namespace
}  // namespace velmox::dialogs
