// The raw command console's text rules: hexadecimal entry of the command code
// and the payload, the default operation of a command, the commands that need
// a confirmation, the remembered custom codes and the trace rows. Pure
// functions, free of any window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/hid_trace.h"

namespace velmox::service {

inline constexpr std::uint8_t kOpGet = 0x66;
inline constexpr std::uint8_t kOpSet = 0xBB;
inline constexpr std::size_t kPayloadMaxDigits = 160;
inline constexpr std::size_t kPayloadMaxShown = 238;
inline constexpr std::size_t kPayloadMaxBytes = 52;  // what one frame carries
inline constexpr std::size_t kCustomCodesMax = 32;
inline constexpr int kTraceRowsMax = 500;
inline constexpr int kTraceHistory = 300;

bool IsHexDigit(char c);

// The byte of the first two hexadecimal digits of `text` (one digit d reads
// as 0d); nullopt when the text has none.
std::optional<std::uint8_t> ParseHexByte(std::string_view text);

// A text edited by the user with its caret (a count of characters).
struct EditedText {
  std::string text;
  std::size_t caret = 0;
};

// The command edit keeps the first two hexadecimal digits, upper-cased; the
// caret follows the digits that stood before it (at most 2).
EditedText FormatSubcmdText(std::string_view text, std::size_t caret);
// The payload edit keeps up to 160 hexadecimal digits, upper-cased, as pairs
// separated by one space (at most 238 characters); the caret stays before
// the digit that followed it.
EditedText FormatPayloadText(std::string_view text, std::size_t caret);
// The payload's bytes: its hexadecimal digits (an odd count gets a leading
// "0"), two per byte, at most 52 bytes.
std::vector<std::uint8_t> ParsePayload(std::string_view text);

// GET or SET as the console proposes it for a command.
std::uint8_t DefaultOpForCommand(std::uint8_t group, std::uint8_t command);
// Commands that reset, erase or reboot the unit: asked before sending.
bool IsDangerousCommand(std::uint8_t group, std::uint8_t command);

// The history slot of a group's custom codes (DSP 0, MCU 1, FLASH 2, KTV 3;
// others 0).
int CustomSlot(std::uint8_t group);
// "8A,8B" and back: commas and blanks skipped, runs of up to two digits,
// parsing stops at any other character, at most 32 codes.
std::string JoinCodes(std::span<const std::uint8_t> codes);
std::vector<std::uint8_t> ParseCodes(std::string_view text);
// Column widths "120,40" and back (numbers above 23 only; at most 7).
std::vector<int> ParseWidths(std::string_view text);

// The combo text of a command: "0x%02X name" or "0x%02X".
std::string SubcmdItemText(std::uint8_t group, std::uint8_t command);

// The seven column texts of a trace row: time, direction, type, command,
// core, ASCII, hex.
std::array<std::string, 7> TraceRowTexts(const device::TraceRecord& record);
// Bytes 32..126 as characters, any other as "."; at most `limit` characters.
std::string PrintableText(std::span<const std::uint8_t> bytes, std::size_t limit);

}  // namespace velmox::service
