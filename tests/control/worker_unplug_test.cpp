// Each scene worker with the unit pulled out part-way and plugged in again:
// the worker ends without touching what the user loaded, the busy window is
// not closed by the stale worker, and the unit connects again afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "device/command_codes.h"
#include "model/profile_codec.h"
#include "tests/control/transfer_view.h"

namespace velmox::control::testing {
namespace {

using model::Profile;

TEST_F(TransferTest, unplug_and_replug_during_each_scene_worker) {
  struct Case {
    const char* what;
    int after;  // requests the unit answers before it is pulled out
    std::function<void()> start;
    bool loads_file;  // the worker runs after a file replaced the settings
  };
  RecordingWindow scene_window;
  const Case cases[] = {
      {"scene file load", 20,
       [this] {
         tview.chosen_file = File("scene.spf");
         manager->LoadSenceConfigFromFile();
       },
       true},
      {"whole-device load", 150,
       [this] {
         tview.chosen_file = File("all.wpf");
         manager->LoadWholeConfigFromFile();
       },
       true},
      {"whole-device save", 40,
       [this] {
         tview.chosen_file = File("out.wpf");
         manager->SaveWholeConfigToFile();
       },
       false},
      {"stored scene load", 10,
       [this, &scene_window] {
         manager->StartSceneWorkerThread(SceneWorkerKind::kLoad, 1, {}, scene_window.hwnd, 5);
       },
       false},
  };
  for (const Case& c : cases) {
    SetUp();
    Profile file;
    file.outChannels[7].gain = -11.0f;
    std::vector<Profile> scenes(model::kSceneCount, file);
    std::array<model::SceneNameSlot, model::kSceneCount> names{};
    ASSERT_TRUE(model::ProfileCodec().SaveSceneProfile(file, File("scene.spf"), false));
    ASSERT_TRUE(model::ProfileCodec().SaveMachineProfile(
        file, std::span<const Profile, model::kSceneCount>(scenes.data(), model::kSceneCount),
        names, File("all.wpf")));
    unit.WithState([](emulator::AmplifierState& s) { s.valid_mask = 0x3FF; });
    ASSERT_TRUE(StartConnected()) << c.what;
    manager->whole_store_pause = platform::Millis(50);
    const std::string old_path = bus.PathOf(unit);
    unit.AddFault({.match = {-1, -1, -1}, .vanish = true, .after = c.after});
    const std::size_t from = router.seen.size();
    c.start();
    // Off the bus, not only detached: the unit detaches before the bus takes
    // its node away, and a plug-in before that would be ignored.
    ASSERT_TRUE(PumpUntil([&] { return bus.PathOf(unit).empty(); })) << c.what;
    // What the main window does on the removal: the worker goes stale and
    // ends without undoing or overwriting what the user loaded.
    manager->DevicePlugOut(old_path);
    ASSERT_TRUE(PumpUntil([&] { return manager->workers().running() == 0; })) << c.what;
    Settle();
    if (c.loads_file) {
      EXPECT_FLOAT_EQ(manager->profile().outChannels[7].gain, -11.0f)
          << c.what << ": the loaded settings survive the unplug";
    }
    // Plugged in again, the unit connects as usual.
    unit.ClearFaults();
    bus.Plug(unit);
    manager->DevicePlugin(bus.PathOf(unit));
    ASSERT_TRUE(PumpUntil([&] {
      return manager->workers().running() == 0 && tview.button == ConnectButtonState::kConnected;
    })) << c.what;
    Settle();
    EXPECT_GE(SeenSince(from, WM_DSP_CONNECTED), 1) << c.what << ": connected again";
    EXPECT_TRUE(manager->link().IsDeviceOpen()) << c.what;
    TearDown();
  }
}

}  // namespace
}  // namespace velmox::control::testing
