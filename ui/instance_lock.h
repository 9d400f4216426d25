// One main window per user and amplifier model: an exclusive flock on a lock
// file named after the model in the user's runtime folder ($XDG_RUNTIME_DIR,
// else the private cache folder), held while the object lives. The kernel
// drops the lock when the process ends, so a crashed copy never blocks the
// next start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmox::ui {

class InstanceLock {
 public:
  enum class State {
    kHeld,         // this process holds the lock
    kOtherHolder,  // another process holds it
    kUnavailable,  // no lock file could be made (no folder, not writable)
  };

  // Tries to take the lock for `model_name` at once (never waits).
  explicit InstanceLock(std::string_view model_name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }
  const std::filesystem::path& path() const { return path_; }

  // "velmoxtune-<model>.lock" with every character other than letters,
  // digits, '-', '_' and '.' replaced by '_'.
  static std::string FileName(std::string_view model_name);
  // The folder of the lock files; empty when none can be used.
  static std::filesystem::path Folder();

 private:
  State state_ = State::kUnavailable;
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace velmox::ui
