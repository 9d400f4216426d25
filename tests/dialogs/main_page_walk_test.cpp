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
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/dsp_state.h"
#include "emulator/frames.h"
#include "emulator/wire.h"
#include "kit/combo.h"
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
// channel's crossover and EQ bands; beside them the source its drop-down
// list shows. What the unit sets on its own: the main volume (its knob),
// the source, and channels' levels.
class MainPageTargets : public testing::WalkTargets {
 public:
  MainPageTargets(CMainWnd& main, int channels) : main_(main), channels_(channels) {}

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
    if (key == SourceKey()) return stored("source", value - emulator::kSourceCodeBase);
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
    if (t == "source") {
      return state.values.Get(SourceKey(), state.config.start_source) - emulator::kSourceCodeBase;
    }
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

  // The unit's knob turned, its source switched, a channel's level set on
  // it (reported alone) or levels set on it (every channel's in one
  // report); at times twice at once, the second before the page has taken
  // the first report. The main volume and a level the steps worked are
  // drawn more often.
  std::optional<OnUnit> DrawOnUnit(testing::Walk& walk, const std::set<Target>& near) override {
    const int times = walk.Chance(25) ? 2 : 1;
    const bool volume_near = near.contains("main volume");
    const bool level_near = std::any_of(near.begin(), near.end(),
                                        [](const Target& t) { return t.starts_with("level "); });
    OnUnit out;
    std::vector<std::function<void(emulator::VirtualAmplifier&)>> acts;
    switch (walk.Weighted({volume_near ? 15 : 5, 3, level_near ? 12 : 4, 3})) {
      case 0: {
        for (int n = 0; n < times; ++n) {
          const int level = walk.Draw(0, emulator::kMainVolumeTop);
          out.what +=
              std::string(n ? ", then to " : "the unit's knob turned to ") + std::to_string(level);
          acts.push_back([level](emulator::VirtualAmplifier& unit) {
            unit.TurnVolumeKnob(level - emulator::kMainVolumeReportOffset);
          });
          // The report as the knob sends it, alone.
          out.ahead = emulator::FaultRule{
              .match = {.group = static_cast<int>(emulator::Group::kDsp),
                        .command = dsp::kVolume,
                        .op = static_cast<int>(emulator::Op::kSet)},
              .times = 1,
              .before = {
                  emulator::Frame{static_cast<std::uint8_t>(emulator::Group::kDsp),
                                  dsp::kVolume,
                                  static_cast<std::uint8_t>(emulator::Op::kUpdate),
                                  {emulator::MainVolumeReport(emulator::kMainVolumeTop - level)}}}};
        }
        break;
      }
      case 1: {
        const std::vector<int> sources = Sources();
        if (sources.empty()) return std::nullopt;
        for (int n = 0; n < times; ++n) {
          const int source = walk.Pick(sources);
          out.what += std::string(n ? ", then to " : "source switched on the unit to ") +
                      std::to_string(source);
          acts.push_back([source](emulator::VirtualAmplifier& unit) {
            unit.SwitchSourceOnUnit(emulator::kSourceCodeBase + source);
          });
        }
        break;
      }
      case 2: {
        const int ch = DrawChannel(walk, near);
        for (int n = 0; n < times; ++n) {
          const int attenuation = walk.Draw(0, 30);
          out.what += (n ? ", then to "
                         : "channel " + std::to_string(ch) + "'s level set on the unit to ") +
                      std::to_string(-attenuation);
          acts.push_back([ch, attenuation](emulator::VirtualAmplifier& unit) {
            unit.SetLevelsOnUnit({{ch, attenuation}}, ch, ch);
          });
        }
        break;
      }
      default: {
        for (int n = 0; n < times; ++n) {
          std::vector<std::pair<int, int>> changes;
          std::string set;
          for (int k = walk.Draw(1, 3); k > 0; --k) {
            changes.emplace_back(DrawChannel(walk, near), walk.Draw(0, 30));
            set += " " + std::to_string(changes.back().first) + ":" +
                   std::to_string(-changes.back().second);
          }
          out.what +=
              std::string(n ? ", then" : "levels set on the unit") + " (" + set.substr(1) + ")";
          acts.push_back([changes, last = channels_ - 1](emulator::VirtualAmplifier& unit) {
            unit.SetLevelsOnUnit(changes, 0, last);
          });
        }
        out.what += ", each reported with every channel's level in one report";
        break;
      }
    }
    if (times != 1) out.ahead.reset();
    out.act = [acts](emulator::VirtualAmplifier& unit) {
      for (const auto& act : acts) act(unit);
    };
    return out;
  }

  std::set<Target> HeldForTick() override {
    const control::ChannelEditState& e = main_.manager().edit_state();
    std::set<Target> out;
    if (e.main_volume.pending()) out.insert("main volume");
    if (e.ch_volume.pending()) out.insert("level " + std::to_string(e.ch_volume.index));
    if (e.delay.pending()) out.insert("delay " + std::to_string(e.delay.index));
    return out;
  }

  std::map<Target, double> ShownBesideEdits() override {
    auto* combo = main_.GetPaintManager().FindControlAs<kit::CComboUI>("btn_input_source");
    if (!combo) return {};
    return {{"source", combo->GetCurSel()}};
  }

 private:
  // A slider's range, its positions divided by `per_unit`; 0, 0 without it.
  std::pair<double, double> SliderRange(const std::string& name, double per_unit) {
    auto* s = main_.GetPaintManager().FindControlAs<kit::CSliderUI>(name);
    if (!s) return {0, 0};
    return {s->GetMinValue() / per_unit, s->GetMaxValue() / per_unit};
  }

  static emulator::ValueKey SourceKey() {
    return emulator::ValueKey{static_cast<std::uint8_t>(emulator::Group::kDsp), dsp::kSourceSwitch};
  }
  // The sources the page lists.
  std::vector<int> Sources() {
    std::vector<int> out;
    auto* combo = main_.GetPaintManager().FindControlAs<kit::CComboUI>("btn_input_source");
    for (int i = 0; combo && i < combo->GetCount(); ++i) {
      if (combo->GetItemAt(i)->IsVisible()) out.push_back(i);
    }
    return out;
  }
  // A channel, most often one whose level the steps worked.
  int DrawChannel(testing::Walk& walk, const std::set<Target>& near) {
    std::vector<int> worked;
    for (const Target& t : near) {
      if (auto n = IndexAfter(t, "level "); n && *n < channels_) worked.push_back(*n);
    }
    if (!worked.empty() && walk.Chance(75)) return walk.Pick(worked);
    return walk.Draw(0, channels_ - 1);
  }

  CMainWnd& main_;
  int channels_;
};

// A report the page only logs ("factory preset mode = n"): sent last, it
// marks that the page has handled every report the unit sent before it.
constexpr std::uint8_t kLoggedOnlyReport = 57;

class MainPageWalk : public testing::WalkOverMainWindow {
 protected:
  // Until the link is idle, no throttle holds a change back, and the page
  // has handled every report the unit sent (one the page only logs, sent
  // last, has reached it).
  void SettleAll(CMainWnd& main) {
    const control::ChannelEditState& e = main.manager().edit_state();
    const auto idle = [&] {
      return main.manager().link().IsQueueIdle() && !e.ch_volume.pending() &&
             !e.main_volume.pending() && !e.delay.pending() && !e.eq_callback.pending() &&
             !e.eq_pending && main.manager().workers().running() == 0;
    };
    for (int round = 0; round < 3; ++round) {
      WaitFor(idle);
      PumpAll();
    }
    for (int round = 0; round < 20; ++round) {
      ClearDeviceLog();
      const auto mark = static_cast<std::uint8_t>(++barriers_ % 100);
      unit_.SendReport(emulator::Frame{static_cast<std::uint8_t>(emulator::Group::kDsp),
                                       kLoggedOnlyReport,
                                       static_cast<std::uint8_t>(emulator::Op::kUpdate),
                                       {mark}});
      const std::string seen = "factory preset mode = " + std::to_string(mark);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!DeviceLogHas(seen) && std::chrono::steady_clock::now() < end) {
        PumpAll();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      PumpAll();
      if (idle()) return;
      WaitFor(idle);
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

  int barriers_ = 0;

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
      MainPageTargets targets(main, unit_.Config().output_channels);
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
