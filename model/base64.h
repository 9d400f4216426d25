// Base64 of RFC 4648 (A-Z, a-z, 0-9, "+", "/", "=" padding), no line breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmox::model {

// Writes the text and a NUL into `out`; true, with the text length (without
// the NUL) in `size`. False when `out` or `size` is missing, *size is 0 or
// below (length + 2) / 3 * 4 + 1.
bool Base64Encode(const std::uint8_t* in, std::size_t length, char* out, std::size_t* size);

// Replaces `out` with the text; true.
bool Base64EncodeToString(const std::uint8_t* in, std::size_t length, std::string& out);

// Decodes `text` into `out`: characters outside the alphabet are skipped, an
// incomplete last group is dropped, "=" shortens the group it ends (and, as
// the format's readers have always done, every later group). True with the
// decoded length in `capacity`; false when a group does not fit (bytes
// already written stay) or `out`/`capacity` is missing.
bool Base64Decode(std::string_view text, std::uint8_t* out, std::size_t* capacity);

}  // namespace velmox::model
