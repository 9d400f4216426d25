// The main page's walk (page_walker.h) in every window with value edits the
// page opens (the mixer, the effect windows, the custom EQ, the automatic
// EQ's target), on every skin the models choose that shows it, against the
// emulated unit. In every window, after every step: the edit typed in keeps
// the keyboard and its digits unless the step moved them, and every edit not
// typed in shows whole the value its window holds, with no signed zero. The
// custom EQ's bands are the unit's EQ bands of the current channel: there
// the walk also checks that every value the unit takes is one typed or
// stepped for that band, and that the edits show what the unit holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "emulator/dsp_state.h"
#include "kit/window.h"
#include "measurement/windows/register_windows.h"
#include "model/profile.h"
#include "tests/dialogs/edits_over_main_window.h"
#include "tests/dialogs/page_walker.h"
#include "tests/dialogs/walk.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs {
namespace {

using Opener = testing::EditsOverMainWindow::Opener;
using testing::IndexAfter;
using testing::Target;
using ui::CMainWnd;

// A window's value edits, each its own value; a slider stands for the edit
// it moves (slider_x, x_slider and box_volume_i_j move x's edit, box_edit_i_j).
class WindowTargets : public testing::WalkTargets {
 public:
  std::optional<Target> OfControl(const kit::CControlUI& c) override {
    std::string name = c.GetName();
    if (dynamic_cast<const kit::CSliderUI*>(&c)) {
      if (name.starts_with("slider_")) name = "edit_" + name.substr(7);
      if (name.starts_with("box_volume_")) name = "box_edit_" + name.substr(11);
      if (auto n = IndexAfter(name, "eq_slider_")) name = "eq_gain_" + std::to_string(*n);
    } else if (!dynamic_cast<const kit::CEditUI*>(&c)) {
      return std::nullopt;
    }
    return name;
  }
  std::optional<std::pair<Target, double>> OfStored(const emulator::ValueKey&, double) override {
    return std::nullopt;
  }
  std::optional<double> Held(const emulator::AmplifierState&, const Target&) override {
    return std::nullopt;
  }
};

// The custom EQ: bands 11 to 30 of the current channel, as the unit holds
// them.
class CustomEqTargets : public WindowTargets {
 public:
  explicit CustomEqTargets(int channel) : channel_(channel) {}
  static constexpr int kFirstBand = 11;

  std::optional<Target> OfControl(const kit::CControlUI& c) override {
    const std::optional<Target> name = WindowTargets::OfControl(c);
    if (!name) return std::nullopt;
    for (const auto& [prefix, field] : {std::pair{"eq_freq_", "frequency"}, {"eq_q_", "q"},
                                        {"eq_gain_", "gain"}}) {
      if (auto n = IndexAfter(*name, prefix)) return Band(field, channel_, kFirstBand + *n);
    }
    return std::nullopt;
  }
  std::optional<std::pair<Target, double>> OfStored(const emulator::ValueKey& key,
                                                    double value) override {
    static const char* const kFields[] = {"frequency", "q", "gain"};
    if (key.group != static_cast<std::uint8_t>(emulator::Group::kDsp) ||
        key.command != emulator::dsp::kEqChannel || key.scene != 0 || key.source != 0 ||
        key.field > emulator::kEqGain) {
      return std::nullopt;
    }
    return std::pair{Band(kFields[key.field], key.index, key.sub), value};
  }
  std::optional<double> Held(const emulator::AmplifierState& state, const Target& t) override {
    int ch = 0, band = 0;
    char field[16] = {};
    if (std::sscanf(t.c_str(), "eq %15s %d.%d", field, &ch, &band) != 3) return std::nullopt;
    const emulator::StoredEqBand b = emulator::DspStateView(state).EqBand(ch, band);
    const std::string f = field;
    return f == "frequency" ? b.frequency : f == "q" ? b.q : b.gain;
  }

 private:
  static Target Band(const char* field, int channel, int band) {
    return std::string("eq ") + field + " " + std::to_string(channel) + "." + std::to_string(band);
  }
  int channel_;
};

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

// The skins the models choose: the channel strip for four or six inputs,
// with the input mixer or without it, and the mixer's channel names by
// source.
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

class WindowWalks : public testing::EditsOverMainWindow {
 protected:
  void SetUp() override {
    EditsOverMainWindow::SetUp();
    measurement::RegisterMeasurementWindows();
  }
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
  // Walks the window `c` opens, when the skin's model has it; false when it
  // never showed.
  bool WalkWindow(CMainWnd& main, const WindowCase& c, std::uint64_t seed, int steps,
                  std::string& failure) {
    int& source = main.manager().profile().source;
    const int kept = source;
    if (c.source >= 0) source = c.source;
    bool shown = false;
    int tries = 0;
    testing::ModalDriver driver;
    driver.Then([&] {
      auto* w = dynamic_cast<kit::WindowImplBase*>(
          kit::CWindowWnd::FromHandle(kit::FindWindowByClass(c.window)));
      if (!w || !w->GetPaintManager().FindControl(c.ready)) return ++tries > 400;
      shown = true;
      const kit::HWND hwnd = w->GetHWND();
      {
        std::optional<CustomEqTargets> eq;
        std::optional<WindowTargets> plain;
        testing::WalkTargets* targets = nullptr;
        if (std::string_view(c.ready) == "eq_freq_0") {
          targets = &eq.emplace(main.manager().profile().currOutChannel);
        } else {
          targets = &plain.emplace();
        }
        testing::PageWalker walker(*w, unit_, *targets, [&] { Settle(main); }, [] { Pump(); });
        walker.EscapeClosesWindow();
        testing::Walk walk(std::string(c.window) + " walk", seed);
        failure = walker.Run(walk, steps);
      }
      if (kit::CWindowWnd::FromHandle(hwnd)) w->Close(0);
      return true;
    });
    c.open(main.GetHWND(), main.manager());
    Settle(main);
    Writes();
    source = kept;
    return shown;
  }

 private:
  std::optional<model::ScopedModelTableForTest> skin_model_;
};

TEST_F(WindowWalks, every_step_in_every_window_keeps_its_edits_whole) {
  const testing::WalkPlan plan = testing::PlanWalk({1, 2, 39}, 80);
  std::set<std::string> walked;
  for (const SkinVariant& skin : kSkins) {
    SCOPED_TRACE(skin.name);
    model::ModelConfig shaped = testing::EveryWindowModel();
    skin.shape(shaped);
    CMainWnd& main = ReopenOn(shaped);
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
