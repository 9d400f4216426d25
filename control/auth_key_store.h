// Where the random secret that seals the remembered login is kept: the
// user's keyring (Secret Service, through libsecret) when a session bus and a
// keyring answer, otherwise a key file of mode 0600 in a private 0700 folder
// under $XDG_DATA_HOME/velmoxtune.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace velmox::control {

inline constexpr std::size_t kAuthSecretSize = 32;
// How long the keyring's LoadOrCreate waits in all: its look-ups, another
// copy's first use, its store and reading the new secret back. The wait is
// on the window's thread, so the whole is no longer than the keyring's bound
// for one answer; what has not been answered by then is no answer, and the
// key file is used, as when the keyring does not answer.
inline constexpr platform::Millis kFirstUseWait{2000};
using AuthSecret = std::array<std::uint8_t, kAuthSecretSize>;

// What a store says when asked for a secret it may hold.
enum class KeyLookup {
  kFound,
  kNone,      // the store answers that it holds none
  kNoAnswer,  // it cannot tell now (no keyring answers, the key file is unreadable)
};

// Which kind of store sealed a remembered login (kept beside it, so a login
// is judged only by the store that can open it).
enum class KeyStoreKind : std::uint8_t { kKeyring = 1, kKeyFile = 2 };

class AuthKeyStore {
 public:
  virtual ~AuthKeyStore() = default;
  // The secret, made and kept on first use. False when none can be had.
  virtual bool LoadOrCreate(AuthSecret& secret) = 0;
  // The secret when one was made before; never makes one.
  virtual KeyLookup Find(AuthSecret& secret) = 0;
  // A short name for the log ("keyring", "key file").
  virtual std::string Name() const = 0;
  virtual KeyStoreKind Kind() const = 0;
  // Whether `held_now`, the secret the store holds now, has replaced one it
  // gave out to seal with: a login sealed with that one no longer opens, yet
  // is this user's own. False when the store cannot tell.
  virtual bool SecretWasReplaced(const AuthSecret& /*held_now*/) { return false; }
};

// The key file "auth.key" in `folder`. The folder is made 0700 when missing;
// the folder and the file are refused when they are links, are not owned by
// this user, or (the file) are open to others or not exactly one key long.
// A new key is written whole to a temporary file (O_EXCL | O_NOFOLLOW, so a
// planted link is never written through) and then linked to its name, so
// copies of the program started together all end up with the one key.
class KeyFileStore : public AuthKeyStore {
 public:
  explicit KeyFileStore(std::filesystem::path folder);
  bool LoadOrCreate(AuthSecret& secret) override;
  KeyLookup Find(AuthSecret& secret) override;
  std::string Name() const override { return "key file"; }
  KeyStoreKind Kind() const override { return KeyStoreKind::kKeyFile; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// $XDG_DATA_HOME/velmoxtune, or ~/.local/share/velmoxtune.
std::filesystem::path DefaultAuthKeyFolder();

// The keyring's side as KeyringStore uses it: one text stored under this
// program's entry. Any thread. The caller waits for an answer until
// `give_up_at` on the project's clock and no longer: an answer that would
// come later is no answer. (BoundedSecretService keeps to it; a keyring
// asked directly, as libsecret's blocking calls ask it, answers when it
// does.)
class SecretService {
 public:
  virtual ~SecretService() = default;
  // The stored text: kFound with `text`; kNone when the keyring answers that
  // it holds none; kNoAnswer with `why` (for the log) when it cannot tell.
  virtual KeyLookup Lookup(std::string& text, std::string& why, platform::TimePoint give_up_at) = 0;
  // Stores `text` in place of what is stored; false with `why` when refused.
  // `until_answered` is kept until the keyring has answered, also when the
  // caller stopped waiting before: a store answered late still replaces
  // what is stored.
  virtual bool Store(const std::string& text, std::string& why,
                     std::shared_ptr<const void> until_answered,
                     platform::TimePoint give_up_at) = 0;
};

// The user's keyring through libsecret, loaded on first use; no answer
// without a session bus, nor when the keyring does not answer within
// kKeyringAnswerBound (BoundedSecretService).
SecretService& SystemSecretService();

// A secret kept in the user's keyring. Available() is false without a
// session bus; LoadOrCreate fails when no keyring answers. The keyring has
// no "store unless present", so the first use (look up, store a new secret,
// read back what the keyring holds) runs under a lock file,
// "keyring.lock" in the private folder `lock_folder` (made 0700 when
// missing), that every copy of the program takes for it: a copy that
// comes second finds the first one's secret and never replaces a secret
// another copy has sealed with. The lock is held until the keyring has
// answered the store, also when that answer comes after LoadOrCreate gave
// up on it (a late store still replaces the secret). LoadOrCreate waits at
// most kFirstUseWait in all, for the keyring's answers and the lock
// together; what it has not had by then gives no secret (the key file is
// used). Each secret LoadOrCreate gives out to seal with is noted, as a
// hash, in "keyring.id" in the same folder: another secret found in the
// keyring later replaced it (a store that landed after its copy ended), and
// logins sealed with the noted one are not taken for foreign. Find answers
// within the keyring's bound for one answer.
class KeyringStore : public AuthKeyStore {
 public:
  explicit KeyringStore(SecretService& service = SystemSecretService(),
                        std::filesystem::path lock_folder = DefaultAuthKeyFolder());
  static bool Available();
  bool LoadOrCreate(AuthSecret& secret) override;
  KeyLookup Find(AuthSecret& secret) override;
  std::string Name() const override { return "keyring"; }
  KeyStoreKind Kind() const override { return KeyStoreKind::kKeyring; }
  bool SecretWasReplaced(const AuthSecret& held_now) override;

 private:
  KeyLookup Find(AuthSecret& secret, platform::TimePoint give_up_at);
  // The first use, under its lock: the secret another copy stored
  // meanwhile, else a new one stored and read back.
  bool FirstUse(AuthSecret& secret, platform::TimePoint give_up_at);

  SecretService* service_;
  std::filesystem::path lock_folder_;
};

// The keyring when it answers the first use (a session bus is there and it
// gives or keeps a secret), else the key file in `key_folder`. Decided once,
// at the first LoadOrCreate, and kept; Find answers from the chosen store
// (kNoAnswer before the choice). Any thread.
class KeyringOrKeyFileStore : public AuthKeyStore {
 public:
  KeyringOrKeyFileStore(SecretService& keyring, std::filesystem::path key_folder);
  bool LoadOrCreate(AuthSecret& secret) override;
  KeyLookup Find(AuthSecret& secret) override;
  std::string Name() const override;
  // Asked after LoadOrCreate, which chooses.
  KeyStoreKind Kind() const override;
  bool SecretWasReplaced(const AuthSecret& held_now) override;

 private:
  std::mutex mutex_;
  KeyringStore keyring_;
  std::filesystem::path key_folder_;
  KeyFileStore file_{std::filesystem::path()};
  AuthKeyStore* chosen_ = nullptr;
};

// The keyring when it answers, else the key file under
// $XDG_DATA_HOME/velmoxtune (~/.local/share/velmoxtune). Decided once per
// process and kept.
AuthKeyStore& DefaultAuthKeyStore();

// Every store a remembered login may have been sealed with: the keyring,
// then the key file. A start on which the keyring did not answer seals with
// the key file, so a machine can hold logins sealed either way; each opens
// with its own store's secret, and none is made to open one.
std::vector<AuthKeyStore*> AuthKeyStoresToOpenWith();

}  // namespace velmox::control
