// The one rule of every worker thread the program starts: no exception
// leaves it. An exception that leaves a thread's function ends the whole
// program (std::terminate), with the user's work and whatever the worker
// had begun (a temporary folder, a unit in its loader) left as it was.
#pragma once

#include <functional>

namespace velmox::platform {

// Runs `body`, a worker thread's whole work, so that no exception leaves
// it. One that escapes `body` (an allocation that failed, among others) is
// logged with `what` (a description of the worker, "the download tool's
// job") and `failed` runs: the job's own way of telling its failure (its
// result posted, its prompt closed). `body`'s objects are gone by then, so
// what they held (folders, locks) is released first. An exception that
// escapes `failed` too is logged and dropped.
void RunGuarded(const char* what, const std::function<void()>& body,
                const std::function<void()>& failed = nullptr) noexcept;

}  // namespace velmox::platform
