// The sealing secret's stores: the user's keyring and the private key file.
#include "control/auth_key_store.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "control/bounded_secret_service.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace velmox::control {

namespace {

constexpr const char* kKeyFileName = "auth.key";
constexpr const char* kKeyringLockName = "keyring.lock";
constexpr const char* kKeyringIdName = "keyring.id";
static_assert(kFirstUseWait <= kKeyringAnswerBound,
              "the window's thread waits for the whole first use no longer than for one answer");

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool OwnedPrivateDirectory(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Makes `folder` (and missing parents) without following a link at the
// last step; the folder itself must end up a directory of ours, mode 0700.
bool EnsurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !OwnedPrivateDirectory(st)) {
    platform::LogPrint("auth key: folder %s is not a private folder of this user\n",
                       folder.string());
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool ReadExactly(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  std::uint8_t extra = 0;
  return ::read(fd, &extra, 1) == 0;  // exactly the secret, nothing more
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A name for a temporary file beside `name`, unique to one write.
std::string TemporaryName(const char* name) {
  std::uint8_t tag[8];
  randombytes_buf(tag, sizeof tag);
  char hex[sizeof tag * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
  return std::string(".") + name + "-" + hex;
}

// Opens the new private file `name` in `dir` to write (O_EXCL | O_NOFOLLOW:
// never through a planted link).
int CreatePrivateFile(int dir, const std::string& name) {
  return ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Makes a new secret and puts it in place as the key file: written whole
// under a temporary name, then linked to the key file's name, so another
// copy of the program sees no key file or a whole one, never a part. False
// with errno EEXIST when another copy linked its key first.
bool CreateKeyFile(int dir, AuthSecret& secret) {
  const std::string temp = TemporaryName(kKeyFileName);
  bool written = false;
  {
    Fd created(CreatePrivateFile(dir, temp));
    if (created.fd < 0) return false;
    randombytes_buf(secret.data(), secret.size());
    written = WriteAll(created.fd, secret.data(), secret.size()) && ::fsync(created.fd) == 0;
  }
  const bool linked = written && ::linkat(dir, temp.c_str(), dir, kKeyFileName, 0) == 0;
  const int link_error = errno;
  ::unlinkat(dir, temp.c_str(), 0);
  if (!linked) {
    sodium_memzero(secret.data(), secret.size());
    errno = written ? link_error : EIO;
    return false;
  }
  ::fsync(dir);  // the key file's name reaches the disk too
  return true;
}

enum class PrivateRead { kRead, kMissing, kUnopenable, kNotPrivate, kWrongSize, kUnreadable };

// Reads the file `name` in the open folder `dir` into `out` when it is a
// regular file of this user that others cannot open, exactly as long as
// `out`; a link where it belongs is not followed. `size` is the size found.
PrivateRead ReadPrivateFile(int dir, const char* name, std::span<std::uint8_t> out, off_t& size) {
  Fd file(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) return errno == ENOENT ? PrivateRead::kMissing : PrivateRead::kUnopenable;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    return PrivateRead::kNotPrivate;
  }
  size = st.st_size;
  if (st.st_size != static_cast<off_t>(out.size())) return PrivateRead::kWrongSize;
  return ReadExactly(file.fd, out.data(), out.size()) ? PrivateRead::kRead
                                                      : PrivateRead::kUnreadable;
}

// The key file in the open folder `dir`, read when it is ours, regular,
// private and the right size. kNone when there is none.
KeyLookup ReadKeyFile(int dir, AuthSecret& secret) {
  off_t size = 0;
  switch (ReadPrivateFile(dir, kKeyFileName, secret, size)) {
    case PrivateRead::kRead:
      return KeyLookup::kFound;
    case PrivateRead::kMissing:
      return KeyLookup::kNone;
    case PrivateRead::kUnopenable:
      // ELOOP: a link stands where the key file belongs.
      platform::LogPrint("auth key: the key file cannot be opened (%s)\n", std::strerror(errno));
      break;
    case PrivateRead::kNotPrivate:
      platform::LogPrint("auth key: the key file is not a private file of this user\n");
      break;
    case PrivateRead::kWrongSize:
      // Never made so by this program (it puts only whole keys in place):
      // left so it can be looked at, and nothing sealed is given up for it.
      platform::LogPrint(
          "auth key: the key file holds %lld bytes, not a key; logins cannot be remembered "
          "until it is deleted (a new one is then made)\n",
          static_cast<long long>(size));
      break;
    case PrivateRead::kUnreadable:
      break;
  }
  return KeyLookup::kNoAnswer;
}

// The key file in the open folder `dir`; made when missing.
bool LoadOrCreateKeyFile(int dir, AuthSecret& secret) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const KeyLookup found = ReadKeyFile(dir, secret);
    if (found != KeyLookup::kNone) return found == KeyLookup::kFound;
    if (CreateKeyFile(dir, secret)) return true;
    if (errno != EEXIST) {
      platform::LogPrint("auth key: the key file cannot be made (%s)\n", std::strerror(errno));
      return false;
    }
    // Another copy of the program put its key in place first: read that one.
  }
  return false;
}

// Opens `folder` when it is a private folder of this user.
int OpenPrivateFolder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) return -1;
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0 || !OwnedPrivateDirectory(st) || (st.st_mode & 077) != 0) {
    return -1;
  }
  const int fd = dir.fd;
  dir.fd = -1;
  return fd;
}

const SecretSchema& KeyringSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.velmoxtune.LoginSeal";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

constexpr const char* kKeyringPurpose = "login-seal";

// libsecret, loaded the first time a keyring is asked rather than linked:
// the library and the GLib object system it brings cost every start several
// milliseconds and over a megabyte, and most starts never reach a keyring.
struct SecretLibrary {
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_free) free_password = nullptr;
  decltype(&g_error_free) free_error = nullptr;
};

template <class Function>
bool Resolve(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(::dlsym(library, name));
  if (!out) platform::LogPrint("auth key: libsecret lacks %s\n", name);
  return out != nullptr;
}

// Null when the library or one of its functions is missing (logged once).
const SecretLibrary* LoadSecretLibrary() {
  static const SecretLibrary* const loaded = []() -> const SecretLibrary* {
    void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      platform::LogPrint("auth key: libsecret cannot be loaded (%s)\n", why ? why : "unknown");
      return nullptr;
    }
    static SecretLibrary secret;
    const bool complete = Resolve(library, "secret_password_lookup_sync", secret.lookup) &&
                          Resolve(library, "secret_password_store_sync", secret.store) &&
                          Resolve(library, "secret_password_free", secret.free_password) &&
                          Resolve(library, "g_error_free", secret.free_error);
    return complete ? &secret : nullptr;  // the library stays loaded either way
  }();
  return loaded;
}

}  // namespace

KeyFileStore::KeyFileStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool KeyFileStore::LoadOrCreate(AuthSecret& secret) {
  if (sodium_init() < 0 || folder_.empty() || !EnsurePrivateFolder(folder_)) return false;
  Fd dir(OpenPrivateFolder(folder_));
  return dir.fd >= 0 && LoadOrCreateKeyFile(dir.fd, secret);
}

KeyLookup KeyFileStore::Find(AuthSecret& secret) {
  if (folder_.empty()) return KeyLookup::kNone;
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0 && errno == ENOENT) return KeyLookup::kNone;
  Fd dir(OpenPrivateFolder(folder_));
  if (dir.fd < 0) return KeyLookup::kNoAnswer;
  return ReadKeyFile(dir.fd, secret);
}

KeyringStore::KeyringStore(SecretService& service, std::filesystem::path lock_folder)
    : service_(&service), lock_folder_(std::move(lock_folder)) {}

bool KeyringStore::Available() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus && bus[0] != '\0';
}

namespace {

// The secret as the keyring keeps it: lower-case hexadecimal.
struct HexSecret {
  char text[kAuthSecretSize * 2 + 1] = {};
  explicit HexSecret(const AuthSecret& secret) {
    sodium_bin2hex(text, sizeof text, secret.data(), secret.size());
  }
  ~HexSecret() { sodium_memzero(text, sizeof text); }
  HexSecret(const HexSecret&) = delete;
  HexSecret& operator=(const HexSecret&) = delete;
};

void Wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

// The keyring's first-use lock, held while the object lives: an exclusive
// flock on the lock file, taken by `give_up_at` on the project's clock or
// not at all. The lock is the open file's, so it ends with the process,
// however that ends, and two stores of one process exclude each other as two
// processes do.
class FirstUseLock {
 public:
  FirstUseLock(const std::filesystem::path& folder, platform::TimePoint give_up_at) {
    if (folder.empty() || !EnsurePrivateFolder(folder)) return;
    Fd dir(OpenPrivateFolder(folder));
    if (dir.fd < 0) return;
    Fd file(::openat(dir.fd, kKeyringLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      return;
    }
    platform::Clock& clock = platform::CurrentClock();
    while (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      const platform::TimePoint now = clock.Now();
      if ((errno != EWOULDBLOCK && errno != EINTR) || now >= give_up_at) return;
      // Looked at again every 5 ms, and once more when the time is up.
      clock.SleepFor(
          std::min(platform::Millis(5), std::chrono::ceil<platform::Millis>(give_up_at - now)));
    }
    fd_ = file.fd;
    file.fd = -1;
  }
  ~FirstUseLock() {
    if (fd_ >= 0) ::close(fd_);  // lets the lock go
  }
  FirstUseLock(const FirstUseLock&) = delete;
  FirstUseLock& operator=(const FirstUseLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What tells one secret from another without giving it away: a hash of it.
using SecretId = std::array<std::uint8_t, 16>;
SecretId IdOf(const AuthSecret& secret) {
  SecretId id{};
  crypto_generichash(id.data(), id.size(), secret.data(), secret.size(), nullptr, 0);
  return id;
}

// Notes in the private folder `folder` which keyring secret logins are
// sealed with now, unless the note already names it: written whole under a
// temporary name, then renamed over the note before.
void NoteKeyringSecret(const std::filesystem::path& folder, const AuthSecret& secret) {
  Fd dir(OpenPrivateFolder(folder));
  if (dir.fd < 0) return;
  const SecretId id = IdOf(secret);
  SecretId before{};
  off_t size = 0;
  if (ReadPrivateFile(dir.fd, kKeyringIdName, before, size) == PrivateRead::kRead && before == id) {
    return;
  }
  const std::string temp = TemporaryName(kKeyringIdName);
  Fd created(CreatePrivateFile(dir.fd, temp));
  const bool noted = created.fd >= 0 && WriteAll(created.fd, id.data(), id.size()) &&
                     ::fsync(created.fd) == 0 &&
                     ::renameat(dir.fd, temp.c_str(), dir.fd, kKeyringIdName) == 0;
  const int error = errno;
  if (noted) {
    ::fsync(dir.fd);
    return;
  }
  if (created.fd >= 0) ::unlinkat(dir.fd, temp.c_str(), 0);
  platform::LogPrint("auth key: the keyring's key cannot be noted (%s)\n", std::strerror(error));
}

}  // namespace

bool KeyringStore::LoadOrCreate(AuthSecret& secret) {
  // One wait in all, however many answers it takes: the caller is the
  // window's thread.
  const platform::TimePoint give_up_at = platform::CurrentClock().Now() + kFirstUseWait;
  const KeyLookup found = Find(secret, give_up_at);
  const bool given =
      found == KeyLookup::kFound || (found == KeyLookup::kNone && FirstUse(secret, give_up_at));
  // The note follows every secret given out to seal with, whichever copy
  // stored it: one left behind would take each login this secret cannot
  // open, another machine's too, for one sealed before a replacement.
  if (given) NoteKeyringSecret(lock_folder_, secret);
  return given;
}

bool KeyringStore::FirstUse(AuthSecret& secret, platform::TimePoint give_up_at) {
  // One copy at a time: a copy that waited finds the secret the one before
  // it stored, and never stores over it.
  const auto lock = std::make_shared<const FirstUseLock>(lock_folder_, give_up_at);
  if (!lock->held()) {
    platform::LogPrint(
        "auth key: the keyring's first use cannot be kept to one copy at a time "
        "(its lock in %s cannot be had)\n",
        lock_folder_.string());
    return false;
  }
  const KeyLookup found = Find(secret, give_up_at);
  if (found != KeyLookup::kNone) return found == KeyLookup::kFound;
  AuthSecret made{};
  randombytes_buf(made.data(), made.size());
  std::string why;
  bool stored = false;
  {
    const HexSecret hex(made);
    std::string text(hex.text);
    // The lock goes with the store: should the store be answered only after
    // this copy stopped waiting, no other copy stores its own secret before
    // this one lands over it.
    stored = service_->Store(text, why, lock, give_up_at);
    Wipe(text);
  }
  sodium_memzero(made.data(), made.size());
  if (!stored) {
    platform::LogPrint("auth key: the keyring refused the key (%s)\n", why);
    return false;
  }
  // What the keyring holds now is the key (the one just stored).
  if (Find(secret, give_up_at) == KeyLookup::kFound) return true;
  platform::LogPrint("auth key: the keyring does not give back the key just stored\n");
  sodium_memzero(secret.data(), secret.size());
  return false;
}

KeyLookup KeyringStore::Find(AuthSecret& secret) {
  return Find(secret, platform::CurrentClock().Now() + kKeyringAnswerBound);
}

KeyLookup KeyringStore::Find(AuthSecret& secret, platform::TimePoint give_up_at) {
  if (sodium_init() < 0) return KeyLookup::kNoAnswer;
  std::string stored;
  std::string why;
  const KeyLookup found = service_->Lookup(stored, why, give_up_at);
  if (found == KeyLookup::kNoAnswer) {
    platform::LogPrint("auth key: the keyring cannot be asked (%s)\n", why);
    return found;
  }
  if (found == KeyLookup::kNone) return found;
  std::size_t length = 0;
  const bool ok = sodium_hex2bin(secret.data(), secret.size(), stored.data(), stored.size(),
                                 nullptr, &length, nullptr) == 0 &&
                  length == secret.size();
  Wipe(stored);
  if (!ok) {
    // Not made by this program: left for the user to look at, never
    // replaced by a key of this copy.
    sodium_memzero(secret.data(), secret.size());
    platform::LogPrint(
        "auth key: the keyring's entry holds no key of this program; logins cannot "
        "be remembered until it is deleted\n");
    return KeyLookup::kNoAnswer;
  }
  return KeyLookup::kFound;
}

bool KeyringStore::SecretWasReplaced(const AuthSecret& held_now) {
  if (lock_folder_.empty()) return false;
  Fd dir(OpenPrivateFolder(lock_folder_));
  if (dir.fd < 0) return false;
  SecretId noted{};
  off_t size = 0;
  return ReadPrivateFile(dir.fd, kKeyringIdName, noted, size) == PrivateRead::kRead &&
         noted != IdOf(held_now);
}

namespace {

// libsecret behind SecretService.
class LibsecretService : public SecretService {
 public:
  // Blocks until libsecret answers: asked through BoundedSecretService,
  // which keeps to `give_up_at`.
  KeyLookup Lookup(std::string& text, std::string& why, platform::TimePoint) override {
    text.clear();
    if (!KeyringStore::Available()) {
      why = "no session bus";
      return KeyLookup::kNoAnswer;
    }
    const SecretLibrary* library = LoadSecretLibrary();
    if (!library) {
      why = "libsecret cannot be used";
      return KeyLookup::kNoAnswer;
    }
    GError* error = nullptr;
    gchar* stored =
        library->lookup(&KeyringSchema(), nullptr, &error, "purpose", kKeyringPurpose, nullptr);
    if (error) {
      why = error->message ? error->message : "unknown";
      library->free_error(error);
      return KeyLookup::kNoAnswer;
    }
    if (!stored) return KeyLookup::kNone;
    text.assign(stored);
    library->free_password(stored);  // wipes it
    return KeyLookup::kFound;
  }

  bool Store(const std::string& text, std::string& why,
             std::shared_ptr<const void> /*until_answered: answered on return*/,
             platform::TimePoint) override {
    if (!KeyringStore::Available()) {
      why = "no session bus";
      return false;
    }
    const SecretLibrary* library = LoadSecretLibrary();
    if (!library) {
      why = "libsecret cannot be used";
      return false;
    }
    GError* error = nullptr;
    const gboolean saved = library->store(&KeyringSchema(), SECRET_COLLECTION_DEFAULT,
                                          "Velmoxtune remembered-login key", text.c_str(), nullptr,
                                          &error, "purpose", kKeyringPurpose, nullptr);
    if (error) {
      why = error->message ? error->message : "unknown";
      library->free_error(error);
    } else if (!saved) {
      why = "unknown";
    }
    return saved;
  }
};

}  // namespace

SecretService& SystemSecretService() {
  // Asked through a bounded wait: the callers are on the UI thread, and a
  // keyring daemon that does not answer would hold them for D-Bus's 25 s.
  static BoundedSecretService service(std::make_shared<LibsecretService>(), kKeyringAnswerBound);
  return service;
}

std::filesystem::path DefaultAuthKeyFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    return std::filesystem::path(data) / "velmoxtune";
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / "velmoxtune";
  }
  return {};
}

KeyringOrKeyFileStore::KeyringOrKeyFileStore(SecretService& keyring,
                                             std::filesystem::path key_folder)
    : keyring_(keyring, key_folder), key_folder_(std::move(key_folder)) {}

bool KeyringOrKeyFileStore::LoadOrCreate(AuthSecret& secret) {
  std::lock_guard lock(mutex_);
  if (!chosen_) {
    if (KeyringStore::Available() && keyring_.LoadOrCreate(secret)) {
      chosen_ = &keyring_;
      platform::LogPrint("auth key: kept in the keyring\n");
      return true;
    }
    file_ = KeyFileStore(key_folder_);
    chosen_ = &file_;
    platform::LogPrint("auth key: kept in a private key file\n");
  }
  return chosen_->LoadOrCreate(secret);
}

KeyLookup KeyringOrKeyFileStore::Find(AuthSecret& secret) {
  std::lock_guard lock(mutex_);
  return chosen_ ? chosen_->Find(secret) : KeyLookup::kNoAnswer;
}

std::string KeyringOrKeyFileStore::Name() const {
  return chosen_ ? chosen_->Name() : "none";
}

KeyStoreKind KeyringOrKeyFileStore::Kind() const {
  return chosen_ ? chosen_->Kind() : KeyStoreKind::kKeyFile;
}

bool KeyringOrKeyFileStore::SecretWasReplaced(const AuthSecret& held_now) {
  std::lock_guard lock(mutex_);
  return chosen_ && chosen_->SecretWasReplaced(held_now);
}

AuthKeyStore& DefaultAuthKeyStore() {
  static KeyringOrKeyFileStore store(SystemSecretService(), DefaultAuthKeyFolder());
  return store;
}

std::vector<AuthKeyStore*> AuthKeyStoresToOpenWith() {
  static KeyringStore keyring;
  static KeyFileStore file(DefaultAuthKeyFolder());
  return {&keyring, &file};
}

}  // namespace velmox::control
