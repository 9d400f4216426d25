// Opening, closing, the handshake and its snapshot, command control for an
// application session, the keep-alive ping, and unplug and re-plug.
#include <gtest/gtest.h>

#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "tests/device/link_test_support.h"

namespace velmox::device {
namespace {

using testing::Bytes;
using testing::CommandOf;
using testing::LinkTest;
using testing::WireFrame;

// A window on the test thread that keeps what was posted to it.
class Recorder : public platform::MessageHandler {
 public:
  // A message reduced to what the tests compare. The record stays empty for messages that do not
  // carry a HandshakeValueRecord.
  struct Posted {
    platform::UINT message;
    platform::WPARAM wparam;
    std::optional<HandshakeValueRecord> record;
  };
  Recorder() : hwnd(platform::CreateWindowHandle(*this)) {}
  // Ends the window together with the object, so that no later message reaches a recorder that is
  // gone.
  ~Recorder() override { platform::DestroyWindowHandle(hwnd); }
  platform::LRESULT HandleMessage(platform::Message& m) override {
    Posted p{m.message, m.wParam, std::nullopt};
    // Copied by value, so the record can be examined after the message itself has been handled.
    if (auto* r = m.RecordAs<HandshakeValueRecord>()) p.record = *r;
    posted.push_back(p);
    return 0;
  }
  // Forgets earlier messages, then runs the loop, so the result holds only what was delivered
  // during this call. Messages wait in the queue until then, so a test must call it before judging
  // what was posted.
  std::vector<Posted> Drain() {
    posted.clear();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    return posted;
  }
  platform::HWND hwnd;
  std::vector<Posted> posted;
};

// Walks through the modes a unit can answer with and compares the link's snapshot, its flags and
// the posted messages.
TEST_F(LinkTest, handshake_modes_fill_the_snapshot_and_post_their_message) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool password_bit;
    platform::UINT message;
    std::int32_t model;  // expected snapshot model (-1 outside application mode)
    bool password_supported;
  };
  // The unit reports model 7 in every row, but only application mode lets it into the snapshot;
  // otherwise the model reads -1. Password support follows the bit in the reply and not the mode,
  // as the loader row shows.
  const Case cases[] = {
      {"application", kModeApplication, true, WM_READ_MCU_VALUE, 7, true},
      {"application without password control", kModeApplication, false, WM_READ_MCU_VALUE, 7,
       false},
      {"loader", kModeLoader, true, WM_READ_MCU_UNNORMAL, -1, true},
      {"password required", kModePasswordRequired, false, WM_CONNECT_AUTH_FAIL, -1, false},
      {"unknown mode", 0xF7, false, WM_READ_MCU_UNNORMAL, -1, false},
  };
  for (const Case& c : cases) {
    Recorder window;
    // Each case has its own window and link, while the unit comes from the fixture and collects
    // the requests of all cases.
    auto owned_link = NewLink();
    DeviceProtocol& link = *owned_link;
    link.SetMainWindow(window.hwnd);
    unit->SetResponder(testing::ApplicationResponder(c.mode, 7, c.password_bit));
    Connect(link);
    ASSERT_TRUE(link.HandshakeConnect(0x01020304)) << c.name;
    const HandshakeState state = link.GetHandshakeState();
    EXPECT_TRUE(state.valid) << c.name;
    EXPECT_EQ(state.mode, c.mode) << c.name;
    EXPECT_EQ(state.model, c.model) << c.name;
    EXPECT_EQ(state.session, link.hid_session()) << c.name;
    EXPECT_EQ(link.IsApplicationModeConfirmed(), c.mode == kModeApplication) << c.name;
    EXPECT_EQ(link.IsPasswordControlSupported(), c.password_supported) << c.name;
    // Outside application mode the MCU decoder also reports the mode it saw
    // (the unit may have dropped to its loader); the handshake's own message
    // comes after it.
    const auto posted = window.Drain();
    // One message in application mode, two in the others: the decoder's WM_MCU_MODE_UNEXPECTED
    // first and the handshake's own message last, which is why the checks below look at the last
    // one.
    const std::size_t expected_count = c.mode == kModeApplication ? 1 : 2;
    ASSERT_EQ(posted.size(), expected_count) << c.name;
    if (expected_count == 2) {
      EXPECT_EQ(posted[0].message, WM_MCU_MODE_UNEXPECTED) << c.name;
    }
    const Recorder::Posted& own = posted.back();
    EXPECT_EQ(own.message, c.message) << c.name;
    // This message must bring the record along, stamped with the session, so that a receiver can
    // tell a late one from an earlier connection.
    if (c.message == WM_READ_MCU_VALUE) {
      EXPECT_EQ(own.wparam, MCU_HANDSHAKE) << c.name;
      ASSERT_TRUE(own.record.has_value()) << c.name;
      EXPECT_EQ(own.record->model, 7) << c.name;
      EXPECT_EQ(own.record->version_major, 1) << c.name;
      EXPECT_EQ(own.record->version_minor, 2) << c.name;
      EXPECT_EQ(own.record->session, link.hid_session()) << c.name;
    }
  }
  // The first request belongs to the first case, the only one needed since all cases send the same
  // value. Its checksum follows from 0x08 + 0x03 + 0x08 + 0xBB + 1 + 2 + 3 + 4 = 0xD8, which needs
  // 0x28 to reach 0x100.
  const auto request = unit->Written()[0];
  EXPECT_EQ(Bytes(request.begin(), request.begin() + 13),
            (Bytes{0x00, 0xAA, 0x55, 0x08, 0x03, 0x08, 0xBB, 1, 2, 3, 4, 0, 0x28}))
      << "the value goes big-endian, then 0";
}

TEST_F(LinkTest, a_reply_of_l_7_leaves_password_control_unsupported) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder([](const Bytes&) -> std::vector<Bytes> {
    // L is 3 plus the payload length, so four payload bytes give 7: mode, model and two version
    // numbers. Nothing follows them, and an absent byte must read as no password control.
    return {WireFrame(group::MCU, MCU_HANDSHAKE, OP_UPDATE, {kModeApplication, 9, 3, 4})};
  });
  Connect(link);
  ASSERT_TRUE(link.HandshakeConnect(0));
  EXPECT_EQ(link.GetHandshakeModel(), 9);
  EXPECT_FALSE(link.IsPasswordControlSupported());
}

TEST_F(LinkTest, muted_handshake_posts_nothing) {
  Recorder window;
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  link.SetMainWindow(window.hwnd);
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  {
    // The mute lasts as long as this object, hence the inner block. It holds back only the
    // messages; the snapshot is filled as usual, as the last check shows.
    DeviceProtocol::HandshakeNotifyMute mute(link);
    ASSERT_TRUE(link.HandshakeConnect(0));
  }
  EXPECT_TRUE(window.Drain().empty());
  EXPECT_TRUE(link.IsApplicationModeConfirmed());
}

// Two conditions guard command control: the session number must be the current one, and a
// handshake must have succeeded within that session. Each is broken in turn before both hold.
TEST_F(LinkTest, snapshot_and_command_control_belong_to_one_session) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  ASSERT_TRUE(link.HandshakeConnect(0));
  const std::int32_t session = link.hid_session();
  const HandshakeState kept = link.GetHandshakeState();
  // Closing and opening again moves the link to another session, which makes the copy taken above
  // out of date even though the unit is the same.
  link.CloseHIDDevice(false);
  Connect(link);
  EXPECT_FALSE(link.IsHandshakeCurrent(kept));
  EXPECT_FALSE(link.GetHandshakeState().valid) << "a snapshot of an older session reads invalid";
  EXPECT_EQ(link.GetHandshakeState().model, -1);
  // Refused because of the old number; the next attempt has the right number but no handshake yet.
  EXPECT_FALSE(link.EnableCmdCtrlForApplicationSession(session));
  EXPECT_FALSE(link.IsCmdCtrlEnabled());
  EXPECT_FALSE(link.EnableCmdCtrlForApplicationSession(link.hid_session()))
      << "no handshake in this session yet";
  ASSERT_TRUE(link.HandshakeConnect(0));
  EXPECT_TRUE(link.EnableCmdCtrlForApplicationSession(link.hid_session()));
  EXPECT_TRUE(link.IsCmdCtrlEnabled());
}

TEST_F(LinkTest, open_finds_the_unit_by_path_by_ids_or_refuses_a_stranger) {
  struct Case {
    const char* name;
    std::string path;
    std::u16string expected_key;
    bool second_unit;  // another unit with the same ids is plugged in
    bool opened;
    std::int32_t fallback;
  };
  // The path is tried first. If it is gone, a unit is accepted elsewhere only when its key equals
  // the expected one, and fallback then reads 1. With no key to compare, a moved node is refused
  // even if a single unit is plugged in. An empty path takes the first unit and does not count as
  // a fallback.
  const Case cases[] = {
      {"exact path", "/dev/hidraw1", u"", false, true, 0},
      {"empty path opens the first unit", "", u"", false, true, 0},
      {"moved node of the selected unit", "/dev/hidraw9", u"SN-0001", false, true, 1},
      {"moved node, unit of another key", "/dev/hidraw9", u"SN-4242", false, false, 0},
      {"moved node, no key known", "/dev/hidraw9", u"", false, false, 0},
      // Another unit on the bus: the selected one is still found by its key.
      {"moved node, two units listed", "/dev/hidraw9", u"SN-0001", true, true, 1},
      {"moved node, two units, neither selected", "/dev/hidraw9", u"SN-4242", true, false, 0},
  };
  for (const Case& c : cases) {
    // Each row needs its own set of plugged-in units, so the fixture's backend is not used. The
    // link is declared after this one and is therefore destroyed before it.
    testing::FakeBackend own_backend;
    own_backend.AddUnit("/dev/hidraw1", u"SN-0001");
    if (c.second_unit) own_backend.AddUnit("/dev/hidraw2", u"SN-0002");
    auto link = std::make_unique<DeviceProtocol>(own_backend);
    // Compared as a difference, so the test does not depend on the number the first session gets.
    // A refused open raises it by one as well.
    const std::int32_t before = link->hid_session();
    link->OpenUSBHIDDevice(c.path, c.expected_key);
    EXPECT_EQ(link->IsDeviceOpen(), c.opened) << c.name;
    EXPECT_EQ(link->fallback_open(), c.fallback) << c.name;
    EXPECT_EQ(link->hid_session(), before + 1) << c.name << ": every open attempt starts a session";
    std::string path;
    // Starts at 0, so the -1 expected for a closed link must come from GetDevicePath.
    std::int32_t session = 0;
    if (c.opened) {
      ASSERT_TRUE(link->GetDevicePath(path, session)) << c.name;
      EXPECT_EQ(path, "/dev/hidraw1") << c.name;
      EXPECT_EQ(session, link->hid_session()) << c.name;
    } else {
      EXPECT_FALSE(link->GetDevicePath(path, session)) << c.name;
      EXPECT_EQ(session, -1) << c.name;
    }
  }
}

// No key is passed to the open below. The link has to remember that SN-0001 was seen at
// /dev/hidraw1 during the first connection, since a moved node without a known key is refused.
TEST_F(LinkTest, the_key_seen_at_a_path_lets_the_same_unit_back_in) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  link.CloseHIDDevice(false);
  // The unit re-enumerates under another node (firmware upgrade, reset).
  backend.RemoveUnit("/dev/hidraw1");
  backend.AddUnit("/dev/hidraw5", u"SN-0001");
  // Asks for the old node, which no longer exists; the remembered key leads to /dev/hidraw5 and
  // sets the fallback flag.
  link.OpenUSBHIDDevice("/dev/hidraw1");
  EXPECT_TRUE(link.IsDeviceOpen());
  EXPECT_EQ(link.TakeFallbackOpen(), 1);
  EXPECT_EQ(link.fallback_open(), 0) << "taking the flag clears it";
}

TEST_F(LinkTest, a_second_open_is_ignored_and_a_mute_unit_is_closed_again) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  const std::int32_t session = link.hid_session();
  link.OpenUSBHIDDevice(unit->info().path);
  // An open that is ignored starts no new session, so snapshots and numbers held by callers stay
  // valid.
  EXPECT_EQ(link.hid_session(), session);
  EXPECT_TRUE(Logged("OpenUSBHIDDevice ignored because HID handle is still active\n"));
  link.CloseHIDDevice(false);
  // The unit can still be opened but no longer answers the request for its strings, so the link
  // must not stay open.
  unit->SetStringsAnswer(false);
  link.OpenUSBHIDDevice(unit->info().path);
  EXPECT_FALSE(link.IsDeviceOpen());
  EXPECT_TRUE(Logged("read HID info error, unable open device correctly\n"));
}

TEST_F(LinkTest, close_for_session_respects_the_session_and_application_mode) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  ASSERT_TRUE(link.HandshakeConnect(0));
  const std::int32_t session = link.hid_session();
  // A caller that still holds an older session number must not be able to close the present
  // connection.
  EXPECT_FALSE(link.CloseHIDDeviceForSession(session - 1, false, false));
  // The last flag makes the close conditional: with it set, a unit confirmed in application mode
  // is left open, although the session number is right.
  EXPECT_FALSE(link.CloseHIDDeviceForSession(session, false, true))
      << "a unit in application mode stays open";
  EXPECT_TRUE(link.IsDeviceOpen());
  std::int32_t after = -1;
  // The second argument asks for the farewell command before closing, and the optional pointer
  // receives the session number that holds after the close.
  EXPECT_TRUE(link.CloseHIDDeviceForSession(session, true, false, &after));
  EXPECT_FALSE(link.IsDeviceOpen());
  EXPECT_EQ(after, link.hid_session());
  const auto written = unit->Written();
  EXPECT_EQ(CommandOf(written.back()), MCU_PC_CONNECT) << "telling the unit the PC leaves";
  // Index 7 is the first payload byte, after report id, header, L, group, command and op; 0 here
  // is the value for leaving.
  EXPECT_EQ(written.back()[7], 0);
}

TEST_F(LinkTest, ping_is_skipped_right_after_a_write) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  link.PC_Connect(1);
  // A skipped ping still counts as success, so callers do not take the silence for a lost unit.
  // Only the number of writes and the log line tell the two apart.
  EXPECT_TRUE(link.PingMsg());
  EXPECT_EQ(unit->Written().size(), 1u);
  EXPECT_TRUE(Logged("skip ping as no need\n"));
  // Moves the manual clock far enough from the last write for the ping to be needed again, without
  // the test having to sleep.
  clock.Advance(platform::Millis(400));
  EXPECT_TRUE(link.PingMsg());
  const auto written = unit->Written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(Bytes(written[1].begin(), written[1].begin() + 8),
            (Bytes{0x00, 0xAA, 0x55, 0x03, 0x03, 0x93, 0xBB, 0xAC}));
}

TEST_F(LinkTest, handshake_ends_at_once_when_the_unit_closes) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);  // the unit never answers
  // Starts as true, so the false checked below can only come from the handshake.
  std::atomic<bool> result{true};
  std::thread handshake([&] { result = link.HandshakeConnect(0); });
  // Waits until the request is out. Without this the close could run before the handshake has
  // begun, and the test would not cover a handshake that is interrupted.
  ASSERT_TRUE(unit->WaitForWrites(1));
  const auto start = clock.Now();
  link.CloseHIDDevice(false);
  // The result may be read only after the join, when the thread has stored it.
  handshake.join();
  EXPECT_FALSE(result);
  EXPECT_LT(clock.Now() - start, platform::Millis(10000));
  EXPECT_FALSE(link.GetHandshakeState().valid);
}

TEST_F(LinkTest, a_cancelled_handshake_sends_nothing) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  Connect(link);
  // The event is already set before the call, so the handshake must notice it before its first
  // write.
  platform::Event cancel(true, true);
  EXPECT_FALSE(link.Handshake_Connect(0, &cancel));
  EXPECT_EQ(unit->write_attempts(), 0);
}

TEST_F(LinkTest, unplug_mid_request_ends_it_and_a_replug_reconnects) {
  auto owned_link = NewLink();
  DeviceProtocol& link = *owned_link;
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  ASSERT_TRUE(link.HandshakeConnect(0));
  // Removes the responder only after the handshake, so that the next request stays unanswered and
  // is still waiting when the cable goes.
  unit->SetResponder(nullptr);  // the request below gets no answer: the cable goes
  std::atomic<bool> result{true};
  std::thread request([&] {
    result = link.SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, Bytes{0, 0});
  });
  // The first write was the handshake and the second is the volume request, so 2 means that the
  // request is on its way.
  ASSERT_TRUE(unit->WaitForWrites(2));
  unit->Unplug();
  // The removal notice closes the link, which ends the waiting request.
  const std::int32_t session = link.hid_session();
  link.CloseHIDDevice(false);
  request.join();
  EXPECT_FALSE(result);
  EXPECT_GT(link.hid_session(), session);
  EXPECT_FALSE(link.HasCurrentHandshake());

  // The unit comes back at the same node, but its responder was removed above and has to be set
  // again. The old handshake does not carry over, so a new one is made before the same volume
  // request is repeated, this time with success.
  unit->Replug();
  unit->SetResponder(testing::ApplicationResponder());
  Connect(link);
  ASSERT_TRUE(link.HandshakeConnect(0));
  EXPECT_TRUE(link.IsApplicationModeConfirmed());
  EXPECT_TRUE(link.SendDirectAndWait(group::DSP, DSP_VOLUME, OP_GET, Bytes{0, 0}));
}

}  // namespace
}  // namespace velmox::device
