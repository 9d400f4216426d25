// The dispatch rows of the main page.
#include "ui/main_dispatch_table.h"

#include "kit/text_util.h"
#include "ui/channel_editing_handlers.h"
#include "ui/main_window_handlers.h"

namespace velmox::ui {
namespace {

// Turns a notification's type and control name into the member functions to call, without calling
// them. The table of rows is scanned once from top to bottom; a row counts when its type list
// holds the notification type, its chain has not just ended and its name matches. The model's
// switches and the fixed-band rule then decide whether the handler is added to the result. Row
// order is therefore part of the behaviour, both within a chain and between chains. The table also
// yields the list of control names it can match.
enum class Match { kEquals, kPrefix, kEqualsIgnoreCase };
using Gate = bool (*)(const model::ModelConfig&);
using E = ChannelEditingHandlers;
using W = MainWindowHandlers;

// Rows are filled by position, so a row that needs band_locked has to spell out the two fields
// before it, as in "nullptr, false, true". A new field belongs at the end with a default, or the
// existing rows shift their values.
struct Row {
  std::string_view types;  // '|'-separated notification types
  // Rows of one type that share a number compete and the first name match wins; rows with
  // different numbers can act on the same notification. Keep the rows of a type grouped by number,
  // because the scan remembers just the last chain that ended.
  int chain;
  Match match;
  // An empty name with kPrefix matches any control, which makes such a row the catch-all of its
  // chain, so it has to stand after the specific rows.
  std::string_view name;
  MainPageHandler handler;
  // Null means the row acts on every model.
  Gate gate = nullptr;
  bool gate_first = false;  // the switch is tested before the name
  // Applies to rows that edit a single EQ band; the pass-filter rows leave it off, so those stay
  // adjustable on channel 0.
  bool band_locked = false;
};

bool CustomEq(const model::ModelConfig& m) {
  return m.mENABLE_CUSTOM_EQ;
}
// Either compressor switch is enough to open the dialog from the button.
bool Compressor(const model::ModelConfig& m) {
  return m.mENABLE_COMPRESSOR || m.mENABLE_COMPRESSOR2;
}
bool MixerButton(const model::ModelConfig& m) {
  return m.mENABLE_MIXER_BUTTON;
}
bool AutoCal(const model::ModelConfig& m) {
  return m.mENABLE_AUTO_CALIBRATION;
}
// Used by the two rows that set gate_first, so with the switch off these rows are passed over as
// if they were not in the table.
bool LinkButtons(const model::ModelConfig& m) {
  return m.mHAS_LINK_SEL_CH_BUTTON;
}
bool AutoOn(const model::ModelConfig& m) {
  return m.mENABLE_AUTO_ON;
}
bool NoiseSwitch(const model::ModelConfig& m) {
  return m.mENABLE_NOISE_SWITCH;
}
// Decides what a speaker delay edit does when it loses the focus: these three ids commit the typed
// value, the others show the channel's delay again. Enter commits on every model.
bool SModels(const model::ModelConfig& m) {
  return m.mSwModelID == 13 || m.mSwModelID == 14 || m.mSwModelID == 15;
}
// A row stores a plain function pointer and cannot negate it, so the opposite case needs its own
// function. Building it on SModels keeps the two killfocus rows of "spk_delay_" exclusive: id 14
// gets SetSpeakerDelayEdit, id 9 gets ShowSpeakerDelay, and no id gets both.
bool NotSModels(const model::ModelConfig& m) {
  return !SModels(m);
}

// Both slider notifications lead to the same handler, so a handler on these rows has to cope with
// being called repeatedly during one movement.
constexpr std::string_view kValue = "valuechanged|movevaluechanged";
// One handler serves both directions; the row passes no direction on, so the handler has to find
// it out itself.
constexpr std::string_view kStep = "valuechangedup|valuechangeddown";
// An edit on these rows can reach its handler on Enter and again when the focus leaves, so
// committing the same text twice has to be harmless.
constexpr std::string_view kCommit = "return|killfocus";

// clang-format off
constexpr Row kRows[] = {
    // click, main chain
    {"click", 0, Match::kPrefix, "ch_output_btn", &W::ShowFreqSettingMenu},
    {"click", 0, Match::kEquals, "login_status_btn", &W::ShowLoginDialog},
    {"click", 0, Match::kEquals, "btnConnect", &W::ConnectDSP},
    {"click", 0, Match::kEquals, "ch_select_0", &E::ShowChannelSelectPage},
    {"click", 0, Match::kEquals, "ch_select_1", &E::ShowChannelSelectPage},
    {"click", 0, Match::kEquals, "enableAutoSave", &W::ToggleAutoSave},
    {"click", 0, Match::kPrefix, "autoSave", &W::LoadSceneFromAutoSave},
    {"click", 0, Match::kEquals, "btn_amp_onoff", &E::OnAmpButton},
    {"click", 0, Match::kEquals, "btn_costom_eq", &W::ShowCustomEqDialog, CustomEq},
    {"click", 0, Match::kEquals, "btn_compressor", &W::ShowCompressorDialog, Compressor},
    {"click", 0, Match::kEquals, "btn_rem_out1_onoff", &E::OnRemOutButton},
    {"click", 0, Match::kEquals, "btn_rem_out2_onoff", &E::OnRemOutButton},
    {"click", 0, Match::kEquals, "btn_2ohm_spk", &E::OnSpkOhmButton},
    {"click", 0, Match::kEquals, "btn_2ohm_spk_1_12", &E::OnSpkOhmButton},
    {"click", 0, Match::kEquals, "btn_2ohm_spk_13", &E::OnSpkOhmButton},
    {"click", 0, Match::kEquals, "btn_2ohm_spk_21", &E::OnSpkOhmButton},
    {"click", 0, Match::kEquals, "btn_noise_gate", &E::OnNoiseGateButton},
    {"click", 0, Match::kEquals, "btn_option", &W::ShowOptionMenu},
    {"click", 0, Match::kEquals, "modelbtn", &W::ShowModelMenu},
    {"click", 0, Match::kEquals, "btn_scene", &W::ShowSceneMenu},
    {"click", 0, Match::kEquals, "btn_reset_eq", &E::ResetChEq},
    {"click", 0, Match::kEquals, "btn_bypass", &E::SetChEqBypass},
    {"click", 0, Match::kEquals, "btn_reset_output", &E::SetOutputReset},
    {"click", 0, Match::kPrefix, "ch_enable_", &W::SetCurChannelChange},
    {"click", 0, Match::kPrefix, "ch_bridge_", &E::OnBridgeButton},
    {"click", 0, Match::kPrefix, "bridge_checkbox_", &E::OnBridgeCheckbox},
    {"click", 0, Match::kPrefix, "speaker_", &E::SetSpeakerFocus},
    {"click", 0, Match::kPrefix, "pt_enable_", &E::SetChEqEnable},
    {"click", 0, Match::kEquals, "btn_auto_eq_spl", &W::ImportFilterSettings},
    {"click", 0, Match::kEquals, "btn_lock_output", &E::SetOutpuLock},
    {"click", 0, Match::kEquals, "btn_link_output", &E::SetOutputLink},
    {"click", 0, Match::kEquals, "btn_reset_link", &E::ResetAllLinks},
    {"click", 0, Match::kEquals, "btn_delay_down", &E::SetSpeakerDelayUp},
    {"click", 0, Match::kEquals, "btn_delay_up", &E::SetSpeakerDelayUp},
    // click, tested for every click
    {"click", 1, Match::kEquals, "advance_item_mixer", &W::ShowMixer, MixerButton},
    {"click", 2, Match::kEquals, "win_btn_noise_gate", &W::ShowNoiseGateDialog},
    // click, second chain
    {"click", 3, Match::kEquals, "advance_item_noise_threshold", &W::ShowNoiseThresholdDialog},
    {"click", 3, Match::kEquals, "btn_debug", &W::OnDebugButton},
    {"click", 3, Match::kEquals, "btn_mcu_cmd_debug", &W::OnMcuCmdDebugButton},
    {"click", 3, Match::kEquals, "btn_arg_eq", &W::ToggleEqMode},
    {"click", 3, Match::kEquals, "btn_advance", &W::ShowAdvanceMenu},
    {"click", 3, Match::kEquals, "btn_source", &W::ShowSourceMenu},
    {"click", 3, Match::kEquals, "btn_irc", &W::ShowAutoCalDialog, AutoCal},
    // double click
    {"dbclick", 0, Match::kEquals, "btn_devices", &W::EditDeviceName},
    // option state changes
    {"selectchanged", 0, Match::kPrefix, "ch_show_", &E::SetChShow},
    {"selectchanged", 0, Match::kEquals, "phaseCurveBtn", &E::SetPhaseCurve},
    {"selectchanged", 0, Match::kEquals, "ch_mute", &E::OnChMuteOption},
    {"selectchanged", 0, Match::kPrefix, "ch_mute_", &E::OnChMuteOption},
    {"selectchanged", 0, Match::kEquals, "ch_phase", &E::OnChPhaseOption},
    {"selectchanged", 0, Match::kPrefix, "ch_phase_", &E::OnChPhaseOption},
    {"selectchanged", 0, Match::kPrefix, "ch_solo_", &E::OnChSoloOption},
    {"selectchanged", 0, Match::kPrefix, "ch_synchronize_", &W::ShowLinkGroupMenu, LinkButtons, true},
    {"selectchanged", 0, Match::kPrefix, "delay_link_", &W::ShowDelayLinkGroupMenu, LinkButtons, true},
    {"selectchanged", 0, Match::kEquals, "btn_auto_on", &E::SetDspOnOff, AutoOn},
    {"selectchanged", 0, Match::kEquals, "option_noise", &E::OnNoiseOptionChanged, NoiseSwitch},
    {"selectchanged", 0, Match::kEquals, "main_mute", &E::OnMainMuteOption},
    {"selectchanged", 0, Match::kPrefix, "option_ch_in", &E::SetInputIn},
    // sliders
    {kValue, 0, Match::kPrefix, "eq_slider_", &E::SetChEqSlider, nullptr, false, true},
    {kValue, 0, Match::kEquals, "slider_main_volume", &E::SetMainVolumeSlider},
    {kValue, 0, Match::kEquals, "slider_acc", &E::SetAccSlider},
    {kValue, 0, Match::kEquals, "slider_ch_volume", &E::SetChVolumeSlider},
    {kValue, 0, Match::kPrefix, "slider_ch_volume_", &E::SetChVolumeSlider},
    {kValue, 0, Match::kPrefix, "slider_ch_delay_", &E::SetChDelaySlider},
    // arrow keys and the wheel in edits
    {kStep, 0, Match::kPrefix, "eq_freq_", &E::SetChEqFreqUp, nullptr, false, true},
    {kStep, 0, Match::kPrefix, "eq_q_", &E::SetChEqQUp, nullptr, false, true},
    {kStep, 0, Match::kPrefix, "eq_gain_", &E::SetChEqGainUp, nullptr, false, true},
    {kStep, 0, Match::kEquals, "hp_freq", &E::SetHpFreqUp},
    {kStep, 0, Match::kEquals, "lp_freq", &E::SetLpFreqUp},
    {kStep, 0, Match::kEquals, "edit_main_volume", &E::SetMainVolumeUp},
    {kStep, 0, Match::kEquals, "edit_acc", &E::SetAccUp},
    {kStep, 0, Match::kEquals, "edit_ch_volume", &E::SetChVolumeUp},
    {kStep, 0, Match::kPrefix, "edit_ch_volume_", &E::SetChVolumeUp},
    {kStep, 0, Match::kPrefix, "edit_ch_delay_", &E::SetChDelayUp},
    {kStep, 0, Match::kPrefix, "spk_delay_", &E::SetSpeakerDelayUp},
    // Enter and focus loss commit edits
    {kCommit, 0, Match::kEquals, "edit_main_volume", &E::SetMainVolumeEdit},
    {kCommit, 0, Match::kEquals, "edit_acc", &E::SetAccEdit},
    {"return", 0, Match::kPrefix, "eq_slider_", &E::FlushCachedEqBand},
    {kCommit, 0, Match::kPrefix, "eq_freq_", &E::SetChEqEdit},
    {kCommit, 0, Match::kPrefix, "eq_q_", &E::SetChEqEdit},
    {kCommit, 0, Match::kPrefix, "eq_gain_", &E::SetChEqEdit},
    {kCommit, 0, Match::kEquals, "hp_freq", &E::SetHpFreqEdit},
    {kCommit, 0, Match::kEquals, "lp_freq", &E::SetLpFreqEdit},
    {kCommit, 0, Match::kPrefix, "edit_ch_delay_", &E::SetChDelayEdit},
    {kCommit, 0, Match::kEquals, "edit_ch_volume", &E::SetChVolumeEdit},
    {kCommit, 0, Match::kPrefix, "edit_ch_volume_", &E::SetChVolumeEdit},
    {"return", 0, Match::kPrefix, "spk_delay_", &E::SetSpeakerDelayEdit},
    {"killfocus", 0, Match::kPrefix, "spk_delay_", &E::SetSpeakerDelayEdit, SModels},
    {kCommit, 0, Match::kEquals, "edit_device_name", &W::CommitDeviceName},
    // focus: a channel's delay slider shows while its delay edit or slider
    // has the focus and hides when any other control takes it; then the
    // focused field's own step
    {"setfocus", 0, Match::kPrefix, "edit_ch_delay_", &E::ShowChDelaySlider},
    {"setfocus", 0, Match::kPrefix, "slider_ch_delay_", &E::ShowChDelaySlider},
    {"setfocus", 0, Match::kPrefix, "", &E::HideChDelaySliders},
    {"setfocus", 1, Match::kPrefix, "eq_", &E::UpdateEqualizer},
    {"setfocus", 1, Match::kPrefix, "spk_delay_", &E::OnSpeakerDelayFocus},
    // a speaker delay left uncommitted shows the delay its channel holds
    {"killfocus", 1, Match::kPrefix, "spk_delay_", &E::ShowSpeakerDelay, NotSModels},
    {"setfocus", 1, Match::kPrefix, "edit_ch_volume_", &E::SelectChFocus},
    {"setfocus", 1, Match::kPrefix, "edit_ch_delay_", &E::SelectChFocus},
    {"setfocus", 1, Match::kPrefix, "slider_ch_volume_", &E::SelectChFocus},
    {"setfocus", 1, Match::kPrefix, "slider_ch_delay_", &E::SelectChFocus},
    // list choices
    {"itemselect", 0, Match::kEquals, "comb_ch_unit", &E::SetChUnit},
    {"itemselect", 0, Match::kEquals, "comb_eq_type", &E::SetChEqType},
    {"itemselect", 0, Match::kEquals, "hp_type", &E::SetHpType},
    {"itemselect", 0, Match::kEquals, "lp_type", &E::SetLpType},
    {"itemselect", 0, Match::kEquals, "hp_slop", &E::SetHpSlope},
    {"itemselect", 0, Match::kEquals, "lp_slop", &E::SetLpSlope},
    {"itemselect", 0, Match::kEquals, "btn_input_source", &E::SetInputSource},
    {"itemselect", 0, Match::kEquals, "btn_devices", &W::SetDevice},
    {"itemselect", 0, Match::kEquals, "btn_channel_select", &E::OnChannelSelectCombo},
    // the EQ chart (sender "equalizer")
    {"equalizer_eq|equalizer_eq_release", 0, Match::kEquals, "equalizer", &E::EqualizerCallback,
     nullptr, false, true},
    {"equalizer_hp|equalizer_hp_release|equalizer_lp|equalizer_lp_release", 0, Match::kEquals,
     "equalizer", &E::EqualizerCallback},
};
// clang-format on

bool HasType(std::string_view types, std::string_view type) {
  // Compares whole pieces between the bars. A substring search would be wrong here:
  // "valuechangedup" contains "valuechanged", and an arrow key would then reach the slider rows.
  while (!types.empty()) {
    const auto bar = types.find('|');
    // For the last piece there is no bar and find gives npos, so substr takes the rest of the
    // text.
    if (types.substr(0, bar) == type) return true;
    if (bar == std::string_view::npos) break;
    // Drops the piece together with its bar, so the next round starts on the following type.
    types.remove_prefix(bar + 1);
  }
  return false;
}

// Tests the name alone; type, chain and switches are left to the caller.
bool Matches(const Row& row, std::string_view name) {
  switch (row.match) {
    case Match::kEquals:
      return name == row.name;
    case Match::kPrefix:
      // substr clamps to the length of the name, so a name shorter than the prefix compares
      // unequal instead of failing: "ch_mute" does not match "ch_mute_". That is why the panel
      // controls and the numbered ones have separate rows.
      return name.substr(0, row.name.size()) == row.name;
    case Match::kEqualsIgnoreCase:
      return kit::EqualsIgnoreCase(name, row.name);
  }
  return false;
}

}  // namespace

// Stops at the first character that is not a digit, so "-3" gives 0 and the result is never
// negative.
int UserDataIndex(std::string_view user_data) {
  int value = 0;
  for (char c : user_data) {
    // The size test comes before the multiplication and keeps it inside a 32-bit int: the largest
    // value let through is 100000000, which becomes at most 1000000009. Further digits are
    // dropped, so "1234567890" gives 123456789.
    if (c < '0' || c > '9' || value > 100000000) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// For example, "setfocus" from "edit_ch_delay_3" first takes ShowChDelaySlider, which ends chain 0
// before the catch-all HideChDelaySliders is tried. Chain 1 then adds SelectChFocus, so two
// handlers are returned in that order.
std::vector<MainPageHandler> MatchMainPageHandlers(std::string_view type, std::string_view name,
                                                   const model::ModelConfig& model,
                                                   const DispatchContext& context) {
  std::vector<MainPageHandler> handlers;
  // The lock depends on the model and the context but not on the row, so it is worked out once.
  // Indexes 0 to 3 are the locked bands; a control without leading digits in its userdata reads as
  // 0 and falls among them.
  const bool band_locked =
      model.mEQ_4BANDS_NOT_AJUST && context.current_channel == 0 && context.index < 4;
  // Chain numbers start at 0, so -1 means that no chain has ended yet.
  int done_chain = -1;
  for (const Row& row : kRows) {
    if (row.chain == done_chain || !HasType(row.types, type)) continue;
    // Skips the row without touching done_chain, which is what leaves the chain open for later
    // rows.
    if (row.gate_first && row.gate && !row.gate(model)) continue;
    if (!Matches(row, name)) continue;
    // Set before the switch and the lock are tested, so a row that matched but may not act still
    // closes its chain. Moving it below those tests would let a later row of the same chain take
    // the notification.
    done_chain = row.chain;
    if (!row.gate_first && row.gate && !row.gate(model)) continue;
    if (row.band_locked && band_locked) continue;
    handlers.push_back(row.handler);
  }
  return handlers;
}

// Takes no model, so names behind a switch that is off are listed too. A name used by several
// rows, such as "spk_delay_", appears once for each of them. The views point at the table's string
// literals and stay valid for the whole run.
std::vector<DispatchedControl> MainPageDispatchedControls() {
  std::vector<DispatchedControl> controls;
  for (const Row& row : kRows) {
    // The catch-all focus row names no control; listed as an empty prefix it would seem to cover
    // every control.
    if (!row.name.empty()) controls.push_back({row.name, row.match == Match::kPrefix});
  }
  return controls;
}

}  // namespace velmox::ui
