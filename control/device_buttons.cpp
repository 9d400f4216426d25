// The device buttons of the main page: amplifier, remote outputs, speaker
// impedance, noise gate and noise switch.
#include <cstdio>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {
namespace {

// One two-state button: its control, the texts of its two states, the name
// its setter logs under (none: not logged) and the Profile field that keeps
// its state (none: the state is not kept by the button).
struct TwoStateButton {
  const char* name;
  const char* on_text;
  const char* off_text;
  const char* log_name;
  std::int32_t model::Profile::*field;
};

constexpr TwoStateButton kAmp{"btn_amp_onoff", "${amp_on}", "${amp_off}", nullptr,
                              &model::Profile::ampOn};
constexpr TwoStateButton kRemOut1{"btn_rem_out1_onoff", "${rem_out1_on}", "${rem_out1_off}",
                                  "SetRemOut1OnOffButton", &model::Profile::remOut1On};
constexpr TwoStateButton kRemOut2{"btn_rem_out2_onoff", "${rem_out2_on}", "${rem_out2_off}",
                                  "SetRemOut2OnOffButton", &model::Profile::remOut2On};
constexpr TwoStateButton kSpkOhm{"btn_2ohm_spk", "${btn_2ohm_spk}", "${btn_4ohm_spk}",
                                 "SetSpkOhmButton", &model::Profile::spkOhm};
constexpr TwoStateButton kSpkOhm13{"btn_2ohm_spk_13", "${btn_2ohm_spk_13}", "${btn_4ohm_spk_13}",
                                   "SetSpkOhmButton13", &model::Profile::spkOhm13};
constexpr TwoStateButton kSpkOhm21{"btn_2ohm_spk_21", "${btn_2ohm_spk_21}", "${btn_4ohm_spk_21}",
                                   "SetSpkOhmButton21", &model::Profile::spkOhm21};
// The noise gate's state is stored by its click only.
constexpr TwoStateButton kNoiseGate{"btn_noise_gate", "${btn_noise_gate_on}",
                                    "${btn_noise_gate_off}", "SetNoiseGateButton", nullptr};

// Shows a two-state button. The field keeps the state whether or not the
// skin has the button, so the Profile (and scene files) agree with the unit.
void ShowButton(EditControls* c, model::Profile& profile, const TwoStateButton& b, bool on) {
  if (b.log_name) device::DeviceLog("%s : %d\n", b.log_name, on ? 1 : 0);
  if (b.field) profile.*b.field = on ? 1 : 0;
  if (!c || !c->Has(b.name)) return;
  c->SetText(b.name, on ? b.on_text : b.off_text);
  c->SetSelected(b.name, on);
}

// The state a click asks for: the opposite of the button's selection; a
// missing button gives on.
bool Toggled(EditControls* c, const TwoStateButton& b) {
  return !(c && c->Has(b.name) && c->IsSelected(b.name));
}

// A click: the button shows (and the Profile keeps) the other state.
bool Flip(EditControls* c, model::Profile& profile, const TwoStateButton& b) {
  const bool on = Toggled(c, b);
  ShowButton(c, profile, b, on);
  return on;
}

}  // namespace

void EqualizerManager::SetAmpOnOffButton(bool on) {
  ShowButton(edit_.controls, profile_, kAmp, on);
}
void EqualizerManager::OnAmpOnOffButton() {
  const bool on = Flip(edit_.controls, profile_, kAmp);
  if (edit_.device) edit_.device->Amp_Mute_Ctrl(on ? 0 : 1);
}

void EqualizerManager::SetRemOut1OnOffButton(bool on) {
  ShowButton(edit_.controls, profile_, kRemOut1, on);
}
void EqualizerManager::SetRemOut2OnOffButton(bool on) {
  ShowButton(edit_.controls, profile_, kRemOut2, on);
}
// Both outputs go out in one command; the other output's stored state is
// sent (a missing button has no selection to read).
void EqualizerManager::OnRemOut1Button() {
  Flip(edit_.controls, profile_, kRemOut1);
  if (edit_.device) edit_.device->Rem_Out_Ctrl(profile_.remOut1On != 0, profile_.remOut2On != 0);
}
void EqualizerManager::OnRemOut2Button() {
  Flip(edit_.controls, profile_, kRemOut2);
  if (edit_.device) edit_.device->Rem_Out_Ctrl(profile_.remOut1On != 0, profile_.remOut2On != 0);
}

void EqualizerManager::SetSpkOhmButton(bool on) {
  ShowButton(edit_.controls, profile_, kSpkOhm, on);
}
void EqualizerManager::SetSpkOhmButton13(bool on) {
  ShowButton(edit_.controls, profile_, kSpkOhm13, on);
}
void EqualizerManager::SetSpkOhmButton21(bool on) {
  ShowButton(edit_.controls, profile_, kSpkOhm21, on);
}
void EqualizerManager::OnSpkOhmButton() {
  Flip(edit_.controls, profile_, kSpkOhm);
  if (edit_.device) edit_.device->Spk_Ohm_Ctrl(profile_.spkOhm != 0);
}
// Both impedances go out in one command, as the remote outputs do.
void EqualizerManager::OnSpkOhm13Button() {
  Flip(edit_.controls, profile_, kSpkOhm13);
  if (edit_.device) edit_.device->Spk_Ohm13_21_Ctrl(profile_.spkOhm13 != 0, profile_.spkOhm21 != 0);
}
void EqualizerManager::OnSpkOhm21Button() {
  Flip(edit_.controls, profile_, kSpkOhm21);
  if (edit_.device) edit_.device->Spk_Ohm13_21_Ctrl(profile_.spkOhm13 != 0, profile_.spkOhm21 != 0);
}

void EqualizerManager::SetNoiseGateButton(bool on) {
  ShowButton(edit_.controls, profile_, kNoiseGate, on);
}
void EqualizerManager::OnNoiseGateButton() {
  const bool on = Flip(edit_.controls, profile_, kNoiseGate);
  profile_.noiseGate = on ? 1 : 0;
  if (edit_.device) edit_.device->Noise_Gate_Ctrl(on ? 1 : 0);
}

void EqualizerManager::SetNoiseOpenButton(bool open) {
  EditControls* c = edit_.controls;
  if (!c || !c->Has("option_noise")) return;
  c->SetText("option_noise", open ? "${noise_open}" : "${noise_close}");
  c->SetSelected("option_noise", open);
  if (edit_.device) edit_.device->Input_Ch_Threshold_Ctrl(open ? -60 : -100);
}

}  // namespace velmox::control
