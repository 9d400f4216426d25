// The keyring asked with a bounded wait: a keyring that hangs is "no
// answer" once the bound has passed on the project's clock, at once while
// that request still hangs, and asked again once it answered; a remembered
// login is kept meanwhile and a new one is sealed with the key file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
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
  std::string why;
  ASSERT_TRUE(bounded_.Store("stored-key", why, nullptr)) << why;
  std::string text;
  EXPECT_EQ(bounded_.Lookup(text, why), KeyLookup::kFound) << why;
  EXPECT_EQ(text, "stored-key");

  keyring_->Hang();
  const platform::TimePoint start = clock_.Now();
  EXPECT_EQ(bounded_.Lookup(text, why), KeyLookup::kNoAnswer);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(why, "the keyring did not answer within 2000 ms");
  EXPECT_LE(Elapsed(start), kKeyringAnswerBound) << "waited past the bound";
  EXPECT_EQ(keyring_->held(), 1) << "the request still waits for the keyring";

  // While that request hangs, no other waits for it.
  const platform::TimePoint again = clock_.Now();
  EXPECT_EQ(bounded_.Lookup(text, why), KeyLookup::kNoAnswer);
  EXPECT_EQ(why, "the keyring has not answered an earlier request yet");
  EXPECT_FALSE(bounded_.Store("other-key", why, nullptr));
  EXPECT_EQ(Elapsed(again), Millis(0));
  EXPECT_EQ(keyring_->held(), 1) << "asked once";

  // Once it answered, it is asked again. (The answer reaches the waiting
  // request a moment after the keyring gave it: asked until it has.)
  keyring_->LetGo();
  const int asked = keyring_->asked();
  KeyLookup found = KeyLookup::kNoAnswer;
  for (int attempt = 0; attempt < 60000; ++attempt) {
    found = bounded_.Lookup(text, why);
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

}  // namespace
}  // namespace velmox::control
