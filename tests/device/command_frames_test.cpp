// Command methods end to end to the HID write: the exact output report each
// call puts on the wire (report id, sync bytes, L, group, command, op,
// payload, checksum, zero padding to 65 bytes).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "device/device_protocol.h"
#include "tests/device/link_test_support.h"

namespace velmox::device {
namespace {

using testing::LinkTest;

// Runs command methods on one connected link and compares the report that reaches the fake unit
// with a hex string. The link is connected first, then given its model parameters, and the table's
// calls follow in order on that same link. Each call must add a single report. The string covers
// the bytes up to and including the checksum, its length decides how many bytes are compared as
// text, and the remaining bytes must be zero.
std::string Hex(const testing::Bytes& bytes) {
  std::string out;
  // Two hex digits, a space and the terminating null fill these four bytes exactly, so a longer
  // format needs a bigger buffer.
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  // Drops the space after the last byte; the check is needed because pop_back on an empty string
  // is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

TEST_F(LinkTest, command_methods_write_these_exact_reports) {
  struct Case {
    const char* what;
    std::function<void(DeviceProtocol&)> call;
    const char* report;  // up to the checksum; the rest of the 65 bytes is zero
  };
  // L counts group, command, op and payload, and the checksum brings the sum from L onwards to
  // zero modulo 256. The valid scenes read has no payload, so L is 3; 03 + 02 + 0F + 66 is 7A, and
  // 100 - 7A gives the checksum 86.
  const std::vector<Case> cases = {
      {"EQ band with extended Q",
       [](auto& l) { l.EQ_Ctrl(0, 0, 2, 5, 1000, 4.25f, -3.5f, 1, true); },
       "00 AA 55 0E 01 06 BB 00 00 02 05 03 E8 04 00 FA 2E 05 0D"},
      {"EQ band, Q 28.852 and +13.5 dB",
       [](auto& l) { l.EQ_Ctrl(1, 0, 0, 30, 20000, 28.852f, 13.5f, 0, true); },
       "00 AA 55 0E 01 06 BB 01 00 00 1E 4E 20 1C 03 54 1F 05 0C"},
      {"high-pass filter", [](auto& l) { l.Filter_Ctrl(0, 0, 1, 2, 80, 4, 3, true); },
       "00 AA 55 0B 01 05 BB 00 00 01 02 03 00 50 04 DA"},
      {"delay 0.7 ms",
       [](auto& l) {
         const float d[] = {0.7f};
         l.Delay_Ctrl(0, 0, 0, 0, d, true);
       },
       "00 AA 55 0A 01 07 BB 00 00 00 00 00 02 BC 75"},
      {"compressor",
       [](auto& l) {
         const std::uint8_t bypass = 0;
         const float threshold = -12.5f, ratio = 4.5f, knee = 1.5f;
         const std::int32_t attack = 300, release = 1000;
         l.Compressor_Ctrl(0, 0, 3, bypass, threshold, ratio, attack, release, knee, true);
       },
       "00 AA 55 11 01 3E BB 00 00 03 00 57 05 04 05 01 05 01 2C 03 E8 6F"},
      {"DSP memory write", [](auto& l) { l.Set_MemData(4660, 258, true); },
       "00 AA 55 0B 01 42 BB 34 12 00 00 02 01 00 00 AE"},
      {"calibration start", [](auto& l) { l.IRC_Ctrl(1, 5, 3, true); },
       "00 AA 55 07 01 13 BB 01 00 05 03 21"},
      {"noise gate gain 60", [](auto& l) { l.Noise_Gate_Drc_Gain_Ctrl(0, 0, 60, true); },
       "00 AA 55 05 01 4F BB 00 30 C0"},
      {"A2B subtype", [](auto& l) { l.A2B_Ctrl_Select(3, true); },
       "00 AA 55 08 01 52 BB 01 03 00 00 00 E6"},
      {"main volume 12.5", [](auto& l) { l.Main_Volume_Ctrl(12.5f, true); },
       "00 AA 55 04 01 02 BB 0D 31"},
      {"links cleared", [](auto& l) { l.CH_Link_Ctrl(0, 0, {}, true); },
       "00 AA 55 06 01 0E BB 00 00 00 30"},
      {"bridge 256 and 1",
       [](auto& l) {
         const std::int32_t v[] = {256, 1};
         l.Output_Bridge_Ctrl(0, 0, v, true);
       },
       "00 AA 55 08 01 4C BB 00 00 02 00 01 ED"},
      {"power-off delay 1500 ms", [](auto& l) { l.Set_Power_Off_Time(1500, true); },
       "00 AA 55 05 03 91 BB 05 DC CB"},
      {"EQ read of six bands", [](auto& l) { l.Get_EQ(0, 0, 3, 0, 5); },
       "00 AA 55 08 01 06 66 00 00 03 00 05 83"},
      {"valid scenes read", [](auto& l) { l.GetSceneValid(); }, "00 AA 55 03 02 0F 66 86"},
  };
  auto link = NewLink();
  unit->SetResponder(testing::ApplicationResponder());
  Connect(*link);
  CommandModelParams params;
  params.output_channels = 8;
  params.mixer_inputs = 6;
  params.extended_q = true;
  link->SetCommandModelParams(params);
  for (const auto& c : cases) {
    // Connecting and the earlier cases have already written reports, so the count is taken just
    // before the call.
    const std::size_t before = unit->Written().size();
    c.call(*link);
    const auto written = unit->Written();
    ASSERT_EQ(written.size(), before + 1) << c.what;
    const testing::Bytes& report = written.back();
    ASSERT_EQ(report.size(), kOutputReportSize) << c.what;
    const std::string expected = c.report;
    // A text of n bytes has 3n - 1 characters, two digits each and a space between them. The
    // scenes read has 23 characters, so (23 + 1) / 3 gives 8 bytes to compare.
    const std::size_t n = (expected.size() + 1) / 3;
    EXPECT_EQ(Hex(testing::Bytes(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(n))),
              expected)
        << c.what;
    EXPECT_TRUE(std::all_of(report.begin() + static_cast<std::ptrdiff_t>(n), report.end(),
                            [](std::uint8_t b) { return b == 0; }))
        << c.what << ": padding";
  }
}

}  // namespace
}  // namespace velmox::device
