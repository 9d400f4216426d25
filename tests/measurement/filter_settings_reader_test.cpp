/*
 * Checks the reader of exported filter settings from the inside out: single record lines, the word
 * search beneath them, whole texts, then files on disk. A line yields a filter, a note that its
 * type is unsupported, nothing, or an error message; a whole text turns these into a list and an
 * error code. Code 1 stands for a file that cannot be read, 2 for a missing header or output, 3
 * for a malformed line, 4 for no active filter and 5 for unsupported ones alone. The file tests
 * add the encodings, the size limit and paths that are not regular files.
 */
#include "measurement/filter_settings_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"

namespace velmox::measurement {
namespace {

// The folder comes from a macro set by the build, so the tests do not depend on the directory they
// are run from.
std::string DataPath(const std::string& name) {
  return std::string(VELMOX_MEASUREMENT_TEST_DATA) + "/" + name;
}

// Gathers the return value of ParseFilterRecord and all its outputs, so that one table row can be
// compared with one value.
struct Line {
  bool ok;
  bool isRecord;
  bool isUnsupported;
  FilterSettingRecord record;
  std::string message;
};

// The number is set to -1 before the call. A line that yields no filter must leave it so, which is
// how the tables tell "nothing written" from a record of zeros.
Line ParseLine(const std::string& text) {
  Line l{};
  l.record.number = -1;
  l.ok = ParseFilterRecord(text, &l.record, &l.isRecord, &l.isUnsupported, &l.message);
  return l;
}

TEST(FilterSettingsReader, RecordLinesAreReadByKeywordAndTypeWord) {
  struct Case {
    const char* line;
    bool isRecord;
    bool isUnsupported;
    std::int32_t number, type;  // number -1: no filter written
    double frequency, gain, q;
  };
  // Covers the tolerant side of the format: kHz is multiplied out (1.25 becomes 1250), a missing
  // or empty Q becomes 5.8, hexadecimal 0x10 is 16, and the first of two Fc values counts. Number
  // 0 or one too large for the field makes the line an ordinary text line, not an error. An
  // unsupported type is reported even when the filter is OFF.
  const Case cases[] = {
      {"Filter  3: ON  PK  Fc 1.25 kHz  Gain -4.50 dB  Q 2.10", true, false, 3, 0, 1250, -4.5, 2.1},
      {"Filter 1: ON LS Fc 80.0 Hz Gain 3.0 dB", true, false, 1, 2, 80, 3, 5.8},
      {"  filter 2 : on Low Shelf fc 45 gain +2.5", true, false, 2, 2, 45, 2.5, 5.8},
      {"Filter 4: ON HIGH shelf Fc 8000 Hz Gain -1 dB", true, false, 4, 3, 8000, -1, 5.8},
      {"Filter 5: ON bell Fc 100 Gain 1 Q", true, false, 5, 0, 100, 1, 5.8},
      {"Filter 6: ON all-pass Fc 500 Hz Gain 0 Q 0.7", true, false, 6, 1, 500, 0, 0.7},
      {"Filter 7: ON PK Fc 0x10 Gain 1e1 Q .5", true, false, 7, 0, 16, 10, 0.5},
      {"Filter 8: ON PK Gain 2 Fc 100 Q 1 Fc 200", true, false, 8, 0, 100, 2, 1},
      // A number too small for a double reads as 0, as strtod reads it.
      {"Filter 14: ON PK Fc 100 Gain 1e-400 Q 1", true, false, 14, 0, 100, 0, 1},
      {"Filter 15: ON PK Fc 100 Gain -0x1p-2000 Q 1", true, false, 15, 0, 100, 0, 1},
      {"Filter 9: OFF PK Fc 100 Gain -2 Q 1", true, false, -1, 0, 0, 0, 0},
      {"Filter 10: OFF None", true, false, -1, 0, 0, 0, 0},
      {"Filter 11: ON None", true, false, -1, 0, 0, 0, 0},
      {"Filter 12: ON LSC Fc 100 Gain 2 Q 0.7", true, true, -1, 0, 0, 0, 0},
      {"Filter 13: OFF Low Pass Fc 300", true, true, -1, 0, 0, 0, 0},
      {"Filter Settings file", false, false, -1, 0, 0, 0, 0},
      {"Filters: 10", false, false, -1, 0, 0, 0, 0},
      {"Filter 0: ON PK Fc 100 Gain 1", false, false, -1, 0, 0, 0, 0},
      {"Filter 99999999999: ON PK Fc 100 Gain 1", false, false, -1, 0, 0, 0, 0},
      {"Room EQ V5.31", false, false, -1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Line l = ParseLine(c.line);
    // Success is required for text lines as well: not being a record is no failure, otherwise
    // headers and notes would end the parse of a file.
    ASSERT_TRUE(l.ok) << c.line << ": " << l.message;
    EXPECT_EQ(l.isRecord, c.isRecord) << c.line;
    EXPECT_EQ(l.isUnsupported, c.isUnsupported) << c.line;
    EXPECT_EQ(l.record.number, c.number) << c.line;
    // With no filter written, the remaining fields hold nothing to compare.
    if (c.number < 0) continue;
    EXPECT_EQ(l.record.type, c.type) << c.line;
    EXPECT_DOUBLE_EQ(l.record.frequency, c.frequency) << c.line;
    EXPECT_DOUBLE_EQ(l.record.gain, c.gain) << c.line;
    EXPECT_DOUBLE_EQ(l.record.q, c.q) << c.line;
  }
}

TEST(FilterSettingsReader, MalformedRecordLinesSayWhatIsWrong) {
  struct Case {
    const char* line;
    const char* message;
  };
  // The message shows how far the line was understood. A value that is no finite number, such as
  // nan or 1e999, counts as missing. 1e306 is finite and accepted as a number, but times 1000 for
  // kHz it exceeds the range of a double, so it is reported as invalid instead.
  const Case cases[] = {
      {"Filter 5 ON PK Fc 100 Gain 1", "missing filter separator"},
      {"Filter 5: ON", "missing filter state or type"},
      {"Filter 5:", "missing filter state or type"},
      {"Filter 5: MAYBE PK Fc 100 Gain 1", "unsupported filter state"},
      {"Filter 5: ON PK Fc 100 Hz Q 1", "active filter is missing Fc or Gain"},
      {"Filter 5: ON PK Fcx 100 Gain 1", "active filter is missing Fc or Gain"},
      {"Filter 5: ON PK Fc=100 Gain 1", "active filter is missing Fc or Gain"},
      {"Filter 5: ON PK Fc 100 Gain nan", "active filter is missing Fc or Gain"},
      {"Filter 5: ON PK Fc 1e999 Gain 1", "active filter is missing Fc or Gain"},
      {"Filter 5: ON PK Fc 0 Hz Gain 1", "filter value is invalid"},
      {"Filter 5: ON PK Fc 100 Gain 1 Q -1", "filter value is invalid"},
      {"Filter 5: ON PK Fc 1e306 kHz Gain 1", "filter value is invalid"},
  };
  for (const auto& c : cases) {
    const Line l = ParseLine(c.line);
    EXPECT_FALSE(l.ok) << c.line;
    EXPECT_EQ(l.message, c.message) << c.line;
  }
  FilterSettingRecord record;
  bool flag = false;
  // The line itself is well formed; the call fails because the last two outputs are null.
  EXPECT_FALSE(ParseFilterRecord("Filter 1: ON PK Fc 1 Gain 1", &record, &flag, nullptr, nullptr));
}

TEST(FilterSettingsReader, NumbersIgnoreTheProcessLocale) {
  // Under a locale with a decimal comma the C library would read "1.25" as 1.
  const std::filesystem::path locales = VELMOX_COMMA_LOCALE_DIR;
  ASSERT_TRUE(std::filesystem::exists(locales / "comma"))
      << "the build makes this locale: see tests/model";
  // The name is copied into a string because the next setlocale call may overwrite the buffer the
  // C library returned.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ::setenv("LOCPATH", locales.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "comma"), nullptr);
  const Line l = ParseLine("Filter 1: ON PK Fc 1.25 kHz Gain -4.5 Q 2.1");
  // The old locale is put back before the values are checked, so a failed check does not carry the
  // comma locale into other tests.
  std::setlocale(LC_ALL, previous.c_str());
  ::unsetenv("LOCPATH");
  EXPECT_DOUBLE_EQ(l.record.frequency, 1250.0);
  EXPECT_DOUBLE_EQ(l.record.gain, -4.5);
}

TEST(FilterSettingsReader, WholeWordsOnly) {
  struct Case {
    const char* text;
    const char* word;
    std::size_t start;
    std::ptrdiff_t expected;
  };
  // Letters, digits and the underscore join a word, so "q" is not found in "q_1". The bytes of a
  // non-ASCII letter do not, so the q after the two-byte character is found at 3. The result
  // counts from the beginning of the text even when the search starts later: from 3 in "a fc fc"
  // it is 5. An empty word is never found.
  const Case cases[] = {{"fcx fc", "fc", 0, 4},     {"q_1 q", "q", 0, 4}, {"fc", "fc", 0, 0},
                        {"a fc fc", "fc", 3, 5},    {"gain", "", 0, -1},  {"fcfc", "fc", 0, -1},
                        {"x\xc3\xa9q q", "q", 0, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(FindWholeWord(c.text, c.word, c.start), c.expected) << c.text << " / " << c.word;
  }
}

TEST(FilterSettingsReader, ExportIsReadAlikeInEveryEncoding) {
  // The four files are expected to give the same result, with and without a byte order mark and in
  // both UTF-16 byte orders.
  for (const char* name :
       {"filters_utf8.txt", "filters_utf8_bom.txt", "filters_utf16le.txt", "filters_utf16be.txt"}) {
    FilterSettingList list;
    FilterParseError error;
    ASSERT_TRUE(ParseFilterSettingsFile(DataPath(name), &list, &error))
        << name << ": " << error.message;
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(list.unsupportedCount, 2) << name << ": LSC and Low Pass";
    struct Expected {
      std::int32_t number, type;
      double frequency, gain, q;
    };
    // The filter numbers have gaps because they are kept as the file gives them; lines that yield
    // no filter do not cause renumbering.
    const Expected expected[] = {{1, 0, 1250, -4.5, 2.1}, {2, 2, 80, 3, 5.8},
                                 {5, 3, 8000, -2.5, 5.8}, {8, 0, 63, -6.5, 4},
                                 {9, 1, 500, 0, 0.707},   {10, 0, 19500, 1.5, 8}};
    ASSERT_EQ(list.records.size(), std::size(expected)) << name;
    for (std::size_t i = 0; i < list.records.size(); ++i) {
      const auto& r = list.records[i];
      EXPECT_EQ(r.number, expected[i].number) << name;
      EXPECT_EQ(r.type, expected[i].type) << name << " filter " << r.number;
      EXPECT_DOUBLE_EQ(r.frequency, expected[i].frequency) << name << " filter " << r.number;
      EXPECT_DOUBLE_EQ(r.gain, expected[i].gain) << name << " filter " << r.number;
      EXPECT_DOUBLE_EQ(r.q, expected[i].q) << name << " filter " << r.number;
    }
  }
}

TEST(FilterSettingsReader, WholeFilesGiveTheirCodes) {
  struct Case {
    const char* name;
    const char* text;
    std::int32_t code;
    const char* message;
    std::size_t records;
  };
  // The header may stand after the records, and a text without one is refused even though its
  // record stays in the list. A malformed line likewise keeps the records before it and drops what
  // follows. Callers must therefore go by the return value, not by whether the list is empty.
  const Case cases[] = {
      {"header after the records", "Filter 1: ON PK Fc 100 Gain 1\nRoom EQ Wizard\n", 0, "", 1},
      {"no header", "Filter 1: ON PK Fc 100 Gain 1\n", 2,
       "missing Filter Settings or Room EQ header", 1},
      {"header only", "Filter Settings file\r\n\r\nNotes:\r\n", 4, "no filter records", 0},
      {"only off and none", "Room EQ\nFilter 1: OFF PK Fc 1 Gain 1\nFilter 2: ON None\n", 4,
       "no active filters", 0},
      {"only unsupported", "Room equalization wizard\nFilter 1: ON LSC Fc 1 Gain 1\n", 5,
       "no supported active filters", 0},
      {"first malformed line ends the parse",
       "Filter Settings file\nFilter 1: ON PK Fc 100 Gain 1\nFilter 2 ON\nFilter 3: MAYBE\n", 3,
       "missing filter separator", 1},
      {"empty", "", 2, "missing Filter Settings or Room EQ header", 0},
      {"text without line feed", "Room EQ", 4, "no filter records", 0},
  };
  for (const auto& c : cases) {
    FilterSettingList list;
    list.unsupportedCount = 9;
    // The error starts with old content, so the successful case proves that code and message are
    // cleared and not merely left alone.
    FilterParseError error{7, "stale"};
    EXPECT_EQ(ParseFilterSettingsText(c.text, &list, &error), c.code == 0) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
    EXPECT_EQ(error.message, c.message) << c.name;
    EXPECT_EQ(list.records.size(), c.records) << c.name;
  }
  FilterParseError error;
  EXPECT_FALSE(ParseFilterSettingsText("Room EQ", nullptr, &error));
  // A null output shares code 2 with the missing header; the message tells them apart.
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.message, "null output");
}

// Binary mode keeps the bytes exactly as given, which the encoding cases need. The stream closes
// on return, so the file is complete when the reader opens it.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TEST(FilterSettingsReader, UnreadableFilesAndEncodingDamage) {
  auto dir = platform::TempDir::Create("filter-test");
  ASSERT_TRUE(dir);
  const auto path = dir->path() / "f.txt";
  FilterSettingList list;
  FilterParseError error;

  // A file of exactly 16 MiB is read; one byte more is refused.
  WriteBytes(path, "Room EQ\nFilter 1: ON PK Fc 100 Gain 1\n");
  // Growing a file with truncate fills it with zero bytes, so the limit of 16 * 1024 * 1024 =
  // 16777216 is reached without writing that much text. The zeros after the last line must not
  // spoil the record before them.
  ASSERT_EQ(::truncate(path.c_str(), 16777216), 0);
  EXPECT_TRUE(ParseFilterSettingsFile(path, &list, &error)) << error.message;
  ASSERT_EQ(::truncate(path.c_str(), 16777217), 0);
  EXPECT_FALSE(ParseFilterSettingsFile(path, &list, &error));
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.message, "unable to read file");

  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t code;
  };
  // The length is given because the text contains zero bytes, at which a plain literal would end:
  // 8 characters of 2 bytes, low byte first.
  const std::string utf16Line = std::string("R\0o\0o\0m\0 \0E\0Q\0\n\0", 16);
  // Damage does not make a file unreadable: the header is still recognised and the result is code
  // 4, no filter. A lone UTF-16 mark gives code 1, whereas a lone UTF-8 mark leaves an empty text
  // and gives code 2. The length 39 is the 38 written bytes plus the literal's closing zero.
  const Case cases[] = {
      {"only a UTF-16 mark", "\xff\xfe", 1},
      {"UTF-16 with an odd last byte", "\xff\xfe" + utf16Line + "F", 4},
      {"UTF-16 with a lone surrogate", "\xff\xfe" + utf16Line + std::string("\x00\xd8", 2), 4},
      {"invalid UTF-8 bytes", "Room EQ\n\xc3\x28\xff Filter 1: ON PK Fc 1 Gain 1\n", 4},
      {"NUL bytes", std::string("Room EQ\n\0\0Filter 1: ON PK Fc 1 Gain 1\n", 39), 4},
      {"only a UTF-8 mark", "\xef\xbb\xbf", 2},
  };
  for (const auto& c : cases) {
    WriteBytes(path, c.bytes);
    ParseFilterSettingsFile(path, &list, &error);
    EXPECT_EQ(error.code, c.code) << c.name << ": " << error.message;
  }

  EXPECT_FALSE(ParseFilterSettingsFile(dir->path() / "missing.txt", &list, &error));
  EXPECT_EQ(error.code, 1);
  EXPECT_FALSE(ParseFilterSettingsFile(dir->path(), &list, &error)) << "a folder";
  EXPECT_EQ(error.code, 1);
  // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
  // here, so a reader that did not rule out pipes would hang the test instead of failing it.
  const auto fifo = dir->path() / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ParseFilterSettingsFile(fifo, &list, &error)) << "a pipe never blocks";
  EXPECT_EQ(error.code, 1);
  std::string text;
  // An empty path is refused by the function that reads the text, without any parsing involved.
  EXPECT_FALSE(ReadTextFileUtf8("", &text));
}

}  // namespace
}  // namespace velmox::measurement
