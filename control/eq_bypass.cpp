// The EQ bypass, EQ reset and EQ mode buttons of the current channel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"
#include "model/output_types.h"

namespace velmox::control {

namespace {
// The subject of both of the bypass button's questions.
constexpr std::string_view kEqBypassTitle = "${eq_bypass_title}";
}  // namespace

// The argument says whether the EQ is in effect, so it is the opposite of the stored bypass byte:
// callers pass true when the byte is 0. A selected button therefore offers to bypass, and an
// unselected one offers to restore.
void EqualizerManager::SetBypassButtonText(bool active) {
  if (!edit_.controls || !edit_.controls->Has("btn_bypass")) return;
  edit_.controls->SetText("btn_bypass", active ? "${bypass_eq}" : "${restore_eq}");
  edit_.controls->SetSelected("btn_bypass", active);
}

// The direction is picked from what the sliders show and what the Profile stores, not from the
// current bypass byte. Sliders off zero mean bypass; sliders all at zero over stored gains that
// are not mean restore.
void EqualizerManager::SetOutputBypass() {
  device::DeviceLog("on EqualizerManager::SetOutputBypass\n");
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const int ch = profile_.currOutChannel;
  const model::EqBand* bands = profile_.GetChannelEqBands(ch);
  if (!c || !bands || ch >= model::kMaxEqChannels) return;
  const int count = std::min(profile_.GetEqSize(ch), model::kMaxEqBands);
  long shown = 0;
  float stored = 0;
  // Magnitudes are summed so that opposite settings cannot cancel: sliders at 30 and -30 give 60,
  // not 0.
  for (int i = 0; i < count; ++i) {
    shown += std::abs(c->Slider(Name("eq_slider_%d", i)).value);
    stored += std::fabs(bands[i].gain);
  }
  std::uint8_t value = 0;
  // When both sums are zero neither question is asked and the button keeps its look, but the value
  // 0 is still stored and sent below.
  if (shown != 0) {
    if (!c->Confirm(kEqBypassTitle, "${bypass_all_eq_tips}", "${bypass}")) return;
    SetBypassButtonText(false);
    value = 1;
  } else if (stored != 0) {
    if (!c->Confirm(kEqBypassTitle, "${restore_all_eq_tips}", "${restore}")) return;
    SetBypassButtonText(true);
  }
  // This method changes just the bypass byte and leaves the band gains in the Profile, which is
  // what a later restore relies on.
  profile_.outChannels[ch].bypass = value;
  SendEqBypass(ch, value, true);
  // A link group of 0 means the channel is in no group. Otherwise the channels sharing its number
  // get the same byte, each stored before it is sent.
  if (m.mHAS_LINK_SEL_CH_BUTTON && profile_.linkGroup[ch] > 0 && ch < m.mOUT_LINK_NUMBER) {
    for (int i = 0; i < std::min(m.mOUT_LINK_NUMBER, model::kMaxEqChannels); ++i) {
      if (i == ch || profile_.linkGroup[i] != profile_.linkGroup[ch]) continue;
      profile_.outChannels[i].bypass = value;
      SendEqBypass(i, value, true);
    }
  }
  if (GetLinkedPartnerChannel(ch) >= 0 && edit_.partner_valid) {
    profile_.outChannels[edit_.partner].bypass = value;
    SendEqBypass(edit_.partner, value, true);
  }
  RefreshChEqControls(ch, false);
  UpdateEqualizer(-1);
}

void EqualizerManager::SetOutputEqReset() {
  device::DeviceLog("on EqualizerManager::SetOutputEqReset\n");
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const int ch = profile_.currOutChannel;
  model::EqBand* bands = profile_.GetChannelEqBands(ch);
  if (!c || !bands || ch >= model::kMaxEqChannels) return;
  if (!c->ConfirmWarning("${reset_eq}", "${reset_all_eq_tips}", "${reset}")) return;
  const int count = std::min(profile_.GetEqSize(ch), model::kMaxEqBands);
  model::ResetEqBands(bands, count);
  // The view starts at the twelfth band, index 11, so it is moved just when the channel has at
  // least 12 bands; with fewer the pointer stays as it was.
  if (count > 11) profile_.customEqView = bands + 11;
  model::ForEachLinkedChannel(profile_, ch, [&](int i) {
    model::EqBand* t = profile_.GetChannelEqBands(i);
    if (!t) return;
    // The band count is taken again for each linked channel, as it may differ from that of the
    // current one.
    const int n = std::min(profile_.GetEqSize(i), model::kMaxEqBands);
    model::ResetEqBands(t, n);
    for (int b = 0; b < n; ++b) {
      // Each band twice, as the unit has always been sent a linked reset.
      SendEqBand(i, b, t[b].gain, t[b].q, t[b].freq, t[b].enable, t[b].type, false);
      SendEqBand(i, b, t[b].gain, t[b].q, t[b].freq, t[b].enable, t[b].type, true);
    }
  });
  const bool partner = GetLinkedPartnerChannel(ch) >= 0 && edit_.partner_valid;
  if (partner) {
    if (model::EqBand* t = profile_.GetChannelEqBands(edit_.partner)) model::ResetEqBands(t, count);
  }
  RefreshChEqControls(ch, false);
  SetBypassButtonText(true);
  UpdateEqualizer(-1);
  if (m.mSwModelID != 47 && edit_.device) {
    // The reset command names the current channel and, if linked, its partner: channel 2 with
    // partner 3 gives {2, 3}. Channels from the link loop are not added, since their bands were
    // sent one by one.
    std::vector<std::uint8_t> channels{static_cast<std::uint8_t>(ch)};
    if (partner) channels.push_back(static_cast<std::uint8_t>(edit_.partner));
    edit_.device->PEQ_Reset_Ctrl(SceneByte(), channels);
  }
}

void EqualizerManager::ToggleEqMode() {
  EditControls* c = edit_.controls;
  if (!c || !c->IsSelectable("btn_arg_eq")) return;
  // This is the mode before the switch, so the new state below is written as its negation.
  const bool parametric = c->IsSelected("btn_arg_eq");
  if (!c->Confirm("${eq_mode_title}", parametric ? "${geq_mode_tips}" : "${peq_mode_tips}",
                  "${switch}")) {
    return;
  }
  // The button's selected state holds the mode: a chart drag reads it back to decide whether a
  // band's frequency and Q controls are enabled.
  c->SetSelected("btn_arg_eq", !parametric);
  c->SetText("btn_arg_eq", !parametric ? "${peq_mode}" : "${geq_mode}");
  RefreshChEqControls(profile_.currOutChannel, false);
  if (edit_.chart) edit_.chart->SetShowQ(!parametric);
  UpdateEqualizer(-1);
}

}  // namespace velmox::control
