// What the program's start-up needs of Qt besides the backend: a repeating
// timer on the UI thread. Toolkit-free header; it needs the backend's
// application and runs its callback on the UI thread. (Display changes
// reach the windows as WM_DISPLAYCHANGE from the backend itself.)
#pragma once

#include <chrono>
#include <functional>

namespace velmox::kit::qt {

// Calls `tick` every `interval` until it returns false; the timer is then
// stopped and freed. False when there is no application.
bool RepeatOnUiThread(std::chrono::milliseconds interval, std::function<bool()> tick);

}  // namespace velmox::kit::qt
