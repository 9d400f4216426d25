// Screen metrics moved to the headless kit (kit/screen_info.h); these names
// stay for code written against the Qt backend's folder.
#pragma once

#include "kit/screen_info.h"

namespace velmox::kit::qt {

using kit::DpiForScale;
using kit::GetScreenFitDpi;
using kit::ScreenInfo;
using kit::ScreenLog;

}  // namespace velmox::kit::qt
