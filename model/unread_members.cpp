// The walk of DropUnreadMembers: a check of JSON as cJSON reads it, kept to
// what it is sure of, which builds nothing.
#include "model/unread_members.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmox::model {
namespace {

// Deeper values are left to the parse (which refuses from 1000 levels on).
constexpr int kMaxDepth = 64;
// cJSON reads at most 63 characters of a number; longer ones are left to it.
constexpr std::size_t kMaxNumberChars = 62;

bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

class Walk {
 public:
  explicit Walk(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  bool At(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  void Step() { ++pos_; }

  // cJSON takes every byte up to the space as a blank.
  void SkipBlanks() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
  }

  void SkipByteOrderMark() {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  // A string at `pos_`; `plain` tells whether it holds no escape and no
  // zero byte, so that its bytes are the name a lookup compares.
  bool String(bool& plain) {
    plain = true;
    if (!At('"')) return false;
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\0') plain = false;
      if (c != '\\') {
        ++pos_;
        continue;
      }
      plain = false;
      if (pos_ + 1 >= text_.size()) return false;
      switch (text_[pos_ + 1]) {
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
        case '"':
        case '\\':
        case '/':
          pos_ += 2;
          break;
        case 'u':
          if (!Utf16Escape()) return false;
          break;
        default:
          return false;
      }
    }
    return false;
  }

  bool Value(int depth) {
    if (pos_ >= text_.size()) return false;
    const std::string_view rest = text_.substr(pos_);
    for (const std::string_view literal : {"null", "false", "true"}) {
      if (rest.starts_with(literal)) {
        pos_ += literal.size();
        return true;
      }
    }
    const auto c = static_cast<unsigned char>(text_[pos_]);
    bool plain = false;
    if (c == '"') return String(plain);
    if (c == '-' || IsDigit(c)) return Number();
    if (c == '[') return Array(depth + 1);
    if (c == '{') return Object(depth + 1);
    return false;
  }

 private:
  // "\uXXXX", or a pair of them for a character beyond the first plane;
  // a lone low surrogate or a high one without its pair is refused.
  bool Utf16Escape() {
    const auto code = [&](std::size_t at, unsigned& out) {
      if (at + 6 > text_.size() || text_[at] != '\\' || text_[at + 1] != 'u') return false;
      out = 0;
      for (std::size_t i = at + 2; i < at + 6; ++i) {
        const auto c = static_cast<unsigned char>(text_[i]);
        if (!IsHex(c)) return false;
        out = out * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      return true;
    };
    unsigned first = 0;
    if (!code(pos_, first) || (first >= 0xDC00 && first <= 0xDFFF)) return false;
    pos_ += 6;
    if (first < 0xD800 || first > 0xDBFF) return true;
    unsigned second = 0;
    if (!code(pos_, second) || second < 0xDC00 || second > 0xDFFF) return false;
    pos_ += 6;
    return true;
  }

  // cJSON takes the run of number characters and reads it with strtod; a
  // run of the form -?d+(.d+)?([eE][+-]?d+)? is read whole by strtod.
  bool Number() {
    std::size_t end = pos_;
    while (end < text_.size() && std::strchr("0123456789+-eE.", text_[end]) != nullptr &&
           text_[end] != '\0') {
      ++end;
    }
    if (end - pos_ > kMaxNumberChars) return false;
    std::size_t i = pos_;
    const auto digits = [&] {
      const std::size_t from = i;
      while (i < end && IsDigit(static_cast<unsigned char>(text_[i]))) ++i;
      return i > from;
    };
    if (text_[i] == '-') ++i;
    if (!digits()) return false;
    if (i < end && text_[i] == '.') {
      ++i;
      if (!digits()) return false;
    }
    if (i < end && (text_[i] == 'e' || text_[i] == 'E')) {
      ++i;
      if (i < end && (text_[i] == '+' || text_[i] == '-')) ++i;
      if (!digits()) return false;
    }
    if (i != end) return false;
    pos_ = end;
    return true;
  }

  bool Array(int depth) {
    if (depth > kMaxDepth) return false;
    ++pos_;
    SkipBlanks();
    if (At(']')) {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      if (!Value(depth)) return false;
      SkipBlanks();
      if (At(']')) {
        ++pos_;
        return true;
      }
      if (!At(',')) return false;
      ++pos_;
    }
  }

  bool Object(int depth) {
    if (depth > kMaxDepth) return false;
    ++pos_;
    SkipBlanks();
    if (At('}')) {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      bool plain = false;
      if (!String(plain)) return false;
      SkipBlanks();
      if (!At(':')) return false;
      ++pos_;
      SkipBlanks();
      if (!Value(depth)) return false;
      SkipBlanks();
      if (At('}')) {
        ++pos_;
        return true;
      }
      if (!At(',')) return false;
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Span {
  std::size_t begin, end;
};

}  // namespace

std::size_t DropUnreadMembers(std::string& text, std::span<const std::string_view> read) {
  Walk walk(text);
  walk.SkipByteOrderMark();
  walk.SkipBlanks();
  if (!walk.At('{')) return text.size();
  const std::size_t open = walk.pos();
  walk.Step();
  walk.SkipBlanks();
  if (walk.At('}')) return text.size();
  // Where each member read lies, from its name's quote to its value's end.
  std::vector<Span> kept;
  bool dropped = false;
  for (;;) {
    walk.SkipBlanks();
    const std::size_t begin = walk.pos();
    bool plain = false;
    if (!walk.String(plain)) return text.size();
    const std::string_view name(text.data() + begin + 1, walk.pos() - begin - 2);
    walk.SkipBlanks();
    if (!walk.At(':')) return text.size();
    walk.Step();
    walk.SkipBlanks();
    if (!walk.Value(1)) return text.size();
    if (!plain || std::find(read.begin(), read.end(), name) != read.end()) {
      kept.push_back({begin, walk.pos()});
    } else {
      dropped = true;
    }
    walk.SkipBlanks();
    if (walk.At('}')) break;
    if (!walk.At(',')) return text.size();
    walk.Step();
  }
  if (!dropped) return text.size();
  // Each member kept moves towards the front, never past where it starts:
  // what precedes it in the text (the brace, or a member and a comma) is
  // never shorter than what is written before it.
  std::size_t out = open + 1;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) text[out++] = ',';
    const std::size_t size = kept[i].end - kept[i].begin;
    std::memmove(text.data() + out, text.data() + kept[i].begin, size);
    out += size;
  }
  text[out++] = '}';
  return out;
}

}  // namespace velmox::model
