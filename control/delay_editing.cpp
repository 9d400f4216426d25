// Channel delay: slider, arrow steps and edit commits of a channel's delay,
// throttled sends, the display unit, and the propagation to the delay link
// group and the L/R partner.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "control/value_text.h"
#include "device/device_log.h"
#include "model/conversions.h"
#include "model/model_config.h"
#include "model/unit_text.h"

namespace velmox::control {

int EqualizerManager::DelayUnit() const {
  const int unit = edit_.controls ? edit_.controls->ComboSelection("comb_ch_unit") : 0;
  return unit >= 0 && unit <= 2 ? unit : 0;
}

int EqualizerManager::DelayGroup(int channel) const {
  if (channel < 0 || channel >= model::kMaxEqChannels) return 0;
  return model::CurrentModel().mHAS_DELAY_LINK_BUTTON ? profile_.delayLinkGroup[channel]
                                                      : profile_.linkGroup[channel];
}

void EqualizerManager::SetChDelaySlider(int channel) {
  if (!edit_.controls) return;
  const std::string slider = Name("slider_ch_delay_%d", channel);
  if (!edit_.controls->Has(slider)) return;
  SetChDelayRelatedAfterDecidedValue(channel, edit_.controls->Slider(slider).value * 0.001f);
}

void EqualizerManager::SetChDelayUp(int channel, bool up) {
  device::DeviceLog("SetChDelayUp %d \n", up ? 1 : 0);
  if (edit_.controls && channel >= 0 && channel < OutputCount()) {
    // In milliseconds, one step of the slider (21 positions of 1 us).
    if (StepTypedValue(
            Name("edit_ch_delay_%d", channel), ChDelayRule(),
            [up](double ms) { return ms + (up ? 0.021 : -0.021); },
            [this, channel] { SetChDelayEdit(channel); }))
      return;
  }
  if (SliderStep(Name("slider_ch_delay_%d", channel), up, 21)) SetChDelaySlider(channel);
}

void EqualizerManager::SetChDelayEdit(int channel) {
  const std::string edit = Name("edit_ch_delay_%d", channel);
  if (!edit_.controls || !edit_.controls->Has(edit) || channel < 0 || channel >= OutputCount())
    return;
  const ValueEditOutcome typed =
      ChDelayRule().Commit(edit_.controls->Text(edit), profile_.outChannels[channel].delay);
  if (typed.Refused()) {
    device::DeviceLog("EqualizerManager::SetChDelayEdit %d: no value, kept\n", channel);
  } else {
    device::DeviceLog("EqualizerManager::SetChDelayEdit %d ms_value = %d\n", channel,
                      static_cast<int>(typed.value));
  }
  // Enter commits, and so does the focus leaving the edit: the unit hears a
  // delay once, when it differs from what the channel holds (or a change of
  // the slider still waits for its tick). A text that is no value is
  // refused: the edit shows the delay held.
  if (typed.Refused() || (!typed.Sends() && !edit_.delay.pending())) {
    edit_.controls->SetText(edit, typed.shown);
    FocusEdit(edit);
    return;
  }
  SetChDelayRelatedAfterDecidedValue(channel, static_cast<float>(typed.value));
}

// The number typed in the unit the page shows (ms, cm or in), in ms as the
// channel holds it.
ValueEditRule EqualizerManager::ChDelayRule() const {
  return {[this](std::string_view text) -> std::optional<double> {
            const int unit = DelayUnit();
            const std::optional<double> typed =
                TypedEditValue(text, model::UnitSymbol(model::DelayUnit(unit)));
            if (!typed) return std::nullopt;
            return model::ClampFormatDelay(unit, static_cast<float>(*typed), nullptr);
          },
          [this](double ms) { return DelayAfterLimits(static_cast<float>(ms)); },
          [this](double ms) { return ChDelayFieldText(static_cast<float>(ms)); }};
}

// The delay ApplyChDelay stores for `ms`: held to the range, fitted to the unit.
float EqualizerManager::DelayAfterLimits(float ms) const {
  return model::ConvertDelayUnit(DelayUnit(),
                                 std::clamp(ms, 0.0f, model::CurrentModel().mMAX_DELAY_MS));
}

void EqualizerManager::SetChDelayRelatedAfterDecidedValue(int channel, float ms) {
  const model::ModelConfig& m = model::CurrentModel();
  if (channel < 0 || channel >= OutputCount()) return;
  const float old = profile_.outChannels[channel].delay;
  bool send_now = edit_.delay.Touch();
  if (!send_now && edit_.controls) {
    const std::string slider = Name("slider_ch_delay_%d", channel);
    send_now = edit_.controls->Has(slider) && !edit_.controls->Slider(slider).captured;
  }
  if (!send_now) {
    edit_.delay.index = channel;
    // The partner is kept with the channel, so the tick reaches it even when
    // another channel is made current meanwhile.
    edit_.delay_partner = GetLinkedPartnerChannel(profile_.currOutChannel);
  }
  ApplyChDelay(channel, ms, send_now);
  if (edit_.controls) FocusEdit(Name("edit_ch_delay_%d", channel));
  const float now = profile_.outChannels[channel].delay;
  const float diff = now - old;
  if (diff == 0) return;
  if (m.mLINK_SEL_CH_DELAY) {
    const int group = DelayGroup(channel);
    if (group > 0) {
      const int partner = GetLinkedPartnerChannel(profile_.currOutChannel);
      for (int i = 0; i < OutputCount(); ++i) {
        if (i == channel || (edit_.partner_valid && i == partner) || DelayGroup(i) != group)
          continue;
        ApplyChDelay(i, m.mLINK_CH_DELAY_WITH_DELTA ? profile_.outChannels[i].delay + diff : now,
                     send_now);
      }
    }
  }
  if (m.mLINK_LR_CH_DELAY) {
    const int partner = GetLinkedPartnerChannel(profile_.currOutChannel);
    if (edit_.partner_valid && partner >= 0 && partner < OutputCount()) {
      ApplyChDelay(partner,
                   m.mLINK_CH_DELAY_WITH_DELTA ? profile_.outChannels[partner].delay + diff : now,
                   send_now);
    }
  }
}

void EqualizerManager::ApplyChDelay(int channel, float delay_ms, bool send) {
  if (channel < 0 || channel >= OutputCount()) return;
  const int unit = DelayUnit();
  const float ms = DelayAfterLimits(delay_ms);
  profile_.outChannels[channel].delay = ms;
  if (EditControls* c = edit_.controls) {
    c->SetText(Name("edit_ch_delay_%d", channel), ChannelDelayText(unit, ms));
    c->SetSliderValue(Name("slider_ch_delay_%d", channel),
                      static_cast<int>(std::lround(ms * 1000.0f)));
  }
  RefreshSpeakerImage(channel);
  if (send) SendChDelay(channel, ms, true);
}

// The throttled channel, its group and the partner remembered with it.
void EqualizerManager::FlushCachedDelay() {
  const int ch = edit_.delay.index;
  if (ch < 0 || ch >= OutputCount()) return;
  device::DeviceLog("CACHE_DELAY_TIMER index %d\n", ch);
  SendChDelay(ch, profile_.outChannels[ch].delay, true);
  const int partner = edit_.delay_partner;
  const int group = DelayGroup(ch);
  for (int i = 0; group > 0 && i < OutputCount(); ++i) {
    if (i == ch || i == partner || DelayGroup(i) != group) continue;
    SendChDelay(i, profile_.outChannels[i].delay, true);
  }
  if (partner >= 0 && partner < OutputCount() && partner != ch)
    SendChDelay(partner, profile_.outChannels[partner].delay, true);
  edit_.delay.index = -1;
  edit_.delay_partner = -1;
}

std::string EqualizerManager::ChDelayFieldText(float delay_ms) const {
  return ChannelDelayText(DelayUnit(), delay_ms);
}

void EqualizerManager::SetChUnit() {
  device::DeviceLog("on eq comb_ch_unit valuechanged\n");
  if (!edit_.controls) return;
  for (int ch = 0; ch < OutputCount(); ++ch)
    edit_.controls->SetText(Name("edit_ch_delay_%d", ch),
                            ChDelayFieldText(profile_.outChannels[ch].delay));
  for (int ch = 0; ch < OutputCount(); ++ch) RefreshSpeakerImage(ch);
  // The speaker delays are bare numbers; the caption beside them names the unit.
  edit_.controls->SetText("spk_delay_unit", model::UnitSymbol(model::DelayUnit(DelayUnit())));
}

// Each control is set once to where it ends up, so the slider a drag holds
// is never hidden and shown again under the hand.
namespace {
void ShowDelaySliderOf(EditControls& c, int channel, bool shown) {
  c.SetVisible(Name("slider_ch_delay_%d", channel), shown);
  c.SetVisible(Name("container_ch_delay_%d", channel), shown);
  c.SetVisible(Name("control_empty_%d", channel), !shown);
  if (!model::CurrentModel().mENABLE_INPUT_MIXER)
    c.SetVisible(Name("input_456_%d", channel), !shown);
}
}  // namespace

void EqualizerManager::ShowChDelaySlider(int channel) {
  EditControls* c = edit_.controls;
  if (!c || model::CurrentModel().mENABLE_VERTICAL_SLIDER) return;
  if (channel < 0 || channel >= OutputCount()) return HideChDelaySliders();
  for (int i = 0; i < OutputCount(); ++i) ShowDelaySliderOf(*c, i, i == channel);
}

void EqualizerManager::HideChDelaySliders() {
  EditControls* c = edit_.controls;
  if (!c || model::CurrentModel().mENABLE_VERTICAL_SLIDER) return;
  for (int i = 0; i < OutputCount(); ++i) ShowDelaySliderOf(*c, i, false);
}

void EqualizerManager::SetDelayLinkGroup(int channel, int group) {
  SetChDelayLink(channel, group);
  if (IsPairBridged(channel)) SetChDelayLink(channel ^ 1, group);
}

void EqualizerManager::SetChDelayLink(int channel, int group) {
  if (channel < 0 || channel >= OutputCount()) return;
  group = std::clamp(group, 0, 6);
  if (edit_.controls)
    edit_.controls->SetBkColor(Name("delay_link_%d", channel), kGroupColors[group]);
  device::DeviceLog("channel %d dealy link seleted %d\n", channel, group);
  profile_.delayLinkGroup[channel] = group;
  UpdateResetLinkButton();
  SetCurChannelChange(channel);
}

}  // namespace velmox::control
