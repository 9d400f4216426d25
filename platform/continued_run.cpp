// The mark of a copy that carries on its starter's run.
#include "platform/continued_run.h"

#include <cstdlib>
#include <string_view>

namespace velmox::platform {

// Carries a mark from a starting copy to its successor: one function builds the child's
// environment around it, the other reads and erases it.
std::vector<std::string> EnvironmentForContinuedRun(char* const* environment) {
  const std::string prefix = std::string(kContinuedRunVariable) + "=";
  std::vector<std::string> out;
  for (char* const* entry = environment; entry && *entry; ++entry) {
    if (!std::string_view(*entry).starts_with(prefix)) out.emplace_back(*entry);
  }
  out.push_back(prefix + "1");
  return out;
}

bool TakeContinuedRunMark() {
  const char* value = std::getenv(kContinuedRunVariable);
  // Compared before unsetenv, because the pointer from getenv refers to the environment entry
  // itself.
  const bool continued = value && std::string_view(value) == "1";
  ::unsetenv(kContinuedRunVariable);
  return continued;
}

}  // namespace velmox::platform
