// Registers the windows of this layer with the launcher registry.
#pragma once

namespace velmox::dialogs {

// One line per window; call once at start-up on the UI thread (tests call it
// before driving the launchers).
void RegisterDialogWindows();

}  // namespace velmox::dialogs
