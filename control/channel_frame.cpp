// The channel editing frame: binding of the main page's controls, the current
// channel, the control look-ups, the slider helpers and the timer ticks of
// the change throttles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/edit_helpers.h"
#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/model_config.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace velmox::control {
namespace {

// The main window's timers and the project clock.
class WindowEditTimers : public EditTimers {
 public:
  explicit WindowEditTimers(const std::atomic<platform::HWND>& window) : window_(window) {}
  std::uint64_t NowMs() const override { return platform::CurrentClock().TickCount(); }
  void Arm(std::uint32_t id, std::uint32_t ms) override {
    platform::SetTimer(window_.load(), id, platform::Millis(ms));
  }
  void Kill(std::uint32_t id) override { platform::KillTimer(window_.load(), id); }

 private:
  const std::atomic<platform::HWND>& window_;
};

}  // namespace

void EqualizerManager::BindChannelEditing(EditControls* controls, EqChart* chart,
                                          EditDevice* device, EditTimers* timers) {
  edit_.controls = controls;
  edit_.chart = chart;
  if (!device) {
    edit_.owned_device = std::make_unique<ProtocolEditDevice>(*link_);
    device = edit_.owned_device.get();
  }
  if (!timers) {
    edit_.owned_timers = std::make_unique<WindowEditTimers>(main_window_);
    timers = edit_.owned_timers.get();
  }
  edit_.device = device;
  edit_.timers = timers;
  for (CacheTimer* t : {&edit_.ch_volume, &edit_.main_volume, &edit_.delay, &edit_.eq_callback})
    t->Bind(timers);
}

int EqualizerManager::SceneByte() const {
  return static_cast<std::uint8_t>(profile_.scene);
}

bool EqualizerManager::IsPairBridged(int channel) const {
  const int pair = channel / 2;
  return channel >= 0 && pair < 16 && profile_.bridgeOutputs[pair] != 0;
}

// ---- look-ups ----------------------------------------------------------------

namespace {
std::string OwnOrShared(const EditControls* c, const char* own, const char* shared, int channel,
                        int current) {
  if (!c || channel < 0 || channel >= model::kMaxOutChannels) return {};
  std::string name = Name(own, channel);
  if (c->Has(name)) return name;
  if (channel == current && c->Has(shared)) return shared;
  return {};
}
}  // namespace

std::string EqualizerManager::GetChVolumeSlider(int channel) const {
  return OwnOrShared(edit_.controls, "slider_ch_volume_%d", "slider_ch_volume", channel,
                     profile_.currOutChannel);
}
std::string EqualizerManager::GetChVolumeEdit(int channel) const {
  return OwnOrShared(edit_.controls, "edit_ch_volume_%d", "edit_ch_volume", channel,
                     profile_.currOutChannel);
}
std::string EqualizerManager::GetChMuteOption(int channel) const {
  return OwnOrShared(edit_.controls, "ch_mute_%d", "ch_mute", channel, profile_.currOutChannel);
}
std::string EqualizerManager::GetChPhaseOption(int channel) const {
  return OwnOrShared(edit_.controls, "ch_phase_%d", "ch_phase", channel, profile_.currOutChannel);
}

// ---- slider helpers ------------------------------------------------------------

bool EqualizerManager::SetSliderValue(std::string_view slider, float value) {
  if (!edit_.controls || slider.empty() || !edit_.controls->Has(slider)) return false;
  const SliderState s = edit_.controls->Slider(slider);
  const int v = static_cast<int>(
      std::lround(std::clamp(value, static_cast<float>(s.min), static_cast<float>(s.max))));
  if (v == s.value) return false;
  edit_.controls->SetSliderValue(slider, v);
  return true;
}

bool EqualizerManager::SetSliderValueIfChanged(std::string_view slider, float& value) const {
  if (!edit_.controls || slider.empty() || !edit_.controls->Has(slider)) return false;
  const SliderState s = edit_.controls->Slider(slider);
  value = std::clamp(value, static_cast<float>(s.min), static_cast<float>(s.max));
  return static_cast<int>(std::lround(value)) != s.value;
}

bool EqualizerManager::SliderStep(std::string_view slider, bool up, int step) {
  if (!edit_.controls || slider.empty() || !edit_.controls->Has(slider)) return false;
  const SliderState s = edit_.controls->Slider(slider);
  const int v = std::clamp(s.value + (up ? step : -step), s.min, s.max);
  if (v == s.value) return false;
  edit_.controls->SetSliderValue(slider, v);
  return true;
}

bool EqualizerManager::StepTypedValue(std::string_view edit, const ValueEditRule& rule,
                                      const std::function<double(double)>& next,
                                      const std::function<void()>& commit) {
  if (!edit_.controls || edit.empty() || !edit_.controls->IsTyped(edit)) return false;
  if (const std::optional<double> stepped = rule.Stepped(edit_.controls->Text(edit), next))
    edit_.controls->SetText(edit, rule.text(*stepped));
  commit();
  return true;
}

std::optional<ValueEditRule> EqualizerManager::ValueRuleOf(std::string_view name) const {
  // The number after `prefix` ("eq_gain_12" after "eq_gain_"); -1 when none.
  const auto index_after = [name](std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return -1;
    int n = 0;
    for (const char ch : name.substr(prefix.size())) {
      if (ch < '0' || ch > '9' || n > 1000) return -1;
      n = n * 10 + (ch - '0');
    }
    return n;
  };
  if (name == "edit_main_volume") return MainVolumeRule();
  if (name == "edit_acc") return AccRule();
  if (name == "edit_ch_volume") return ChVolumeRule(profile_.currOutChannel);
  if (const int ch = index_after("edit_ch_volume_"); ch >= 0) return ChVolumeRule(ch);
  if (index_after("edit_ch_delay_") >= 0) return ChDelayRule();
  if (name == "hp_freq" || name == "lp_freq") return CrossoverFreqRule(name == "hp_freq");
  if (const int band = index_after("eq_freq_"); band >= 0) return EqFreqRule(band);
  if (index_after("eq_q_") >= 0) return EqQRule();
  if (index_after("eq_gain_") >= 0) return EqGainRule();
  if (index_after("spk_delay_") >= 0) return SpeakerDelayRule();
  return std::nullopt;
}

std::pair<double, double> EqualizerManager::SliderRange(std::string_view slider) const {
  if (!edit_.controls || slider.empty() || !edit_.controls->Has(slider)) return {-1e6, 1e6};
  const SliderState s = edit_.controls->Slider(slider);
  return {static_cast<double>(s.min), static_cast<double>(s.max)};
}

void EqualizerManager::FocusEdit(std::string_view name) {
  if (edit_.controls && !edit_.focus_leaving && !name.empty())
    edit_.controls->FocusAndSelectAll(name);
}

// ---- current channel -------------------------------------------------------------

void EqualizerManager::SelectChFocus(int channel) {
  if (channel != profile_.currOutChannel && edit_.controls)
    edit_.controls->Activate(Name("ch_enable_%d", channel));
}

void EqualizerManager::ShowChannelSelectPage(int page) {
  EditControls* c = edit_.controls;
  if (!c || page < 0 || page > 1) return;
  for (int p = 0; p < 2; ++p) {
    c->SetSelected(Name("ch_select_%d", p), p == page);
    c->SetVisible(Name("ch_setting_hl_%d", p), p == page);
    c->SetVisible(Name("ch_show_hl_%d", p), p == page);
  }
}

namespace {
// Panels shown for each item of btn_channel_select; later items show 8.
constexpr int kPanelsOfItem[] = {1, 2, 4, 2, 3, 8};
}  // namespace

void EqualizerManager::OnChannelSelectCombo() {
  EditControls* c = edit_.controls;
  const model::ModelConfig& m = model::CurrentModel();
  if (!c || m.mSwModelID != 47) return;
  const int item = c->ComboSelection("btn_channel_select");
  if (item < 0) return;
  const int panels = item < static_cast<int>(std::size(kPanelsOfItem)) ? kPanelsOfItem[item] : 8;
  profile_.shownChannelPanels = panels;
  const int channels = std::min(m.mOUT_CHANNEL_NUMBER, model::kMaxOutChannels);
  for (int ch = 0; ch < channels; ++ch) {
    const bool shown = ch < panels;
    for (const char* name :
         {"ch_show_%d", "ch_enable_%d", "ch_output_btn_%d", "slider_ch_volume_%d",
          "ch_volume_bg_%d", "edit_ch_volume_%d", "ch_mute_%d", "ch_phase_%d", "delay_lable_%d"})
      c->SetVisible(Name(name, ch), shown);
    const bool slider = shown && m.mENABLE_VERTICAL_SLIDER;
    c->SetVisible(Name("slider_ch_delay_%d", ch), slider);
    c->SetVisible(Name("container_ch_delay_%d", ch), slider);
    ShowInputOptions(ch);
    if (m.mENABLE_INPUT_MIXER) {
      c->SetVisible(Name("input_123_%d", ch), false);
      c->SetVisible(Name("input_456_%d", ch), false);
    }
  }
}

void EqualizerManager::EnterPanelTyping() {
  // What was typed in the panel's edits and not yet entered is committed to
  // the channel it was typed for, the current one, whatever is about to make
  // the panel stand for other values: another channel made current (a strip
  // slider's wheel or keys while the edit kept the keyboard, a report from
  // the unit), or the settings replaced (a file or scene loaded, a reset, a
  // connect's cache restore or defaults). A click elsewhere commits it on the
  // focus leaving; for every other way the panel's edit gives up the
  // keyboard, which commits it the same, and leaves the keys typed next to
  // nothing: they never reach the channel the panel shows then. A level
  // still waiting for its throttle goes out too, so the next channel's
  // change cannot take its place.
  if (EditControls* c = edit_.controls) {
    const int bands = profile_.GetEqSize(profile_.currOutChannel);
    // The panel's level slider and the bands' sliders stand for the current
    // channel as its edits do.
    std::vector<std::string> edits = {"edit_ch_volume", "hp_freq", "lp_freq", "slider_ch_volume"};
    for (int band = 0; band < bands; ++band) {
      for (const char* kind : {"eq_freq_%d", "eq_q_%d", "eq_gain_%d", "eq_slider_%d"})
        edits.push_back(Name(kind, band));
    }
    for (const std::string& edit : edits) c->GiveUpKeyboard(edit);
  }
  SendPendingChVolume();
}

void EqualizerManager::SetCurChannelChange(int channel) {
  EditControls* c = edit_.controls;
  const model::ModelConfig& m = model::CurrentModel();
  if (channel < 0 || channel >= std::min(m.mOUT_CHANNEL_NUMBER, model::kMaxOutChannels)) return;
  device::DeviceLog("on SetCurChannelChange channel index %d\n", channel);
  // The panel's edits stand for the current channel: what was typed in them
  // goes to it before they show another one.
  if (channel != profile_.currOutChannel) EnterPanelTyping();
  // A gain-slider edit cached for another channel reaches that channel first.
  if (edit_.eq_pending && edit_.eq_cached_channel != channel) {
    GetLinkedPartnerChannel(edit_.eq_cached_channel);
    FlushCachedEqBand(true);
  }
  if (c) {
    for (int i = 0; i < m.mOUT_CHANNEL_NUMBER; ++i)
      c->SetSelected(Name("ch_enable_%d", i), i == channel);
  }
  profile_.currOutChannel = channel;
  GetLinkedPartnerChannel(channel);
  if (!c) return;
  if (edit_.partner_valid) c->SetSelected(Name("ch_enable_%d", edit_.partner), true);
  c->SetText("label_channel_name", Name("CH%d", channel + 1));
  // The current-channel panel names it too, whoever changed the channel (a
  // click, a link group re-applied after a read, a delay edit).
  if (c->Has("current_channel_name")) c->SetText("current_channel_name", Name("CH%d", channel + 1));
  const int tenths = static_cast<int>(std::lround(profile_.outChannels[channel].gain * 10.0f));
  if (c->Has("slider_ch_volume")) c->SetSliderValue("slider_ch_volume", tenths);
  if (c->Has("edit_ch_volume")) SetChVolumeEditText(channel, tenths);
  SetChMute(channel, profile_.outChannels[channel].mute != 0, false);
  SetChPhase(channel, profile_.outChannels[channel].phase != 0, false);
  if (m.mENABLE_BODER) {
    for (int i = 0; i < m.mOUT_CHANNEL_NUMBER; ++i) {
      for (const char* side :
           {"ch_border_top_%d", "ch_border_buttom_%d", "ch_border_left_%d", "ch_border_right_%d"})
        c->SetVisible(Name(side, i), i == channel);
    }
  }
  const int shown = std::min<int>(profile_.outChannelCount, m.mOUT_CHANNEL_NUMBER);
  for (int i = 0; i < shown && i < model::kMaxEqChannels; ++i)
    c->SetSelected(Name("ch_show_%d", i), profile_.showOutChEqualizer[i] == 1);
  const int type = profile_.outputs[channel];
  const int partner_type = edit_.partner_valid ? profile_.outputs[edit_.partner] : 0;
  for (int n = 1; n <= 32; ++n)
    c->SetSelected(Name("speaker_%d", n), n == type || (partner_type != 0 && n == partner_type));
  SetFreqDivider(channel);
  RefreshChEqControls(channel, false);
  // The channel's bypass byte decides the bypass text (a flat first band
  // says nothing of the others).
  RefreshBypassButton(channel);
  UpdateEqualizer(-1);
}

// ---- timer ticks -----------------------------------------------------------------

bool EqualizerManager::OnEditTimer(std::uint32_t id) {
  // A tick only sends what waited for it: the keyboard stays where the user
  // has it (the change that waited, a slider turned by the wheel, moved it
  // nowhere, and a tick later must not either).
  struct KeyboardStays {
    bool& leaving;
    const bool was;
    ~KeyboardStays() { leaving = was; }
  } stays{edit_.focus_leaving, std::exchange(edit_.focus_leaving, true)};
  switch (id) {
    case kChVolumeTimer:
      FlushPendingChVolume(true);
      return true;
    case kEqSliderTimer:
      if (edit_.eq_pending) {
        device::DeviceLog("CACHE_EQ_TIMER band=%d channel=%d\n", edit_.eq_cached_band,
                          edit_.eq_cached_channel);
        GetLinkedPartnerChannel(edit_.eq_cached_channel);
        FlushCachedEqBand(true);
      }
      return true;
    case kEqCallbackTimer:
      if (edit_.eq_callback.TakePending()) {
        device::DeviceLog("CACHE_EQ_CALLBACK_TIMER cmd=%d\n", edit_.eq_callback_cmd);
        FlushCachedEqCallback();
      }
      return true;
    case kDelayTimer:
      if (edit_.delay.TakePending()) FlushCachedDelay();
      return true;
    case kEqReadUiTimer:
      FlushEqReadUiRefresh();
      return true;
    case kMainVolumeTimer:
      if (edit_.main_volume.TakePending()) {
        device::DeviceLog("on volume silder CACHE_MAIN_VOLUME_TIMER\n");
        SetMainVolumeRelatedAfterDecidedValue(static_cast<float>(profile_.mainVolume), true);
      }
      return true;
    default:
      return false;
  }
}

}  // namespace velmox::control
