// What a read of the settings file gives: the file's rules over tables of
// files written by hand and over files no one picked, and a read after every
// way the file can change between two reads; what a write leaves, byte for
// byte and as the reads see it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "tests/platform/test_files.h"

namespace velmox::platform {
namespace {

namespace fs = std::filesystem;
using testing::WriteAll;

// Returned when a key is not found. No file here holds it as a value, so a key that is present but
// empty, which reads as "", stays distinct from a missing one.
constexpr const char* kDefault = "<default>";

struct Query {
  const char* section;
  const char* key;
  const char* reads;  // kDefault where the key is not found
};

TEST(SettingsRead, FollowsTheFileRules) {
  // One file and the reads it must answer. Queries that expect kDefault matter as much as the
  // others: they show that a line was not taken for a key or a section.
  struct Case {
    const char* name;
    std::string content;
    std::vector<Query> queries;
  } cases[] = {
      {"names match without regard to ASCII case and surrounding blanks",
       "[Config]\n  LAN = 1 \n",
       {{"config", "lan", "1"}, {" CONFIG ", "Lan", "1"}, {"conf", "lan", kDefault}}},
      {"letters beyond ASCII match only as written",
       "[\xC3\x84]\n\xC3\x9C=1\n",
       {{"\xC3\x84", "\xC3\x9C", "1"}, {"\xC3\xA4", "\xC3\xBC", kDefault}}},
      {"the first of two equal keys counts", "[c]\nk=1\nK=2\n", {{"c", "k", "1"}}},
      {"only the first of two equal sections counts",
       "[c]\na=1\n[d]\nb=2\n[C]\na=3\nb=4\n",
       {{"c", "a", "1"}, {"c", "b", kDefault}, {"d", "b", "2"}}},
      {"comments and lines without '=' are no keys; '#' starts no comment",
       "[c]\n;k=1\n  ; j=2\nnot a key\n#h=3\nm =\n",
       {{"c", ";k", kDefault},
        {"c", "k", kDefault},
        {"c", "j", kDefault},
        {"c", "not a key", kDefault},
        {"c", "#h", "3"},
        {"c", "m", ""}}},
      {"lines ending in CR LF", "[c]\r\nk=v\r\nq=\"x\"\r\n", {{"c", "k", "v"}, {"c", "q", "x"}}},
      {"a byte order mark before the first line",
       "\xEF\xBB\xBF[c]\nk=v\n",
       {{"c", "k", "v"},
        {"\xEF\xBB\xBF"
         "c",
         "k", kDefault}}},
      {"a byte order mark on a later line is part of its text",
       "[c]\n\xEF\xBB\xBFk=v\n",
       {{"c", "k", kDefault}, {"c", "\xEF\xBB\xBFk", "v"}}},
      {"a CR alone breaks no line", "[c]\rk=v\n", {{"c", "k", kDefault}}},
      {"a last line without a line break", "[c]\nk=v", {{"c", "k", "v"}}},
      {"keys before the first section belong to none", "k=v\n[c]\n", {{"c", "k", kDefault}}},
      {"blank lines and lines of blanks", "\n\n[c]\n\t\n \f\v\nk=v\n\n", {{"c", "k", "v"}}},
      {"a header without ']' or with text after it",
       "[c\nk=v\n[ d ] more\nj=w\n",
       {{"c", "k", "v"}, {"d", "j", "w"}}},
      {"a value keeps its '=' and ';' and loses blanks and one pair of quotes",
       "[c]\na=x=y\nb = \" q \" \nc='\"q\"'\nd=\"\ne=x;y\nf=\"x'\n",
       {{"c", "a", "x=y"},
        {"c", "b", " q "},
        {"c", "c", "\"q\""},
        {"c", "d", "\""},
        {"c", "e", "x;y"},
        {"c", "f", "\"x'"}}},
      {"an empty file", "", {{"c", "k", kDefault}}},
  };
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path ini = dir->path() / "velmox.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same path, so its reads must not answer from the case before.
    WriteAll(ini, c.content);
    for (const Query& q : c.queries) {
      EXPECT_EQ(GetPrivateProfileString(q.section, q.key, kDefault, ini), q.reads)
          << "[" << q.section << "] " << q.key;
    }
  }
  // A file that does not exist reads like one without the key.
  EXPECT_EQ(GetPrivateProfileString("c", "k", kDefault, dir->path() / "missing.ini"), kDefault);
}

// A NUL byte is text like any other.
TEST(SettingsRead, ANulByteInAValueIsKept) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path ini = dir->path() / "velmox.ini";
  // The length is given because a plain literal would end at the NUL: four bytes for the header
  // line and six for the key line.
  WriteAll(ini, std::string("[c]\nk=a\0b\n", 10));
  EXPECT_EQ(GetPrivateProfileString("c", "k", kDefault, ini), std::string("a\0b", 3));
}

// The file as it stands: the settings file changes under the program (a
// second running copy, the user's editor, the user removing it), and a read
// right after sees the change, even one that keeps the file's size and its
// modification time.
TEST(SettingsRead, SeesEveryChangeMadeBetweenTwoReads) {
  // 27 bytes long. The rewritten versions below change a single character, so the file's size
  // gives no hint of the change.
  const std::string original = "[config]\nlan=1\nfactoryEQ=0\n";
  // The file's times put back as they were before a change.
  const auto keep_times = [](const fs::path& file, const struct stat& before) {
    // Access time first, then modification time, the order utimensat takes them in. The change
    // time cannot be set this way and still moves.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& ini, const struct stat& before)> change;
    const char* lan;  // what "config"/"lan" reads after the change
  } cases[] = {
      {"replaced by another process, same size and time",
       [&](const fs::path& ini, const struct stat& before) {
         // The change comes from a separate process, so nothing kept in this one can have noted
         // it.
         const pid_t child = fork();
         ASSERT_GE(child, 0);
         if (child == 0) {
           const fs::path next = ini.parent_path() / "next.ini";
           WriteAll(next, "[config]\nlan=2\nfactoryEQ=0\n");
           const timespec times[2] = {before.st_atim, before.st_mtim};
           // The times are set before the rename, so the new file appears under the old name with
           // the old times already on it.
           const bool done = utimensat(AT_FDCWD, next.c_str(), times, 0) == 0 &&
                             rename(next.c_str(), ini.c_str()) == 0;
           // Leaves the child without running destructors or exit handlers; otherwise it would
           // carry on with the parent's test and its temporary folder.
           _exit(done ? 0 : 1);
         }
         int status = 0;
         // The read that follows must come after the rename, so the parent waits for the child and
         // checks that it succeeded.
         ASSERT_EQ(waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       },
       "2"},
      {"rewritten in place, same size and time",
       [&](const fs::path& ini, const struct stat& before) {
         WriteAll(ini, "[config]\nlan=3\nfactoryEQ=0\n");
         keep_times(ini, before);
       },
       "3"},
      {"the key renamed in place, same size and time",
       [&](const fs::path& ini, const struct stat& before) {
         // Only the key's last letter differs, so a remembered position of the old key would still
         // point at a line with a value of 1.
         WriteAll(ini, "[config]\nlax=1\nfactoryEQ=0\n");
         keep_times(ini, before);
       },
       kDefault},
      {"removed", [](const fs::path& ini, const struct stat&) { fs::remove(ini); }, kDefault},
      {"a folder in its place",
       [](const fs::path& ini, const struct stat&) {
         fs::remove(ini);
         // The path still exists but can't be read as a file; the caller gets the default, as for
         // a missing one.
         fs::create_directory(ini);
       },
       kDefault},
      {"a link to another settings file in its place",
       [](const fs::path& ini, const struct stat&) {
         WriteAll(ini.parent_path() / "other.ini", "[config]\nlan=4\n");
         fs::remove(ini);
         // The target is relative, so it is looked up in the link's own folder, where other.ini
         // was just written.
         fs::create_symlink("other.ini", ini);
       },
       "4"},
      {"grown past what a settings file can be",
       [](const fs::path& ini, const struct stat&) {
         // Growing the file by truncate adds zero bytes at the end, and lan=1 still stands at its
         // front. The default shows that a file one byte too long is refused whole, not read up to
         // the limit.
         ASSERT_EQ(truncate(ini.c_str(), kMaxSettingsFileBytes + 1), 0);
       },
       kDefault},
      {"written by the program",
       [](const fs::path& ini, const struct stat&) {
         ASSERT_TRUE(WritePrivateProfileString("config", "lan", "5", ini));
       },
       "5"},
      {"the section removed by the program",
       [](const fs::path& ini, const struct stat&) {
         // Without a key the write removes the whole section.
         ASSERT_TRUE(WritePrivateProfileString("config", std::nullopt, std::nullopt, ini));
       },
       kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, since the changes leave directories, links and extra files
    // behind.
    auto dir = TempDir::Create("test");
    ASSERT_TRUE(dir);
    const fs::path ini = dir->path() / "velmox.ini";
    WriteAll(ini, original);
    struct stat before {};
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    // The first reads, before the change; anything a read might remember is in place by now.
    ASSERT_EQ(GetPrivateProfileString("config", "lan", kDefault, ini), "1");
    // The default is 9, so a 0 can only have come from the file.
    ASSERT_EQ(GetPrivateProfileInt("config", "factoryEQ", 9, ini), 0);
    c.change(ini, before);
    EXPECT_EQ(GetPrivateProfileString("config", "lan", kDefault, ini), c.lan);
    EXPECT_EQ(GetPrivateProfileString("config", "lan", kDefault, ini), c.lan) << "read again";
  }
}

// A write changes the lines it must and keeps every other byte: the file
// after each write, whole.
TEST(SettingsWrite, ChangesOnlyTheLinesItMust) {
  // A write without a value removes the key, and one without a key removes the section. A key is
  // set in the first section of its name, but removing a section takes all sections of that name.
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    std::optional<std::string_view> key, value;
    // The whole file expected. A line that is written ends in LF even among CR LF lines, while the
    // others keep their ending. A new section gets a blank line before it unless the last line is
    // blank already, and a last line without a line feed gets one when the file is rewritten. A
    // write that changes nothing leaves even that missing line feed alone.
    std::string after;
  } cases[] = {
      {"a new key after the section's last line", "[a]\nk=1\n\n[b]\nj=2\n", "a", "n", "3",
       "[a]\nk=1\nn=3\n\n[b]\nj=2\n"},
      {"a new key after a comment ending the section", "[a]\nk=1\n; note\n\n[b]\n", "a", "n", "2",
       "[a]\nk=1\n; note\nn=2\n\n[b]\n"},
      {"a key of the first of two equal sections", "[a]\nk=1\n[A]\nk=2\n", "a", "k", "3",
       "[a]\nk=3\n[A]\nk=2\n"},
      {"a line ending in CR LF replaced", "[a]\r\nk=1\r\nm=2\r\n", "a", "k", "22",
       "[a]\r\nk=22\nm=2\r\n"},
      {"a value that needs quotes", "[a]\nk=1\n", "a", "k", " x ", "[a]\nk=\" x \"\n"},
      {"a byte order mark kept", "\xEF\xBB\xBF[a]\nk=1\n", "a", "k", "2", "\xEF\xBB\xBF[a]\nk=2\n"},
      {"a new section after a blank last line", "[a]\nk=1\n\n", "b", "j", "2",
       "[a]\nk=1\n\n[b]\nj=2\n"},
      {"a new section after a last line of blanks", "[a]\nk=1\n \t\r\n", "b", "j", "2",
       "[a]\nk=1\n \t\r\n[b]\nj=2\n"},
      {"a new section after a last line without its line feed", "[a]\nk=1", "b", "j", "2",
       "[a]\nk=1\n\n[b]\nj=2\n"},
      {"a new section in a file of one empty line", "\n", "b", "j", "2", "\n[b]\nj=2\n"},
      {"a new section in an empty file", "", "b", "j", "2", "[b]\nj=2\n"},
      {"a key removed with its duplicates in the first section only",
       "[a]\nk=1\nK=2\nm=3\n[a]\nk=4\n", "a", "k", std::nullopt, "[a]\nm=3\n[a]\nk=4\n"},
      {"a key removed from a last line without its line feed", "[a]\nm=3\nk=1", "a", "k",
       std::nullopt, "[a]\nm=3\n"},
      {"every section of the name removed", "; c\n[a]\nk=1\n[b]\nj=2\n[A]\nk=3\n", "a",
       std::nullopt, std::nullopt, "; c\n[b]\nj=2\n"},
      {"the first section removed with the byte order mark on its line",
       "\xEF\xBB\xBF[a]\nk=1\n[b]\nj=2", "a", std::nullopt, std::nullopt, "[b]\nj=2\n"},
      {"a value written as it stands leaves the file as it is", "[a]\nk=1", "a", "k", "1",
       "[a]\nk=1"},
      {"a missing key removed leaves the file as it is", "[a]\nk=1", "a", "j", std::nullopt,
       "[a]\nk=1"},
      {"a missing section removed leaves the file as it is", "[a]\nk=1", "b", std::nullopt,
       std::nullopt, "[a]\nk=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = TempDir::Create("test");
    ASSERT_TRUE(dir);
    const fs::path ini = dir->path() / "velmox.ini";
    WriteAll(ini, c.before);
    // Succeeds also where there was nothing to change or remove.
    ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, ini));
    EXPECT_EQ(testing::ReadAll(ini), c.after);
  }
}

// The files below are made of these pieces, picked at random.
constexpr std::array<const char*, 8> kSections = {"config",   "Config", " CONFIG ", "auth",
                                                  "\xC3\x84", "",       "x]y",      "[z"};
// Used both to build lines and to ask for keys. The first three are one name by the rules, so
// files often hold duplicates of which only the first may be read.
constexpr std::array<const char*, 9> kKeys = {"lan",      "LAN", " lan\t", "k",  "a b",
                                              "\xC3\x9C", "#h",  "",       "m;n"};
// Includes a lone quote and a pair that does not match, which must be kept, and quoted text that
// loses one pair.
constexpr std::array<const char*, 10> kValues = {"1",  "",    " two ", "\"q\"", "'x'",
                                                 "\"", "a=b", "x;y",   "\" \"", "'y\""};
// Lines that are mostly no keys, with exceptions: "[" opens a section with an empty name, "=7" is
// a key with an empty name, and the last piece is a header only when it starts the file.
constexpr std::array<const char*, 10> kOtherLines = {
    "; lan=9", "  ;k=8", "garbage", "", "   ", "\t", "[", "\r", "=7", "\xEF\xBB\xBF[auth]"};

std::string Pick(std::mt19937& random, const auto& pieces) {
  // Both ends of the range can be drawn, hence the minus one; the array must not be empty, or the
  // size would wrap round.
  return pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
}

// `inner_marks`: whether a later line may start with a byte order mark
// (such a line reads otherwise once a write removes the lines before it).
std::string RandomSettingsFile(std::mt19937& random, bool inner_marks) {
  // Draws 0 to 99, so a test for less than 15 holds in 15 of 100 cases.
  std::uniform_int_distribution<int> percent(0, 99);
  std::string content = percent(random) < 15 ? "\xEF\xBB\xBF" : "";
  // May be 0, which gives an empty file or one with nothing but a byte order mark.
  const int lines = std::uniform_int_distribution<int>(0, 24)(random);
  for (int i = 0; i < lines; ++i) {
    // Of 100 lines about 25 are headers, 55 are keys and 20 come from kOtherLines.
    const int kind = percent(random);
    std::string blank = percent(random) < 30 ? " " : "";
    if (kind < 25) {
      // Most headers are closed; one in ten has text after the "]" and one in ten has no "]" at
      // all.
      const int form = percent(random);
      content += blank + "[" + Pick(random, kSections) +
                 (form < 80   ? "]"
                  : form < 90 ? "] trailing"
                              : "");
    } else if (kind < 80) {
      content += blank + Pick(random, kKeys) + (percent(random) < 30 ? " = " : "=") +
                 Pick(random, kValues) + blank;
    } else {
      std::string other = Pick(random, kOtherLines);
      // Without inner marks the marked piece becomes an empty line, even at the start of the file.
      content += inner_marks || !other.starts_with("\xEF") ? other : "";
    }
    // The last line goes without its line break one time in five; all others have one, a quarter
    // of them CR LF.
    if (i + 1 < lines || percent(random) < 80) content += percent(random) < 25 ? "\r\n" : "\n";
  }
  return content;
}

// The file's rules (see profile.h) read the plain way, line by line with
// std::getline, for the reads below to be checked against.
std::string Folded(std::string_view text) {
  // No line feed in the set, as the callers pass names or single lines. The carriage return is in
  // it, which is how a CR LF ending disappears.
  constexpr std::string_view kBlank = " \t\r\f\v";
  const auto first = text.find_first_not_of(kBlank);
  // Text of blanks alone is an empty name; going on would call substr with npos, which throws.
  if (first == std::string_view::npos) return {};
  std::string name(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
  // Changes A to Z only, whatever the locale, so the bytes of a letter beyond ASCII stay as they
  // are.
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

// Trims like Folded but keeps the case, for values and whole lines.
std::string Stripped(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

std::optional<std::string> ByTheRules(std::string content, std::string_view section,
                                      std::string_view key) {
  // One mark at the very start is dropped; a mark anywhere else stays in its line's text.
  if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);
  std::istringstream lines(content);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    const std::string text = Stripped(line);
    if (text.starts_with('[')) {
      // Any header ends the section, even one of the same name, so a second section of that name
      // is never searched.
      if (inside) return std::nullopt;
      // For "[ d ] more" the bracket is at 4, and the three characters from 1 give " d ", folded
      // to "d". Without a "]" the length is npos - 1, which substr cuts to the rest of the line.
      // "[x]y]" gives "x", so the name "x]y" is never found.
      inside = Folded(text.substr(1, text.find(']') - 1)) == Folded(section);
    } else if (inside && !text.starts_with(';') && text.find('=') != std::string::npos) {
      const auto equals = text.find('=');
      // Goes on to the next line after another key; the first match returns, so later duplicates
      // don't count.
      if (Folded(text.substr(0, equals)) != Folded(key)) continue;
      std::string value = Stripped(text.substr(equals + 1));
      // Two characters are needed, so a lone quote is not taken as its own partner. Blanks inside
      // the quotes survive because trimming came first: \" q \" with a blank after it reads as q
      // with a blank on each side.
      if (value.size() >= 2 && value.front() == value.back() &&
          (value.front() == '"' || value.front() == '\'')) {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
  }
  return std::nullopt;
}

TEST(SettingsRead, FilesNoOnePickedReadByTheRules) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path ini = dir->path() / "velmox.ini";
  // A fixed seed, so a failure comes back on the next run.
  std::mt19937 random(8113);
  for (int file = 0; file < 400; ++file) {
    // Marks on later lines are fine here, as nothing is removed from these files.
    const std::string content = RandomSettingsFile(random, true);
    WriteAll(ini, content);
    for (const char* section : kSections) {
      for (const char* key : kKeys) {
        const std::string expected = ByTheRules(content, section, key).value_or(kDefault);
        // Asks for all 72 pairs of names in each file and stops at the first difference, printing
        // the file that caused it.
        ASSERT_EQ(GetPrivateProfileString(section, key, kDefault, ini), expected)
            << "[" << section << "] " << key << " in file " << file << ":\n"
            << content;
      }
    }
  }
}

// Writes into files no one picked: what is written reads back, what is
// removed reads as missing, and every other value reads as before.
TEST(SettingsRead, AfterAWriteEveryOtherValueReadsAsBefore) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path ini = dir->path() / "velmox.ini";
  std::mt19937 random(8114);
  std::uniform_int_distribution<int> percent(0, 99);
  const auto same = [](std::string_view a, std::string_view b) { return Folded(a) == Folded(b); };
  for (int file = 0; file < 80; ++file) {
    WriteAll(ini, RandomSettingsFile(random, false));
    // Several writes to one file, so the later ones also meet what earlier ones left.
    for (int write = 0; write < 4; ++write) {
      // Filled section by section and key by key; the check after the write walks the same order
      // with one index.
      std::vector<std::string> before;
      for (const char* section : kSections) {
        for (const char* key : kKeys) {
          before.push_back(GetPrivateProfileString(section, key, kDefault, ini));
        }
      }
      // Only names a write takes: none blank, none holding "]" or starting a
      // section or a comment.
      const std::string section = Pick(random, std::array{"config", "Config", "auth", "new"});
      // "fresh", like the section "new", is not among the names asked for, so writing it must
      // leave every answer as it was.
      const std::string key = Pick(random, std::array{"lan", "LAN", "k", "a b", "fresh"});
      const int act = percent(random);
      // 70 in 100 writes set a value, 20 remove the key and 10 remove the section, for which the
      // value is empty too.
      const std::optional<std::string> value =
          act < 70 ? std::optional<std::string>(Pick(random, kValues)) : std::nullopt;
      const bool whole_section = act >= 90;
      ASSERT_TRUE(WritePrivateProfileString(
          section, whole_section ? std::nullopt : std::optional<std::string_view>(key), value,
          ini));
      std::size_t i = 0;
      for (const char* s : kSections) {
        for (const char* k : kKeys) {
          const std::string now = GetPrivateProfileString(s, k, kDefault, ini);
          const std::string& was = before[i++];
          SCOPED_TRACE(std::string("[") + s + "] " + k + " after a write to [" + section + "] " +
                       (whole_section ? "(the section)" : key) + " in file " +
                       std::to_string(file));
          // Compared folded, since a write to "Config" and "LAN" also changes what " CONFIG " and
          // " lan\t" read.
          if (same(s, section) && (whole_section || same(k, key))) {
            // The value itself is expected, not its trimmed form: " two " has to come back with
            // its blanks, so the write must quote it where a read would strip something.
            EXPECT_EQ(now, value.value_or(kDefault));
          } else {
            EXPECT_EQ(now, was);
          }
        }
      }
      // Stops after the write that failed, with all its differences reported; later writes would
      // start from a file already wrong.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace velmox::platform
