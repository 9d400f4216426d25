// One set of rules for every value edit, over the real main window and every
// window its launchers open, against the emulated unit, with the keys, clicks
// and wheel a user gives:
// - an arrow after typing steps from the typed value (and sends what Enter
//   on the stepped value sends), never from the value the unit held; over
//   an edit not typed into, from the value it shows;
// - after a commit the edit keeps the focus with its value selected whole, so
//   what is typed next replaces it and is sent whole;
// - a value beyond either end, committed by Enter, Tab or a click on another
//   edit, leaves the edit showing what the unit then holds;
// - moving a slider while its edit is typed in leaves the typed digits as
//   they are, so the value typed on is the one sent;
// - every slider of a window turned while any of its value edits is typed
//   in, on every skin: the value typed reaches what it was typed for, as
//   when the two moves come one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kit/edit.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "kit_test_support.h"
#include "measurement/windows/register_windows.h"
#include "model/profile.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "tests/dialogs/edits_over_main_window.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"
#include "ui/window_table.h"

namespace velmox::dialogs {
namespace {

using Opener = testing::EditsOverMainWindow::Opener;
using testing::ModalDriver;
using ui::CMainWnd;

// Opens the automatic EQ on a measurement, as the user picks its file.
kit::UINT OpenAutoEq(kit::HWND parent, control::EqualizerManager& manager) {
  ui::ScriptedFileDialogs files;
  files.answers.push_back(std::filesystem::path(VELMOX_MEASUREMENT_TEST_DATA) / "cabin_eight.mdat");
  return ui::ShowAutoEqWindow(parent, manager);
}

struct EditCase {
  const char* window;  // window class ("" for the main page)
  Opener open;         // its launcher (none for the main page)
  const char* edit;
  const char* other;     // another edit of the window, clicked to leave ("" for none)
  const char* enter;     // the edit Enter takes the focus to ("" for none: it stays)
  int source;            // the input source the window is opened on (-1: as it is)
  const char* typed;     // a value inside the range
  const char* up;        // what the edit shows after `typed` and Up: one step further
  const char* up_typed;  // that value typed
  const char* again;     // another value, and what the edit shows once it is entered
  const char* again_shown;
  const char* above;  // beyond the top, and what the edit then shows
  const char* top;
  const char* below;  // beyond the bottom, and what the edit then shows
  const char* bottom;
  // The settings key the value is kept in, for an edit that sends nothing
  // to the unit ("" for the others).
  const char* setting = "";
};

constexpr int opt = model::kSourceOpt;
constexpr int hi = model::kSourceHi;
// clang-format off
const EditCase kCases[] = {
    // The main page.
    {"", nullptr, "edit_main_volume", "edit_ch_volume_1", "", -1, "20", "21", "21", "30", "30", "999", "66", "-999", "Off"},
    {"", nullptr, "edit_ch_volume_1", "edit_main_volume", "", -1, "-6", "-5\u2009dB", "-5", "-9", "-9\u2009dB", "99", "0\u2009dB", "-999", "Off"},
    {"", nullptr, "edit_ch_volume", "edit_main_volume", "", -1, "-6", "-5\u2009dB", "-5", "-9", "-9\u2009dB", "99", "0\u2009dB", "-999", "Off"},
    {"", nullptr, "edit_ch_delay_1", "edit_main_volume", "", -1, "2", "2.021 ms", "2.021", "3", "3.000 ms", "9999", "15.000 ms", "-5", "0.000 ms"},
    {"", nullptr, "hp_freq", "lp_freq", "", -1, "80", "82\u2009Hz", "82", "90", "90\u2009Hz", "99999", "20000\u2009Hz", "-5", "20\u2009Hz"},
    {"", nullptr, "lp_freq", "hp_freq", "", -1, "9000", "9355\u2009Hz", "9355", "8000", "8000\u2009Hz", "99999", "20000\u2009Hz", "-5", "20\u2009Hz"},
    // A frequency beyond the band's range is not taken: the band keeps its own.
    {"", nullptr, "eq_freq_0", "eq_q_0", "eq_q_0", -1, "25", "26", "26", "30", "30", "99999", "26", "-5", "26"},
    {"", nullptr, "eq_q_0", "eq_gain_0", "eq_gain_0", -1, "4", "4.002", "4.002", "3", "3.000", "999", "28.852", "-5", "0.404"},
    {"", nullptr, "eq_gain_0", "eq_q_0", "eq_freq_1", -1, "6", "6.1", "6.1", "3", "3.0", "999", "6.1", "-999", "6.1"},
    {"", nullptr, "spk_delay_3", "edit_main_volume", "", -1, "2", "2.021", "2.021", "3", "3.000", "9999", "15.000", "-5", "0.000"},
    // The mixer.
    {"CMixerWnd", ui::ShowMixerDialog, "box_edit_0_0", "box_edit_1_0", "", -1, "20", "21", "21", "30", "30", "999", "100", "-999", "0"},
    {"CMixerWnd", ui::ShowMixerDialog, "csm_vice_gain_edit_0", "box_edit_0_0", "", opt, "3", "4\u2009dB", "4", "-3", "-3\u2009dB", "99999", "6\u2009dB", "-999", "-32\u2009dB"},
    // (Models with channel names by source.)
    {"CMixerWnd", ui::ShowMixerDialog, "edit_ch_delay_0", "box_edit_0_0", "", hi, "5", "5.021 ms", "5.021", "3", "3.000 ms", "99", "15.000 ms", "-5", "0.000 ms"},
    // Karaoke.
    {"CKtvWnd", ui::ShowKtvDialog, "edit_mic_volume", "edit_bgmusic_volume", "", -1, "5", "6\u2009dB", "6", "3", "3\u2009dB", "999", "100\u2009dB", "-999", "0\u2009dB"},
    {"CKtvWnd", ui::ShowKtvDialog, "edit_bgmusic_volume", "edit_mic_volume", "", -1, "5", "6\u2009dB", "6", "3", "3\u2009dB", "999", "100\u2009dB", "-999", "0\u2009dB"},
    {"CKtvWnd", ui::ShowKtvDialog, "edit_echo_level", "edit_mic_volume", "", -1, "5", "6\u2009dB", "6", "3", "3\u2009dB", "999", "100\u2009dB", "-999", "0\u2009dB"},
    {"CKtvWnd", ui::ShowKtvDialog, "edit_echo_delay", "edit_mic_volume", "", -1, "5", "6\u2009ms", "6", "3", "3\u2009ms", "999", "500\u2009ms", "-999", "0\u2009ms"},
    {"CKtvWnd", ui::ShowKtvDialog, "edit_reverb_level", "edit_mic_volume", "", -1, "5", "6%", "6", "3", "3%", "999", "100%", "-999", "0%"},
    {"CKtvWnd", ui::ShowKtvDialog, "edit_reverb_time", "edit_mic_volume", "", -1, "5", "6\u2009ms", "6", "3", "3\u2009ms", "999", "255\u2009ms", "-999", "0\u2009ms"},
    {"CKtvWnd", ui::ShowKtvDialog, "edit_voice_changer", "edit_mic_volume", "", -1, "5", "6", "6", "3", "3", "999", "12", "-999", "-12"},
    {"CKtvWnd", ui::ShowKtvDialog, "edit_bass", "edit_mic_volume", "", -1, "5", "6\u2009dB", "6", "3", "3\u2009dB", "999", "12\u2009dB", "-999", "-12\u2009dB"},
    {"CKtvWnd", ui::ShowKtvDialog, "edit_treble", "edit_mic_volume", "", -1, "5", "6\u2009dB", "6", "3", "3\u2009dB", "999", "12\u2009dB", "-999", "-12\u2009dB"},
    // The compressor.
    {"CCompressorWnd", ui::ShowCompressorDialog, "edit_noise", "edit_ratio", "", -1, "-20", "-19.9\u2009dB", "-19.9", "-30", "-30.0\u2009dB", "999", "127.9\u2009dB", "-999", "-100.0\u2009dB"},
    {"CCompressorWnd", ui::ShowCompressorDialog, "edit_ratio", "edit_noise", "", -1, "4", "4.1:1", "4.1", "3", "3.0:1", "999", "255.9:1", "-999", "1.0:1"},
    {"CCompressorWnd", ui::ShowCompressorDialog, "edit_attack_time", "edit_noise", "", -1, "30", "40\u2009ms", "40", "50", "50\u2009ms", "99999", "65535\u2009ms", "-999", "0\u2009ms"},
    {"CCompressorWnd", ui::ShowCompressorDialog, "edit_release_time", "edit_noise", "", -1, "300", "400\u2009ms", "400", "500", "500\u2009ms", "99999", "65535\u2009ms", "-999", "0\u2009ms"},
    {"CCompressorWnd", ui::ShowCompressorDialog, "edit_soft_knee", "edit_noise", "", -1, "5", "5.1\u2009dB", "5.1", "3", "3.0\u2009dB", "999", "255.9\u2009dB", "-999", "0.0\u2009dB"},
    // The compressor overview.
    {"CCompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_threshold_0", "edit_threshold_1", "", -1, "-20", "-19.9\u2009dB", "-19.9", "-30", "-30.0\u2009dB", "999", "127.9\u2009dB", "-999", "-100.0\u2009dB"},
    {"CCompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_attack_time_0", "edit_threshold_0", "", -1, "30", "40\u2009ms", "40", "50", "50\u2009ms", "99999", "65535\u2009ms", "-999", "0\u2009ms"},
    {"CCompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_release_time_0", "edit_threshold_0", "", -1, "300", "400\u2009ms", "400", "500", "500\u2009ms", "99999", "65500\u2009ms", "-999", "0\u2009ms"},
    // The noise gate (its threshold on a grid of 1.5 dB), the noise threshold, the power delays.
    {"CNoiseGateWnd", ui::ShowNoiseGateDialog, "edit_noise_threshold", "edit_drc_gain", "", -1, "-50", "-48.0\u2009dB", "-48", "-60", "-60.0\u2009dB", "999", "-30.0\u2009dB", "-999", "-76.5\u2009dB"},
    {"CNoiseGateWnd", ui::ShowNoiseGateDialog, "edit_drc_gain", "edit_noise_threshold", "", -1, "6", "7\u2009dB", "7", "3", "3\u2009dB", "999", "16\u2009dB", "-999", "-32\u2009dB"},
    {"CNoiseThresholdWnd", ui::ShowNoiseThresholdDialog, "value_edt", "", "", -1, "-50", "-49\u2009dBu", "-49", "-60", "-60\u2009dBu", "999", "-40\u2009dBu", "-999", "Off"},
    {"CPowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "value_edt", "", "", -1, "20", "21\u2009ms", "21", "30", "30\u2009ms", "99999", "1000\u2009ms", "-999", "0\u2009ms"},
    {"CPowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_acc", "edit_remout_delay", "", -1, "20", "21\u2009s", "21", "30", "30\u2009s", "999", "255\u2009s", "-999", "0\u2009s"},
    {"CPowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_remout_delay", "edit_acc", "", -1, "20", "21\u2009ms", "21", "30", "30\u2009ms", "999", "255\u2009ms", "-999", "0\u2009ms"},
    // Cross-source switching.
    {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_0", "edit_auto_8", "", -1, "2", "2.010", "2.01", "3", "3.000", "999", "5.000", "-999", "0.000"},
    // The custom EQ.
    {"CCustomEqWnd", ui::ShowCustomEqDialog, "eq_freq_0", "eq_q_0", "eq_q_0", -1, "25", "26", "26", "30", "30", "99999", "26", "-5", "26"},
    {"CCustomEqWnd", ui::ShowCustomEqDialog, "eq_q_0", "eq_gain_0", "eq_gain_0", -1, "4", "4.002", "4.002", "3", "3.000", "999", "28.852", "-5", "0.404"},
    {"CCustomEqWnd", ui::ShowCustomEqDialog, "eq_gain_0", "eq_q_0", "eq_freq_1", -1, "6", "6.1", "6.1", "3", "3.0", "999", "12.0", "-999", "-18.0"},
    // The automatic EQ's target level, kept in the settings file (a level
    // beyond its range is refused: the level held stays).
    {"CAutoEqMainWnd", OpenAutoEq, "target_db_edit", "", "", -1, "80", "81", "81", "75", "75", "999", "75", "-999", "75", "target_spl_db"},
};
// clang-format on

// Whether `type` is the C++ type of a window of the program's table.
bool NamesAWindow(std::string_view type) {
  return std::any_of(ui::kWindowClasses.begin(), ui::kWindowClasses.end(),
                     [&](const ui::WindowClassInfo& c) { return c.type == type; });
}

// The window and the name of an edit with its numbers made "#"
// ("eq_freq_12" is "eq_freq_#"): the edits of one row of a table.
std::string EditKind(std::string_view window, std::string_view edit) {
  std::string kind = std::string(*window.data() ? window : "main page") + " ";
  for (std::size_t i = 0; i < edit.size(); ++i) {
    if (edit[i] < '0' || edit[i] > '9') {
      kind += edit[i];
    } else if (i == 0 || edit[i - 1] < '0' || edit[i - 1] > '9') {
      kind += '#';
    }
  }
  return kind;
}

// The skins the models choose: the channel strip for four or six inputs,
// with the input mixer or without it, and the mixer's channel names by
// source, each input with its delay.
struct SkinVariant {
  const char* name;
  void (*shape)(model::ModelConfig&);
};
constexpr SkinVariant kSkins[] = {
    {"six inputs, the input mixer", [](model::ModelConfig&) {}},
    {"six inputs, the input mixer, channel names by source",
     [](model::ModelConfig& m) { m.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF = true; }},
    {"six inputs, no input mixer", [](model::ModelConfig& m) { m.mENABLE_INPUT_MIXER = false; }},
    {"four inputs, the input mixer",
     [](model::ModelConfig& m) {
       m.mMAX_INPUT_CHANNEL_NUMBER = m.mHI_INPUT_CHANNEL_NUMBER = m.mMIXER_MAX_INPUT_CH = 4;
       m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 4;
     }},
    {"four inputs, no input mixer",
     [](model::ModelConfig& m) {
       m.mMAX_INPUT_CHANNEL_NUMBER = m.mHI_INPUT_CHANNEL_NUMBER = m.mMIXER_MAX_INPUT_CH = 4;
       m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 4;
       m.mENABLE_INPUT_MIXER = false;
     }},
};

// How the typing in the edit ends before the wheel turns, in the sweep.
enum class Before { kTyping, kUp, kDown, kEnter };
constexpr Before kBefores[] = {Before::kTyping, Before::kUp, Before::kDown, Before::kEnter};
const char* BeforeName(Before before) {
  static const char* const kNames[] = {"typing", "Up", "Down", "Enter"};
  return kNames[static_cast<int>(before)];
}

// The sweep's counts: cases and failing cases by window, by what came
// before the wheel and by the kind of control it turned.
struct SweepTally {
  int cases = 0;
  int failing = 0;
};
using SweepTable = std::map<std::string, SweepTally>;

class ValueEditRules : public testing::EditsOverMainWindow {
 protected:
  // A click into `edit`, `text` typed (the selected value replaced), and
  // `end`; what the unit received.
  enum class End { kEnter, kUp, kTab, kClickOther };
  std::vector<std::string> TypeAnd(CMainWnd& main, kit::WindowImplBase& w, kit::CEditUI& edit,
                                   const std::string& text, End end, kit::CEditUI* other) {
    ClickInto(main, w, edit);
    kit::testing::TypeKeys(w, text);
    EXPECT_EQ(edit.GetText(), text) << "typing replaces the value shown";
    switch (end) {
      case End::kEnter:
        kit::testing::Key(w, kit::VK_RETURN);
        break;
      case End::kUp:
        kit::testing::Key(w, kit::VK_UP);
        break;
      case End::kTab:
        kit::testing::Key(w, kit::VK_TAB);
        break;
      case End::kClickOther:
        kit::testing::Click(w, kit::testing::Centre(*other));
        break;
    }
    return SettleAndTakeWrites(main);
  }
  // What the unit received once the link went idle (past the main page's
  // throttles where they apply).
  // For an edit kept in the settings file, the change of its key there.
  std::vector<std::string> SettleAndTakeWrites(CMainWnd& main) {
    if (past_throttles_) {
      SettlePastThrottles(main);
    } else {
      Settle(main);
    }
    return KeptOrWrites();
  }
  // What the unit received since the last call; for an edit kept in the
  // settings file, the change of its key there.
  std::vector<std::string> KeptOrWrites() {
    std::vector<std::string> writes = Writes();
    if (!*setting_) return writes;
    const std::string kept = platform::GetPrivateProfileString("auto_eq", setting_, "<none>",
                                                               platform::GetIniFilePath());
    writes.clear();
    if (kept != setting_kept_) writes.push_back(std::string(setting_) + "=" + kept);
    setting_kept_ = kept;
    return writes;
  }
  bool past_throttles_ = false;
  int sweep_faults_shown_ = 0;
  const char* setting_ = "";  // the row's settings key, "" for none
  std::string setting_kept_ = "<none>";

  void SetUp() override {
    EditsOverMainWindow::SetUp();
    measurement::RegisterMeasurementWindows();
  }

  // The main window closed, and opened again on `model` against the same
  // unit.
  CMainWnd& ReopenOn(const model::ModelConfig& model) {
    if (wnd_) {
      wnd_->DestroyWindow();
      Pump();
      wnd_.reset();
    }
    skin_model_.reset();
    skin_model_.emplace(std::vector<model::ModelConfig>{model});
    return OpenConnected();
  }

  // Every value edit the skin shows, by kind: on the main page and in each
  // window a row opens.
  std::set<std::string> ShownValueEdits(CMainWnd& main) {
    std::set<std::string> kinds;
    const auto look = [&](std::string_view window, kit::WindowImplBase& w) {
      w.GetPaintManager().GetRoot()->FindControl([&](kit::CControlUI* c) {
        if (c->IsVisible() && c->GetInterface("Edit")) kinds.insert(EditKind(window, c->GetName()));
        return false;
      });
    };
    look("", main);
    std::set<std::tuple<std::string, Opener, int>> opened;
    for (const EditCase& c : kCases) {
      if (!c.open || !opened.emplace(c.window, c.open, c.source).second) continue;
      WithSource(main, c.source, [&] {
        LookIn(main, c.window, c.open, c.edit, [&](kit::WindowImplBase& w) { look(c.window, w); });
      });
    }
    return kinds;
  }

  // Runs `work` with the page on input source `source` (-1: as it is).
  static void WithSource(CMainWnd& main, int source, const std::function<void()>& work) {
    int& current = main.manager().profile().source;
    const int kept = current;
    if (source >= 0) current = source;
    work();
    current = kept;
  }

  // Runs `look` in the window `open` opens once its control `ready` shows,
  // as InWindow does, when the skin's model has that window at all.
  void LookIn(CMainWnd& main, const char* window_class, Opener open, const char* ready,
              const std::function<void(kit::WindowImplBase&)>& look) {
    int tries = 0;
    ModalDriver driver;
    driver.Then([&] {
      kit::WindowImplBase* w = OpenWindowNamed(window_class);
      if (!w) return ++tries > 400;
      if (!w->GetPaintManager().FindControl(ready) && ++tries <= 400) return false;
      look(*w);
      w->Close(0);
      return true;
    });
    open(main.GetHWND(), main.manager());
    Settle(main);
    Writes();
  }

  // Runs `work` in the main page (no opener) or, as LookIn does, in the
  // window `open` opens, when the skin's model has that window.
  void InWindowIfShown(CMainWnd& main, const char* window_class, Opener open, const char* ready,
                       const std::function<void(kit::WindowImplBase&)>& work) {
    if (open) {
      LookIn(main, window_class, open, ready, work);
    } else {
      work(main);
    }
  }

  // One row of the table, in its window.
  void RunRow(CMainWnd& main, const EditCase& c);

  // Until every change throttle of the main page has sent what waited and
  // the link went idle; what the unit then received (or, for an edit kept
  // in the settings file, the change of its key there).
  std::vector<std::string> SettledWrites(CMainWnd& main) {
    const control::ChannelEditState& s = main.manager().edit_state();
    EXPECT_TRUE(WaitFor([&] {
      return !s.ch_volume.pending() && !s.main_volume.pending() && !s.delay.pending() &&
             !s.eq_callback.pending() && !s.eq_pending && main.manager().link().IsQueueIdle();
    }));
    Pump();
    return KeptOrWrites();
  }
  static void SettleEdits(CMainWnd& main) {
    const control::ChannelEditState& s = main.manager().edit_state();
    EXPECT_TRUE(WaitFor([&] {
      return !s.ch_volume.pending() && !s.main_volume.pending() && !s.delay.pending() &&
             !s.eq_callback.pending() && !s.eq_pending && main.manager().link().IsQueueIdle();
    }));
    Pump();
  }

  // The sliders of the window a user can turn: shown, enabled and under the
  // pointer at their centre.
  static std::vector<kit::CSliderUI*> ShownSliders(kit::WindowImplBase& w) {
    kit::CPaintManagerUI& pm = w.GetPaintManager();
    pm.UpdateLayout();
    std::vector<kit::CSliderUI*> sliders;
    pm.GetRoot()->FindControl([&](kit::CControlUI* c) {
      auto* slider = dynamic_cast<kit::CSliderUI*>(c);
      if (slider && slider->IsVisible() && slider->IsEnabled() &&
          pm.FindControl(kit::testing::Centre(*slider)) == slider) {
        sliders.push_back(slider);
      }
      return false;
    });
    return sliders;
  }

  // `text` entered in `edit` (a click into it, the keys, Enter); what the
  // unit then received.
  std::vector<std::string> Enter(CMainWnd& main, kit::WindowImplBase& w, kit::CEditUI& edit,
                                 std::string_view text) {
    ClickInto(main, w, edit);
    kit::testing::TypeKeys(w, text);
    kit::testing::Key(w, kit::VK_RETURN);
    return SettledWrites(main);
  }

  // The pairs of row `c`'s edit with the sliders of its window: each
  // slider kind once per way it relates to the edit (its own numbers, the
  // current channel's, another's), each pair once over all skins.
  void RunPairsOf(CMainWnd& main, kit::WindowImplBase& w, const EditCase& c,
                  std::set<std::string>& ran, std::set<std::string>& turned);
  // The sweep of row `c`'s edit: after typing, after Up, after Down and
  // after Enter, the wheel over each slider and edit of its window (its
  // own, the current channel's, another's: each kind once over all skins),
  // then digits and Enter. Each case is counted in `table` by window, by
  // what came before the wheel and by what it turned.
  void SweepWheelsOf(CMainWnd& main, kit::WindowImplBase& w, const EditCase& c,
                     std::set<std::string>& swept, SweepTable& table);
  // One case of the sweep; a description of what went wrong, "" when the
  // keys went where they went before the wheel, or nowhere.
  std::string SweepCase(CMainWnd& main, kit::WindowImplBase& w, const EditCase& c,
                        kit::CEditUI& edit, kit::CControlUI& turned, Before before);
  void RunPair(CMainWnd& main, kit::WindowImplBase& w, kit::CEditUI& edit, kit::CSliderUI& slider,
               const char* x, const char* y);

 private:
  std::optional<model::ScopedModelTableForTest> skin_model_;
};

const char* EndName(int end) {
  static const char* const kNames[] = {"Enter", "Up", "Tab", "a click on another edit"};
  return kNames[end];
}

void ValueEditRules::RunRow(CMainWnd& main, const EditCase& c) {
  const std::string where = std::string(*c.window ? c.window : "main page") + " " + c.edit;
  SCOPED_TRACE(where);
  // The main page sends a channel's level and delay past a throttle.
  past_throttles_ = !*c.window && std::string_view(c.edit).starts_with("edit_ch_");
  setting_ = c.setting;
  WithSource(main, c.source, [&] {
    InWindow(main, c.window, c.open, c.edit, [&](kit::WindowImplBase& w) {
      kit::CPaintManagerUI& pm = w.GetPaintManager();
      auto* edit = pm.FindControlAs<kit::CEditUI>(c.edit);
      auto* other = *c.other ? pm.FindControlAs<kit::CEditUI>(c.other) : nullptr;
      auto* after_enter = *c.enter ? pm.FindControlAs<kit::CEditUI>(c.enter) : edit;
      ASSERT_TRUE(edit && after_enter && (other || !*c.other)) << c.other << " " << c.enter;
      SettleAndTakeWrites(main);

      // An arrow after typing steps from the typed value.
      const std::vector<std::string> stepped = TypeAnd(main, w, *edit, c.typed, End::kUp, other);
      EXPECT_EQ(edit->GetText(), c.up) << c.typed << " and Up";
      EXPECT_TRUE(edit->IsWholeTextSelected()) << "the step selects " << edit->GetText();
      // Another value entered, then the stepped one: the unit got from the
      // step what it gets from Enter.
      EXPECT_FALSE(TypeAnd(main, w, *edit, c.again, End::kEnter, other).empty()) << c.again;
      EXPECT_EQ(edit->GetText(), c.again_shown) << c.again << " and Enter";
      const std::vector<std::string> entered =
          TypeAnd(main, w, *edit, c.up_typed, End::kEnter, other);
      // (The first change of a band also switches it on: its last write
      // carries the value.)
      ASSERT_FALSE(stepped.empty()) << c.typed << " and Up";
      ASSERT_FALSE(entered.empty()) << c.up_typed << " and Enter";
      EXPECT_EQ(stepped.back(), entered.back())
          << c.typed << " and Up sends what " << c.up_typed << " and Enter sends";
      // Enter on the value held sends nothing.
      const std::vector<std::string> again =
          TypeAnd(main, w, *edit, c.up_typed, End::kEnter, other);
      EXPECT_TRUE(again.empty()) << c.up_typed << " entered again sends " << again.front();
      EXPECT_EQ(edit->GetText(), c.up) << c.up_typed << " entered again";

      // After Enter the value the focus is on is selected whole: the next
      // value typed replaces it and goes out whole.
      EXPECT_EQ(pm.GetFocus(), after_enter) << "the focus after Enter";
      EXPECT_TRUE(after_enter->IsWholeTextSelected()) << "Enter selects " << after_enter->GetText();
      if (after_enter == edit) {
        kit::testing::TypeKeys(w, c.again);
        kit::testing::Key(w, kit::VK_RETURN);
        EXPECT_FALSE(SettleAndTakeWrites(main).empty()) << c.again << " typed after Enter";
        EXPECT_EQ(edit->GetText(), c.again_shown) << c.again << " typed after Enter";
      }

      // Beyond either end: the edit shows what the unit holds, after every
      // way of committing (the same end twice in a row included).
      for (const auto& [typed, shown] : {std::pair{c.above, c.top}, std::pair{c.below, c.bottom}}) {
        for (End end : {End::kEnter, End::kTab, End::kClickOther}) {
          if (end == End::kClickOther && !other) continue;
          SCOPED_TRACE(std::string(typed) + ", then " + EndName(static_cast<int>(end)));
          TypeAnd(main, w, *edit, typed, end, other);
          EXPECT_EQ(edit->GetText(), shown);
        }
      }
    });
  });
  setting_ = "";
}

// The numbers in a control's name, joined ("box_volume_1_0" gives "1_0",
// "hp_freq" gives "").
std::string NumbersOf(std::string_view name) {
  std::string numbers;
  bool in_number = false;
  for (char ch : name) {
    const bool digit = ch >= '0' && ch <= '9';
    if (digit && !in_number && !numbers.empty()) numbers += '_';
    if (digit) numbers += ch;
    in_number = digit;
  }
  return numbers;
}

void ValueEditRules::RunPairsOf(CMainWnd& main, kit::WindowImplBase& w, const EditCase& c,
                                std::set<std::string>& ran, std::set<std::string>& turned) {
  kit::CPaintManagerUI& pm = w.GetPaintManager();
  auto* edit = pm.FindControlAs<kit::CEditUI>(c.edit);
  if (!edit || !edit->IsVisible()) return;  // (this skin does not show it)
  SCOPED_TRACE(std::string(*c.window ? c.window : "main page") + " " + c.edit);
  setting_ = c.setting;
  // The edit holds one of its row's two values; each pair enters the other.
  const char* x = c.again;
  const char* y = c.typed;
  Enter(main, w, *edit, y);
  // The sliders shown while the edit has the focus (a channel's delay
  // slider shows with its edit).
  ClickInto(main, w, *edit);
  const std::string current =
      *c.window ? std::string() : std::to_string(main.manager().profile().currOutChannel);
  std::set<std::string> chosen;
  for (kit::CSliderUI* slider : ShownSliders(w)) {
    const std::string numbers = NumbersOf(slider->GetName());
    const char* relation = numbers.empty()                         ? ""
                           : numbers == NumbersOf(edit->GetName()) ? " (its own numbers)"
                           : numbers == current                    ? " (the current channel's)"
                                                                   : " (another's)";
    const std::string slider_kind = EditKind(c.window, slider->GetName());
    const std::string pair = EditKind(c.window, c.edit) + " with " + slider_kind + relation;
    turned.insert(slider_kind);
    if (!ran.insert(pair).second) continue;
    SCOPED_TRACE(slider->GetName());
    RunPair(main, w, *edit, *slider, x, y);
    std::swap(x, y);
  }
  setting_ = "";
}

void ValueEditRules::RunPair(CMainWnd& main, kit::WindowImplBase& w, kit::CEditUI& edit,
                             kit::CSliderUI& slider, const char* x, const char* y) {
  kit::CPaintManagerUI& pm = w.GetPaintManager();
  const model::Profile& profile = main.manager().profile();
  const auto turn = [&](int notch) {
    kit::testing::Wheel(w, kit::testing::Centre(slider), notch);
    kit::testing::Wheel(w, kit::testing::Centre(slider), notch);
  };
  const auto make_current = [&](int channel) {
    if (profile.currOutChannel == channel) return;
    kit::CControlUI* button =
        main.GetPaintManager().FindControl("ch_enable_" + std::to_string(channel));
    ASSERT_TRUE(button);
    kit::testing::Click(main, kit::testing::Centre(*button));
    ASSERT_EQ(profile.currOutChannel, channel);
  };
  ClickInto(main, w, edit);
  const int channel = profile.currOutChannel;
  const int start = slider.GetValue();
  int notch = start - slider.GetMinValue() <= slider.GetMaxValue() - start ? 1 : -1;

  // The same two moves one after the other: the slider turned, then x
  // entered; or, where the turn makes another channel current, x entered
  // for the channel it is typed for, then the turn.
  bool moves_channel = false;
  std::vector<std::string> one_after_the_other;
  std::vector<std::string> steps;
  for (int way = 0; way < 2 && one_after_the_other.empty(); ++way) {
    if (way == 1) {
      // The turn brought the edit's own value to x, so entering x after
      // it sent nothing: the slider back, and the other way.
      turn(-notch);
      SettledWrites(main);
      notch = -notch;
    }
    turn(notch);
    ASSERT_NE(slider.GetValue(), start) << "the wheel turns the slider";
    moves_channel = profile.currOutChannel != channel;
    if (moves_channel) {
      turn(-notch);
      make_current(channel);
      SettledWrites(main);
      one_after_the_other = Enter(main, w, edit, x);
      turn(notch);
      steps = SettledWrites(main);
    } else {
      steps = SettledWrites(main);
      one_after_the_other = Enter(main, w, edit, x);
    }
  }
  ASSERT_FALSE(one_after_the_other.empty()) << x << " entered";
  // Back to where the pair starts: y held, the slider where it was.
  turn(-notch);
  make_current(channel);
  Enter(main, w, edit, y);
  ASSERT_EQ(slider.GetValue(), start);

  // x typed, the slider turned meanwhile, Enter.
  ClickInto(main, w, edit);
  kit::testing::TypeKeys(w, x);
  turn(notch);
  const int turned_to = slider.GetValue();
  if (!moves_channel) {
    EXPECT_EQ(pm.GetFocus(), &edit) << "the edit typed in keeps the keyboard";
    EXPECT_EQ(edit.GetText(), x) << "the typed digits stay";
  }
  kit::testing::Key(w, kit::VK_RETURN);
  const std::vector<std::string> got = SettledWrites(main);
  EXPECT_NE(std::find(got.begin(), got.end(), one_after_the_other.back()), got.end())
      << x << " reaches the unit as it does entered " << (moves_channel ? "before" : "after")
      << " the turn";
  if (moves_channel) {
    for (const std::string& write : got) {
      const bool typed = std::find(one_after_the_other.begin(), one_after_the_other.end(), write) !=
                         one_after_the_other.end();
      const bool stepped = std::find(steps.begin(), steps.end(), write) != steps.end();
      EXPECT_TRUE(typed || stepped) << write << ": neither the value typed nor a step";
    }
  }
  // Back: the slider where it was (unless the commit moved it, as the
  // value's own slider), the channel current again.
  if (slider.GetValue() == turned_to) {
    turn(-notch);
    EXPECT_EQ(slider.GetValue(), start);
  }
  make_current(channel);
  SettledWrites(main);
}

// The panel edits of the main page: they stand for the current channel's
// values, so another channel made current changes what they stand for.
bool StandsForTheCurrentChannel(std::string_view window, std::string_view edit) {
  return !*window.data() && (edit == "edit_ch_volume" || edit == "hp_freq" || edit == "lp_freq" ||
                             edit.starts_with("eq_"));
}

// The edits of a window the user is typing in.
std::vector<const kit::CEditUI*> TypedEdits(kit::WindowImplBase& w) {
  std::vector<const kit::CEditUI*> typed;
  w.GetPaintManager().GetRoot()->FindControl([&](kit::CControlUI* c) {
    if (auto* e = dynamic_cast<kit::CEditUI*>(c); e && e->IsTyping()) typed.push_back(e);
    return false;
  });
  return typed;
}

std::string ValueEditRules::SweepCase(CMainWnd& main, kit::WindowImplBase& w, const EditCase& c,
                                      kit::CEditUI& edit, kit::CControlUI& turned, Before before) {
  kit::CPaintManagerUI& pm = w.GetPaintManager();
  const model::Profile& profile = main.manager().profile();
  const int channel = profile.currOutChannel;
  ClickInto(main, w, edit);
  kit::testing::TypeKeys(w, c.typed);
  if (before == Before::kUp) kit::testing::Key(w, kit::VK_UP);
  if (before == Before::kDown) kit::testing::Key(w, kit::VK_DOWN);
  if (before == Before::kEnter) kit::testing::Key(w, kit::VK_RETURN);
  if (before != Before::kTyping) SettledWrites(main);
  // Where the keys went before the wheel (Enter may have moved them on).
  kit::CControlUI* keys_went = pm.GetFocus();
  const auto* keys_edit = dynamic_cast<const kit::CEditUI*>(keys_went);
  const bool stands_for_current =
      keys_edit && StandsForTheCurrentChannel(c.window, keys_edit->GetName());

  // One notch, away from a slider's end.
  int notch = 1;
  if (auto* slider = dynamic_cast<kit::CSliderUI*>(&turned)) {
    notch = slider->GetValue() < slider->GetMaxValue() ? 1 : -1;
  }
  kit::testing::Wheel(w, kit::testing::Centre(turned), notch);
  std::string fault;
  kit::CControlUI* keys_go = pm.GetFocus();
  const bool channel_moved = profile.currOutChannel != channel;
  if (keys_go != keys_went && !(keys_go == nullptr && stands_for_current && channel_moved)) {
    fault = "the wheel moved the keyboard from " +
            (keys_went ? keys_went->GetName() : std::string("no control")) + " to " +
            (keys_go ? keys_go->GetName() : std::string("no control"));
  } else if (keys_go && keys_go == keys_went && stands_for_current && channel_moved) {
    fault = keys_go->GetName() + " kept the keyboard, standing for CH" +
            std::to_string(profile.currOutChannel + 1) + " now";
  }
  // The digits typed next go into the edit that has the keyboard, or none.
  SettledWrites(main);
  kit::testing::TypeKeys(w, "1");
  for (const auto& e : TypedEdits(w)) {
    if (e != keys_go && fault.empty()) fault = "a digit reached " + e->GetName();
  }
  kit::testing::Key(w, kit::VK_RETURN);
  const std::vector<std::string> after = SettledWrites(main);
  if (fault.empty() && !keys_go && !after.empty())
    fault = "the keys after it sent " + after.front();
  // Back to the channel the case began on.
  if (profile.currOutChannel != channel) {
    if (kit::CControlUI* button =
            main.GetPaintManager().FindControl("ch_enable_" + std::to_string(channel))) {
      kit::testing::Click(main, kit::testing::Centre(*button));
    }
    SettledWrites(main);
  }
  return fault;
}

void ValueEditRules::SweepWheelsOf(CMainWnd& main, kit::WindowImplBase& w, const EditCase& c,
                                   std::set<std::string>& swept, SweepTable& table) {
  kit::CPaintManagerUI& pm = w.GetPaintManager();
  auto* edit = pm.FindControlAs<kit::CEditUI>(c.edit);
  if (!edit || !edit->IsVisible()) return;  // (this skin does not show it)
  setting_ = c.setting;
  ClickInto(main, w, *edit);
  pm.UpdateLayout();
  // What the wheel can turn while the edit has the keyboard: the sliders
  // and the value edits shown and under the pointer at their centre.
  std::vector<kit::CControlUI*> targets;
  for (kit::CSliderUI* slider : ShownSliders(w)) targets.push_back(slider);
  pm.GetRoot()->FindControl([&](kit::CControlUI* control) {
    auto* e = dynamic_cast<kit::CEditUI*>(control);
    if (e && e->IsVisible() && e->IsEnabled() && pm.FindControl(kit::testing::Centre(*e)) == e &&
        std::any_of(std::begin(kCases), std::end(kCases), [&](const EditCase& row) {
          return EditKind(row.window, row.edit) == EditKind(c.window, e->GetName());
        })) {
      targets.push_back(e);
    }
    return false;
  });
  const std::string current =
      *c.window ? std::string() : std::to_string(main.manager().profile().currOutChannel);
  const std::string window = *c.window ? c.window : "main page";
  for (kit::CControlUI* target : targets) {
    const std::string numbers = NumbersOf(target->GetName());
    const char* relation = target == edit                          ? " (the edit itself)"
                           : numbers.empty()                       ? ""
                           : numbers == NumbersOf(edit->GetName()) ? " (its own numbers)"
                           : numbers == current                    ? " (the current channel's)"
                                                                   : " (another's)";
    const bool is_slider = dynamic_cast<kit::CSliderUI*>(target) != nullptr;
    for (const Before before : kBefores) {
      const std::string pair = EditKind(c.window, c.edit) + " after " + BeforeName(before) +
                               ", the wheel over " + EditKind(c.window, target->GetName()) +
                               relation;
      if (!swept.insert(pair).second) continue;
      const std::string fault = SweepCase(main, w, c, *edit, *target, before);
      SweepTally& tally = table[window + " | after " + BeforeName(before) + " | the wheel over " +
                                (is_slider ? "a slider" : "an edit")];
      ++tally.cases;
      if (fault.empty()) continue;
      ++tally.failing;
      // (The first few say what went wrong; the table counts the rest.)
      if (++sweep_faults_shown_ <= 40) ADD_FAILURE() << pair << ": " << fault;
    }
  }
  setting_ = "";
}

TEST_F(ValueEditRules, every_value_edit_steps_commits_and_holds_its_range_as_the_unit_holds_it) {
  // Each row names the window it opens by its type: a class name may stand
  // for more than one window (the compressor's and the custom EQ's).
  for (const EditCase& c : kCases) EXPECT_TRUE(!*c.window || NamesAWindow(c.window)) << c.window;
  std::set<std::string> ran;
  for (const SkinVariant& skin : kSkins) {
    SCOPED_TRACE(skin.name);
    model::ModelConfig shaped = testing::EveryWindowModel();
    skin.shape(shaped);
    CMainWnd& main = ReopenOn(shaped);
    // Speaker 3 given to channel 3, so that the page shows its delay edit.
    main.OnMenuItem("output_menu_front_left_low_freq", "", 2);
    SettlePastThrottles(main);
    // Every value edit this skin shows has its row.
    const std::set<std::string> shown = ShownValueEdits(main);
    for (const std::string& kind : shown) {
      EXPECT_TRUE(
          std::any_of(std::begin(kCases), std::end(kCases),
                      [&](const EditCase& c) { return EditKind(c.window, c.edit) == kind; }))
          << kind << " has no row";
    }
    for (const EditCase& c : kCases) {
      const std::string kind = EditKind(c.window, c.edit);
      if (!shown.contains(kind) || ran.contains(kind)) continue;
      ran.insert(kind);
      RunRow(main, c);
    }
  }
  for (const EditCase& c : kCases)
    EXPECT_TRUE(ran.contains(EditKind(c.window, c.edit))) << c.edit << " shows in no skin";
}

// The slider of a value moved (the wheel over it) while its edit, or another
// edit of the window, is typed in leaves the typed digits alone and that
// edit the keyboard: typing goes on after them, and Enter sends the whole
// value typed.
TEST_F(ValueEditRules, a_slider_moved_while_an_edit_is_typed_in_leaves_the_typed_digits) {
  struct SliderCase {
    const char* window;
    Opener open;
    const char* edit;
    const char* slider;
    int notch;           // the wheel's direction over the slider (away from its end)
    const char* first;   // typed before the slider moves
    const char* second;  // typed after it, then Enter
    const char* shown;   // the edit after Enter
  };
  // clang-format off
  const SliderCase cases[] = {
      {"", nullptr, "edit_main_volume", "slider_main_volume", 1, "3", "5", "35"},
      {"", nullptr, "edit_ch_volume_1", "slider_ch_volume_1", -1, "-1", "2", "-12\u2009dB"},
      {"CMixerWnd", ui::ShowMixerDialog, "box_edit_0_0", "box_volume_0_0", 1, "3", "5", "35"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_mic_volume", "slider_mic_volume", 1, "1", "2", "12\u2009dB"},
      {"CCompressorWnd", ui::ShowCompressorDialog, "edit_noise", "slider_noise", 1, "-1", "5", "-15.0\u2009dB"},
      {"CCustomEqWnd", ui::ShowCustomEqDialog, "eq_gain_1", "eq_slider_1", 1, "-1", "5", "-15.0"},
      {"CPowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_acc", "slider_acc", 1, "3", "5", "35\u2009s"},
      // Another value's slider.
      {"CMixerWnd", ui::ShowMixerDialog, "box_edit_0_0", "box_volume_1_0", 1, "3", "5", "35"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_mic_volume", "slider_bass", 1, "1", "2", "12\u2009dB"},
      {"CCustomEqWnd", ui::ShowCustomEqDialog, "eq_gain_1", "eq_slider_3", 1, "-1", "2", "-12.0"},
  };
  // Each row names the window it opens by its type: a class name may stand
  // for more than one window.
  for (const SliderCase& c : cases) EXPECT_TRUE(!*c.window || NamesAWindow(c.window)) << c.window;
  // clang-format on
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  for (const SliderCase& c : cases) {
    SCOPED_TRACE(std::string(*c.window ? c.window : "main page") + " " + c.edit);
    InWindow(main, c.window, c.open, c.edit, [&](kit::WindowImplBase& w) {
      kit::CPaintManagerUI& pm = w.GetPaintManager();
      auto* edit = pm.FindControlAs<kit::CEditUI>(c.edit);
      auto* slider = pm.FindControlAs<kit::CSliderUI>(c.slider);
      ASSERT_TRUE(edit && slider) << c.slider;
      ClickInto(main, w, *edit);
      kit::testing::TypeKeys(w, c.first);
      const int before = slider->GetValue();
      kit::testing::Wheel(w, kit::testing::Centre(*slider), c.notch);
      kit::testing::Wheel(w, kit::testing::Centre(*slider), c.notch);
      EXPECT_NE(slider->GetValue(), before) << "the wheel moves the slider";
      EXPECT_EQ(edit->GetText(), c.first) << "the typed digits stay";
      EXPECT_EQ(pm.GetFocus(), edit) << "the edit typed in keeps the keyboard";
      kit::testing::TypeKeys(w, c.second);
      EXPECT_EQ(edit->GetText(), std::string(c.first) + c.second);
      kit::testing::Key(w, kit::VK_RETURN);
      Settle(main);
      EXPECT_EQ(edit->GetText(), c.shown);
    });
  }
}

// A slider of the main page turned (the wheel over it) while any edit of the
// page is typed in, its own or another one, leaves that edit the keyboard
// and its typed digits: typing goes on after them, and Enter sends the value
// typed whole, as entering it at once does.
TEST_F(ValueEditRules, a_slider_of_the_main_page_never_takes_the_keyboard_from_an_edit_typed_in) {
  struct PairCase {
    const char* edit;    // the edit typed in
    const char* slider;  // the slider turned meanwhile
    int notch;           // the wheel's direction over it (away from its end)
    const char* first;   // typed before the slider turns
    const char* second;  // typed after it, then Enter
    const char* shown;   // the edit after Enter
  };
  // clang-format off
  const PairCase cases[] = {
      // Each slider with its own edit (each value typed differs from the
      // one the cases before left).
      {"edit_main_volume", "slider_main_volume", 1, "3", "5", "35"},
      {"edit_ch_volume", "slider_ch_volume", -1, "-1", "2", "-12\u2009dB"},
      {"edit_ch_volume_0", "slider_ch_volume_0", -1, "-1", "3", "-13\u2009dB"},
      {"edit_ch_delay_1", "slider_ch_delay_1", 1, "2", ".5", "2.500 ms"},
      // (The EQ bands' gain sliders never show on the page: their edits step.)
      // The panel's slider over the current channel's strip edit, and back.
      {"edit_ch_volume_0", "slider_ch_volume", -1, "-1", "4", "-14\u2009dB"},
      {"edit_ch_volume", "slider_ch_volume_0", -1, "-1", "5", "-15\u2009dB"},
      // A slider of another channel, or of another value.
      {"edit_ch_volume_2", "slider_ch_volume_1", -1, "-1", "2", "-12\u2009dB"},
      {"edit_ch_volume_1", "slider_main_volume", 1, "-1", "6", "-16\u2009dB"},
      {"edit_main_volume", "slider_ch_volume_1", -1, "4", "5", "45"},
      {"edit_ch_delay_1", "slider_ch_volume_1", -1, "3", ".5", "3.500 ms"},
      {"hp_freq", "slider_ch_volume", -1, "9", "0", "90\u2009Hz"},
      {"eq_freq_1", "slider_ch_volume", -1, "9", "0", "90"},
      {"eq_gain_0", "slider_main_volume", 1, "-1", "2", "-12.0"},
  };
  // clang-format on
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  past_throttles_ = true;
  kit::CPaintManagerUI& pm = main.GetPaintManager();
  for (const PairCase& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " typed in, " + c.slider + " turned");
    auto* edit = pm.FindControlAs<kit::CEditUI>(c.edit);
    ASSERT_TRUE(edit) << c.edit;
    const std::string typed = std::string(c.first) + c.second;
    // What the unit gets when the value is entered at once, and the value
    // the edit held before, entered again so the case starts from it.
    const std::string before = edit->GetText();
    const std::vector<std::string> at_once =
        TypeAnd(main, main, *edit, typed, End::kEnter, nullptr);
    ASSERT_FALSE(at_once.empty()) << typed << " entered at once";
    TypeAnd(main, main, *edit, before, End::kEnter, nullptr);

    ClickInto(main, main, *edit);
    kit::testing::TypeKeys(main, c.first);
    // (A channel's delay slider shows while its edit has the focus.)
    pm.UpdateLayout();
    auto* slider = pm.FindControlAs<kit::CSliderUI>(c.slider);
    ASSERT_TRUE(slider && slider->IsVisible()) << c.slider;
    const int position = slider->GetValue();
    kit::testing::Wheel(main, kit::testing::Centre(*slider), c.notch);
    kit::testing::Wheel(main, kit::testing::Centre(*slider), c.notch);
    EXPECT_NE(slider->GetValue(), position) << "the wheel turns the slider";
    EXPECT_EQ(pm.GetFocus(), edit) << "the edit typed in keeps the keyboard";
    EXPECT_EQ(edit->GetText(), c.first) << "the typed digits stay";
    kit::testing::TypeKeys(main, c.second);
    EXPECT_EQ(edit->GetText(), typed);
    kit::testing::Key(main, kit::VK_RETURN);
    const std::vector<std::string> entered = SettleAndTakeWrites(main);
    EXPECT_EQ(edit->GetText(), c.shown);
    // (A slider's throttle may send its value once more afterwards.)
    EXPECT_NE(std::find(entered.begin(), entered.end(), at_once.back()), entered.end())
        << typed << " reaches the unit as typed";
  }
}

// Every value edit typed in while each slider of its window turns, its own
// and the others', on every skin the models choose. The property: the value
// typed reaches the unit as it does when the same two moves come one after
// the other (the slider turned, then the value entered); where the turn
// makes another channel current (a panel edit of the main page), the value
// goes to the channel it was typed for, as entering it before the turn
// does, and nothing else reaches the unit but the slider's own steps. Where
// the edit still stands for what it was typed for, it keeps the keyboard
// and its digits.
TEST_F(ValueEditRules, every_slider_of_a_window_leaves_each_edit_typed_in_its_value_and_target) {
  std::set<std::string> ran;     // the pairs: edit kind, slider kind and how they relate
  std::set<std::string> turned;  // the slider kinds turned, by window
  std::set<std::string> shown;   // the slider kinds every window a row opens shows
  std::set<std::string> swept;   // the sweep's cases (SweepWheelsOf)
  SweepTable table;
  for (const SkinVariant& skin : kSkins) {
    SCOPED_TRACE(skin.name);
    model::ModelConfig shaped = testing::EveryWindowModel();
    skin.shape(shaped);
    CMainWnd& main = ReopenOn(shaped);
    main.OnMenuItem("output_menu_front_left_low_freq", "", 2);
    SettleEdits(main);
    std::set<std::tuple<std::string, Opener, int>> opened;
    for (const EditCase& first : kCases) {
      if (!opened.emplace(first.window, first.open, first.source).second) continue;
      WithSource(main, first.source, [&] {
        InWindowIfShown(main, first.window, first.open, first.edit, [&](kit::WindowImplBase& w) {
          for (const kit::CSliderUI* s : ShownSliders(w))
            shown.insert(EditKind(first.window, s->GetName()));
          for (const EditCase& c : kCases) {
            if (c.window != first.window || c.open != first.open || c.source != first.source)
              continue;
            RunPairsOf(main, w, c, ran, turned);
            SweepWheelsOf(main, w, c, swept, table);
          }
        });
      });
    }
  }
  for (const std::string& kind : shown)
    EXPECT_TRUE(turned.contains(kind)) << kind << " was never turned";
  EXPECT_FALSE(ran.empty());
  // The sweep's table: every digit typed after a wheel went to the value it
  // was typed for, or to none.
  int cases = 0;
  int failing = 0;
  std::cout << "The wheel between the keys, by window (cases, failing):\n";
  for (const auto& [where, tally] : table) {
    std::cout << "  " << where << ": " << tally.cases << ", " << tally.failing << "\n";
    cases += tally.cases;
    failing += tally.failing;
  }
  std::cout << "  all: " << cases << ", " << failing << "\n";
  EXPECT_EQ(failing, 0) << "of " << cases << " cases";
  EXPECT_GT(cases, 0);
}

// A text that is no value, typed into any value edit of any window and
// committed by Enter, Tab or a click on another edit, in either language:
// nothing reaches the unit, the edit shows the value it held, and a note
// beside it says why in the language in use.
TEST_F(ValueEditRules, a_text_that_is_no_value_is_refused_and_told_in_every_value_edit) {
  auto& rm = kit::CResourceManager::GetInstance();
  std::set<std::string> ran;  // edit kinds by language, each once over the skins
  for (const SkinVariant& skin : kSkins) {
    SCOPED_TRACE(skin.name);
    model::ModelConfig shaped = testing::EveryWindowModel();
    skin.shape(shaped);
    CMainWnd& main = ReopenOn(shaped);
    main.OnMenuItem("output_menu_front_left_low_freq", "", 2);
    SettlePastThrottles(main);
    const std::set<std::string> shown = ShownValueEdits(main);
    for (const char* language : {"en", "cn_zh"}) {
      ASSERT_TRUE(rm.SelectLanguage(language));
      const std::string told = rm.GetText("${edit_refused_no_value}");
      ASSERT_FALSE(told.empty()) << language;
      for (const EditCase& c : kCases) {
        const std::string kind = EditKind(c.window, c.edit);
        if (!shown.contains(kind) || !ran.insert(std::string(language) + " " + kind).second)
          continue;
        SCOPED_TRACE(std::string(language) + ", " + kind);
        past_throttles_ = !*c.window && std::string_view(c.edit).starts_with("edit_ch_");
        setting_ = c.setting;
        WithSource(main, c.source, [&] {
          InWindow(main, c.window, c.open, c.edit, [&](kit::WindowImplBase& w) {
            kit::CPaintManagerUI& pm = w.GetPaintManager();
            auto* edit = pm.FindControlAs<kit::CEditUI>(c.edit);
            auto* other = *c.other ? pm.FindControlAs<kit::CEditUI>(c.other) : nullptr;
            ASSERT_TRUE(edit && edit->IsVisible()) << c.edit;
            // The value held entered once, so that what a commit keeps is
            // kept already.
            TypeAnd(main, w, *edit, edit->GetText(), End::kEnter, nullptr);
            for (End end : {End::kEnter, End::kTab, End::kClickOther}) {
              if (end == End::kClickOther && !other) continue;
              SCOPED_TRACE(std::string("then ") + EndName(static_cast<int>(end)));
              ClickInto(main, w, *edit);
              const std::string held = edit->GetText();
              pm.HidePassingNote();
              const std::vector<std::string> sent = TypeAnd(main, w, *edit, "abc", end, other);
              EXPECT_TRUE(sent.empty()) << "sent " << sent.front();
              EXPECT_EQ(edit->GetText(), held) << "the value held shows again";
              const kit::PassingNote& note = pm.GetPassingNote();
              EXPECT_TRUE(note.IsShown()) << "the refusal was silent";
              EXPECT_EQ(note.beside(), edit);
              EXPECT_EQ(note.text(), told);
            }
          });
        });
        setting_ = "";
      }
    }
    rm.SelectLanguage("en");
  }
  // Every row's edit shows in some skin, and was tried in both languages.
  for (const EditCase& c : kCases) {
    EXPECT_TRUE(ran.contains("cn_zh " + EditKind(c.window, c.edit))) << c.edit;
  }
}

// An EQ band's commit is held or changed as the value-edit rule decides,
// field by field, on the main page and in the custom EQ alike: a Q one
// thousandth off the one the band holds shows otherwise, and goes out.
TEST_F(ValueEditRules, an_eq_band_commit_is_held_or_changed_as_its_edit_shows_it) {
  struct BandCase {
    const char* window;  // window class ("" for the main page)
    Opener open;         // its launcher (none for the main page)
    const char* edit;
    const char* from;   // entered first
    const char* typed;  // then typed and entered
    const char* shown;  // what the edit then shows
  };
  const BandCase cases[] = {
      {"", nullptr, "eq_q_0", "4", "4.001", "4.001"},
      {"CustomEqWnd", ui::ShowCustomEqDialog, "eq_q_0", "4", "4.001", "4.001"},
  };
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  for (const BandCase& c : cases) {
    SCOPED_TRACE(std::string(*c.window ? c.window : "main page") + " " + c.edit + ", " + c.typed);
    InWindow(main, c.window, c.open, c.edit, [&](kit::WindowImplBase& w) {
      auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>(c.edit);
      ASSERT_TRUE(edit && edit->IsVisible()) << c.edit;
      TypeAnd(main, w, *edit, c.from, End::kEnter, nullptr);
      EXPECT_FALSE(TypeAnd(main, w, *edit, c.typed, End::kEnter, nullptr).empty())
          << c.typed << " sends nothing";
      EXPECT_EQ(edit->GetText(), c.shown);
      // Entered again, it is the value held: nothing goes.
      EXPECT_TRUE(TypeAnd(main, w, *edit, c.typed, End::kEnter, nullptr).empty()) << c.typed;
    });
  }
}

// A fraction typed into an edit that holds whole numbers is held at the
// nearest whole number, halves away from zero, in every such edit: the edit
// shows what entering that whole number shows, and the unit gets what it
// gets (nothing more, nothing else).
TEST_F(ValueEditRules, a_fraction_typed_into_a_whole_number_edit_is_held_at_the_nearest_one) {
  struct FractionCase {
    const char* window;  // window class ("" for the main page)
    Opener open;         // its launcher (none for the main page)
    const char* edit;
    int source;            // the input source the window is opened on (-1: as it is)
    const char* from;      // entered first, so that both values are changes
    const char* fraction;  // typed and entered
    const char* whole;     // the nearest whole number, entered from `from` again
    const char* setting = "";
  };
  // clang-format off
  const FractionCase cases[] = {
      // The main page.
      {"", nullptr, "edit_main_volume", -1, "30", "20.5", "21"},
      {"", nullptr, "edit_ch_volume_1", -1, "-9", "-2.5", "-3"},
      {"", nullptr, "edit_ch_volume_1", -1, "-9", "-3.5", "-4"},
      {"", nullptr, "edit_ch_volume", -1, "-9", "-4.5", "-5"},
      // (Rounded once: two decimals never round up to a half first.)
      {"", nullptr, "edit_ch_volume_1", -1, "-9", "-2.45", "-2"},
      {"", nullptr, "edit_ch_volume", -1, "-9", "-2.49", "-2"},
      {"", nullptr, "edit_ch_volume_1", -1, "-9", "-3.51", "-4"},
      {"", nullptr, "hp_freq", -1, "90", "80.5", "81"},
      {"", nullptr, "lp_freq", -1, "8000", "9000.5", "9001"},
      {"", nullptr, "eq_freq_0", -1, "30", "24.5", "25"},
      // The mixer.
      {"CMixerWnd", ui::ShowMixerDialog, "box_edit_0_0", -1, "30", "20.5", "21"},
      {"CMixerWnd", ui::ShowMixerDialog, "csm_vice_gain_edit_0", opt, "-9", "-2.5", "-3"},
      {"CMixerWnd", ui::ShowMixerDialog, "csm_vice_gain_edit_0", opt, "-9", "2.5", "3"},
      // Karaoke.
      {"CKtvWnd", ui::ShowKtvDialog, "edit_mic_volume", -1, "3", "5.5", "6"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_bgmusic_volume", -1, "3", "5.5", "6"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_echo_level", -1, "3", "5.5", "6"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_echo_delay", -1, "3", "5.5", "6"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_reverb_level", -1, "3", "5.5", "6"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_reverb_time", -1, "3", "5.5", "6"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_voice_changer", -1, "3", "-2.5", "-3"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_bass", -1, "3", "-2.5", "-3"},
      {"CKtvWnd", ui::ShowKtvDialog, "edit_treble", -1, "3", "-2.5", "-3"},
      // The compressor's times and the overview's.
      {"CCompressorWnd", ui::ShowCompressorDialog, "edit_attack_time", -1, "50", "30.5", "31"},
      {"CCompressorWnd", ui::ShowCompressorDialog, "edit_release_time", -1, "500", "300.5", "301"},
      {"CCompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_attack_time_0", -1, "50", "30.5", "31"},
      // (The overview's release is held to whole 100 ms.)
      {"CCompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_release_time_0", -1, "500", "349.9", "300"},
      // The noise gate's gain, the noise threshold, the power delays.
      {"CNoiseGateWnd", ui::ShowNoiseGateDialog, "edit_drc_gain", -1, "3", "-2.5", "-3"},
      {"CNoiseThresholdWnd", ui::ShowNoiseThresholdDialog, "value_edt", -1, "-60", "-50.5", "-51"},
      {"CPowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "value_edt", -1, "30", "20.5", "21"},
      {"CPowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_acc", -1, "30", "20.5", "21"},
      {"CPowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_remout_delay", -1, "30", "20.5", "21"},
      // The custom EQ's frequency.
      {"CCustomEqWnd", ui::ShowCustomEqDialog, "eq_freq_0", -1, "30", "24.5", "25"},
      // The automatic EQ's target level.
      {"CAutoEqMainWnd", OpenAutoEq, "target_db_edit", -1, "75", "80.5", "81", "target_spl_db"},
  };
  // clang-format on
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  for (const FractionCase& c : cases) {
    SCOPED_TRACE(std::string(*c.window ? c.window : "main page") + " " + c.edit + ", " +
                 c.fraction);
    past_throttles_ = !*c.window && std::string_view(c.edit).starts_with("edit_ch_");
    setting_ = c.setting;
    WithSource(main, c.source, [&] {
      InWindow(main, c.window, c.open, c.edit, [&](kit::WindowImplBase& w) {
        auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>(c.edit);
        ASSERT_TRUE(edit && edit->IsVisible()) << c.edit;
        TypeAnd(main, w, *edit, c.from, End::kEnter, nullptr);
        const std::vector<std::string> whole_sent =
            TypeAnd(main, w, *edit, c.whole, End::kEnter, nullptr);
        const std::string whole_shown = edit->GetText();
        ASSERT_FALSE(whole_sent.empty()) << c.whole << " from " << c.from;
        TypeAnd(main, w, *edit, c.from, End::kEnter, nullptr);
        EXPECT_EQ(TypeAnd(main, w, *edit, c.fraction, End::kEnter, nullptr), whole_sent);
        EXPECT_EQ(edit->GetText(), whole_shown);
        // And the whole number entered now is the value held: nothing goes.
        EXPECT_TRUE(TypeAnd(main, w, *edit, c.whole, End::kEnter, nullptr).empty()) << c.whole;
      });
    });
    setting_ = "";
  }
}

// An arrow over an effect window's edit steps from what the edit shows,
// typed or not, one step of the edit's own, as the value-edit rule steps
// every other window's edits: a value between two of the slider's positions
// (typed, or reached from another source) steps from its text, not from the
// position nearest to it, and the step sends what entering the value it
// shows sends.
TEST_F(ValueEditRules, an_effect_window_steps_from_the_value_its_edit_shows) {
  struct StepCase {
    const char* window;  // window type
    Opener open;
    const char* edit;
    // The value from another source, set before the window opens (none).
    std::function<void(CMainWnd&)> reached;
    const char* typed;    // typed before the key ("": the key on the value shown)
    const char* shown;    // what the edit shows after Up
    const char* entered;  // that value as typed
    const char* other;    // another value, entered before it
  };
  const auto cs_auto = [](float v) {
    return [v](CMainWnd& main) { main.manager().csAutoSettings.values[0] = v; };
  };
  const auto threshold = [](float db) {
    return [db](CMainWnd& main) {
      model::Profile& p = main.manager().profile();
      for (float& t : p.compThreshold) t = db;
    };
  };
  // clang-format off
  const StepCase cases[] = {
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_0", nullptr, "2.005", "2.015", "2.015", "3"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_0", cs_auto(2.005f), "", "2.015", "2.015", "3"},
      {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_0", cs_auto(1.2345f), "", "1.245", "1.245", "3"},
      {"CCompressorWnd", ui::ShowCompressorDialog, "edit_noise", threshold(-19.95f), "", "-19.9\u2009dB", "-19.9", "-30"},
      {"CCompressorWnd", ui::ShowCompressorDialog, "edit_noise", threshold(100.05f), "", "100.2\u2009dB", "100.2", "-30"},
      {"CCompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_threshold_0", threshold(-19.95f), "", "-19.9\u2009dB", "-19.9", "-30"},
      {"CCompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_threshold_0", threshold(100.05f), "", "100.2\u2009dB", "100.2", "-30"},
  };
  // clang-format on
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  for (const StepCase& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.edit + (*c.typed ? ", typed " : ", reached ") +
                 c.shown);
    if (c.reached) c.reached(main);
    InWindow(main, c.window, c.open, c.edit, [&](kit::WindowImplBase& w) {
      auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>(c.edit);
      ASSERT_TRUE(edit && edit->IsVisible()) << c.edit;
      ClickInto(main, w, *edit);
      kit::testing::TypeKeys(w, c.typed);
      kit::testing::Key(w, kit::VK_UP);
      const std::vector<std::string> stepped = SettleAndTakeWrites(main);
      EXPECT_EQ(edit->GetText(), c.shown) << "Up";
      ASSERT_FALSE(stepped.empty()) << "Up sends the value one step on";
      // What the edit shows is the value the step sent: entered after
      // another value, it sends the same; entered again, nothing.
      EXPECT_FALSE(TypeAnd(main, w, *edit, c.other, End::kEnter, nullptr).empty()) << c.other;
      const std::vector<std::string> entered =
          TypeAnd(main, w, *edit, c.entered, End::kEnter, nullptr);
      ASSERT_FALSE(entered.empty()) << c.entered << " entered";
      EXPECT_EQ(stepped.back(), entered.back())
          << "Up sends what entering " << c.entered << " sends";
      EXPECT_EQ(edit->GetText(), c.shown) << c.entered << " entered";
      EXPECT_TRUE(TypeAnd(main, w, *edit, c.entered, End::kEnter, nullptr).empty()) << c.entered;
    });
  }
}

}  // namespace
}  // namespace velmox::dialogs
