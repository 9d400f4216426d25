// Value encodings of the unit's command payloads: frequency words, EQ gain
// pairs, Q bytes, delay triples, level pairs and trims, and their decodings.
//
// The unit takes fractional values as whole-and-fraction digits. They are
// computed from the decimal value the caller set (the shortest decimal that
// reads back as the same float), truncated toward zero at the wire precision,
// so 28.852 goes out as 28 and 852 thousandths, never as 28.851 from the
// binary float 28.85199928.
#pragma once

#include <array>
#include <cstdint>

namespace velmox::device::wire {

// The decimal value of `value` in units of 10^-digits, truncated toward zero
// (0 <= digits <= 6). Non-finite values give 0; values beyond the 64-bit
// range saturate.
std::int64_t ScaledDecimal(double value, int digits);
std::int64_t ScaledDecimal(float value, int digits);

// (value + offset) in units of 10^-digits, truncated toward zero, where the
// sum is taken in exact decimal arithmetic.
std::int64_t ScaledDecimalWithOffset(float value, int offset, int digits);

// Whole part of `value` rounded to the nearest integer, halves away from zero
// (the main volume).
std::int64_t RoundHalfAwayFromZero(float value);

// The low byte of an integer (a value that does not fit keeps its low eight
// bits).
constexpr std::uint8_t LowByte(std::int64_t v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}

// Big-endian 16-bit: the low 16 bits of `v`.
constexpr std::array<std::uint8_t, 2> BigEndian16(std::int64_t v) {
  return {LowByte(v >> 8), LowByte(v)};
}

// Frequency word: the frequency in Hz, big-endian unsigned 16-bit.
constexpr std::array<std::uint8_t, 2> FrequencyWord(int hz) {
  return BigEndian16(hz);
}

// EQ gain pair: integer part of (gain + 18) in bits 0-4 and the band type in
// bits 5-7 of the first byte; the tenths digit of (gain + 18) in the second.
std::array<std::uint8_t, 2> EqGainPair(float gain_db, int band_type);

// Q, short form: integer part, tenths digit.
std::array<std::uint8_t, 2> QShort(float q);

// Q, extended form: integer part, then the thousandths big-endian.
std::array<std::uint8_t, 3> QExtended(float q);

// Delay triple: integer part of the delay in ms, then the microseconds
// big-endian; the delay rounded to whole microseconds as every delay the
// tool holds and shows is (model/delay_resolution.h), so 2.4999 ms goes out
// as 2.500 ms, as its edit shows it.
std::array<std::uint8_t, 3> DelayTriple(float ms);

// Integer part and tenths digit of (value + offset).
std::array<std::uint8_t, 2> WholeAndTenthsWithOffset(float value, int offset);

// Level pair: integer part of (value + 100), tenths digit of (value + 100).
inline std::array<std::uint8_t, 2> LevelPair(float value) {
  return WholeAndTenthsWithOffset(value, 100);
}

// One-byte trim: the integer part of the trim, signed.
std::uint8_t TrimByte(float db);

// Two-byte trim: the integer part and the hundredths of the fraction, both
// carrying the trim's sign.
std::array<std::uint8_t, 2> TrimTwoBytes(float db);

// Integer part and tenths of a value, both carrying its sign (compressor
// ratio, soft knee and compressor-2 threshold, input EQ Q).
std::array<std::uint8_t, 2> WholeAndTenths(float value);

// Compressor-2 release: whole seconds and the tenths digit of the seconds of
// a release given in ms, rounded to the nearest tenth first (halves up;
// exact integer arithmetic).
std::array<std::uint8_t, 2> ReleaseSecondsAndTenths(std::uint32_t release_ms);

// --- Decodings of the unit's replies (exact decimal, then the nearest float).

// Integer part plus a fraction in units of 1/`denominator`.
float WholePlusFraction(int whole, int fraction, int denominator);

// EQ gain from the gain byte's low five bits and the tenths digit.
float EqGain(std::uint8_t gain_byte, std::uint8_t tenths);

// Level from a level pair: byte - 100 + tenths / 10.
float Level(std::uint8_t whole, std::uint8_t tenths);

}  // namespace velmox::device::wire
