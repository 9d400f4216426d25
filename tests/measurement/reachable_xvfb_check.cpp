// Under a virtual X server: with the main window minimised, the calibration
// window opened over it is still mapped and exposed, not a transient of the
// minimised owner, and the owner stays disabled until it closes.
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "kit/native_window.h"
#include "kit/qt/qt_backend.h"
#include "measurement/windows/auto_cal_wnd.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "platform/messages.h"
#include "qt_test_support.h"
#include "ui/skin_package.h"

namespace velmox::measurement {
namespace {

using kit::qt::testing::RunUntil;

TEST(ReachableOnX, a_minimised_owner_leaves_the_calibration_window_reachable) {
  kit::qt::testing::EnsureBackend();
  ASSERT_TRUE(ui::SetupSkinResource(model::CompiledInModel()));
  kit::qt::testing::TestWindow owner(
      R"(<Window size="400,300"><Control bkcolor="#FF204060"/></Window>)");
  ASSERT_TRUE(owner.CreateShown());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.widget()->windowHandle(), 5000));
  owner.GetNativeWindow()->Show(kit::ShowCommand::kMinimize);
  // Minimising is up to the window manager and may take effect later, so events are run until the
  // state shows.
  RunUntil([&] { return owner.GetNativeWindow()->IsIconic(); });
  ASSERT_TRUE(owner.GetNativeWindow()->IsIconic());

  // Each flag starts at the value the test rejects, so a check that never ran cannot pass.
  bool exposed = false, transient = true, owner_enabled = true, checked = false;
  // OpenAutoCalWindow returns only after its window closes, so the checks have to run from the
  // owner's timer meanwhile. Until the window and its native handle exist, a tick just returns and
  // the next one tries again.
  owner.on_tick = [&] {
    auto* w = dynamic_cast<CAutoCalWnd*>(
        kit::CWindowWnd::FromHandle(kit::FindWindowByTitle("updatefwwnd")));
    if (!w || checked) return;
    auto* widget = kit::qt::WidgetOf(w->GetHWND());
    if (!widget || !widget->windowHandle()) return;
    exposed = QTest::qWaitForWindowExposed(widget->windowHandle(), 5000) &&
              !w->GetNativeWindow()->IsIconic();
    transient = widget->windowHandle()->transientParent() != nullptr;
    owner_enabled = owner.GetNativeWindow()->IsEnabled();
    checked = true;
    // Ends the modal call below, which then returns the 0 given here.
    w->Close(0);
  };
  // Must be started before the window opens, since nothing after that call runs while it is open.
  ASSERT_TRUE(platform::SetTimer(owner.GetHWND(), 5, platform::Millis(50)));
  model::Profile profile;
  EXPECT_EQ(OpenAutoCalWindow(owner.GetHWND(), &profile, nullptr), 0u);
  // Stopped before the assertions, because a failing ASSERT leaves the test at once.
  platform::KillTimer(owner.GetHWND(), 5);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(exposed);
  EXPECT_FALSE(transient);
  EXPECT_FALSE(owner_enabled);
  // The owner must be usable again after the close, not just disabled during it.
  EXPECT_TRUE(owner.GetNativeWindow()->IsEnabled());
  owner.DestroyWindow();
}

}  // namespace
}  // namespace velmox::measurement

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
