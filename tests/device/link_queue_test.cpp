// The command queue and command thread: order, command control, stale
// generations and sessions, reply pacing and recorded outcomes.
#include <gtest/gtest.h>

#include "device/device_protocol.h"
#include "platform/clock.h"
#include "tests/device/link_test_support.h"

namespace velmox::device {
namespace {

using testing::Bytes;
using testing::CommandOf;
using testing::LinkTest;

// The code is also the last payload byte, so queued frames differ in more than the command byte.
// Flags default to 0, which means no session check, no recorded outcome and a normal reply wait; a
// test that sets a session or token flag must fill in that field itself.
DeviceCommand Command(std::uint8_t code, std::uint8_t flags = 0) {
  DeviceCommand command;
  command.group = group::DSP;
  command.command = code;
  command.op = OP_SET;
  command.payload = {0, 0, code};
  command.flags = flags;
  return command;
}

std::vector<std::uint8_t> WrittenCommands(const testing::FakeUnit& unit) {
  std::vector<std::uint8_t> out;
  for (const Bytes& report : unit.Written()) out.push_back(CommandOf(report));
  return out;
}

// Waits until the command thread has found the queue empty.
void WaitIdle(const DeviceProtocol& link) {
  while (!link.IsQueueIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(LinkTest, queued_commands_go_out_in_order_each_after_its_reply) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  link.EnableCmdCtrl();
  for (std::uint8_t code : {DSP_MUTE, DSP_VOLUME, DSP_EQ_CH, DSP_DELAY_CH}) {
    ASSERT_TRUE(link.EnqueueCommand(Command(code)));
  }
  // Four writes alone would not show a surplus frame. Waiting for the queue to run empty as well
  // lets the exact comparison below catch a duplicate.
  ASSERT_TRUE(unit->WaitForWrites(4));
  WaitIdle(link);
  EXPECT_EQ(WrittenCommands(*unit),
            (std::vector<std::uint8_t>{DSP_MUTE, DSP_VOLUME, DSP_EQ_CH, DSP_DELAY_CH}));
}

TEST_F(LinkTest, commands_are_accepted_only_while_command_control_is_on) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  // The refused command must not be kept for later either: once control is on, only DSP_VOLUME may
  // show up in the written list.
  EXPECT_FALSE(link.EnqueueCommand(Command(DSP_MUTE))) << "command control starts off";
  link.EnableCmdCtrl();
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_VOLUME)));
  ASSERT_TRUE(unit->WaitForWrites(1));
  WaitIdle(link);
  EXPECT_EQ(WrittenCommands(*unit), (std::vector<std::uint8_t>{DSP_VOLUME}));
}

TEST_F(LinkTest, commands_queued_before_a_disable_are_dropped_even_after_re_enabling) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  link.EnableCmdCtrl();
  {
    // Holding the command lock keeps the thread from sending meanwhile.
    auto hold = link.LockCommand();
    // Both commands belong to the first enable period. Without the lock the thread could write
    // DSP_MUTE before the disable, and the test would depend on timing.
    ASSERT_TRUE(link.EnqueueCommand(Command(DSP_MUTE)));
    ASSERT_TRUE(link.EnqueueCommand(Command(DSP_VOLUME)));
    link.DisableCmdCtrl(false);
    link.EnableCmdCtrl();
    // Queued after the second enable, this is the only one of the three with a current generation.
    // The thread gets to send only when the lock is released at the end of this block.
    ASSERT_TRUE(link.EnqueueCommand(Command(DSP_EQ_CH)));
  }
  ASSERT_TRUE(unit->WaitForWrites(1));
  WaitIdle(link);
  EXPECT_EQ(WrittenCommands(*unit), (std::vector<std::uint8_t>{DSP_EQ_CH}));
}

TEST_F(LinkTest, commands_of_a_closed_session_are_dropped_by_session_and_generation) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;  // the unit stays silent: the first command waits for a reply
  Connect(link);
  link.EnableCmdCtrl();
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_MUTE)));
  // Once the first frame is written the thread sits in its reply wait, so the next two commands
  // are sure to be still queued when the device closes.
  ASSERT_TRUE(unit->WaitForWrites(1));
  // This command carries the session it was made for. DSP_EQ_CH below has no such flag, so only
  // its generation can mark it as stale.
  DeviceCommand bound = Command(DSP_VOLUME, kCommandSessionBound | kCommandRecordOutcome);
  bound.session = link.hid_session();
  bound.token = 11;
  ASSERT_TRUE(link.EnqueueCommand(std::move(bound)));
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_EQ_CH)));
  link.CloseHIDDevice(false);  // ends the reply wait at once
  Connect(link);
  link.EnableCmdCtrl();
  // The unit is still silent, so without this flag the thread would wait for a reply before the
  // queue could become idle.
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_DELAY_CH, kCommandNoReplyWait)));
  // The count runs across both connections: DSP_MUTE from the closed session is write 1 and
  // DSP_DELAY_CH is write 2.
  ASSERT_TRUE(unit->WaitForWrites(2));
  WaitIdle(link);
  EXPECT_EQ(WrittenCommands(*unit), (std::vector<std::uint8_t>{DSP_MUTE, DSP_DELAY_CH}));
  int result = -1;
  // A dropped command still leaves an outcome under its token, so whoever queued it learns that no
  // byte went out.
  EXPECT_TRUE(link.TakeQueuedCommandResult(11, result));
  EXPECT_EQ(result, kQueuedNothingWritten);
}

TEST_F(LinkTest, queued_command_outcomes_are_recorded_once_per_token) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  link.EnableCmdCtrl();
  DeviceCommand first = Command(DSP_MUTE, kCommandRecordOutcome);
  first.token = 7;
  ASSERT_TRUE(link.EnqueueCommand(std::move(first)));
  ASSERT_TRUE(unit->WaitForWrites(1));
  // The outcome can only be recorded after the write has returned, so seeing the write is not
  // enough; the queue must be idle before the record is taken.
  WaitIdle(link);
  int result = -1;
  // Taking with the wrong token consumes the record, so token 7 is lost to its own caller too. A
  // caller must ask only for the token it queued.
  EXPECT_FALSE(link.TakeQueuedCommandResult(8, result)) << "another token";
  EXPECT_FALSE(link.TakeQueuedCommandResult(7, result)) << "the mismatch discarded the record";

  DeviceCommand second = Command(DSP_VOLUME, kCommandRecordOutcome);
  second.token = 9;
  ASSERT_TRUE(link.EnqueueCommand(std::move(second)));
  ASSERT_TRUE(unit->WaitForWrites(2));
  WaitIdle(link);
  ASSERT_TRUE(link.TakeQueuedCommandResult(9, result));
  EXPECT_EQ(result, kQueuedWritten);

  // Three failures use up every try of one send. Two attempts were made for the earlier commands,
  // so the loop below waits for attempt 2 + 3 = 5.
  unit->FailNextWrites(3);
  DeviceCommand third = Command(DSP_EQ_CH, kCommandRecordOutcome);
  third.token = 10;
  ASSERT_TRUE(link.EnqueueCommand(std::move(third)));
  while (unit->write_attempts() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  WaitIdle(link);
  ASSERT_TRUE(link.TakeQueuedCommandResult(10, result));
  EXPECT_EQ(result, kQueuedWriteFailed);
}

TEST_F(LinkTest, each_command_waits_for_its_reply_unless_flagged_or_unsent) {
  // A unit that never answers: the thread waits the full 10 s for a reply
  // after a written command, not after a command flagged to go on at once,
  // and not after a send that failed.
  platform::ManualClock clock;
  // Declared before the link and so destroyed after it: the override stays in place for the link's
  // whole life.
  platform::ScopedClockOverride use(clock);
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  link.EnableCmdCtrl();
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_MUTE, kCommandNoReplyWait)));
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_VOLUME)));
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_EQ_CH)));
  ASSERT_TRUE(unit->WaitForWrites(3));
  // Index 0 is DSP_MUTE (flagged), 1 is DSP_VOLUME (plain) and 2 is DSP_EQ_CH, so each difference
  // measures the wait caused by the earlier command of the pair.
  const auto times = unit->WriteTimes();
  EXPECT_LT(times[1] - times[0], platform::Millis(10000)) << "no wait after a flagged command";
  EXPECT_GE(times[2] - times[1], platform::Millis(10000)) << "a full reply wait after a plain one";

  // DSP_EQ_CH is a plain command and has a reply wait of its own. If that were still running, its
  // 10 s would count towards the time measured from failed_at.
  WaitIdle(link);
  // The three failures take all tries of DSP_DELAY_CH, so the fourth completed write, index 3 in
  // the times, is DSP_TRIM_CH.
  unit->FailNextWrites(3);
  const auto failed_at = clock.Now();
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_DELAY_CH)));
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_TRIM_CH, kCommandNoReplyWait)));
  ASSERT_TRUE(unit->WaitForWrites(4));
  EXPECT_LT(unit->WriteTimes()[3] - failed_at, platform::Millis(10000))
      << "no reply can come for a frame that was never written";
  EXPECT_TRUE(Logged("queued MCU command send failed mcmd=0x01 subcmd=0x07\n"));
}

TEST_F(LinkTest, disable_and_wait_returns_after_the_command_in_flight) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  link.EnableCmdCtrl();
  ASSERT_TRUE(link.EnqueueCommand(Command(DSP_MUTE)));
  ASSERT_TRUE(unit->WaitForWrites(1));
  // Unlike closing the device, this does not cut the reply wait short: it blocks until the thread
  // is done with DSP_MUTE, a full 10 s after its write.
  link.DisableCmdCtrlAndWait();
  EXPECT_GE(clock.Now() - unit->WriteTimes()[0], platform::Millis(10000))
      << "the silent unit's reply wait was over first";
  EXPECT_FALSE(link.IsCmdCtrlEnabled());
}

}  // namespace
}  // namespace velmox::device
