// ChannelMarks: the main page's state marks that the skin cannot give by
// itself, drawn in colours the skin already holds.
// - A muted channel: its selector ("ch_enable_%d") takes a 2 px border and
//   its level bars ("slider_ch_volume_%d", and "slider_ch_volume" while it is
//   the current channel) fill in the colour of its selected mute toggle.
// - The selected band: its number in the band grid ("pt_enable_%d") takes the
//   button's focus colour (the accent).
// Each control's own look is kept the first time it is marked and given back
// when the mark goes.
#pragma once

#include <map>
#include <string>

#include "kit/geometry.h"
#include "kit/paint_manager.h"

namespace velmox::ui {

class ChannelMarks {
 public:
  // Marks channel `channel` muted or not; `current` says whether the shared
  // level bar of the current channel shows it.
  void ShowMute(kit::CPaintManagerUI& pm, int channel, bool muted, bool current);
  // Marks band `band` (-1 none) among the first `count` band numbers.
  void ShowSelectedBand(kit::CPaintManagerUI& pm, int band, int count);

 private:
  struct Look {
    kit::ARGB border = 0;
    int border_size = 0;
    kit::ARGB fore = 0;
    kit::ARGB text = 0;
    kit::ARGB selected_text = 0;
    kit::ARGB selected_hot_text = 0;
  };
  // The control's own look, kept on first use (keyed by control name).
  Look& Saved(const std::string& name, kit::CControlUI& control);
  void MarkLevelBar(kit::CPaintManagerUI& pm, const std::string& name, bool muted,
                    kit::ARGB warning);

  std::map<std::string, Look> saved_;
};

}  // namespace velmox::ui
