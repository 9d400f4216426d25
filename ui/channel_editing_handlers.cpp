// The main page's channel-editing handlers.
#include "ui/channel_editing_handlers.h"

#include <cstdio>

#include "control/equalizer_manager.h"
#include "kit/button.h"
#include "kit/combo.h"
#include "kit/paint_manager.h"
#include "kit/slider.h"
#include "platform/log.h"

namespace velmox::ui {
namespace {

// Turns a notification from a control on the main page into a call on the EqualizerManager.
// RunChannelEditingHandler wraps the manager, the message and the index in a short-lived
// ChannelEditingHandlers and calls the chosen member on it. The member works out its target from
// the sender's name, the message type, the index or the profile's current output channel, and most
// then simply forward. A few also copy state between the control and the profile, and there the
// order around the manager's call matters. The focus_leaving flag in the manager's edit state
// tells the code below that the commit came from a focus loss.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Sets focus_leaving for the length of one handler. The old value is put back instead of being
// cleared, so if a handler sets off another notification that runs through here, the outer run
// finds its own flag again afterwards.
void RunChannelEditingHandler(control::EqualizerManager& m, EditingHandler handler,
                              kit::TNotifyUI& msg, int index) {
  control::ChannelEditState& state = m.edit_state();
  const bool leaving = state.focus_leaving;
  state.focus_leaving = msg.sType == "killfocus";
  // Holds references to the manager and the message, so it must not outlive this call.
  ChannelEditingHandlers handlers(m, msg, index);
  (handlers.*handler)();
  state.focus_leaving = leaving;
}

// Returns a reference, so the empty name used when there is no sender has to be a static. Callers
// can compare the result without testing for a sender first.
const std::string& ChannelEditingHandlers::Name() const {
  static const std::string kNone;
  return msg_.pSender ? msg_.pSender->GetName() : kNone;
}

// Looks only at the character just after the prefix length: with "slider_ch_volume", the name
// "slider_ch_volume_3" gives index_ and "slider_ch_volume" itself gives the current channel. The
// start of the name is not compared, so callers must pass the prefix that belongs to their
// control. The number in the name is not read either; the channel comes from the userdata index.
int ChannelEditingHandlers::Channel(std::string_view prefix) const {
  const std::string& name = Name();
  return name.size() > prefix.size() && name[prefix.size()] == '_' ? index_
                                                                   : m_.profile().currOutChannel;
}

void ChannelEditingHandlers::SetChVolumeSlider() {
  const int ch = Channel("slider_ch_volume");
  m_.SetChVolumeSlider(ch, true, false, false);
  // A strip's thumb moved by the user is already where the handler would
  // put it, so the handler leaves it alone: the panel's thumb follows it.
  auto* strip = dynamic_cast<kit::CSliderUI*>(msg_.pSender);
  kit::CPaintManagerUI* pm = msg_.pSender ? msg_.pSender->GetManager() : nullptr;
  // Copies only from a strip to the panel, and only for the channel the panel shows. With current
  // channel 2, moving the strip of channel 2 moves the panel's thumb, while moving that of channel
  // 3 leaves it. The name test keeps the panel from copying onto itself.
  if (strip && pm && Name() != "slider_ch_volume" && ch == m_.profile().currOutChannel) {
    if (auto* panel = dynamic_cast<kit::CSliderUI*>(pm->FindControl("slider_ch_volume")))
      panel->SetValue(strip->GetValue());
  }
}

void ChannelEditingHandlers::SetChVolumeUp() {
  // Any type other than "valuechangedup" counts as a step down, here and in the other handlers
  // that pass Up().
  m_.SetChVolumeUp(Channel("edit_ch_volume"), Up());
}

void ChannelEditingHandlers::SetChVolumeEdit() {
  m_.SetChVolumeEdit(Channel("edit_ch_volume"), false);
}

void ChannelEditingHandlers::SelectChFocus() {
  m_.SelectChFocus(index_);
}

void ChannelEditingHandlers::OnChMuteOption() {
  const int ch = Channel("ch_mute");
  // The toggle's new state goes into the profile before the manager is called, so the manager
  // finds the current value there. The range test guards the array; for a channel outside it, or a
  // sender that is not an option, nothing is stored but the manager is still called.
  if (auto* option = dynamic_cast<kit::COptionUI*>(msg_.pSender)) {
    if (ch >= 0 && ch < model::kMaxOutChannels)
      m_.profile().outChannels[ch].mute = option->IsSelected() ? 1 : 0;
  }
  m_.OnChMuteOption(ch);
}

void ChannelEditingHandlers::OnChPhaseOption() {
  m_.OnChPhaseOption(Channel("ch_phase"));
}

void ChannelEditingHandlers::OnChSoloOption() {
  m_.OnChSoloOption(index_);
}

void ChannelEditingHandlers::SetMainVolumeSlider() {
  m_.SetMainVolumeSlider();
}

void ChannelEditingHandlers::SetMainVolumeUp() {
  m_.SetMainVolumeUp(Up());
}

void ChannelEditingHandlers::SetMainVolumeEdit() {
  m_.SetMainVolumeEdit();
}

void ChannelEditingHandlers::OnMainMuteOption() {
  m_.OnMainMuteOption();
}

void ChannelEditingHandlers::SetAccSlider() {
  m_.SetAccSlider();
}

void ChannelEditingHandlers::SetAccUp() {
  m_.SetAccUp(Up());
}

void ChannelEditingHandlers::SetAccEdit() {
  m_.SetAccEdit();
}

void ChannelEditingHandlers::ShowChDelaySlider() {
  m_.ShowChDelaySlider(index_);
}

void ChannelEditingHandlers::HideChDelaySliders() {
  platform::LogPrint("on mSliderChDelay SetVisible false\n");
  m_.HideChDelaySliders();
}

void ChannelEditingHandlers::ShowChannelSelectPage() {
  // Every name other than "ch_select_1" means page 0.
  m_.ShowChannelSelectPage(Name() == "ch_select_1" ? 1 : 0);
}

void ChannelEditingHandlers::OnChannelSelectCombo() {
  m_.OnChannelSelectCombo();
}

void ChannelEditingHandlers::SetChDelaySlider() {
  m_.SetChDelaySlider(index_);
}

void ChannelEditingHandlers::SetChDelayUp() {
  m_.SetChDelayUp(index_, Up());
}

void ChannelEditingHandlers::SetChDelayEdit() {
  m_.SetChDelayEdit(index_);
}

void ChannelEditingHandlers::SetChUnit() {
  m_.SetChUnit();
}

void ChannelEditingHandlers::SetSpeakerDelayUp() {
  // The arrow buttons step the current channel's speaker; the speaker
  // edits step their own.
  if (Name() == "btn_delay_up" || Name() == "btn_delay_down") {
    // The direction comes from the button's name here, because the two arrows are separate
    // controls; in the other branch it comes from the message type.
    m_.SetCurrentSpeakerDelayUp(Name() == "btn_delay_up");
  } else {
    m_.SetSpeakerDelayUp(index_, Up());
  }
}

void ChannelEditingHandlers::SetSpeakerDelayEdit() {
  m_.SetSpeakerDelayEdit(index_);
}

void ChannelEditingHandlers::ShowSpeakerDelay() {
  // What was typed and not entered is dropped.
  const int ch = m_.SpeakerChannel(index_);
  // The speaker index counts from 1 and the text fields from 0, so speaker 1 refreshes field 0. A
  // negative channel means there is no delay to show, and the field is left alone.
  if (ch >= 0) m_.SetSpeakerDelayText(index_ - 1, ch);
}

void ChannelEditingHandlers::OnSpeakerDelayFocus() {
  m_.OnSpeakerDelayFocus(index_);
}

void ChannelEditingHandlers::SetSpeakerFocus() {
  m_.SetSpeakerFocus(index_);
}

void ChannelEditingHandlers::SetHpFreqUp() {
  m_.SetHpFreqUp(Up());
}

void ChannelEditingHandlers::SetLpFreqUp() {
  m_.SetLpFreqUp(Up());
}

void ChannelEditingHandlers::SetHpType() {
  m_.SetHpType();
}

void ChannelEditingHandlers::SetLpType() {
  m_.SetLpType();
}

void ChannelEditingHandlers::SetHpSlope() {
  m_.SetHpSlope();
}

void ChannelEditingHandlers::SetLpSlope() {
  m_.SetLpSlope();
}

void ChannelEditingHandlers::SetHpFreqEdit() {
  m_.SetHpFreqEdit();
}

void ChannelEditingHandlers::SetLpFreqEdit() {
  m_.SetLpFreqEdit();
}

void ChannelEditingHandlers::SetChEqEdit() {
  m_.SetChEqEdit(index_);
}

void ChannelEditingHandlers::SetChEqFreqUp() {
  m_.SetEqFreqUp(index_, Up());
}

void ChannelEditingHandlers::SetChEqQUp() {
  m_.SetEqQUp(index_, Up());
}

void ChannelEditingHandlers::SetChEqGainUp() {
  m_.SetEqGainUp(index_, Up());
}

void ChannelEditingHandlers::SetChEqEnable() {
  m_.OnEqEnable(index_);
}

void ChannelEditingHandlers::SetChEqType() {
  m_.SetEqType();
}

void ChannelEditingHandlers::SetChEqSlider() {
  m_.SetChEqSlider(index_);
}

void ChannelEditingHandlers::FlushCachedEqBand() {
  m_.FlushChEqOnKillFocus();
}

void ChannelEditingHandlers::EqualizerCallback() {
  // The length test comes first because size() - 8 is unsigned and would wrap for a shorter type.
  // The suffix marks the end of a drag.
  const bool release = Type().size() > 8 && Type().compare(Type().size() - 8, 8, "_release") == 0;
  // Command 1 is a high-pass drag, 2 a low-pass drag and 0 anything else. A type of
  // "equalizer_hp_release" gives command 1 with release true, as only the start of the type is
  // compared.
  const int command =
      StartsWith(Type(), "equalizer_hp") ? 1 : (StartsWith(Type(), "equalizer_lp") ? 2 : 0);
  // The dragged band is the chart's selected one.
  const control::EqChart* chart = m_.edit_state().chart;
  // Without a chart there is no selected band, and -1 is passed.
  m_.EqualizerCallback(chart ? chart->SelectedBand() : -1, command, release);
}

void ChannelEditingHandlers::SetChEqBypass() {
  m_.SetOutputBypass();
}

void ChannelEditingHandlers::ResetChEq() {
  m_.SetOutputEqReset();
}

void ChannelEditingHandlers::SetChShow() {
  m_.RefreshChCurve(index_);
}

void ChannelEditingHandlers::SetPhaseCurve() {
  m_.OnPhaseCurveButton();
}

void ChannelEditingHandlers::UpdateEqualizer() {
  m_.UpdateEqualizer(-1);
}

void ChannelEditingHandlers::OnBridgeButton() {
  m_.OnBridgeButton(index_);
}

void ChannelEditingHandlers::OnBridgeCheckbox() {
  // Must run before the profile is read below, so that the box shows what the manager decided and
  // not merely what the click toggled.
  m_.OnBridgeCheckbox(index_);
  // Shown after the kit's toggle, so the next click asks for the other state.
  auto* option = dynamic_cast<kit::COptionUI*>(msg_.pSender);
  // Only a click needs its box corrected. There is one bridge entry for every two outputs, hence
  // the upper limit of half the channels.
  if (option && Type() == "click" && index_ >= 0 && index_ < model::kMaxOutChannels / 2)
    option->SelectAfterClick(m_.profile().bridgeOutputs[index_] != 0);
}

void ChannelEditingHandlers::SetOutputReset() {
  m_.SetOutputReset();
}

void ChannelEditingHandlers::SetOutpuLock() {
  m_.SetOutpuLock();
}

void ChannelEditingHandlers::SetOutputLink() {
  m_.SetOutputLink();
}

void ChannelEditingHandlers::ResetAllLinks() {
  m_.ResetAllLinks();
}

void ChannelEditingHandlers::SetInputIn() {
  int input = 0;
  int output = 0;
  // Both numbers come from the name and index_ is not used: "option_ch_in2_5" gives input 2 and
  // output 5. A name with only one number converts a single field, and nothing is done.
  if (std::sscanf(Name().c_str(), "option_ch_in%d_%d", &input, &output) == 2)
    m_.SetInputIn(input, output);
}

void ChannelEditingHandlers::SetInputSource() {
  // The cast also fails for a missing sender, in which case the source stays as it is.
  if (auto* combo = dynamic_cast<kit::CComboUI*>(msg_.pSender))
    m_.SetInputSourceTo(combo->GetCurSel());
}

void ChannelEditingHandlers::SetDspOnOff() {
  m_.SetDspOnOff(false);
}

void ChannelEditingHandlers::OnAmpButton() {
  m_.OnAmpOnOffButton();
}

void ChannelEditingHandlers::OnRemOutButton() {
  // Any name but "btn_rem_out2_onoff" goes to the first remote output.
  Name() == "btn_rem_out2_onoff" ? m_.OnRemOut2Button() : m_.OnRemOut1Button();
}

void ChannelEditingHandlers::OnSpkOhmButton() {
  // Names are compared whole, so "btn_2ohm_spk" does not catch the two longer names that begin
  // with it. An unknown name changes nothing and is only logged.
  if (Name() == "btn_2ohm_spk_13") {
    m_.OnSpkOhm13Button();
  } else if (Name() == "btn_2ohm_spk_21") {
    m_.OnSpkOhm21Button();
  } else if (Name() == "btn_2ohm_spk") {
    m_.OnSpkOhmButton();
  } else {
    platform::LogPrint("%s: no such speaker impedance switch\n", Name());
  }
}

void ChannelEditingHandlers::OnNoiseGateButton() {
  m_.OnNoiseGateButton();
}

void ChannelEditingHandlers::OnNoiseOptionChanged() {
  // Passes on the state the option shows at the time of the message, so the option must already
  // have toggled.
  if (auto* option = dynamic_cast<kit::COptionUI*>(msg_.pSender))
    m_.SetNoiseOpenButton(option->IsSelected());
}

}  // namespace velmox::ui
