// The kit's loop asleep in Qt's dispatcher wakes for a message another
// thread sends, also inside a modal dialog's nested loop.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <thread>

#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

constexpr char kLayout[] =
    R"(<Window size="100,60"><VerticalLayout bkcolor="#FFFFFFFF"/></Window>)";

TEST(QtLoop, CrossThreadSendReachesAWindowWhileAModalDialogWaits) {
  testing::TestWindow owner(kLayout);
  ASSERT_TRUE(owner.CreateShown());
  testing::TestWindow dialog(kLayout);
  ASSERT_TRUE(dialog.Create(owner.GetHWND(), "dlg", WS_POPUP, WS_EX_TOOLWINDOW));
  owner.on_message = [&](UINT m) {
    if (m == WM_USER + 5) dialog.Close(3);
  };
  // No timer of ours runs: only the sender's wake can end the wait. The
  // watchdog ends a broken wait with another result.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] { dialog.Close(9); });
  watchdog.start(5000);
  std::atomic<bool> sent{false};
  const HWND target = owner.GetHWND();
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the loop fall asleep
    platform::SendMessage(target, WM_USER + 5);
    sent = true;
  });
  QElapsedTimer clock;
  clock.start();
  const UINT result = dialog.ShowModal();
  sender.join();
  EXPECT_EQ(result, 3u) << "the send was handled inside the modal loop";
  EXPECT_TRUE(sent);
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(owner.custom_messages, std::vector<UINT>{WM_USER + 5});
}

}  // namespace
}  // namespace velmox::kit::qt
