// The karaoke window: howling suppression and nine karaoke values, each sent
// to the unit as its own command of the karaoke group the moment it changes.
#include <array>

#include "device/device_protocol.h"
#include "dialogs/effect_window.h"
#include "dialogs/effect_windows.h"
#include "kit/button.h"
#include "model/profile.h"

namespace velmox::dialogs {

namespace {

struct KtvRow {
  FieldSpec spec;
  std::int32_t& (*field)(model::Profile&);
  bool (*send)(device::DeviceCommands&, int);  // queued
};

#define VELMOX_KTV_FIELD(name) [](model::Profile& p) -> std::int32_t& { return p.name; }
#define VELMOX_KTV_SEND(method) [](device::DeviceCommands& d, int v) { return d.method(v, false); }

using model::Unit;

// Slider positions are the values themselves. The voice changer is a step
// without a physical unit.
const std::array<KtvRow, 9> kRows = {{
    {{"slider_mic_volume", "edit_mic_volume", 0, Unit::kDecibel, 1, 1, ParseRule::kInteger},
     VELMOX_KTV_FIELD(ktvMicVolume),
     VELMOX_KTV_SEND(KTV_Mic_Volume_Ctrl)},
    {{"slider_bgmusic_volume", "edit_bgmusic_volume", 0, Unit::kDecibel, 1, 1, ParseRule::kInteger},
     VELMOX_KTV_FIELD(ktvMusicVolume),
     VELMOX_KTV_SEND(KTV_Music_Volume_Ctrl)},
    {{"slider_echo_level", "edit_echo_level", 0, Unit::kDecibel, 1, 1, ParseRule::kInteger},
     VELMOX_KTV_FIELD(ktvEchoLevel),
     VELMOX_KTV_SEND(KTV_Echo_Level_Ctrl)},
    {{"slider_echo_delay", "edit_echo_delay", 0, Unit::kMilliseconds, 1, 1, ParseRule::kInteger},
     VELMOX_KTV_FIELD(ktvEchoDelay),
     VELMOX_KTV_SEND(KTV_Echo_Delay_Ctrl)},
    {{"slider_reverb_level", "edit_reverb_level", 0, Unit::kPercent, 1, 1, ParseRule::kInteger},
     VELMOX_KTV_FIELD(ktvReverbLevel),
     VELMOX_KTV_SEND(KTV_Reverb_Level_Ctrl)},
    {{"slider_reverb_time", "edit_reverb_time", 0, Unit::kMilliseconds, 1, 1, ParseRule::kInteger},
     VELMOX_KTV_FIELD(ktvReverbTime),
     VELMOX_KTV_SEND(KTV_Reverb_Time_Ctrl)},
    {{"slider_voice_changer", "edit_voice_changer", 0, Unit::kNone, 1, 1, ParseRule::kInteger},
     VELMOX_KTV_FIELD(ktvVoiceChanger),
     VELMOX_KTV_SEND(KTV_Voice_Changer_Ctrl)},
    {{"slider_bass", "edit_bass", 0, Unit::kDecibel, 1, 1, ParseRule::kInteger},
     VELMOX_KTV_FIELD(ktvBassGain),
     VELMOX_KTV_SEND(KTV_Bass_Gain_Ctrl)},
    {{"slider_treble", "edit_treble", 0, Unit::kDecibel, 1, 1, ParseRule::kInteger},
     VELMOX_KTV_FIELD(ktvTrebleGain),
     VELMOX_KTV_SEND(KTV_Treble_Gain_Ctrl)},
}};
#undef VELMOX_KTV_FIELD
#undef VELMOX_KTV_SEND

// The arrow keys' ring, by row: microphone, music, voice changer, treble,
// bass, echo level, echo delay, reverb level, reverb time.
constexpr std::array<int, 9> kRing = {0, 1, 6, 8, 7, 2, 3, 4, 5};

class CKtvWnd : public EffectWindow {
 public:
  CKtvWnd() : EffectWindow("CKtvWnd") {}

 protected:
  void InitEffect() override {
    howling_ = Find<kit::COptionUI>("option_howling_control");
    for (const KtvRow& row : kRows) {
      fields_.emplace_back().Bind(m_pm, row.spec);
    }
    for (int row : kRing) ring_.Add(fields_[static_cast<std::size_t>(row)].edit());
    if (!profile_) return;
    if (howling_) howling_->Selected(profile_->ktvHowling != 0, false);
    for (std::size_t i = 0; i < kRows.size(); ++i) {
      const int v = kRows[i].field(*profile_);
      fields_[i].ShowText(v);
      fields_[i].SetPosition(v);
    }
  }

  void OnFieldCommit(int i) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    Apply(i, TruncToInt(f.ReadHeld().value_or(f.ShownValue())));
  }
  void OnFieldSlider(int i) override {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    const int v = f.Position();
    f.ShowText(v);
    f.FocusAndSelect();
    Send(i, v);
  }
  void OnFieldStep(int i, bool, double value) override { Apply(i, TruncToInt(value)); }
  // A step at either end sends the value held again: the unit hears every
  // step.
  bool StepResendsValueHeld() const override { return true; }
  void OnOtherNotify(kit::TNotifyUI& msg) override {
    if (msg.sType != "selectchanged" || msg.pSender != howling_ || !howling_) return;
    const int on = howling_->IsSelected() ? 1 : 0;
    if (device_) device_->KTV_Howling_Ctrl(on, false);
    if (profile_) profile_->ktvHowling = on;
  }
  void OnButton(std::string_view name) override {
    if (name == "cancel_btn") Close(0);
    if (name == "confirm_btn") Close(1);
  }

 private:
  // Text and slider, then the unit and the Profile.
  void Apply(int i, int v) {
    ValueField& f = fields_[static_cast<std::size_t>(i)];
    f.ShowText(v);
    f.SetPosition(v);
    Send(i, v);
  }
  void Send(int i, int v) {
    const KtvRow& row = kRows[static_cast<std::size_t>(i)];
    if (device_) row.send(*device_, v);
    if (profile_) row.field(*profile_) = v;
  }

  kit::COptionUI* howling_ = nullptr;
};

}  // namespace

kit::UINT OpenKtvWindow(const ui::LaunchContext& ctx) {
  CKtvWnd window;
  return EffectWindow::Run(window, ctx);
}

}  // namespace velmox::dialogs
