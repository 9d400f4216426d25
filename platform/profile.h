// Private-profile (ini) access in the manner of Windows: one key per call, no
// caching, every read goes to the file and every write rewrites it.
//
// The file is UTF-8 text of "[section]" lines and "key=value" lines (";"
// starts a comment; other lines are kept as they are). Section and key names
// match without regard to ASCII case and surrounding blanks; the first match
// counts. A value read back loses surrounding blanks and one pair of
// surrounding quotes, as Windows does; a written value that would lose
// something that way is quoted, so every value reads back as written.
//
// The file is treated as the user's own: a symbolic link (or a chain of them)
// is followed and the file it names is updated, a read-only or hard-linked
// file is never replaced, and only a regular file of at most
// kMaxSettingsFileBytes is read, so a named pipe or a device in its place
// neither blocks nor fills memory. Refusals are logged with what to do.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmox::platform {

// The largest settings file read; the program's own stays far below it.
inline constexpr std::size_t kMaxSettingsFileBytes = 1u << 20;

// The value of `key` in `section` of `file`, or `default_value` when the file,
// the section or the key is missing. Never creates anything. Any thread.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view default_value,
                                    const std::filesystem::path& file);

// The value as an integer: blanks, an optional sign, then decimal digits or a "0x"
// (hexadecimal), "0o" (octal) or "0b" (binary) prefix; reading stops at the
// first character that does not belong ("12ab" is 12, "abc" is 0). A
// missing or empty value gives `default_value`. Any thread.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int default_value,
                         const std::filesystem::path& file);

// Why WritePrivateProfileString changed nothing.
enum class SettingsWriteProblem {
  kNone,
  kBadName,     // a name or the value cannot be written (the file is fine)
  kReadOnly,    // the file has no write bit
  kHardLinks,   // the file has other names
  kNotRegular,  // a device, FIFO, socket or folder stands at its place
  kTooLarge,    // the file is, or would become, larger than kMaxSettingsFileBytes
  kUnreadable,  // the file exists but cannot be read
  kFailed,      // the folder or the file could not be written
};

// Sets `key` of `section` to `value`, adding the section and the key as
// needed (the file too, mode 0600, and its missing folders, mode 0700).
// A `value` of nullopt deletes the key; a `key` of nullopt deletes the whole
// section. Returns false and changes nothing when a name or the value holds
// a line break or a NUL, a section name holds "]", a key holds "=" or starts
// with "[" or ";", a name is blank, the file exists but cannot be read, is
// refused (see above), would grow beyond what a reader takes
// (kMaxSettingsFileBytes), or the write fails; `problem`, when given, says
// which (kNone on success). The write is atomic (a reader sees the old or the
// new file) and writes from all threads are serialised, so none is lost.
bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value,
                               const std::filesystem::path& file,
                               SettingsWriteProblem* problem = nullptr);

}  // namespace velmox::platform
