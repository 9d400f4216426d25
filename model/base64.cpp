// Base64 encoding and the tolerant decoder of the file formats.
#include "model/base64.h"

#include <algorithm>
#include <array>

namespace velmox::model {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kSkip = -1;
// Kept apart from kSkip because "=" takes a place in its group of four, while a skipped character
// takes none.
constexpr int kPad = -2;

constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> table{};
  // Must run before the alphabet is filled in: a value left at 0 would decode as "A".
  for (auto& v : table) v = kSkip;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  table['='] = kPad;
  return table;
}
constexpr std::array<int, 256> kDecode = MakeDecodeTable();

std::size_t EncodedLength(std::size_t length) {
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  return (length + 2) / 3 * 4;
}

void EncodeInto(const std::uint8_t* in, std::size_t length, char* out) {
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  const std::size_t rest = length - i;
  if (rest > 0) {
    // The missing bytes count as zero bits. A single byte 0x4D gives the indexes 19 and 16, so the
    // text is "TQ==".
    const std::uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
}

}  // namespace

bool Base64Encode(const std::uint8_t* in, std::size_t length, char* out, std::size_t* size) {
  if (out == nullptr || size == nullptr || *size == 0) return false;
  const std::size_t textLength = EncodedLength(length);
  if (*size < textLength + 1) return false;
  // A null input is accepted with length 0 and gives an empty text with its NUL.
  if (length > 0 && in == nullptr) return false;
  EncodeInto(in, length, out);
  out[textLength] = '\0';
  *size = textLength;
  return true;
}

bool Base64EncodeToString(const std::uint8_t* in, std::size_t length, std::string& out) {
  out.assign(EncodedLength(length), '\0');
  if (length > 0 && in != nullptr) EncodeInto(in, length, out.data());
  return true;
}

bool Base64Decode(std::string_view text, std::uint8_t* out, std::size_t* capacity) {
  if (out == nullptr || capacity == nullptr) return false;
  const std::size_t limit = *capacity;
  std::size_t written = 0;
  int bytesPerGroup = 3;  // drops with every "=" and is never reset
  std::uint32_t values[4] = {};
  int collected = 0;
  for (char c : text) {
    const int v = kDecode[static_cast<unsigned char>(c)];
    if (v == kSkip) continue;
    if (v == kPad) {
      // For "TQ==" the two pads lower the count from 3 to 1, and only the first byte, 0x4D, is
      // written.
      --bytesPerGroup;
      values[collected++] = 0;
    } else {
      values[collected++] = static_cast<std::uint32_t>(v);
    }
    if (collected < 4) continue;
    collected = 0;
    // A group writes at least its first byte, however many "=" came before.
    const std::size_t toWrite = static_cast<std::size_t>(std::clamp(bytesPerGroup, 1, 3));
    // Tested for the whole group before any of it is written, so `out` is not overrun and no group
    // is stored in part. On this return *capacity keeps the caller's value.
    if (written + toWrite > limit) return false;
    const std::uint32_t bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    out[written++] = static_cast<std::uint8_t>(bits >> 16);
    // These two tests must agree with toWrite, which the limit was checked against: a count of 2
    // writes two bytes, and 1 or less writes just the one above.
    if (bytesPerGroup >= 2) out[written++] = static_cast<std::uint8_t>(bits >> 8);
    if (bytesPerGroup >= 3) out[written++] = static_cast<std::uint8_t>(bits);
  }
  *capacity = written;
  return true;
}

}  // namespace velmox::model
