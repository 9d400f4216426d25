// Where the settings file "velmox.ini" lives.
#pragma once

#include <filesystem>

namespace velmox::platform {

// The full path of "velmox.ini": in $XDG_CONFIG_HOME/velmoxtune/ (an
// absolute $XDG_CONFIG_HOME; else ~/.config/velmoxtune/ from an absolute
// $HOME), else in the current working directory. Worked out anew on every
// call; never creates the folder or the file (the first private-profile
// write does, with modes 0700 and 0600). Any thread.
std::filesystem::path GetIniFilePath();

// Tests: makes GetIniFilePath() use `folder` while this object lives.
class ScopedSettingsFolder {
 public:
  explicit ScopedSettingsFolder(std::filesystem::path folder);
  ~ScopedSettingsFolder();
  ScopedSettingsFolder(const ScopedSettingsFolder&) = delete;
  ScopedSettingsFolder& operator=(const ScopedSettingsFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace velmox::platform
