// The program's controls by skin tag, for the windows' CreateControl:
// "Curve" UIEqualizer, "CurveAc" UIEqualizerAc, "SButton" CSButtonUI and
// "CircleProgress" CCircleProgressUI; null for any other tag.
#pragma once

#include <memory>
#include <string_view>

#include "kit/control.h"

namespace velmox::ui {

std::unique_ptr<kit::CControlUI> CreateProgramControl(std::string_view tag);

}  // namespace velmox::ui
