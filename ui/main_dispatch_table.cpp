// The dispatch rows of the main page.
#include "ui/main_dispatch_table.h"

#include <array>

#include "kit/text_util.h"

namespace velmox::ui {
namespace {

enum class Match { kEquals, kPrefix, kEqualsIgnoreCase };
using Gate = bool (*)(const model::ModelConfig&);

struct Row {
  std::string_view types;  // '|'-separated notification types
  int chain;
  Match match;
  std::string_view name;
  std::string_view handler;
  Gate gate = nullptr;
  bool gate_first = false;  // the switch is tested before the name
  bool band_locked = false;
};

bool CustomEq(const model::ModelConfig& m) {
  return m.mENABLE_CUSTOM_EQ;
}
bool Compressor(const model::ModelConfig& m) {
  return m.mENABLE_COMPRESSOR || m.mENABLE_COMPRESSOR2;
}
bool MixerButton(const model::ModelConfig& m) {
  return m.mENABLE_MIXER_BUTTON;
}
bool AutoCal(const model::ModelConfig& m) {
  return m.mENABLE_AUTO_CALIBRATION;
}
bool LinkButtons(const model::ModelConfig& m) {
  return m.mHAS_LINK_SEL_CH_BUTTON;
}
bool AutoOn(const model::ModelConfig& m) {
  return m.mENABLE_AUTO_ON;
}
bool NoiseSwitch(const model::ModelConfig& m) {
  return m.mENABLE_NOISE_SWITCH;
}
bool SModels(const model::ModelConfig& m) {
  return m.mSwModelID == 13 || m.mSwModelID == 14 || m.mSwModelID == 15;
}
bool NotSModels(const model::ModelConfig& m) {
  return !SModels(m);
}

constexpr std::string_view kValue = "valuechanged|movevaluechanged";
constexpr std::string_view kStep = "valuechangedup|valuechangeddown";
constexpr std::string_view kCommit = "return|killfocus";

// clang-format off
constexpr Row kRows[] = {
    // click, main chain
    {"click", 0, Match::kEquals, "btnDpi", "IgnoreDpiButton"},
    {"click", 0, Match::kPrefix, "ch_output_btn", "ShowFreqSettingMenu"},
    {"click", 0, Match::kEquals, "login_status_btn", "ShowLoginDialog"},
    {"click", 0, Match::kEquals, "btnConnect", "ConnectDSP"},
    {"click", 0, Match::kEquals, "ch_select_0", "ShowChannelSelectPage"},
    {"click", 0, Match::kEquals, "ch_select_1", "ShowChannelSelectPage"},
    {"click", 0, Match::kEquals, "enableAutoSave", "ToggleAutoSave"},
    {"click", 0, Match::kPrefix, "autoSave", "LoadSceneFromAutoSave"},
    {"click", 0, Match::kEquals, "btn_amp_onoff", "OnAmpButton"},
    {"click", 0, Match::kEquals, "btn_costom_eq", "ShowCustomEqDialog", CustomEq},
    {"click", 0, Match::kEquals, "btn_compressor", "ShowCompressorDialog", Compressor},
    {"click", 0, Match::kEquals, "btn_rem_out1_onoff", "OnRemOutButton"},
    {"click", 0, Match::kEquals, "btn_rem_out2_onoff", "OnRemOutButton"},
    {"click", 0, Match::kEquals, "btn_2ohm_spk", "OnSpkOhmButton"},
    {"click", 0, Match::kEquals, "btn_2ohm_spk_1_12", "OnSpkOhmButton"},
    {"click", 0, Match::kEquals, "btn_2ohm_spk_13", "OnSpkOhmButton"},
    {"click", 0, Match::kEquals, "btn_2ohm_spk_21", "OnSpkOhmButton"},
    {"click", 0, Match::kEquals, "btn_noise_gate", "OnNoiseGateButton"},
    {"click", 0, Match::kEquals, "btn_option", "ShowOptionMenu"},
    {"click", 0, Match::kEquals, "modelbtn", "ShowModelMenu"},
    {"click", 0, Match::kEquals, "btn_scene", "ShowSceneMenu"},
    {"click", 0, Match::kEquals, "btn_reset_eq", "ResetChEq"},
    {"click", 0, Match::kEquals, "btn_bypass", "SetChEqBypass"},
    {"click", 0, Match::kEquals, "btn_reset_output", "SetOutputReset"},
    {"click", 0, Match::kPrefix, "ch_enable_", "SetCurChannelChange"},
    {"click", 0, Match::kPrefix, "ch_bridge_", "OnBridgeButton"},
    {"click", 0, Match::kPrefix, "bridge_checkbox_", "OnBridgeCheckbox"},
    {"click", 0, Match::kPrefix, "speaker_", "SetSpeakerFocus"},
    {"click", 0, Match::kPrefix, "pt_enable_", "SetChEqEnable"},
    {"click", 0, Match::kEquals, "btn_auto_eq_spl", "ImportFilterSettings"},
    {"click", 0, Match::kEquals, "btn_lock_output", "SetOutpuLock"},
    {"click", 0, Match::kEquals, "btn_link_output", "SetOutputLink"},
    {"click", 0, Match::kEquals, "btn_reset_link", "ResetAllLinks"},
    {"click", 0, Match::kEquals, "btn_delay_down", "SetSpeakerDelayUp"},
    {"click", 0, Match::kEquals, "btn_delay_up", "SetSpeakerDelayUp"},
    // click, tested for every click
    {"click", 1, Match::kEquals, "advance_item_mixer", "ShowMixer", MixerButton},
    {"click", 2, Match::kEquals, "win_btn_noise_gate", "ShowNoiseGateDialog"},
    // click, second chain
    {"click", 3, Match::kEquals, "advance_item_noise_threshold", "ShowNoiseThresholdDialog"},
    {"click", 3, Match::kEquals, "btn_debug", "OnDebugButton"},
    {"click", 3, Match::kEquals, "btn_mcu_cmd_debug", "OnMcuCmdDebugButton"},
    {"click", 3, Match::kEquals, "btn_arg_eq", "ToggleEqMode"},
    {"click", 3, Match::kEquals, "btn_advance", "ShowAdvanceMenu"},
    {"click", 3, Match::kEquals, "btn_source", "ShowSourceMenu"},
    {"click", 3, Match::kEquals, "btn_irc", "ShowAutoCalDialog", AutoCal},
    // double click
    {"dbclick", 0, Match::kEquals, "btn_devices", "EditDeviceName"},
    // option state changes
    {"selectchanged", 0, Match::kPrefix, "ch_show_", "SetChShow"},
    {"selectchanged", 0, Match::kEquals, "phaseCurveBtn", "SetPhaseCurve"},
    {"selectchanged", 0, Match::kEquals, "ch_mute", "OnChMuteOption"},
    {"selectchanged", 0, Match::kPrefix, "ch_mute_", "OnChMuteOption"},
    {"selectchanged", 0, Match::kEquals, "ch_phase", "OnChPhaseOption"},
    {"selectchanged", 0, Match::kPrefix, "ch_phase_", "OnChPhaseOption"},
    {"selectchanged", 0, Match::kPrefix, "ch_solo_", "OnChSoloOption"},
    {"selectchanged", 0, Match::kPrefix, "ch_synchronize_", "ShowLinkGroupMenu", LinkButtons, true},
    {"selectchanged", 0, Match::kPrefix, "delay_link_", "ShowDelayLinkGroupMenu", LinkButtons, true},
    {"selectchanged", 0, Match::kEquals, "btn_auto_on", "SetDspOnOff", AutoOn},
    {"selectchanged", 0, Match::kEquals, "option_noise", "OnNoiseOptionChanged", NoiseSwitch},
    {"selectchanged", 0, Match::kEquals, "main_mute", "OnMainMuteOption"},
    {"selectchanged", 0, Match::kPrefix, "option_ch_in", "SetInputIn"},
    // sliders
    {kValue, 0, Match::kPrefix, "eq_slider_", "SetChEqSlider", nullptr, false, true},
    {kValue, 0, Match::kEquals, "slider_main_volume", "SetMainVolumeSlider"},
    {kValue, 0, Match::kEquals, "slider_acc", "SetAccSlider"},
    {kValue, 0, Match::kEquals, "slider_ch_volume", "SetChVolumeSlider"},
    {kValue, 0, Match::kPrefix, "slider_ch_volume_", "SetChVolumeSlider"},
    {kValue, 0, Match::kPrefix, "slider_ch_delay_", "SetChDelaySlider"},
    // arrow keys and the wheel in edits
    {kStep, 0, Match::kPrefix, "eq_freq_", "SetChEqFreqUp", nullptr, false, true},
    {kStep, 0, Match::kPrefix, "eq_q_", "SetChEqQUp", nullptr, false, true},
    {kStep, 0, Match::kPrefix, "eq_gain_", "SetChEqGainUp", nullptr, false, true},
    {kStep, 0, Match::kEquals, "hp_freq", "SetHpFreqUp"},
    {kStep, 0, Match::kEquals, "lp_freq", "SetLpFreqUp"},
    {kStep, 0, Match::kEquals, "edit_main_volume", "SetMainVolumeUp"},
    {kStep, 0, Match::kEquals, "edit_acc", "SetAccUp"},
    {kStep, 0, Match::kEquals, "edit_ch_volume", "SetChVolumeUp"},
    {kStep, 0, Match::kPrefix, "edit_ch_volume_", "SetChVolumeUp"},
    {kStep, 0, Match::kPrefix, "edit_ch_delay_", "SetChDelayUp"},
    {kStep, 0, Match::kPrefix, "spk_delay_", "SetSpeakerDelayUp"},
    // Enter and focus loss commit edits
    {kCommit, 0, Match::kEquals, "edit_main_volume", "SetMainVolumeEdit"},
    {kCommit, 0, Match::kEquals, "edit_acc", "SetAccEdit"},
    {"return", 0, Match::kPrefix, "eq_slider_", "FlushCachedEqBand"},
    {kCommit, 0, Match::kPrefix, "eq_freq_", "SetChEqEdit"},
    {kCommit, 0, Match::kPrefix, "eq_q_", "SetChEqEdit"},
    {kCommit, 0, Match::kPrefix, "eq_gain_", "SetChEqEdit"},
    {kCommit, 0, Match::kEquals, "hp_freq", "SetHpFreqEdit"},
    {kCommit, 0, Match::kEquals, "lp_freq", "SetLpFreqEdit"},
    {kCommit, 0, Match::kPrefix, "edit_ch_delay_", "SetChDelayEdit"},
    {kCommit, 0, Match::kEquals, "edit_ch_volume", "SetChVolumeEdit"},
    {kCommit, 0, Match::kPrefix, "edit_ch_volume_", "SetChVolumeEdit"},
    {"return", 0, Match::kPrefix, "spk_delay_", "SetSpeakerDelayEdit"},
    {"killfocus", 0, Match::kPrefix, "spk_delay_", "SetSpeakerDelayEdit", SModels},
    {kCommit, 0, Match::kEquals, "edit_device_name", "CommitDeviceName"},
    // focus: a channel's delay slider shows while its delay edit or slider
    // has the focus and hides when any other control takes it; then the
    // focused field's own step
    {"setfocus", 0, Match::kPrefix, "edit_ch_delay_", "ShowChDelaySlider"},
    {"setfocus", 0, Match::kPrefix, "slider_ch_delay_", "ShowChDelaySlider"},
    {"setfocus", 0, Match::kPrefix, "", "HideChDelaySliders"},
    {"setfocus", 1, Match::kPrefix, "eq_", "UpdateEqualizer"},
    {"setfocus", 1, Match::kPrefix, "spk_delay_", "OnSpeakerDelayFocus"},
    // a speaker delay left uncommitted shows the delay its channel holds
    {"killfocus", 1, Match::kPrefix, "spk_delay_", "ShowSpeakerDelay", NotSModels},
    {"setfocus", 1, Match::kPrefix, "edit_ch_volume_", "SelectChFocus"},
    {"setfocus", 1, Match::kPrefix, "edit_ch_delay_", "SelectChFocus"},
    {"setfocus", 1, Match::kPrefix, "slider_ch_volume_", "SelectChFocus"},
    {"setfocus", 1, Match::kPrefix, "slider_ch_delay_", "SelectChFocus"},
    // list choices
    {"itemselect", 0, Match::kEquals, "comb_ch_unit", "SetChUnit"},
    {"itemselect", 0, Match::kPrefix, "comb_eq_type_", "SetChEqType"},
    {"itemselect", 0, Match::kEquals, "comb_eq_type", "SetChEqType"},
    {"itemselect", 0, Match::kEquals, "hp_type", "SetHpType"},
    {"itemselect", 0, Match::kEquals, "lp_type", "SetLpType"},
    {"itemselect", 0, Match::kEquals, "hp_slop", "SetHpSlope"},
    {"itemselect", 0, Match::kEquals, "lp_slop", "SetLpSlope"},
    {"itemselect", 0, Match::kEquals, "btn_input_source", "SetInputSource"},
    {"itemselect", 0, Match::kEquals, "btn_devices", "SetDevice"},
    {"itemselect", 0, Match::kEquals, "btn_channel_select", "OnChannelSelectCombo"},
    // the EQ chart (sender "equalizer")
    {"equalizer_eq|equalizer_eq_release", 0, Match::kEquals, "equalizer", "EqualizerCallback",
     nullptr, false, true},
    {"equalizer_hp|equalizer_hp_release|equalizer_lp|equalizer_lp_release", 0, Match::kEquals,
     "equalizer", "EqualizerCallback"},
};
// clang-format on

bool HasType(std::string_view types, std::string_view type) {
  while (!types.empty()) {
    const auto bar = types.find('|');
    if (types.substr(0, bar) == type) return true;
    if (bar == std::string_view::npos) break;
    types.remove_prefix(bar + 1);
  }
  return false;
}

bool Matches(const Row& row, std::string_view name) {
  switch (row.match) {
    case Match::kEquals:
      return name == row.name;
    case Match::kPrefix:
      return name.substr(0, row.name.size()) == row.name;
    case Match::kEqualsIgnoreCase:
      return kit::EqualsIgnoreCase(name, row.name);
  }
  return false;
}

}  // namespace

int UserDataIndex(std::string_view user_data) {
  int value = 0;
  for (char c : user_data) {
    if (c < '0' || c > '9' || value > 100000000) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<std::string_view> MatchMainPageHandlers(std::string_view type, std::string_view name,
                                                    const model::ModelConfig& model,
                                                    const DispatchContext& context) {
  std::vector<std::string_view> handlers;
  const bool band_locked =
      model.mEQ_4BANDS_NOT_AJUST && context.current_channel == 0 && context.index < 4;
  int done_chain = -1;
  for (const Row& row : kRows) {
    if (row.chain == done_chain || !HasType(row.types, type)) continue;
    if (row.gate_first && row.gate && !row.gate(model)) continue;
    if (!Matches(row, name)) continue;
    done_chain = row.chain;
    if (!row.gate_first && row.gate && !row.gate(model)) continue;
    if (row.band_locked && band_locked) continue;
    handlers.push_back(row.handler);
  }
  return handlers;
}

}  // namespace velmox::ui
