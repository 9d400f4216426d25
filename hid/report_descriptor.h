// What the tool needs from a HID report descriptor: the input report length.
#pragma once

#include <cstdint>
#include <span>

namespace velmox::hid {

// The length in bytes of the longest input report the descriptor declares,
// plus one byte for the report id (counted also when the device uses no
// report ids, as Windows reports it). -1 when the descriptor declares no
// input report or is malformed.
int InputReportLengthFromDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace velmox::hid
