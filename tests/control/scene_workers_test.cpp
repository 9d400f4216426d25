// Scene and whole-device transfers and the scene window's workers against the
// emulated unit: what reaches the unit, what the windows are told, and that a
// refused file or a vanished unit loses nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "device/command_codes.h"
#include "model/model_config.h"
#include "model/profile_codec.h"
#include "platform/clock.h"
#include "tests/control/transfer_view.h"

namespace velmox::control::testing {
namespace {

using model::Profile;

TEST_F(TransferTest, scene_file_load_sends_the_scene_and_shows_it) {
  ASSERT_TRUE(StartConnected());
  Profile file_profile;
  file_profile.outChannels[2].gain = -5.0f;
  ASSERT_TRUE(model::ProfileCodec().SaveSceneProfile(file_profile, File("a.spf"), false));
  tview.chosen_file = File("a.spf");
  // Marks the end of the messages seen so far, so those from connecting are not counted as part of
  // the load.
  const std::size_t from = router.seen.size();
  manager->LoadSenceConfigFromFile();
  EXPECT_EQ(tview.dialogs, std::vector<std::string>{"open *.spf"});
  // The file is read into the Profile inside the call itself, while the transfer finishes later.
  // That is why this holds before any pumping and the unit's value is checked only after the busy
  // window has closed.
  EXPECT_FLOAT_EQ(manager->profile().outChannels[2].gain, -5.0f) << "read before any traffic";
  ASSERT_TRUE(PumpUntil([&] { return SeenSince(from, WM_CLOSE_LOADING) == 1; }));
  EXPECT_EQ(SeenSince(from, WM_SHOW_LOADING), 1);
  EXPECT_EQ(UnitValue(device::DSP_TRIM_CH, 0, 2), 5) << "the unit holds the file's trim";
  EXPECT_TRUE(tview.Called("ShowProfile"));
}

// A model whose second DSP runs inputs 5 and 6: a scene routing input 5 of
// the high-level source to channel 2 ends its transfer with channel 2 copied
// onto the first monitor output (channel 8), in the Profile and in the unit.
TEST_F(TransferTest, scene_file_load_ends_with_the_monitor_copy) {
  model::ModelConfig m = model::CompiledInModel();
  // The input index counts from 0, so 4 is input 5, the same input that bit 1 << 4 selects in the
  // routing mask below.
  m.mFIRST_IN_CH_RUN_ON_DSP2 = 4;
  m.mOUT_CHANNEL_MONITOR_NUMBER = 2;
  // The model table has to be in place before the manager connects, because the monitor outputs
  // and the DSP split come from it.
  model::ScopedModelTableForTest table({m});
  ASSERT_TRUE(StartConnected());
  manager->BindChannelEditing(nullptr, nullptr);  // the editing sends go to the link
  Profile file_profile;
  file_profile.source = model::kSourceHi;
  file_profile.inputs[model::kSourceHi][2] = 1 << 4;
  file_profile.outputs[2] = 3;
  file_profile.outChannels[2].gain = -4.0f;
  ASSERT_TRUE(model::ProfileCodec().SaveSceneProfile(file_profile, File("m.spf"), false));
  tview.chosen_file = File("m.spf");
  const std::size_t from = router.seen.size();
  manager->LoadSenceConfigFromFile();
  // Outputs 0 to 7 are the regular ones, so 8 is the first monitor output. The load derives this
  // entry from the routing; the file's Profile never set it here.
  ASSERT_EQ(manager->profile().monitorMap[model::kSourceHi][2], 8) << "rebuilt from the routing";
  ASSERT_TRUE(PumpUntil([&] { return SeenSince(from, WM_CLOSE_LOADING) == 1; }));
  EXPECT_EQ(manager->profile().outputs[8], 3);
  EXPECT_FLOAT_EQ(manager->profile().outChannels[8].gain, -4.0f);
  // The monitor copy goes through the send queue, so the busy window can close before the last
  // frames are out. Reading the unit before the queue is idle could still find the old type and
  // trim.
  EXPECT_TRUE(PumpUntil([&] { return manager->link().IsQueueIdle(); }));
  EXPECT_EQ(UnitValue(device::DSP_CH_TYPE, 0, 8), 3)
      << "the monitor output's type reached the unit";
  EXPECT_EQ(UnitValue(device::DSP_TRIM_CH, 0, 8), 4);
}

TEST_F(TransferTest, refused_scene_file_keeps_the_settings_and_sends_nothing) {
  ASSERT_TRUE(StartConnected());
  // The JSON is cut off in the middle of an array. The temporary stream is destroyed at the end of
  // this statement, which flushes and closes the file before the load opens it.
  std::ofstream(File("broken.spf")) << "{\"model\": 89, \"channels\": [";
  tview.chosen_file = File("broken.spf");
  // A marker value: it would be lost if the load touched the live Profile before the file had been
  // read completely.
  manager->profile().outChannels[1].gain = -2.0f;
  unit.Recorder().Clear();
  const std::size_t from = router.seen.size();
  manager->LoadSenceConfigFromFile();
  // The checks below are about things that must not happen, so any work the load might have
  // started needs time to show itself first.
  Settle();
  EXPECT_FLOAT_EQ(manager->profile().outChannels[1].gain, -2.0f);
  EXPECT_EQ(SeenSince(from, WM_SHOW_LOADING), 0);
  EXPECT_TRUE(unit.Recorder().Received().empty());
}

TEST_F(TransferTest, scene_file_save_writes_the_file_and_leaves_the_unit_alone) {
  ASSERT_TRUE(StartConnected());
  tview.chosen_file = File("saved.spf");
  manager->profile().outChannels[0].delay = 1.5f;
  // Drops the traffic from connecting; whatever is recorded after this would come from the save.
  unit.Recorder().Clear();
  manager->SaveSenceConfigToFile();
  Settle();
  EXPECT_EQ(tview.dialogs, std::vector<std::string>{"save *.spf spf"});
  EXPECT_TRUE(unit.Recorder().Received().empty());
  // The file is read back through the codec into a fresh Profile, so the 1.5 can only come from
  // the file and not from the manager's memory.
  Profile back;
  ASSERT_TRUE(model::ProfileCodec().LoadSceneProfile(File("saved.spf"), back, false));
  EXPECT_FLOAT_EQ(back.outChannels[0].delay, 1.5f);
}

// No chosen_file is set, which is how the test view answers a dialog with cancel. The dialog count
// of 4 proves that each call got as far as asking, so the silence afterwards is due to the cancel.
TEST_F(TransferTest, cancelled_dialogs_do_nothing) {
  ASSERT_TRUE(StartConnected());
  unit.Recorder().Clear();
  const std::size_t from = router.seen.size();
  manager->LoadSenceConfigFromFile();
  manager->SaveSenceConfigToFile();
  manager->LoadWholeConfigFromFile();
  manager->SaveWholeConfigToFile();
  Settle();
  EXPECT_EQ(tview.dialogs.size(), 4u);
  EXPECT_EQ(SeenSince(from, WM_SHOW_LOADING), 0);
  EXPECT_TRUE(unit.Recorder().Received().empty());
}

TEST_F(TransferTest, whole_device_load_stores_every_scene_and_closes_the_busy_window_late) {
  ASSERT_TRUE(StartConnected());
  Profile current;
  std::vector<Profile> scenes(model::kSceneCount);
  std::array<model::SceneNameSlot, model::kSceneCount> names{};
  // Array index 6 is scene 7 on the unit. The gain of -7 is therefore looked up below as an
  // attenuation of 7 under scene 7.
  scenes[6].outChannels[4].gain = -7.0f;
  names[6] = SceneNameToSlot(u"Club");
  ASSERT_TRUE(model::ProfileCodec().SaveMachineProfile(
      current, std::span<const Profile, model::kSceneCount>(scenes.data(), model::kSceneCount),
      names, File("all.wpf")));
  tview.chosen_file = File("all.wpf");
  // The unit gets 20 s to store its scenes: let time jump.
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  const std::size_t from = router.seen.size();
  manager->LoadWholeConfigFromFile();
  // Like the Profile, the scene names are taken over during the call, before the transfer has
  // finished.
  EXPECT_EQ(manager->scene_names()[6], u"Club");
  std::optional<platform::TimePoint> closed_at;
  ASSERT_TRUE(PumpUntil([&] {
    // The time is taken inside the predicate, at the first pass that sees the close message. Read
    // after the pump returned, the clock might have moved on and made the wait look longer than it
    // was.
    if (SeenSince(from, WM_CLOSE_LOADING) == 1 && !closed_at) closed_at = clock.Now();
    return closed_at.has_value();
  }));
  ASSERT_TRUE(tview.shown_at.has_value());
  EXPECT_GE(*closed_at - *tview.shown_at, std::chrono::seconds(20))
      << "the busy window stays while the unit stores its scenes";
  EXPECT_EQ(UnitValue(device::DSP_TRIM_CH, 7, 4), 7) << "scene 7 written and saved";
  unit.WithState([](emulator::AmplifierState& s) {
    // 0x3FF has its ten lowest bits set, one for each of scenes 1 to 10, so every scene was saved.
    EXPECT_EQ(s.valid_mask, 0x3FF);
    // The emulator indexes names by scene number, so the name from slot 6 is found at 7.
    ASSERT_TRUE(s.scene_names[7].has_value());
    EXPECT_EQ(std::string(s.scene_names[7]->begin(), s.scene_names[7]->begin() + 4), "Club");
  });
  // The clock and its override are locals and end before the fixture is torn down. Without this
  // call the manager's threads would still be running with a clock that no longer exists.
  DestroyManager();  // its threads use the clock
}

TEST_F(TransferTest, whole_device_save_writes_what_the_unit_holds) {
  unit.WithState([](emulator::AmplifierState& s) {
    // The unit holds trims as the attenuation the tool writes.
    s.values.Set({1, device::DSP_TRIM_CH, 3, 0, 1}, 6);  // stored scene 3, channel 1: -6 dB
    // Bit n - 1 stands for scene n, so 0x004 marks scene 3 as the only stored one.
    s.valid_mask = 0x004;
    // The unit keeps one byte per character here, whereas the file slot is converted back with
    // SceneNameFromSlot below.
    s.scene_names[3] = std::vector<std::uint8_t>{'J', 'a', 'z', 'z'};
    s.values.Set({1, device::DSP_TRIM_CH, 0, 0, 5}, 2);  // current scene, channel 5: -2 dB
  });
  ASSERT_TRUE(StartConnected());
  // The reads pause a second after each scene change: let time jump.
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  tview.chosen_file = File("unit.wpf");
  const std::size_t from = router.seen.size();
  manager->SaveWholeConfigToFile();
  EXPECT_EQ(manager->whole_device_path, File("unit.wpf"));
  // Pumping may take up to 60 seconds here, since the worker visits the stored scene and the
  // current one and pauses after the changes.
  ASSERT_TRUE(
      PumpUntil([&] { return SeenSince(from, WM_CLOSE_LOADING) == 1; }, std::chrono::seconds(60)));
  EXPECT_TRUE(LoggedContaining("result=1")) << "the codec wrote the file";
  Profile current;
  std::vector<Profile> scenes(model::kSceneCount);
  std::array<model::SceneNameSlot, model::kSceneCount> names{};
  ASSERT_TRUE(model::ProfileCodec().LoadMachineProfile(
      File("unit.wpf"), current, std::span<Profile, model::kSceneCount>(scenes.data(), 10), names));
  // Scene 3 sits at index 2 in the file's array, and the unit's attenuation of 6 comes back as a
  // gain of -6.
  EXPECT_FLOAT_EQ(scenes[2].outChannels[1].gain, -6.0f) << "stored scene 3";
  EXPECT_EQ(SceneNameFromSlot(names[2]), u"Jazz");
  EXPECT_FLOAT_EQ(current.outChannels[5].gain, -2.0f) << "the current scene's last values";
  unit.WithState([](emulator::AmplifierState& s) {
    // Reading a stored scene makes the unit switch to it, so the worker has to switch back.
    // Otherwise saving a file would change what the user hears.
    EXPECT_EQ(s.current_scene, 0) << "the unit is back on its current scene";
  });
  DestroyManager();  // its threads use the clock
}

TEST_F(TransferTest, scene_worker_start_checks_its_arguments) {
  RecordingWindow scene_window;
  NewManager();
  const std::uint8_t name[16] = {'A'};
  // All arguments are valid in this call, so the refusal can only come from the missing
  // connection. The same kind of call is then tried on a connected unit with one bad argument at a
  // time.
  EXPECT_FALSE(
      manager->StartSceneWorkerThread(SceneWorkerKind::kSave, 1, name, scene_window.hwnd, 7))
      << "no open unit";
  ASSERT_TRUE(ConnectFirst());
  struct Case {
    int scene;
    platform::HWND window;
    int token;
  };
  // Scenes 0 and 11 lie just outside the valid range of 1 to 10; the other two cases have a null
  // window and a token of 0.
  for (const Case c : {Case{0, scene_window.hwnd, 7}, Case{11, scene_window.hwnd, 7},
                       Case{3, platform::HWND{}, 7}, Case{3, scene_window.hwnd, 0}}) {
    EXPECT_FALSE(
        manager->StartSceneWorkerThread(SceneWorkerKind::kSave, c.scene, name, c.window, c.token))
        << c.scene << " " << c.token;
  }
  Settle();
  // A refused start posts nothing, not even a close message, so the caller must not wait for one
  // after a false return.
  EXPECT_TRUE(scene_window.got.empty());
}

TEST_F(TransferTest, scene_window_saves_loads_and_deletes_stored_scenes) {
  ASSERT_TRUE(StartConnected());
  RecordingWindow scene_window;
  const std::uint8_t name[16] = {'P', 'o', 'p'};
  std::uint32_t epoch = 0;
  // The last argument receives the epoch the worker runs under. The window needs it to match the
  // closing message to this start.
  ASSERT_TRUE(manager->StartSceneWorkerThread(SceneWorkerKind::kSave, 2, name, scene_window.hwnd,
                                              42, &epoch));
  ASSERT_TRUE(PumpUntil([&] { return scene_window.Count(WM_CLOSE_LOADING) == 1; }));
  const auto session = static_cast<platform::LPARAM>(manager->link().GetHandshakeState().session);
  using Got = std::tuple<platform::UINT, platform::WPARAM, platform::LPARAM>;
  // Compares the full list, so order and number of messages count too. The token 42 travels in the
  // first parameter; the second carries the session for the two progress messages and the epoch
  // for the close.
  EXPECT_EQ(scene_window.got,
            (std::vector<Got>{{WM_SCENE_NAME_UPDATED, 42, session},
                              {WM_SCENE_SAVED, 42, session},
                              {WM_CLOSE_LOADING, 42, static_cast<platform::LPARAM>(epoch)}}));
  unit.WithState([](emulator::AmplifierState& s) {
    // Mask 0x2 is bit 1, which stands for scene 2.
    EXPECT_EQ(s.valid_mask & 0x2, 0x2);
    ASSERT_TRUE(s.scene_names[2].has_value());
    EXPECT_EQ((*s.scene_names[2])[0], 'P');
  });

  // Emptied before each further worker, so that waiting for a count of 1 means the new worker's
  // close message and not the earlier one.
  scene_window.got.clear();
  ASSERT_TRUE(
      manager->StartSceneWorkerThread(SceneWorkerKind::kLoad, 2, {}, scene_window.hwnd, 43));
  ASSERT_TRUE(PumpUntil([&] { return scene_window.Count(WM_CLOSE_LOADING) == 1; }));
  // Compared with the epoch handed out for the save: no new session began in between, so the load
  // reports the same one.
  EXPECT_EQ(std::get<2>(scene_window.got.back()), static_cast<platform::LPARAM>(epoch))
      << "loaded: the answer carries the epoch";
  EXPECT_TRUE(manager->link().IsCmdCtrlEnabled()) << "command control is back on";

  scene_window.got.clear();
  ASSERT_TRUE(
      manager->StartSceneWorkerThread(SceneWorkerKind::kDelete, 2, {}, scene_window.hwnd, 44));
  ASSERT_TRUE(PumpUntil([&] { return scene_window.Count(WM_CLOSE_LOADING) == 1; }));
  // Deleting clears the scene's valid bit, the one the save had set.
  unit.WithState([](emulator::AmplifierState& s) { EXPECT_EQ(s.valid_mask & 0x2, 0); });
}

TEST_F(TransferTest, save_whose_session_ends_meanwhile_is_not_reported_saved) {
  ASSERT_TRUE(StartConnected());
  // The unit saves the scene, but the session moves on before its answer
  // arrives.
  std::atomic<bool> saving{false};
  // Replaces the save handler with one that raises a flag and then runs the standard handler, so
  // the scene really is stored. The flag is atomic because the handler and the pumping test may
  // run on different threads.
  unit.SetHandler(device::group::FLASH, device::FLASH_SCENE_SAVE, emulator::Op::kSet,
                  [&saving](emulator::CommandContext& ctx) {
                    saving = true;
                    (*emulator::CommandTable::Standard().Find(2, 8, 0xBB))(ctx);
                  });
  // Holds back the answer to the save for one second. That is the gap in which the epoch can be
  // renewed while the worker is still waiting.
  unit.AddFault({.match = {device::group::FLASH, device::FLASH_SCENE_SAVE, device::OP_SET},
                 .delay = platform::Millis(1000)});
  RecordingWindow scene_window;
  const std::uint8_t name[16] = {'R', 'o', 'c', 'k'};
  ASSERT_TRUE(
      manager->StartSceneWorkerThread(SceneWorkerKind::kSave, 4, name, scene_window.hwnd, 9));
  // The epoch may only move once the unit has the save command. Renewed earlier, it could stop the
  // worker before the save and the test would cover a different case.
  ASSERT_TRUE(PumpUntil([&] { return saving.load(); }));
  manager->RenewWorkerEpoch();
  // The close message must come even for an outdated worker, or the scene window would stay busy
  // for good.
  ASSERT_TRUE(PumpUntil([&] { return scene_window.Count(WM_CLOSE_LOADING) == 1; }));
  EXPECT_EQ(scene_window.Count(WM_SCENE_NAME_UPDATED), 1) << "the name was written";
  EXPECT_EQ(scene_window.Count(WM_SCENE_SAVED), 0);
  // A second parameter of 0 in place of the epoch tells the window that the work ended without a
  // valid result for it.
  EXPECT_EQ(std::get<2>(scene_window.got.back()), 0) << "done, but not for this session";
}

}  // namespace
}  // namespace velmox::control::testing
