// Every window with an edit, opened over the real main window against the
// emulated amplifier, once on the Profile read from the unit and once on a
// Profile reset to its defaults: the focus is passed through all its edits
// with Tab as the kit delivers it and the window is closed. Looking at a
// window changes nothing: the unit receives no write and no value the
// windows edit moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "dialogs/register_dialogs.h"
#include "kit/edit.h"
#include "kit_test_support.h"
#include "measurement/windows/register_windows.h"
#include "model/model_config.h"
#include "service/register_windows.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"
#include "ui/name_msg_wnd.h"

namespace velmox::app {
namespace {

using dialogs::testing::ModalDriver;
using dialogs::testing::EveryWindowModel;
using ui::CMainWnd;

// The values the windows edit, one line each, so a difference names itself.
std::vector<std::string> EditedValues(const model::Profile& p, const device::CsAutoSettings& cs) {
  std::vector<std::string> out;
  // Each formatted line shares this buffer and snprintf cuts it at 159 characters, so a value
  // beyond that would drop out of the comparison unnoticed.
  char line[160];
  // The format reaches snprintf as a variable, so conversions and arguments have to be kept in
  // step by hand.
  auto add = [&](const char* format, auto... args) {
    std::snprintf(line, sizeof line, format, args...);
    out.emplace_back(line);
  };
  add("acc %d remout %d poweroff %u threshold %d", p.acc, p.remOutDelay, p.powerOffDelay,
      p.inputThreshold);
  // %g keeps six significant digits: 1.0000001 and 1 both print as 1, so a smaller change than
  // that counts as no change.
  add("gate %d %g %g", p.noiseGate, static_cast<double>(p.noiseGateThreshold),
      static_cast<double>(p.noiseGateDrcGain));
  add("ktv %d %d %d %d %d %d %d %d %d %d", p.ktvHowling, p.ktvMicVolume, p.ktvMusicVolume,
      p.ktvVoiceChanger, p.ktvEchoLevel, p.ktvEchoDelay, p.ktvReverbLevel, p.ktvReverbTime,
      p.ktvBassGain, p.ktvTrebleGain);
  for (int c = 0; c < model::kMaxEqChannels; ++c) {
    add("compressor %d: %d %g %g %d %d %g on %d", c, p.compArg1[c],
        static_cast<double>(p.compThreshold[c]), static_cast<double>(p.compArg3[c]),
        p.compAttack[c], p.compRelease[c], static_cast<double>(p.compArg6[c]),
        p.outChannels[c].compressorOn);
    const model::EqBand* bands = p.GetChannelEqBands(c);
    // A channel without bands gives a null pointer, and the loop condition then skips it.
    for (int b = 0; bands && b < model::kMaxEqBands; ++b) {
      add("eq %d.%d: %g %g %d %d", c, b, static_cast<double>(bands[b].gain),
          static_cast<double>(bands[b].q), bands[b].freq, bands[b].enable);
    }
  }
  for (int s = 0; s < model::kSourceCount; ++s) {
    for (int o = 0; o < model::kMaxOutChannels; ++o) add("mask %d.%d: %x", s, o, p.inputs[s][o]);
    for (int i = 0; i < model::kMaxInputRows; ++i) {
      add("input %d.%d: phase %d delay %g vice %d %d %d", s, i, p.inMixPhase[s][i],
          static_cast<double>(p.inputDelay[s][i]), p.csmViceSource[s][i], p.csmViceCh[s][i],
          p.csmViceGain[s][i]);
      for (int o = 0; o < model::kMaxOutChannels; ++o) {
        // Only volumes other than zero get a line, which keeps the list short. A volume that goes
        // from 0 to 5 therefore adds a line and moves all later ones down by one; the comparison
        // still fails, but only the first reported pair is then sure to name the real change.
        if (p.inputMixVolume[static_cast<std::size_t>(s)][i][o] != 0)
          add("volume %d.%d.%d: %d", s, i, o, p.inputMixVolume[static_cast<std::size_t>(s)][i][o]);
      }
    }
  }
  for (int pair = 0; pair < 16; ++pair) add("bridge %d: %d", pair, p.bridgeOutputs[pair]);
  const auto bytes = cs.Bytes();
  // The record grows in a string of its own, three characters a byte (0x0A becomes " 0A"), because
  // its length follows the byte count and could exceed the line buffer, which here holds one byte
  // at a time.
  std::string record = "cs auto";
  for (std::uint8_t b : bytes) {
    std::snprintf(line, sizeof line, " %02X", b);
    record += line;
  }
  out.push_back(record);
  return out;
}

// The first lines that differ (the whole lists would be thousands of lines).
std::string Differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::string text;
  int shown = 0;
  // Lines are paired by position, not by name, and the report stops after eight differing pairs.
  // Where one list is longer, its surplus lines are paired with "(none)".
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) && shown < 8; ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)";
    const std::string y = i < b.size() ? b[i] : "(none)";
    if (x == y) continue;
    text += "  before: " + x + "\n  after:  " + y + "\n";
    ++shown;
  }
  return text;
}

// One window to visit. The driver finds it by window_class, which need not be unique: the
// compressor and the custom EQ both open a CustomEqWnd, so only the label in what tells their
// failures apart.
struct WindowCase {
  const char* what;
  const char* window_class;
  int source;  // the mixer's source (-1: as read)
  std::function<kit::UINT(CMainWnd&)> open;
};

kit::UINT OpenAutoEq(CMainWnd& main) {
  // The scripted answer has to stay alive for the whole call below, so that a file asked for while
  // the window is open can be answered from it.
  ui::ScriptedFileDialogs files;
  files.answers.push_back(std::filesystem::path(VELMOX_MEASUREMENT_TEST_DATA) / "cabin_eight.mdat");
  return ui::ShowAutoEqWindow(main.GetHWND(), main.manager());
}

kit::UINT OpenNamePrompt(CMainWnd& main) {
  // Sixteen zero characters, so the prompt starts with an empty name. The span points into this
  // local string and is valid only until the function returns.
  std::u16string name(16, u'\0');
  return ui::RunNameMsgWnd(main.GetHWND(), std::span<char16_t>(name.data(), name.size()));
}

class WindowFocusPass : public ui::MainWindow {
 protected:
  void SetUp() override {
    ui::MainWindow::SetUp();
    // The dialog registry outlives a single test, so it is emptied on both sides: here before the
    // main window starts up, and again in TearDown so that later tests do not inherit these
    // windows.
    ui::ClearDialogRegistry();
  }
  // The main window connected, then every window registered (with the
  // login window registered first, the start-up would wait in it).
  CMainWnd& OpenWithEveryWindow() {
    CMainWnd& main = OpenConnected();
    dialogs::RegisterDialogWindows();
    measurement::RegisterMeasurementWindows();
    service::RegisterServiceWindows();
    return main;
  }
  void TearDown() override {
    ui::ClearDialogRegistry();
    ui::MainWindow::TearDown();
  }
  // The writes the unit received (polls of meters are reads, not changes).
  std::vector<std::string> Writes() {
    // Reading also empties the recorder, so each call reports only what arrived since the one
    // before. The test uses this twice per window: once to discard earlier traffic, once to check.
    // A write appears as group/command, for example "3/7".
    std::vector<std::string> out;
    for (const emulator::Frame& f : unit_.Recorder().Received()) {
      if (f.op != device::OP_SET) continue;
      out.push_back(std::to_string(f.group) + "/" + std::to_string(f.command));
    }
    unit_.Recorder().Clear();
    return out;
  }

  // As a member it is built before SetUp runs and destroyed after TearDown, so the main window
  // finds this one-model table in place for its whole life.
  model::ScopedModelTableForTest model_{{EveryWindowModel()}};
};

// The edits Tab stops at, as the paint manager finds its stops.
std::set<std::string> TabStopEdits(kit::CPaintManagerUI& pm, int& stops) {
  std::set<std::string> edits;
  // Counts every stop, not just edits, because Tab also halts at buttons and the like and the
  // caller needs the length of the full ring. Edits are collected by name, so two with the same
  // name count as one.
  stops = 0;
  pm.GetRoot()->FindControl([&](kit::CControlUI* c) {
    if (c->IsVisible() && c->IsEnabled() && c->IsKeyboardEnabled() &&
        (c->GetControlFlags() & kit::UIFLAG_TABSTOP) != 0) {
      ++stops;
      if (c->GetInterface("Edit")) edits.insert(c->GetName());
    }
    // Refusing every control keeps the search going through the whole tree; the result of
    // FindControl is not used.
    return false;
  });
  return edits;
}

TEST_F(WindowFocusPass, tabbing_through_every_window_sends_nothing_and_changes_nothing) {
  CMainWnd& main = OpenWithEveryWindow();
  control::EqualizerManager& manager = main.manager();
  // A copy, not a reference: every case starts again from it, so one window's effects cannot reach
  // the next.
  const model::Profile read = manager.profile();
  const WindowCase cases[] = {
      {"mixer, high level", "MixerWnd", model::kSourceHi,
       [](CMainWnd& m) { return ui::ShowMixerDialog(m.GetHWND(), m.manager()); }},
      {"mixer, optical", "MixerWnd", model::kSourceOpt,
       [](CMainWnd& m) { return ui::ShowMixerDialog(m.GetHWND(), m.manager()); }},
      {"karaoke", "KtvWnd", -1,
       [](CMainWnd& m) { return ui::ShowKtvDialog(m.GetHWND(), m.manager()); }},
      {"compressor", "CustomEqWnd", -1,
       [](CMainWnd& m) { return ui::ShowCompressorDialog(m.GetHWND(), m.manager()); }},
      {"compressor overview", "CompressorsOnWnd", -1,
       [](CMainWnd& m) { return ui::ShowCompressorsOnDialog(m.GetHWND(), m.manager()); }},
      {"cross-source switching", "CSAutoWnd", -1,
       [](CMainWnd& m) { return ui::ShowCSAutoDialog(m.GetHWND(), m.manager()); }},
      {"custom EQ", "CustomEqWnd", -1,
       [](CMainWnd& m) { return ui::ShowCustomEqDialog(m.GetHWND(), m.manager()); }},
      {"noise gate", "NoiseGateWnd", -1,
       [](CMainWnd& m) { return ui::ShowNoiseGateDialog(m.GetHWND(), m.manager()); }},
      {"noise threshold", "NoiseThresholdWnd", -1,
       [](CMainWnd& m) { return ui::ShowNoiseThresholdDialog(m.GetHWND(), m.manager()); }},
      {"power-on delay", "PowerOnDelayWnd", -1,
       [](CMainWnd& m) { return ui::ShowPowerOnDelayDialog(m.GetHWND(), m.manager()); }},
      {"power-off delay", "PowerOffDelayWnd", -1,
       [](CMainWnd& m) { return ui::ShowPowerOffDelayDialog(m.GetHWND(), m.manager()); }},
      {"automatic EQ", "AutoEqMainWnd", -1, &OpenAutoEq},
      {"firmware update", "UpdateFwWnd", -1,
       [](CMainWnd& m) { return ui::ShowUpdateFwDialog(m.GetHWND(), m.manager().link(), ""); }},
      {"A2B download", "A2BDlWnd", -1,
       [](CMainWnd& m) {
         return ui::ShowA2BDownloadDialog(m.GetHWND(), m.manager().link(), m.manager());
       }},
      {"login", "LoginWnd", -1,
       [](CMainWnd& m) { return ui::ShowLoginDialog(m.GetHWND(), m.manager().link()); }},
      {"DSP memory console", "MemWrWnd", -1,
       [](CMainWnd& m) { return ui::ShowMemWrDialog(m.GetHWND(), m.manager()); }},
      {"raw command console", "McuCmdDebugWnd", -1,
       [](CMainWnd& m) { return ui::ShowMcuCmdDebugDialog(m.GetHWND(), m.manager()); }},
      {"name prompt", "NameMsgWnd", -1, &OpenNamePrompt},
  };
  for (const bool defaults : {false, true}) {
    for (const WindowCase& c : cases) {
      const std::string what = std::string(c.what) + (defaults ? ", default Profile" : ", read");
      model::Profile& profile = manager.profile();
      // The order matters: restore the Profile, then reset it if asked, and choose the source last
      // so that neither step overwrites it. A source of -1 leaves the one already there.
      profile = read;
      if (defaults) profile.ResetToDefaults();
      if (c.source >= 0) profile.source = c.source;
      // Lets pending work finish first, so that writes from the previous window or the swapped
      // Profile are discarded by the next line and the snapshot is taken at rest.
      Settle(main);
      Writes();
      const std::vector<std::string> before = EditedValues(profile, manager.csAutoSettings);

      std::set<std::string> edits, visited;
      bool opened = false;
      ModalDriver driver;
      // The step is queued before the window is opened, because a modal opener does not return
      // until the window has closed. Until the window exists the step returns false and so stays
      // unfinished.
      driver.Then([&] {
        auto* w = ModalDriver::WindowOfClass(c.window_class);
        if (!w) return false;
        opened = true;
        kit::CPaintManagerUI& pm = w->GetPaintManager();
        pm.UpdateLayout();
        int stops = 0;
        // The expected edits are fixed before the first Tab, so an edit that disappears or is
        // disabled on the way still has to be visited.
        edits = TabStopEdits(pm, stops);
        const auto note_focus = [&] {
          if (kit::CControlUI* f = pm.GetFocus(); f && f->GetInterface("Edit"))
            visited.insert(f->GetName());
        };
        // Round the whole ring once, and once more into it.
        note_focus();
        // With 5 stops this sends 7 Tabs: five come back to the starting stop and two go on past
        // it, so the wrap from the last stop to the first is crossed as well.
        for (int k = 0; k < stops + 2; ++k) {
          kit::testing::Key(*w, kit::VK_TAB);
          note_focus();
        }
        kit::CControlUI* close = pm.FindControl("closebtn");
        // Clicking the button takes the window's own way out, including what the click does to the
        // focused edit. A window that shows no such button is closed directly.
        if (close && close->IsVisible()) {
          kit::testing::Click(*w, kit::testing::Centre(*close));
        } else {
          w->Close(0);
        }
        return true;
      });
      c.open(main);
      // A console that is not modal is worked and closed after its opener
      // returned.
      WaitFor([&] { return driver.Done(); }, std::chrono::seconds(5));
      // Closing can leave messages behind; they are worked off before the writes and values are
      // compared.
      Settle(main);
      EXPECT_TRUE(opened) << what;
      EXPECT_TRUE(driver.Done()) << what;
      // Without this check a window with no edits would pass the next one, as two empty sets are
      // equal.
      EXPECT_FALSE(edits.empty()) << what;
      EXPECT_EQ(visited, edits) << what << ": Tab passed through every edit";
      EXPECT_EQ(Writes(), std::vector<std::string>{}) << what;
      const std::vector<std::string> after =
          EditedValues(manager.profile(), manager.csAutoSettings);
      // Comparing inside EXPECT_TRUE keeps the test framework from printing both lists in full;
      // Differences is evaluated only on failure.
      EXPECT_TRUE(before == after) << what << " changed:\n" << Differences(before, after);
    }
  }
}

}  // namespace
}  // namespace velmox::app
