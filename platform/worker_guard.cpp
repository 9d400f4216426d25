// RunGuarded (see worker_guard.h).
#include "platform/worker_guard.h"

#include <exception>
#include <new>

#include "platform/log.h"

namespace velmox::platform {
namespace {

// Logs the exception in flight; logging that fails itself (no memory left
// for the line) is dropped.
void LogEscaped(const char* what, const char* stage) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      LogPrint("%s %s an exception: %s\n", what, stage, e.what());
    } catch (...) {
      LogPrint("%s %s an exception of an unknown kind\n", what, stage);
    }
  } catch (...) {
  }
}

}  // namespace

void RunGuarded(const char* what, const std::function<void()>& body,
                const std::function<void()>& failed) noexcept {
  try {
    body();
    return;
  } catch (...) {
    LogEscaped(what, "ended on");
  }
  if (!failed) return;
  try {
    failed();
  } catch (...) {
    LogEscaped(what, "could not tell its failure after");
  }
}

}  // namespace velmox::platform
