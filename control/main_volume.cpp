// Main volume, main mute and the ACC level.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "control/profile_sender.h"
#include "control/value_text.h"
#include "device/device_log.h"
#include "model/model_config.h"
#include "model/typed_value.h"

namespace velmox::control {

// Turns slider moves, step buttons and typed text for the main volume and the ACC level into one
// decided value each. Every entry point brings its input into range and hands it to
// SetMainVolumeRelatedAfterDecidedValue or SetAccRelatedAfterDecidedValue, which store it in
// profile_, send it to the device and rewrite the edit. Volume slider moves may be stored without
// being sent; edit_.main_volume then holds them as pending. A volume change can also lift the main
// mute.
void EqualizerManager::SetMainVolumeSlider() {
  EditControls* c = edit_.controls;
  if (!c || !c->Has("slider_main_volume")) return;
  const SliderState s = c->Slider("slider_main_volume");
  const float v = static_cast<float>(s.value);
  device::DeviceLog("SetMainVolumeSlider %g\n", v);
  // A move that rounds to the volume already held is ignored, unless an earlier step is still
  // pending and has to go out.
  if (std::lround(v) != profile_.mainVolume || edit_.main_volume.pending()) {
    // Touch() stands first so that it runs on every accepted move; with the operands swapped,
    // short-circuiting would skip it for a slider that is not captured. A slider that is not
    // captured sends in any case.
    const bool send = edit_.main_volume.Touch() || !s.captured;
    SetMainVolumeRelatedAfterDecidedValue(v, send);
  }
}

// Tries the text in the edit first: StepTypedValue adds or subtracts 1 and commits through
// SetMainVolumeEdit. The slider is stepped only when that reports false, so one press never moves
// the volume twice.
void EqualizerManager::SetMainVolumeUp(bool up) {
  device::DeviceLog("SetMainVolumeUp %d \n", up ? 1 : 0);
  if (StepTypedValue(
          "edit_main_volume", MainVolumeRule(), [up](double v) { return v + (up ? 1 : -1); },
          [this] { SetMainVolumeEdit(); }))
    return;
  if (SliderStep("slider_main_volume", up, 1)) SetMainVolumeSlider();
}

// The volume as the slider holds it: whole steps within its range.
ValueEditRule EqualizerManager::MainVolumeRule() const {
  return {[this](std::string_view text) -> std::optional<double> {
            // The off word stands for the slider's minimum and is tested before the text is read
            // as a number of decibels.
            if (text == OffText()) return model::CurrentModel().mMAIN_VOLUME_SLIDER_MIN;
            return TypedEditValue(text, model::Unit::kDecibel);
          },
          [this](double v) {
            const auto [lo, hi] = SliderRange("slider_main_volume");
            // With a range of -60 to 0, an entry of 5 is held as 0. std::clamp needs lo no greater
            // than hi, so SliderRange has to give an ordered pair.
            return std::clamp(HeldWhole(v), lo, hi);
          },
          [this](double v) { return MainVolumeFieldText(v); }};
}

void EqualizerManager::SetMainVolumeEdit() {
  EditControls* c = edit_.controls;
  if (!c) return;
  device::DeviceLog("SetMainVolumeEdit %s\n", c->Text("edit_main_volume"));
  // Commit weighs the text against the volume held and yields one of three outcomes: refused,
  // unchanged or to be sent.
  const ValueEditOutcome typed = MainVolumeRule().Commit(c->Text("edit_main_volume"),
                                                         static_cast<double>(profile_.mainVolume));
  if (typed.Refused()) {
    // No value: nothing is sent and the edit shows the volume held.
    device::DeviceLog("SetMainVolumeEdit: no value, kept %d\n", profile_.mainVolume);
    c->SetText("edit_main_volume", typed.shown);
    FocusEdit("edit_main_volume");
    return;
  }
  const float v = static_cast<float>(typed.value);
  // The slider follows the entry before it is known whether anything is sent, so slider and edit
  // agree on both paths below.
  SetSliderValue("slider_main_volume", v);
  // Enter commits, and so does the focus leaving the edit afterwards: the
  // unit hears the value once, when it differs from what it holds.
  if (!typed.Sends() && !edit_.main_volume.pending()) {
    c->SetText("edit_main_volume", typed.shown);
    return;
  }
  // The value entered supersedes a slider step still waiting for its tick:
  // this is the send, and the tick has nothing left to send.
  edit_.main_volume.Reset();
  SetMainVolumeRelatedAfterDecidedValue(v, true);
}

// Last step of both volume paths. The profile takes the rounded value even when send is false,
// which is how a slider drag can run ahead of the device; the device gets the value through
// DeviceMainVolume.
void EqualizerManager::SetMainVolumeRelatedAfterDecidedValue(float value, bool send) {
  const model::ModelConfig& m = model::CurrentModel();
  EditControls* c = edit_.controls;
  device::DeviceLog("SetMainVolumeRelatedAfterDecidedValue %g\n", value);
  profile_.mainVolume = static_cast<std::int32_t>(std::lround(value));
  if (send && edit_.device) edit_.device->Main_Volume_Ctrl(DeviceMainVolume(value));
  if (c) {
    c->SetText("edit_main_volume", MainVolumeFieldText(value));
    // While the slider is captured the focus stays where it is, so a drag in progress is not
    // disturbed.
    if (!c->Slider("slider_main_volume").captured) FocusEdit("edit_main_volume");
  }
  // Changing the volume while muted unmutes, unless the model opts out. The unmute goes out even
  // when the volume itself is held back, and after the volume when both are sent.
  if (!m.mNO_MUTE_ON_MAIN_VOL && profile_.mainVolumeMute == 1) SetMainMute(false, true);
}

// The control has already changed when this runs, so its state is read and passed on to profile
// and device, not written back.
void EqualizerManager::OnMainMuteOption() {
  if (!edit_.controls) return;
  const bool mute = edit_.controls->IsSelected("main_mute");
  device::DeviceLog("set main mute to %d\n", mute ? 1 : 0);
  profile_.mainVolumeMute = mute ? 1 : 0;
  if (edit_.device) edit_.device->Mute_Ctrl(mute ? 1 : 0);
}

// The opposite direction to OnMainMuteOption: the caller decides the state and the control
// follows. With send false the device is not told.
void EqualizerManager::SetMainMute(bool mute, bool send) {
  if (edit_.controls) edit_.controls->SetSelected("main_mute", mute);
  device::DeviceLog("set main mute to %d\n", mute ? 1 : 0);
  profile_.mainVolumeMute = mute ? 1 : 0;
  if (send && edit_.device) edit_.device->Mute_Ctrl(mute ? 1 : 0);
}

void EqualizerManager::SetAccSlider() {
  EditControls* c = edit_.controls;
  if (!c || !c->Has("slider_acc")) return;
  const int a = c->Slider("slider_acc").value;
  device::DeviceLog("SetAccSlider %g\n", static_cast<double>(a));
  // The ACC path has no pending state and no test for an unchanged value: each slider call stores
  // and sends.
  SetAccRelatedAfterDecidedValue(a);
}

void EqualizerManager::SetAccUp(bool up) {
  if (!edit_.controls || !edit_.controls->Has("slider_acc")) return;
  device::DeviceLog("SetAccUp %d \n", up ? 1 : 0);
  if (StepTypedValue(
          "edit_acc", AccRule(), [up](double v) { return v + (up ? 1 : -1); },
          [this] { SetAccEdit(); }))
    return;
  if (SliderStep("slider_acc", up, 1)) SetAccSlider();
}

// The level as the slider holds it: whole steps (a fraction typed at the
// nearest), within its range.
ValueEditRule EqualizerManager::AccRule() const {
  return {[this](std::string_view text) -> std::optional<double> {
            const EditControls* c = edit_.controls;
            // Off means the slider's own minimum here, not a model constant. Without the slider
            // the word falls through to the number parser.
            if (text == OffText() && c && c->Has("slider_acc")) return c->Slider("slider_acc").min;
            return TypedEditValue(text, model::Unit::kNone);
          },
          [this](double v) {
            const auto [lo, hi] = SliderRange("slider_acc");
            return std::clamp(HeldWhole(v), lo, hi);
          },
          [this](double v) { return AccFieldText(static_cast<int>(v)); }};
}

// A text that is no value is refused (the edit shows the level held); the
// slider's range bounds a value, and the level held is not sent again.
void EqualizerManager::SetAccEdit() {
  EditControls* c = edit_.controls;
  if (!c || !c->Has("edit_acc")) return;
  device::DeviceLog("SetAccEdit %s\n", c->Text("edit_acc"));
  const ValueEditOutcome typed =
      AccRule().Commit(c->Text("edit_acc"), static_cast<double>(profile_.acc));
  if (typed.Refused()) device::DeviceLog("SetAccEdit: no value, kept %d\n", profile_.acc);
  if (!typed.Sends()) {
    c->SetText("edit_acc", typed.shown);
    FocusEdit("edit_acc");
    return;
  }
  const int a = static_cast<int>(typed.value);
  // The slider is moved to the accepted level first, since the call below updates just the
  // profile, the device and the edit.
  SetSliderValue("slider_acc", static_cast<float>(a));
  SetAccRelatedAfterDecidedValue(a);
}

void EqualizerManager::SetAccRelatedAfterDecidedValue(int value) {
  EditControls* c = edit_.controls;
  device::DeviceLog("SetAccRelatedAfterDecidedValue %d\n", value);
  profile_.acc = value;
  if (edit_.device) edit_.device->Set_Acc(value);
  if (c && c->Has("edit_acc")) {
    c->SetText("edit_acc", AccFieldText(value));
    if (!c->Slider("slider_acc").captured) FocusEdit("edit_acc");
  }
}

std::string EqualizerManager::MainVolumeFieldText(double volume) const {
  return MainVolumeText(volume, OffText());
}

std::string EqualizerManager::AccFieldText(int value) const {
  const EditControls* c = edit_.controls;
  // Without an ACC slider 0 stands in as the minimum handed to AccText.
  const int minimum = c && c->Has("slider_acc") ? c->Slider("slider_acc").min : 0;
  return AccText(value, minimum, OffText());
}

// Both the parsing rules and the field texts take the word from here, so an off shown in an edit
// is recognised when it is committed again. Without controls the untranslated key is returned.
std::string EqualizerManager::OffText() const {
  return edit_.controls ? edit_.controls->LanguageText("${off}") : std::string("${off}");
}

}  // namespace velmox::control
