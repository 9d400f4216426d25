// The raw command console's text rules.
#include "service/mcu_cmd_text.h"

#include <algorithm>
#include <cstdio>

#include "device/command_codes.h"

namespace velmox::service {

namespace {

// Converts between what the console's user types or reads and the bytes and codes behind it; no
// function keeps anything between calls. The digit helpers here are shared by the formatters and
// the parsers, so the text an edit shows and the bytes taken from it rest on the same digits and
// skip the same other characters. The command rules go by group and code number, and the default
// operation falls back on the command's name. Trace rows are built from the same hexadecimal and
// item text helpers as the command list.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Upper(char c) {
  return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The mask keeps the low byte only, so the result is two digits for any value.
std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

bool IsHexDigit(char c) {
  return HexValue(c) >= 0;
}

// Characters that are no digits are skipped wherever they stand: "g8 a1" reads 8 and a, giving
// 0x8A. Stopping at two digits also keeps the writes inside `digits`.
std::optional<std::uint8_t> ParseHexByte(std::string_view text) {
  int digits[2];
  int count = 0;
  for (char c : text) {
    if (!IsHexDigit(c)) continue;
    digits[count++] = HexValue(c);
    if (count == 2) break;
  }
  if (count == 0) return std::nullopt;
  return static_cast<std::uint8_t>(count == 1 ? digits[0] : digits[0] * 16 + digits[1]);
}

// The caret is carried over as a count of digits, since other characters vanish. For "1x2b3" with
// the caret at 4, three digits stand before it, the text becomes "12" and the caret is held to 2.
EditedText FormatSubcmdText(std::string_view text, std::size_t caret) {
  std::size_t before = 0;
  for (std::size_t i = 0; i < std::min(caret, text.size()); ++i) before += IsHexDigit(text[i]);
  EditedText out;
  for (char c : text) {
    if (out.text.size() == 2) break;
    if (IsHexDigit(c)) out.text.push_back(Upper(c));
  }
  out.caret = std::min(before, out.text.size());
  return out;
}

// Counting the digits before the caret keeps its place while spaces are rebuilt. "a1b2" with the
// caret at 3 becomes "A1 B2" with the caret at 4, still between B and 2.
EditedText FormatPayloadText(std::string_view text, std::size_t caret) {
  std::size_t before = 0;
  for (std::size_t i = 0; i < std::min(caret, text.size()); ++i) before += IsHexDigit(text[i]);
  std::string digits;
  for (char c : text) {
    if (digits.size() == kPayloadMaxDigits) break;
    if (IsHexDigit(c)) digits.push_back(Upper(c));
  }
  EditedText out;
  std::optional<std::size_t> caret_at;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 2 == 0) {
      // 160 digits with their 79 spaces would take 239 characters, so the limit of 238 ends the
      // text after digit 159.
      if (out.text.size() + 1 > kPayloadMaxShown) break;
      out.text.push_back(' ');
    }
    if (out.text.size() + 1 > kPayloadMaxShown) break;
    // Taken after the space is added, so a caret between two pairs lands behind the space, right
    // before the next digit.
    if (i == before) caret_at = out.text.size();
    out.text.push_back(digits[i]);
  }
  // No digit followed the caret, or the one that did was cut off: the caret goes to the end.
  out.caret = caret_at.value_or(out.text.size());
  return out;
}

std::vector<std::uint8_t> ParsePayload(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (digits.size() == kPayloadMaxDigits) break;
    if (IsHexDigit(c)) digits.push_back(Upper(c));
  }
  // The zero goes in front of the whole text and shifts every pair: "AB C" gives 0A BC, not AB 0C.
  // The digit limit is even, so padding never exceeds it.
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < digits.size() && bytes.size() < kPayloadMaxBytes; i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1])));
  }
  return bytes;
}

// The tables are asked first and decide for GET whatever the name says; other codes go by
// upper-case words in the name, and an unnamed code becomes SET. Code 13 is listed for MCU and
// FLASH, but for DSP its name decides.
std::uint8_t DefaultOpForCommand(std::uint8_t group, std::uint8_t command) {
  static constexpr std::uint8_t kMcuGets[] = {6, 10, 11, 12, 13, 14, 65};
  static constexpr std::uint8_t kDspGets[] = {26, 28, 39, 41, 64, 65, 70};
  static constexpr std::uint8_t kFlashGets[] = {9, 13, 15, 34, 251, 253, 254};
  const auto listed = [command](std::span<const std::uint8_t> gets) {
    return std::find(gets.begin(), gets.end(), command) != gets.end();
  };
  if ((group == device::group::MCU && listed(kMcuGets)) ||
      (group == device::group::DSP && listed(kDspGets)) ||
      (group == device::group::FLASH && listed(kFlashGets))) {
    return kOpGet;
  }
  const std::string_view name = device::CommandName(group, command);
  const bool reads = Contains(name, "GET") || Contains(name, "READ") || Contains(name, "METER") ||
                     Contains(name, "STATUS");
  return reads ? kOpGet : kOpSet;
}

// A code not listed here counts as harmless, and so does every code of the other groups, so a new
// resetting or erasing command must be added by hand.
bool IsDangerousCommand(std::uint8_t group, std::uint8_t command) {
  if (group == device::group::MCU) {
    return command == 1 || command == 2 || command == 3 || command == 4 || command == 143 ||
           command == 144;
  }
  if (group == device::group::FLASH) return command >= 1 && command <= 4;
  return false;
}

int CustomSlot(std::uint8_t group) {
  switch (group) {
    case device::group::MCU:
      return 1;
    case device::group::FLASH:
      return 2;
    case device::group::KTV:
      return 3;
    // An unknown group shares the DSP slot, which keeps the result within 0 to 3 for use as an
    // index.
    default:
      return 0;
  }
}

std::string JoinCodes(std::span<const std::uint8_t> codes) {
  std::string text;
  for (std::uint8_t code : codes) {
    // Checked before a code is added, so the text can end at 254 characters (85 codes). A full
    // list of 32 codes takes 95 and is never cut.
    if (text.size() >= 252) break;
    if (!text.empty()) text.push_back(',');
    text += Hex2(code);
  }
  return text;
}

// A third digit in a row starts a new code: "8A,B 1C2" gives 8A, 0B, 1C and 02. Codes read before
// a stopping character are kept, and so are duplicates.
std::vector<std::uint8_t> ParseCodes(std::string_view text) {
  std::vector<std::uint8_t> codes;
  std::size_t i = 0;
  while (i < text.size() && codes.size() < kCustomCodesMax) {
    const char c = text[i];
    if (c == ',' || c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (!IsHexDigit(c)) break;
    int value = HexValue(c);
    ++i;
    if (i < text.size() && IsHexDigit(text[i])) value = value * 16 + HexValue(text[i++]);
    codes.push_back(static_cast<std::uint8_t>(value));
  }
  return codes;
}

// Empty fields leave no gap: "120,,40" gives two widths, and 40 becomes the second.
std::vector<int> ParseWidths(std::string_view text) {
  std::vector<int> widths;
  std::size_t i = 0;
  while (i < text.size() && widths.size() < 7) {
    const char c = text[i];
    if (c == ',' || c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c < '0' || c > '9') break;
    long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Capping at every digit keeps the next multiplication small, so a digit run of any length
      // cannot overflow.
      value = std::min<long>(value * 10 + (text[i] - '0'), 100000);  // a width, never more
      ++i;
    }
    widths.push_back(static_cast<int>(value));
  }
  return widths;
}

std::string SubcmdItemText(std::uint8_t group, std::uint8_t command) {
  std::string text = "0x" + Hex2(command);
  const std::string_view name = device::CommandName(group, command);
  if (!name.empty()) {
    text += ' ';
    text += name;
  }
  return text;
}

std::string PrintableText(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::string text;
  for (std::uint8_t b : bytes) {
    if (text.size() >= limit) break;
    text.push_back(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
  }
  return text;
}

std::array<std::string, 7> TraceRowTexts(const device::TraceRecord& r) {
  std::array<std::string, 7> row;
  char time[32];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", r.time.hour, r.time.minute, r.time.second,
                r.time.milliseconds);
  row[0] = time;
  row[1] = r.direction != 0 ? "TX" : "RX";
  // The stated length is cut to the size of the record's buffer, so a larger one cannot make the
  // columns read past it.
  const std::span<const std::uint8_t> data(r.bytes.data(),
                                           std::min<std::size_t>(r.length, r.bytes.size()));
  // Group, command and operation are used only for a parsed record; any other shows the start of
  // its bytes in the core column instead.
  if (r.parsed != 0) {
    const std::string_view group = device::CommandGroupName(r.group);
    row[2] = group.empty() ? "0x" + Hex2(r.group) : std::string(group);
    row[3] = SubcmdItemText(r.group, r.command);
    row[4] = Hex2(r.group) + "/" + Hex2(r.command) + "/" + Hex2(r.op);
  } else {
    row[2] = "LOG";
    row[3] = "-";
    row[4] = PrintableText(data, 47);
  }
  row[5] = PrintableText(data, 95);
  std::string hex;
  for (std::uint8_t b : data) {
    // As in JoinCodes, the check precedes the addition: at most 85 bytes are shown, in 254
    // characters.
    if (hex.size() >= 252) break;
    if (!hex.empty()) hex.push_back(' ');
    hex += Hex2(b);
  }
  row[6] = hex;
  return row;
}

}  // namespace velmox::service
