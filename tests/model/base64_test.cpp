/*
 * Checks Base64 encoding into a string and into a caller's buffer, and decoding into a byte
 * buffer. The size argument works in both directions, capacity in and length out, so the tests set
 * it again before a further call. The later tests press on the size limits, at the exact fit and
 * just beyond it.
 */
#include "model/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmox::model {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST(Base64, EncodesGroupsAndPadding) {
  struct Case {
    std::string in, out;
  };
  // Three bytes make four characters; one byte left over gives two characters and "==", two give
  // three and "=". The last input needs the explicit length 3 because it ends in a NUL.
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foob", "Zm9vYg=="}, Case{"foobar", "Zm9vYmFy"},
                        Case{std::string("\xff\xfe\x00", 3), "//4A"}}) {
    // Old content must be replaced, also when the input is empty.
    std::string text = "stale";
    auto bytes = Bytes(c.in);
    EXPECT_TRUE(Base64EncodeToString(bytes.data(), bytes.size(), text));
    EXPECT_EQ(text, c.out);
    char buffer[32];
    std::size_t size = sizeof buffer;
    ASSERT_TRUE(Base64Encode(bytes.data(), bytes.size(), buffer, &size));
    EXPECT_EQ(std::string(buffer), c.out);
    EXPECT_EQ(size, c.out.size());
  }
}

TEST(Base64, EncodeBufferMustHoldTextAndNul) {
  const std::uint8_t three[3] = {1, 2, 3};
  char buffer[8];
  // Three bytes give four characters plus the NUL, so 4 is refused and 5 fits.
  std::size_t size = 4;
  EXPECT_FALSE(Base64Encode(three, 3, buffer, &size));
  size = 5;
  EXPECT_TRUE(Base64Encode(three, 3, buffer, &size));
  EXPECT_EQ(size, 4u);
  // Empty text still needs one byte for the NUL.
  size = 0;
  EXPECT_FALSE(Base64Encode(three, 0, buffer, &size));
  size = 8;
  EXPECT_FALSE(Base64Encode(three, 3, nullptr, &size));
}

TEST(Base64, DecodesTolerantly) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"Zm9v", "foo"},
      {"Zm8=", "fo"},
      {"Zg==", "f"},
      {"Zm9v\r\nYmFy", "foobar"},
      {" Zm 9v\t", "foo"},
      {"Zm9vY", "foo"},
      {"Zm9vYmF", "foo"},
      {"Zg==Zm9v", std::string("f") + "f"},  // "=" shortens every later group
      {"", ""},
  };
  for (const auto& c : cases) {
    std::uint8_t out[32] = {};
    std::size_t capacity = sizeof out;
    ASSERT_TRUE(Base64Decode(c.text, out, &capacity)) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), capacity), c.bytes) << c.text;
  }
}

TEST(Base64, SceneNameSlotsFitSixteenBytes) {
  std::vector<std::uint8_t> sixteen(16);
  for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<std::uint8_t>(i * 17);
  std::string text;
  Base64EncodeToString(sixteen.data(), sixteen.size(), text);
  ASSERT_EQ(text.size(), 24u);
  std::uint8_t slot[16];
  std::size_t capacity = 16;
  ASSERT_TRUE(Base64Decode(text, slot, &capacity));
  EXPECT_EQ(capacity, 16u);
  EXPECT_EQ(std::vector<std::uint8_t>(slot, slot + 16), sixteen);

  // 17 bytes also encode to 24 characters, with one "=" instead of two, so the refusal has to come
  // from the decoded size and not from the text length.
  std::vector<std::uint8_t> seventeen(17, 0x41);
  Base64EncodeToString(seventeen.data(), seventeen.size(), text);
  capacity = 16;
  EXPECT_FALSE(Base64Decode(text, slot, &capacity));
}

TEST(Base64, RunsOfPaddingNeverWritePastTheBuffer) {
  // After "====" the group counter is below 1; each later group still writes
  // its first byte, and that byte too must fit.
  std::uint8_t out[4] = {};
  std::uint8_t guard = 0xAA;
  std::uint8_t buffer[5];
  std::size_t capacity = 3;
  buffer[3] = guard;
  EXPECT_FALSE(Base64Decode("QUFB====QUFB", buffer, &capacity));
  EXPECT_EQ(buffer[3], guard);
  (void)out;
}

}  // namespace
}  // namespace velmox::model
