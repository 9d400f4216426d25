// The commands with procedures of their own: scene save with acknowledgement,
// password control, factory reset and the queued Bluetooth version query,
// against a scripted unit.
#include <gtest/gtest.h>

#include <thread>

#include "device/device_protocol.h"
#include "device/frame.h"
#include "platform/clock.h"
#include "tests/device/link_test_support.h"

namespace velmox::device {
namespace {

using testing::Bytes;
using testing::CommandOf;
using testing::GroupOf;
using testing::LinkTest;
using testing::OpOf;
using testing::WireFrame;

// Payload bytes of a written report.
Bytes PayloadOf(const Bytes& report) {
  // The length byte at index 3 also counts group, command and op, so the payload is three shorter:
  // a length of 9 gives 6 bytes from index 7. A length below 3 gives an empty payload, but the
  // report must still be at least 7 bytes long.
  const std::size_t n = report.size() > 3 && report[3] >= 3 ? report[3] - 3 : 0;
  return Bytes(report.begin() + 7, report.begin() + 7 + static_cast<std::ptrdiff_t>(n));
}

std::vector<Bytes> WrittenOf(const testing::FakeUnit& unit, std::uint8_t grp,
                             std::uint8_t command) {
  // Keeps the order of writing, so entry 0 is the first such frame the unit got.
  std::vector<Bytes> out;
  for (const Bytes& r : unit.Written()) {
    if (GroupOf(r) == grp && CommandOf(r) == command) out.push_back(r);
  }
  return out;
}

// Answers like the application, and `special` for the frames it returns
// something for.
testing::FakeUnit::Responder With(
    std::function<std::optional<std::vector<Bytes>>(const Bytes&)> special) {
  auto base = testing::ApplicationResponder();
  return [=](const Bytes& report) -> std::vector<Bytes> {
    // nullopt passes the report on to the application responder, while an empty vector counts as
    // an answer and means silence. The timeout tests depend on this difference.
    if (auto answer = special(report)) return *answer;
    return base(report);
  };
}

TEST_F(LinkTest, scene_save_writes_the_name_then_waits_for_the_save_acknowledgement_of_its_scene) {
  auto link = NewLink();
  // Captured by reference in the responder, so changing it later changes the scene named in the
  // next acknowledgement without a new responder.
  std::uint8_t ack_scene = 3;
  unit->SetResponder(With([&](const Bytes& r) -> std::optional<std::vector<Bytes>> {
    if (GroupOf(r) == group::FLASH && CommandOf(r) == FLASH_SCENE_SAVE) {
      return std::vector<Bytes>{
          WireFrame(group::FLASH, FLASH_SCENE_SAVE, OP_ACK, {ACK_READY, ack_scene})};
    }
    return std::nullopt;
  }));
  Connect(*link);
  const Bytes name{'C', 'i', 't', 'y'};
  bool name_written = false;
  EXPECT_TRUE(link->SaveSceneWithName(3, name, 1, &name_written));
  EXPECT_TRUE(name_written);
  const auto names = WrittenOf(*unit, group::FLASH, FLASH_SCENE_NAME);
  const auto saves = WrittenOf(*unit, group::FLASH, FLASH_SCENE_SAVE);
  ASSERT_EQ(names.size(), 1u);
  ASSERT_EQ(saves.size(), 1u);
  // The name frame carries the scene, the name's length and then its characters; the save frame
  // carries the scene and the third argument of the call.
  EXPECT_EQ(PayloadOf(names[0]), (Bytes{3, 4, 'C', 'i', 't', 'y'}));
  EXPECT_EQ(PayloadOf(saves[0]), (Bytes{3, 1}));

  // The status stays ACK_READY and only the scene differs, so the failure below can come from
  // nothing but the scene comparison.
  ack_scene = 4;
  EXPECT_FALSE(link->SaveSceneAndWait(3, 0)) << "an ACK_READY for another scene is no answer";
  EXPECT_TRUE(Logged("SaveSceneAndWaitForAck did not receive matching ACK_READY scene=3\n"));
}

TEST_F(LinkTest, scene_save_refuses_names_it_cannot_send) {
  auto link = NewLink();
  unit->SetResponder(testing::ApplicationResponder());
  Connect(*link);
  // Starts as true so that the check below proves the refused call itself set it to false.
  bool name_written = true;
  EXPECT_FALSE(link->SaveSceneWithName(3, Bytes(29, 'a'), 1, &name_written));
  EXPECT_FALSE(name_written);
  EXPECT_FALSE(link->SaveSceneWithName(3, {}, 1, &name_written)) << "no name, no save";
  // Connect writes nothing in this fixture, so an empty record means that neither a name nor a
  // save went out.
  EXPECT_TRUE(unit->Written().empty());
}

TEST_F(LinkTest, password_control_checks_before_sending) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  struct Case {
    const char* what;
    std::uint8_t action;
    std::uint32_t auth, fresh;
    int expected;
  };
  // Each row breaks one rule. The row with auth 0 also differs from the link's 0x1234, yet expects
  // kPasswordRefused, so the test for zero has to come before the comparison with the login.
  const std::vector<Case> cases = {
      {"unknown action", 3, 0x1234, 1, DeviceProtocol::kPasswordRefused},
      {"clear with a new value", 2, 0x1234, 5, DeviceProtocol::kPasswordRefused},
      {"no auth value", 1, 0, 5, DeviceProtocol::kPasswordRefused},
      {"another auth value than the link's", 1, 0x9999, 5, DeviceProtocol::kPasswordMismatch},
  };
  auto link = NewLink();
  // The same valid arguments are used for this call and the next two, so each result depends only
  // on how far the link has got: not open, open without a handshake, then shaken hands with a unit
  // that lacks password control.
  EXPECT_EQ(link->Password_Ctrl(1, 0x1234, 5, Millis(1000)), DeviceProtocol::kPasswordNotConnected);
  unit->SetResponder(testing::ApplicationResponder(kModeApplication, 7, /*password=*/false));
  Connect(*link);
  EXPECT_EQ(link->Password_Ctrl(1, 0x1234, 5, Millis(1000)),
            DeviceProtocol::kPasswordHandshakeRequired)
      << "no handshake yet";
  ASSERT_TRUE(link->HandshakeConnect(0x1234));
  link->SetLogin(0x1234, u"user", u"secret");
  EXPECT_EQ(link->Password_Ctrl(1, 0x1234, 5, Millis(1000)), DeviceProtocol::kPasswordUnsupported);
  // The unit still lacks password control here, yet the rows expect their own results and not
  // kPasswordUnsupported: arguments are checked before support.
  for (const auto& c : cases) {
    EXPECT_EQ(link->Password_Ctrl(c.action, c.auth, c.fresh, Millis(1000)), c.expected) << c.what;
  }
  EXPECT_TRUE(WrittenOf(*unit, group::MCU, MCU_PASSWORD_CONTROL).empty());
}

TEST_F(LinkTest, password_control_maps_the_unit_status) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  // Shared with the responder by reference: a value is sent as the acknowledgement's status, and
  // no value makes the unit stay silent.
  std::optional<std::uint8_t> status;
  unit->SetResponder(With([&](const Bytes& r) -> std::optional<std::vector<Bytes>> {
    if (GroupOf(r) != group::MCU || CommandOf(r) != MCU_PASSWORD_CONTROL) return std::nullopt;
    if (!status) return std::vector<Bytes>{};
    return std::vector<Bytes>{WireFrame(group::MCU, MCU_PASSWORD_CONTROL, OP_ACK, {*status})};
  }));
  auto link = NewLink();
  Connect(*link);
  ASSERT_TRUE(link->HandshakeConnect(0x01020304));
  link->SetLogin(0x01020304, u"user", u"secret");

  // Pairs of unit status and expected result; status 2, for instance, must come back as 5. Status
  // 5 has to stay last because it withdraws password control, and the requests after it would no
  // longer test the mapping.
  const std::vector<std::pair<int, int>> statuses = {{0, 0}, {1, 1}, {2, 5},  {3, 6}, {4, 3},
                                                     {6, 7}, {7, 8}, {9, 10}, {5, 4}};
  for (auto [device_status, result] : statuses) {
    status = static_cast<std::uint8_t>(device_status);
    EXPECT_EQ(link->Password_Ctrl(1, 0x01020304, 0x0A0B0C0D, Millis(5000)), result)
        << device_status;
  }
  EXPECT_FALSE(link->IsPasswordControlSupported()) << "status 5 withdraws password control";
  const auto sent = WrittenOf(*unit, group::MCU, MCU_PASSWORD_CONTROL);
  ASSERT_FALSE(sent.empty());
  // After three leading bytes both 32-bit values go out high byte first: 0x01020304 as 1, 2, 3, 4,
  // followed by the new value in the same way.
  EXPECT_EQ(PayloadOf(sent[0]), (Bytes{1, 1, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D}));

  ASSERT_TRUE(link->HandshakeConnect(0x01020304));  // password control announced again
  // From here on the unit takes the request without answering, so the call has to run into its
  // timeout.
  status.reset();
  EXPECT_EQ(link->Password_Ctrl(1, 0x01020304, 7, Millis(5000)), DeviceProtocol::kPasswordTimeout);
}

TEST_F(LinkTest, factory_reset_reports_what_the_unit_answered) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  std::optional<std::uint8_t> status;
  unit->SetResponder(With([&](const Bytes& r) -> std::optional<std::vector<Bytes>> {
    if (GroupOf(r) != group::MCU || CommandOf(r) != MCU_FACTORY_RESET) return std::nullopt;
    if (!status) return std::vector<Bytes>{};
    return std::vector<Bytes>{WireFrame(group::MCU, MCU_FACTORY_RESET, OP_ACK, {*status})};
  }));
  auto link = NewLink();
  Connect(*link);
  status = ACK_READY;
  EXPECT_EQ(link->MCU_Factory_Reset_Strict(), DeviceProtocol::kFactoryResetAccepted);
  // A stale ACK_READY already waiting is drained, not taken as the answer.
  unit->Push(WireFrame(group::MCU, MCU_FACTORY_RESET, OP_ACK, {ACK_READY}));
  // The waiting report says ready and the real answer says not ready, so a reset that took the old
  // report would return kFactoryResetAccepted.
  status = ACK_NOT_READY;
  EXPECT_EQ(link->MCU_Factory_Reset_Strict(), DeviceProtocol::kFactoryResetRefused);
  EXPECT_TRUE(Logged("MCU_Factory_Reset_Ctrl received ACK_NOT_READY/status=0x60\n"));
  for (const Bytes& r : WrittenOf(*unit, group::MCU, MCU_FACTORY_RESET)) {
    EXPECT_EQ(OpOf(r), OP_SET);
    EXPECT_TRUE(PayloadOf(r).empty());
  }

  // A unit that restarts without answering: the wait ends when the link
  // closes.
  status.reset();
  // Counted before the reset so that writes + 1 is the reset frame itself. The close must not come
  // earlier, or the call would not be waiting for an acknowledgement yet.
  const std::size_t writes = unit->Written().size();
  // A second thread is needed because the reset call blocks this one until the link closes.
  std::thread closer([&] {
    if (unit->WaitForWrites(writes + 1)) link->CloseHIDDevice(false);
  });
  EXPECT_EQ(link->MCU_Factory_Reset_Strict(), DeviceProtocol::kFactoryResetNoAck);
  closer.join();
  EXPECT_TRUE(Logged("MCU_Factory_Reset_Ctrl ACK_READY not received; device may be restarting\n"));
}

TEST_F(LinkTest, strict_factory_reset_sends_nothing_while_reports_keep_coming) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  unit->SetResponder(testing::ApplicationResponder());
  auto link = NewLink();
  Connect(*link);
  const Bytes noise = WireFrame(group::DSP, DSP_OUTPUT_METER, OP_UPDATE, {0, 0, 100, 0});
  // The reader starts no new read meanwhile (one running read may still take
  // a report), so more than 1024 reports are waiting when the reset drains.
  ReaderPause pause(link->reader_pause_counter());
  // 1200 reports exceed the 1024 by enough that the one a running read may take makes no
  // difference.
  for (int i = 0; i < 1200; ++i) unit->Push(noise);
  EXPECT_EQ(link->MCU_Factory_Reset_Strict(), DeviceProtocol::kFactoryResetDrainFailed);
  EXPECT_TRUE(WrittenOf(*unit, group::MCU, MCU_FACTORY_RESET).empty());
  // The failed drain has already taken reports out, so the queue is filled again to put the
  // non-strict call before the same flood.
  for (int i = 0; i < 1200; ++i) unit->Push(noise);
  // With the reader still paused no acknowledgement is read: closing the link
  // once the reset is written ends the wait.
  const std::size_t writes = unit->Written().size();
  std::thread closer([&] {
    if (unit->WaitForWrites(writes + 1)) link->CloseHIDDevice(false);
  });
  link->MCU_Factory_Reset();
  closer.join();
  // The strict call was shown above to have written none, so this one frame comes from the
  // non-strict call.
  EXPECT_EQ(WrittenOf(*unit, group::MCU, MCU_FACTORY_RESET).size(), 1u)
      << "the non-strict entry sends the reset anyway";
}

TEST_F(LinkTest, bluetooth_version_query_is_queued_for_its_session_only) {
  auto link = NewLink();
  unit->SetResponder(testing::ApplicationResponder());
  EXPECT_FALSE(link->Get_Bt_Fw_Version(-1, 5)) << "no unit";
  Connect(*link);
  // Needed before the query can be queued; the last check of the test shows it refused once
  // command control is off.
  link->EnableCmdCtrl();
  EXPECT_FALSE(link->Get_Bt_Fw_Version(-1, 0)) << "token 0";
  EXPECT_FALSE(link->Get_Bt_Fw_Version(link->hid_session() + 1, 5)) << "stale session";
  EXPECT_TRUE(link->Get_Bt_Fw_Version(link->hid_session(), 5));
  // The query is written from the queue, not inside the call, so the record may be read only after
  // this wait. The refused calls above must have sent nothing.
  ASSERT_TRUE(unit->WaitForWrites(1));
  const Bytes sent = unit->Written().back();
  EXPECT_EQ(GroupOf(sent), group::MCU);
  EXPECT_EQ(CommandOf(sent), MCU_GET_BT_VER);
  EXPECT_EQ(OpOf(sent), OP_GET);
  EXPECT_TRUE(PayloadOf(sent).empty());
  link->DisableCmdCtrlAndWait();
  EXPECT_FALSE(link->Get_Bt_Fw_Version(-1, 6)) << "command control off";
}

}  // namespace
}  // namespace velmox::device
