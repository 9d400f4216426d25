// The members of a JSON text's outermost object that a reader does not
// read, passed over in place before the text is parsed.
//
// A parse builds a node and a name of its own for every member, several
// times the member's size in the file; a file padded with thousands of
// members the reader never asks for would cost a heap many times the file's
// size on every read. The walk below checks those members in place and
// moves the ones read to the front of the same text, so the parse builds
// nodes only for what is read.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velmox::model {

// Moves the outermost object's members named in `read` (and every member
// whose name is escaped, which might spell one) to the front of `text`, in
// their order, closes the object after them, and returns the length of the
// text to parse. A text the walk is not sure cJSON reads as the walk does
// (not an object, malformed, an escape or a nesting it does not check) is
// left as it is and its whole length returned, so the parse of the result
// always gives what the parse of the text gave: the same failure, or the
// same values for every member named in `read`.
std::size_t DropUnreadMembers(std::string& text, std::span<const std::string_view> read);

}  // namespace velmox::model
