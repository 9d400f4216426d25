// What the program does until its windows exist: connect to the first unit
// it finds, report who it is and a few of its current settings, disconnect.
#pragma once

#include <cstdio>

#include "hid/hid_backend.h"

namespace velmox::app {

// Runs one console session over `backend`, writing a report to `out`.
// Returns the process exit code: 0 after a full session, 1 when no unit was
// found, 2 when the unit could not be opened or did not answer.
int RunConsoleSession(hid::Backend& backend, std::FILE* out);

}  // namespace velmox::app
