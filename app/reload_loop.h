// The program's window loop: one main window per pass. When the window ends
// because the model changed, a fresh window is built for the new model; the
// Qt application, the device list, the selection, the Profile cache, the log
// and the kit's resource manager with its languages live on.
#pragma once

#include <functional>

namespace velmox::app {

// Runs one pass: builds the window, runs its loop until it ends. Returns
// false when the window could not be made (the program then ends).
using WindowPass = std::function<bool()>;

// Passes until one ends without a model change; the exit code (0).
int RunReloadLoop(const WindowPass& pass);

}  // namespace velmox::app
