// The remembered login: CRC, entry layout, sealing, validity and the key file.
#include "control/auth_cache.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/auth_key_store.h"
#include "control/settings_login_store.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/profile.h"

namespace velmox::control {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSavedAt = 1'800'000'000;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "velmox_auth_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A settings file, a key file in a private folder, a machine binding and a
// clock the test moves.
class AuthCacheTest : public ::testing::Test {
 public:
  fs::path settings() const { return temp_.path() / "settings.ini"; }
  std::string Blob() const {
    return platform::GetPrivateProfileString("auth", "auth_blob", "", settings());
  }
  void SaveAt(std::uint64_t when, std::u16string_view user = u"installer",
              std::u16string_view password = u"s3cret-Pw") {
    now_ = when;
    ASSERT_TRUE(SaveAuthCache(settings(), user, password));
  }

  TempFolder temp_;
  KeyFileStore keys_{temp_.path() / "keys"};
  std::uint64_t now_ = kSavedAt;
  std::unique_ptr<ScopedAuthOverrides> overrides_ = std::make_unique<ScopedAuthOverrides>(
      &keys_, std::vector<std::uint8_t>{'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'a'},
      [this] { return now_; });
};

TEST(AuthCrcTest, crc32_and_the_auth_value_follow_the_standard_crc) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  const std::string joined = "adminpw";
  EXPECT_EQ(AuthCrc(u"admin", u"pw"),
            Crc32(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()))
      << "the user name's bytes, then the password's, with nothing between";
  EXPECT_EQ(AuthCrc(u"", u"pw"), 0u);
  EXPECT_EQ(AuthCrc(u"admin", u""), 0u);
}

TEST(AuthBlobTest, entry_layout_reads_back_and_refuses_wrong_sizes) {
  std::vector<std::uint8_t> entry;
  ASSERT_TRUE(PackAuthBlob(u"ab", u"xyz", 0x0102030405060708ull, entry));
  const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 8, 7, 6, 5,   4,   3,   2,   1,  2,
                                              0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'x', 'y', 'z'};
  EXPECT_EQ(entry, expected);
  std::u16string user, password;
  std::uint64_t when = 0;
  ASSERT_TRUE(ParseAuthBlob(entry, user, password, when));
  EXPECT_EQ(user, u"ab");
  EXPECT_EQ(password, u"xyz");
  EXPECT_EQ(when, 0x0102030405060708ull);

  auto longer = entry;
  longer.push_back(0);
  EXPECT_FALSE(ParseAuthBlob(longer, user, password, when)) << "size must be exactly 20+n+m";
  auto shorter = entry;
  shorter.pop_back();
  EXPECT_FALSE(ParseAuthBlob(shorter, user, password, when));
  auto version2 = entry;
  version2[0] = 2;
  EXPECT_FALSE(ParseAuthBlob(version2, user, password, when));
}

TEST_F(AuthCacheTest, a_saved_login_loads_and_leaves_one_sealed_key) {
  platform::WritePrivateProfileString("auth", "username", "old", settings());
  platform::WritePrivateProfileString("auth", "password", "old-clear-text", settings());
  SaveAt(kSavedAt);
  const std::string file = ReadAll(settings());
  EXPECT_EQ(file.find("s3cret-Pw"), std::string::npos)
      << "the password is never stored in the clear";
  EXPECT_EQ(file.find("installer"), std::string::npos);
  EXPECT_EQ(file.find("old-clear-text"), std::string::npos) << "the older layout's keys go";
  EXPECT_FALSE(Blob().empty());

  LoginCacheRecord record;
  ASSERT_TRUE(LoadAuthCache(settings(), record));
  EXPECT_EQ(record.user_name, u"installer");
  EXPECT_EQ(record.password, u"s3cret-Pw");
  EXPECT_EQ(record.auth_value, AuthCrc(u"installer", u"s3cret-Pw"));
  EXPECT_EQ(record.save_time, kSavedAt);

  ClearAuthCache(settings());
  EXPECT_TRUE(Blob().empty());
  EXPECT_FALSE(LoadAuthCache(settings(), record));
}

TEST_F(AuthCacheTest, validity_is_fifteen_days_to_the_second) {
  struct Case {
    const char* name;
    std::int64_t age;  // seconds between saving and loading
    bool loads;
  };
  const Case cases[] = {
      {"just saved", 0, true},
      {"exactly 15 days", 1'296'000, true},
      {"15 days and one second", 1'296'001, false},
      {"saved in the future", -1, false},
  };
  for (const Case& c : cases) {
    SaveAt(kSavedAt);
    now_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(kSavedAt) + c.age);
    LoginCacheRecord record;
    EXPECT_EQ(LoadAuthCache(settings(), record), c.loads) << c.name;
    EXPECT_EQ(Blob().empty(), !c.loads) << c.name << ": an unusable entry is deleted";
  }
}

TEST_F(AuthCacheTest, damaged_foreign_or_tampered_entries_are_deleted) {
  struct Case {
    const char* name;
    std::function<void(AuthCacheTest&)> spoil;
  };
  const Case cases[] = {
      {"another machine",
       [](AuthCacheTest& t) {
         t.overrides_.reset();
         t.overrides_ = std::make_unique<ScopedAuthOverrides>(
             &t.keys_, std::vector<std::uint8_t>{'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'b'},
             [&t] { return t.now_; });
       }},
      {"one character changed",
       [](AuthCacheTest& t) {
         std::string blob = t.Blob();
         blob[blob.size() / 2] = blob[blob.size() / 2] == 'A' ? 'B' : 'A';
         platform::WritePrivateProfileString("auth", "auth_blob", blob, t.settings());
       }},
      {"damaged Base64",
       [](AuthCacheTest& t) {
         platform::WritePrivateProfileString("auth", "auth_blob", "%%%not base64", t.settings());
       }},
      {"cut short",
       [](AuthCacheTest& t) {
         platform::WritePrivateProfileString("auth", "auth_blob", t.Blob().substr(0, 20),
                                             t.settings());
       }},
  };
  for (const Case& c : cases) {
    SaveAt(kSavedAt);
    c.spoil(*this);
    LoginCacheRecord record;
    EXPECT_FALSE(LoadAuthCache(settings(), record)) << c.name;
    EXPECT_TRUE(Blob().empty()) << c.name;
    EXPECT_TRUE(record.user_name.empty() && record.auth_value == 0) << c.name;
    overrides_.reset();  // before the next is made: ending one clears them all
    overrides_ = std::make_unique<ScopedAuthOverrides>(
        &keys_, std::vector<std::uint8_t>{'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'a'},
        [this] { return now_; });
  }
}

// What a save accepts loads again; what a load would refuse is not saved.
TEST_F(AuthCacheTest, long_names_load_as_saved_and_over_long_ones_are_refused_at_save) {
  struct Case {
    const char* name;
    std::u16string user;
    std::u16string password;
    bool kept;
  } cases[] = {
      {"a 3100-byte name", std::u16string(3100, u'x'), u"pw", true},
      {"both texts of 4096 bytes", std::u16string(4096, u'x'), std::u16string(4096, u'p'), true},
      {"a 4097-byte name", std::u16string(4097, u'x'), u"pw", false},
      {"a 5000-byte name", std::u16string(5000, u'x'), u"pw", false},
      {"a 4098-byte password of 1366 characters", u"installer", std::u16string(1366, u'\u8f66'),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveAt(kSavedAt);  // an entry that was there before
    EXPECT_EQ(SaveAuthCache(settings(), c.user, c.password), c.kept);
    LoginCacheRecord record;
    EXPECT_EQ(LoadAuthCache(settings(), record), c.kept);
    if (c.kept) {
      EXPECT_EQ(record.user_name, c.user);
      EXPECT_EQ(record.password, c.password);
    } else {
      EXPECT_TRUE(Blob().empty()) << "a refused save leaves no entry behind";
    }
  }
}

TEST_F(AuthCacheTest, an_empty_password_gives_no_login) {
  LoginCacheRecord record;
  SaveAt(kSavedAt, u"installer", u"");
  EXPECT_FALSE(LoadAuthCache(settings(), record)) << "no password, no auth value";
  EXPECT_EQ(record.user_name, u"installer");
  EXPECT_FALSE(Blob().empty()) << "kept: it is valid, only unusable for a login";
}

// A key store that cannot give its key now (a keyring slow to answer).
class UnavailableKeys : public AuthKeyStore {
 public:
  explicit UnavailableKeys(KeyStoreKind kind = KeyStoreKind::kKeyFile) : kind_(kind) {}
  bool LoadOrCreate(AuthSecret&) override { return false; }
  KeyLookup Find(AuthSecret&) override { return KeyLookup::kNoAnswer; }
  std::string Name() const override { return "unavailable"; }
  KeyStoreKind Kind() const override { return kind_; }

 private:
  KeyStoreKind kind_;
};

// The keyring's side in memory: one stored text, which a store replaces, as
// the Secret Service keeps an entry. Without a session bus it does not answer.
class FakeKeyring : public SecretService {
 public:
  KeyLookup Lookup(std::string& text, std::string& why, platform::TimePoint) override {
    if (!answers) {
      why = "no session bus";
      return KeyLookup::kNoAnswer;
    }
    std::unique_lock lock(mutex_);
    // The answer is what was stored when asked, whatever is stored meanwhile.
    const std::string answer = stored_;
    if (race_ && answer.empty() && empty_lookups_ < 2) {
      // The first two copies that find nothing meet here, so both go on to
      // make a key.
      ++empty_lookups_;
      changed_.notify_all();
      changed_.wait_for(lock, kMeetBound, [this] { return empty_lookups_ >= 2; });
    }
    if (race_ && first_store_by_ && *first_store_by_ == std::this_thread::get_id() && !read_back_) {
      read_back_ = true;
      changed_.notify_all();
    }
    if (answer.empty()) return KeyLookup::kNone;
    text = answer;
    return KeyLookup::kFound;
  }
  bool Store(const std::string& text, std::string&, std::shared_ptr<const void>,
             platform::TimePoint) override {
    std::unique_lock lock(mutex_);
    if (race_ && first_store_by_) {
      // The second key replaces the first only once the copy that stored
      // the first has read it back (and so seals with it).
      changed_.wait_for(lock, kMeetBound, [this] { return read_back_; });
    } else if (race_) {
      first_store_by_ = std::this_thread::get_id();
    }
    stored_ = text;
    ++stores;
    return true;
  }
  std::string stored() {
    std::lock_guard lock(mutex_);
    return stored_;
  }
  // The user deletes the entry.
  void Forget() {
    std::lock_guard lock(mutex_);
    stored_.clear();
  }
  // Two first uses at once, in the order that costs a login when each copy
  // stores its own key: both look up (and find nothing) before either
  // stores, and the second key is stored after the first copy read its own
  // back. Each step waits for the other copy at most kMeetBound.
  void RaceTwoFirstUses() { race_ = true; }

  std::atomic<bool> answers{true};
  std::atomic<int> stores{0};

 private:
  static constexpr std::chrono::seconds kMeetBound{2};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stored_;
  bool race_ = false;
  int empty_lookups_ = 0;
  std::optional<std::thread::id> first_store_by_;
  bool read_back_ = false;
};

// The diagnostic log of a test, read back as text.
class LogText {
 public:
  LogText() { platform::InitConsoleWindow(temp_.path() / "save.log"); }
  ~LogText() { platform::CloseConsoleWindow(); }
  std::string Text() {
    platform::CloseConsoleWindow();
    std::ifstream in(temp_.path() / "save.log", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string text;  // the log is UTF-16LE; what these tests look for is ASCII
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);
    return text;
  }

 private:
  TempFolder temp_;
};

// Without its key an entry cannot be judged: it is kept, and loads again once
// the key is back.
TEST_F(AuthCacheTest, a_key_that_cannot_be_read_for_a_moment_never_deletes_the_login) {
  const fs::path key_file = temp_.path() / "keys" / "auth.key";
  UnavailableKeys unavailable;
  struct Case {
    const char* name;
    std::function<void(AuthCacheTest&)> take_key_away;
    std::function<void(AuthCacheTest&)> give_key_back;
  };
  std::string key_bytes;
  const Case cases[] = {
      {"the key file is empty (another copy is making it)",
       [&](AuthCacheTest&) {
         key_bytes = ReadAll(key_file);
         fs::resize_file(key_file, 0);
       },
       [&](AuthCacheTest&) { std::ofstream(key_file, std::ios::binary) << key_bytes; }},
      {"the key store does not answer",
       [&](AuthCacheTest& t) {
         t.overrides_.reset();
         t.overrides_ = std::make_unique<ScopedAuthOverrides>(
             &unavailable, std::vector<std::uint8_t>{'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'a'},
             [&t] { return t.now_; });
       },
       [](AuthCacheTest& t) {
         t.overrides_.reset();
         t.overrides_ = std::make_unique<ScopedAuthOverrides>(
             &t.keys_, std::vector<std::uint8_t>{'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'a'},
             [&t] { return t.now_; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveAt(kSavedAt);
    const std::string blob = Blob();
    c.take_key_away(*this);
    LoginCacheRecord record;
    EXPECT_FALSE(LoadAuthCache(settings(), record));
    EXPECT_EQ(Blob(), blob) << "the remembered login stays";
    c.give_key_back(*this);
    ASSERT_TRUE(LoadAuthCache(settings(), record));
    EXPECT_EQ(record.user_name, u"installer");
  }
}

// A machine can hold logins sealed with the keyring's secret and with the key
// file's (a start on which the keyring did not answer seals with the file).
// Each loads whichever store is chosen later; one that cannot be opened now
// is kept, and no key is made just to try it.
TEST_F(AuthCacheTest, a_login_sealed_with_either_store_loads_whichever_answers_later) {
  const std::vector<std::uint8_t> binding{'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'a'};
  FakeKeyring ring;
  KeyringStore keyring(ring, temp_.path() / "ring");
  KeyFileStore file(temp_.path() / "file");
  UnavailableKeys silent(KeyStoreKind::kKeyring);
  const auto start = [&](AuthKeyStore* seal_with, std::vector<AuthKeyStore*> open_with) {
    overrides_.reset();
    overrides_ = std::make_unique<ScopedAuthOverrides>(seal_with, std::move(open_with), binding,
                                                       [this] { return now_; });
  };
  // Sealed in the keyring; a later start whose keyring does not answer.
  start(&keyring, {&keyring, &file});
  SaveAt(kSavedAt);
  const std::string in_keyring = Blob();
  start(&file, {&silent, &file});
  LoginCacheRecord record;
  EXPECT_FALSE(LoadAuthCache(settings(), record));
  EXPECT_EQ(Blob(), in_keyring) << "kept for a start whose keyring answers";
  EXPECT_FALSE(fs::exists(temp_.path() / "file" / "auth.key")) << "no key made to open it";
  // A login saved on that start is sealed with the key file; the keyring
  // answers again on the next start.
  SaveAt(kSavedAt, u"fitter");
  start(&keyring, {&keyring, &file});
  ASSERT_TRUE(LoadAuthCache(settings(), record));
  EXPECT_EQ(record.user_name, u"fitter");
  // A login neither store opens, both answering, is removed.
  KeyFileStore other(temp_.path() / "other");
  start(&other, {&other});
  SaveAt(kSavedAt, u"elsewhere");
  start(&keyring, {&keyring, &file});
  EXPECT_FALSE(LoadAuthCache(settings(), record));
  EXPECT_TRUE(Blob().empty());
}

// Two copies of the program that remember a login at the same moment, on a
// keyring that holds no key yet, each with a store of its own (as each
// process has): both look up and find nothing, yet the first use is one
// copy's at a time, so one copy makes the key and the other finds it. Both
// seal with that key, and both logins load at the next start; neither is
// deleted.
TEST_F(AuthCacheTest, two_first_uses_of_the_keyring_at_once_seal_with_one_key) {
  // The second copy waits for the first one's lock, at most the keyring's
  // bound, on a clock that does not move while the first copy works.
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  FakeKeyring ring;
  ring.RaceTwoFirstUses();
  const fs::path lock_folder = temp_.path() / "ring";
  const std::vector<std::uint8_t> binding{'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'a'};
  KeyringStore first_copy(ring, lock_folder);
  KeyringStore second_copy(ring, lock_folder);
  AuthSecret first_secret{};
  AuthSecret second_secret{};
  bool first_made = false;
  bool second_made = false;
  {
    std::thread other([&] { second_made = second_copy.LoadOrCreate(second_secret); });
    first_made = first_copy.LoadOrCreate(first_secret);
    other.join();
  }
  ASSERT_TRUE(first_made);
  ASSERT_TRUE(second_made);
  EXPECT_EQ(ring.stores, 1) << "the second copy stored a key over the first one's";
  EXPECT_EQ(first_secret, second_secret);

  // The same race through the remembered login, each copy saving its own.
  FakeKeyring fresh;
  fresh.RaceTwoFirstUses();
  KeyringStore seal_with(fresh, temp_.path() / "fresh");
  overrides_.reset();
  overrides_ = std::make_unique<ScopedAuthOverrides>(&seal_with, binding, [this] { return now_; });
  const fs::path first = temp_.path() / "first.ini";
  const fs::path second = temp_.path() / "second.ini";
  bool saved_first = false;
  bool saved_second = false;
  {
    std::thread other([&] { saved_second = SaveAuthCache(second, u"second", u"pw-2"); });
    saved_first = SaveAuthCache(first, u"first", u"pw-1");
    other.join();
  }
  ASSERT_TRUE(saved_first);
  ASSERT_TRUE(saved_second);
  EXPECT_EQ(fresh.stores, 1);

  overrides_.reset();
  KeyringStore next_start(fresh, temp_.path() / "fresh");
  overrides_ = std::make_unique<ScopedAuthOverrides>(&next_start, binding, [this] { return now_; });
  for (const auto& [file, user] : {std::pair{first, u"first"}, std::pair{second, u"second"}}) {
    LoginCacheRecord record;
    ASSERT_TRUE(LoadAuthCache(file, record)) << file;
    EXPECT_EQ(record.user_name, user);
  }
}

// A start without a session bus cannot ask the keyring. A login the keyring
// sealed is kept for a start that can, and the log says why; a login the
// key file sealed is judged by the key file alone: it loads while its key is
// there and is removed once that key is gone for good. No key reaches the log.
TEST_F(AuthCacheTest, without_a_session_bus_only_the_store_that_sealed_a_login_judges_it) {
  const std::vector<std::uint8_t> binding{'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'a'};
  FakeKeyring ring;
  KeyringStore keyring(ring, temp_.path() / "ring");
  const auto start = [&](AuthKeyStore* seal_with) {
    overrides_.reset();
    overrides_ = std::make_unique<ScopedAuthOverrides>(
        seal_with, std::vector<AuthKeyStore*>{&keyring, &keys_}, binding, [this] { return now_; });
  };
  start(&keyring);
  SaveAt(kSavedAt, u"in-keyring");
  const std::string sealed_by_keyring = Blob();

  ring.answers = false;
  start(&keys_);
  LogText log;
  LoginCacheRecord record;
  EXPECT_FALSE(LoadAuthCache(settings(), record));
  EXPECT_EQ(Blob(), sealed_by_keyring) << "kept: no evidence that it is foreign";
  const std::string why = log.Text();
  EXPECT_NE(why.find("the keyring cannot be asked (no session bus)"), std::string::npos) << why;
  EXPECT_NE(why.find("the keyring does not answer; it is kept"), std::string::npos) << why;

  SaveAt(kSavedAt, u"in-file");
  ASSERT_TRUE(LoadAuthCache(settings(), record));
  EXPECT_EQ(record.user_name, u"in-file");

  fs::remove(temp_.path() / "keys" / "auth.key");
  LogText removal_log;
  EXPECT_FALSE(LoadAuthCache(settings(), record));
  EXPECT_TRUE(Blob().empty()) << "its key is gone: no store can open it";
  const std::string removal = removal_log.Text();
  EXPECT_NE(removal.find("cannot be used and is removed"), std::string::npos) << removal;

  ring.answers = true;
  const std::string secret = ring.stored();
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ((why + removal).find(secret), std::string::npos) << "a key in the log";
}

// A copy of the program that ended while its store of a new keyring key was
// on its way leaves that store to land late, after another copy made its own
// key and sealed a login with it: the keyring's key is replaced under that
// login. Such a login is not deleted as foreign, the log says why (without
// a key), and the next sign-in rewrites it; a login that the keyring's key,
// never replaced, does not open is still removed.
TEST_F(AuthCacheTest, a_login_whose_keyring_key_was_replaced_is_kept_for_the_next_sign_in) {
  FakeKeyring ring;
  KeyringStore keyring(ring, temp_.path() / "ring");
  const auto start = [&](std::vector<std::uint8_t> binding) {
    overrides_.reset();
    overrides_ = std::make_unique<ScopedAuthOverrides>(&keyring,
                                                       std::vector<AuthKeyStore*>{&keyring, &keys_},
                                                       std::move(binding), [this] { return now_; });
  };
  // Sealed on another machine with a key that was never replaced: foreign.
  start({'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'b'});
  SaveAt(kSavedAt, u"elsewhere");
  start({'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'a'});
  LoginCacheRecord record;
  EXPECT_FALSE(LoadAuthCache(settings(), record));
  EXPECT_TRUE(Blob().empty()) << "a foreign login is removed";

  ring.Forget();  // so the next save is a first use again
  SaveAt(kSavedAt, u"installer");
  const std::string sealed = Blob();
  const std::string key_as_text = ring.stored();  // in hexadecimal
  std::string key_as_bytes;
  for (std::size_t i = 0; i + 1 < key_as_text.size(); i += 2) {
    key_as_bytes.push_back(static_cast<char>(std::stoi(key_as_text.substr(i, 2), nullptr, 16)));
  }
  for (const auto& file : fs::directory_iterator(temp_.path() / "ring")) {
    const std::string bytes = ReadAll(file.path());
    EXPECT_EQ(bytes.find(key_as_text), std::string::npos) << file.path();
    EXPECT_EQ(bytes.find(key_as_bytes), std::string::npos) << file.path();
  }
  const std::string late_key(64, 'a');
  std::string why;
  // The late store of the copy that ended.
  ASSERT_TRUE(ring.Store(late_key, why, nullptr, platform::TimePoint::max()));
  LogText log;
  EXPECT_FALSE(LoadAuthCache(settings(), record));
  EXPECT_EQ(Blob(), sealed) << "kept: sealed by this user, with the key that was replaced";
  const std::string said = log.Text();
  EXPECT_NE(said.find("was sealed with a keyring key that has since been replaced"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find(late_key), std::string::npos) << "a key in the log";
  EXPECT_EQ(said.find(key_as_text), std::string::npos) << "a key in the log";

  SaveAt(kSavedAt, u"signed-in-again");
  ASSERT_TRUE(LoadAuthCache(settings(), record));
  EXPECT_EQ(record.user_name, u"signed-in-again");
}

// The sign-in after a late store replaced the keyring's key seals with the
// key that replaced it and notes that one, so the note never stays behind
// the keyring: from then on a login the keyring's key does not open is
// judged as before the replacement, and one sealed on another machine, or a
// damaged one, is removed rather than kept as this user's for good.
TEST_F(AuthCacheTest, after_a_sign_in_on_a_replaced_keyring_key_foreign_logins_are_removed_again) {
  FakeKeyring ring;
  KeyringStore keyring(ring, temp_.path() / "ring");
  const auto start = [&](std::vector<std::uint8_t> binding) {
    overrides_.reset();
    overrides_ = std::make_unique<ScopedAuthOverrides>(&keyring,
                                                       std::vector<AuthKeyStore*>{&keyring, &keys_},
                                                       std::move(binding), [this] { return now_; });
  };
  const std::vector<std::uint8_t> this_machine{'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'a'};
  start(this_machine);
  SaveAt(kSavedAt, u"installer");  // the keyring's first use
  std::string why;
  // The late store of a copy that ended replaces the key; the user signs in
  // again, which rewrites the login with the key that replaced it.
  ASSERT_TRUE(ring.Store(std::string(64, 'a'), why, nullptr, platform::TimePoint::max()));
  SaveAt(kSavedAt, u"signed-in-again");
  LoginCacheRecord record;
  ASSERT_TRUE(LoadAuthCache(settings(), record));
  ASSERT_EQ(record.user_name, u"signed-in-again");

  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"sealed on another machine",
       [&] {
         start({'m', 'a', 'c', 'h', 'i', 'n', 'e', '-', 'b'});
         SaveAt(kSavedAt, u"elsewhere");
         start(this_machine);
       }},
      {"one character changed",
       [&] {
         SaveAt(kSavedAt, u"damaged");
         std::string blob = Blob();
         blob[blob.size() / 2] = blob[blob.size() / 2] == 'A' ? 'B' : 'A';
         platform::WritePrivateProfileString("auth", "auth_blob", blob, settings());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    ASSERT_FALSE(Blob().empty());
    LogText log;
    EXPECT_FALSE(LoadAuthCache(settings(), record));
    EXPECT_TRUE(Blob().empty()) << "kept as if sealed with a key that was replaced";
    const std::string said = log.Text();
    EXPECT_NE(said.find("cannot be used and is removed"), std::string::npos) << said;
  }
}

TEST_F(AuthCacheTest, the_login_store_reads_the_auth_value_and_clears_the_entry) {
  SaveAt(kSavedAt);
  SettingsLoginStore store(settings());
  EXPECT_EQ(store.LoadAuthValue(), AuthCrc(u"installer", u"s3cret-Pw"));
  store.Clear();
  EXPECT_EQ(store.LoadAuthValue(), std::nullopt);
}

TEST(AuthKeyFileTest, the_key_file_is_private_and_kept) {
  TempFolder temp;
  const fs::path folder = temp.path() / "data" / "velmoxtune";
  KeyFileStore store(folder);
  AuthSecret first{}, second{};
  ASSERT_TRUE(store.LoadOrCreate(first));
  ASSERT_TRUE(store.LoadOrCreate(second));
  EXPECT_EQ(first, second) << "made once, then read back";
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "auth.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST(AuthKeyFileTest, planted_links_and_open_files_are_refused) {
  TempFolder temp;
  const fs::path target = temp.path() / "elsewhere";
  std::ofstream(target) << "not a key";

  const fs::path with_link = temp.path() / "linked";
  fs::create_directory(with_link);
  ::chmod(with_link.c_str(), 0700);
  fs::create_symlink(target, with_link / "auth.key");
  AuthSecret secret{};
  EXPECT_FALSE(KeyFileStore(with_link).LoadOrCreate(secret)) << "a link where the key belongs";
  EXPECT_EQ(ReadAll(target), "not a key") << "nothing written through the link";

  const fs::path linked_folder = temp.path() / "folder_link";
  fs::create_directory_symlink(with_link, linked_folder);
  EXPECT_FALSE(KeyFileStore(linked_folder).LoadOrCreate(secret)) << "the folder is a link";

  const fs::path loose = temp.path() / "loose";
  KeyFileStore loose_store(loose);
  ASSERT_TRUE(loose_store.LoadOrCreate(secret));
  ::chmod((loose / "auth.key").c_str(), 0644);
  EXPECT_FALSE(loose_store.LoadOrCreate(secret)) << "a key others could read is not used";
}

// Copies of the program started together on first use all make or read the
// one key: none sees a key file that is not yet whole.
TEST(AuthKeyFileTest, copies_started_together_all_get_the_one_key) {
  constexpr int kRounds = 40, kCopies = 6;
  for (int round = 0; round < kRounds; ++round) {
    TempFolder temp;
    const fs::path folder = temp.path() / "velmoxtune";
    std::vector<AuthSecret> secrets(kCopies);
    std::vector<char> got(kCopies, 0);
    std::latch start(kCopies);
    std::vector<std::thread> copies;
    for (int copy = 0; copy < kCopies; ++copy) {
      copies.emplace_back([&, copy] {
        KeyFileStore store(folder);  // each copy its own store, as each process has
        start.arrive_and_wait();
        got[copy] = store.LoadOrCreate(secrets[copy]) ? 1 : 0;
      });
    }
    for (auto& c : copies) c.join();
    for (int copy = 0; copy < kCopies; ++copy) {
      ASSERT_TRUE(got[copy]) << "round " << round << ", copy " << copy;
      ASSERT_EQ(secrets[copy], secrets[0]) << "round " << round << ", copy " << copy;
    }
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), {}), 1)
        << "only the key file is left in the folder";
  }
}

TEST(AuthKeyFileTest, an_empty_key_file_is_left_alone_and_gives_no_key) {
  TempFolder temp;
  const fs::path folder = temp.path() / "velmoxtune";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  { std::ofstream(folder / "auth.key"); }
  ::chmod((folder / "auth.key").c_str(), 0600);
  AuthSecret secret{};
  EXPECT_FALSE(KeyFileStore(folder).LoadOrCreate(secret));
  EXPECT_EQ(fs::file_size(folder / "auth.key"), 0u) << "not replaced by a key of this copy";
}

// The keyring library is loaded only when a keyring is asked, and a session
// bus that does not answer leaves the keyring unused (the key file serves).
TEST(AuthKeyringTest, the_keyring_library_loads_on_first_use_and_a_dead_bus_is_refused) {
  EXPECT_EQ(::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "not loaded with the program";
  TempFolder temp;
  const std::string dead_bus = "unix:path=" + (temp.path() / "no-bus").string();
  const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = previous ? previous : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", dead_bus.c_str(), 1);
  KeyringStore keyring;
  AuthSecret secret{};
  EXPECT_FALSE(keyring.LoadOrCreate(secret));
  if (previous) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void* loaded = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr) << "loaded to ask the keyring";
  if (loaded) ::dlclose(loaded);  // drops only the reference taken here
}

}  // namespace
}  // namespace velmox::control
