// The main window's side of the forced firmware update: the prompt, the
// message boxes, the skin archive the images come from, and the forced
// update window through the launcher registry. On models updated by the
// vendor's download tool, an installation without the tool is not offered
// the update (a log line, no prompt on every connect); the firmware update
// window says plainly that the tool cannot run here.
#pragma once

#include "kit/win_defs.h"

namespace velmox::control {
class EqualizerManager;
}

namespace velmox::ui {

// Runs the forced update of the current model for the open unit (UI thread);
// returns the preparation's error code.
int RunForcedUpdate(kit::HWND main_window, control::EqualizerManager& manager);

}  // namespace velmox::ui
