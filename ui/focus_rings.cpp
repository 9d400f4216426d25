// The focus rings of the main page.
#include "ui/focus_rings.h"

#include "platform/format.h"

namespace velmox::ui {
namespace {

// Works out the name of the next field for an arrow or Enter key; the caller gets a name and
// nothing here moves the focus. ArrowFocusTarget builds a Ring for one call and picks Tr3307 or
// Plain, which match the field by prefix. Inside a row the index steps by one; at a row's end the
// rule names a field of another row, and some of these moves first ask the controls callbacks.
// EnterFocusTarget needs only the band count.
bool Starts(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string Freq(int b) {
  return platform::Format("eq_freq_%d", b);
}
std::string Q(int b) {
  return platform::Format("eq_q_%d", b);
}
std::string Gain(int b) {
  return platform::Format("eq_gain_%d", b);
}
std::string Vol(int k) {
  return platform::Format("edit_ch_volume_%d", k);
}
std::string Dly(int k) {
  return platform::Format("edit_ch_delay_%d", k);
}
std::string Sdl(int k) {
  return platform::Format("spk_delay_%d", k);
}

class Ring {
 public:
  Ring(const model::ModelConfig& model, int bands, int channels, const FocusControls& controls)
      : n_(bands), N_(channels), c_(controls) {
    // Only Plain reads s_; a model with mTR3307M_UI set takes the Tr3307 ring whatever its id.
    s_ = model.mSwModelID == 13 || model.mSwModelID == 14 || model.mSwModelID == 15;
  }

  // First speaker position from `from` up to 31 whose button is visible.
  std::optional<std::string> Forward(int from) const {
    // Tests the speaker button but returns the delay field of the same position. A start below 0
    // is clamped, and one above 31 finds nothing.
    for (int k = std::max(from, 0); k <= 31; ++k) {
      if (c_.visible(platform::Format("speaker_%d", k))) return Sdl(k);
    }
    return std::nullopt;
  }
  std::optional<std::string> Backward(int from) const {
    for (int k = std::min(from, 31); k >= 0; --k) {
      if (c_.visible(platform::Format("speaker_%d", k))) return Sdl(k);
    }
    return std::nullopt;
  }
  std::string Or(std::optional<std::string> found, std::string fallback) const {
    return found ? *found : fallback;
  }
  std::string IfEnabled(std::string field, std::string fallback) const {
    return c_.enabled(field) ? field : fallback;
  }

  // Going right the order is hp_freq, lp_freq, gains, frequencies, Qs, edit_acc if present, main
  // volume, channel volume, speaker delays and back to hp_freq.
  std::optional<std::string> Tr3307(std::string_view f, int i, bool right) const {
    const auto acc_or_main = [&] {
      return c_.exists("edit_acc") ? std::string("edit_acc") : std::string("edit_main_volume");
    };
    if (Starts(f, "hp_freq")) return right ? "lp_freq" : Or(Backward(31), "edit_ch_volume");
    if (Starts(f, "lp_freq")) return right ? Gain(0) : "hp_freq";
    if (Starts(f, "edit_main_volume")) {
      if (right) return "edit_ch_volume";
      return c_.exists("edit_acc") ? "edit_acc" : IfEnabled(Q(n_ - 1), Gain(n_ - 1));
    }
    if (Starts(f, "edit_acc")) {
      return right ? "edit_main_volume" : IfEnabled(Q(n_ - 1), Gain(n_ - 1));
    }
    if (Starts(f, "eq_freq_")) {
      if (right) return i + 1 < n_ ? Freq(i + 1) : Q(0);
      return i > 0 ? Freq(i - 1) : Gain(n_ - 1);
    }
    if (Starts(f, "eq_q_")) {
      if (right) return i + 1 < n_ ? Q(i + 1) : acc_or_main();
      return i > 0 ? Q(i - 1) : Freq(n_ - 1);
    }
    if (Starts(f, "eq_gain_")) {
      // Freq(0) answers for both the frequency and the Q row: when it is disabled, the last gain
      // (band 30 of 31) jumps past them to acc_or_main.
      if (right) return i + 1 < n_ ? Gain(i + 1) : IfEnabled(Freq(0), acc_or_main());
      return i > 0 ? Gain(i - 1) : "lp_freq";
    }
    if (Starts(f, "edit_ch_volume")) return right ? Sdl(0) : "edit_main_volume";
    if (Starts(f, "spk_delay_")) {
      // The index counts as the position plus one: with index 5 the right search starts at
      // position 5 and the left one at 3, passing over 4. Index 1 has nothing to its left and
      // falls back to edit_ch_volume.
      if (right) return Or(Forward(i), "hp_freq");
      return Or(i - 2 >= 0 ? Backward(i - 2) : std::nullopt, "edit_ch_volume");
    }
    return std::nullopt;
  }

  // Going right with s_ set, lp_freq leads to the gains, then frequencies, Qs, main volume,
  // channel volumes and speaker delays. Otherwise it leads to main volume, then frequencies, Qs,
  // gains, channel volumes and channel delays. Both orders return to hp_freq.
  std::optional<std::string> Plain(std::string_view f, int i, bool right) const {
    if (Starts(f, "hp_freq")) {
      if (right) return "lp_freq";
      return s_ ? Or(Backward(31), Vol(N_ - 1)) : Dly(N_ - 1);
    }
    if (Starts(f, "lp_freq")) {
      if (right) return s_ ? Gain(0) : "edit_main_volume";
      return "hp_freq";
    }
    if (Starts(f, "edit_main_volume")) {
      if (right) return s_ ? Vol(0) : IfEnabled(Freq(0), Gain(0));
      return s_ ? IfEnabled(Q(n_ - 1), Gain(n_ - 1)) : "lp_freq";
    }
    if (Starts(f, "eq_freq_")) {
      if (right) return i + 1 < n_ ? Freq(i + 1) : Q(0);
      if (i > 0) return Freq(i - 1);
      return s_ ? Gain(n_ - 1) : "edit_main_volume";
    }
    if (Starts(f, "eq_q_")) {
      if (right) {
        if (i + 1 < n_) return Q(i + 1);
        return s_ ? "edit_main_volume" : Gain(0);
      }
      return i > 0 ? Q(i - 1) : Freq(n_ - 1);
    }
    if (Starts(f, "eq_gain_")) {
      if (right) {
        if (i + 1 < n_) return Gain(i + 1);
        return s_ ? IfEnabled(Freq(0), "edit_main_volume") : Vol(0);
      }
      if (i > 0) return Gain(i - 1);
      return s_ ? std::string("lp_freq") : IfEnabled(Q(n_ - 1), "edit_main_volume");
    }
    if (Starts(f, "edit_ch_volume_")) {
      if (right) {
        if (i + 1 < N_) return Vol(i + 1);
        return s_ ? Or(Forward(0), "hp_freq") : Dly(0);
      }
      return i > 0 ? Vol(i - 1) : Gain(n_ - 1);
    }
    if (Starts(f, "edit_ch_delay_")) {
      if (right) return i + 1 < N_ ? Dly(i + 1) : "hp_freq";
      return i > 0 ? Dly(i - 1) : Vol(N_ - 1);
    }
    if (s_ && Starts(f, "spk_delay_")) {
      if (right) return Or(Forward(i), "hp_freq");
      return Or(i - 2 >= 0 ? Backward(i - 2) : std::nullopt, Vol(N_ - 1));
    }
    return std::nullopt;
  }

 private:
  int n_;
  int N_;
  // Held by reference, so a Ring must not outlive the controls; ArrowFocusTarget keeps it within
  // one call.
  const FocusControls& c_;
  bool s_ = false;
};

}  // namespace

std::optional<std::string> ArrowFocusTarget(std::string_view field, int index, bool right,
                                            const model::ModelConfig& model, int bands,
                                            int channels, const FocusControls& controls) {
  // The rings build names from n_ - 1 and N_ - 1, so a count of 0 would yield names such as
  // "eq_gain_-1".
  if (bands < 1 || channels < 1) return std::nullopt;
  const Ring ring(model, bands, channels, controls);
  return model.mTR3307M_UI ? ring.Tr3307(field, index, right) : ring.Plain(field, index, right);
}

std::optional<std::string> EnterFocusTarget(std::string_view field, int index, int bands) {
  if (bands < 1) return std::nullopt;
  if (Starts(field, "eq_freq_")) return Q(index);
  if (Starts(field, "eq_q_")) return Gain(index);
  if (Starts(field, "eq_gain_")) return Freq(index + 1 < bands ? index + 1 : 0);
  return std::nullopt;
}

}  // namespace velmox::ui
