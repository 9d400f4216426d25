// The main page's walk (page_walker.h) in every window with value edits the
// page opens (the mixer on the current source and on the high-level one,
// the effect windows, the custom EQ, the automatic EQ's target), on every
// skin the models choose that shows it, against the emulated unit, through
// Qt's input path on the window's own native window. In every window, after
// every step, the checks of page_walker.h hold, the unit's among them: what
// each edit stands for on the unit is the window's targets
// (window_targets.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/window.h"
#include "model/profile.h"
#include "tests/dialogs/page_walker.h"
#include "tests/dialogs/walk.h"
#include "tests/dialogs/walk_fixture.h"
#include "tests/dialogs/window_targets.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs {
namespace {

using Opener = kit::UINT (*)(kit::HWND, control::EqualizerManager&);
using ui::CMainWnd;

// Opens the automatic EQ on a measurement, as the user picks its file.
kit::UINT OpenAutoEq(kit::HWND parent, control::EqualizerManager& manager) {
  ui::ScriptedFileDialogs files;
  files.answers.push_back(std::filesystem::path(VELMOX_MEASUREMENT_TEST_DATA) / "cabin_eight.mdat");
  return ui::ShowAutoEqWindow(parent, manager);
}

struct WindowCase {
  const char* window;  // window class
  Opener open;
  const char* ready;  // a control that shows once the window is built
  int source;         // the input source it is opened on (-1: as it is)
};
constexpr int hi = model::kSourceHi;
const WindowCase kWindows[] = {
    {"MixerWnd", ui::ShowMixerDialog, "box_edit_0_0", -1},
    {"MixerWnd", ui::ShowMixerDialog, "box_edit_0_0", hi},
    {"KtvWnd", ui::ShowKtvDialog, "edit_mic_volume", -1},
    {"CustomEqWnd", ui::ShowCompressorDialog, "edit_noise", -1},
    {"CompressorsOnWnd", ui::ShowCompressorsOnDialog, "edit_threshold_0", -1},
    {"NoiseGateWnd", ui::ShowNoiseGateDialog, "edit_noise_threshold", -1},
    {"NoiseThresholdWnd", ui::ShowNoiseThresholdDialog, "value_edt", -1},
    {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "value_edt", -1},
    {"PowerOnDelayWnd", ui::ShowPowerOnDelayDialog, "edit_acc", -1},
    {"CSAutoWnd", ui::ShowCSAutoDialog, "edit_auto_0", -1},
    {"CustomEqWnd", ui::ShowCustomEqDialog, "eq_freq_0", -1},
    {"AutoEqMainWnd", OpenAutoEq, "target_db_edit", -1},
};

class WindowWalks : public testing::WalkOverMainWindow {
 protected:
  // Walks the window `c` opens for `steps` steps, when the skin's model
  // has it, opening it again each time a step closes it (Escape, Enter on
  // its default button); false when it never showed.
  bool WalkWindow(CMainWnd& main, const WindowCase& c, std::uint64_t seed, int steps,
                  std::string& failure) {
    int& source = main.manager().profile().source;
    const int kept = source;
    if (c.source >= 0) source = c.source;
    testing::Walk walk(std::string(c.window) + " walk", seed);
    bool shown = false;
    for (int left = steps; left > 0 && failure.empty();) {
      bool opened = false;
      int tries = 0;
      testing::ModalDriver driver;
      driver.Then([&] {
        auto* w = dynamic_cast<kit::WindowImplBase*>(
            kit::CWindowWnd::FromHandle(kit::FindWindowByClass(c.window)));
        if (!w || !w->GetPaintManager().FindControl(c.ready)) return ++tries > 400;
        opened = true;
        if (shown) walk.Step("the window opened again");
        const kit::HWND hwnd = w->GetHWND();
        bool closed = false;
        {
          const std::unique_ptr<testing::WalkTargets> targets =
              testing::WindowTargetsFor(c.window, c.ready, main, source);
          testing::PageWalker walker(
              *w, unit_, *targets, [&] { Settle(main); }, [] { PumpAll(); });
          failure = walker.Run(walk, left);
          left -= walker.steps_run();
          closed = walker.closed();
        }
        if (!closed) left = 0;
        if (kit::CWindowWnd::FromHandle(hwnd)) w->Close(0);
        return true;
      });
      c.open(main.GetHWND(), main.manager());
      Settle(main);
      if (!opened) break;
      shown = true;
    }
    source = kept;
    return shown;
  }
};

TEST_F(WindowWalks, every_step_in_every_window_keeps_its_edits_whole) {
  const testing::WalkPlan plan = testing::PlanWalk({1, 2, 39}, 80);
  std::set<std::string> walked;
  for (const testing::SkinVariant& skin : testing::kSkins) {
    SCOPED_TRACE(skin.name);
    model::ModelConfig shaped = testing::EveryWindowModel();
    skin.shape(shaped);
    CMainWnd& main = OpenOn(shaped);
    for (const WindowCase& c : kWindows) {
      for (const std::uint64_t seed : plan.seeds) {
        std::string failure;
        if (!WalkWindow(main, c, seed, plan.steps, failure)) break;
        walked.insert(c.window);
        if (!failure.empty()) {
          ADD_FAILURE() << skin.name << ", source " << c.source << ": " << failure;
          return;
        }
      }
    }
  }
  for (const WindowCase& c : kWindows) EXPECT_TRUE(walked.contains(c.window)) << c.window;
}

}  // namespace
}  // namespace velmox::dialogs
