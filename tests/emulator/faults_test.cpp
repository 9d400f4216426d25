// Each fault knob of the emulated amplifier does what it says, and bad
// frames are refused the way the unit would: ignored, never a crash.
#include <gtest/gtest.h>

#include <cstdio>

#include "emulator/virtual_amplifier.h"
#include "wire_bytes.h"

namespace velmox::emulator {
namespace {

using platform::Millis;
using testing::Host;
using testing::Wire;
using Replies = std::vector<std::string>;

// A new unit answers it with the source it starts on, 0x56 (high level).
const char* kSourceRead = "01 01 66";
// Group, command, operation and payload of a volume value frame. It differs from the source answer
// in its command, so the tests can see which of the two came first.
const Frame kVolumeReport{1, 2, 0xDD, {0x07}};

// A rule applies to the requests whose group and command it matches. The source answer's right
// checksum is C7; the bad one is its complement, 38. The bad length is 3D (61) in place of 04,
// with C7 left as it was. `duplicates` counts extra copies, so 1 gives two frames.
TEST(AmplifierFaults, ChangeTheAnswerAsTheyName) {
  struct Case {
    const char* name;
    FaultRule rule;
    const char* request;
    Replies replies;
  } cases[] = {
      {"silence", {.match = {1, 1}, .silence = true}, kSourceRead, {}},
      {"not ready",
       {.match = {3, 0x90}, .ack_status = kAckNotReady},
       "03 90 BB",
       {Wire("03 90 EE 60")}},
      {"refused",
       {.match = {1, 2}, .ack_status = kAckRefused},
       "01 02 BB 05",
       {Wire("01 02 EE 01")}},
      {"duplicate",
       {.match = {1, 1}, .duplicates = 1},
       kSourceRead,
       {Wire("01 01 DD 56"), Wire("01 01 DD 56")}},
      {"unsolicited frame first",
       {.match = {1, 1}, .before = {kVolumeReport}},
       kSourceRead,
       {Wire("01 02 DD 07"), Wire("01 01 DD 56")}},
      {"bad checksum",
       {.match = {1, 1}, .bad_checksum = true},
       kSourceRead,
       {"AA 55 04 01 01 DD 56 38"}},
      {"bad length",
       {.match = {1, 1}, .bad_length = true},
       kSourceRead,
       {"AA 55 3D 01 01 DD 56 C7"}},
      {"rule for another command",
       {.match = {1, 2}, .silence = true},
       kSourceRead,
       {Wire("01 01 DD 56")}},
  };
  for (const auto& c : cases) {
    VirtualAmplifier unit;
    unit.AddFault(c.rule);
    Host host(unit);
    host.Send(c.request);
    EXPECT_EQ(host.Drain(), c.replies) << c.name;
  }
}

// Both requests go out before anything is read. The first uses up the rule, so exactly one answer
// must come back.
TEST(AmplifierFaults, RuleAppliesOnlyTheGivenNumberOfTimes) {
  VirtualAmplifier unit;
  unit.AddFault({.match = {1, 1}, .times = 1, .silence = true});
  Host host(unit);
  host.Send(kSourceRead);
  host.Send(kSourceRead);
  EXPECT_EQ(host.Drain(), Replies{Wire("01 01 DD 56")});
}

TEST(AmplifierFaults, DelayedAnswerArrivesLater) {
  platform::ManualClock clock;
  // Set before the unit is built and, as locals go in reverse order, lifted after it is destroyed.
  // On the manual clock a read's waiting moves the time forward, so the test takes no real 300 ms.
  platform::ScopedClockOverride use(clock);
  VirtualAmplifier unit;
  unit.AddFault({.match = {1, 1}, .delay = Millis{300}});
  Host host(unit);
  auto start = clock.Now();
  host.Send(kSourceRead);
  // This uses up 100 of the 300 ms. The next read may wait 1000 but gets the answer once the other
  // 200 have passed.
  EXPECT_TRUE(host.Read(Millis{100}).empty()) << "not there within 100 ms";
  EXPECT_EQ(testing::ToHex(testing::Trimmed(host.Read(Millis{1000}))), Wire("01 01 DD 56"));
  EXPECT_GE(clock.Now() - start, Millis{300});
}

// Both frames are 01 01 DD, and nothing in them says which request they belong to. A host that
// takes the first as its answer gets 05, not the current 56.
TEST(AmplifierFaults, StaleReplyQueuedBeforeTheRequestComesFirst) {
  VirtualAmplifier unit;
  Host host(unit);
  unit.SendReport({1, 1, 0xDD, {0x05}});  // an answer nobody asked for yet
  host.Send(kSourceRead);
  EXPECT_EQ(host.Drain(), (Replies{Wire("01 01 DD 05"), Wire("01 01 DD 56")}));
}

// A busy link: while the unit's reports are held, the host reads none, the
// unit still takes what it is sent, and once let go every report comes in
// the order the unit sent it.
TEST(AmplifierFaults, HeldReportsComeInOrderOnceLetGo) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  VirtualAmplifier unit;
  Host host(unit);
  unit.HoldReports(true);
  unit.SendReport(kVolumeReport);
  host.Send("01 01 BB 53");  // the source switched to Bluetooth, answered behind it
  EXPECT_TRUE(host.Read(Millis{200}).empty()) << "nothing is read while held";
  // Holding stops the reports, not the requests: the write is already stored while its
  // acknowledgement still waits.
  unit.WithState([](AmplifierState& s) {
    EXPECT_EQ(s.values.Get(ValueKey{1, 1}, 0), 0x53) << "the unit took the write";
  });
  unit.HoldReports(false);
  EXPECT_EQ(host.Drain(), (Replies{Wire("01 02 DD 07"), Wire("01 01 EE 0A")}));
}

// The checksum starts at the length, so a second sync byte of 88 leaves C7 unchanged. With a split
// at 4, the answer AA 55 04 01 01 DD 56 C7 is cut in half: four bytes end the report that carries
// the volume frame, and the other four make up the next report.
TEST(AmplifierFaults, ReportFormatKnobs) {
  struct Case {
    const char* name;
    ReportFormat format;
    Replies reports;
  } cases[] = {
      {"0x88 sync", {.sync2 = kSync2Alternate}, {"AA 88 04 01 01 DD 56 C7"}},
      {"report id prefix", {.report_id = 3}, {"03 AA 55 04 01 01 DD 56 C7"}},
      {"split frame",
       {.split_at = 4},
       {Wire("01 02 DD 07"), "01 DD 56 C7"}},  // the answer's head closes the first report
      {"two frames in one report",
       {.pack_frames = true},
       {Wire("01 02 DD 07") + " " + Wire("01 01 DD 56")}},
  };
  for (const auto& c : cases) {
    VirtualAmplifier unit;
    unit.SetReportFormat(c.format);
    // Packing and splitting take two frames in a row to show, so the volume report is sent ahead
    // of the answer.
    if (c.format.pack_frames || c.format.split_at > 0)
      unit.AddFault({.match = {1, 1}, .before = {kVolumeReport}});
    Host host(unit);
    host.Send(kSourceRead);
    EXPECT_EQ(host.Drain(), c.reports) << c.name;
  }
}

// The first request is accepted and its answer left unread. Unplugging discards that answer as
// well: the later read fails instead of delivering it.
TEST(AmplifierFaults, VanishingUnitFailsWritesAndReads) {
  VirtualAmplifier unit;
  unit.AddFault({.match = {1, 6}, .vanish = true});
  Host host(unit);
  EXPECT_EQ(host.Send(kSourceRead), 65);
  EXPECT_EQ(host.Send("01 06 BB 00 00 00 00 00 64 01 00 00 12 00"), -1)
      << "the unit drops off while the request arrives";
  EXPECT_EQ(host.Read(), std::vector<std::uint8_t>{0xFF}) << "reads fail (-1)";
  EXPECT_EQ(host.Send(kSourceRead), -1);
  EXPECT_FALSE(host.port().IsOpen());
  EXPECT_FALSE(unit.IsAttached());
  EXPECT_EQ(unit.Open(), nullptr) << "the node is gone";
}

TEST(AmplifierFaults, ScriptedVanishLetsEarlierRequestsThrough) {
  VirtualAmplifier unit;
  // `after` is the number of matching requests let through before the rule takes effect.
  unit.AddFault({.match = {1, 1}, .vanish = true, .after = 2});
  Host host(unit);
  EXPECT_EQ(host.Send(kSourceRead), 65);
  EXPECT_EQ(host.Send(kSourceRead), 65);
  // Drained before the third request, because answers still unread would be lost with the unit.
  EXPECT_EQ(host.Drain().size(), 2u) << "the first two requests are answered";
  EXPECT_EQ(host.Send(kSourceRead), -1) << "the third one meets an unplugged unit";
  EXPECT_FALSE(unit.IsAttached());
}

// Nothing is read while the reports pile up, so a queue with a bound below 300 would show here as
// a smaller count.
TEST(AmplifierFaults, FloodQueuesEveryReport) {
  VirtualAmplifier unit;
  Host host(unit);
  unit.Flood(300, kVolumeReport);
  EXPECT_EQ(host.Drain().size(), 300u);
}

// The assertion stops at the first empty read and prints how far the loop came. Clearing the
// report must end the stream at once, with none left over for the last read.
TEST(AmplifierFaults, EndlessReportsNeverRunDry) {
  VirtualAmplifier unit;
  Host host(unit);
  unit.SetEndlessReports(kVolumeReport);
  for (int i = 0; i < 2000; ++i) ASSERT_FALSE(host.Read().empty()) << i;
  unit.SetEndlessReports(std::nullopt);
  EXPECT_TRUE(host.Read().empty());
}

// At one report per millisecond, n reports span at least n - 1 ms, as the first need not wait for
// another: 19 for the 20 read, 9 for the 10 written.
TEST(AmplifierFaults, RealisticTimingSendsOneReportPerMillisecond) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  VirtualAmplifier unit;
  unit.SetRealisticTiming(true);
  Host host(unit);
  auto start = clock.Now();
  unit.Flood(20, kVolumeReport);
  int got = 0;
  while (!host.Read(Millis{50}).empty()) ++got;
  EXPECT_EQ(got, 20);
  EXPECT_GE(clock.Now() - start, Millis{19}) << "20 reports take 20 ms on the IN endpoint";

  auto before_writes = clock.Now();
  // A ping gets no answer, so no replies mix with the writes being timed.
  for (int i = 0; i < 10; ++i) host.Send("03 93 BB");
  EXPECT_GE(clock.Now() - before_writes, Millis{9}) << "one OUT report per millisecond";
}

TEST(AmplifierFaults, BadFramesAreIgnoredAndRecorded) {
  std::vector<std::vector<std::uint8_t>> reports = {
      {},
      testing::Hex("01 AA 55 03 01 01 66 95"),        // report id the unit has not
      testing::OutputReport("AA 55 03 01 01 66 96"),  // checksum
      testing::OutputReport("AA 55 02 01 01 66"),     // length too small
      testing::OutputReport("AA 55 FF 01 01 66"),     // length too large
      testing::OutputReport("55 AA 03 01 01 66 95"),  // no sync
      std::vector<std::uint8_t>(65, 0xFF),            // noise
      std::vector<std::uint8_t>(65, 0x00),            // zeros
  };
  VirtualAmplifier unit;
  Host host(unit);
  // Written through the port itself, because Send builds a proper frame around what it is given.
  // Refusals are kept in the order written: index 2 below is the third entry, with checksum 96
  // where 95 is right, so new entries belong after it.
  for (const auto& report : reports) host.port().Write(report);
  EXPECT_TRUE(host.Drain().empty()) << "the unit answers nothing it cannot read";
  EXPECT_EQ(unit.Recorder().Refused().size(), reports.size());
  EXPECT_EQ(unit.Recorder().Refused()[2].refusal, "bad checksum");
  // A good request after the bad ones shows that no half-read frame is left over to swallow it.
  host.Send(kSourceRead);
  EXPECT_EQ(host.Drain(), Replies{Wire("01 01 DD 56")}) << "and still works afterwards";
}

// Six groups, 256 commands, four operations and two payload sizes make 12288 frames, less the 16
// skipped. DD and EE are operations the unit itself sends, so it must also cope with receiving
// them.
TEST(AmplifierFaults, UnknownAndShortCommandsNeverCrash) {
  VirtualAmplifier unit;
  Host host(unit);
  // Every group, command and operation with an empty and a short payload.
  for (int group : {1, 2, 3, 4, 7, 9}) {
    for (int command = 0; command < 256; ++command) {
      // These two restart the unit, which would disturb the one handle all the other frames go
      // through.
      if (group == 3 && (command == 0x8F || command == 0x90)) continue;  // reboot, reset
      for (const char* op : {"BB", "66", "DD", "EE"}) {
        char body[32];
        std::snprintf(body, sizeof body, "%02X %02X %s", group, command, op);
        host.Send(body);
        host.Send(std::string(body) + " 01");
      }
    }
  }
  host.Drain();
  EXPECT_TRUE(unit.IsAttached());
}

// Received frames are recorded as written, with report id 00 in front and padding behind, hence
// Trimmed; the sent frame has neither. The ping adds one entry and no reply, which makes three.
TEST(AmplifierRecorder, KeepsEveryFrameBothWays) {
  VirtualAmplifier unit;
  Host host(unit);
  host.Send("03 08 BB 00 00 00 00 00");
  host.Send("03 93 BB");
  auto all = unit.Recorder().All();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].direction, Direction::kReceived);
  EXPECT_EQ(testing::ToHex(testing::Trimmed(all[0].bytes)),
            "00 " + Wire("03 08 BB 00 00 00 00 00"));
  EXPECT_EQ(all[1].direction, Direction::kSent);
  EXPECT_EQ(testing::ToHex(all[1].bytes), "AA 55 08 03 08 DD F1 59 01 2F 01 95");
  EXPECT_EQ(all[2].frame, (Frame{3, 0x93, 0xBB, {}}));
  EXPECT_EQ(unit.Recorder().Received().size(), 2u);
  EXPECT_EQ(unit.Recorder().Sent().size(), 1u);
}

// Three frames pass: the ping, the source read and its answer. The limit counts both directions
// together, so at 2 the oldest, the ping, is dropped.
TEST(AmplifierRecorder, KeepsTheNewestFramesWhenLimited) {
  VirtualAmplifier unit;
  unit.Recorder().SetLimit(2);
  Host host(unit);
  host.Send("03 93 BB");
  host.Send("01 01 66");
  auto all = unit.Recorder().All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].frame, (Frame{1, 1, 0x66, {}}));
  EXPECT_EQ(all[1].direction, Direction::kSent);
}

}  // namespace
}  // namespace velmox::emulator
