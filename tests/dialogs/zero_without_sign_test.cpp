// Zero has no sign: every value edit whose range holds zero, on the main page
// and in every window its launchers open, over the real main window against
// the emulated unit. A "-0" typed and entered, or a negative value the edit
// rounds to zero, does what a typed "0" does: the edit shows the same text
// (never "-0", "-0.0" or "-0.000") and the unit gets the same, which is
// nothing when it holds zero already.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/edit.h"
#include "kit_test_support.h"
#include "model/profile.h"
#include "tests/dialogs/edits_over_main_window.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs {
namespace {

using Opener = testing::EditsOverMainWindow::Opener;
using ui::CMainWnd;

class ZeroWithoutSign : public testing::EditsOverMainWindow {
 protected:
  // A click into `edit`, `text` typed over the value selected, Enter; what
  // the unit received once the link went idle.
  std::vector<std::string> Enter(CMainWnd& main, kit::WindowImplBase& w, kit::CEditUI& edit,
                                 const std::string& text, bool past_throttles) {
    ClickInto(main, w, edit);
    kit::testing::TypeKeys(w, text);
    kit::testing::Key(w, kit::VK_RETURN);
    if (past_throttles) {
      SettlePastThrottles(main);
    } else {
      Settle(main);
    }
    return Writes();
  }
};

struct ZeroCase {
  const char* window;  // window class ("" for the main page)
  Opener open;         // its launcher (none for the main page)
  const char* edit;
  int source;  // the input source the window is opened on (-1: as it is)
};

TEST_F(ZeroWithoutSign, a_negative_zero_typed_shows_and_sends_what_zero_does) {
  const int opt = model::kSourceOpt;
  // clang-format off
  const ZeroCase cases[] = {
      // The main page.
      {"", nullptr, "edit_ch_volume_1", -1},
      {"", nullptr, "edit_ch_volume", -1},
      {"", nullptr, "edit_ch_delay_1", -1},
      {"", nullptr, "eq_gain_0", -1},
      {"", nullptr, "spk_delay_3", -1},
      // The mixer.
      {"MixerWnd", ui::ShowMixerDialog, "box_edit_0_0", -1},
      {"MixerWnd", ui::ShowMixerDialog, "csm_vice_gain_edit_0", opt},
      // Karaoke.
      {"KtvWnd", ui::ShowKtvDialog, "edit_mic_volume", -1},
      {"KtvWnd", ui::ShowKtvDialog, "edit_echo_delay", -1},
      {"KtvWnd", ui::ShowKtvDialog, "edit_reverb_level", -1},
      {"KtvWnd", ui::ShowKtvDialog, "edit_voice_changer", -1},
      {"KtvWnd", ui::ShowKtvDialog, "edit_bass", -1},
      // The compressor and its overview.
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_noise", -1},
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_attack_time", -1},
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_soft_knee", -1},
      {"CompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_threshold_0", -1},
      // The noise gate's gain, the power delays.
      {"NoiseGateWnd", ui::ShowNoiseGateDialog, "edit_drc_gain", -1},
      {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "value_edt", -1},
      {"PowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_acc", -1},
      // Cross-source switching.
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_0", -1},
      // The custom EQ.
      {"CustomEqWnd", ui::ShowCustomEqDialog, "eq_gain_0", -1},
  };
  // clang-format on
  CMainWnd& main = OpenConnected();
  // Speaker 3 given to channel 3, so that the page shows its delay edit.
  main.OnMenuItem("output_menu_front_left_low_freq", "", 2);
  SettlePastThrottles(main);
  for (const ZeroCase& c : cases) {
    SCOPED_TRACE(std::string(*c.window ? c.window : "main page") + " " + c.edit);
    // The main page sends a channel's level and delay past a throttle.
    const bool past_throttles = std::string_view(c.edit).starts_with("edit_ch_");
    const int source = main.manager().profile().source;
    if (c.source >= 0) main.manager().profile().source = c.source;
    InWindow(main, c.window, c.open, c.edit, [&](kit::WindowImplBase& w) {
      auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>(c.edit);
      ASSERT_TRUE(edit && edit->IsVisible()) << c.edit;
      Enter(main, w, *edit, "0", past_throttles);
      const std::string zero = edit->GetText();
      EXPECT_EQ(zero.find('-'), std::string::npos) << zero;
      const std::vector<std::string> again = Enter(main, w, *edit, "0", past_throttles);
      for (const char* typed : {"-0", "-0.04"}) {
        EXPECT_EQ(Enter(main, w, *edit, typed, past_throttles), again) << typed;
        EXPECT_EQ(edit->GetText(), zero) << typed;
      }
    });
    main.manager().profile().source = source;
  }
}

}  // namespace
}  // namespace velmox::dialogs
