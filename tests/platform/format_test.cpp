#include "platform/format.h"

#include <gtest/gtest.h>

namespace velmox::platform {
namespace {

enum class Command : std::uint8_t { kGetEq = 0x21 };

TEST(Format, PrintfConversionsOfTheProgramsLogLines) {
  struct Case {
    std::string actual;
    std::string expected;
  } cases[] = {
      {Format("CACHE_EQ_TIMER band=%d channel=%d\n", 3, -1), "CACHE_EQ_TIMER band=3 channel=-1\n"},
      {Format("[%02d:%02d:%02d.%03d] ", 9, 5, 7, 42), "[09:05:07.042] "},
      {Format("%02X %02x %08x %016llx", 0xABu, 0x0F, 0xDEADu, 1ull << 40),
       "AB 0f 0000dead 0000010000000000"},
      {Format("%x %u", -1, static_cast<std::int8_t>(-2)), "ffffffff 254"},
      {Format("%3hhx|%hd", 0x1FF, 0x18000), " ff|-32768"},
      {Format("%d", 4000000000u), "4000000000"},
      {Format("cmd=%d", Command::kGetEq), "cmd=33"},
      {Format("%.1f %.3f %g %.*f", 1.25, -0.5f, 100000.0, 2, 3.14159), "1.2 -0.500 100000 3.14"},
      {Format("%-5s|%5s|%.2s", "ab", u"\u4E2D\u6587", "xyz"),
       "ab   |   \xE4\xB8\xAD\xE6\x96\x87|xy"},
      {Format("%S %ls %hs %s", u"wide", u"w", "narrow", std::string("std")), "wide w narrow std"},
      {Format("%c%c%c", 'A', u'\u00E9', 0x1F600), "A\xC3\xA9\xF0\x9F\x98\x80"},
      {Format("100%% %s", static_cast<const char*>(nullptr)), "100% (null)"},
      {Format("%*d|%-*d|", 4, 7, 3, 8), "   7|8  |"},
      {Format("no conversions"), "no conversions"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, ArgumentsAreNeverReadAsFormats) {
  const std::string file_name = "50%_gain %s %n.spf";
  EXPECT_EQ(Format("open %s failed\n", file_name), "open 50%_gain %s %n.spf failed\n");
}

TEST(Format, CheckedFormatRefusesTextsThatDoNotFitTheirArguments) {
  // A language text that takes four integers, as the update tip does.
  EXPECT_EQ(FormatChecked("device %d.%d, needs %d.%d", 1, 2, 3, 4), "device 1.2, needs 3.4");
  const char* broken[] = {
      "device %s.%d, needs %d.%d",     // a string conversion would read an integer
      "device %d.%d, needs %d.%d %d",  // one argument too many
      "device %d.%d",                  // two arguments unused
      "device %n",                     // writes through a pointer in printf
      "device %d.%d, needs %d.%",      // cut off
      "%1000d %d %d %d",               // absurd width
  };
  for (const char* text : broken) {
    EXPECT_EQ(FormatChecked(text, 1, 2, 3, 4), std::nullopt) << text;
  }
}

// What must not compile (kept as documentation; each line fails to build):
//   Format("%d", "text");      a string for an integer
//   Format("%s", 5);           an integer for a string
//   Format("%d %d", 1);        too few arguments
//   Format("%f", 1);           an integer for a float
//   std::string f = "%d"; Format(f, 1);   a format that is not a constant
static_assert(format_internal::Check("%d %s", std::array{format_internal::Kind::kSigned,
                                                         format_internal::Kind::kString}) ==
              nullptr);
static_assert(format_internal::Check("%d", std::array{format_internal::Kind::kString}) != nullptr);
static_assert(format_internal::Check("%d %d", std::array{format_internal::Kind::kSigned}) !=
              nullptr);

}  // namespace
}  // namespace velmox::platform
