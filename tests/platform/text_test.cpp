#include "platform/text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmox::platform
