// Private-profile (ini) reads and atomic, serialised writes.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/regular_file.h"

namespace velmox::platform {
namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == '"' || value.front() == '\'')) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

struct Line {
  enum class Kind { kOther, kSection, kKey } kind = Kind::kOther;
  std::string_view name;   // section or key, trimmed
  std::string_view value;  // trimmed and unquoted
};

Line Classify(std::string_view raw, bool first_line) {
  if (first_line && raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);  // a BOM
  const std::string_view text = Trim(raw);
  Line line;
  if (text.starts_with('[')) {
    line.kind = Line::Kind::kSection;
    line.name = Trim(text.substr(
        1, text.find(']') == std::string_view::npos ? std::string_view::npos : text.find(']') - 1));
  } else if (!text.starts_with(';')) {
    if (const auto equals = text.find('='); equals != std::string_view::npos) {
      line.kind = Line::Kind::kKey;
      line.name = Trim(text.substr(0, equals));
      line.value = Unquote(Trim(text.substr(equals + 1)));
    }
  }
  return line;
}

std::vector<std::string> SplitLines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const auto end = content.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The file's content (through links, as every reader of a user's file
// does); empty when it does not exist; nullopt, with `problem` saying why,
// when it exists but cannot be read, is no regular file (a named pipe would
// block, /dev/zero would never end) or is larger than a settings file can be.
std::optional<std::string> ReadFile(const std::filesystem::path& file,
                                    SettingsWriteProblem* problem = nullptr) {
  std::vector<std::uint8_t> bytes;
  SettingsWriteProblem why = SettingsWriteProblem::kUnreadable;
  switch (ReadRegularFile(file, kMaxSettingsFileBytes, bytes)) {
    case RegularFileResult::kOk:
      return std::string(bytes.begin(), bytes.end());
    case RegularFileResult::kOpenFailed: {
      std::error_code error;
      if (!std::filesystem::exists(file, error) && !error) return std::string();
      break;
    }
    case RegularFileResult::kNotRegular:
      LogPrint("settings file %s is not read: it is not a regular file. Remove it, and the "
               "program makes a new one.\n",
               file.string());
      why = SettingsWriteProblem::kNotRegular;
      break;
    case RegularFileResult::kTooLarge:
      LogPrint("settings file %s is not read: it holds more than the %zu bytes a settings file "
               "can. Remove it, and the program makes a new one.\n",
               file.string(), kMaxSettingsFileBytes);
      why = SettingsWriteProblem::kTooLarge;
      break;
    case RegularFileResult::kReadFailed:
      break;
  }
  if (problem) *problem = why;
  return std::nullopt;
}

// Why a write was refused, and what the user can do, for the log; the
// refusal's kind for the caller.
SettingsWriteProblem LogRefusedWrite(const std::filesystem::path& file,
                                     const std::error_code& error) {
  if (IsRefusal(error, SaveRefusal::kReadOnly)) {
    LogPrint("settings file %s is read-only, so settings are not saved. Make it writable to "
             "keep them.\n",
             file.string());
    return SettingsWriteProblem::kReadOnly;
  }
  if (IsRefusal(error, SaveRefusal::kHardLinks)) {
    LogPrint("settings file %s has other names (hard links), so it is not replaced. Copy it to "
             "a file of its own to keep settings.\n",
             file.string());
    return SettingsWriteProblem::kHardLinks;
  }
  if (IsRefusal(error, SaveRefusal::kNotRegular)) {
    LogPrint("settings file %s is not a regular file, so settings are not saved. Remove it, and "
             "the program makes a new one.\n",
             file.string());
    return SettingsWriteProblem::kNotRegular;
  }
  LogPrint("settings file %s could not be written: %s\n", file.string(), error.message());
  return SettingsWriteProblem::kFailed;
}

std::optional<std::string> Lookup(std::string_view section, std::string_view key,
                                  const std::filesystem::path& file) {
  const auto content = ReadFile(file);
  if (!content) return std::nullopt;
  const auto lines = SplitLines(*content);
  section = Trim(section);
  key = Trim(key);
  bool in_section = false;
  bool seen_section = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line line = Classify(lines[i], i == 0);
    if (line.kind == Line::Kind::kSection) {
      if (seen_section && in_section) break;  // only the first matching section counts
      in_section = SameName(line.name, section);
      seen_section = seen_section || in_section;
    } else if (in_section && line.kind == Line::Kind::kKey && SameName(line.name, key)) {
      return std::string(line.value);
    }
  }
  return std::nullopt;
}

bool HasAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

constexpr std::string_view kLineBreaks("\r\n\0", 3);

bool ValidSection(std::string_view section) {
  return !Trim(section).empty() && !HasAny(section, kLineBreaks) && !HasAny(section, "]");
}

bool ValidKey(std::string_view key) {
  const std::string_view name = Trim(key);
  return !name.empty() && !HasAny(key, kLineBreaks) && !HasAny(key, "=") &&
         !name.starts_with('[') && !name.starts_with(';');
}

// Quotes a value that would otherwise not read back as written.
std::string Encode(std::string_view value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; };
  const bool needs_quotes =
      !value.empty() && (blank(value.front()) || blank(value.back()) ||
                         (value.size() >= 2 && value.front() == value.back() &&
                          (value.front() == '"' || value.front() == '\'')));
  if (!needs_quotes) return std::string(value);
  // Appended, not `"\"" + std::string`: g++ -O3 reports a false -Wrestrict
  // overlap for that form.
  std::string quoted(1, '"');
  quoted.append(value).push_back('"');
  return quoted;
}

// Creates the missing folders of `folder`, each private to the user.
bool MakeFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return true;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  if (!MakeFolders(folder.parent_path())) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::mutex g_write_mutex;

// Holds an exclusive lock shared with other processes on "<file>.lock" beside
// the settings file, so two running copies never interleave a
// read-modify-write (the file itself is replaced by every write, so it cannot
// carry the lock). Without a folder there is nothing to lock (and no file).
class SettingsFileLock {
 public:
  explicit SettingsFileLock(const std::filesystem::path& file) {
    std::filesystem::path lock = file;
    lock += ".lock";
    fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~SettingsFileLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  SettingsFileLock(const SettingsFileLock&) = delete;
  SettingsFileLock& operator=(const SettingsFileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view default_value,
                                    const std::filesystem::path& file) {
  if (auto value = Lookup(section, key, file)) return *value;
  return std::string(default_value);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int default_value,
                         const std::filesystem::path& file) {
  const auto value = Lookup(section, key, file);
  if (!value || value->empty()) return default_value;
  std::string_view text = Trim(*value);
  bool negative = false;
  if (text.starts_with('-') || text.starts_with('+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0') {
    const char prefix = static_cast<char>(text[1] | 0x20);
    base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
    if (base != 10) text.remove_prefix(2);
  }
  std::uint32_t result = 0;  // wraps as Windows' 32-bit conversion does
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    result = result * base + digit;
  }
  return static_cast<int>(negative ? 0u - result : result);
}

bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value,
                               const std::filesystem::path& file,
                               SettingsWriteProblem* problem) {
  SettingsWriteProblem ignored = SettingsWriteProblem::kNone;
  if (!problem) problem = &ignored;
  *problem = SettingsWriteProblem::kNone;
  if (!ValidSection(section) || (key && !ValidKey(*key)) ||
      (value && HasAny(*value, kLineBreaks))) {
    *problem = SettingsWriteProblem::kBadName;
    return false;
  }
  section = Trim(section);
  if (key) key = Trim(*key);

  std::lock_guard guard(g_write_mutex);
  // A value to write needs the folder anyway; the lock file lives there.
  if (value && !MakeFolders(file.parent_path())) {
    *problem = SettingsWriteProblem::kFailed;
    return false;
  }
  const SettingsFileLock across_processes(file);
  const auto content = ReadFile(file, problem);
  if (!content) return false;
  std::vector<std::string> lines = SplitLines(*content);

  // Where the first matching section starts and ends (one past its last line).
  std::optional<std::size_t> begin, end;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line line = Classify(lines[i], i == 0);
    if (line.kind != Line::Kind::kSection) continue;
    if (begin) {
      end = i;
      break;
    }
    if (SameName(line.name, section)) begin = i;
  }
  if (begin && !end) end = lines.size();

  bool changed = false;
  if (!key) {
    // Every section of that name goes, with all of its lines.
    std::vector<std::string> kept;
    bool dropping = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line line = Classify(lines[i], i == 0);
      if (line.kind == Line::Kind::kSection) dropping = SameName(line.name, section);
      if (dropping) {
        changed = true;
      } else {
        kept.push_back(std::move(lines[i]));
      }
    }
    lines = std::move(kept);
  } else if (!value) {
    if (begin) {
      for (std::size_t i = *end; i-- > *begin + 1;) {
        const Line line = Classify(lines[i], i == 0);
        if (line.kind == Line::Kind::kKey && SameName(line.name, *key)) {
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
          changed = true;
        }
      }
    }
  } else {
    std::string entry(*key);
    entry.append("=").append(Encode(*value));
    changed = true;
    if (!begin) {
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      std::string header(1, '[');
      header.append(section).push_back(']');
      lines.push_back(std::move(header));
      lines.push_back(entry);
    } else {
      std::optional<std::size_t> existing;
      std::size_t last_entry = *begin;  // after the section's last non-blank line
      for (std::size_t i = *begin + 1; i < *end; ++i) {
        const Line line = Classify(lines[i], i == 0);
        if (!existing && line.kind == Line::Kind::kKey && SameName(line.name, *key)) existing = i;
        if (!Trim(lines[i]).empty()) last_entry = i;
      }
      if (existing) {
        changed = lines[*existing] != entry;
        lines[*existing] = entry;
      } else {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_entry + 1), entry);
      }
    }
  }
  if (!changed) return true;

  std::string output;
  for (const std::string& line : lines) {
    output += line;
    output += '\n';
  }
  // A file the reader would refuse would lose every setting in it.
  if (output.size() > kMaxSettingsFileBytes) {
    LogPrint("settings file %s is not written: it would hold more than the %zu bytes a "
             "settings file can.\n",
             file.string(), kMaxSettingsFileBytes);
    *problem = SettingsWriteProblem::kTooLarge;
    return false;
  }
  if (!MakeFolders(file.parent_path())) {
    *problem = SettingsWriteProblem::kFailed;
    return false;
  }
  // The file a link names is replaced, never the link; a read-only or
  // hard-linked file is kept as the user made it.
  if (const std::error_code error = WriteUserFileAtomically(file, output, 0600)) {
    *problem = LogRefusedWrite(file, error);
    return false;
  }
  return true;
}

}  // namespace velmox::platform
