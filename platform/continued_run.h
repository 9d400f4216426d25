// A copy of the program that carries on the run of the copy that started it
// (the restart after a display change): the starting copy puts a mark in the
// new copy's environment, and the new copy takes it out at start-up, so it
// reaches no program this copy starts in turn.
#pragma once

#include <string>
#include <vector>

namespace velmox::platform {

// The environment variable that marks a continuing copy ("1").
inline constexpr char kContinuedRunVariable[] = "VELMOXTUNE_CONTINUES_RUN";

// `environment` (a null-terminated "NAME=value" list, as `environ`) with the
// mark set, once.
std::vector<std::string> EnvironmentForContinuedRun(char* const* environment);

// True when this process was started as a continuing copy. Removes the mark
// from the environment; called once at start-up, before any thread starts.
bool TakeContinuedRunMark();

}  // namespace velmox::platform
