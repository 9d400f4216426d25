// Private-profile (ini) reads and atomic, serialised writes.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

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

// The next line of `rest`, taken off its front: the text up to a line feed,
// which goes with it. The file's text is read in place, line by line, with
// no copy of a line.
std::string_view TakeLine(std::string_view& rest) {
  const auto end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

// A line of the text being changed: where it starts, where its text ends
// (at its line feed, or the end of the text) and where the next line starts.
struct Span {
  std::size_t begin = 0, end = 0, next = 0;
};

Span LineAt(std::string_view text, std::size_t at) {
  const std::size_t feed = text.find('\n', at);
  if (feed == std::string_view::npos) return {at, text.size(), text.size()};
  return {at, feed, feed + 1};
}

std::string_view TextOf(std::string_view text, const Span& line) {
  return text.substr(line.begin, line.end - line.begin);
}

// The last line of `text`, which ends in a line feed, without it.
std::string_view LastLine(std::string_view text) {
  text.remove_suffix(1);
  return text.substr(text.rfind('\n') + 1);  // from the start when there is one line
}

// Removes, in one pass, the lines of text[from, to) that `drop` picks (it
// sees every line of the range, classified, in order); whether any went.
template <typename Drop>
bool RemoveLines(std::string& text, std::size_t from, std::size_t to, Drop drop) {
  std::size_t kept = from;  // the kept lines, moved up, end here
  for (std::size_t at = from; at < to;) {
    const Span line = LineAt(text, at);
    if (!drop(Classify(TextOf(text, line), at == 0))) {
      if (kept != at) std::copy(text.begin() + at, text.begin() + line.next, text.begin() + kept);
      kept += line.next - at;
    }
    at = line.next;
  }
  if (kept == to) return false;
  text.erase(kept, to - kept);
  return true;
}

// The file's content (through links, as every reader of a user's file
// does); empty when it does not exist; nullopt, with `problem` saying why,
// when it exists but cannot be read, is no regular file (a named pipe would
// block, /dev/zero would never end) or is larger than a settings file can be.
// `spare`: room reserved beyond the content for a writer to add to it.
std::optional<std::string> ReadFile(const std::filesystem::path& file,
                                    SettingsWriteProblem* problem = nullptr,
                                    std::size_t spare = 0) {
  std::string content;
  SettingsWriteProblem why = SettingsWriteProblem::kUnreadable;
  switch (ReadRegularFile(file, kMaxSettingsFileBytes, content, spare)) {
    case RegularFileResult::kOk:
      return content;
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
  section = Trim(section);
  key = Trim(key);
  bool in_section = false;
  bool seen_section = false;
  std::string_view rest = *content;
  for (bool first = true; !rest.empty(); first = false) {
    const Line line = Classify(TakeLine(rest), first);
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

  std::string entry;
  if (key && value) entry.assign(*key).append("=").append(Encode(*value));

  std::lock_guard guard(g_write_mutex);
  // A value to write needs the folder anyway; the lock file lives there.
  if (value && !MakeFolders(file.parent_path())) {
    *problem = SettingsWriteProblem::kFailed;
    return false;
  }
  const SettingsFileLock across_processes(file);
  // The file is changed in place, in the room it is read into: no copy of
  // it, or of its lines, is made (a line feed ending the last line, a blank
  // line, "[section]" and the entry are all a change can add).
  auto content = ReadFile(file, problem, section.size() + entry.size() + 6);
  if (!content) return false;
  std::string& text = *content;
  // Every line is written with its line feed, the last one too (should
  // anything change).
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  bool changed = false;

  // Where the first matching section's header is, and where its lines
  // start and end.
  std::optional<Span> header;
  std::size_t section_end = text.size();
  for (std::size_t at = 0; at < text.size();) {
    const Span line = LineAt(text, at);
    const Line classified = Classify(TextOf(text, line), at == 0);
    if (classified.kind == Line::Kind::kSection) {
      if (header) {
        section_end = at;
        break;
      }
      if (SameName(classified.name, section)) header = line;
    }
    at = line.next;
  }

  if (!key) {
    // Every section of that name goes, with all of its lines.
    bool dropping = false;
    changed = RemoveLines(text, 0, text.size(), [&](const Line& line) {
      if (line.kind == Line::Kind::kSection) dropping = SameName(line.name, section);
      return dropping;
    });
  } else if (!value) {
    if (header) {
      changed = RemoveLines(text, header->next, section_end, [&](const Line& line) {
        return line.kind == Line::Kind::kKey && SameName(line.name, *key);
      });
    }
  } else if (!header) {
    // A new section at the end, after a blank line.
    if (!text.empty() && !Trim(LastLine(text)).empty()) text.push_back('\n');
    text.append(1, '[').append(section).append("]\n").append(entry).push_back('\n');
    changed = true;
  } else {
    std::optional<Span> existing;
    std::size_t insert_at = header->next;  // after the section's last non-blank line
    for (std::size_t at = header->next; at < section_end;) {
      const Span line = LineAt(text, at);
      const Line classified = Classify(TextOf(text, line), at == 0);
      if (!existing && classified.kind == Line::Kind::kKey && SameName(classified.name, *key)) {
        existing = line;
      }
      if (!Trim(TextOf(text, line)).empty()) insert_at = line.next;
      at = line.next;
    }
    if (!existing) {
      entry.push_back('\n');
      text.insert(insert_at, entry);
      changed = true;
    } else if (TextOf(text, *existing) != entry) {
      text.replace(existing->begin, existing->end - existing->begin, entry);
      changed = true;
    }
  }
  if (!changed) return true;

  // A file the reader would refuse would lose every setting in it.
  if (text.size() > kMaxSettingsFileBytes) {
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
  if (const std::error_code error = WriteUserFileAtomically(file, text, 0600)) {
    *problem = LogRefusedWrite(file, error);
    return false;
  }
  return true;
}

}  // namespace velmox::platform
