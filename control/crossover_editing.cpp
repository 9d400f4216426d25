// Crossover editing of the current channel: typed high-pass and low-pass
// frequencies, carried to the partner and the link group and sent.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "control/value_text.h"
#include "device/device_log.h"
#include "model/conversions.h"
#include "model/model_config.h"

namespace velmox::control {

void EqualizerManager::SetHpFreqEdit() {
  CommitCrossoverFreq(true);
}
void EqualizerManager::SetLpFreqEdit() {
  CommitCrossoverFreq(false);
}

// Reads the edit, applies the rule, then stores and sends the result for the channel, its link
// group and its partner. StepCrossoverFreq ends here too, so typed and stepped values share one
// path.
void EqualizerManager::CommitCrossoverFreq(bool high_pass) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const char* edit = high_pass ? "hp_freq" : "lp_freq";
  const int ch = profile_.currOutChannel;
  if (!c || !c->Has(edit) || ch < 0 || ch >= std::min(m.mOUT_CHANNEL_NUMBER, model::kMaxEqChannels))
    return;
  model::Crossover& own = profile_.outChannels[ch].crossover;
  const int held = high_pass ? own.GetHpFreq() : own.GetLpFreq();
  // "2k5", "80Hz"; a text that is no value is refused and the held
  // frequency shown.
  const ValueEditOutcome typed = CrossoverFreqRule(high_pass).Commit(c->Text(edit), held);
  if (typed.Refused()) {
    device::DeviceLog(high_pass ? "hp freq: no value, kept\n" : "lp freq: no value, kept\n");
  } else {
    device::DeviceLog(high_pass ? "set hp freq to %d \n" : "set lp freq to %d \n",
                      static_cast<int>(typed.value));
  }
  // Enter and the focus leaving commit only a changed frequency: the unit
  // hears the filter once, when it differs from what the channel holds.
  if (!typed.Sends()) {
    // Nothing is stored or sent on this path; the edit is only rewritten with the text the rule
    // gives for the held or unchanged value.
    c->SetText(edit, typed.shown);
    FocusEdit(edit);
    return;
  }
  const int freq = static_cast<int>(typed.value);
  // Writes only the side being edited, so a linked channel keeps its own other frequency, types
  // and slopes.
  const auto store = [&](int channel) {
    model::Crossover& x = profile_.outChannels[channel].crossover;
    if (high_pass)
      x.SetHpFreq(freq);
    else
      x.SetLpFreq(freq);
  };
  // SendCrossover takes 2 for the high-pass and 1 for the low-pass; CommitCrossoverChoice uses the
  // same mapping.
  const int filter = high_pass ? 2 : 1;
  const auto group = [&] {
    if (!m.mHAS_LINK_SEL_CH_BUTTON || profile_.linkGroup[ch] <= 0 || ch >= m.mOUT_LINK_NUMBER)
      return;
    // Every member, the current channel included (it is sent again last).
    for (int i = 0; i < std::min(m.mOUT_LINK_NUMBER, model::kMaxEqChannels); ++i) {
      // Group 0 means unlinked and was excluded above. With groups 1, 0, 1, 2 and channel 0
      // current, channels 0 and 2 are stored and sent.
      if (profile_.linkGroup[i] != profile_.linkGroup[ch]) continue;
      store(i);
      SendCrossover(i, filter, profile_.outChannels[i].crossover, true);
    }
  };
  store(ch);
  // The low-pass group goes out before the partner is looked up, the high-pass group after the
  // partner is stored. Both orders leave the same frequency in the profile.
  if (!high_pass) group();
  // The answer is read from edit_ rather than from the return value, and copied at once so that
  // later calls cannot change it midway.
  GetLinkedPartnerChannel(ch);
  const bool partner_valid = edit_.partner_valid;
  const int partner = edit_.partner;
  if (partner_valid) store(partner);
  if (high_pass) group();
  c->SetText(edit, CrossoverFrequencyText(freq));
  FocusEdit(edit);
  UpdateEqualizer(-1);
  // own refers to the stored crossover, so it already carries the new frequency. The partner
  // follows last.
  SendCrossover(ch, filter, own, true);
  if (partner_valid) SendCrossover(partner, filter, profile_.outChannels[partner].crossover, true);
}

// A frequency typed ("2k5", "80Hz") in whole hertz, held to the EQ range;
// the high-pass stays at or below the current channel's low-pass, and the
// other way round.
ValueEditRule EqualizerManager::CrossoverFreqRule(bool high_pass) const {
  // The three parts parse the text, limit the value and format it. The limit reads the profile
  // when it runs, so it follows the current channel and its latest frequencies.
  return {TypedEditHertz,
          [this, high_pass](double hz) {
            const model::ModelConfig& m = model::CurrentModel();
            const int ch = profile_.currOutChannel;
            // The cast drops any fraction, so 80.9 becomes 80 before the range is applied.
            int freq = std::clamp(static_cast<int>(hz), m.mEQ_FREQ_MIN, model::kEqFreqMax);
            if (ch < 0 || ch >= model::kMaxOutChannels) return static_cast<double>(freq);
            const model::Crossover& x = profile_.outChannels[ch].crossover;
            // With the low-pass at 2000, a high-pass of 3000 is held to 2000. With the high-pass
            // at 80, a low-pass of 50 is raised to 80. Equal frequencies are allowed.
            freq = high_pass ? std::min(freq, x.GetLpFreq()) : std::max(freq, x.GetHpFreq());
            return static_cast<double>(freq);
          },
          [](double hz) { return CrossoverFrequencyText(static_cast<int>(hz)); }};
}

// Returns the slope index selected after any adjustment, or -1 without controls. It changes only
// the combo; storing the slope is left to the caller.
int EqualizerManager::UpdateSlopeComboItems(int type, const char* combo, bool adjust) {
  EditControls* c = edit_.controls;
  if (!c) return -1;
  int selected = c->ComboSelection(combo);
  const bool even_only = type == 2 || model::CurrentModel().mOnly12dBxPassFilter;
  // Under an even-only type, index 3 becomes 4 and index 4 stays. With adjust false, an odd
  // selection is left as it is.
  if (even_only && adjust && selected >= 0 && selected % 2 == 1) {
    ++selected;
    c->SelectComboItem(combo, selected);
  }
  for (int item : {1, 3, 5, 7}) c->SetComboItemVisible(combo, item, !even_only);
  return selected;
}

// Fills the crossover controls from the profile without storing or sending anything.
void EqualizerManager::SetFreqDivider(int channel) {
  EditControls* c = edit_.controls;
  if (!c || channel < 0 || channel >= model::kMaxOutChannels) return;
  const model::Crossover& x = profile_.outChannels[channel].crossover;
  c->SelectComboItem("hp_type", x.GetHpType());
  UpdateSlopeComboItems(x.GetHpType(), "hp_slop", false);
  c->SelectComboItem("lp_type", x.GetLpType());
  UpdateSlopeComboItems(x.GetLpType(), "lp_slop", false);
  c->SetText("hp_freq", CrossoverFrequencyText(x.GetHpFreq()));
  c->SetText("lp_freq", CrossoverFrequencyText(x.GetLpFreq()));
  // Slopes are selected after the types have set which items are visible, and they show the stored
  // index without adjustment.
  c->SelectComboItem("hp_slop", x.GetHpSlope());
  c->SelectComboItem("lp_slop", x.GetLpSlope());
}

void EqualizerManager::SetHpFreqUp(bool up) {
  StepCrossoverFreq(true, up);
}
void EqualizerManager::SetLpFreqUp(bool up) {
  StepCrossoverFreq(false, up);
}

void EqualizerManager::StepCrossoverFreq(bool high_pass, bool up) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const int ch = profile_.currOutChannel;
  if (!c || ch < 0 || ch >= model::kMaxOutChannels) return;
  device::DeviceLog(high_pass ? "SetHpFreqUp up(%d)\n" : "SetLpFreqUp up(%d)\n", up ? 1 : 0);
  const model::Crossover& x = profile_.outChannels[ch].crossover;
  const char* edit = high_pass ? "hp_freq" : "lp_freq";
  // A true result means the step was taken from the text in the edit and is finished. Otherwise
  // the step starts from the frequency the channel holds.
  if (StepTypedValue(
          edit, CrossoverFreqRule(high_pass),
          [up](double hz) { return model::StepFrequencyLog(static_cast<int>(hz), up); },
          [this, high_pass] { CommitCrossoverFreq(high_pass); }))
    return;
  const int freq = high_pass ? x.GetHpFreq() : x.GetLpFreq();
  // At the end of the range the step is dropped before the edit is touched.
  if ((up && freq >= model::kEqFreqMax) || (!up && freq <= m.mEQ_FREQ_MIN)) return;
  int next = model::StepFrequencyLog(freq, up);
  // The other filter limits the step: with both at 1000, a high-pass step up gives 1000 again, and
  // the commit then finds no change and sends nothing.
  next = high_pass ? std::min(next, x.GetLpFreq()) : std::max(next, x.GetHpFreq());
  // The commit reads its value back from the edit, so the text must be set first.
  c->SetText(edit, CrossoverFrequencyText(next));
  CommitCrossoverFreq(high_pass);
}

// A type or slope combo choice of the current channel. A type that allows
// only even slopes moves an odd slope to the next even one; that slope is
// stored and sent with the type, so the Profile holds what the combo shows.
void EqualizerManager::CommitCrossoverChoice(bool high_pass, bool slope) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const int ch = profile_.currOutChannel;
  if (!c || ch < 0 || ch >= std::min(m.mOUT_CHANNEL_NUMBER, model::kMaxEqChannels)) return;
  const char* combo = high_pass ? (slope ? "hp_slop" : "hp_type") : (slope ? "lp_slop" : "lp_type");
  const int value = c->ComboSelection(combo);
  if (value < 0) return;
  const model::Crossover& own = profile_.outChannels[ch].crossover;
  const int stored = slope ? (high_pass ? own.GetHpSlope() : own.GetLpSlope())
                           : (high_pass ? own.GetHpType() : own.GetLpType());
  // Choosing the stored item again sends nothing. The comparison is with the profile, not with the
  // previous combo state.
  if (value == stored) return;
  const char* what = high_pass
                         ? (slope ? "set hp slop to index %d\n" : "set hp type to index %d\n")
                         : (slope ? "set lp slop to index %d\n" : "set lp type to index %d\n");
  device::DeviceLog(what, value);
  // -1 means the slope is left alone, which is the case for a type change that needs no
  // adjustment.
  int new_slope = -1;
  if (!slope) {
    const int before = c->ComboSelection(high_pass ? "hp_slop" : "lp_slop");
    const int after = UpdateSlopeComboItems(value, high_pass ? "hp_slop" : "lp_slop", true);
    // If type 2 is chosen while slope 3 is selected, the combo moves to 4 and new_slope is 4. If
    // slope 4 was selected, new_slope stays -1.
    if (after != before) new_slope = after;
  } else {
    new_slope = value;
  }
  const auto store = [&](int channel) {
    model::Crossover& x = profile_.outChannels[channel].crossover;
    if (!slope) high_pass ? x.SetHpType(value) : x.SetLpType(value);
    // Linked channels receive an adjusted slope too, not only the type, so they match the current
    // channel.
    if (new_slope >= 0) high_pass ? x.SetHpSlope(new_slope) : x.SetLpSlope(new_slope);
  };
  const int filter = high_pass ? 2 : 1;
  store(ch);
  GetLinkedPartnerChannel(ch);
  const bool partner_valid = edit_.partner_valid;
  const int partner = edit_.partner;
  // A type reaches the partner before the group loop and a slope after it; the stored result is
  // the same, and the partner is sent last in both cases.
  if (partner_valid && !slope) store(partner);
  if (m.mHAS_LINK_SEL_CH_BUTTON && profile_.linkGroup[ch] > 0 && ch < m.mOUT_LINK_NUMBER) {
    for (int i = 0; i < std::min(m.mOUT_LINK_NUMBER, model::kMaxEqChannels); ++i) {
      if (profile_.linkGroup[i] != profile_.linkGroup[ch]) continue;
      store(i);
      SendCrossover(i, filter, profile_.outChannels[i].crossover, true);
    }
  }
  if (partner_valid && slope) store(partner);
  UpdateEqualizer(-1);
  // Sent again after the group loop, which may already have covered this channel; an unlinked
  // channel is sent only here.
  SendCrossover(ch, filter, profile_.outChannels[ch].crossover, true);
  if (partner_valid) SendCrossover(partner, filter, profile_.outChannels[partner].crossover, true);
}

// The flags are high-pass, then slope: true and false select hp_type, false and true select
// lp_slop.
void EqualizerManager::SetHpType() {
  CommitCrossoverChoice(true, false);
}
void EqualizerManager::SetLpType() {
  CommitCrossoverChoice(false, false);
}
void EqualizerManager::SetHpSlope() {
  CommitCrossoverChoice(true, true);
}
void EqualizerManager::SetLpSlope() {
  CommitCrossoverChoice(false, true);
}

}  // namespace velmox::control
