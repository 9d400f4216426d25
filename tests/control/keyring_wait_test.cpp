// The keyring asked with a bounded wait: a keyring that hangs is "no
// answer" once the bound has passed on the project's clock, at once while
// that request still hangs, and asked again once it answered; a remembered
// login is kept meanwhile and a new one is sealed with the key file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "control/auth_cache.h"
#include "control/auth_key_store.h"
#include "control/bounded_secret_service.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/control/scripted_keyring.h"

namespace velmox::control {
namespace {

namespace fs = std::filesystem;
using platform::Millis;
using testing::ScopedSessionBus;
using testing::ScriptedKeyring;

class KeyringWait : public ::testing::Test {
 protected:
  void TearDown() override { keyring_->LetGo(); }
  Millis Elapsed(platform::TimePoint since) const {
    return std::chrono::duration_cast<Millis>(clock_.Now() - since);
  }

  platform::ManualClock clock_;
  platform::ScopedClockOverride use_clock_{clock_};
  std::shared_ptr<ScriptedKeyring> keyring_ = std::make_shared<ScriptedKeyring>();
  BoundedSecretService bounded_{keyring_, kKeyringAnswerBound};
  // For the remembered logins: a session bus to ask the keyring on, a
  // folder for the keys and the settings, this machine's binding and a time.
  const ScopedSessionBus bus_;
  const platform::TempDir folder_ = *platform::TempDir::Create("keyring-wait");
  const fs::path keys_ = folder_.path() / "keys";
  const std::vector<std::uint8_t> binding_{'m', 'a', 'c', 'h', 'i', 'n', 'e'};
  static std::uint64_t Now() { return 1'800'000'000; }
};

TEST_F(KeyringWait, a_keyring_that_hangs_is_no_answer_at_the_bound_and_at_once_while_it_hangs) {
  // A caller that would wait for ever: the bound alone ends the wait.
  constexpr platform::TimePoint kCallerWaits = platform::TimePoint::max();
  std::string why;
  ASSERT_TRUE(bounded_.Store("stored-key", why, nullptr, kCallerWaits)) << why;
  std::string text;
  EXPECT_EQ(bounded_.Lookup(text, why, kCallerWaits), KeyLookup::kFound) << why;
  EXPECT_EQ(text, "stored-key");

  keyring_->Hang();
  const platform::TimePoint start = clock_.Now();
  EXPECT_EQ(bounded_.Lookup(text, why, kCallerWaits), KeyLookup::kNoAnswer);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(why, "the keyring did not answer within 2000 ms");
  EXPECT_LE(Elapsed(start), kKeyringAnswerBound) << "waited past the bound";
  EXPECT_EQ(keyring_->held(), 1) << "the request still waits for the keyring";

  // While that request hangs, no other waits for it.
  const platform::TimePoint again = clock_.Now();
  EXPECT_EQ(bounded_.Lookup(text, why, kCallerWaits), KeyLookup::kNoAnswer);
  EXPECT_EQ(why, "the keyring has not answered an earlier request yet");
  EXPECT_FALSE(bounded_.Store("other-key", why, nullptr, kCallerWaits));
  EXPECT_EQ(Elapsed(again), Millis(0));
  EXPECT_EQ(keyring_->held(), 1) << "asked once";

  // Once it answered, it is asked again. (The answer reaches the waiting
  // request a moment after the keyring gave it: asked until it has.)
  keyring_->LetGo();
  const int asked = keyring_->asked();
  KeyLookup found = KeyLookup::kNoAnswer;
  for (int attempt = 0; attempt < 60000; ++attempt) {
    found = bounded_.Lookup(text, why, kCallerWaits);
    if (why != "the keyring has not answered an earlier request yet") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(found, KeyLookup::kFound) << why;
  EXPECT_EQ(text, "stored-key");
  EXPECT_EQ(keyring_->asked(), asked + 1);
}

// A start whose keyring hangs: the login the keyring sealed is kept (no
// evidence against it) and the start waits no longer than the bound; a login
// saved on that start is sealed with the key file and loads afterwards.
TEST_F(KeyringWait, a_hung_keyring_keeps_the_login_and_a_new_one_goes_to_the_key_file) {
  const fs::path settings = folder_.path() / "settings.ini";
  KeyringStore keyring(bounded_, keys_);
  KeyFileStore file(keys_);
  {
    const ScopedAuthOverrides earlier_start(&keyring, {&keyring, &file}, binding_, Now);
    ASSERT_TRUE(SaveAuthCache(settings, u"installer", u"pw-1"));
  }
  const std::string sealed_by_keyring =
      platform::GetPrivateProfileString("auth", "auth_blob", "", settings);
  ASSERT_FALSE(sealed_by_keyring.empty());

  keyring_->Hang();
  KeyringOrKeyFileStore seal_with(bounded_, keys_);
  const ScopedAuthOverrides this_start(&seal_with, {&keyring, &file}, binding_, Now);
  const platform::TimePoint start = clock_.Now();
  LoginCacheRecord record;
  EXPECT_FALSE(LoadAuthCache(settings, record));
  EXPECT_EQ(platform::GetPrivateProfileString("auth", "auth_blob", "", settings), sealed_by_keyring)
      << "kept for a start whose keyring answers";
  ASSERT_TRUE(SaveAuthCache(settings, u"fitter", u"pw-2"));
  EXPECT_EQ(seal_with.Kind(), KeyStoreKind::kKeyFile);
  EXPECT_LE(Elapsed(start), kKeyringAnswerBound) << "the start and the save waited past the bound";

  keyring_->LetGo();
  ASSERT_TRUE(LoadAuthCache(settings, record));
  EXPECT_EQ(record.user_name, u"fitter");
}

// Two copies of the program remember a login at once on a keyring that holds
// no key yet and answers the first copy's store late, past the bound. The
// first copy seals with the key file; its store, still on its way, keeps the
// first use to that copy, so the second one finds the lock taken and seals
// with the key file too, waiting no longer than the bound, rather than keep
// a key of its own that the late store then replaces. Both logins load once
// the store has landed, and the lock is free again then.
TEST_F(KeyringWait, a_late_store_keeps_the_first_use_from_another_copy_until_it_answers) {
  keyring_->HoldNextStore();
  // Each copy asks the keyring through a bounded wait of its own, as each
  // process does.
  BoundedSecretService second_copy_keyring{keyring_, kKeyringAnswerBound};
  KeyringOrKeyFileStore first_copy(bounded_, keys_);
  KeyringOrKeyFileStore second_copy(second_copy_keyring, keys_);
  const fs::path first_settings = folder_.path() / "first.ini";
  const fs::path second_settings = folder_.path() / "second.ini";
  {
    const ScopedAuthOverrides first_copy_saves(&first_copy, binding_, Now);
    ASSERT_TRUE(SaveAuthCache(first_settings, u"first", u"pw-1"));
  }
  EXPECT_EQ(first_copy.Kind(), KeyStoreKind::kKeyFile);
  ASSERT_EQ(keyring_->held(), 1) << "the first copy's store is still on its way";
  const platform::TimePoint second_start = clock_.Now();
  {
    const ScopedAuthOverrides second_copy_saves(&second_copy, binding_, Now);
    ASSERT_TRUE(SaveAuthCache(second_settings, u"second", u"pw-2"));
  }
  EXPECT_LE(Elapsed(second_start), kKeyringAnswerBound) << "waited past the keyring's bound";
  EXPECT_EQ(second_copy.Kind(), KeyStoreKind::kKeyFile);

  keyring_->LetGo();  // the late store lands
  BoundedSecretService next_start_keyring{keyring_, kKeyringAnswerBound};
  KeyringStore keyring(next_start_keyring, keys_);
  KeyFileStore file(keys_);
  const ScopedAuthOverrides next_start(&file, {&keyring, &file}, binding_, Now);
  for (const auto& [settings, user] :
       {std::pair{first_settings, u"first"}, std::pair{second_settings, u"second"}}) {
    LoginCacheRecord record;
    ASSERT_TRUE(LoadAuthCache(settings, record)) << settings;
    EXPECT_EQ(record.user_name, user);
  }
  keyring_->Forget();  // a first use needs the lock again
  AuthSecret secret{};
  EXPECT_TRUE(keyring.LoadOrCreate(secret)) << "the lock went with the store's answer";
}

// A copy of the program signing in with "remember": its own store choice and
// its own bounded wait on the keyring (as each process has), with the
// project clock's time that SaveAuthCache took on the calling thread, the
// window's thread in the program.
struct SignIn {
  bool saved = false;
  KeyStoreKind sealed_with = KeyStoreKind::kKeyFile;
  Millis waited{0};
};

SignIn SignInAndRemember(const std::shared_ptr<ScriptedKeyring>& keyring, const fs::path& keys,
                         const fs::path& settings, std::u16string_view user,
                         const std::vector<std::uint8_t>& binding) {
  BoundedSecretService this_copy_keyring{keyring, kKeyringAnswerBound};
  KeyringOrKeyFileStore this_copy(this_copy_keyring, keys);
  const ScopedAuthOverrides overrides(&this_copy, binding,
                                      [] { return std::uint64_t{1'800'000'000}; });
  platform::Clock& clock = platform::CurrentClock();
  const platform::TimePoint pressed = clock.Now();
  SignIn done;
  done.saved = SaveAuthCache(settings, user, u"pw");
  done.waited = std::chrono::duration_cast<Millis>(clock.Now() - pressed);
  done.sealed_with = this_copy.Kind();
  return done;
}

// Whether the login of `settings` loads on a start whose keyring answers at
// once: the keyring's secret and the key file both there to open it.
std::u16string LoadedUser(const std::shared_ptr<ScriptedKeyring>& keyring, const fs::path& keys,
                          const fs::path& settings, const std::vector<std::uint8_t>& binding) {
  BoundedSecretService next_start_keyring{keyring, kKeyringAnswerBound};
  KeyringStore in_keyring(next_start_keyring, keys);
  KeyFileStore in_file(keys);
  const ScopedAuthOverrides next_start(&in_file, {&in_keyring, &in_file}, binding,
                                       [] { return std::uint64_t{1'800'000'000}; });
  LoginCacheRecord record;
  return LoadAuthCache(settings, record) ? record.user_name : u"(not loaded)";
}

// Another copy of the program holds the keyring's first-use lock from now
// on, and lets it go `after` of the project's clock (never, without one).
class OtherCopyHoldingTheLock {
 public:
  OtherCopyHoldingTheLock(const fs::path& keys, std::optional<Millis> after) {
    fs::create_directories(keys);
    fs::permissions(keys, fs::perms::owner_all);
    lock_.emplace(keys / "keyring.lock");
    EXPECT_TRUE(lock_->held());
    if (after) {
      letting_go_ = std::thread([this, after] {
        platform::CurrentClock().SleepFor(*after);
        lock_.reset();
      });
    }
  }
  ~OtherCopyHoldingTheLock() {
    if (letting_go_.joinable()) letting_go_.join();
  }
  OtherCopyHoldingTheLock(const OtherCopyHoldingTheLock&) = delete;
  OtherCopyHoldingTheLock& operator=(const OtherCopyHoldingTheLock&) = delete;

 private:
  std::optional<testing::LockOfAnotherCopy> lock_;
  std::thread letting_go_;
};

// A keyring that answers every request just inside its bound (1.9 s), while
// a first use asks it up to four times (look up, look up again under the
// lock, store, read back) and another copy may hold the first-use lock for
// a while. Signing in with "remember" waits no longer than one bound in all,
// then seals with the key file, as when the keyring does not answer; the
// login loads on the next start.
TEST_F(KeyringWait, a_keyring_slow_to_answer_holds_a_sign_in_no_longer_than_one_bound_in_all) {
  struct Case {
    const char* name;
    bool other_copy = false;
    std::optional<Millis> other_copy_lets_go_after;
  };
  const Case cases[] = {
      {"no other copy"},
      {"another copy holds the lock throughout", true},
      {"another copy lets the lock go 1 s into the sign-in", true, Millis(1000)},
      {"another copy lets the lock go 3.8 s into the sign-in", true, Millis(3800)},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto keyring = std::make_shared<ScriptedKeyring>();
    keyring->AnswerAfter([] { return Millis(1900); });
    const fs::path keys = folder_.path() / ("keys-" + std::to_string(round));
    const fs::path settings = folder_.path() / ("settings-" + std::to_string(round++) + ".ini");
    SignIn signed_in;
    {
      std::optional<OtherCopyHoldingTheLock> other_copy;
      if (c.other_copy) other_copy.emplace(keys, c.other_copy_lets_go_after);
      signed_in = SignInAndRemember(keyring, keys, settings, u"installer", binding_);
    }
    EXPECT_LE(signed_in.waited, kKeyringAnswerBound)
        << "the window's thread waited " << signed_in.waited.count() << " ms";
    EXPECT_TRUE(signed_in.saved);
    EXPECT_EQ(signed_in.sealed_with, KeyStoreKind::kKeyFile);
    keyring->LetGo();
    EXPECT_EQ(LoadedUser(keyring, keys, settings, binding_), u"installer");
  }
}

// The connect worker reads the remembered login on its own thread, from a
// keyring that answers each request after 1.9 s, as the user signs in on the
// window's thread: the sign-in's wait for its turn at the keyring counts in
// its one bound, and it seals with the key file rather than wait for both
// answers.
TEST_F(KeyringWait, another_threads_request_holds_a_sign_in_no_longer_than_one_bound_in_all) {
  const fs::path settings = folder_.path() / "settings.ini";
  KeyringStore in_keyring(bounded_, keys_);
  KeyFileStore in_file(keys_);
  {
    BoundedSecretService earlier_start_keyring{keyring_, kKeyringAnswerBound};
    KeyringOrKeyFileStore earlier_start(earlier_start_keyring, keys_);
    const ScopedAuthOverrides overrides(&earlier_start, binding_, Now);
    ASSERT_TRUE(SaveAuthCache(settings, u"installer", u"pw-1"));
    ASSERT_EQ(earlier_start.Kind(), KeyStoreKind::kKeyring);
  }
  KeyringOrKeyFileStore this_start(bounded_, keys_);
  const ScopedAuthOverrides overrides(&this_start, {&in_keyring, &in_file}, binding_, Now);
  keyring_->AnswerAfter([] { return Millis(1900); });
  std::thread connect_worker([&] {
    LoginCacheRecord record;
    EXPECT_TRUE(LoadAuthCache(settings, record));
  });
  keyring_->WaitUntilHeld(1);  // the worker's request is with the keyring
  const platform::TimePoint pressed = clock_.Now();
  EXPECT_TRUE(SaveAuthCache(settings, u"installer", u"pw-2"));
  const Millis waited = Elapsed(pressed);
  connect_worker.join();
  EXPECT_LE(waited, kKeyringAnswerBound)
      << "the window's thread waited " << waited.count() << " ms";
  EXPECT_EQ(this_start.Kind(), KeyStoreKind::kKeyFile);
  keyring_->LetGo();
  LoginCacheRecord record;
  ASSERT_TRUE(LoadAuthCache(settings, record));
  EXPECT_EQ(record.password, u"pw-2");
}

// Seeded random rounds: every request is answered after 0 to 2.5 s, another
// copy may hold the first-use lock for a while, and two copies sign in one
// after the other (the second while the first one's requests may still be
// on their way). Each sign-in waits no longer than one bound in all, and
// once the keyring has answered everything both logins load: none is lost
// to the keyring's pace or to the other copy.
TEST_F(KeyringWait, sign_ins_on_a_keyring_of_any_pace_wait_one_bound_and_lose_no_login) {
  constexpr int kRounds = 60;
  int sealed_in_keyring = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::mt19937 choose(static_cast<std::uint32_t>(round));
    const auto keyring = std::make_shared<ScriptedKeyring>();
    keyring->AnswerAfter([pace = std::mt19937(static_cast<std::uint32_t>(round) + 1000)]() mutable {
      return Millis(std::uniform_int_distribution<int>(0, 2500)(pace));
    });
    const fs::path keys = folder_.path() / ("keys-" + std::to_string(round));
    const fs::path first = folder_.path() / ("first-" + std::to_string(round) + ".ini");
    const fs::path second = folder_.path() / ("second-" + std::to_string(round) + ".ini");
    std::optional<OtherCopyHoldingTheLock> other_copy;
    if (std::uniform_int_distribution<int>(0, 2)(choose) == 0) {
      other_copy.emplace(keys, Millis(std::uniform_int_distribution<int>(0, 5000)(choose)));
    }
    for (const auto& [settings, user] :
         {std::pair{first, u"first"}, std::pair{second, u"second"}}) {
      SCOPED_TRACE(settings.filename().string());
      const SignIn signed_in = SignInAndRemember(keyring, keys, settings, user, binding_);
      EXPECT_LE(signed_in.waited, kKeyringAnswerBound)
          << "the window's thread waited " << signed_in.waited.count() << " ms";
      EXPECT_TRUE(signed_in.saved);
      if (signed_in.sealed_with == KeyStoreKind::kKeyring) ++sealed_in_keyring;
    }
    other_copy.reset();
    keyring->LetGo();
    EXPECT_EQ(LoadedUser(keyring, keys, first, binding_), u"first");
    EXPECT_EQ(LoadedUser(keyring, keys, second, binding_), u"second");
  }
  // The rounds reach both stores: a keyring quick enough for a whole first
  // use, and one too slow for it.
  EXPECT_GT(sealed_in_keyring, 0);
  EXPECT_LT(sealed_in_keyring, 2 * kRounds);
}

}  // namespace
}  // namespace velmox::control
