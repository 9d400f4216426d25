// A keyring in memory whose answers a test scripts, and a session bus named
// for the keyring's sake, for the tests of the remembered login's keyring.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "control/auth_key_store.h"
#include "platform/clock.h"
#include "tests/platform/test_files.h"

namespace velmox::control::testing {

// One stored text, which a store replaces, as the Secret Service keeps an
// entry. It answers at once; or, hanging, holds every request until it is
// let go, as a keyring daemon that does not answer holds libsecret's calls;
// or holds only the next store (a keyring that answers a store late, when
// it asks the user to unlock it). Those waits are plain ones, outside the
// project's clock. Slow, it answers each request a time of the project's
// clock after it came (a keyring under load). It answers whenever it
// answers: the time its caller gives up at is for the caller to keep.
class ScriptedKeyring : public SecretService {
 public:
  KeyLookup Lookup(std::string& text, std::string& why, platform::TimePoint) override {
    HoldWhile([this] { return hanging_; });
    std::lock_guard lock(mutex_);
    if (stored_.empty()) {
      why = "nothing stored";
      return KeyLookup::kNone;
    }
    text = stored_;
    return KeyLookup::kFound;
  }
  bool Store(const std::string& text, std::string&, std::shared_ptr<const void>,
             platform::TimePoint) override {
    bool late = false;
    {
      std::lock_guard lock(mutex_);
      late = stores_to_hold_ > 0;
      if (late) --stores_to_hold_;
    }
    HoldWhile([this, late] { return hanging_ || (late && holding_stores_); });
    std::lock_guard lock(mutex_);
    stored_ = text;
    return true;
  }

  void Hang() {
    std::lock_guard lock(mutex_);
    hanging_ = true;
  }
  // The next store is held until LetGo; the ones after it answer at once.
  void HoldNextStore() {
    std::lock_guard lock(mutex_);
    ++stores_to_hold_;
    holding_stores_ = true;
  }
  // Each request from now on is answered `next_delay()` (asked with the
  // keyring's lock held) of the project's clock after it came.
  void AnswerAfter(std::function<platform::Millis()> next_delay) {
    std::lock_guard lock(mutex_);
    next_delay_ = std::move(next_delay);
  }
  // Lets every held request go on, a slow keyring answering at once from
  // now on, and waits (a generous real-time bound) until none is held any
  // more: a held store has then been kept.
  void LetGo() {
    std::unique_lock lock(mutex_);
    hanging_ = false;
    holding_stores_ = false;
    next_delay_ = nullptr;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return held_ == 0; });
  }
  // The user deletes the entry.
  void Forget() {
    std::lock_guard lock(mutex_);
    stored_.clear();
  }
  int held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // Waits (a generous real-time bound) until `count` requests are held or
  // waiting to be answered.
  void WaitUntilHeld(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_ >= count; });
  }
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  // Counts the request, lets it wait as slowly as the keyring answers, then
  // holds it while `holding()`.
  template <class Holding>
  void HoldWhile(Holding holding) {
    std::unique_lock lock(mutex_);
    ++asked_;
    ++held_;
    changed_.notify_all();
    if (next_delay_) {
      platform::CurrentClock().WaitFor(lock, changed_, next_delay_(),
                                       [this] { return !next_delay_; });
    }
    changed_.wait(lock, [&] { return !holding(); });
    --held_;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool hanging_ = false;
  bool holding_stores_ = false;
  int stores_to_hold_ = 0;
  int held_ = 0;
  int asked_ = 0;
  std::function<platform::Millis()> next_delay_;
  std::string stored_;
};

// The keyring's first-use lock as another copy of the program holds it: an
// exclusive lock on the lock file, let go when the object goes.
class LockOfAnotherCopy {
 public:
  explicit LockOfAnotherCopy(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~LockOfAnotherCopy() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockOfAnotherCopy(const LockOfAnotherCopy&) = delete;
  LockOfAnotherCopy& operator=(const LockOfAnotherCopy&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// DBUS_SESSION_BUS_ADDRESS set while the object lives: the keyring is
// asked only when a session bus is named.
class ScopedSessionBus : public platform::testing::ScopedEnv {
 public:
  ScopedSessionBus() : ScopedEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/test-bus") {}
};

}  // namespace velmox::control::testing
