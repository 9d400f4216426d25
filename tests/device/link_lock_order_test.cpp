// The device link's lock order check (debug builds): the written order, with
// re-entry, passes; taking a lock while holding one that comes after it aborts
// and names both locks.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_protocol.h"
#include "device/worker_thread.h"
#include "platform/sync.h"
#include "tests/device/link_test_support.h"

namespace velmox::device {
namespace {

using testing::LinkTest;

const std::vector<std::uint8_t> kPayload{0x00, 0x00, 0x01};

TEST_F(LinkTest, the_link_locks_may_be_nested_in_their_written_order_and_re_entered) {
  auto link = NewLink();
  unit->SetResponder(testing::ApplicationResponder());
  Connect(*link);
  link->EnableCmdCtrl();
  {
    WorkerEpochGuard worker(CurrentWorkerEpoch());
    std::lock_guard state(link->state_mutex());
    auto command = link->LockCommand();
    std::lock_guard sync(link->sync_read_mutex());
    std::lock_guard read_control(link->read_control_mutex());
    std::lock_guard command_again(link->command_mutex());
    std::lock_guard state_again(link->state_mutex());
    // A queued write takes the command, queue and completion locks inside.
    EXPECT_TRUE(link->QueueCommand(group::DSP, DSP_MUTE, OP_SET, kPayload));
  }
  EXPECT_TRUE(unit->WaitForWrites(1));
}

struct OutOfOrder {
  const char* name;
  // Takes the outer lock of the pair while holding the inner one.
  std::function<void(DeviceProtocol&)> take;
  const char* message;
};

#ifndef NDEBUG  // the order is checked in debug builds only
TEST_F(LinkTest, taking_a_link_lock_out_of_order_aborts_naming_both_locks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const OutOfOrder cases[] = {
      {"command inside read control",
       [](DeviceProtocol& link) {
         std::lock_guard read_control(link.read_control_mutex());
         std::lock_guard command(link.command_mutex());
       },
       "command lock \\(rank 120\\) taken while holding read control lock \\(rank 140\\)"},
      {"state inside sync_read",
       [](DeviceProtocol& link) {
         std::lock_guard sync(link.sync_read_mutex());
         std::lock_guard state(link.state_mutex());
       },
       "state lock \\(rank 110\\) taken while holding sync_read lock \\(rank 130\\)"},
      {"worker mutex inside state",
       [](DeviceProtocol& link) {
         std::lock_guard state(link.state_mutex());
         WorkerEpochGuard worker(CurrentWorkerEpoch());
       },
       "worker mutex \\(rank 20\\) taken while holding state lock \\(rank 110\\)"},
      {"cancellable command inside sync_read",
       [](DeviceProtocol& link) {
         platform::Event cancel{true, false};
         std::lock_guard sync(link.sync_read_mutex());
         CancellableLock command(&link.command_mutex(), &cancel);
       },
       "command lock \\(rank 120\\) taken while holding sync_read lock \\(rank 130\\)"},
  };
  for (const OutOfOrder& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          auto link = NewLink();
          c.take(*link);
        },
        std::string("lock order violated: ") + c.message);
  }
}
#endif

}  // namespace
}  // namespace velmox::device
