// Where the left and right arrow keys move the keyboard focus among the
// main page's edit fields, and where Enter moves it in the band editor. The
// rings differ by model: one for the TR3307M page, one for the "S" models
// (software ids 13, 14 and 15) and one for every other model.
//
// Field names: band fields "eq_freq_%d", "eq_q_%d", "eq_gain_%d" (band b),
// channel fields "edit_ch_volume_%d", "edit_ch_delay_%d" (channel k), the
// speaker buttons "speaker_%d" and speaker delay fields "spk_delay_%d"
// (position 0 to 31), and "hp_freq", "lp_freq", "edit_main_volume",
// "edit_acc", "edit_ch_volume". Band moves wrap at the band count n,
// channel moves at the output count N.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/model_config.h"

namespace velmox::ui {

// What the rings ask of the page's controls.
struct FocusControls {
  std::function<bool(std::string_view)> exists;   // the skin has the control
  std::function<bool(std::string_view)> enabled;  // it exists and is enabled
  std::function<bool(std::string_view)> visible;  // it exists and is visible
};

// The field the focus moves to from `field` (its user data `index`) on the
// right (`right`) or left arrow; nullopt when the ring has no move.
std::optional<std::string> ArrowFocusTarget(std::string_view field, int index, bool right,
                                            const model::ModelConfig& model, int bands,
                                            int channels, const FocusControls& controls);

// Enter in a band field: frequency, then Q, then gain, then the next band's
// frequency (after the last band, band 0). nullopt for other fields.
std::optional<std::string> EnterFocusTarget(std::string_view field, int index, int bands);

}  // namespace velmox::ui
