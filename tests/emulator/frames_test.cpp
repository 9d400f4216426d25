// Frame encoding, host-report checks and report packing of the emulated unit.
#include "emulator/frames.h"

#include <gtest/gtest.h>

#include "wire_bytes.h"

namespace velmox::emulator {
namespace {

using testing::Hex;
using testing::OutputReport;
using testing::ToHex;

// Byte strings written out in full, checksums included, hold the encoder, the host-report parser
// and the report packer to the wire layout. Encoding and parsing deal with one frame at a time,
// while packing takes frames that are already encoded and lays them into input reports. Bytes are
// compared as hex text, so a failure prints both sides readably. The tests share no state and can
// run in any order.
TEST(EmulatorFrames, EncodesTheWorkedFramesWithTheirChecksums) {
  struct Case {
    Frame frame;
    const char* bytes;
  } cases[] = {
      {{3, 8, 0xDD, {0xF1, 0x59, 0x01, 0x2F, 0x01}}, "AA 55 08 03 08 DD F1 59 01 2F 01 95"},
      {{3, 8, 0xDD, {0xF2, 0, 0, 0, 0}}, "AA 55 08 03 08 DD F2 00 00 00 00 1E"},
      {{1, 6, 0xEE, {0x0A}}, "AA 55 04 01 06 EE 0A FD"},
      {{2, 8, 0xEE, {0x0A, 0x03}}, "AA 55 05 02 08 EE 0A 03 F6"},
      {{3, 0x90, 0xEE, {0x0A}}, "AA 55 04 03 90 EE 0A 71"},
      {{1, 1, 0xDD, {0x03}}, "AA 55 04 01 01 DD 03 1A"},
      {{2, 15, 0xDD, {0x02, 0x05}}, "AA 55 05 02 0F DD 02 05 06"},
      {{3, 0x93, 0xBB, {}}, "AA 55 03 03 93 BB AC"},
  };
  for (const Case& c : cases) {
    // For the third row the sum is 04+01+06+EE+0A = 0x103; its low byte 03 negated gives FD. L
    // counts group, command, op and payload, so an empty payload still gives 03.
    EXPECT_EQ(ToHex(EncodeFrame(c.frame)), c.bytes) << "the checksum is the two's complement "
                                                       "of the sum from L to the payload";
  }
}

TEST(EmulatorFrames, AlternateSyncByteIsNotSummed) {
  // With 88 in place of 55 the checksum stays 1A, because 04+01+01+DD+03 = E6 leaves both sync
  // bytes out.
  EXPECT_EQ(ToHex(EncodeFrame({1, 1, 0xDD, {0x03}}, kSync2Alternate)), "AA 88 04 01 01 DD 03 1A");
}

TEST(EmulatorFrames, ParsesAHostReport) {
  HostFrame parsed = ParseHostReport(OutputReport("AA 55 04 03 1F BB 00 1F"));
  ASSERT_EQ(parsed.error, ReportError::kNone);
  EXPECT_EQ(parsed.frame, (Frame{3, 0x1F, 0xBB, {0x00}}));
  // Only the eight frame bytes are kept: the leading report id and the zero padding are gone.
  EXPECT_EQ(ToHex(parsed.bytes), "AA 55 04 03 1F BB 00 1F");
}

TEST(EmulatorFrames, RefusesMalformedHostReports) {
  std::vector<std::uint8_t> too_long = OutputReport("AA 55 03 03 93 BB AC");
  // OutputReport fills exactly 65 bytes, so one more byte makes the report too long although its
  // frame is correct.
  too_long.push_back(0);
  // The rows go from the outer layer inwards: size, report id, sync, length, checksum. Length 02
  // cannot hold group, command and op, and 3D (61) is one above the largest length, 60. The last
  // row changes a payload byte but keeps the checksum that fitted 00.
  struct Case {
    std::vector<std::uint8_t> report;
    ReportError error;
  } cases[] = {
      {{}, ReportError::kEmpty},
      {too_long, ReportError::kTooLong},
      {Hex("01 AA 55 03 03 93 BB AC"), ReportError::kReportId},
      {OutputReport("AA 88 03 03 93 BB AC"), ReportError::kNoSync},
      {OutputReport("55 AA 03 03 93 BB AC"), ReportError::kNoSync},
      {OutputReport("AA 55 02 03 93 BB"), ReportError::kBadLength},
      {OutputReport("AA 55 3D 03 93 BB"), ReportError::kBadLength},
      {OutputReport("AA 55 03 03 93 BB AD"), ReportError::kBadChecksum},
      {OutputReport("AA 55 04 03 1F BB 01 1F"), ReportError::kBadChecksum},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHostReport(c.report).error, c.error) << ToHex(c.report);
  }
}

TEST(EmulatorFrames, AShortReportIsTakenAsZeroPadded) {
  // Eight bytes instead of 65 are enough, since the frame is complete at its checksum.
  EXPECT_EQ(ParseHostReport(Hex("00 AA 55 03 03 93 BB AC")).error, ReportError::kNone);
}

TEST(EmulatorFrames, OneFramePerReportByDefault) {
  auto reports = PackReports({Hex("AA 55 04 01 01 DD 03 1A"), Hex("AA 55 03 03 93 BB AC")}, {});
  ASSERT_EQ(reports.size(), 2u);
  // The default format adds no report id, so the size is exactly kInputReportSize.
  EXPECT_EQ(reports[0].size(), kInputReportSize);
  EXPECT_EQ(ToHex(testing::Trimmed(reports[1])), "AA 55 03 03 93 BB AC");
}

TEST(EmulatorFrames, PacksSplitsAndPrefixesReports) {
  const auto a = Hex("AA 55 04 01 01 DD 03 1A");
  const auto b = Hex("AA 55 05 02 0F DD 02 05 06");

  ReportFormat packed;
  packed.pack_frames = true;
  auto one = PackReports({a, b}, packed);
  ASSERT_EQ(one.size(), 1u) << "two frames travel in one report";
  EXPECT_EQ(ToHex(testing::Trimmed(one[0])), "AA 55 04 01 01 DD 03 1A AA 55 05 02 0F DD 02 05 06");

  // A frame after another one closes the full report with its first three
  // bytes; idle zeros fill the gap, the rest of the frame opens the next.
  const std::string gap = [] {
    std::string zeros;
    // Frame a takes 8 bytes and the head of b takes 3, leaving 64 - 8 - 3 = 53 zeros. Each one
    // brings its own leading space so that the text can be appended to a frame's hex.
    for (int i = 0; i < 64 - 8 - 3; ++i) zeros += " 00";
    return zeros;
  }();
  ReportFormat split;
  // Frame b has 9 bytes: 3 close the first report and the other 6 open the second.
  split.split_at = 3;
  auto two = PackReports({a, b}, split);
  ASSERT_EQ(two.size(), 2u) << "the second frame continues in the next report";
  EXPECT_EQ(two[0].size(), kInputReportSize);
  EXPECT_EQ(ToHex(two[0]), "AA 55 04 01 01 DD 03 1A" + gap + " AA 55 05");
  EXPECT_EQ(ToHex(testing::Trimmed(two[1])), "02 0F DD 02 05 06");
  EXPECT_EQ(PackReports({a}, split).size(), 1u) << "a frame opening a report always fits it";

  ReportFormat with_id = split;
  // The id comes on top of the 64 bytes, so the gap stays at 53 zeros and each report grows to 65.
  with_id.report_id = 0x02;
  auto ids = PackReports({a, b}, with_id);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].size(), kInputReportSize + 1);
  EXPECT_EQ(ToHex(ids[0]), "02 AA 55 04 01 01 DD 03 1A" + gap + " AA 55 05");
  EXPECT_EQ(ToHex(testing::Trimmed(ids[1])), "02 02 0F DD 02 05 06")
      << "a continuation carries the same report id";
}

TEST(EmulatorFrames, PayloadIsCutAtWhatAFrameHolds) {
  // A length of at most 60 minus group, command and op leaves room for 57 payload bytes, so 13 of
  // these 70 are dropped. The length byte must describe the cut payload, not the one asked for.
  Frame big{1, 6, 0xDD, std::vector<std::uint8_t>(70, 1)};
  auto bytes = EncodeFrame(big);
  EXPECT_EQ(bytes.size(), 64u);
  EXPECT_EQ(bytes[2], kMaxLength);
}

}  // namespace
}  // namespace velmox::emulator
