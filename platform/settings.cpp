// The settings file's location.
#include "platform/settings.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace velmox::platform {
namespace {

// Works out the settings path on each call: the override if one is set, else a folder from the
// environment, else the working directory. Threads share the override, so a mutex guards it; the
// lookup copies it and unlocks before it reads the environment.
std::mutex g_override_mutex;
std::filesystem::path g_override;  // empty: none

std::filesystem::path AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};  // relative values are invalid
  return value;
}

}  // namespace

std::filesystem::path GetIniFilePath() {
  std::filesystem::path folder;
  {
    std::lock_guard guard(g_override_mutex);
    folder = g_override;
  }
  if (folder.empty()) {
    if (auto config = AbsoluteEnv("XDG_CONFIG_HOME"); !config.empty()) {
      folder = config / "velmoxtune";
    } else if (auto home = AbsoluteEnv("HOME"); !home.empty()) {
      folder = home / ".config" / "velmoxtune";
    } else {
      // With an error_code, a working directory that cannot be found does not throw; the path
      // becomes relative.
      std::error_code error;
      folder = std::filesystem::current_path(error);
      if (error) folder = ".";
    }
  }
  return folder / "velmox.ini";
}

ScopedSettingsFolder::ScopedSettingsFolder(std::filesystem::path folder) {
  std::lock_guard guard(g_override_mutex);
  // Nested objects must end in reverse order, since each puts back what it found.
  previous_ = std::exchange(g_override, std::move(folder));
}

ScopedSettingsFolder::~ScopedSettingsFolder() {
  std::lock_guard guard(g_override_mutex);
  g_override = std::move(previous_);
}

}  // namespace velmox::platform
