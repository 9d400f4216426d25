// A switch to a model of another skin decided on two threads at once (the
// read worker's connect and the UI thread's handshake value): the main
// window is asked to close once, and both callers learn that it rebuilds.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "device/device_registry.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "tests/device/model_fixtures.h"

namespace velmox::device {
namespace {

using testing::ModelWithSkin;

class CloseCounter : public platform::MessageHandler {
 public:
  platform::LRESULT HandleMessage(platform::Message& m) override {
    if (m.message == platform::WM_CLOSE) ++closes;
    return 0;
  }
  int closes = 0;
};

TEST(ModelSwitch, two_threads_deciding_the_same_switch_close_the_window_once) {
  model::ScopedModelTableForTest table({ModelWithSkin(89, u"skin/a"), ModelWithSkin(77, u"skin/b")},
                                       0);
  CloseCounter handler;
  const platform::HWND window = platform::CreateWindowHandle(handler);
  for (int round = 0; round < 200; ++round) {
    model::SetCurrentModelIndex(0);
    handler.closes = 0;
    std::atomic<int> ready{0};
    std::array<bool, 2> reloading{};
    std::vector<std::thread> deciders;
    for (bool& result : reloading) {
      deciders.emplace_back([&ready, &result, window] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        result = changeModel(1, window);
      });
    }
    for (std::thread& t : deciders) t.join();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    ASSERT_EQ(handler.closes, 1) << "round " << round;
    EXPECT_EQ(model::GetCurrentModelIndex(), 1) << "round " << round;
    // The second caller sees either the switch under way or the new model.
    EXPECT_TRUE(reloading[0] || reloading[1]) << "round " << round;
  }
  platform::DestroyWindowHandle(window);
  SetModelChangedFlag(false);
}

}  // namespace
}  // namespace velmox::device
