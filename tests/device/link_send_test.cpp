// Sending, the receive path and synchronous replies of the device link,
// against a scripted unit.
#include <gtest/gtest.h>

#include "device/device_protocol.h"
#include "device/frame.h"
#include "platform/clock.h"
#include "tests/device/link_test_support.h"

namespace velmox::device {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::LinkTest;
using testing::WireFrame;

const Bytes kPayload{0x00, 0x00, 0x05};

// Finds the needle as one unbroken run of bytes. A haystack shorter than the needle gives false,
// so short trace records need no special case.
bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

TEST_F(LinkTest, send_without_an_open_unit_fails_at_once_and_writes_nothing) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  EXPECT_FALSE(link.SendCtrlCommandAnySession(group::DSP, DSP_MUTE, OP_SET, kPayload));
  // The missing device is noticed before the write loop, so none of the usual three tries is
  // spent.
  EXPECT_EQ(unit->write_attempts(), 0);
}

TEST_F(LinkTest, send_refuses_a_stale_session_and_an_oversize_payload) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  // Closing and connecting again gives the link a new session number, which makes this saved one
  // stale although a device is open.
  const std::int32_t old_session = link.hid_session();
  link.CloseHIDDevice(false);
  Connect(link);
  EXPECT_FALSE(
      link.SendCtrlCommand(group::DSP, DSP_MUTE, OP_SET, kPayload, nullptr, nullptr, old_session));
  EXPECT_TRUE(
      Logged("SendCtrlCommand rejected stale HID session expected=" + std::to_string(old_session) +
             " current=" + std::to_string(link.hid_session()) + "\n"));
  // The length byte counts the group, command and op besides the payload, so this frame would need
  // 58 + 3 = 61.
  EXPECT_FALSE(link.SendCtrlCommandAnySession(group::DSP, DSP_EQ_CH, OP_SET, Bytes(58, 1)))
      << "58 payload bytes do not fit a frame";
  EXPECT_FALSE(link.QueueCommand(group::DSP, DSP_EQ_CH, OP_SET, Bytes(58, 1)));
  // The refusals above come before any write attempt, not after a failed one.
  EXPECT_EQ(unit->write_attempts(), 0);
  // The same command with the current session goes through, which shows that the session number
  // alone caused the first refusal.
  EXPECT_TRUE(link.SendCtrlCommand(group::DSP, DSP_MUTE, OP_SET, kPayload, nullptr, nullptr,
                                   link.hid_session()));
  ASSERT_EQ(unit->Written().size(), 1u);
  // The bytes on the wire are held against the frame builder's result, so this test checks that
  // sending changes nothing, not the frame layout itself.
  const auto expected = BuildOutputReport(group::DSP, DSP_MUTE, OP_SET, kPayload);
  EXPECT_EQ(unit->Written()[0], Bytes(expected->begin(), expected->end()));
}

TEST_F(LinkTest, a_failing_write_is_tried_three_times_and_a_cancel_stops_further_tries) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  // More failures than the send has tries, so a fourth try would also fail and would show in the
  // attempt count.
  unit->FailNextWrites(10);
  bool written = false;
  EXPECT_FALSE(
      link.SendCtrlCommand(group::DSP, DSP_MUTE, OP_SET, kPayload, nullptr, nullptr, -1, &written));
  // The flag tells that a write was attempted, not that it succeeded: it is true here although the
  // send returned false. Callers need the return value as well to tell the two apart.
  EXPECT_TRUE(written);
  EXPECT_EQ(unit->write_attempts(), 3);
  EXPECT_TRUE(Logged("Write failed after all retries\n"));

  platform::Event cancel(true, true);
  // The flag still holds true from the first send, so the call itself must set it to false. The
  // attempt count staying at 3 confirms that the cancel came first.
  EXPECT_FALSE(
      link.SendCtrlCommand(group::DSP, DSP_MUTE, OP_SET, kPayload, nullptr, &cancel, -1, &written));
  EXPECT_FALSE(written) << "a signalled cancel event is checked before the first attempt";
  EXPECT_EQ(unit->write_attempts(), 3);
}

TEST_F(LinkTest, token_is_the_receive_sequence_at_the_write) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  // Waiting for the acknowledgement fixes the receive sequence at 1 before the next write. A plain
  // send here would leave it open whether the reply had been read yet.
  ASSERT_TRUE(link.SendDirectAndWait(group::DSP, DSP_MUTE, OP_SET, kPayload));
  std::int32_t token = -1;
  // This send is acknowledged too, but the token is taken at the write, so the second reply cannot
  // raise it to 2.
  ASSERT_TRUE(link.SendCtrlCommand(group::DSP, DSP_MUTE, OP_SET, kPayload, &token));
  EXPECT_EQ(token, 1) << "one report (the first acknowledgement) was read before this write";
}

TEST_F(LinkTest, synchronous_read_returns_the_next_reply_frame) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  ASSERT_TRUE(link.SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, Bytes{0, 0}));
  // Only the first last_reply_length() bytes of the buffer belong to this reply, so just that part
  // is copied and compared.
  const Bytes reply(link.reply_buffer().begin(),
                    link.reply_buffer().begin() + link.last_reply_length());
  EXPECT_EQ(reply, WireFrame(group::DSP, DSP_VOLUME, OP_UPDATE, {1, 2}));
}

TEST_F(LinkTest, replies_for_other_takers_never_reach_a_waiter) {
  // A Bluetooth version reply belongs to its decoder only; a factory-reset
  // acknowledgement while the reset gate is closed belongs to no waiter.
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  std::vector<std::uint8_t> decoded;
  std::mutex decoded_mutex;
  // The tap is called from the link's own thread while the test thread reads the list, hence the
  // mutex here and around the final comparison.
  link.SetFrameTap([&](const ReceivedFrame& f) {
    std::lock_guard lock(decoded_mutex);
    decoded.push_back(f.command());
  });
  Connect(link);
  link.CloseFactoryResetGate();
  // The two frames that no waiter may have come first. If either were handed over, the read below
  // would return it instead of the DSP acknowledgement.
  unit->Push(WireFrame(group::MCU, MCU_GET_BT_VER, OP_UPDATE, {1, 7, 1, 0}));
  unit->Push(WireFrame(group::MCU, MCU_FACTORY_RESET, OP_ACK, {ACK_READY}));
  unit->Push(WireFrame(group::DSP, DSP_MUTE, OP_ACK, {ACK_READY}));
  std::array<std::uint8_t, 65> buffer{};
  ASSERT_TRUE(link.ReadHIDData(buffer, platform::Millis(10000)));
  // The group is at index 3 of a report, followed by the command at 4, the op at 5 and the payload
  // from 6.
  EXPECT_EQ(buffer[3], group::DSP) << "the first two frames were kept from the waiter";
  std::lock_guard lock(decoded_mutex);
  EXPECT_EQ(decoded, (std::vector<std::uint8_t>{MCU_GET_BT_VER, MCU_FACTORY_RESET, DSP_MUTE}))
      << "every frame still reaches its group's decoder";
  EXPECT_TRUE(Logged("drop stale MCU_FACTORY_RESET ACK after recovery restart\n"));
}

TEST_F(LinkTest, a_factory_reset_acknowledgement_from_before_the_reset_write_is_stale) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  // A plain int is enough: no unit is opened and the report is processed directly on this thread.
  int decoded = 0;
  link.SetFrameTap([&](const ReceivedFrame&) { ++decoded; });
  // Sequence 0 is not later than the send token of a reset never written.
  link.ProcessHIDReportNow(WireFrame(group::MCU, MCU_FACTORY_RESET, OP_ACK, {ACK_READY}));
  // Stale applies to waiters only; the tap still sees the frame once.
  EXPECT_EQ(decoded, 1);
  EXPECT_TRUE(Logged("drop stale MCU_FACTORY_RESET ACK after recovery restart\n"));
}

TEST_F(LinkTest, reports_queued_before_a_pipeline_reset_are_dropped) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  int dispatched = 0;
  link.SetFrameTap([&](const ReceivedFrame&) { ++dispatched; });
  const Bytes frame = WireFrame(group::DSP, DSP_MUTE, OP_ACK, {ACK_READY});
  // Taken before the reset, this number stands for a report that was read earlier but is processed
  // only afterwards.
  const std::uint32_t before = link.pipeline_generation();
  link.ResetReportPipeline();
  link.ProcessHIDReport(frame, before, 1);
  EXPECT_EQ(dispatched, 0);
  EXPECT_TRUE(LoggedContaining("drop stale HID report generation="));
  // The same bytes pass under the current generation, so the drop above was not caused by the
  // frame's content.
  link.ProcessHIDReport(frame, link.pipeline_generation(), 2);
  EXPECT_EQ(dispatched, 1);
}

TEST_F(LinkTest, dispatch_refuses_a_length_that_does_not_fit_its_bytes) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  int dispatched = 0;
  link.SetFrameTap([&](const ReceivedFrame&) { ++dispatched; });
  // The length counts the group byte plus the body, so these three bytes call for 3 + 1 = 4.
  const Bytes body{DSP_MUTE, OP_ACK, ACK_READY};
  // Accepting this length would mean reading 56 bytes past the end of the body.
  EXPECT_FALSE(link.DispatchPacket(60, group::DSP, body)) << "L 60 needs 59 body bytes";
  // A length that is too short is refused as well: 2 would cover only one of the three body bytes.
  EXPECT_FALSE(link.DispatchPacket(2, group::DSP, body));
  EXPECT_TRUE(link.DispatchPacket(4, group::DSP, body));
  EXPECT_EQ(dispatched, 1);
}

TEST_F(LinkTest, boundary_request_skips_a_reply_that_was_already_on_its_way) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  // A late answer of an earlier request, then the real one after the write.
  unit->Push(WireFrame(group::FLASH, FLASH_SCENE_SAVE, OP_ACK, {ACK_READY, 3}));
  // The responder is set after the push and runs only on a write, so the reply with 4 can arrive
  // only after the request.
  unit->SetResponder([](const Bytes&) -> std::vector<Bytes> {
    return {WireFrame(group::FLASH, FLASH_SCENE_SAVE, OP_ACK, {ACK_READY, 4})};
  });
  ReplyMatch match;
  match.group = group::FLASH;
  match.command = FLASH_SCENE_SAVE;
  match.op = OP_ACK;
  // The match looks at the first payload byte and no further, so it fits both replies. Only the
  // receive boundary, drawn before the write, keeps the late one out.
  match.first_payload_byte = ACK_READY;
  EXPECT_EQ(link.SendWithReceiveBoundary(group::FLASH, FLASH_SCENE_SAVE, OP_SET, Bytes{4}, match),
            BoundaryRequestResult::kReplied);
  // Index 7 is the second payload byte, the one place where the two replies differ: 3 in the late
  // one, 4 in the real one.
  EXPECT_EQ(link.reply_buffer()[7], 4) << "the acknowledgement of this request, not the stale one";
}

TEST_F(LinkTest, a_reply_with_another_status_does_not_match_until_the_time_out) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder([](const Bytes&) -> std::vector<Bytes> {
    // Group, command and op all match; only the status byte differs. The request therefore passes
    // the reply over and keeps waiting instead of reporting a refusal.
    return {WireFrame(group::FLASH, FLASH_SCENE_SAVE, OP_ACK, {ACK_NOT_READY, 4})};
  });
  Connect(link);
  ReplyMatch match;
  match.group = group::FLASH;
  match.command = FLASH_SCENE_SAVE;
  match.op = OP_ACK;
  match.first_payload_byte = ACK_READY;
  match.timeout = platform::Millis(20000);
  const auto start = clock.Now();
  EXPECT_EQ(link.SendWithReceiveBoundary(group::FLASH, FLASH_SCENE_SAVE, OP_SET, Bytes{4}, match),
            BoundaryRequestResult::kNoReply);
  EXPECT_GE(clock.Now() - start, platform::Millis(20000));
}

TEST_F(LinkTest, more_than_256_pending_reports_make_the_boundary_fail) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  // The sequence is compared as a difference, so reports received while connecting do not matter.
  const std::int32_t before = link.receive_seq();
  // The pause and the read lock keep the reader thread away from the unit, so all 257 reports are
  // still pending when the boundary is drawn.
  ReaderPause pause(link.reader_pause_counter());
  std::lock_guard read_control(link.read_control_mutex());
  for (int i = 0; i < 257; ++i) unit->Push(WireFrame(group::DSP, DSP_OUTPUT_METER, OP_UPDATE, {1}));
  // One report over the limit of 256 fails the call, but the reports are not lost: each is still
  // queued and counted.
  EXPECT_FALSE(link.EstablishReceiveBoundary());
  EXPECT_EQ(link.receive_seq() - before, 257) << "the 257th report is still moved";
  EXPECT_TRUE(Logged("command receive boundary queued 257 pre-request HID report(s)\n"));
}

TEST_F(LinkTest, closing_ends_a_waiting_request_at_once) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  // Starts as true, so the check after the join can pass only if the waiter stored a false result.
  std::atomic<bool> result{true};
  std::thread waiter([&] {
    std::array<std::uint8_t, 65> buffer{};
    result = link.ReadHIDDataLocked(buffer, platform::Millis(10000));
  });
  while (link.sync_read_mutex().owner() == std::thread::id{}) std::this_thread::yield();
  // Lets the waiter get from taking its lock into the wait itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Read just before the close, so the difference below covers only the time that ending the wait
  // took.
  const auto start = clock.Now();
  link.CloseHIDDevice(false);
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(Logged("ReadHIDData stopped because HID device is closing\n"));
  EXPECT_LT(clock.Now() - start, platform::Millis(10000));
}

TEST_F(LinkTest, a_silent_unit_times_out_cleanly) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  const auto start = clock.Now();
  EXPECT_FALSE(link.SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, Bytes{0, 0}));
  EXPECT_GE(clock.Now() - start, platform::Millis(10000));
  EXPECT_TRUE(Logged("ReadHIDData failed!\n"));
  EXPECT_TRUE(link.IsDeviceOpen()) << "a time-out does not close the link";
  // A failed wait leaves length 0, so code that copies that many bytes of the reply buffer gets an
  // empty reply rather than old data.
  EXPECT_EQ(link.last_reply_length(), 0);
}

TEST_F(LinkTest, frames_and_traces_never_show_a_login_value) {
  // The trace switch outlives the link, so its former state is kept and put back once the traffic
  // is done.
  const bool trace_was = SetHidTraceEnabled(true);
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder([](const Bytes& report) -> std::vector<Bytes> {
    // Only the password request gets this made-up value, whose four bytes are searched for below;
    // other commands go to the usual responder, which the handshake relies on.
    if (testing::CommandOf(report) == MCU_PASSWORD_INFO) {
      return {WireFrame(group::MCU, MCU_PASSWORD_INFO, OP_UPDATE, {4, 0xC0, 0xFF, 0xEE, 0x77, 0})};
    }
    return testing::ApplicationResponder()(report);
  });
  Connect(link);
  ASSERT_TRUE(link.HandshakeConnect(0xDEADBEEF));
  ASSERT_TRUE(link.SendDirectAndWait(group::MCU, MCU_PASSWORD_INFO, OP_GET, {}));
  // Restored before the checks, so a failing assertion further down cannot leave tracing on for
  // later tests.
  SetHidTraceEnabled(trace_was);
  for (const std::string& line : LogLines()) {
    EXPECT_EQ(line.find("de ad be ef"), std::string::npos) << line;
    EXPECT_EQ(line.find("C0 FF EE 77"), std::string::npos) << line;
  }
  EXPECT_TRUE(LoggedContaining("write data HEX")) << "the frames were logged, redacted";
  // Two frames written and two replies received; the report thread traces a
  // reply just after handing it to the waiter.
  std::vector<TraceRecord> records(300);
  // Polls for at most 2000 rounds of 1 ms, so a missing record fails the count check below instead
  // of hanging the test.
  for (int i = 0; i < 2000 && link.GetTraceRecords(records) < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The call fills the full 300 entries' room first and returns how many are in use; only then is
  // the vector cut to that size.
  records.resize(static_cast<std::size_t>(link.GetTraceRecords(records)));
  // The exact count matters because the loop below would pass without checking anything if the
  // trace were empty.
  ASSERT_EQ(records.size(), 4u);
  for (const TraceRecord& r : records) {
    // Only the first r.length bytes of a record are frame data.
    const Bytes bytes(r.bytes.begin(), r.bytes.begin() + r.length);
    EXPECT_FALSE(Contains(bytes, {0xDE, 0xAD, 0xBE, 0xEF})) << "handshake value in the trace";
    EXPECT_FALSE(Contains(bytes, {0xC0, 0xFF, 0xEE, 0x77})) << "password in the trace";
  }
}

}  // namespace
}  // namespace velmox::device
