// The main page's channel-editing handlers: one member per handler that a
// dispatch row names, each acting on the controller for one notification.
// They need no window, so tests and benchmarks run them over a bare
// controller.
#pragma once

#include <string>
#include <string_view>

#include "kit/notify.h"

namespace velmox::control {
class EqualizerManager;
}

namespace velmox::ui {

class ChannelEditingHandlers {
 public:
  // `index` is the sender's "userdata" read as leading digits.
  ChannelEditingHandlers(control::EqualizerManager& manager, kit::TNotifyUI& msg, int index)
      : m_(manager), msg_(msg), index_(index) {}

  void SetChVolumeSlider();
  void SetChVolumeUp();
  void SetChVolumeEdit();
  void SelectChFocus();
  void OnChMuteOption();
  void OnChPhaseOption();
  void OnChSoloOption();
  void SetMainVolumeSlider();
  void SetMainVolumeUp();
  void SetMainVolumeEdit();
  void OnMainMuteOption();
  void SetAccSlider();
  void SetAccUp();
  void SetAccEdit();
  void ShowChDelaySlider();
  void HideChDelaySliders();
  void ShowChannelSelectPage();
  void OnChannelSelectCombo();
  void SetChDelaySlider();
  void SetChDelayUp();
  void SetChDelayEdit();
  void SetChUnit();
  void SetSpeakerDelayUp();
  void SetSpeakerDelayEdit();
  void ShowSpeakerDelay();
  void OnSpeakerDelayFocus();
  void SetSpeakerFocus();
  void SetHpFreqUp();
  void SetLpFreqUp();
  void SetHpType();
  void SetLpType();
  void SetHpSlope();
  void SetLpSlope();
  void SetHpFreqEdit();
  void SetLpFreqEdit();
  void SetChEqEdit();
  void SetChEqFreqUp();
  void SetChEqQUp();
  void SetChEqGainUp();
  void SetChEqEnable();
  void SetChEqType();
  void SetChEqSlider();
  void FlushCachedEqBand();
  void EqualizerCallback();
  void SetChEqBypass();
  void ResetChEq();
  void SetChShow();
  void SetPhaseCurve();
  void UpdateEqualizer();
  void OnBridgeButton();
  void OnBridgeCheckbox();
  void SetOutputReset();
  void SetOutpuLock();
  void SetOutputLink();
  void ResetAllLinks();
  void SetInputIn();
  void SetInputSource();
  void SetDspOnOff();
  void OnAmpButton();
  void OnRemOutButton();
  void OnSpkOhmButton();
  void OnNoiseGateButton();
  void OnNoiseOptionChanged();

 private:
  const std::string& Name() const;
  const std::string& Type() const { return msg_.sType; }
  bool Up() const { return msg_.sType == "valuechangedup"; }
  // A shared control (no number after `prefix`) acts on the current
  // channel; a channel's own control on its index.
  int Channel(std::string_view prefix) const;

  control::EqualizerManager& m_;
  kit::TNotifyUI& msg_;
  int index_;
};

using EditingHandler = void (ChannelEditingHandlers::*)();

// Runs `handler` for the notification `msg` of a control whose "userdata"
// index is `index`. A commit raised by a focus loss leaves the focus where
// it went. UI thread.
void RunChannelEditingHandler(control::EqualizerManager& manager, EditingHandler handler,
                              kit::TNotifyUI& msg, int index);

}  // namespace velmox::ui
