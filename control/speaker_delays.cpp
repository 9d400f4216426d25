// Speaker delays and pictures: the delay of a speaker position (an output
// type) edited next to its picture, the arrow buttons that step the current
// channel's speaker, the picture of each position and the delay propagation
// the speaker and channel edits share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "control/value_text.h"
#include "device/device_log.h"
#include "model/conversions.h"
#include "model/delay_resolution.h"
#include "model/model_config.h"
#include "model/output_types.h"

namespace velmox::control {
namespace {

constexpr int kSpeakerCount = 32;
constexpr float kSpeakerStepMs = 0.021f;

// Picture prefixes by speaker group (none, left tweeter, left other, right
// tweeter, right other, center tweeter, center other, subwoofer).
constexpr const char* kSpeakerPrefixes[8] = {
    "speaker_no_pic",    "speaker_left_hi",   "speaker_left_all",   "speaker_right_hi",
    "speaker_right_all", "speaker_center_hi", "speaker_center_all", "speaker_sub"};

bool IsLengthUnit(int unit) {
  return unit == 1 || unit == 2;
}

float UnitMaximum(int unit) {
  const model::ModelConfig& m = model::CurrentModel();
  return unit == 1 ? m.mMAX_DELAY_CM : m.mMAX_DELAY_INCH;
}

// The text of a speaker delay: whole centimetres or inches, or milliseconds
// with three decimals.
std::string SpeakerDelayText(int unit, float ms) {
  const float max_ms = model::CurrentModel().mMAX_DELAY_MS;
  if (!IsLengthUnit(unit)) return model::DelayMsDigits(ms);
  const double value = max_ms > 0 ? static_cast<double>(ms) * UnitMaximum(unit) / max_ms : 0.0;
  return Name("%d", static_cast<int>(std::lround(value)));
}

// A speaker's delay as the channel holds it: in range, at the unit's
// resolution.
float HeldSpeakerDelay(float ms) {
  const float max_ms = std::max(model::CurrentModel().mMAX_DELAY_MS, 0.0f);
  return model::DelayOnWire(std::clamp(ms, 0.0f, max_ms));
}

std::string FormatText(const char* format, const char* prefix, int channel) {
  char text[96];
  std::snprintf(text, sizeof text, format, prefix, channel);
  return text;
}

}  // namespace

int EqualizerManager::SpeakerChannel(int type) const {
  if (type <= 0) return -1;
  for (int i = 0; i < OutputCount(); ++i)
    if (profile_.outputs[i] == type) return i;
  return -1;
}

void EqualizerManager::SetSpeakerDelayText(int slot, int channel) {
  EditControls* c = edit_.controls;
  if (!c || slot < 0 || slot >= kSpeakerCount) return;
  const std::string edit = Name("spk_delay_%d", slot + 1);
  const std::string box = Name("spk_con_%d", slot + 1);
  if (channel < 0 || channel >= OutputCount()) {
    c->SetVisible(edit, false);
    c->SetVisible(box, false);
    return;
  }
  c->SetText(edit, SpeakerDelayText(DelayUnit(), profile_.outChannels[channel].delay));
  c->SetVisible(edit, true);
  c->SetVisible(box, true);
}

std::optional<EqualizerManager::TypedSpeakerDelay> EqualizerManager::ReadSpeakerDelay(
    std::string_view text) const {
  const model::ModelConfig& m = model::CurrentModel();
  const int unit = DelayUnit();
  const std::optional<double> typed =
      TypedEditValue(text, model::UnitSymbol(model::DelayUnit(unit)));
  if (!typed) return std::nullopt;
  TypedSpeakerDelay delay;
  delay.typed = static_cast<float>(*typed);
  if (IsLengthUnit(unit)) {
    const float max_unit = std::max(UnitMaximum(unit), 0.0f);
    const long units = std::lround(std::clamp(delay.typed, 0.0f, max_unit));
    delay.ms = max_unit > 0 ? static_cast<float>(units) * m.mMAX_DELAY_MS / max_unit : 0.0f;
  } else {
    delay.ms = std::clamp(delay.typed, 0.0f, std::max(m.mMAX_DELAY_MS, 0.0f));
  }
  return delay;
}

// A speaker's delay typed in the unit the page shows, in ms held to the
// range.
ValueEditRule EqualizerManager::SpeakerDelayRule() const {
  return {[this](std::string_view text) -> std::optional<double> {
            const std::optional<TypedSpeakerDelay> delay = ReadSpeakerDelay(text);
            if (!delay) return std::nullopt;
            return delay->ms;
          },
          [](double ms) { return static_cast<double>(HeldSpeakerDelay(static_cast<float>(ms))); },
          [this](double ms) { return SpeakerDelayText(DelayUnit(), static_cast<float>(ms)); }};
}

// The speaker edit and the arrow steps store the delay as they computed it,
// held in range and to whole microseconds as the unit holds it, show it on
// the channel's own delay controls, carry the change on and send it at once.
void EqualizerManager::SetSpeakerDelayEdit(int speaker) {
  EditControls* c = edit_.controls;
  const std::string edit = Name("spk_delay_%d", speaker);
  if (!c || !c->Has(edit)) return;
  const int ch = SpeakerChannel(speaker);
  if (ch < 0) return;
  const std::optional<TypedSpeakerDelay> delay = ReadSpeakerDelay(c->Text(edit));
  const ValueEditOutcome typed =
      SpeakerDelayRule().Commit(c->Text(edit), profile_.outChannels[ch].delay);
  if (typed.Refused()) {
    // No value: nothing is sent and the edit shows the delay held.
    device::DeviceLog("speaker %d channel %d delay edit: no value, kept\n", speaker, ch);
  } else {
    device::DeviceLog("speaker %d channel %d delay edit value %.3f\n", speaker, ch,
                      static_cast<double>(delay->typed));
  }
  c->SetText(edit, typed.shown);
  FocusEdit(edit);
  // Enter (or, where it commits, the focus leaving) on the delay the edit
  // already shows sends nothing.
  if (typed.Sends()) CommitSpeakerDelay(ch, static_cast<float>(typed.value));
}

void EqualizerManager::CommitSpeakerDelay(int ch, float ms) {
  const model::ModelConfig& m = model::CurrentModel();
  ms = HeldSpeakerDelay(ms);
  const float old = profile_.outChannels[ch].delay;
  profile_.outChannels[ch].delay = ms;
  if (EditControls* c = edit_.controls) {
    c->SetText(Name("edit_ch_delay_%d", ch), ChannelDelayText(DelayUnit(), ms));
    c->SetSliderValue(Name("slider_ch_delay_%d", ch), static_cast<int>(std::lround(ms * 1000.0f)));
  }
  const float diff = ms - old;
  if (diff != 0) {
    if (m.mLINK_SEL_CH_DELAY) LinkChDelayToGroup(ch, ms, diff, true);
    if (m.mLINK_LR_CH_DELAY) LinkChDelayToPartner(ch, ms, diff, true);
  }
  SendChDelay(ch, ms, true);
}

void EqualizerManager::SetSpeakerDelayUp(int speaker, bool up) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  const std::string edit = Name("spk_delay_%d", speaker);
  if (!c || !c->Has(edit)) return;
  const int ch = SpeakerChannel(speaker);
  if (ch < 0) return;
  if (StepTypedValue(
          edit, SpeakerDelayRule(),
          [up](double ms) { return ms + (up ? kSpeakerStepMs : -kSpeakerStepMs); },
          [this, speaker] { SetSpeakerDelayEdit(speaker); }))
    return;
  const float old = profile_.outChannels[ch].delay;
  const float ms = std::clamp(old + (up ? kSpeakerStepMs : -kSpeakerStepMs), 0.0f,
                              std::max(m.mMAX_DELAY_MS, 0.0f));
  device::DeviceLog("speaker %d channel %d delay edit value %.3f\n", speaker, ch,
                    static_cast<double>(ms));
  c->SetText(edit, SpeakerDelayText(DelayUnit(), ms));
  CommitSpeakerDelay(ch, ms);
}

void EqualizerManager::SetCurrentSpeakerDelayUp(bool up) {
  const int ch = profile_.currOutChannel;
  if (ch < 0 || ch >= OutputCount()) return;
  const int type = profile_.outputs[ch];
  if (type <= 0) return;
  SetSpeakerDelayUp(type, up);
}

void EqualizerManager::OnSpeakerDelayFocus(int speaker) {
  const int ch = SpeakerChannel(speaker);
  if (ch >= 0) SelectChFocus(ch);
  if (edit_.controls) edit_.controls->FocusAndSelectAll(Name("spk_delay_%d", speaker));
}

void EqualizerManager::SetSpeakerFocus(int speaker) {
  device::DeviceLog("on %s index %d\n",
                    static_cast<const char*>("EqualizerManager::SetSpeakerFocus"), speaker);
  EditControls* c = edit_.controls;
  if (speaker < 1 || !c) return;
  c->SetSelected(Name("speaker_%d", speaker), true);
  for (int i = 0; i < OutputCount(); ++i)
    if (profile_.outputs[i] == speaker) c->Activate(Name("ch_enable_%d", i));
}

void EqualizerManager::RefreshSpeakerImage(int channel) {
  if (channel < 0 || channel >= OutputCount()) return;
  const int type = profile_.outputs[channel];
  if (type <= 0 || type > kSpeakerCount) return;
  SetSpeakerDelayText(type - 1, channel);
  EditControls* c = edit_.controls;
  const std::string speaker = Name("speaker_%d", type);
  if (!c || !c->Has(speaker)) return;
  c->SetVisible(speaker, true);
  SetSpeakerButtonImages(speaker, type, channel);
}

void EqualizerManager::RefreshSpeakerRow() {
  EditControls* c = edit_.controls;
  if (!c) return;
  for (int slot = 0; slot < kSpeakerCount; ++slot) {
    SetSpeakerDelayText(slot, -1);
    c->SetVisible(Name("speaker_%d", slot + 1), false);
  }
  for (int ch = 0; ch < OutputCount(); ++ch) RefreshSpeakerImage(ch);
}

// With per-channel pictures the skin holds one picture set per speaker group
// and channel; otherwise each speaker button keeps the pictures its layout
// gave it.
void EqualizerManager::SetSpeakerButtonImages(std::string_view control, int type, int channel) {
  if (!model::CurrentModel().mNEED_PER_CH_SPK_PIC || !edit_.controls) return;
  const int group = std::clamp(model::GetOutputTypeGroup(type), 0, 7);
  const char* prefix = kSpeakerPrefixes[group];
  edit_.controls->SetButtonImages(control, FormatText("%s_%d.png", prefix, channel),
                                  FormatText("%s_focus_%d.png", prefix, channel),
                                  FormatText("%s_selected_%d.png", prefix, channel));
}

// The partner is the current channel's; a partner that is the edited channel
// itself is left alone (it has its value already).
void EqualizerManager::LinkChDelayToGroup(int channel, float ms, float diff, bool send) {
  const int group = DelayGroup(channel);
  if (group <= 0) return;
  const int partner = GetLinkedPartnerChannel(profile_.currOutChannel);
  const bool delta = model::CurrentModel().mLINK_CH_DELAY_WITH_DELTA;
  for (int i = 0; i < OutputCount(); ++i) {
    if (i == channel || (edit_.partner_valid && i == partner) || DelayGroup(i) != group) continue;
    ApplyChDelay(i, delta ? profile_.outChannels[i].delay + diff : ms, send);
  }
}

void EqualizerManager::LinkChDelayToPartner(int channel, float ms, float diff, bool send) {
  const int partner = GetLinkedPartnerChannel(profile_.currOutChannel);
  if (!edit_.partner_valid || partner < 0 || partner >= OutputCount() || partner == channel) return;
  const bool delta = model::CurrentModel().mLINK_CH_DELAY_WITH_DELTA;
  ApplyChDelay(partner, delta ? profile_.outChannels[partner].delay + diff : ms, send);
}

}  // namespace velmox::control
