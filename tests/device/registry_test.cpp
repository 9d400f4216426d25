/*
 * Checks how the program picks a model for a connected unit. The registry keeps, per device key,
 * the reported firmware id, the chosen model index and a pin, and the decision functions weigh
 * these against the model table and the current model. Some of them write their choice back, so
 * the order of calls within a test matters. Changing the model moves the current index and, for
 * another skin, also raises a flag, makes running workers stale and posts a close to the window.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/device_registry.h"
#include "device/worker_thread.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "tests/device/model_fixtures.h"

namespace velmox::device {
namespace {

// Three models: 0 and 1 share a skin, 2 has its own.
class RegistryTest : public ::testing::Test {
 protected:
  // The registry is a single shared instance that outlives each test, so it is emptied on both
  // sides to keep entries from leaking in or out.
  void SetUp() override { registry.Clear(); }
  void TearDown() override { registry.Clear(); }

  // Ids 89, 90 and 91 belong to indexes 0, 1 and 2, and the last argument makes index 0 current.
  // As a member the table is in place before SetUp and goes away after TearDown.
  model::ScopedModelTableForTest table{
      {testing::ModelWithSkin(89, u"skin/a"), testing::ModelWithSkin(90, u"skin/a"),
       testing::ModelWithSkin(91, u"skin/b")},
      0};
  DeviceRegistry& registry = DeviceRegistry::Instance();
};

TEST_F(RegistryTest, entries_are_created_by_setters_and_pins_only_set) {
  EXPECT_EQ(registry.GetFwId("k"), -1);
  EXPECT_EQ(registry.GetSwModelIdx("k"), -1);
  registry.SetFwId("", 89);
  registry.SetSwModelIdx("", 1, true);
  EXPECT_EQ(registry.GetFwId(""), -1) << "an empty key is ignored";
  registry.SetSwModelIdx("k", 1, true);
  // Passing false means "do not pin", not "unpin": the index changes to 2 while the pin stays.
  // Only SetPinned can take it off.
  registry.SetSwModelIdx("k", 2, false);
  EXPECT_EQ(registry.GetSwModelIdx("k"), 2);
  EXPECT_TRUE(registry.IsPinned("k")) << "a later choice without pin keeps the pin";
  registry.SetPinned("k", false);
  EXPECT_FALSE(registry.IsPinned("k"));
  registry.SetFwId("gone", 90);
  // The list names the keys to keep; entries for other keys are removed.
  registry.Prune({"k"});
  EXPECT_EQ(registry.GetFwId("gone"), -1);
  EXPECT_TRUE(registry.HasSwModelIdx("k"));
  EXPECT_TRUE(registry.Erase("k"));
  EXPECT_FALSE(registry.Erase("k"));
}

TEST_F(RegistryTest, select_device_prefers_reported_id_then_remembered_model_then_unreported) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::int32_t>> reported;
    std::vector<std::pair<std::string, int>> remembered;
    bool allow_unreported;
    int expected;
  };
  // Id 90 is wanted, which is model 1. In the second case "b" has reported nothing but remembers
  // model 1, so it is chosen; in the last two it has no entry at all and is taken only when
  // unreported units are allowed.
  const Case cases[] = {
      {"reported id wins over list order", {{"a", 91}, {"b", 90}}, {}, false, 1},
      {"remembered model with that id", {{"a", 91}}, {{"b", 1}}, false, 1},
      {"unreported unit when allowed", {{"a", 91}}, {}, true, 1},
      {"nothing fits", {{"a", 91}}, {}, false, -1},
  };
  const std::vector<ListedDevice> listed{{"a"}, {"b"}};
  for (const Case& c : cases) {
    registry.Clear();
    for (const auto& [key, fw] : c.reported) registry.SetFwId(key, fw);
    for (const auto& [key, idx] : c.remembered) registry.SetSwModelIdx(key, idx, false);
    EXPECT_EQ(SelectDeviceIndexForFw(90, listed, c.allow_unreported), c.expected) << c.name;
  }
  EXPECT_EQ(SelectDeviceIndexForFw(90, {}, true), -1);
}

TEST_F(RegistryTest, a_pinned_unit_is_never_switched_away) {
  registry.SetFwId("k", 91);
  EXPECT_TRUE(NeedsModelSwitchForFw("k", 91));
  EXPECT_EQ(DecideProactiveModelSwitch("k", true), 2);
  // The call before has stored index 2 without a pin; this overwrites it with a pinned 0, which
  // then outweighs the reported id 91.
  registry.SetSwModelIdx("k", 0, true);
  EXPECT_FALSE(NeedsModelSwitchForFw("k", 91));
  EXPECT_EQ(DecideProactiveModelSwitch("k", true), -1);
  // The empty key has no entry, so these two answers rest on the id and the current model alone.
  EXPECT_FALSE(NeedsModelSwitchForFw("", 77)) << "an id no model has";
  EXPECT_FALSE(NeedsModelSwitchForFw("", 89)) << "the current model's id";
}

TEST_F(RegistryTest, proactive_switch_follows_the_reported_id_or_the_remembered_model) {
  EXPECT_EQ(DecideProactiveModelSwitch("k", false), -1) << "run-time switching off";
  registry.SetFwId("k", 91);
  EXPECT_EQ(DecideProactiveModelSwitch("k", true), 2);
  EXPECT_EQ(registry.GetSwModelIdx("k"), 2) << "the choice is remembered";
  EXPECT_FALSE(registry.IsPinned("k"));

  registry.SetFwId("same", 89);
  // The remembered index 2 would call for a switch, but the reported id 89 is looked at first and
  // already fits the current model.
  registry.SetSwModelIdx("same", 2, false);
  EXPECT_EQ(DecideProactiveModelSwitch("same", true), -1) << "the current model's id";

  registry.SetSwModelIdx("cached", 1, false);
  EXPECT_EQ(DecideProactiveModelSwitch("cached", true), 1) << "no id reported: the cached model";
  EXPECT_EQ(DecideProactiveModelSwitch("unknown", true), -1);
}

TEST_F(RegistryTest, resolving_a_model_corrects_stale_choices) {
  EXPECT_EQ(resolveSwModelIdxForDevice("k", -1), 0);
  EXPECT_FALSE(registry.HasSwModelIdx("k")) << "no id: the registry is not touched";

  registry.SetSwModelIdx("stale", 1, false);
  // Remembered model 1 has id 90, not the reported 91, so the choice moves to index 2, whose id
  // does match.
  EXPECT_EQ(resolveSwModelIdxForDevice("stale", 91), 2);
  EXPECT_EQ(registry.GetSwModelIdx("stale"), 2) << "the correction is remembered";

  registry.SetSwModelIdx("pinned", 1, true);
  EXPECT_EQ(resolveSwModelIdxForDevice("pinned", 91), 1) << "a pinned choice stays";

  registry.SetSwModelIdx("other", 2, false);
  EXPECT_EQ(resolveSwModelIdxForDevice("other", 89), 0) << "the current skin matches the unit";
  EXPECT_EQ(registry.GetSwModelIdx("other"), 0);

  EXPECT_EQ(resolveSwModelIdxForDevice("fresh", 90), 1);
  EXPECT_EQ(registry.GetSwModelIdx("fresh"), 1);
  // With no matching model the current index is the fallback. It is still 0 because resolving only
  // returns and remembers a choice and never switches the model.
  EXPECT_EQ(resolveSwModelIdxForDevice("nomodel", 77), 0) << "no model has the id";
}

class ClosedWindow : public platform::MessageHandler {
 public:
  platform::LRESULT HandleMessage(platform::Message& m) override {
    if (m.message == platform::WM_CLOSE) closes.push_back(m.wParam);
    return 0;
  }
  std::vector<platform::WPARAM> closes;
};

TEST_F(RegistryTest, change_model_rebuilds_the_window_only_for_another_skin) {
  ClosedWindow handler;
  const platform::HWND window = platform::CreateWindowHandle(handler);
  SetModelChangedFlag(false);

  // False means that the window need not be rebuilt, not that the call failed: the index has moved
  // to 1 all the same.
  EXPECT_FALSE(changeModel(1, window)) << "same skin: switched without closing";
  EXPECT_EQ(model::GetCurrentModelIndex(), 1);
  EXPECT_FALSE(changeModel(1, window)) << "already current";
  EXPECT_FALSE(changeModel(3, window)) << "outside the table";

  const std::uint32_t epoch = CurrentWorkerEpoch();
  EXPECT_TRUE(changeModel(2, window));
  EXPECT_EQ(model::GetCurrentModelIndex(), 2);
  EXPECT_TRUE(ModelChangedFlag());
  EXPECT_FALSE(IsWorkerEpochCurrent(epoch)) << "workers of the old model go stale";
  // The close is posted, not delivered during the call, so the loop must run before the handler
  // has seen it. The single entry also proves that the three earlier calls posted none.
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_EQ(handler.closes, (std::vector<platform::WPARAM>{1}));
  platform::DestroyWindowHandle(window);
  SetModelChangedFlag(false);
}

// Uses no fixture, so the compiled-in table with its one record applies. Index 0 is valid but
// already current, which gives false just like the index outside the table.
TEST(RegistryOneModel, with_one_record_no_index_but_zero_is_accepted) {
  EXPECT_EQ(model::GetModelCount(), 1);
  EXPECT_FALSE(changeModel(1, platform::HWND{}));
  EXPECT_FALSE(changeModel(0, platform::HWND{}));
}

}  // namespace
}  // namespace velmox::device
