// Registers the windows of the service layer (firmware, login, consoles) with the launcher
// registry.
#pragma once

namespace velmox::service {

// One line per window; call once at start-up on the UI thread (tests call it
// before driving the launchers).
void RegisterServiceWindows();

}  // namespace velmox::service
