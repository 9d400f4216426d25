// Autosave into rotating slots and loading a slot back; the A2B vehicle
// defaults and the A2B state a factory reset brings back, with a model that
// has A2B inputs.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/scene_files.h"
#include "device/command_codes.h"
#include "model/model_config.h"
#include "model/profile_codec.h"
#include "tests/control/transfer_view.h"

namespace velmox::control::testing {
namespace {

namespace fs = std::filesystem;

// Keeps the autosave clock in the fixture: the manager reads the time through a callback, so a
// test moves time on by changing the stored value between saves.
class AutoSaveTest : public TransferTest {
 protected:
  // Needs an existing manager, so call it after NewManager or StartConnected.
  void Prepare() {
    manager->autosave_folder = File("autoSave/");
    // Captures the fixture, not a copy of the time, so later changes to now reach the next save.
    manager->local_time = [this] { return now; };
    manager->autosave_enabled = 1;
    // Registers a label control for each slot, because a save whose slot has no label writes no
    // label text.
    for (int slot = 0; slot < kAutoSaveSlots; ++slot) {
      tview.controls.insert(platform::Format("autoSave%d", slot));
    }
  }
  std::tm now = [] {
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    return t;
  }();
};

// The minute goes up with each save, so the label text tells which save filled a slot, and the
// recorded labels show the slot order.
TEST_F(AutoSaveTest, saves_rotate_through_ten_slots_named_by_the_time) {
  NewManager();
  manager->Init(&tview, window);
  Prepare();
  manager->profile().outChannels[1].delay = 2.0f;
  manager->AutoSaveScene();
  EXPECT_TRUE(fs::exists(File("autoSave/0905.spf")));
  ASSERT_EQ(tview.labels.size(), 1u);
  EXPECT_EQ(tview.labels[0], (std::pair<int, std::string>{0, "09:05"}));
  // Ten more saves, from 09:06 to 09:15. The first save took slot 0, so i = 9 takes slot 9 and i =
  // 10 wraps to slot 0, leaving slot 1 as the next.
  for (int i = 1; i < 11; ++i) {
    now.tm_min = 5 + i;
    manager->AutoSaveScene();
  }
  ASSERT_EQ(tview.labels.size(), 11u);
  EXPECT_EQ(tview.labels[10], (std::pair<int, std::string>{0, "09:15"}))
      << "the 11th reuses slot 0";
  EXPECT_EQ(manager->autosave_slot, 1);

  manager->autosave_enabled = 0;
  manager->AutoSaveScene();
  EXPECT_EQ(tview.labels.size(), 11u);
  EXPECT_EQ(manager->autosave_slot, 1) << "off: the slot does not move";

  manager->autosave_enabled = 1;
  // Slot 1 is next in turn here, so removing its control makes this very save meet a missing
  // label.
  tview.controls.erase("autoSave1");
  manager->AutoSaveScene();
  EXPECT_EQ(tview.labels.size(), 11u) << "a slot without its label saves nothing";
  EXPECT_EQ(manager->autosave_slot, 2) << "but is used up";
}

// The file name holds only hour and minute, so the second save lands on 0905.spf again, while each
// save still takes its own slot and sets its own label.
TEST_F(AutoSaveTest, two_saves_in_one_minute_write_one_file) {
  NewManager();
  manager->Init(&tview, window);
  Prepare();
  manager->AutoSaveScene();
  manager->AutoSaveScene();
  EXPECT_EQ(std::distance(fs::directory_iterator(File("autoSave")), fs::directory_iterator{}), 1);
  EXPECT_EQ(tview.labels.size(), 2u);
}

TEST_F(AutoSaveTest, loading_a_slot_without_a_unit_changes_the_settings_only) {
  NewManager();
  manager->Init(&tview, window);
  Prepare();
  manager->profile().outChannels[2].gain = -8.0f;
  manager->AutoSaveScene();
  // Moves the live value away from the saved -8, so that only a real load can bring it back.
  manager->profile().outChannels[2].gain = 0.0f;
  // Marks the end of the messages seen so far; the check below counts only what the loads add.
  const std::size_t from = router.seen.size();
  manager->LoadSceneFromAutoSave(kEmptyAutoSaveLabel);
  EXPECT_FLOAT_EQ(manager->profile().outChannels[2].gain, 0.0f) << "an empty slot loads nothing";
  // The slot is picked by its label text, which stands for the file saved at that time.
  manager->LoadSceneFromAutoSave("09:05");
  Settle();
  EXPECT_FLOAT_EQ(manager->profile().outChannels[2].gain, -8.0f);
  EXPECT_EQ(SeenSince(from, WM_SHOW_LOADING), 0) << "nothing to send it to";
}

TEST_F(AutoSaveTest, loading_a_slot_sends_it_to_the_open_unit) {
  ASSERT_TRUE(StartConnected());
  Prepare();
  manager->profile().outChannels[6].gain = -3.0f;
  manager->AutoSaveScene();
  manager->profile().outChannels[6].gain = 0.0f;
  const std::size_t from = router.seen.size();
  manager->LoadSceneFromAutoSave("09:05");
  // The closing message marks the end of the transfer, so the unit is read only after it.
  ASSERT_TRUE(PumpUntil([&] { return SeenSince(from, WM_CLOSE_LOADING) == 1; }));
  // The unit holds the trim with the sign turned: a gain of -3.0 on channel 6 reads back as 3.
  EXPECT_EQ(UnitValue(device::DSP_TRIM_CH, 0, 6), 3);
}

// ---- A2B ----------------------------------------------------------------------------

model::ModelConfig A2bModel() {
  model::ModelConfig m = model::CompiledInModel();
  m.mA2B_INPUT_CHANNEL_NUMBER = 4;
  return m;
}

TEST_F(TransferTest, vehicle_defaults_fall_back_to_the_output_count_table) {
  NewManager();
  manager->Init(&tview, window);
  // A custom vehicle, a null id and an unknown id all return false, yet each still fills both
  // output arrays from the table for eight outputs.
  for (const char* vehicle : {"custom", static_cast<const char*>(nullptr), "some-car"}) {
    // Disturbs channel 0 before each vehicle, so the check does not rest on what the previous pass
    // left.
    manager->profile().outputs[0] = 1;
    EXPECT_FALSE(manager->ApplyA2bVehicleDefaults(vehicle)) << (vehicle ? vehicle : "null");
    for (int ch = 0; ch < 8; ++ch) {
      EXPECT_EQ(manager->profile().outputs[ch], FallbackOutputTypes(8)[ch]);
      EXPECT_EQ(manager->profile().outputs_bk[ch], FallbackOutputTypes(8)[ch]);
    }
  }
  EXPECT_TRUE(LoggedContaining("MCU not connected, profile only"));
  EXPECT_TRUE(tview.Called("ShowOutputTypes"));
}

TEST_F(TransferTest, vehicle_defaults_reach_an_open_unit_as_queued_edits) {
  // Put in place before connecting, so the session runs with the A2B model from its start.
  model::ScopedModelTableForTest table({A2bModel()});
  ASSERT_TRUE(StartConnected());
  // Drops the frames of the connection itself, which could otherwise count towards the eight
  // below.
  unit.Recorder().Clear();
  manager->profile().outEq[3][2].gain = 4.0f;
  manager->ApplyA2bVehicleDefaults("some-car");
  EXPECT_FLOAT_EQ(manager->profile().outEq[3][2].gain, 0.0f) << "EQ bands back to defaults";
  // The edits leave through a queue after the call has returned, so the test waits until one type
  // frame per output has arrived.
  ASSERT_TRUE(PumpUntil([&] {
    int types = 0;
    for (const auto& f : unit.Recorder().Received()) {
      types += f.group == device::group::DSP && f.command == device::DSP_CH_TYPE ? 1 : 0;
    }
    return types == 8;
  }));
  EXPECT_EQ(UnitValue(device::DSP_CH_TYPE, 0, 4), FallbackOutputTypes(8)[4]);
  // Locals die when the test body ends, before TearDown runs, so the manager is destroyed here
  // while the model table still exists.
  DestroyManager();
}

TEST_F(TransferTest, factory_reset_brings_the_preserved_a2b_vehicle_back) {
  model::ScopedModelTableForTest table({A2bModel()});
  ASSERT_TRUE(StartConnected());
  RecordingWindow recovery;
  manager->SetRecoveryWnd(recovery.hwnd);
  // Shortens the waits of the reset sequence to keep the test quick.
  manager->reset_settle_pause = platform::Millis(20);
  manager->reconnect_confirm_pause = platform::Millis(20);
  // The third argument, 3, is the subtype expected back after the reset.
  manager->profile().SetA2bVehicle("car-1", 1, 3, 1, false);
  unit.Recorder().Clear();
  manager->ResetMcuFactoryDefault();
  ASSERT_TRUE(PumpUntil([&] { return recovery.Count(WM_FACTORY_RESET_RESULT) == 1; },
                        std::chrono::seconds(60)));
  Settle();
  EXPECT_EQ(std::get<1>(recovery.got.back()), 1u);
  bool selected = false, masks = false;
  for (const auto& f : unit.Recorder().Received()) {
    // Reads of the same commands do not count; only set frames show that the state was sent again.
    if (f.group != device::group::DSP || f.op != device::OP_SET) continue;
    selected |= f.command == device::DSP_A2B_CTRL;
    // The size is tested first, so a short payload is never indexed past its end.
    masks |= f.command == device::DSP_MIX_CH && f.payload.size() > 1 && f.payload[1] == 9;
  }
  EXPECT_TRUE(selected) << "the vehicle selection is sent again";
  EXPECT_TRUE(masks) << "and the A2B routing masks";
  EXPECT_TRUE(LoggedContaining("[factory-reset] A2B mixer sent vehicle="));
  EXPECT_STREQ(manager->profile().GetA2bVehicleId(), "car-1") << "over the unit's fresh values";
  EXPECT_EQ(manager->profile().a2bCtrlValid, 1);
  EXPECT_EQ(manager->profile().a2bSubtype, 3);
  // Ends the manager before the recovery window it posts to and the model table go out of scope.
  DestroyManager();
}

}  // namespace
}  // namespace velmox::control::testing
