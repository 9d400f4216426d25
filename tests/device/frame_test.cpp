/*
 * Checks how an output report is built and how the helpers measure, redact and print the frames
 * inside such bytes. The first test compares against bytes written out by hand, because WireFrame,
 * which supplies most later inputs, cuts its frames out of BuildOutputReport and could not reveal
 * an error there. The tests share no state.
 */
#include "device/frame.h"

#include <gtest/gtest.h>

#include "tests/device/frame_bytes.h"

namespace velmox::device {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::WireFrame;

// Copies without a bounds check, so n must not exceed the size of the report.
Bytes Head(const OutputReport& report, std::size_t n) {
  return Bytes(report.begin(), report.begin() + n);
}

TEST(Frame, output_reports_match_known_wire_bytes) {
  struct Case {
    const char* name;
    std::uint8_t group, command, op;
    Bytes payload;
    Bytes expected_head;  // the report up to the checksum; the rest must be zero
  };
  // The checksum makes all bytes from L onwards sum to zero modulo 256. For the ping, 0x03 + 0x03
  // + 0x93 + 0xBB is 0x154; the low byte 0x54 needs 0xAC to reach 0x100. In the last row the sum
  // is 0x369, so 0x69 needs 0x97.
  const Case cases[] = {
      {"ping has no payload",
       group::MCU,
       MCU_PING,
       OP_SET,
       {},
       {0x00, 0xAA, 0x55, 0x03, 0x03, 0x93, 0xBB, 0xAC}},
      {"PC_Connect(0)",
       group::MCU,
       MCU_PC_CONNECT,
       OP_SET,
       {0x00},
       {0x00, 0xAA, 0x55, 0x04, 0x03, 0x1F, 0xBB, 0x00, 0x1F}},
      {"handshake with value 0x01020304",
       group::MCU,
       MCU_HANDSHAKE,
       OP_SET,
       {1, 2, 3, 4, 0},
       {0x00, 0xAA, 0x55, 0x08, 0x03, 0x08, 0xBB, 1, 2, 3, 4, 0, 0x28}},
      {"checksum wraps past 0xFF",
       group::DSP,
       0xFF,
       OP_GET,
       {0xFF, 0xFF},
       {0x00, 0xAA, 0x55, 0x05, 0x01, 0xFF, 0x66, 0xFF, 0xFF, 0x97}},
  };
  for (const Case& c : cases) {
    const auto report = BuildOutputReport(c.group, c.command, c.op, c.payload);
    ASSERT_TRUE(report.has_value()) << c.name;
    EXPECT_EQ(Head(*report, c.expected_head.size()), c.expected_head) << c.name;
    for (std::size_t i = c.expected_head.size(); i < report->size(); ++i) {
      EXPECT_EQ((*report)[i], 0) << c.name << ": byte " << i << " after the checksum must be zero";
    }
  }
}

// The limit follows from the report size: report id, two header bytes, L, group, command and op
// take 7 bytes, 57 payload bytes fill indexes 7 to 63, and the checksum lands on index 64, the
// last of 65.
TEST(Frame, payload_of_57_bytes_fills_the_report_and_58_is_refused) {
  const Bytes full(57, 0x11);
  const auto report = BuildOutputReport(group::DSP, 6, OP_SET, full);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ((*report)[3], 60) << "L counts group, command, op and 57 payload bytes";
  const std::uint8_t checksum = (*report)[64];
  std::uint8_t sum = checksum;
  // The addition is done in int, so the cast back to one byte is what gives the modulo 256 sum.
  for (std::size_t i = 3; i < 64; ++i) sum = static_cast<std::uint8_t>(sum + (*report)[i]);
  EXPECT_EQ(sum, 0) << "bytes 3 to 64 including the checksum sum to zero";
  EXPECT_FALSE(BuildOutputReport(group::DSP, 6, OP_SET, Bytes(58, 0)).has_value())
      << "a payload that does not fit is refused, not cut";
}

TEST(Frame, frame_bytes_length_counts_whole_frames_only) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t expected;
  };
  // A frame takes 7 bytes plus its payload, here 8 and 9, which gives the expected 17 once the
  // zero padding is left out.
  Bytes two_frames =
      Concat({WireFrame(3, 10, OP_UPDATE, {1}), WireFrame(3, 11, OP_UPDATE, {1, 2})});
  two_frames.resize(40, 0);
  Bytes with_id = Concat({Bytes{0x01}, WireFrame(1, 2, OP_UPDATE, {7, 7})});
  with_id.resize(64, 0);
  // Where no whole frame is found, the expected length is that of the entire input, so text and
  // broken frames are not lost. L 0x10 would need 20 bytes and only 5 are there; L 2 is impossible
  // because L already counts group, command and op.
  const Case cases[] = {
      {"two frames of L 4 and 5 followed by zeros", two_frames, 17},
      {"report id in front of one frame", with_id, 10},
      {"text without a frame", Bytes{'O', 'K', '\r', '\n'}, 4},
      {"two bytes", Bytes{0xAA, 0x55}, 2},
      {"frame running past the end", Bytes{0xAA, 0x55, 0x10, 0x01, 0x02}, 5},
      {"L below 3", Bytes{0xAA, 0x55, 0x02, 0x01, 0x02, 0x03}, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameBytesLength(c.bytes), c.expected) << c.name;
}

TEST(Frame, secret_payloads_are_redacted_and_other_frames_kept) {
  struct Case {
    const char* name;
    Bytes frame;
    bool secret;
  };
  // Group, command and direction decide together. A handshake is secret only when sent to the
  // unit, while password info is secret both ways, and the same command code in the DSP group is
  // left alone.
  const Case cases[] = {
      {"handshake request carries the login value",
       WireFrame(3, MCU_HANDSHAKE, OP_SET, {0xDE, 0xAD, 0xBE, 0xEF, 0}), true},
      {"handshake reply carries mode and version only",
       WireFrame(3, MCU_HANDSHAKE, OP_UPDATE, {0xF1, 5, 1, 2}), false},
      {"password control carries old and new values",
       WireFrame(3, MCU_PASSWORD_CONTROL, OP_SET, {1, 1, 9, 9, 9, 9, 8, 8, 8, 8}), true},
      {"password info written", WireFrame(3, MCU_PASSWORD_INFO, OP_SET, {2, 'p', 'w', 0}), true},
      {"password info read back", WireFrame(3, MCU_PASSWORD_INFO, OP_UPDATE, {2, 'p', 'w', 0}),
       true},
      {"a DSP write of the same code", WireFrame(1, MCU_HANDSHAKE, OP_SET, {1, 2, 3}), false},
  };
  for (const Case& c : cases) {
    Bytes report = Concat({Bytes{0x00}, c.frame});
    // The redaction works in place, so a copy is needed to compare with.
    const Bytes before = report;
    EXPECT_EQ(RedactSecretFrames(report), c.secret) << c.name;
    if (!c.secret) {
      EXPECT_EQ(report, before) << c.name;
      continue;
    }
    EXPECT_EQ(Bytes(report.begin(), report.begin() + 7), Bytes(before.begin(), before.begin() + 7))
        << c.name << ": report id, header, L, group, command and op stay readable";
    // The checksum has to go as well, since it would give away the sum of the hidden payload
    // bytes.
    for (std::size_t i = 7; i < report.size(); ++i) {
      EXPECT_EQ(report[i], kRedactedByte) << c.name << ": payload and checksum byte " << i;
    }
  }
}

// Each byte is followed by a space, the last one too. 0x25 is the percent sign: it lies inside the
// printable range and is still replaced by a dot.
TEST(Frame, rendering_of_the_frame_log) {
  const Bytes bytes{0xAA, 0x25, 0x41, 0x1F, 0x7F};
  EXPECT_EQ(HexBytes(bytes, false), "aa 25 41 1f 7f ");
  EXPECT_EQ(HexBytes(bytes, true), "AA 25 41 1F 7F ");
  EXPECT_EQ(PrintableBytes(bytes), "..A..") << "'%' and bytes outside 32..126 show as '.'";
}

}  // namespace
}  // namespace velmox::device
