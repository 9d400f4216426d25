// The custom EQ window (see custom_eq_wnd.cpp) and the frequency rules its
// edits follow.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dialogs/effect_window.h"
#include "model/channel_records.h"

namespace velmox::ui {
class UIEqualizer;
class CSButtonUI;
}  // namespace velmox::ui

namespace velmox::dialogs {

// A typed frequency (model::ReadTypedFrequency: "2K5" is 2500 Hz, "1k"
// 1000 Hz, "80 Hz" 80 Hz), whole hertz toward zero. Outside the model's
// lowest EQ frequency..20000 Hz gives `stored`; a text that is no value
// gives nullopt.
std::optional<int> CustomEqFrequency(std::string_view text, int stored);
// The frequency one step up or down: 1 Hz on models with small frequency
// steps, otherwise the next of 201 logarithmic positions from the lowest EQ
// frequency to 20000 Hz (two positions where one rounds to the same hertz).
int StepEqFrequency(int f, bool up);

class CCustomEqWnd : public EffectWindow {
 public:
  static constexpr int kBands = 20;
  static constexpr int kFirstSlot = 11;  // custom band i is band slot 11 + i
  static constexpr int kCurvePoints = 512;

  CCustomEqWnd();
  ~CCustomEqWnd() override;

  // The chart: the 20 points and their combined response.
  void UpdateEqualizer(int selected);
  void ComputeCurves(int n);
  const model::EqBand* Bands() const;
  // The last curve: its grid and its summed response in dB.
  std::span<const double> Frequencies() const;
  std::span<const double> Magnitudes() const;

 protected:
  void InitEffect() override;
  void OnOtherNotify(kit::TNotifyUI& msg) override;
  void OnButton(std::string_view name) override;

 private:
  struct Curve {
    std::array<double, kCurvePoints> freq{};
    std::array<double, kCurvePoints> mag{};
    std::array<double, kCurvePoints> phase{};
    std::array<double, kCurvePoints> cos1{};  // cos w at each grid point
    std::array<double, kCurvePoints> cos2{};  // cos 2w
    int points = 0;                           // the grid's size, 0 before the first
  };

  int BandOf(const kit::CControlUI* control) const;
  void MoveFocus(kit::CControlUI& from, int move);
  void SendBand(int i);
  void SendBandWithGain(int i, float gain);
  void SetEnableButton(int i, bool selected);
  double SliderMin(int i) const;
  double SliderMax(int i) const;
  void SetSlider(int i, double gain);
  std::string TextOf(const kit::CEditUI* edit) const;
  // Band i's three edits show what the band holds (as the window wrote it).
  bool ShowsBand(int i) const;
  // Writes band i's frequency, Q and gain (0.0 while disabled) into its edits.
  void ShowBandEdits(int i);

  void OnEqEnable(int i);
  void SetChEqEdit(int i);
  void OnEqSlider(int i);
  // The rules of band i's three edits (control/value_edit_rule.h): a
  // frequency in whole hertz (one beyond the EQ range gives the band's own),
  // a Q held to the model's range and a gain held to the slider's, each as
  // its edit shows it.
  control::ValueEditRule FreqRule(int i) const;
  control::ValueEditRule QRule() const;
  control::ValueEditRule GainRule(int i) const;
  void SetEqFreqUp(int i, bool up);
  void SetEqQUp(int i, bool up);
  void SetEqGainUp(int i, bool up);
  void EqualizerCallback(int i, int command);
  void ResetBands(bool factory);
  void SetOutputEqReset();
  void SetOutputEqRestore();
  void RefreshBandEdits();

  ui::UIEqualizer* chart_ = nullptr;
  std::array<kit::CEditUI*, kBands> freq_{};
  std::array<kit::CEditUI*, kBands> q_{};
  std::array<kit::CEditUI*, kBands> gain_{};
  std::array<kit::CSliderUI*, kBands> slider_{};
  std::array<ui::CSButtonUI*, kBands> enable_{};
  int channel_ = 0;
  model::EqBand* bands_ = nullptr;  // slot 11 of the channel's band table
  std::unique_ptr<Curve> curve_;
};

}  // namespace velmox::dialogs
