// The device link against the emulated amplifier and its fault knobs: the
// real protocol code end to end, asserted on the frames the unit received.
#include <gtest/gtest.h>

#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/frames.h"
#include "platform/clock.h"

namespace velmox::device {
namespace {

using emulator::FaultRule;
using emulator::Frame;

// Runs a DeviceProtocol against virtual amplifiers on an emulated bus, then checks the call's
// result and, in several tests, the frames recorded at the unit. The usual path is NewLink,
// Connect, a FaultRule armed on the unit, then the request under test; arming after Connect keeps
// the handshake out of the fault's reach. Tests that wait out a timeout put a manual clock in
// place before the link exists. Tests that change the report format build their own bus for each
// case, so neither format nor fault carries over.
constexpr std::uint32_t kNoPassword = 0;

class EmulatedLinkTest : public ::testing::Test {
 protected:
  // On the heap, for ThreadSanitizer (see link_test_support.h).
  std::unique_ptr<DeviceProtocol> NewLink() { return std::make_unique<DeviceProtocol>(backend); }

  // Opens and handshakes into application mode.
  void Connect(DeviceProtocol& link) {
    // The path is looked up at the moment of opening because plugging a unit in again gives it a
    // new one. A failed ASSERT below returns from Connect only, not from the calling test.
    link.OpenUSBHIDDevice(bus.PathOf(unit));
    ASSERT_TRUE(link.IsDeviceOpen());
    ASSERT_TRUE(link.HandshakeConnect(kNoPassword));
    ASSERT_TRUE(link.IsApplicationModeConfirmed());
  }

  // Frames of one group and command the unit received, in order.
  std::vector<Frame> Received(std::uint8_t group, std::uint8_t command) {
    // Built afresh from the recorder on each call, so a test can call it in a loop to wait for
    // frames still on their way.
    std::vector<Frame> out;
    for (const Frame& f : unit.Recorder().Received()) {
      if (f.group == group && f.command == command) out.push_back(f);
    }
    return out;
  }

  // Sets group, command and op and leaves the other fields at their defaults; callers narrow the
  // match further, for example by first_payload_byte.
  static ReplyMatch Match(std::uint8_t group, std::uint8_t command, std::uint8_t op) {
    ReplyMatch match;
    match.group = group;
    match.command = command;
    match.op = op;
    return match;
  }

  // The order of these three members matters: the unit comes from the bus and the backend is built
  // on it, so the bus must be constructed first and destroyed last. Links are locals of the test
  // body and are gone before any of them.
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
};

TEST_F(EmulatedLinkTest, handshake_reports_the_units_identity) {
  auto link = NewLink();
  Connect(*link);
  const HandshakeState state = link->GetHandshakeState();
  EXPECT_EQ(state.model, unit.Config().model);
  EXPECT_EQ(state.version_major, unit.Config().firmware_major);
  EXPECT_EQ(state.version_minor, unit.Config().firmware_minor);
  EXPECT_TRUE(link->IsPasswordControlSupported());
  const auto handshakes = Received(group::MCU, MCU_HANDSHAKE);
  // Connect made the one handshake. The payload check below compares the whole vector, so a sixth
  // byte would fail it as much as a nonzero one.
  ASSERT_EQ(handshakes.size(), 1u);
  EXPECT_EQ(handshakes[0].payload, (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
}

TEST_F(EmulatedLinkTest, a_silent_unit_times_out_cleanly_and_the_next_request_works) {
  // Clock, override and link are declared in this order so that they go away in reverse: the link
  // is destroyed while the manual clock is still in force.
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  auto link = NewLink();
  Connect(*link);
  // With times = 1 the rule swallows the first volume request only, which leaves the second one to
  // be answered.
  unit.AddFault(FaultRule{.match = {.group = group::DSP}, .times = 1, .silence = true});
  const auto start = clock.Now();
  EXPECT_FALSE(
      link->SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, std::vector<std::uint8_t>{0, 0}));
  // The test does not move the manual clock itself, so the 10000 ms seen here were passed by the
  // link's own wait.
  EXPECT_GE(clock.Now() - start, Millis(10000));
  EXPECT_TRUE(
      link->SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, std::vector<std::uint8_t>{0, 0}));
  // Byte 4 of a reply is the command, after two sync bytes, the length and the group.
  EXPECT_EQ(link->reply_buffer()[4], DSP_VOLUME);
}

TEST_F(EmulatedLinkTest, an_acknowledgement_that_refuses_the_request_is_a_failure) {
  // A delete or a scene change the unit acknowledges with a status other
  // than "ready" did not happen, and the call says so.
  auto link = NewLink();
  Connect(*link);
  struct Case {
    const char* name;
    std::optional<std::uint8_t> status;  // nullopt: the unit's own answer
    bool ok;
  };
  // A status applies to both calls of a pass, the read and the delete, so the one flag ok serves
  // as the expected result of each.
  for (const Case& c : {Case{"refused", 0x01, false}, Case{"busy", ACK_NOT_READY, false},
                        Case{"ready", std::nullopt, true}}) {
    SCOPED_TRACE(c.name);
    // The status rule is set without a times limit because it has to cover two requests. It must
    // be removed here, or the "ready" case would still get the refusal of the case before.
    unit.ClearFaults();
    // Scene n is bit n - 1, so scene 4 is 1 << 3 = 0x008. Set on every pass, so a delete in one
    // case cannot leave the next without its scene.
    unit.WithState([](emulator::AmplifierState& s) { s.valid_mask = 0x008; });  // scene 4
    if (c.status) {
      unit.AddFault(FaultRule{.match = {.group = group::FLASH}, .ack_status = *c.status});
    }
    // Clearing the record limits the comparisons below to this pass. They expect exactly one frame
    // per call, so a refused request must not be sent again either.
    unit.Recorder().Clear();
    EXPECT_EQ(link->ReadScene(4, 0), c.ok);
    EXPECT_EQ(link->DeleteScene(4), c.ok);
    EXPECT_EQ(Received(group::FLASH, FLASH_SCENE_READ),
              (std::vector<Frame>{{group::FLASH, FLASH_SCENE_READ, OP_SET, {4, 0}}}));
    EXPECT_EQ(Received(group::FLASH, FLASH_SCENE_DELETE),
              (std::vector<Frame>{{group::FLASH, FLASH_SCENE_DELETE, OP_SET, {4}}}));
  }
  // A value frame in answer to a read is no refusal.
  EXPECT_TRUE(
      link->SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, std::vector<std::uint8_t>{0, 0}));
}

TEST_F(EmulatedLinkTest, unanswered_requests_in_a_row_are_counted_until_an_answer) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  auto link = NewLink();
  Connect(*link);
  // Three silent answers match the three passes of the loop; the fourth request, after it, is the
  // one that gets through.
  unit.AddFault(FaultRule{.match = {.group = group::DSP}, .times = 3, .silence = true});
  const std::vector<std::uint8_t> volume{0, 0};
  for (int n = 1; n <= 3; ++n) {
    EXPECT_FALSE(link->SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, volume));
    EXPECT_EQ(link->unanswered_in_a_row(), n);
  }
  // Only the two ends are fixed here: silent after three misses, no longer silent once one answer
  // has set the count back to 0.
  EXPECT_TRUE(link->UnitSilent());
  EXPECT_TRUE(link->SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, volume));
  EXPECT_EQ(link->unanswered_in_a_row(), 0);
  EXPECT_FALSE(link->UnitSilent());
}

TEST_F(EmulatedLinkTest, a_stale_reply_before_a_boundary_request_is_skipped) {
  auto link = NewLink();
  Connect(*link);
  // A late loader-mode answer already on its way when the handshake starts.
  unit.SendReport(Frame{group::MCU, MCU_HANDSHAKE, OP_UPDATE, {kModeLoader, 0, 0, 0, 0}});
  ASSERT_TRUE(link->HandshakeConnect(kNoPassword));
  // kModeLoader here would mean that the early report was taken as the answer to the new
  // handshake.
  EXPECT_EQ(link->GetHandshakeMode(), kModeApplication);
}

TEST_F(EmulatedLinkTest, broken_reports_cost_only_their_own_frame) {
  // 27 bytes each: three of them and the answer run over a 64-byte report.
  const Frame kMeter{group::DSP, DSP_OUTPUT_METER, OP_UPDATE, std::vector<std::uint8_t>(20, 0x41)};
  struct Case {
    const char* name;
    FaultRule fault;
    emulator::ReportFormat format;
  };
  // Each fault hits one DSP request. In the packed case three meter frames make 81 bytes, so the
  // third, from byte 54 to 81, crosses the 64-byte edge before the answer even starts. The last
  // case varies the format alone: its rule names no effect.
  const Case cases[] = {
      {"corrupted checksum",
       FaultRule{.match = {.group = group::DSP}, .times = 1, .bad_checksum = true},
       {}},
      {"invalid length byte",
       FaultRule{.match = {.group = group::DSP}, .times = 1, .bad_length = true},
       {}},
      {"answer sent twice",
       FaultRule{.match = {.group = group::DSP}, .times = 1, .duplicates = 1},
       {}},
      {"frames packed across reports with a report id",
       FaultRule{.match = {.group = group::DSP}, .times = 1, .before = {kMeter, kMeter, kMeter}},
       emulator::ReportFormat{.report_id = 0x02, .pack_frames = true}},
      {"0x88 as second sync byte", FaultRule{.match = {.group = 0x7F}},
       emulator::ReportFormat{.sync2 = 0x88}},
  };
  for (const Case& c : cases) {
    emulator::EmulatedBus own_bus;
    emulator::VirtualAmplifier& amp = own_bus.Add();
    emulator::EmulatorBackend own_backend(own_bus);
    auto link = std::make_unique<DeviceProtocol>(own_backend);
    link->OpenUSBHIDDevice(own_bus.PathOf(amp));
    ASSERT_TRUE(link->HandshakeConnect(kNoPassword)) << c.name;
    // Set after the first handshake, which therefore runs in the default format; the second
    // handshake at the end of the pass runs in the format of the case.
    amp.SetReportFormat(c.format);
    amp.AddFault(c.fault);
    // The faulty answer goes to a request that waits for nothing in
    // particular; the boundary request after it must get its own answer.
    link->SendCtrlCommandAnySession(group::DSP, DSP_VOLUME, OP_GET,
                                    std::vector<std::uint8_t>{0, 0});
    const std::vector<std::uint8_t> scene{3};
    // The match asks for the name of scene 3, so a late or doubled volume answer cannot pass for
    // it.
    ReplyMatch match = Match(group::FLASH, FLASH_SCENE_NAME, OP_UPDATE);
    match.first_payload_byte = 3;
    EXPECT_EQ(link->SendWithReceiveBoundary(group::FLASH, FLASH_SCENE_NAME, OP_GET, scene, match),
              BoundaryRequestResult::kReplied)
        << c.name;
    // A further exchange shows that the decoder is still in step with the stream after the damaged
    // or extra frames.
    ASSERT_TRUE(link->HandshakeConnect(kNoPassword)) << c.name;
    EXPECT_EQ(link->GetHandshakeMode(), kModeApplication) << c.name;
  }
}

TEST_F(EmulatedLinkTest, a_reply_straddling_two_reports_is_decoded_whole) {
  // The unit streams a meter report first; the scene name answer then
  // starts near the end of the same full report and runs into the next.
  const Frame kMeter{group::DSP, DSP_OUTPUT_METER, OP_UPDATE, std::vector<std::uint8_t>(20, 0x41)};
  // The same decoded bytes are expected for both ids, so the id must not end up in the reply
  // buffer.
  for (const std::uint8_t report_id : {std::uint8_t{0}, std::uint8_t{2}}) {
    SCOPED_TRACE(::testing::Message() << "report id " << int{report_id});
    emulator::EmulatedBus own_bus;
    emulator::VirtualAmplifier& amp = own_bus.Add();
    emulator::EmulatorBackend own_backend(own_bus);
    auto link = std::make_unique<DeviceProtocol>(own_backend);
    link->OpenUSBHIDDevice(own_bus.PathOf(amp));
    ASSERT_TRUE(link->HandshakeConnect(kNoPassword));
    amp.SetReportFormat(emulator::ReportFormat{.report_id = report_id, .split_at = 6});
    amp.AddFault(FaultRule{.match = {.group = group::FLASH, .command = FLASH_SCENE_NAME},
                           .times = 1,
                           .before = {kMeter}});
    // Taken after the handshake so that its answer is not counted; the request then adds exactly
    // two frames.
    const std::size_t sent_before = amp.Recorder().Sent().size();
    const std::vector<std::uint8_t> scene{3};
    ReplyMatch match = Match(group::FLASH, FLASH_SCENE_NAME, OP_UPDATE);
    match.first_payload_byte = 3;
    ASSERT_EQ(link->SendWithReceiveBoundary(group::FLASH, FLASH_SCENE_NAME, OP_GET, scene, match),
              BoundaryRequestResult::kReplied);

    const std::vector<Frame> sent = amp.Recorder().Sent();
    ASSERT_EQ(sent.size(), sent_before + 2) << "the meter report and the answer";
    // Frames listed in before go out ahead of the answer, so the answer is the last one sent.
    const Frame& answer = sent.back();
    ASSERT_GT(answer.payload.size(), 6u) << "long enough to be cut";
    const std::vector<std::uint8_t> expected = emulator::EncodeFrame(answer);
    const auto got = link->reply_buffer();
    // Only the first expected.size() bytes are compared; what the buffer holds after the frame
    // does not matter.
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + expected.size()), expected);
  }
}

TEST_F(EmulatedLinkTest, unplug_in_a_request_ends_it_and_replug_reconnects_under_a_new_node) {
  auto link = NewLink();
  Connect(*link);
  const std::string old_path = bus.PathOf(unit);
  unit.AddFault(FaultRule{.match = {.group = group::DSP}, .times = 1, .vanish = true});
  EXPECT_FALSE(
      link->SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, std::vector<std::uint8_t>{0, 0}));
  // The removal notice closes the link.
  const std::int32_t session = link->hid_session();
  link->CloseHIDDevice(false);
  EXPECT_GT(link->hid_session(), session);

  bus.Plug(unit);
  ASSERT_NE(bus.PathOf(unit), old_path) << "the unit comes back under a new node";
  link->OpenUSBHIDDevice(old_path);
  ASSERT_TRUE(link->IsDeviceOpen()) << "the old path falls back to the same unit by its key";
  // Shows that the open went through the fallback and not through a path that still happened to
  // match.
  EXPECT_EQ(link->TakeFallbackOpen(), 1);
  ASSERT_TRUE(link->HandshakeConnect(kNoPassword));
  EXPECT_TRUE(link->IsApplicationModeConfirmed());
}

TEST_F(EmulatedLinkTest, a_second_unit_never_stands_in_for_the_selected_one) {
  auto link = NewLink();
  Connect(*link);
  const std::string old_path = bus.PathOf(unit);
  link->CloseHIDDevice(false);
  bus.Unplug(unit);
  emulator::AmplifierConfig other;
  // The serial number is the only setting that differs from the first unit's, so it alone has to
  // keep the link from opening this one.
  other.serial_number = u"VX89-000777";
  bus.Add(other);
  link->OpenUSBHIDDevice(old_path);
  EXPECT_FALSE(link->IsDeviceOpen());
}

TEST_F(EmulatedLinkTest, queued_writes_reach_the_unit_in_order) {
  auto link = NewLink();
  Connect(*link);
  ASSERT_TRUE(link->EnableCmdCtrlForApplicationSession(link->hid_session()));
  for (std::uint8_t channel = 0; channel < 8; ++channel) {
    // The channel number is also the mark for the order check, which reads it back from payload
    // byte 2.
    ASSERT_TRUE(link->QueueCommand(group::DSP, DSP_MUTE_CH, OP_SET,
                                   std::vector<std::uint8_t>{0, 0, channel, channel, 1}));
  }
  // QueueCommand can return before the unit has the frame, so this polls until all eight are in.
  // The limit of 5000 sleeps of 1 ms, about five seconds, turns a lost write into a failure
  // instead of a hang.
  for (int i = 0; i < 5000 && Received(group::DSP, DSP_MUTE_CH).size() < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto mutes = Received(group::DSP, DSP_MUTE_CH);
  // Must be an ASSERT, since the loop below indexes eight entries.
  ASSERT_EQ(mutes.size(), 8u);
  for (std::uint8_t channel = 0; channel < 8; ++channel)
    EXPECT_EQ(mutes[channel].payload[2], channel);
}

}  // namespace
}  // namespace velmox::device
