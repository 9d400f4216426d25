// Transfers and reads against a unit that refuses a request or stops
// answering: a refusal is reported as a failure, a few time-outs in a row
// stop the transfer or read and report it, and a whole-device save whose
// read fails tells the user nothing was saved. Asserted on the frames the
// emulated unit received and on what the windows were told.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "device/command_codes.h"
#include "model/profile_codec.h"
#include "platform/clock.h"
#include "tests/control/transfer_view.h"

namespace velmox::control::testing {
namespace {

using device::kUnansweredLimit;
using model::Profile;

class SilentUnitTest : public TransferTest {
 protected:
  // Requests of `group` with operation `op` the unit received.
  int ReceivedCount(std::uint8_t group, std::uint8_t op) {
    int n = 0;
    for (const emulator::Frame& f : unit.Recorder().Received()) {
      n += f.group == group && f.op == op ? 1 : 0;
    }
    return n;
  }
  // The (group, command) of every request the unit received.
  std::vector<std::pair<int, int>> Requests() {
    std::vector<std::pair<int, int>> out;
    for (const emulator::Frame& f : unit.Recorder().Received()) {
      out.emplace_back(f.group, f.command);
    }
    return out;
  }
  void StoreScene(int scene) {
    unit.WithState([scene](emulator::AmplifierState& s) {
      s.valid_mask = static_cast<std::uint16_t>(s.valid_mask | (1u << (scene - 1)));
    });
  }
};

TEST_F(SilentUnitTest, a_delete_or_a_load_the_unit_refuses_is_reported_as_a_failure) {
  StoreScene(2);
  ASSERT_TRUE(StartConnected());
  // The unit refuses to delete scene 2 and keeps it.
  unit.SetHandler(device::group::FLASH, device::FLASH_SCENE_DELETE, emulator::Op::kSet,
                  [](emulator::CommandContext& ctx) { ctx.Ack(0x01, {ctx.payload()[0]}); });
  RecordingWindow scene_window;
  ASSERT_TRUE(
      manager->StartSceneWorkerThread(SceneWorkerKind::kDelete, 2, {}, scene_window.hwnd, 44));
  ASSERT_TRUE(PumpUntil([&] { return scene_window.Count(WM_CLOSE_LOADING) == 1; }));
  EXPECT_EQ(std::get<2>(scene_window.got.back()), 0) << "not deleted";
  unit.WithState([](emulator::AmplifierState& s) { EXPECT_EQ(s.valid_mask & 0x2, 0x2); });

  // Scene 3 is not stored: the unit refuses to change to it, and nothing is
  // read for a scene that never loaded.
  Settle();
  unit.Recorder().Clear();
  scene_window.got.clear();
  ASSERT_TRUE(
      manager->StartSceneWorkerThread(SceneWorkerKind::kLoad, 3, {}, scene_window.hwnd, 45));
  ASSERT_TRUE(PumpUntil([&] { return scene_window.Count(WM_CLOSE_LOADING) == 1; }));
  EXPECT_EQ(std::get<2>(scene_window.got.back()), 0) << "not loaded";
  const auto requests = Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), std::make_pair(2, 9)) << "the scene change";
  EXPECT_EQ(ReceivedCount(device::group::MCU, device::OP_SET) +
                ReceivedCount(device::group::DSP, device::OP_GET),
            0)
      << "no handshake and no read after the refusal";
  Settle();
}

// A refusal ends the save as it arrives. "Not ready" is the unit busy, not
// refusing: the save waits on for its "ready" and, when none comes, fails at
// the end of the step's wait (10 s for the name, 20 s for the save).
TEST_F(SilentUnitTest, a_refused_save_ends_when_the_refusal_arrives_and_a_busy_one_waits) {
  using platform::Millis;
  struct Case {
    const char* name;
    std::uint8_t command;  // the request the unit refuses or stays busy for
    std::uint8_t status;
    bool name_written;
    Millis waited;  // 0: ended as the answer came
  };
  const Case cases[] = {
      {"name refused", device::FLASH_SCENE_NAME, 0x01, false, Millis(0)},
      {"name with another status", device::FLASH_SCENE_NAME, 0x61, false, Millis(0)},
      {"save refused", device::FLASH_SCENE_SAVE, 0x01, true, Millis(0)},
      {"save with another status", device::FLASH_SCENE_SAVE, 0x61, true, Millis(0)},
      {"name busy", device::FLASH_SCENE_NAME, device::ACK_NOT_READY, false, Millis(10000)},
      {"save busy", device::FLASH_SCENE_SAVE, device::ACK_NOT_READY, true, Millis(20000)},
  };
  ASSERT_TRUE(StartConnected());
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  int token = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settle();
    unit.ClearFaults();
    unit.AddFault({.match = {device::group::FLASH, c.command, device::OP_SET},
                   .times = 1,
                   .ack_status = c.status});
    RecordingWindow scene_window;
    const std::uint8_t name[16] = {'J', 'a', 'z', 'z'};
    const platform::TimePoint start = clock.Now();
    ASSERT_TRUE(manager->StartSceneWorkerThread(SceneWorkerKind::kSave, 5, name, scene_window.hwnd,
                                                ++token));
    ASSERT_TRUE(PumpUntil([&] { return scene_window.Count(WM_CLOSE_LOADING) == 1; }));
    EXPECT_EQ(std::get<2>(scene_window.got.back()), 0) << "not saved";
    EXPECT_EQ(scene_window.Count(WM_SCENE_SAVED), 0);
    EXPECT_EQ(scene_window.Count(WM_SCENE_NAME_UPDATED), c.name_written ? 1 : 0);
    char line[80];
    if (c.waited == Millis(0)) {
      EXPECT_LT(clock.Now() - start, device::kReplyWait) << "not after the reply wait";
      std::snprintf(line, sizeof line, "unit refused mcmd=0x02 subcmd=0x%02x status=0x%02x",
                    c.command, c.status);
    } else {
      EXPECT_GE(clock.Now() - start, c.waited) << "waited for the unit";
      std::snprintf(line, sizeof line, "unit busy mcmd=0x02 subcmd=0x%02x; waiting on", c.command);
    }
    EXPECT_TRUE(LoggedContaining(line)) << line;
  }
  EXPECT_TRUE(LoggedContaining("SaveSceneAndWaitForAck failed to set scene name scene=5"));
  EXPECT_TRUE(
      LoggedContaining("SaveSceneAndWaitForAck did not receive matching ACK_READY scene=5"));
  unit.ClearFaults();
  unit.WithState([](emulator::AmplifierState& s) { s.valid_mask = 0; });
  RecordingWindow scene_window;
  const std::uint8_t name[16] = {'J', 'a', 'z', 'z'};
  ASSERT_TRUE(
      manager->StartSceneWorkerThread(SceneWorkerKind::kSave, 5, name, scene_window.hwnd, ++token));
  ASSERT_TRUE(PumpUntil([&] { return scene_window.Count(WM_CLOSE_LOADING) == 1; }));
  EXPECT_EQ(scene_window.Count(WM_SCENE_SAVED), 1) << "a save the unit accepts still goes through";
  unit.WithState([](emulator::AmplifierState& s) { EXPECT_EQ(s.valid_mask & 0x10, 0x10); });
  DestroyManager();  // its threads use the clock
}

TEST_F(SilentUnitTest, a_unit_that_hangs_partway_through_a_whole_device_send_stops_it) {
  ASSERT_TRUE(StartConnected());
  Profile current;
  std::vector<Profile> scenes(model::kSceneCount);
  std::array<model::SceneNameSlot, model::kSceneCount> names{};
  ASSERT_TRUE(model::ProfileCodec().SaveMachineProfile(
      current, std::span<const Profile, model::kSceneCount>(scenes.data(), model::kSceneCount),
      names, File("all.wpf")));
  tview.chosen_file = File("all.wpf");
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  // Five settings go through, then the unit answers nothing more.
  unit.AddFault({.match = {device::group::DSP, -1, device::OP_SET}, .silence = true, .after = 5});
  unit.Recorder().Clear();
  const std::size_t from = router.seen.size();
  const platform::TimePoint start = clock.Now();
  manager->LoadWholeConfigFromFile();
  ASSERT_TRUE(PumpUntil([&] { return SeenSince(from, WM_CLOSE_LOADING) == 1; }));
  Settle();
  EXPECT_EQ(ReceivedCount(device::group::DSP, device::OP_SET), 5 + kUnansweredLimit)
      << "three unanswered settings, then the transfer stops";
  EXPECT_EQ(ReceivedCount(device::group::FLASH, device::OP_SET), 0) << "no scene saved";
  EXPECT_LT(clock.Now() - start, std::chrono::seconds(60));
  EXPECT_TRUE(tview.Called("ShowTips ${device_no_answer}"));
  EXPECT_EQ(SeenSince(from, WM_DSP_DISCONNECTED), 1) << "the session ends: the unit is read again";
  DestroyManager();  // its threads use the clock
}

TEST_F(SilentUnitTest, a_connect_read_lets_two_time_outs_in_a_row_pass_and_fails_on_the_third) {
  struct Case {
    int unanswered;
    bool connected;
  };
  for (const Case c : {Case{1, true}, Case{2, true}, Case{-1, false}}) {
    SCOPED_TRACE(c.unanswered);
    SetUp();
    unit.ClearFaults();
    unit.Recorder().Clear();
    platform::ManualClock clock;
    platform::ScopedClockOverride use_clock(clock);
    // The handshake goes through; after three reads the unit leaves reads
    // unanswered (-1: all of them).
    unit.AddFault(
        {.match = {-1, -1, device::OP_GET}, .times = c.unanswered, .silence = true, .after = 3});
    NewManager();
    StartConnectFirst();
    ASSERT_TRUE(PumpUntil([&] {
      return view.button == ConnectButtonState::kConnected || router.Count(WM_SHOW_CONNECT_FAIL);
    }));
    Settle();
    EXPECT_EQ(view.button == ConnectButtonState::kConnected, c.connected);
    EXPECT_EQ(router.Count(WM_SHOW_CONNECT_FAIL), c.connected ? 0 : 1);
    if (!c.connected) {
      int reads = 0;
      for (const emulator::Frame& f : unit.Recorder().Received()) {
        reads += f.op == device::OP_GET ? 1 : 0;
      }
      EXPECT_EQ(reads, 3 + kUnansweredLimit) << "the read stops at the third unanswered request";
    }
    TearDown();
  }
}

TEST_F(SilentUnitTest, a_whole_device_save_whose_final_read_fails_says_nothing_was_saved) {
  ASSERT_TRUE(StartConnected());
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  // Every scene reads; the handshake of the final current-scene read gets
  // no answer.
  unit.AddFault(
      {.match = {device::group::MCU, device::MCU_HANDSHAKE, device::OP_SET}, .silence = true});
  tview.chosen_file = File("unit.wpf");
  unit.Recorder().Clear();
  const std::size_t from = router.seen.size();
  manager->SaveWholeConfigToFile();
  ASSERT_TRUE(
      PumpUntil([&] { return SeenSince(from, WM_CLOSE_LOADING) == 1; }, std::chrono::seconds(60)));
  Settle();
  EXPECT_TRUE(tview.Called("ShowTips ${whole_save_read_failed}"));
  EXPECT_FALSE(std::filesystem::exists(File("unit.wpf")));
  EXPECT_FALSE(LoggedContaining("SaveWholeSceneThread save"));
  const auto requests = Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), std::make_pair(2, 9)), 11)
      << "ten scenes and the return to the current one";
  EXPECT_GE(std::count(requests.begin(), requests.end(), std::make_pair(3, 8)), 1)
      << "the handshake of the final read";
  DestroyManager();  // its threads use the clock
}

}  // namespace
}  // namespace velmox::control::testing
