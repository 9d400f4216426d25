// A seeded random walk over the real main page against the emulated unit,
// on each of the four channel-panel layouts, through Qt's input path on the
// page's own window: clicks on its edits, its channels' select buttons and
// empty spots; digits, signs and dots typed on the keyboard or the keypad,
// letters, pastes through the native line edit; the wheel over any slider
// and drags of one; arrows, Page Up and Down, Enter, keypad Enter, Tab,
// Shift+Tab and Escape; the unit's knob turned on the unit. After every
// step the page's invariants hold (page_walker.h). A failure prints its
// layout, seed and steps; VELMOX_WALK_SEED replays it (walk.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "emulator/dsp_state.h"
#include "platform/messages.h"
#include "tests/dialogs/page_walker.h"
#include "tests/dialogs/walk.h"
#include "tests/dialogs/walk_fixture.h"

namespace velmox::dialogs {
namespace {

using testing::IndexAfter;
using testing::Target;
using ui::CMainWnd;

// What the main page's edits and sliders stand for, and how the unit holds
// it: the main volume, each channel's level and delay, and the current
// channel's crossover and EQ bands.
class MainPageTargets : public testing::WalkTargets {
 public:
  explicit MainPageTargets(CMainWnd& main) : main_(main) {}

  std::optional<Target> OfControl(const kit::CControlUI& c) override {
    const std::string& name = c.GetName();
    const int current = main_.manager().profile().currOutChannel;
    const std::string now = std::to_string(current);
    if (name == "edit_main_volume" || name == "slider_main_volume") return "main volume";
    if (name == "edit_ch_volume" || name == "slider_ch_volume") return "level " + now;
    if (name == "hp_freq") return "high-pass " + now;
    if (name == "lp_freq") return "low-pass " + now;
    for (const char* prefix : {"edit_ch_volume_", "slider_ch_volume_"}) {
      if (auto n = IndexAfter(name, prefix)) return "level " + std::to_string(*n);
    }
    for (const char* prefix : {"edit_ch_delay_", "slider_ch_delay_"}) {
      if (auto n = IndexAfter(name, prefix)) return "delay " + std::to_string(*n);
    }
    if (auto n = IndexAfter(name, "spk_delay_")) {
      const int ch = main_.manager().SpeakerChannel(*n);
      if (ch >= 0) return "delay " + std::to_string(ch);
      return std::nullopt;
    }
    for (const auto& [prefix, field] :
         {std::pair{"eq_freq_", "frequency"}, {"eq_q_", "q"}, {"eq_gain_", "gain"}}) {
      if (auto n = IndexAfter(name, prefix)) {
        return std::string("eq ") + field + " " + now + "." + std::to_string(*n);
      }
    }
    return std::nullopt;
  }

  std::optional<Stored> OfStored(const emulator::AmplifierState& state,
                                 const emulator::ValueKey& key, double value) override {
    namespace dsp = emulator::dsp;
    const auto stored = [&](Target t, double v) { return Stored{t, v, Held(state, t)}; };
    if (key.group != static_cast<std::uint8_t>(emulator::Group::kDsp)) return std::nullopt;
    if (key == emulator::MainVolumeKey()) {
      return stored("main volume", emulator::kMainVolumeTop - value);
    }
    if (key.scene != 0 || key.source != 0) return std::nullopt;
    const std::string ch = std::to_string(key.index);
    switch (key.command) {
      case dsp::kTrimChannel:
        return stored("level " + ch, -value);
      case dsp::kDelayChannel:
        return stored("delay " + ch, value);
      case dsp::kFilterSet:
        if (key.field != emulator::kFilterFrequency) return std::nullopt;
        return stored((key.sub == emulator::kHighPassFilter ? "high-pass " : "low-pass ") + ch,
                      value);
      case dsp::kEqChannel: {
        static const char* const kFields[] = {"frequency", "q", "gain"};
        if (key.field > emulator::kEqGain) return std::nullopt;
        return stored(
            std::string("eq ") + kFields[key.field] + " " + ch + "." + std::to_string(key.sub),
            value);
      }
      default:
        return std::nullopt;
    }
  }

  std::optional<double> Held(const emulator::AmplifierState& state, const Target& t) override {
    const emulator::DspStateView unit(state);
    int ch = 0, band = 0;
    char field[16] = {};
    if (t == "main volume") return emulator::kMainVolumeTop - unit.MainVolumeByte();
    if (std::sscanf(t.c_str(), "level %d", &ch) == 1) return -unit.Trim(ch);
    if (std::sscanf(t.c_str(), "delay %d", &ch) == 1) return unit.Delay(ch);
    if (std::sscanf(t.c_str(), "high-pass %d", &ch) == 1) {
      return unit.Filter(ch, emulator::kHighPassFilter).frequency;
    }
    if (std::sscanf(t.c_str(), "low-pass %d", &ch) == 1) {
      return unit.Filter(ch, emulator::kLowPassFilter).frequency;
    }
    if (std::sscanf(t.c_str(), "eq %15s %d.%d", field, &ch, &band) == 3) {
      const emulator::StoredEqBand b = unit.EqBand(ch, band);
      const std::string f = field;
      return f == "frequency" ? b.frequency : f == "q" ? b.q : b.gain;
    }
    return std::nullopt;
  }

  std::optional<double> Number(const Target& t, const std::string& text) override {
    // The ends of the volumes show "Off" (the page is in English).
    if (text == "Off") {
      if (t == "main volume") return 0;
      if (t.starts_with("level ")) return -60;
    }
    return WalkTargets::Number(t, text);
  }

  std::vector<kit::CControlUI*> SelectButtons(kit::CPaintManagerUI& pm) override {
    std::vector<kit::CControlUI*> out;
    pm.GetRoot()->FindControl([&](kit::CControlUI* c) {
      if (IndexAfter(c->GetName(), "ch_enable_") && c->IsVisible() && c->IsEnabled()) {
        out.push_back(c);
      }
      return false;
    });
    return out;
  }

  std::optional<std::pair<Target, double>> Report(emulator::VirtualAmplifier& unit,
                                                  testing::Walk& walk) override {
    // The knob's level: the main volume shows it 60 higher.
    const int level = walk.Draw(-60, 6);
    walk.Step("the unit's knob turned to " + std::to_string(level + 60));
    unit.TurnVolumeKnob(level);
    // The report comes in on the link's reader: until the page has it (the
    // edit holds it, shown or held back while typed in), or 2 s.
    auto* edit = main_.GetPaintManager().FindControlAs<kit::CEditUI>("edit_main_volume");
    for (int tries = 0; edit && tries < 400; ++tries) {
      platform::MessageLoop::ForCurrentThread().RunUntilIdle();
      if (Number("main volume", edit->GetHeldText()) == level + 60.0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::pair{Target("main volume"), level + 60.0};
  }

 private:
  CMainWnd& main_;
};

class MainPageWalk : public testing::WalkOverMainWindow {
 protected:
  // Until the link is idle and no throttle holds a change back.
  void SettleAll(CMainWnd& main) {
    const control::ChannelEditState& e = main.manager().edit_state();
    for (int round = 0; round < 3; ++round) {
      WaitFor([&] {
        return main.manager().link().IsQueueIdle() && !e.ch_volume.pending() &&
               !e.main_volume.pending() && !e.delay.pending() && !e.eq_callback.pending() &&
               !e.eq_pending && main.manager().workers().running() == 0;
      });
      PumpAll();
    }
  }

  // The unit starts from values no one picked: the main volume, each
  // channel's level and delay.
  void ScatterUnit(std::uint64_t seed) {
    testing::Walk draw("start", seed);
    unit_.WithState([&](emulator::AmplifierState& s) {
      namespace dsp = emulator::dsp;
      s.values.Set(emulator::MainVolumeKey(), draw.Draw(0, emulator::kMainVolumeTop));
      for (int ch = 0; ch < s.config.output_channels; ++ch) {
        s.values.Set(emulator::DspKey(dsp::kTrimChannel, 0, 0, ch), draw.Draw(0, 30));
        s.values.Set(emulator::DspKey(dsp::kDelayChannel, 0, 0, ch), draw.Draw(0, 5000) / 1000.0);
      }
    });
  }

  // The walk of `seeds` on the channel-panel layout `skin`.
  void WalkLayout(const testing::SkinVariant& skin, const std::vector<std::uint64_t>& seeds,
                  int steps) {
    SCOPED_TRACE(skin.name);
    const testing::WalkPlan plan = testing::PlanWalk(seeds, steps);
    for (const std::uint64_t seed : plan.seeds) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      ScatterUnit(seed);
      model::ModelConfig shaped = testing::EveryWindowModel();
      skin.shape(shaped);
      CMainWnd& main = OpenOn(shaped);
      // Speaker 3 given to channel 3, so that the page shows its delay edit.
      main.OnMenuItem("output_menu_front_left_low_freq", "", 2);
      SettleAll(main);
      MainPageTargets targets(main);
      std::string failure;
      {
        testing::PageWalker walker(
            main, unit_, targets, [&] { SettleAll(main); }, [] { PumpAll(); });
        testing::Walk walk(std::string("main page walk (") + skin.name + ")", seed);
        failure = walker.Run(walk, plan.steps);
      }
      if (!failure.empty()) {
        ADD_FAILURE() << failure;
        return;
      }
    }
  }
};

// The seeds the tests run, on each of the four channel-panel layouts (four
// or six inputs, with the input mixer or without it).
const std::vector<std::uint64_t> kSeeds = {1, 2, 3, 4, 5, 6, 7, 8, 23, 24, 38, 112};
constexpr int kSteps = 150;

TEST_F(MainPageWalk, six_inputs_with_the_input_mixer) {
  WalkLayout(testing::kSkins[0], kSeeds, kSteps);
}
TEST_F(MainPageWalk, six_inputs_without_the_input_mixer) {
  WalkLayout(testing::kSkins[2], kSeeds, kSteps);
}
TEST_F(MainPageWalk, four_inputs_with_the_input_mixer) {
  WalkLayout(testing::kSkins[3], kSeeds, kSteps);
}
TEST_F(MainPageWalk, four_inputs_without_the_input_mixer) {
  WalkLayout(testing::kSkins[4], kSeeds, kSteps);
}

}  // namespace
}  // namespace velmox::dialogs
