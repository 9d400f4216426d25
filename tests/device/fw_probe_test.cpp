/*
 * Checks the probe that asks a unit for its firmware model: it opens the path, throws away pending
 * reports, sends one handshake and waits for a reply in application mode. Most tests run
 * ProbeFwModelId against the fixture's fake unit and measure its waiting on a manual clock. The
 * last one feeds the reply parser byte by byte, without a device. A failed probe leaves -1 as the
 * model.
 */
#include "device/fw_probe.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/device/link_test_support.h"

namespace velmox::device {
namespace {

using testing::Bytes;
using testing::LinkTest;
using testing::WireFrame;

TEST_F(LinkTest, probe_reads_the_model_of_a_unit_in_application_mode) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  unit->SetResponder(testing::ApplicationResponder(kModeApplication, 42));
  // A reply left over from before the probe must not count as its answer.
  unit->Push(WireFrame(group::MCU, MCU_HANDSHAKE, OP_UPDATE, {kModeApplication, 99, 1, 0, 0}));
  // The leftover reply names model 99 and the live one 42, so the result shows which of the two
  // was taken.
  std::int32_t fw = 0;
  EXPECT_TRUE(ProbeFwModelId(unit->info().path, 0x0A0B0C0D, fw, nullptr, 0, &backend));
  EXPECT_EQ(fw, 42);
  EXPECT_TRUE(Logged("ProbeFwModelId: drained 1 pending HID reports path=/dev/hidraw1\n"));
  // The value 0x0A0B0C0D must go out as 10, 11, 12, 13, highest byte first, followed by a 0. The
  // whole report is compared, zero padding included.
  const auto request = unit->Written().at(0);
  const auto expected =
      BuildOutputReport(group::MCU, MCU_HANDSHAKE, OP_SET, Bytes{10, 11, 12, 13, 0});
  EXPECT_EQ(request, Bytes(expected->begin(), expected->end()));
}

TEST_F(LinkTest, probe_gets_no_model_from_a_unit_outside_application_mode) {
  for (const std::uint8_t mode : {kModeLoader, kModePasswordRequired}) {
    platform::ManualClock clock;
    platform::ScopedClockOverride use(clock);
    unit->SetResponder(testing::ApplicationResponder(mode, 42));
    // Starts at 0 so that the -1 checked below must have been written by the probe.
    std::int32_t fw = 0;
    const auto start = clock.Now();
    EXPECT_FALSE(ProbeFwModelId(unit->info().path, 0, fw, nullptr, 0, &backend)) << int(mode);
    EXPECT_EQ(fw, -1);
    // A reply in another mode does not end the probe early; it goes on listening until the time is
    // up.
    EXPECT_GE(clock.Now() - start, Millis(2500)) << "it waits the whole window";
  }
  EXPECT_TRUE(Logged("ProbeFwModelId: timeout or no handshake path=/dev/hidraw1\n"));
}

TEST_F(LinkTest, probe_stops_within_one_read_when_its_generation_moves) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  // The probe is given the number 5 and compares it with this counter; once they differ, a newer
  // probe has taken over.
  std::atomic<std::int32_t> generation{5};
  // The generation moves once the request is out (a newer probe started).
  unit->SetResponder([&](const Bytes&) -> std::vector<Bytes> {
    generation.store(6);
    return {};
  });
  std::int32_t fw = 0;
  const auto start = clock.Now();
  EXPECT_FALSE(ProbeFwModelId(unit->info().path, 0, fw, &generation, 5, &backend));
  // Far below the 2500 ms window, so the end came from the changed generation and not from the
  // timeout.
  EXPECT_LE(clock.Now() - start, Millis(50));
  EXPECT_EQ(fw, -1);
  // The counter already stands at 6 here, so this call must give up before it writes.
  EXPECT_FALSE(ProbeFwModelId(unit->info().path, 0, fw, &generation, 5, &backend));
  EXPECT_EQ(unit->write_attempts(), 1) << "a probe cancelled before it starts sends nothing";
}

TEST_F(LinkTest, probe_of_a_missing_path_fails_and_says_so) {
  std::int32_t fw = 0;
  EXPECT_FALSE(ProbeFwModelId("/dev/hidraw8", 0, fw, nullptr, 0, &backend));
  EXPECT_EQ(fw, -1);
  EXPECT_TRUE(Logged("ProbeFwModelId: unable to open /dev/hidraw8\n"));
  EXPECT_FALSE(ProbeFwModelId("", 0, fw, nullptr, 0, &backend));
}

TEST(ProbeParser, accepts_only_whole_application_mode_handshake_replies) {
  struct Case {
    const char* name;
    Bytes stream;
    std::int32_t expected;  // -1: no reply
  };
  const Bytes reply =
      WireFrame(group::MCU, MCU_HANDSHAKE, OP_UPDATE, {kModeApplication, 12, 1, 0, 1});
  // Changes the second header byte only. The checksum covers the bytes from L onwards and stays
  // correct, so the header alone can be the cause of the refusal.
  Bytes alt_sync = reply;
  alt_sync[1] = 0x88;
  Bytes corrupt = reply;
  corrupt.back() ^= 1;
  // The junk row holds a lone 0xAA followed by 7, a false start after which the parser must find
  // the real header. The short body has three bytes and a correct checksum, so it is refused for
  // its length.
  const Case cases[] = {
      {"application reply", reply, 12},
      {"junk before the header", testing::Concat({Bytes{1, 2, 0xAA, 7}, reply}), 12},
      {"0x88 is not a probe header", alt_sync, -1},
      {"bad checksum", corrupt, -1},
      {"loader reply", WireFrame(group::MCU, MCU_HANDSHAKE, OP_UPDATE, {kModeLoader, 12, 1, 0, 1}),
       -1},
      {"body too short", WireFrame(group::MCU, MCU_HANDSHAKE, OP_UPDATE, {kModeApplication, 12, 1}),
       -1},
      {"another group",
       WireFrame(group::DSP, MCU_HANDSHAKE, OP_UPDATE, {kModeApplication, 12, 1, 0}), -1},
  };
  for (const Case& c : cases) {
    // The parser keeps its position between bytes, so each case needs a new one.
    ProbeParser parser;
    std::int32_t fw = -1;
    bool found = false;
    // Once a reply is found the short circuit stops the feeding, so later bytes cannot change fw.
    for (std::uint8_t b : c.stream) found = found || FeedProbeFrameByte(b, parser, fw);
    EXPECT_EQ(found ? fw : -1, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velmox::device
