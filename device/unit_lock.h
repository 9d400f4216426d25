// One upgrade per unit across every running copy of the program: an
// exclusive flock on a lock file named after the unit's device key, in the
// user's runtime folder ($XDG_RUNTIME_DIR when it is the user's own, else
// the private cache folder). Held while the object lives; the kernel drops
// it when the process ends, so a crashed copy never blocks the next upgrade.
#pragma once

#include <filesystem>
#include <string>

namespace velmox::device {

class UnitLock {
 public:
  enum class State {
    kHeld,         // this object holds the lock
    kOtherHolder,  // another copy (or another object) holds it
    kUnavailable,  // no key, or no lock file could be made
  };

  // Tries to take the lock of the unit with device key `key` in `folder`
  // (empty: DefaultFolder()) at once, never waiting.
  UnitLock(const std::u16string& key, const std::filesystem::path& folder = {});
  ~UnitLock();
  UnitLock(const UnitLock&) = delete;
  UnitLock& operator=(const UnitLock&) = delete;

  State state() const { return state_; }
  const std::filesystem::path& path() const { return path_; }

  // "velmoxtune-unit-<32 hex digits of the key's SHA-256>.lock": any key
  // gives a short, safe file name.
  static std::string FileName(const std::u16string& key);
  // The runtime folder, else "<cache>/velmoxtune" (made private); empty
  // when neither can be used.
  static std::filesystem::path DefaultFolder();

 private:
  State state_ = State::kUnavailable;
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace velmox::device
