// Reader of EQ filter lists exported as text by room-measurement programs
// ("Filter Settings file" exports, or files with a "Room EQ" title line):
// UTF-8 with or without a byte-order mark, or UTF-16 with one. Plain
// functions without state; the messages are English texts for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmox::measurement {

// One active filter of a supported type.
struct FilterSettingRecord {
  std::int32_t number = 0;  // the N of "Filter N", above 0
  std::int32_t type = 0;    // 0 peaking, 1 all-pass, 2 low shelf, 3 high shelf
  double frequency = 0.0;   // Hz (kHz already scaled)
  double gain = 0.0;        // dB
  double q = 5.8;           // 5.8 when the line gives none
};

struct FilterSettingList {
  std::vector<FilterSettingRecord> records;  // in file order
  std::int32_t unsupportedCount = 0;         // records of an unknown type
};

// Code 0 none, 1 unreadable file, 2 no output or no header, 3 malformed
// record, 4 no (active) filters, 5 no supported active filters.
struct FilterParseError {
  std::int32_t code = 0;
  std::string message;
};

inline constexpr std::uint64_t kFilterFileMaxBytes = 16777216;  // 16 MiB, inclusive

// Parses the file at `path` into `list` (reset first). `error` may be null.
bool ParseFilterSettingsFile(const std::filesystem::path& path, FilterSettingList* list,
                             FilterParseError* error);
// The same over text already decoded to UTF-8.
bool ParseFilterSettingsText(std::string_view text, FilterSettingList* list,
                             FilterParseError* error);
// The file as UTF-8: a UTF-16 file (FF FE or FE FF) is converted, a UTF-8
// mark is dropped, other bytes are kept as they are. False for an empty
// path, a file that is not a regular readable file, one above the limit, or
// UTF-16 text that converts to nothing.
bool ReadTextFileUtf8(const std::filesystem::path& path, std::string* text);
// One line. False only for a malformed record (errorText holds why); else
// isRecord says whether it was a filter record and isUnsupported whether its
// type word is unknown; `record` is written for an active supported filter.
bool ParseFilterRecord(std::string_view line, FilterSettingRecord* record, bool* isRecord,
                       bool* isUnsupported, std::string* errorText);
// Position of the first whole-word occurrence of `word` at or after `start`,
// or -1 (also for an empty word).
std::ptrdiff_t FindWholeWord(std::string_view text, std::string_view word, std::size_t start);
void SetParseError(FilterParseError* error, std::int32_t code, const char* message);

}  // namespace velmox::measurement
