// What every walked window's edits stand for on the unit (window_targets.h).
#include "tests/dialogs/window_targets.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "emulator/dsp_state.h"
#include "emulator/wire.h"
#include "kit/edit.h"
#include "kit/slider.h"
#include "model/model_config.h"
#include "model/profile.h"

namespace velmox::dialogs::testing {

namespace {

namespace dsp = emulator::dsp;
using emulator::ValueKey;

constexpr auto kDsp = static_cast<std::uint8_t>(emulator::Group::kDsp);
constexpr auto kMcu = static_cast<std::uint8_t>(emulator::Group::kMcu);
constexpr auto kKaraoke = static_cast<std::uint8_t>(emulator::Group::kKaraoke);

// Commands of the DSP group the wire header does not name.
constexpr std::uint8_t kCompressor = 62;
constexpr std::uint8_t kCrossSourceAuto = 61;
// The compressor record's fields, as the unit keeps them (both compressor
// commands write the same record).
enum CompressorField : std::uint8_t { kThreshold = 1, kRatio, kAttack, kRelease, kKnee };
// What the unit answers for a compressor never written, by field.
constexpr double kCompressorUnwritten[] = {0, -10.0, 2.0, 20, 200, 0};

double Same(double v) {
  return v;
}

ValueKey Key(std::uint8_t group, std::uint8_t command, std::uint8_t scene = 0,
             std::uint8_t source = 0, int index = 0, int sub = 0, std::uint8_t field = 0) {
  return ValueKey{group,
                  command,
                  scene,
                  source,
                  static_cast<std::uint16_t>(index),
                  static_cast<std::uint16_t>(sub),
                  field};
}
ValueKey McuKey(std::uint8_t command) {
  return Key(kMcu, command, emulator::kGlobalScene);
}

std::string Numbered(const char* format, int a, int b = 0) {
  char out[64];
  std::snprintf(out, sizeof out, format, a, b);
  return out;
}

// The controls a walk leaves alone in every window: those that close it
// (the walk closes a window with Escape and Enter, and opens it again), and
// those that reset, restore or copy values as a whole, open a file or
// another window, or route the mixer anew.
class InWindow : public WalkTargets {
 public:
  bool LeftOut(const kit::CControlUI& c) override {
    const std::string& name = c.GetName();
    static const char* const kNames[] = {
        "closebtn",   "cancel_btn",     "confirm_btn", "third_btn", "minbtn",          "maxbtn",
        "restorebtn", "close_text_btn", "apply_btn",   "undo_btn",  "select_file_btn", "web_btn"};
    for (const char* n : kNames) {
      if (name == n) return true;
    }
    static const char* const kPrefixes[] = {"btn_reset",   "btn_restore",         "btn_copy",
                                            "btn_hilevel", "pt_enable_",          "ch_bridge_",
                                            "bridge_",     "cmb_csm_vice_source_"};
    for (const char* prefix : kPrefixes) {
      if (name.starts_with(prefix)) return true;
    }
    return false;
  }
  // A drop-down list is clicked open, as a menu is, but no key or wheel
  // chooses in it.
  bool KeysLeftOut(const kit::CControlUI& c) override {
    return LeftOut(c) || c.GetClass() == "Combo";
  }
};

// A value of the unit's store an edit is sent to, the stored number as the
// edit shows it, and what the unit answers for it before it was written.
struct UnitValue {
  ValueKey key;
  std::function<double(double)> shown = [](double v) { return v; };
  double unwritten = 0;
};

// A window whose edits each stand for one value of the unit's store. An
// edit stands for itself (its name); a slider for the edit it moves
// (slider_x, x_slider, box_volume_i_j, eq_slider_i); an option that turns a
// value on or off for that value's edit.
class StoreTargets : public InWindow {
 public:
  std::optional<Target> OfControl(const kit::CControlUI& c) override {
    std::string name = c.GetName();
    if (dynamic_cast<const kit::CSliderUI*>(&c)) {
      if (const auto it = slider_edits_.find(name); it != slider_edits_.end()) return it->second;
      if (name.starts_with("slider_")) name = "edit_" + name.substr(7);
      if (name.starts_with("box_volume_")) name = "box_edit_" + name.substr(11);
      if (auto n = IndexAfter(name, "eq_slider_")) name = "eq_gain_" + std::to_string(*n);
      return name;
    }
    if (dynamic_cast<const kit::CEditUI*>(&c)) return name;
    return OfOther(name);
  }

  std::optional<Stored> OfStored(const emulator::AmplifierState& state, const ValueKey& key,
                                 double value) override {
    const std::optional<Target> edit = EditOf(key);
    if (!edit) return std::nullopt;
    const std::optional<UnitValue> v = ValueOf(*edit);
    if (!v) return Stored{*edit, value, std::nullopt};
    written_.insert(v->key);
    return Stored{*edit, v->shown(value), v->shown(state.values.Get(v->key, v->unwritten))};
  }

  std::optional<double> Held(const emulator::AmplifierState& state, const Target& t) override {
    const std::optional<UnitValue> v = ValueOf(t);
    if (!v) return std::nullopt;
    // A value is checked once the window wrote it: until then the window
    // shows what the page read when it connected, as the page makes of it
    // (a mixer cell the unit's routing mask leaves out shows 0, whatever
    // trim the unit keeps for it), and a value never written at all is the
    // unit's default.
    if (!written_.contains(v->key)) return std::nullopt;
    const std::optional<double> stored = state.values.Find(v->key);
    if (!stored) return std::nullopt;
    return v->shown(*stored);
  }

 protected:
  // The unit value an edit is sent to; none for an edit the unit does not
  // hold.
  virtual std::optional<UnitValue> ValueOf(const Target& edit) = 0;
  // The edit a stored value belongs to (a name that is no edit of the
  // window for a value of the window's family no edit shows); none for a
  // value of no concern to the window.
  virtual std::optional<Target> EditOf(const ValueKey& key) = 0;
  // What a control other than an edit or a slider changes.
  virtual std::optional<Target> OfOther(const std::string&) { return std::nullopt; }

  // The edits of the sliders named otherwise.
  std::map<std::string, Target> slider_edits_;

 private:
  // The values the window wrote (on the unit's thread, under its lock, as
  // the walk reads them).
  std::set<ValueKey> written_;
};

// ---- the mixer: its cells' trims, its inputs' delays and second-source
// gains, for the source it is open on.
class MixerTargets : public StoreTargets {
 public:
  MixerTargets(model::Profile& profile, int source)
      : profile_(profile), source_(static_cast<std::uint8_t>(source)) {}

  // A cell and a second source's gain read a typed "dB" after the number
  // (the cells show bare percentages), a delay "ms".
  std::optional<std::string> Unit(const Target& t) override {
    if (t.starts_with("box_edit_") || t.starts_with("csm_vice_gain_edit_")) return "dB";
    if (t.starts_with("edit_ch_delay_")) return "ms";
    return std::nullopt;
  }

  std::set<Target> Partners(const Target& t) override {
    // A bridged pair's cells take the same trim.
    int out = 0, in = 0;
    if (std::sscanf(t.c_str(), "box_edit_%d_%d", &out, &in) != 2) return {};
    const int pair = out / 2;
    if (pair < 0 || pair >= static_cast<int>(std::size(profile_.bridgeOutputs)) ||
        profile_.bridgeOutputs[pair] == 0) {
      return {};
    }
    return {Numbered("box_edit_%d_%d", out ^ 1, in)};
  }

 protected:
  std::optional<UnitValue> ValueOf(const Target& t) override {
    int out = 0, in = 0;
    if (std::sscanf(t.c_str(), "box_edit_%d_%d", &out, &in) == 2) {
      if (in >= model::CurrentModel().mMIXER_MAX_INPUT_CH) return std::nullopt;
      return UnitValue{Key(kDsp, dsp::kInputMixTrim, 0, source_, in, out)};
    }
    if (auto n = IndexAfter(t, "edit_ch_delay_")) {
      return UnitValue{Key(kDsp, dsp::kInputDelay, 0, source_, *n)};
    }
    if (auto n = IndexAfter(t, "csm_vice_gain_edit_")) {
      return UnitValue{Key(kDsp, dsp::kCrossSourceMix, 0, source_, *n, 0, 2),
                       [](double v) { return v - 32; }};
    }
    return std::nullopt;
  }
  std::optional<Target> EditOf(const ValueKey& key) override {
    if (key.group != kDsp || key.scene != 0 || key.source != source_) return std::nullopt;
    switch (key.command) {
      case dsp::kInputMixTrim:
        return Numbered("box_edit_%d_%d", key.sub, key.index);
      case dsp::kInputDelay:
        return Numbered("edit_ch_delay_%d", key.index);
      case dsp::kCrossSourceMix:
        if (key.field != 2) return std::nullopt;
        return Numbered("csm_vice_gain_edit_%d", key.index);
      default:
        return std::nullopt;
    }
  }
  std::optional<Target> OfOther(const std::string& name) override {
    // A cell's box turns its trim on or off.
    int out = 0, in = 0;
    if (std::sscanf(name.c_str(), "box_enable_%d_%d", &out, &in) == 2) {
      return Numbered("box_edit_%d_%d", out, in);
    }
    return std::nullopt;
  }

 private:
  model::Profile& profile_;
  std::uint8_t source_;
};

// ---- the windows whose edits each stand for one fixed value.
class FixedTargets : public StoreTargets {
 public:
  explicit FixedTargets(std::map<Target, UnitValue> values) : values_(std::move(values)) {
    for (const auto& [edit, v] : values_) edits_[v.key] = edit;
  }
  // `slider` moves `edit`'s value.
  void MovedBy(const std::string& slider, const Target& edit) { slider_edits_[slider] = edit; }
  // Up and Down step `edit`'s value wherever the keyboard is.
  void SteppedByArrowsEverywhere(const Target& edit) { arrows_step_ = edit; }
  std::optional<Target> SteppedByArrows() override { return arrows_step_; }

 protected:
  std::optional<UnitValue> ValueOf(const Target& t) override {
    const auto it = values_.find(t);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<Target> EditOf(const ValueKey& key) override {
    const auto it = edits_.find(key);
    if (it == edits_.end()) return std::nullopt;
    return it->second;
  }

  std::map<Target, UnitValue> values_;
  std::map<ValueKey, Target> edits_;
  std::optional<Target> arrows_step_;
};

double Signed(double v) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(v));
}

// The karaoke values, one command each (the howling switch has none).
std::map<Target, UnitValue> KaraokeValues() {
  const std::pair<const char*, std::uint8_t> edits[] = {
      {"edit_mic_volume", 1},    {"edit_bgmusic_volume", 2}, {"edit_echo_level", 4},
      {"edit_echo_delay", 5},    {"edit_reverb_level", 6},   {"edit_reverb_time", 7},
      {"edit_voice_changer", 8}, {"edit_bass", 9},           {"edit_treble", 10}};
  std::map<Target, UnitValue> out;
  for (const auto& [edit, command] : edits) {
    UnitValue v{Key(kKaraoke, command)};
    if (command >= 8) v.shown = Signed;  // the voice changer and the tone gains are signed
    out[edit] = v;
  }
  return out;
}

// The compressor window: the current channel's compressor record.
class CompressorTargets : public FixedTargets {
 public:
  CompressorTargets(int channel, int source)
      : FixedTargets(Values(channel, source)), channel_(channel), source_(source) {}

 protected:
  std::optional<Target> EditOf(const ValueKey& key) override {
    if (auto edit = FixedTargets::EditOf(key)) return edit;
    // Another channel's compressor (or this one's on another source): no
    // edit here shows it.
    if (key.group == kDsp && key.command == kCompressor && key.field >= kThreshold &&
        (key.index != channel_ || key.source != source_)) {
      return Numbered("compressor of channel %d, source %d", key.index, key.source);
    }
    return std::nullopt;
  }

 private:
  static std::map<Target, UnitValue> Values(int channel, int source) {
    const auto field = [&](CompressorField f) {
      return UnitValue{Key(kDsp, kCompressor, 0, static_cast<std::uint8_t>(source), channel, 0, f),
                       Same, kCompressorUnwritten[f]};
    };
    return {{"edit_noise", field(kThreshold)},
            {"edit_ratio", field(kRatio)},
            {"edit_attack_time", field(kAttack)},
            {"edit_release_time", field(kRelease)},
            {"edit_soft_knee", field(kKnee)}};
  }
  int channel_;
  int source_;
};

// The compressor overview: every channel's threshold, attack and release.
std::map<Target, UnitValue> CompressorsOnValues(int source) {
  std::map<Target, UnitValue> out;
  for (int c = 0; c < model::kMaxEqChannels; ++c) {
    const auto field = [&](CompressorField f) {
      return UnitValue{Key(kDsp, kCompressor, 0, static_cast<std::uint8_t>(source), c, 0, f), Same,
                       kCompressorUnwritten[f]};
    };
    out[Numbered("edit_threshold_%d", c)] = field(kThreshold);
    out[Numbered("edit_attack_time_%d", c)] = field(kAttack);
    // The overview shows a release as its command carries it, in tenths
    // of a second (a release of 250 ms set in the compressor window shows
    // 300 ms here).
    UnitValue release = field(kRelease);
    release.shown = [](double ms) { return Nearest(ms, 100); };
    out[Numbered("edit_release_time_%d", c)] = release;
  }
  return out;
}

// The noise gate: its threshold and DRC gain as slider positions, the
// threshold counted down from the top.
std::map<Target, UnitValue> NoiseGateValues() {
  return {{"edit_noise_threshold",
           {Key(kDsp, dsp::kNoiseGateThreshold, 0, 0, 0, 0, 1),
            [](double index) { return (31 - index) * 1.5 - 76.5; }}},
          {"edit_drc_gain", {Key(kDsp, dsp::kNoiseGateDrcGain, 0, 0, 0, 0, 1), [](double position) {
                               return position - 32;
                             }}}};
}

// The noise threshold: its lowest level shows "Off".
class NoiseThresholdTargets : public FixedTargets {
 public:
  // Up and Down step the threshold wherever the keyboard is.
  NoiseThresholdTargets()
      : FixedTargets({{"value_edt", {Key(kDsp, dsp::kInputThreshold), Same, -40}}}) {
    SteppedByArrowsEverywhere("value_edt");
  }
  std::optional<double> Number(const Target& t, const std::string& text) override {
    if (text == "Off") return kOff;
    return WalkTargets::Number(t, text);
  }
  std::optional<double> Held(const emulator::AmplifierState& state, const Target& t) override {
    const std::optional<double> v = FixedTargets::Held(state, t);
    // Every level at or below the lowest is off.
    if (v && *v < kOff) return kOff;
    return v;
  }

 private:
  static constexpr double kOff = -61;
};

// The cross-source switching record: each value four bytes of an IEEE-754
// float, little-endian, from byte 12 on; the unit keeps the record byte by
// byte, written in order.
class CsAutoTargets : public InWindow {
 public:
  std::optional<Target> OfControl(const kit::CControlUI& c) override {
    const std::string& name = c.GetName();
    if (auto n = IndexAfter(name, "slider_auto_")) return "edit_auto_" + std::to_string(*n);
    if (dynamic_cast<const kit::CEditUI*>(&c)) return name;
    return std::nullopt;
  }
  std::optional<Stored> OfStored(const emulator::AmplifierState& state, const ValueKey& key,
                                 double value) override {
    if (key.group != kDsp || key.command != kCrossSourceAuto || key.field < 12 || key.field >= 48) {
      return std::nullopt;
    }
    const int n = (key.field - 12) / 4;
    const int byte = (key.field - 12) % 4;
    const Target t = "edit_auto_" + std::to_string(n);
    // The value held before its first byte changes; the new value once its
    // last one is written.
    if (byte == 0) before_[n] = Held(state, t);
    if (byte != 3) return std::nullopt;
    written_.insert(n);
    std::uint32_t bits = static_cast<std::uint32_t>(value) << 24;
    for (int b = 0; b < 3; ++b) {
      bits |= static_cast<std::uint32_t>(state.values.Get(ByteKey(n, b))) << (8 * b);
    }
    return Stored{t, std::bit_cast<float>(bits), before_[n]};
  }
  std::optional<double> Held(const emulator::AmplifierState& state, const Target& t) override {
    // Checked once the window wrote it: the page does not read the record
    // when it connects.
    const std::optional<int> n = IndexAfter(t, "edit_auto_");
    if (!n || !written_.contains(*n) || !state.values.Find(ByteKey(*n, 0))) return std::nullopt;
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) {
      bits |= static_cast<std::uint32_t>(state.values.Get(ByteKey(*n, b))) << (8 * b);
    }
    return std::bit_cast<float>(bits);
  }

 private:
  static ValueKey ByteKey(int n, int b) {
    return Key(kDsp, kCrossSourceAuto, 0, 0, 0, 0, static_cast<std::uint8_t>(12 + 4 * n + b));
  }
  std::map<int, std::optional<double>> before_;
  std::set<int> written_;
};

// The custom EQ: bands 11 to 30 of the current channel, as the unit holds
// them; another channel's bands are no edit's.
class CustomEqTargets : public InWindow {
 public:
  explicit CustomEqTargets(int channel) : channel_(channel) {}
  static constexpr int kFirstBand = 11;

  std::optional<Target> OfControl(const kit::CControlUI& c) override {
    std::string name = c.GetName();
    if (auto n = IndexAfter(name, "eq_slider_")) name = "eq_gain_" + std::to_string(*n);
    for (const auto& [prefix, field] :
         {std::pair{"eq_freq_", "frequency"}, {"eq_q_", "q"}, {"eq_gain_", "gain"}}) {
      if (auto n = IndexAfter(name, prefix)) return Band(field, channel_, kFirstBand + *n);
    }
    if (dynamic_cast<const kit::CEditUI*>(&c)) return name;
    return std::nullopt;
  }
  std::optional<Stored> OfStored(const emulator::AmplifierState& state, const ValueKey& key,
                                 double value) override {
    static const char* const kFields[] = {"frequency", "q", "gain"};
    if (key.group != kDsp || key.command != dsp::kEqChannel || key.scene != 0 || key.source != 0 ||
        key.field > emulator::kEqGain) {
      return std::nullopt;
    }
    const Target t = Band(kFields[key.field], key.index, key.sub);
    return Stored{t, value, Held(state, t)};
  }
  // The fields show bare numbers and read their units after them.
  std::optional<std::string> Unit(const Target& t) override {
    if (t.starts_with("eq gain")) return "dB";
    if (t.starts_with("eq frequency")) return "Hz";
    if (t.starts_with("eq q")) return "";
    return std::nullopt;
  }
  // A band's frequency may be typed in kilohertz ("1k5" is 1500 Hz).
  bool TakesKilohertz(const Target& t) override { return t.starts_with("eq frequency"); }
  // A band goes to the unit whole: a step of one of its fields (the wheel
  // over its slider or another of its edits) sends the band with what is
  // typed in its other fields, as the main page's bands do.
  bool GoesWith(const Target& typed, const Target& stepped) override {
    return SameEqBand(typed, stepped);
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

// The automatic EQ's target level is the window's own (the unit hears of it
// only through an applied EQ): while it is worked, the unit takes no EQ
// band at all.
class AutoEqTargets : public InWindow {
 public:
  std::optional<Target> OfControl(const kit::CControlUI& c) override {
    if (dynamic_cast<const kit::CEditUI*>(&c)) return c.GetName();
    return std::nullopt;
  }
  // The target level shows a bare number and reads "dB" after it.
  std::optional<std::string> Unit(const Target& t) override {
    if (t == "target_db_edit") return "dB";
    return std::nullopt;
  }
  std::optional<Stored> OfStored(const emulator::AmplifierState&, const ValueKey& key,
                                 double value) override {
    if (key.group != kDsp || key.command != dsp::kEqChannel) return std::nullopt;
    return Stored{Numbered("EQ band %d of channel %d", key.sub, key.index), value, std::nullopt};
  }
  std::optional<double> Held(const emulator::AmplifierState&, const Target&) override {
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<WalkTargets> WindowTargetsFor(std::string_view window_class, std::string_view ready,
                                              ui::CMainWnd& main, int source) {
  model::Profile& profile = main.manager().profile();
  const int channel = std::clamp(profile.currOutChannel, 0, model::kMaxEqChannels - 1);
  if (window_class == "MixerWnd") return std::make_unique<MixerTargets>(profile, source);
  if (window_class == "KtvWnd") return std::make_unique<FixedTargets>(KaraokeValues());
  if (window_class == "CustomEqWnd" && ready == "edit_noise") {
    return std::make_unique<CompressorTargets>(channel, profile.source & 0xFF);
  }
  if (window_class == "CustomEqWnd") return std::make_unique<CustomEqTargets>(channel);
  if (window_class == "CompressorsOnWnd") {
    return std::make_unique<FixedTargets>(CompressorsOnValues(profile.source & 0xFF));
  }
  if (window_class == "NoiseGateWnd") return std::make_unique<FixedTargets>(NoiseGateValues());
  if (window_class == "NoiseThresholdWnd") return std::make_unique<NoiseThresholdTargets>();
  if (window_class == "PowerOffDelayWnd") {
    auto delay = std::make_unique<FixedTargets>(
        std::map<Target, UnitValue>{{"value_edt", {McuKey(emulator::mcu::kPowerOffDelay)}}});
    delay->MovedBy("slider_poweroff_delay", "value_edt");
    delay->SteppedByArrowsEverywhere("value_edt");
    return delay;
  }
  if (window_class == "PowerOnDelayWnd") {
    return std::make_unique<FixedTargets>(
        std::map<Target, UnitValue>{{"edit_acc", {McuKey(emulator::mcu::kAcc)}},
                                    {"edit_remout_delay", {McuKey(emulator::mcu::kRemOutDelay)}}});
  }
  if (window_class == "CSAutoWnd") return std::make_unique<CsAutoTargets>();
  return std::make_unique<AutoEqTargets>();
}

}  // namespace velmox::dialogs::testing
