// Skin tags of the program's controls.
#include "ui/controls/control_factory.h"

#include "ui/controls/equalizer.h"
#include "ui/controls/equalizer_ac.h"
#include "ui/controls/equalizer_axes.h"
#include "ui/controls/sbutton.h"
#include "ui/controls/small_controls.h"

namespace velmox::ui {

// Maps a skin tag, matched exactly and with case, to a newly made control that the caller owns; an
// unknown tag gives null, so the result must be tested before use.
std::unique_ptr<kit::CControlUI> CreateProgramControl(std::string_view tag) {
  if (tag == "Curve") return std::make_unique<UIEqualizer>();
  if (tag == "CurveAxes") return std::make_unique<UIEqualizerAxes>();
  if (tag == "CurveAc") return std::make_unique<UIEqualizerAc>();
  if (tag == "SButton") return std::make_unique<CSButtonUI>();
  if (tag == "CircleProgress") return std::make_unique<CCircleProgressUI>();
  return nullptr;
}

}  // namespace velmox::ui
