// The diagnostic log of this run, as start-up opens it: a copy that carries
// on the run of the copy that started it (the restart after a display
// change) writes after that copy's lines; any other start begins the file
// anew.
#pragma once

#include <cstdio>

namespace velmox::app {

// Takes the continuing copy's mark out of the environment and starts the
// diagnostic log (device::StartDiagnosticLog) accordingly. True when the log
// is open. Called once, before any thread starts.
bool StartRunLog(std::FILE* error_stream);

}  // namespace velmox::app
