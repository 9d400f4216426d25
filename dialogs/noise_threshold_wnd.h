// The noise threshold window: one input noise threshold (dBu) for every
// input of the current source, sent on every change, and a live noise meter
// per input while the window is open.
//
// NoiseThresholdRules and NoisePoller hold the window's decisions (reading a
// typed value, stepping, the meter polls, the window size), free of any
// control, so they are checked without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "control/equalizer_manager.h"
#include "kit/edit.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"

namespace velmox::dialogs {

using kit::HWND;
using kit::LPARAM;
using kit::LRESULT;
using kit::UINT;
using kit::WPARAM;

inline constexpr int kMaxNoiseThreshold = -40;
inline constexpr std::uintptr_t kNoisePollTimer = 4112;
inline constexpr int kNoisePollMs = 500;
inline constexpr int kNoiseMinGapMs = 200;
inline constexpr int kNoiseMeters = 32;

struct NoiseThresholdRules {
  int min = -61;  // the model's lowest threshold, shown as "off"

  // The typed text as a threshold: the "off" text is the minimum; any other
  // text is read as a typed value in dBu (model/typed_value.h; a value out
  // of range is held in range before it becomes an integer, truncated toward
  // zero); `step` (+1, -1 or 0) is added; the result is held in min..-40.
  // nullopt when the text is no value.
  std::optional<int> Read(std::string_view text, std::string_view off_text, int step) const;
  // `value` plus `step`, held in min..-40.
  int Stepped(int value, int step) const;
  // What the edit shows: the "off" text at the minimum, else the level in dBu.
  std::string Shown(int value, std::string_view off_text) const;
};

// The meter requests: at most one per 200 ms; more than 16 inputs are asked
// in two halves, 0..15 first.
class NoisePoller {
 public:
  explicit NoisePoller(int inputs) : inputs_(inputs) {}
  // The channel range to ask at `now_ms`, nullopt when none is due.
  std::optional<std::pair<int, int>> Tick(std::uint64_t now_ms);

 private:
  int inputs_;
  std::optional<std::uint64_t> last_;
  bool second_half_ = false;
};

// The client size (unscaled W, H; scale percent S) for `inputs` inputs: below
// 16 inputs (counting at least 6) the window loses one meter group's unscaled
// width (`group_width`, the skin's) per missing input, and its second row.
std::pair<int, int> NoiseWindowSize(int width, int height, int inputs, int scale, int group_width);

class CNoiseThresholdWnd : public ui::DialogBase {
 public:
  CNoiseThresholdWnd() : DialogBase(ui::WindowClass("CNoiseThresholdWnd")) {}
  void SetManager(control::EqualizerManager* manager) { manager_ = manager; }
  int input_count() const { return inputs_; }

  // "valuechangedup"/"valuechangeddown" and the arrow keys.
  void StepThreshold(bool up);
  // "return"/"killfocus" of the edit.
  void OnThresholdEdit();

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  void Notify(kit::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  // The rule of the threshold's edit (control/value_edit_rule.h), on
  // NoiseThresholdRules.
  control::ValueEditRule ThresholdRule() const;
  void Commit(int step, bool refocus);
  // The text the stored threshold is shown with ("off" at the minimum).
  std::string StoredThresholdText() const;
  // The edit holds that text.
  bool ShowsStoredThreshold() const;
  void Poll();
  void ShowNoise();
  std::string OffText() const;

  control::EqualizerManager* manager_ = nullptr;
  kit::CEditUI* edit_ = nullptr;
  NoiseThresholdRules rules_;
  std::optional<NoisePoller> poller_;
  int inputs_ = 0;
  bool closing_ = false;
};

UINT ShowNoiseThresholdWindow(HWND parent, control::EqualizerManager& manager);
UINT OpenNoiseThresholdWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::dialogs
