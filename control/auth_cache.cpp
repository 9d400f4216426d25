// The remembered login: packing, sealing and the settings-file entry.
#include "control/auth_cache.h"

#include <sodium.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>

#include "control/auth_key_store.h"
#include "model/base64.h"
#include "platform/log.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace velmox::control {

namespace {

constexpr std::string_view kSection = "auth";
constexpr std::string_view kBlobKey = "auth_blob";
// Keys of an older layout that kept the login in the clear; deleted whenever
// the entry is saved or cleared.
constexpr std::array<std::string_view, 4> kOldKeys = {"remember", "username", "password",
                                                      "auth_crc"};
// The format byte in front of the sealed bytes. Format 1 (still read) says
// nothing of the store that sealed it; format 2, the one written, names the
// store in the next byte, so an entry is judged only by that store.
constexpr std::uint8_t kSealFormatAnyStore = 1;
constexpr std::uint8_t kSealFormat = 2;
// The stored text of the largest entry a save accepts (both texts of
// kAuthTextMax bytes): format and store bytes, nonce, sealed entry and tag in
// Base64. A reader takes that much, so every entry saved loads again.
constexpr std::size_t kSealedMax = 2 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + 20 +
                                   2 * kAuthTextMax + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kBlobTextMax = (kSealedMax + 2) / 3 * 4;  // characters of "auth_blob" read
constexpr std::string_view kAssociatedName = "velmox_auth";

// Test overrides (ScopedAuthOverrides).
struct Overrides {
  AuthKeyStore* keys = nullptr;
  std::vector<AuthKeyStore*> open_with;
  std::optional<std::vector<std::uint8_t>> binding;
  std::function<std::uint64_t()> now;
};
Overrides& TestOverrides() {
  static Overrides overrides;
  return overrides;
}

// Wipes a byte buffer when it goes out of scope.
struct Wiped {
  std::vector<std::uint8_t>& bytes;
  ~Wiped() {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  }
};

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t GetLe(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

std::optional<std::vector<std::uint8_t>> ReadSmallFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  char c = 0;
  while (bytes.size() < 256 && in.get(c)) {
    if (c == '\n' || c == ' ' || c == '\t' || c == '\r') continue;
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// The associated data: the entry's name, its format (with the store that
// sealed it, format 2) and the machine binding.
std::vector<std::uint8_t> AssociatedData(const std::vector<std::uint8_t>& binding,
                                         std::uint8_t format, std::optional<KeyStoreKind> store) {
  std::vector<std::uint8_t> data(kAssociatedName.begin(), kAssociatedName.end());
  data.push_back(0);
  PutLe(data, kAuthBlobVersion, 4);
  data.push_back(format);
  if (store) data.push_back(static_cast<std::uint8_t>(*store));
  data.insert(data.end(), binding.begin(), binding.end());
  return data;
}

// The sealing key: BLAKE2b keyed by the stored secret over the binding.
bool DeriveKey(const AuthSecret& secret, const std::vector<std::uint8_t>& binding,
               std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>& key) {
  std::vector<std::uint8_t> input(kAssociatedName.begin(), kAssociatedName.end());
  input.insert(input.end(), binding.begin(), binding.end());
  return crypto_generichash(key.data(), key.size(), input.data(), input.size(), secret.data(),
                            secret.size()) == 0;
}

// The key new entries are sealed with: the chosen store's secret, made on
// first use; `kind` names that store.
bool SealingKey(const std::vector<std::uint8_t>& binding,
                std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>& key,
                KeyStoreKind& kind) {
  AuthKeyStore& store = TestOverrides().keys ? *TestOverrides().keys : DefaultAuthKeyStore();
  AuthSecret secret{};
  const bool ok = store.LoadOrCreate(secret) && DeriveKey(secret, binding, key);
  sodium_memzero(secret.data(), secret.size());
  kind = store.Kind();
  return ok;
}

std::vector<AuthKeyStore*> StoresToOpenWith() {
  const Overrides& o = TestOverrides();
  if (!o.open_with.empty()) return o.open_with;
  if (o.keys) return {o.keys};
  return AuthKeyStoresToOpenWith();
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t AuthCrc(std::u16string_view user_name, std::u16string_view password) {
  if (user_name.empty() || password.empty()) return 0;
  std::string bytes = platform::Utf16ToUtf8(user_name);
  bytes += platform::Utf16ToUtf8(password);
  if (bytes.empty()) return 0;
  const std::uint32_t crc =
      Crc32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  sodium_memzero(bytes.data(), bytes.size());
  return crc;
}

bool PackAuthBlob(std::u16string_view user_name, std::u16string_view password,
                  std::uint64_t save_time, std::vector<std::uint8_t>& out) {
  std::string user = platform::Utf16ToUtf8(user_name);
  std::string pass = platform::Utf16ToUtf8(password);
  // The reader refuses texts above kAuthTextMax bytes: such an entry is not
  // made, rather than saved and dropped at the next load.
  const bool fits = user.size() <= kAuthTextMax && pass.size() <= kAuthTextMax;
  if (fits) {
    out.clear();
    out.reserve(20 + user.size() + pass.size());
    PutLe(out, kAuthBlobVersion, 4);
    PutLe(out, save_time, 8);
    PutLe(out, user.size(), 4);
    PutLe(out, pass.size(), 4);
    out.insert(out.end(), user.begin(), user.end());
    out.insert(out.end(), pass.begin(), pass.end());
  }
  sodium_memzero(user.data(), user.size());
  sodium_memzero(pass.data(), pass.size());
  return fits;
}

bool ParseAuthBlob(std::span<const std::uint8_t> bytes, std::u16string& user_name,
                   std::u16string& password, std::uint64_t& save_time) {
  if (bytes.size() < 20 || GetLe(bytes, 0, 4) != kAuthBlobVersion) return false;
  const std::uint64_t n = GetLe(bytes, 12, 4);
  const std::uint64_t m = GetLe(bytes, 16, 4);
  if (n > kAuthTextMax || m > kAuthTextMax || 20 + n + m != bytes.size()) return false;
  save_time = GetLe(bytes, 4, 8);
  return BytesToWide(bytes.subspan(20, n), user_name) &&
         BytesToWide(bytes.subspan(20 + n, m), password);
}

bool BytesToWide(std::span<const std::uint8_t> bytes, std::u16string& out) {
  out.clear();
  if (bytes.empty()) return true;
  if (bytes.size() > kAuthTextMax) return false;
  out = platform::Utf8ToUtf16(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

bool GetMachineBinding(std::vector<std::uint8_t>& out) {
  out.clear();
  if (TestOverrides().binding) {
    out = *TestOverrides().binding;
    return !out.empty();
  }
  // 1. The machine id that systemd (or D-Bus) keeps for this installation.
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (auto id = ReadSmallFile(path)) {
      out = std::move(*id);
      return true;
    }
  }
  // 2. The root file system's id, little-endian.
  struct statvfs fs {};
  if (::statvfs("/", &fs) == 0 && fs.f_fsid != 0) {
    PutLe(out, fs.f_fsid, 8);
    return true;
  }
  // 3. The host name.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    out.assign(host, host + std::char_traits<char>::length(host));
    return true;
  }
  return false;
}

std::uint64_t UnixTimeNow() {
  if (TestOverrides().now) return TestOverrides().now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

bool ProtectAuthBlob(std::span<const std::uint8_t> entry, std::string& text) {
  text.clear();
  if (sodium_init() < 0) return false;
  std::vector<std::uint8_t> binding;
  GetMachineBinding(binding);  // no binding: sealed with the stored secret alone
  std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_KEYBYTES> key{};
  KeyStoreKind store = KeyStoreKind::kKeyFile;
  if (!SealingKey(binding, key, store)) return false;
  const std::vector<std::uint8_t> ad = AssociatedData(binding, kSealFormat, store);
  std::vector<std::uint8_t> sealed(2 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + entry.size() +
                                   crypto_aead_xchacha20poly1305_ietf_ABYTES);
  sealed[0] = kSealFormat;
  sealed[1] = static_cast<std::uint8_t>(store);
  std::uint8_t* nonce = sealed.data() + 2;
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long sealed_size = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &sealed_size, entry.data(),
      entry.size(), ad.data(), ad.size(), nullptr, nonce, key.data());
  sodium_memzero(key.data(), key.size());
  if (rc != 0) return false;
  return model::Base64EncodeToString(sealed.data(), sealed.size(), text);
}

namespace {

enum class Unsealed {
  kOpened,
  kNoKey,     // the sealing key cannot be had now (says nothing of the entry)
  kReplaced,  // the store's secret replaced the one it was sealed with
  kRefused,   // damaged, tampered with, or sealed elsewhere
};

// `silent` names the stores that could not be asked, for the log.
Unsealed Unseal(std::string_view text, std::vector<std::uint8_t>& entry, std::string& silent) {
  entry.clear();
  silent.clear();
  if (text.empty()) return Unsealed::kRefused;
  if (sodium_init() < 0) return Unsealed::kNoKey;
  std::vector<std::uint8_t> sealed(text.size());
  std::size_t size = sealed.size();
  if (!model::Base64Decode(text, sealed.data(), &size)) return Unsealed::kRefused;
  sealed.resize(size);
  // Format 1 may have been sealed by any store; format 2 names its store.
  std::optional<KeyStoreKind> sealed_by;
  std::size_t header = 1;
  if (sealed.empty()) return Unsealed::kRefused;
  if (sealed[0] == kSealFormat) {
    if (sealed.size() < 2) return Unsealed::kRefused;
    const auto tag = static_cast<KeyStoreKind>(sealed[1]);
    if (tag != KeyStoreKind::kKeyring && tag != KeyStoreKind::kKeyFile) return Unsealed::kRefused;
    sealed_by = tag;
    header = 2;
  } else if (sealed[0] != kSealFormatAnyStore) {
    return Unsealed::kRefused;
  }
  const std::size_t overhead = header + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES +
                               crypto_aead_xchacha20poly1305_ietf_ABYTES;
  if (sealed.size() < overhead) return Unsealed::kRefused;
  std::vector<std::uint8_t> binding;
  GetMachineBinding(binding);
  const std::vector<std::uint8_t> ad = AssociatedData(binding, sealed[0], sealed_by);
  const std::uint8_t* nonce = sealed.data() + header;
  const std::uint8_t* cipher = nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  const std::size_t cipher_size =
      sealed.size() - header - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  entry.resize(cipher_size - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  // Each store that may have sealed it is tried; the entry is judged foreign
  // only when each of them answered and none opened it. A store that cannot
  // be asked (no session bus for the keyring) is no evidence either way.
  bool every_store_answered = true;
  bool any_store_asked = false;
  bool secret_replaced = false;
  unsigned long long opened = 0;
  bool open = false;
  for (AuthKeyStore* store : StoresToOpenWith()) {
    if (sealed_by && store->Kind() != *sealed_by) continue;
    any_store_asked = true;
    AuthSecret secret{};
    const KeyLookup found = store->Find(secret);
    if (found == KeyLookup::kNoAnswer) {
      every_store_answered = false;
      silent += silent.empty() ? store->Name() : " and " + store->Name();
    }
    std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_KEYBYTES> key{};
    open = found == KeyLookup::kFound && DeriveKey(secret, binding, key) &&
           crypto_aead_xchacha20poly1305_ietf_decrypt(entry.data(), &opened, nullptr, cipher,
                                                      cipher_size, ad.data(), ad.size(), nonce,
                                                      key.data()) == 0;
    // A secret that replaced the one this user sealed with is no evidence
    // that the entry is foreign.
    if (found == KeyLookup::kFound && !open && store->SecretWasReplaced(secret)) {
      secret_replaced = true;
    }
    sodium_memzero(secret.data(), secret.size());
    sodium_memzero(key.data(), key.size());
    if (open) break;
  }
  if (!open) {
    entry.clear();
    if (!any_store_asked) silent = "store that sealed it";
    if (!every_store_answered || !any_store_asked) return Unsealed::kNoKey;
    return secret_replaced ? Unsealed::kReplaced : Unsealed::kRefused;
  }
  entry.resize(opened);
  return Unsealed::kOpened;
}

}  // namespace

bool UnprotectAuthBlob(std::string_view text, std::vector<std::uint8_t>& entry) {
  std::string silent;
  return Unseal(text, entry, silent) == Unsealed::kOpened;
}

void ClearAuthCache(const std::filesystem::path& settings_file) {
  if (settings_file.empty()) return;
  platform::WritePrivateProfileString(kSection, kBlobKey, std::nullopt, settings_file);
  for (std::string_view key : kOldKeys) {
    platform::WritePrivateProfileString(kSection, key, std::nullopt, settings_file);
  }
}

bool SaveAuthCache(const std::filesystem::path& settings_file, std::u16string_view user_name,
                   std::u16string_view password) {
  if (settings_file.empty()) return false;
  std::vector<std::uint8_t> entry;
  Wiped wipe{entry};
  std::string text;
  if (!PackAuthBlob(user_name, password, UnixTimeNow(), entry)) {
    platform::LogPrint("auth cache: a user name or password longer than %zu bytes cannot be "
                       "remembered\n",
                       kAuthTextMax);
    ClearAuthCache(settings_file);
    return false;
  }
  if (!ProtectAuthBlob(entry, text) ||
      !platform::WritePrivateProfileString(kSection, kBlobKey, text, settings_file)) {
    ClearAuthCache(settings_file);
    return false;
  }
  for (std::string_view key : kOldKeys) {
    platform::WritePrivateProfileString(kSection, key, std::nullopt, settings_file);
  }
  return true;
}

bool LoadAuthCache(const std::filesystem::path& settings_file, LoginCacheRecord& record) {
  record = {};
  if (settings_file.empty()) return false;
  std::string text = platform::GetPrivateProfileString(kSection, kBlobKey, "", settings_file);
  if (text.size() > kBlobTextMax) text.resize(kBlobTextMax);
  if (text.empty()) return false;
  std::vector<std::uint8_t> entry;
  Wiped wipe{entry};
  std::string silent;
  const Unsealed unsealed = Unseal(text, entry, silent);
  if (unsealed == Unsealed::kNoKey) {
    // The key may be missing only for a moment (another copy is making it,
    // the keyring has no session bus on this start): the entry is not
    // judged without it.
    platform::LogPrint("auth cache: the remembered login cannot be opened now: the %s does not "
                       "answer; it is kept for a start on which it does\n",
                       silent.empty() ? std::string("key store") : silent);
    return false;
  }
  if (unsealed == Unsealed::kReplaced) {
    // Sealed by this user, with a keyring secret that another copy's late
    // store replaced: it cannot be opened again, yet is not foreign. The
    // user signs in again, which rewrites it.
    platform::LogPrint(
        "auth cache: the remembered login was sealed with a keyring key that has "
        "since been replaced; it is kept until the next sign-in rewrites it\n");
    return false;
  }
  LoginCacheRecord loaded;
  bool usable = unsealed == Unsealed::kOpened &&
                ParseAuthBlob(entry, loaded.user_name, loaded.password, loaded.save_time);
  if (usable) {
    const std::uint64_t now = UnixTimeNow();
    usable = now != 0 && loaded.save_time != 0 && now >= loaded.save_time &&
             now - loaded.save_time <= kAuthValidSeconds;
  }
  if (!usable) {
    platform::LogPrint("auth cache: the remembered login cannot be used and is removed\n");
    ClearAuthCache(settings_file);
    return false;
  }
  loaded.auth_value = AuthCrc(loaded.user_name, loaded.password);
  record = std::move(loaded);
  return record.auth_value != 0;
}

ScopedAuthOverrides::ScopedAuthOverrides(AuthKeyStore* keys, std::vector<std::uint8_t> binding,
                                         std::function<std::uint64_t()> now) {
  Overrides& o = TestOverrides();
  o.keys = keys;
  o.binding = std::move(binding);
  o.now = std::move(now);
}

ScopedAuthOverrides::ScopedAuthOverrides(AuthKeyStore* keys, std::vector<AuthKeyStore*> open_with,
                                         std::vector<std::uint8_t> binding,
                                         std::function<std::uint64_t()> now)
    : ScopedAuthOverrides(keys, std::move(binding), std::move(now)) {
  TestOverrides().open_with = std::move(open_with);
}

ScopedAuthOverrides::~ScopedAuthOverrides() {
  TestOverrides() = Overrides{};
}

}  // namespace velmox::control
