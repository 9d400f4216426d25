// A seeded random walk over the real main page against the emulated unit,
// on each of the four channel-panel layouts, through Qt's input path on the
// page's own window (page_walker.h): clicks anywhere the page lets a click
// be made without ending the link, opening a file, a box or a window, or
// changing the source (its edits, sliders, channels' select and mute
// buttons, the buttons of its menus and drop-down lists, empty spots, and
// outside an open menu), every key, pastes through the native line edit,
// numbers entered, the wheel over any spot, drags of a slider, a notice
// opened over the page and windows opened from the toolbar's menus and
// closed. After every step the page's invariants hold
// (page_walker.h). A failure prints its layout, seed and steps;
// VELMOX_WALK_SEED replays it (walk.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "emulator/dsp_state.h"
#include "kit/slider.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "tests/dialogs/page_walker.h"
#include "tests/dialogs/walk.h"
#include "tests/dialogs/walk_fixture.h"

namespace velmox::dialogs {
namespace {

using testing::IndexAfter;
using testing::Nearest;
using testing::Target;
using ui::CMainWnd;
namespace dsp = emulator::dsp;

// The page's controls a click, Enter, Space, an arrow or the wheel may
// work: what changes the values the walk follows, the channels' buttons
// that change none of them, the buttons that open a menu and every spot
// that takes no input. Everything else ends the link, opens a file, a box or
// a window (a menu's entries do), changes the source or the delay's unit
// (which change what every value stands for), or changes the EQ bands or
// their types as a whole (bypass, reset, the chart).
bool WorkedByTheWalk(const kit::CControlUI& c) {
  const std::string& name = c.GetName();
  if (name.empty()) return c.GetControlFlags() == 0;
  static const char* const kPrefixes[] = {
      "edit_main_volume", "slider_main_volume", "edit_ch_volume",  "slider_ch_volume",
      "edit_ch_delay_",   "slider_ch_delay_",   "spk_delay_",      "hp_freq",
      "lp_freq",          "eq_freq_",           "eq_q_",           "eq_gain_",
      "eq_slider_",       "ch_enable_",         "ch_select_",      "ch_mute",
      "ch_phase",         "ch_solo_",           "ch_show_",        "main_mute",
      "phaseCurveBtn",    "speaker_",           "btn_scene",       "btn_option",
      "btn_advance",      "ch_output_btn",      "ch_synchronize_", "delay_link_"};
  for (const char* prefix : kPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  // A label, a picture, a frame: no input.
  return c.GetControlFlags() == 0;
}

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
    for (const auto& [prefix, field] : {std::pair{"eq_freq_", "frequency"},
                                        {"eq_q_", "q"},
                                        {"eq_gain_", "gain"},
                                        {"eq_slider_", "gain"}}) {
      if (auto n = IndexAfter(name, prefix)) {
        return std::string("eq ") + field + " " + now + "." + std::to_string(*n);
      }
    }
    return std::nullopt;
  }

  std::optional<Stored> OfStored(const emulator::AmplifierState& state,
                                 const emulator::ValueKey& key, double value) override {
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
      // A channel whose EQ is bypassed passes its bands flat: the page
      // shows their gains at 0.
      if (f == "gain" && unit.ChannelByte(dsp::kEqBypass, ch) == 1) return 0.0;
      return f == "frequency" ? b.frequency : f == "q" ? b.q : b.gain;
    }
    return std::nullopt;
  }

  // The main volume and a level in whole steps of their sliders (a level
  // on the model's trim grid), held to the slider's range; a crossover
  // frequency in whole hertz, from 20 Hz to 20 kHz, the high-pass at or
  // below the channel's low-pass and the low-pass at or above its
  // high-pass.
  std::optional<double> Hold(const Target& t, double typed, std::optional<double>) override {
    const model::ModelConfig& m = model::CurrentModel();
    int ch = 0;
    if (t == "main volume") {
      const auto [lo, hi] = SliderRange("slider_main_volume", 1);
      return std::clamp(Nearest(typed, 1), lo, hi);
    }
    if (std::sscanf(t.c_str(), "level %d", &ch) == 1) {
      const double grid = !m.mSUPPORT_FLOAT_TRIM ? 1 : m.mAlignTrimTo5 ? 0.5 : 0.1;
      auto [lo, hi] = SliderRange("slider_ch_volume_" + std::to_string(ch), 10);
      if (lo == hi) std::tie(lo, hi) = SliderRange("slider_ch_volume", 10);
      return std::clamp(Nearest(typed - m.mChVolumeEditDiff, grid), lo, hi);
    }
    const model::Crossover* x = nullptr;
    if (std::sscanf(t.c_str(), "high-pass %d", &ch) == 1 ||
        std::sscanf(t.c_str(), "low-pass %d", &ch) == 1) {
      x = &main_.manager().profile().outChannels[ch].crossover;
    }
    if (!x) return std::nullopt;
    const double hz = std::clamp(Nearest(typed, 1), static_cast<double>(m.mEQ_FREQ_MIN), 20000.0);
    if (t.starts_with("high-pass")) return std::min(hz, static_cast<double>(x->GetLpFreq()));
    return std::max(hz, static_cast<double>(x->GetHpFreq()));
  }

  std::string KindOf(const Target& t) override {
    if (t.starts_with("high-pass") || t.starts_with("low-pass")) return "crossover";
    return t.substr(0, t.find(' '));
  }

  std::optional<std::string> Unit(const Target& t) override {
    if (t == "main volume" || t.starts_with("level ") || t.starts_with("eq gain")) return "dB";
    if (t.starts_with("high-pass") || t.starts_with("low-pass") || t.starts_with("eq frequency")) {
      return "Hz";
    }
    if (t.starts_with("eq q")) return "";
    return std::nullopt;
  }

  // The crossovers and the bands' frequencies may be typed in kilohertz
  // ("1k5" is 1500 Hz).
  bool TakesKilohertz(const Target& t) override {
    return t.starts_with("high-pass") || t.starts_with("low-pass") || t.starts_with("eq frequency");
  }

  std::optional<double> Number(const Target& t, const std::string& text) override {
    // The ends of the volumes show "Off" (the page is in English).
    if (text == "Off") {
      if (t == "main volume") return 0;
      if (t.starts_with("level ")) return -60;
    }
    return WalkTargets::Number(t, text);
  }

  // A band's fields go to the unit together: a step of one sends the
  // band with the others as typed.
  bool GoesWith(const Target& typed, const Target& stepped) override {
    return testing::SameEqBand(typed, stepped);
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

  // A drop-down list (the crossover's types and slopes, a band's type, the
  // devices, the sources, the delay's unit) is clicked open, as a menu is,
  // but no key or wheel chooses in it.
  bool LeftOut(const kit::CControlUI& c) override {
    return !WorkedByTheWalk(c) && c.GetClass() != "Combo";
  }
  bool KeysLeftOut(const kit::CControlUI& c) override { return !WorkedByTheWalk(c); }

  // The toolbar's menus.
  std::vector<std::string> MenuButtons() override {
    return {"btn_scene", "btn_option", "btn_advance"};
  }
  // Windows the toolbar's menus open over the page: the settings and the
  // unit's own (the acts of which the unit keeps apart from the values the
  // page shows), and the about window. The preferences' act may change the
  // link: the walk only cancels them.
  std::vector<MenuWindow> MenuWindows() override {
    return {{"btn_advance", "advance_item_poweron_delay", true},
            {"btn_advance", "advance_item_poweroff_delay", true},
            {"btn_advance", "advance_item_noise_threshold", true},
            {"btn_advance", "advance_item_ktv", true},
            {"btn_option", "option_item_about", true},
            {"btn_option", "option_item_preference", false}};
  }

 private:
  // A slider's range, its positions divided by `per_unit`; 0, 0 without it.
  std::pair<double, double> SliderRange(const std::string& name, double per_unit) {
    auto* s = main_.GetPaintManager().FindControlAs<kit::CSliderUI>(name);
    if (!s) return {0, 0};
    return {s->GetMinValue() / per_unit, s->GetMaxValue() / per_unit};
  }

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

  // The unit starts from its defaults and values no one picked (the main
  // volume, each channel's level and delay), the program from nothing it
  // kept of an earlier seed: a seed's walk is the same alone or after
  // others.
  void ScatterUnit(std::uint64_t seed) {
    session_.profile_cache.Clear();
    testing::Walk draw("start", seed);
    unit_.WithState([&](emulator::AmplifierState& s) {
      s.values.Clear();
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
