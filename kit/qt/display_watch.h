// What the program's start-up needs of Qt besides the backend: a watch on
// the screens and a repeating timer on the UI thread. Toolkit-free header;
// both need the backend's application and run their callbacks on the UI
// thread.
#pragma once

#include <chrono>
#include <functional>

namespace velmox::kit::qt {

// Calls `changed` whenever a screen is added or removed, or the geometry of
// a screen changes (screens added later included), for the application's
// life. False when there is no GUI application.
bool WatchDisplays(std::function<void()> changed);

// Calls `tick` every `interval` until it returns false; the timer is then
// stopped and freed. False when there is no application.
bool RepeatOnUiThread(std::chrono::milliseconds interval, std::function<bool()> tick);

}  // namespace velmox::kit::qt
