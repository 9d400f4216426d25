// DropUnreadMembers leaves what cJSON reads of the members named: the parse
// of the text it returns fails when the parse of the original fails, and
// gives every member named the same value (printed alike) when it does not.
#include "model/unread_members.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace velmox::model {
namespace {

struct JsonDeleter {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

constexpr std::array<std::string_view, 3> kRead = {"a", "b", "model"};

std::string Printed(const cJSON* item) {
  if (item == nullptr) return "<none>";
  char* text = cJSON_PrintUnformatted(item);
  std::string printed = text ? text : "<unprintable>";
  cJSON_free(text);
  return printed;
}

// What a reader asking for kRead sees in `text`: "<fails>", or each name's
// value as printed.
std::string Seen(const std::string& text, std::size_t length) {
  const JsonPtr root(cJSON_ParseWithLength(text.data(), length));
  if (!root) return "<fails>";
  std::string seen;
  for (const std::string_view name : kRead) {
    seen += std::string(name) + "=" +
            Printed(cJSON_GetObjectItemCaseSensitive(root.get(), std::string(name).c_str())) + ";";
  }
  return seen;
}

// The parse before and after agree; true when members were dropped.
bool ExpectSameSeen(const std::string& original) {
  std::string text = original;
  const std::size_t length = DropUnreadMembers(text, kRead);
  EXPECT_LE(length, text.size());
  EXPECT_EQ(Seen(text, length), Seen(original, original.size())) << "text: " << original;
  return length < original.size();
}

TEST(UnreadMembers, ReadsAsBeforeOverHandWrittenTexts) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    bool dropped;  // members are passed over (else the text is left whole)
  } cases[] = {
      {R"({"a":1,"x":2})", true},
      {"\xEF\xBB\xBF \n{\t\"x\" : [1, {\"y\":\"z\"}] , \"a\":true} and after", true},
      {R"({"x":{"y":[null,false,true,[],{}]},"a":[1,2],"z":"w","b":{"c":3}})", true},
      // An escaped name that spells a name read is kept, and cJSON takes the first.
      {R"({"x":1,"\u0061":5,"a":6})", true},
      {R"({"a":1,"a":2,"x":3})", true},
      {R"({"x":01,"y":-0.5E-3,"z":1e+5,"a":1})", true},
      {R"({"x":"\/\b\f\n\r\t\"\\","y":"\ud83d\ude00\u00e9","a":"\u0041"})", true},
      {"{\"a\0b\":1,\"x\":2}"s, true},
      {"{\"x\":\"\x01\x80\xff\",\"a\x80\":1,\"b\":2}", true},
      {R"({"x":1,"model":7,"model_name":"M"})", true},
      // What the walk does not check, or cJSON refuses: left whole.
      {R"({"x":1.,"a":1})", false},
      {R"({"x":.5,"a":1})", false},
      {R"({"x":+1,"a":1})", false},
      {R"({"x":1e,"a":1})", false},
      {R"({"x":-,"a":1})", false},
      {R"({"x":"\ud800","a":1})", false},
      {R"({"x":"\udc00","a":1})", false},
      {R"({"x":"\ud800\u0041","a":1})", false},
      {R"({"x":"\u12g4","a":1})", false},
      {R"({"x":"\q","a":1})", false},
      {R"({"x":[1,],"a":1})", false},
      {R"({"x":nul,"a":1})", false},
      {R"({"x":nullx,"a":1})", false},
      {R"({"a":1,"x":2,})", false},
      {R"({"x":1 "a":2})", false},
      {R"({"x" 1,"a":2})", false},
      {R"({x:1,"a":2})", false},
      {R"({"x":"open,"a":2})", false},
      {R"({"x":1,"a":2)", false},
      {"{\"x\":" + std::string(70, '[') + std::string(70, ']') + ",\"a\":1}", false},
      {"{\"x\":" + std::string(80, '1') + ",\"a\":1}", false},
      {R"({})", false},
      {R"([{"x":1}])", false},
      {R"("a")", false},
      {"", false},
      {"{", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpectSameSeen(c.text), c.dropped);
  }
}

// Texts no one picked: values built from pieces cJSON takes and pieces it
// refuses or reads its own way, then bytes changed at random.
class RandomJson {
 public:
  explicit RandomJson(std::uint32_t seed) : random_(seed) {}

  std::string Text() {
    std::string text = Pick({"", "", "", " ", "\xEF\xBB\xBF", "\n\t"});
    text += Object(0);
    text += Pick({"", "", " ", "]", "garbage"});
    const int edits = Below(4) == 0 ? static_cast<int>(Below(3)) + 1 : 0;
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const std::size_t at = Below(static_cast<std::uint32_t>(text.size()));
      constexpr std::string_view kBytes = "{}[]\":,\\u0123456789eE.+- ntrfalsx\x01\x80";
      const char byte = kBytes[Below(static_cast<std::uint32_t>(kBytes.size()))];
      switch (Below(3)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, byte);
          break;
        default:
          text[at] = byte;
      }
    }
    return text;
  }

 private:
  std::uint32_t Below(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_);
  }

  std::string Pick(std::initializer_list<std::string_view> choices) {
    return std::string(choices.begin()[Below(static_cast<std::uint32_t>(choices.size()))]);
  }

  std::string Blank() {
    return Pick({"", "", "", " ", "\n", "\t ", "\x01", std::string_view("\0", 1)});
  }

  std::string Key() {
    return "\"" +
           Pick({"a", "b", "model", "x", "y", "z", "\\u0061", "\\u0062x", "a\\/", "mod\\u0065l", "",
                 "a b"}) +
           "\"";
  }

  std::string Value(int depth) {
    switch (Below(depth > 4 ? 3 : 5)) {
      case 0:
        return Pick({"0", "-1", "01", "2.5", "-0.5e-3", "1E+9", "1e400", "1.", ".5", "+1", "-",
                     "1e", "1.2.3", "1-2",
                     "123456789012345678901234567890123456789012345678901234567890123456789"});
      case 1:
        return "\"" +
               Pick({"", "text", "\\\"", "\\\\", "\\/\\b\\f\\n\\r\\t", "\\u00e9", "\\ud83d\\ude00",
                     "\\ud800", "\\udc00", "\\ud800\\u0041", "\\u12g4", "\\q", "\x01\x80",
                     "tail\\"}) +
               "\"";
      case 2:
        return Pick({"null", "true", "false", "nul", "truex", "nullnull"});
      case 3: {
        std::string array = "[" + Blank();
        const int n = static_cast<int>(Below(4));
        for (int i = 0; i < n; ++i) array += (i ? "," : "") + Blank() + Value(depth + 1) + Blank();
        return array + Pick({"]", "]", "]", ",]"});
      }
      default:
        return Object(depth + 1);
    }
  }

  std::string Object(int depth) {
    std::string object = "{" + Blank();
    const int n = static_cast<int>(Below(depth == 0 ? 8 : 4));
    for (int i = 0; i < n; ++i) {
      object += (i ? "," : "") + Blank() + Key() + Blank() + ":" + Blank() + Value(depth) + Blank();
    }
    return object + Pick({"}", "}", "}", ",}"});
  }

  std::mt19937 random_;
};

TEST(UnreadMembers, ReadsAsBeforeOverTextsNoOnePicked) {
  RandomJson random(20261218);
  int dropped = 0;
  for (int i = 0; i < 20000 && !HasFailure(); ++i) dropped += ExpectSameSeen(random.Text());
  // The walk passes members over in some of them (most are malformed).
  EXPECT_GT(dropped, 500);
}

}  // namespace
}  // namespace velmox::model
