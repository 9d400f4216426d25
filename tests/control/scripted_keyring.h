// A keyring in memory whose answers a test scripts, and a session bus named
// for the keyring's sake, for the tests of the remembered login's keyring.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "control/auth_key_store.h"
#include "tests/platform/test_files.h"

namespace velmox::control::testing {

// One stored text, which a store replaces, as the Secret Service keeps an
// entry. It answers at once; or, hanging, holds every request until it is
// let go, as a keyring daemon that does not answer holds libsecret's calls;
// or holds only the next store (a keyring that answers a store late, when
// it asks the user to unlock it). Its waits are plain ones, outside the
// project's clock.
class ScriptedKeyring : public SecretService {
 public:
  KeyLookup Lookup(std::string& text, std::string& why) override {
    HoldWhile([this] { return hanging_; });
    std::lock_guard lock(mutex_);
    if (stored_.empty()) {
      why = "nothing stored";
      return KeyLookup::kNone;
    }
    text = stored_;
    return KeyLookup::kFound;
  }
  bool Store(const std::string& text, std::string&, std::shared_ptr<const void>) override {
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
  // Lets every held request go on, and waits (a generous real-time bound)
  // until none is held any more: a held store has then been kept.
  void LetGo() {
    std::unique_lock lock(mutex_);
    hanging_ = false;
    holding_stores_ = false;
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
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  // Counts the request, then holds it while `holding()`.
  template <class Holding>
  void HoldWhile(Holding holding) {
    std::unique_lock lock(mutex_);
    ++asked_;
    ++held_;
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
  std::string stored_;
};

// DBUS_SESSION_BUS_ADDRESS set while the object lives: the keyring is
// asked only when a session bus is named.
class ScopedSessionBus : public platform::testing::ScopedEnv {
 public:
  ScopedSessionBus() : ScopedEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/test-bus") {}
};

}  // namespace velmox::control::testing
