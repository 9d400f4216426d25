#include "platform/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velmox::platform {
namespace {

TEST(Text, WellFormedTextRoundTrips) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"save.log", u"save.log"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},            // CJK
      {"\xD0\x96\xD0\xB0", u"\u0416\u0430"},                    // Cyrillic
      {"a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},                // surrogate pair
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\xFFFF\xDBFF\xDFFF"},  // the largest values
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Text, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::u16string expected;
    const char* why;
  } cases[] = {
      {"\xC0\xAF", u"\xFFFD\xFFFD", "overlong slash"},
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD", "encoded surrogate"},
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD", "past U+10FFFF"},
      {"a\xE4\xB8", u"a\xFFFD", "truncated at the end"},
      {"\xE4\xB8z", u"\xFFFDz", "truncated before ASCII keeps the ASCII"},
      {"\xFF", u"\xFFFD", "never a lead byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.why;
}

TEST(Text, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(u"\xD800"
                        u"a"),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, BufferConversionsStopAtCapacityWithoutSplittingACharacter) {
  char16_t wide[4];
  AnsiToWideBuf("", wide, 4);
  EXPECT_EQ(wide[0], u'\0') << "an empty string writes a single terminator";

  AnsiToWideBuf("ab\xF0\x9F\x98\x80", wide, 4);
  EXPECT_EQ(std::u16string(wide), u"ab") << "the pair does not fit beside the terminator";
  AnsiToWideBuf("a\xF0\x9F\x98\x80", wide, 4);
  EXPECT_EQ(std::u16string(wide), u"a\xD83D\xDE00");

  char narrow[5];
  WideToAnsiBuf(u"x\u4E2D\u6587", narrow, 5);
  EXPECT_EQ(std::string(narrow), "x\xE4\xB8\xAD") << "the second CJK character needs 3 more bytes";
}

// A long text is shown by its start and end: cases at the bound and across
// characters of every length.
TEST(Text, MiddleShortenedKeepsTheStartAndTheEndOfALongText) {
  struct Case {
    std::string text;
    std::size_t most;
    std::string expected;
  } cases[] = {
      {"", 0, ""},
      {"short", 5, "short"},
      {"abcdefghij", 9, "ab\u2026ghij"},  // room for 6: a third before, the rest after
      {"abcdefghij", 3, "\u2026"},
      {"abcdefghij", 1, "\u2026"},  // never less than the ellipsis
      // Cuts that would split a character move back (the start) or on (the end).
      {"\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587", 12, "\u4E2D\u2026\u4E2D\u6587"},
      {"ab\U0001F600cd\U0001F600ef", 12, "ab\u2026\U0001F600ef"},
      {"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", 12, "\u00E9\u2026\u00E9\u00E9\u00E9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MiddleShortened(c.text, c.most), c.expected) << c.text << " in " << c.most;
  }
}

// Over texts no one picked (any bytes, UTF-8 or not, of any length up to a
// zip name's 64 KiB, and any bound): the result fits the bound, begins with
// the text's start and ends with its end, and splits no character of valid
// UTF-8.
TEST(Text, MiddleShortenedFitsTheBoundOverRandomTexts) {
  std::mt19937 random(81);
  // UTF-8 characters of each length, then bytes that are not UTF-8.
  const std::string pieces[] = {"a", "/", "\u00E9", "\u4E2D", "\U0001F600", "\x80", "\xFF"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t kinds = round % 2 ? std::size(pieces) : 5;  // every other text UTF-8
    const std::size_t parts = random() % 2 ? random() % 40 : random() % 20000;
    for (std::size_t i = 0; i < parts; ++i) text += pieces[random() % kinds];
    const std::size_t most = random() % 300;
    const std::string out = MiddleShortened(text, most);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(text.size()) +
                 " bytes in " + std::to_string(most));
    if (text.size() <= most) {
      EXPECT_EQ(out, text);
      continue;
    }
    ASSERT_LE(out.size(), std::max<std::size_t>(most, 3));
    const std::size_t mark = out.find("\u2026");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_EQ(text.substr(0, mark), out.substr(0, mark));
    const std::string end = out.substr(mark + 3);
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_GE(out.size() + 6, std::min<std::size_t>(most, text.size())) << "the room is used";
    if (Utf16ToUtf8(Utf8ToUtf16(text)) == text) {
      EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(out)), out) << "no character split";
    }
  }
}

}  // namespace
}  // namespace velmox::platform
