// Registers the measurement windows with the launcher registry.
#pragma once

namespace velmox::measurement {

// One line per window; call once at start-up on the UI thread (tests call it
// before driving the launchers).
void RegisterMeasurementWindows();

}  // namespace velmox::measurement
