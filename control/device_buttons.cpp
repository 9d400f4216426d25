// The device buttons of the main page: amplifier, remote outputs, speaker
// impedance, noise gate and noise switch.
#include <cstdio>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {
namespace {
// Shows a two-state button. The field keeps the state whether or not the
// skin has the button, so the Profile (and scene files) agree with the unit.
void ShowButton(EditControls* c, const char* name, bool on, const char* on_text,
                const char* off_text, std::int32_t& field) {
  field = on ? 1 : 0;
  if (!c || !c->Has(name)) return;
  c->SetText(name, on ? on_text : off_text);
  c->SetSelected(name, on);
}
// The state a click asks for: the opposite of the button's selection; a
// missing button gives on.
bool Toggled(EditControls* c, const char* name) {
  return !(c && c->Has(name) && c->IsSelected(name));
}
}  // namespace

void EqualizerManager::SetAmpOnOffButton(bool on) {
  ShowButton(edit_.controls, "btn_amp_onoff", on, "${amp_on}", "${amp_off}", profile_.ampOn);
}
void EqualizerManager::OnAmpOnOffButton() {
  const bool on = Toggled(edit_.controls, "btn_amp_onoff");
  SetAmpOnOffButton(on);
  if (edit_.device) edit_.device->Amp_Mute_Ctrl(on ? 0 : 1);
}

void EqualizerManager::SetRemOut1OnOffButton(bool on) {
  device::DeviceLog("SetRemOut1OnOffButton : %d\n", on ? 1 : 0);
  ShowButton(edit_.controls, "btn_rem_out1_onoff", on, "${rem_out1_on}", "${rem_out1_off}",
             profile_.remOut1On);
}
void EqualizerManager::SetRemOut2OnOffButton(bool on) {
  device::DeviceLog("SetRemOut2OnOffButton : %d\n", on ? 1 : 0);
  ShowButton(edit_.controls, "btn_rem_out2_onoff", on, "${rem_out2_on}", "${rem_out2_off}",
             profile_.remOut2On);
}
// Both outputs go out in one command; the other output's stored state is
// sent (a missing button has no selection to read).
void EqualizerManager::OnRemOut1Button() {
  SetRemOut1OnOffButton(Toggled(edit_.controls, "btn_rem_out1_onoff"));
  if (edit_.device) edit_.device->Rem_Out_Ctrl(profile_.remOut1On != 0, profile_.remOut2On != 0);
}
void EqualizerManager::OnRemOut2Button() {
  SetRemOut2OnOffButton(Toggled(edit_.controls, "btn_rem_out2_onoff"));
  if (edit_.device) edit_.device->Rem_Out_Ctrl(profile_.remOut1On != 0, profile_.remOut2On != 0);
}

void EqualizerManager::SetSpkOhmButton(bool on) {
  device::DeviceLog("SetSpkOhmButton : %d\n", on ? 1 : 0);
  ShowButton(edit_.controls, "btn_2ohm_spk", on, "${btn_2ohm_spk}", "${btn_4ohm_spk}",
             profile_.spkOhm);
}
void EqualizerManager::SetSpkOhmButton13(bool on) {
  device::DeviceLog("SetSpkOhmButton13 : %d\n", on ? 1 : 0);
  ShowButton(edit_.controls, "btn_2ohm_spk_13", on, "${btn_2ohm_spk_13}", "${btn_4ohm_spk_13}",
             profile_.spkOhm13);
}
void EqualizerManager::SetSpkOhmButton21(bool on) {
  device::DeviceLog("SetSpkOhmButton21 : %d\n", on ? 1 : 0);
  ShowButton(edit_.controls, "btn_2ohm_spk_21", on, "${btn_2ohm_spk_21}", "${btn_4ohm_spk_21}",
             profile_.spkOhm21);
}
void EqualizerManager::OnSpkOhmButton() {
  SetSpkOhmButton(Toggled(edit_.controls, "btn_2ohm_spk"));
  if (edit_.device) edit_.device->Spk_Ohm_Ctrl(profile_.spkOhm != 0);
}
void EqualizerManager::OnSpkOhm13Button() {
  SetSpkOhmButton13(Toggled(edit_.controls, "btn_2ohm_spk_13"));
  if (edit_.device) edit_.device->Spk_Ohm13_21_Ctrl(profile_.spkOhm13 != 0, profile_.spkOhm21 != 0);
}
void EqualizerManager::OnSpkOhm21Button() {
  SetSpkOhmButton21(Toggled(edit_.controls, "btn_2ohm_spk_21"));
  if (edit_.device) edit_.device->Spk_Ohm13_21_Ctrl(profile_.spkOhm13 != 0, profile_.spkOhm21 != 0);
}

void EqualizerManager::SetNoiseGateButton(bool on) {
  device::DeviceLog("SetNoiseGateButton : %d\n", on ? 1 : 0);
  std::int32_t shown = profile_.noiseGate;
  ShowButton(edit_.controls, "btn_noise_gate", on, "${btn_noise_gate_on}", "${btn_noise_gate_off}",
             shown);
}
void EqualizerManager::OnNoiseGateButton() {
  const bool on = Toggled(edit_.controls, "btn_noise_gate");
  SetNoiseGateButton(on);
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
