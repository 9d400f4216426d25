/*
 * Feeds byte reports to ReportParser and compares the frames it hands to its callback with the
 * expected ones. Parse numbers the reports from 1 and collects the frames as Yielded values, while
 * Frame builds the expected value from the same WireFrame bytes that serve as input. The parser
 * keeps an unfinished frame between reports, so each case starts with a new parser and the order
 * of its reports matters. The cases cover joined and split frames, report ids, resynchronising
 * after bad bytes, and the log lines for rejected input.
 */
#include "device/report_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "device/device_log.h"
#include "tests/device/frame_bytes.h"

namespace velmox::device {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::WireFrame;

// A frame as the parser yields it: L, group, body (command, op, payload) and
// the sequence of the report its first 0xAA came in.
struct Yielded {
  Bytes frame;  // L group body...
  std::int32_t start_seq;
  bool operator==(const Yielded&) const = default;
};

// Lets a failed comparison print readable frames. Bytes are cast to int because they would print
// as characters, and std::dec is restored so that the next sequence number is not in hex.
std::ostream& operator<<(std::ostream& os, const Yielded& y) {
  os << "{seq " << y.start_seq << ":";
  for (auto b : y.frame) os << ' ' << std::hex << int(b) << std::dec;
  return os << '}';
}

// Cuts the two sync bytes from the front and the checksum from the end, since the parser does not
// yield them.
Yielded Frame(std::int32_t seq, std::uint8_t group, std::uint8_t command, std::uint8_t op,
              std::initializer_list<std::uint8_t> payload = {}) {
  const Bytes wire = WireFrame(group, command, op, payload);
  return {Bytes(wire.begin() + 2, wire.end() - 1), seq};
}

std::vector<Yielded> Parse(ReportParser& parser, const std::vector<Bytes>& reports) {
  std::vector<Yielded> out;
  std::int32_t seq = 0;
  for (const Bytes& report : reports) {
    parser.ProcessReport(report, ++seq, [&](const ReceivedFrame& f) {
      Bytes bytes{f.length, f.group};
      bytes.insert(bytes.end(), f.body.begin(), f.body.end());
      out.push_back({bytes, f.frame_start_seq});
    });
  }
  return out;
}

TEST(ReportParser, report_sequences_yield_exactly_their_whole_frames) {
  const Bytes ack = WireFrame(1, 6, OP_ACK, {0x0A});
  const Bytes value = WireFrame(3, 10, OP_UPDATE, {1, 2, 3, 4});
  Bytes alt_sync = value;
  // The checksum is left as it was, so this frame can parse only if the sync bytes are not part of
  // the sum.
  alt_sync[1] = 0x88;
  Bytes corrupt = value;
  // Flipping every bit of the checksum makes sure that it differs from the right one.
  corrupt.back() ^= 0xFF;
  const Bytes long_value = WireFrame(2, 11, OP_UPDATE,
                                     {1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
                                      0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50});
  // The cut falls inside the payload: 10 of the 24 wire bytes, which are six up to the op and four
  // of the payload.
  const Bytes first_half(long_value.begin(), long_value.begin() + 10);
  const Bytes second_half(long_value.begin() + 10, long_value.end());

  struct Case {
    const char* name;
    std::vector<Bytes> reports;
    std::vector<Yielded> expected;
  };
  const std::vector<Case> cases = {
      {"one frame", {ack}, {Frame(1, 1, 6, OP_ACK, {0x0A})}},
      {"0x88 as second sync byte", {alt_sync}, {Frame(1, 3, 10, OP_UPDATE, {1, 2, 3, 4})}},
      {"two frames in one report",
       {Concat({ack, value})},
       {Frame(1, 1, 6, OP_ACK, {0x0A}), Frame(1, 3, 10, OP_UPDATE, {1, 2, 3, 4})}},
      {"frame split over two reports of the same report id",
       {Concat({Bytes{0x02}, first_half}), Concat({Bytes{0x02}, second_half})},
       {Yielded{Bytes(long_value.begin() + 2, long_value.end() - 1), 1}}},
      {"frame split without report ids",
       {first_half, second_half},
       {Yielded{Bytes(long_value.begin() + 2, long_value.end() - 1), 1}}},
      {"continuation of another report id is dropped, the next frame parses",
       {Concat({Bytes{0x02}, first_half}), Concat({Bytes{0x03}, second_half}), ack},
       {Frame(3, 1, 6, OP_ACK, {0x0A})}},
      {"text without a header while idle is not parsed",
       {Bytes{'A', 'T', '+', 'O', 'K', 0xAA}, ack},
       {Frame(2, 1, 6, OP_ACK, {0x0A})}},
      {"length 2 is rejected and the parser resynchronises in the same report",
       {Concat({Bytes{0xAA, 0x55, 0x02, 0x01}, ack})},
       {Frame(1, 1, 6, OP_ACK, {0x0A})}},
      {"length 61 is rejected",
       {Concat({Bytes{0xAA, 0x55, 61, 0x01, 0x02}, ack})},
       {Frame(1, 1, 6, OP_ACK, {0x0A})}},
      {"a length byte of 0xAA restarts the frame",
       {Concat({Bytes{0xAA, 0x55}, ack})},
       {Frame(1, 1, 6, OP_ACK, {0x0A})}},
      {"0xAA 0xAA 0x55 starts at the second 0xAA",
       {Concat({Bytes{0xAA}, ack})},
       {Frame(1, 1, 6, OP_ACK, {0x0A})}},
      {"a corrupted frame is lost alone", {corrupt, ack}, {Frame(2, 1, 6, OP_ACK, {0x0A})}},
      {"a duplicated report yields the frame twice",
       {ack, ack},
       {Frame(1, 1, 6, OP_ACK, {0x0A}), Frame(2, 1, 6, OP_ACK, {0x0A})}},
  };
  for (const Case& c : cases) {
    ReportParser parser;
    EXPECT_EQ(Parse(parser, c.reports), c.expected) << c.name;
  }
}

// Six of the 11 bytes arrive, so the parser takes five from the first acknowledgement, the last of
// them as the checksum. The remaining three have no header and are skipped, and the second
// acknowledgement parses as report 3.
TEST(ReportParser, a_truncated_frame_costs_only_itself) {
  // The truncated frame swallows the start of the next report as its own bytes
  // and fails its checksum; the frame after that parses again.
  const Bytes value = WireFrame(3, 10, OP_UPDATE, {1, 2, 3, 4});
  const Bytes ack = WireFrame(1, 6, OP_ACK, {0x0A});
  ReportParser parser;
  const auto yielded = Parse(parser, {Bytes(value.begin(), value.begin() + 6), ack, ack});
  ASSERT_EQ(yielded.size(), 1u);
  EXPECT_EQ(yielded[0], Frame(3, 1, 6, OP_ACK, {0x0A}));
  EXPECT_FALSE(parser.InsideFrame());
}

TEST(ReportParser, invalid_length_and_mismatched_report_id_are_logged) {
  std::vector<std::string> lines;
  const auto previous = SetDeviceLogSink([&](std::string_view line) { lines.emplace_back(line); });
  const Bytes value = WireFrame(3, 10, OP_UPDATE, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ReportParser parser;
  // The empty callback is enough because none of these three reports completes a frame.
  parser.ProcessReport(Bytes{0xAA, 0x55, 61}, 1, {});
  parser.ProcessReport(Concat({Bytes{0x02}, Bytes(value.begin(), value.begin() + 8)}), 2, {});
  EXPECT_EQ(
      parser.ProcessReport(Concat({Bytes{0x05}, Bytes(value.begin() + 8, value.end())}), 3, {}),
      ReportParser::Outcome::kMismatchedReportId);
  // Restored before the ASSERT below, which leaves the function on failure. The sink refers to the
  // local lines and must not outlive it.
  SetDeviceLogSink(previous);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "packet_receive reject invalid length=0x3d\n");
  EXPECT_EQ(lines[1], "drop HID continuation with mismatched report id=0x05 expected=0x02\n");
}

}  // namespace
}  // namespace velmox::device
