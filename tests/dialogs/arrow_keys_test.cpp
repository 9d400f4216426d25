// One key press is one step: every window whose values step on the Up and
// Down keys, opened over the real main window against the emulated unit,
// with the focus in each of the places a user can leave it (nowhere, the
// value's edit, its slider, a button). Each key reaches the window as the
// kit delivers it; the unit must receive one write per step and the edit
// show the value one step further.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "dialogs/register_dialogs.h"
#include "kit/edit.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/dialogs_over_main_window.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using ui::CMainWnd;

using Opener = kit::UINT (*)(kit::HWND, control::EqualizerManager&);

struct KeyCase {
  const char* window;  // window class
  Opener open;
  const char* focus;  // the control holding the focus ("" for none)
  const char* edit;   // the value's edit
  kit::WPARAM key;
  int writes;         // writes the one key sends
  const char* shown;  // the edit's text after it ("" when not checked)
};

class ArrowKeys : public testing::DialogsOverMainWindow {
 protected:
  int Writes() {
    int n = 0;
    for (const emulator::Frame& f : unit_.Recorder().Received())
      if (f.op == device::OP_SET) ++n;
    unit_.Recorder().Clear();
    return n;
  }
  model::ScopedModelTableForTest model_{{testing::EveryWindowModel()}};
};

TEST_F(ArrowKeys, one_key_is_one_step_from_every_focus) {
  constexpr kit::WPARAM up = kit::VK_UP, down = kit::VK_DOWN;
  const KeyCase cases[] = {
      // The power-off delay and the noise threshold step from anywhere.
      {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "", "value_edt", up, 1, "1\u2009ms"},
      {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "value_edt", "value_edt", up, 1,
       "1\u2009ms"},
      {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "slider_poweroff_delay", "value_edt", up, 1,
       "1\u2009ms"},
      {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "confirm_btn", "value_edt", up, 1,
       "1\u2009ms"},
      {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "cancel_btn", "value_edt", down, 1,
       "0\u2009ms"},
      {"NoiseThresholdWnd", ui::ShowNoiseThresholdDialog, "", "value_edt", up, 1, "-59\u2009dBu"},
      {"NoiseThresholdWnd", ui::ShowNoiseThresholdDialog, "value_edt", "value_edt", up, 1,
       "-59\u2009dBu"},
      {"NoiseThresholdWnd", ui::ShowNoiseThresholdDialog, "confirm_btn", "value_edt", down, 1,
       "Off"},
      // The other windows step the edit that holds the focus, and nothing
      // else.
      {"KtvWnd", ui::ShowKtvDialog, "edit_mic_volume", "edit_mic_volume", up, 1, "61\u2009dB"},
      {"KtvWnd", ui::ShowKtvDialog, "", "edit_mic_volume", up, 0, "60\u2009dB"},
      {"KtvWnd", ui::ShowKtvDialog, "slider_mic_volume", "edit_mic_volume", up, 0, "60\u2009dB"},
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_noise", "edit_noise", up, 1, "64.1\u2009dB"},
      {"CustomEqWnd", ui::ShowCompressorDialog, "edit_ratio", "edit_ratio", down, 1, "99.9:1"},
      {"CustomEqWnd", ui::ShowCompressorDialog, "", "edit_noise", up, 0, "64.0\u2009dB"},
      {"CustomEqWnd", ui::ShowCompressorDialog, "btn_bp", "edit_noise", up, 0, "64.0\u2009dB"},
      {"CompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_release_time_1",
       "edit_release_time_1", up, 1, "30100\u2009ms"},
      {"CompressorsOnWnd", ui::ShowCompressorsOnDialog, "", "edit_release_time_1", up, 0,
       "30000\u2009ms"},
      {"CompressorsOnWnd", ui::ShowCompressorsOnDialog, "box_enable_1", "edit_threshold_1", up, 0,
       "64.0\u2009dB"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_0", "edit_auto_0", up, 1, "1.010"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "", "edit_auto_0", up, 0, "1.000"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "btn_auto_0", "edit_auto_0", down, 0, "1.000"},
      {"NoiseGateWnd", ui::ShowNoiseGateDialog, "edit_drc_gain", "edit_drc_gain", up, 1,
       "1\u2009dB"},
      {"NoiseGateWnd", ui::ShowNoiseGateDialog, "", "edit_drc_gain", up, 0, "0\u2009dB"},
      {"PowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_acc", "edit_acc", up, 1, "1\u2009s"},
      {"PowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "", "edit_acc", up, 0, "0\u2009s"},
      {"PowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "confirm_btn", "edit_acc", up, 0, "0\u2009s"},
      {"CustomEqWnd", ui::ShowCustomEqDialog, "eq_freq_0", "eq_freq_0", up, 1, ""},
      {"CustomEqWnd", ui::ShowCustomEqDialog, "", "eq_freq_0", up, 0, ""},
      {"MixerWnd", ui::ShowMixerDialog, "box_edit_0_0", "box_edit_0_0", down, 1, ""},
      {"MixerWnd", ui::ShowMixerDialog, "", "box_edit_0_0", down, 0, ""},
  };
  CMainWnd& main = OpenConnected();
  control::EqualizerManager& manager = main.manager();
  const model::Profile read = manager.profile();
  for (const KeyCase& c : cases) {
    const std::string what = std::string(c.window) + " " + c.edit + ", focus on '" + c.focus +
                             "', " + (c.key == up ? "up" : "down");
    // Every case starts from the same values.
    model::Profile& p = manager.profile();
    p = read;
    p.ResetToDefaults();
    p.source = model::kSourceHi;
    p.noiseGateThreshold = -30.0f;
    p.noiseGateDrcGain = 0.0f;
    control::ApplyCsAutoDefaults(manager.csAutoSettings);
    Settle(main);
    Writes();
    std::string before, after;
    bool ran = false;
    ModalDriver driver;
    driver.Then([&] {
      auto* w = dynamic_cast<kit::WindowImplBase*>(
          kit::CWindowWnd::FromHandle(kit::FindWindowByClass(c.window)));
      if (!w) return false;
      kit::CPaintManagerUI& pm = w->GetPaintManager();
      kit::CControlUI* edit = pm.FindControl(c.edit);
      if (!edit) return false;
      ran = true;
      before = edit->GetText();
      if (*c.focus) {
        kit::CControlUI* focus = pm.FindControl(c.focus);
        EXPECT_NE(focus, nullptr) << what;
        if (focus) pm.SetFocus(focus);
      } else {
        pm.SetFocus(nullptr);
      }
      Settle(main);
      Writes();  // what taking the focus sent is not the key's
      kit::testing::Key(*w, c.key);
      after = edit->GetText();
      w->Close(0);
      return true;
    });
    c.open(main.GetHWND(), manager);
    Settle(main);
    EXPECT_TRUE(ran) << what;
    EXPECT_EQ(Writes(), c.writes) << what;
    if (*c.shown) {
      EXPECT_EQ(after, c.shown) << what << " (was " << before << ")";
    } else if (c.writes == 0) {
      EXPECT_EQ(after, before) << what;
    } else {
      EXPECT_NE(after, before) << what;
    }
  }
}

}  // namespace
}  // namespace velmox::dialogs
