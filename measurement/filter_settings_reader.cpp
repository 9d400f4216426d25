// Filter-settings text reader.
#include "measurement/filter_settings_reader.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "platform/text.h"

namespace velmox::measurement {

namespace {

// Turns a filter-settings text into a list of filter records. ParseFilterSettingsFile loads the
// file as UTF-8 and hands it to ParseFilterSettingsText, which splits it into lines, gives each to
// ParseFilterRecord and looks for a header phrase on the way. Matching is done on lower-cased
// copies with ASCII rules, and numbers are read independently of the process locale. Failures
// carry a code: 1 unreadable file, 2 null output or no header, 3 malformed record, 4 no records or
// no active filters, 5 only unsupported ones.
constexpr std::size_t kReadChunk = 4194304;  // 4 MiB
// Stands in when an active filter gives no readable Q.
constexpr double kDefaultQ = 5.8;

// ASCII classes only: bytes from 0x80 up belong to none.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsWordChar(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_';
}

// Changes bytes one for one, so the length stays the same, and the bytes of multi-byte UTF-8
// characters pass through untouched.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

// A token: from the next non-blank up to a blank or ":"; empty at the end.
std::string_view NextToken(std::string_view text, std::size_t* pos) {
  // A ":" is not stepped over: with one at the current position the token is empty and the
  // position stays on it.
  std::size_t start = SkipSpace(text, *pos);
  std::size_t end = start;
  while (end < text.size() && !IsSpace(text[end]) && text[end] != ':') ++end;
  *pos = end;
  return text.substr(start, end - start);
}

// The value strtod gives a number from_chars found out of range: infinity
// after an overflow, 0 (or a subnormal) after an underflow. The "C" locale
// keeps the process locale's decimal comma out of it.
double OutOfRangeValue(const char* begin, const char* end) {
  // Created once on first use and kept for the life of the process.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // strtod_l needs a terminating zero, which the range inside the line does not have.
  const std::string token(begin, end);
  const double value = c_locale != static_cast<locale_t>(nullptr)
                           ? strtod_l(token.c_str(), nullptr, c_locale)
                           : std::numeric_limits<double>::infinity();
  return std::isinf(value) ? std::numeric_limits<double>::infinity() : value;
}

// A number as the C library's strtod reads it in the "C" locale, whatever
// the process locale: optional sign, decimal or hexadecimal digits with an
// optional point and exponent, or inf/infinity/nan. Returns the characters
// consumed (0 when none form a number).
std::size_t ParseNumber(std::string_view text, std::size_t pos, double* out) {
  // `pos` may equal the text's size, which leaves an empty range and no number, but must not
  // exceed it.
  const char* begin = text.data() + pos;
  const char* end = text.data() + text.size();
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    // from_chars accepts no leading plus, so the sign is taken off here and applied at the end.
    negative = *p == '-';
    ++p;
  }
  double value = 0.0;
  const char* stop = nullptr;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // from_chars does not know the "0x" prefix and starts behind it, whereas the strtod_l fallback
    // needs it and is given the text from `p`.
    const auto r = std::from_chars(p + 2, end, value, std::chars_format::hex);
    if (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) {
      stop = r.ptr;
      if (r.ec == std::errc::result_out_of_range) value = OutOfRangeValue(p, r.ptr);
    } else {
      value = 0.0;  // "0x" without hexadecimal digits is the number 0
      // Only the "0" is consumed, so for "0xz" the caller goes on at the "x".
      stop = p + 1;
    }
  } else if (p < end && *p != '+' && *p != '-') {
    // from_chars would take a minus itself, so the condition above refuses a second sign, as in
    // "+-5".
    const auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow reads as HUGE_VAL (refused by the finiteness checks),
      // underflow as 0 or the nearest subnormal, as strtod reads them.
      value = OutOfRangeValue(p, r.ptr);
      stop = r.ptr;
    } else if (r.ec == std::errc()) {
      stop = r.ptr;
    }
  }
  // `out` is left alone when there is no number.
  if (!stop) return 0;
  *out = negative ? -value : value;
  // The sign counts as consumed: "-3.5 db" gives 4.
  return static_cast<std::size_t>(stop - begin);
}

// The value after the first whole-word `keyword`; false when the keyword is
// missing or not followed by a finite number. `after` receives the position
// behind the number.
bool ValueAfter(std::string_view lower, std::string_view keyword, double* value,
                std::size_t* after) {
  // Only the first whole-word occurrence is tried. In "fc 1000 hz gain -3.5 db" the keyword "fc"
  // yields 1000, and `after` points to the blank before "hz".
  const std::ptrdiff_t at = FindWholeWord(lower, keyword, 0);
  if (at < 0) return false;
  const std::size_t pos = SkipSpace(lower, static_cast<std::size_t>(at) + keyword.size());
  double v = 0.0;
  const std::size_t used = ParseNumber(lower, pos, &v);
  // Returning before the assignment leaves the caller's value in place, which is how the default Q
  // survives.
  if (used == 0 || !std::isfinite(v)) return false;
  *value = v;
  if (after) *after = pos + used;
  return true;
}

}  // namespace

// A null `error` is allowed, for callers that need only the bool result.
void SetParseError(FilterParseError* error, std::int32_t code, const char* message) {
  if (!error) return;
  error->code = code;
  error->message = message ? message : "";
}

// In "eq 3 q 5" the word "q" is refused at 1, where a letter precedes it, and found at 5. An empty
// word is refused at once, since find would match it everywhere.
std::ptrdiff_t FindWholeWord(std::string_view text, std::string_view word, std::size_t start) {
  if (word.empty()) return -1;
  for (std::size_t at = text.find(word, start); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    // The start and end of the text count as word boundaries.
    const bool before = at == 0 || !IsWordChar(text[at - 1]);
    const std::size_t next = at + word.size();
    const bool after = next >= text.size() || !IsWordChar(text[next]);
    if (before && after) return static_cast<std::ptrdiff_t>(at);
  }
  return -1;
}

bool ReadTextFileUtf8(const std::filesystem::path& path, std::string* text) {
  if (!text || path.empty()) return false;
  text->clear();
  // Non-blocking so a named pipe cannot stall the open; regular files only.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > kFilterFileMaxBytes) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return false;
  }
  std::size_t done = 0;
  // read may deliver less than asked for, hence the loop.
  while (done < bytes.size()) {
    const std::size_t chunk = std::min(kReadChunk, bytes.size() - done);
    const ssize_t got = ::read(fd, bytes.data() + done, chunk);
    // An error and an early end, as when the file has shrunk since fstat, both leave `done` short,
    // and the comparison after the loop refuses the file.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (done != bytes.size()) return false;

  // char may be signed, and 0xFF would then never compare equal without this cast.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const bool little = byte(0) == 0xFF;
    // The two mark bytes are left out, and the division drops an odd last byte: 7 bytes give 2
    // units.
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      const unsigned a = byte(2 + 2 * i);
      const unsigned b = byte(3 + 2 * i);
      // The bytes 41 00 in little-endian order give 0x0041, the letter A.
      units[i] = static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
    }
    *text = platform::Utf16ToUtf8(units);
    return !text->empty();
  }
  // The mark has to go, because Trim keeps it and a record on the first line would then not begin
  // with "filter".
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    bytes.erase(0, 3);
  }
  *text = std::move(bytes);
  return true;
}

// Returns false for a malformed record or a null output. Otherwise `isRecord` tells whether the
// line is a filter line at all, and `record` is filled only for a supported filter that is on.
// "Filter 1: ON PK Fc 2 kHz Gain -3.5 dB Q 4" gives number 1, kind 0, 2000 Hz, -3.5 dB and Q 4.
bool ParseFilterRecord(std::string_view line, FilterSettingRecord* record, bool* isRecord,
                       bool* isUnsupported, std::string* errorText) {
  if (!record || !isRecord || !isUnsupported) return false;
  *isRecord = false;
  *isUnsupported = false;
  const auto fail = [&](const char* message) {
    if (errorText) *errorText = message;
    return false;
  };
  const std::string_view trimmed = Trim(line);
  const std::string lower = Lower(trimmed);
  // Only a first sieve: "Filter Settings file" passes it too and is let go below, because no
  // number follows.
  if (lower.rfind("filter", 0) != 0) return true;

  std::size_t pos = SkipSpace(lower, 6);
  const std::size_t digits = pos;
  std::int64_t number = 0;
  while (pos < lower.size() && IsDigit(lower[pos])) {
    // A number past the 32-bit range names no filter the unit could have.
    if (number <= std::numeric_limits<std::int32_t>::max())
      number = number * 10 + (lower[pos] - '0');
    ++pos;
  }
  if (pos == digits || number <= 0 || number > std::numeric_limits<std::int32_t>::max()) {
    return true;
  }
  *isRecord = true;

  pos = SkipSpace(lower, pos);
  // With a number read, the line is surely meant as a record, so from here on a broken form is an
  // error and no longer ignored.
  if (pos >= lower.size() || lower[pos] != ':') return fail("missing filter separator");
  ++pos;
  const std::string_view state = NextToken(lower, &pos);
  std::string type(NextToken(lower, &pos));
  if (state.empty() || type.empty()) return fail("missing filter state or type");
  if (state != "on" && state != "off") return fail("unsupported filter state");
  if (type == "low" || type == "high") {
    std::size_t peek = pos;
    // Looks ahead with a copy of the position, so a word other than "shelf" stays unread. "low
    // shelf" becomes "lowshelf".
    if (NextToken(lower, &peek) == "shelf") {
      type += "shelf";
      pos = peek;
    }
  }

  std::int32_t kind = -1;
  if (type == "pk" || type == "peq" || type == "peak" || type == "peaking" || type == "bell") {
    kind = 0;
  } else if (type == "ap" || type == "allpass" || type == "all-pass") {
    kind = 1;
  } else if (type == "ls" || type == "lowshelf" || type == "low-shelf") {
    kind = 2;
  } else if (type == "hs" || type == "highshelf" || type == "high-shelf") {
    kind = 3;
  } else if (type == "none") {
    // Counts as a record, yet neither as a filter nor as an unsupported one.
    return true;
  } else {
    *isUnsupported = true;
    return true;
  }
  // Comes after the type check, so a filter of unknown type is reported as unsupported even when
  // it is off.
  if (state == "off") return true;

  double frequency = 0.0, gain = 0.0, q = kDefaultQ;
  std::size_t afterFrequency = 0;
  // The fields are searched for in the whole line, so their order does not matter.
  const bool hasFrequency = ValueAfter(lower, "fc", &frequency, &afterFrequency);
  const bool hasGain = ValueAfter(lower, "gain", &gain, nullptr);
  if (!hasFrequency || !hasGain) return fail("active filter is missing Fc or Gain");
  // The result is ignored on purpose: a missing Q is no error and keeps the default.
  ValueAfter(lower, "q", &q, nullptr);
  std::size_t unit = SkipSpace(lower, afterFrequency);
  std::size_t unitEnd = unit;
  while (unitEnd < lower.size() && IsLetter(lower[unitEnd])) ++unitEnd;
  // The unit may touch the number or follow blanks. Anything other than "khz", or no unit at all,
  // leaves the value in Hz.
  if (std::string_view(lower).substr(unit, unitEnd - unit) == "khz") frequency *= 1000.0;
  // Finiteness is tested again because the kHz factor can overflow: 1e306 kHz becomes infinite.
  if (!(frequency > 0.0) || !(q > 0.0) || !std::isfinite(frequency)) {
    return fail("filter value is invalid");
  }
  *record = {static_cast<std::int32_t>(number), kind, frequency, gain, q};
  return true;
}

bool ParseFilterSettingsText(std::string_view text, FilterSettingList* list,
                             FilterParseError* error) {
  SetParseError(error, 0, "");
  if (!list) {
    SetParseError(error, 2, "null output");
    return false;
  }
  *list = FilterSettingList{};
  bool header = false;
  bool sawRecord = false;
  std::size_t start = 0;
  // With "<=" a last line without a newline is read and an empty text gets one pass. A text ending
  // in a newline adds one empty line, which is no record.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // The header phrase counts on any line, even behind the records, so its absence can be judged
    // only after the loop.
    const std::string lower = Lower(Trim(line));
    if (lower.find("filter settings file") != std::string::npos ||
        lower.find("room eq") != std::string::npos ||
        lower.find("room equalization wizard") != std::string::npos) {
      header = true;
    }
    // Must be fresh for each line: a record that is off or of type "none" leaves it unfilled, and
    // the frequency test below tells that from a filled one.
    FilterSettingRecord record;
    bool isRecord = false, isUnsupported = false;
    std::string message;
    // One malformed record ends the whole parse. The list may then hold the records before it, so
    // callers must go by the return value.
    if (!ParseFilterRecord(line, &record, &isRecord, &isUnsupported, &message)) {
      SetParseError(error, 3, message.empty() ? "malformed filter record" : message.c_str());
      return false;
    }
    if (!isRecord) continue;
    sawRecord = true;
    if (isUnsupported) {
      ++list->unsupportedCount;
    } else if (record.frequency > 0.0) {
      list->records.push_back(record);
    }
  }
  if (!header) {
    SetParseError(error, 2, "missing Filter Settings or Room EQ header");
    return false;
  }
  if (!sawRecord) {
    SetParseError(error, 4, "no filter records");
    return false;
  }
  if (list->records.empty()) {
    // One filter that is off and one unsupported give code 5, while filters that are merely off
    // give code 4.
    if (list->unsupportedCount >= 1) {
      SetParseError(error, 5, "no supported active filters");
    } else {
      SetParseError(error, 4, "no active filters");
    }
    return false;
  }
  return true;
}

// Empties the list before the file is opened, so a failed read leaves no filters from an earlier
// call.
bool ParseFilterSettingsFile(const std::filesystem::path& path, FilterSettingList* list,
                             FilterParseError* error) {
  SetParseError(error, 0, "");
  if (!list) {
    SetParseError(error, 2, "null output");
    return false;
  }
  *list = FilterSettingList{};
  std::string text;
  if (!ReadTextFileUtf8(path, &text)) {
    SetParseError(error, 1, "unable to read file");
    return false;
  }
  return ParseFilterSettingsText(text, list, error);
}

}  // namespace velmox::measurement
