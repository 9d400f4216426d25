// The remembered login: one sealed entry in the settings file ([auth]
// auth_blob), bound to this machine and valid for 15 days, and the 32-bit
// auth value the unit's handshake carries.
//
// The entry (little-endian): version (u32, 1), save time (u64, Unix seconds),
// user-name length n (u32), password length m (u32), the user name and the
// password as UTF-8 without terminators; exactly 20 + n + m bytes, n and m at
// most 4096 each.
//
// Sealing: XChaCha20-Poly1305 (libsodium) under a key derived with BLAKE2b
// from a random per-user secret (the user's keyring, else a 0600 key file)
// and this machine's binding; the associated data names the entry, its
// version, its format and store bytes and the machine binding. The text
// stored is Base64(format byte 2 | store byte | nonce | ciphertext), the
// store byte naming the store whose secret sealed it (KeyStoreKind); entries
// of format 1 (no store byte) are still read. A damaged, foreign, tampered
// or expired entry is deleted when read, on evidence only: the store that
// sealed it (every store, format 1) answered and its secret does not open
// it. A store that cannot be asked (a keyring without a session bus) is no
// evidence, and the entry is kept; so is a keyring secret known to have
// replaced the one the entry was sealed with (another copy's store that
// landed late): that entry is kept until a sign-in rewrites it. Plaintext
// buffers are wiped after use.
//
// Plain functions; the login window and the main window call them on the UI
// thread, the connect worker reads the auth value on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmox::control {

class AuthKeyStore;

// A remembered login as loaded (all empty or 0 when nothing was loaded).
struct LoginCacheRecord {
  std::u16string user_name;
  std::u16string password;
  std::uint32_t auth_value = 0;  // 0: none
  std::uint64_t save_time = 0;   // Unix seconds
};

inline constexpr std::uint32_t kAuthBlobVersion = 1;
inline constexpr std::size_t kAuthTextMax = 4096;            // bytes of a user name or password
inline constexpr std::uint64_t kAuthValidSeconds = 1296000;  // 15 days

// The standard CRC-32 (reflected 0xEDB88320, initial and final XOR all ones).
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length);
// CRC-32 over the user name's bytes followed by the password's (UTF-8, the
// code page this program uses); 0 when either is empty.
std::uint32_t AuthCrc(std::u16string_view user_name, std::u16string_view password);

// Builds the plain entry; false when a text is longer than kAuthTextMax
// bytes (UTF-8), which a reader would refuse.
bool PackAuthBlob(std::u16string_view user_name, std::u16string_view password,
                  std::uint64_t save_time, std::vector<std::uint8_t>& out);
// Reads a plain entry; false unless it is well formed and exactly sized.
bool ParseAuthBlob(std::span<const std::uint8_t> bytes, std::u16string& user_name,
                   std::u16string& password, std::uint64_t& save_time);
// Stored text bytes as text: UTF-8 (invalid sequences replaced); false above
// kAuthTextMax bytes.
bool BytesToWide(std::span<const std::uint8_t> bytes, std::u16string& out);

// Seals a plain entry into its stored text, and opens it again. Both false
// (nothing produced) when the key cannot be had or the text is damaged,
// tampered with, or sealed on another machine or by another user.
bool ProtectAuthBlob(std::span<const std::uint8_t> entry, std::string& text);
bool UnprotectAuthBlob(std::string_view text, std::vector<std::uint8_t>& entry);

// This machine's binding: /etc/machine-id (or D-Bus's copy of it), else the
// root file system's id, else the host name. False when none yields bytes.
bool GetMachineBinding(std::vector<std::uint8_t>& out);

// Unix seconds now; 0 when the clock lies before 1970.
std::uint64_t UnixTimeNow();

// The remembered login of `settings_file`. True with `record` filled when a
// valid entry was loaded and its auth value is not 0; an entry that cannot be
// used is deleted. While the sealing key cannot be had (another copy is
// making it, the store does not answer) the entry cannot be judged and is
// kept, as is one sealed with a keyring secret that has since been replaced.
bool LoadAuthCache(const std::filesystem::path& settings_file, LoginCacheRecord& record);
// Seals and writes the entry; deletes the keys of the older layout. False
// (and the entry removed) when a text is too long to be kept, or the entry
// could not be sealed or written.
bool SaveAuthCache(const std::filesystem::path& settings_file, std::u16string_view user_name,
                   std::u16string_view password);
// Deletes "auth_blob" and the older layout's keys.
void ClearAuthCache(const std::filesystem::path& settings_file);

// Tests: a key store, a machine binding and a clock in place of the real ones
// while the object lives.
class ScopedAuthOverrides {
 public:
  ScopedAuthOverrides(AuthKeyStore* keys, std::vector<std::uint8_t> binding,
                      std::function<std::uint64_t()> now);
  // Seals with `keys` and opens with each of `open_with` in turn.
  ScopedAuthOverrides(AuthKeyStore* keys, std::vector<AuthKeyStore*> open_with,
                      std::vector<std::uint8_t> binding, std::function<std::uint64_t()> now);
  ~ScopedAuthOverrides();
  ScopedAuthOverrides(const ScopedAuthOverrides&) = delete;
  ScopedAuthOverrides& operator=(const ScopedAuthOverrides&) = delete;
};

}  // namespace velmox::control
