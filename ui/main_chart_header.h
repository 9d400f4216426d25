// What the main page's EQ chart says about the current channel: its name in
// the channel's colour with its output type ("CH2 · Front right tweeter"),
// the "BYPASS" tag and greyed band values while its EQ is bypassed, and the
// other channels' curves drawn faint while they are muted. Everything is
// read from the profile, so one call after any change brings it up to date.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "kit/paint_manager.h"
#include "model/profile.h"

namespace velmox::ui {

class ChartHeader {
 public:
  explicit ChartHeader(kit::CPaintManagerUI& pm) : pm_(pm) {}

  // Controls it writes (each optional in a skin): "label_channel_name",
  // "eq_bypass_tag", the band value edits "eq_gain_%d", "eq_freq_%d",
  // "eq_q_%d", and the faint flags of the chart "equalizer".
  void Show(const model::Profile& profile);

 private:
  void GreyBandValues(bool grey);

  kit::CPaintManagerUI& pm_;
  // The skin's text colour of each band value edit, kept while it is greyed.
  std::map<std::string, kit::ARGB, std::less<>> normal_colors_;
};

}  // namespace velmox::ui
