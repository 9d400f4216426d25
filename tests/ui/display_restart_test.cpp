// A display change as Qt reports it (the screen's geometry changing, once
// for each of its signals) while the main window runs on the Qt backend
// against the emulated unit: the window closes through its close sequence,
// and one new copy of the program is started, once the window has let go of
// the instance lock and the unit.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <string>
#include <vector>

#include "model/model_config.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "qt_test_support.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/instance_lock.h"

namespace velmox::ui {
namespace {

// What the program does once its window pass has ended.
struct Launch {
  std::vector<std::string> argv;
  bool lock_free = false;
  bool unit_closed = false;
};

class DisplayRestart : public MainWindow {
 protected:
  void SetUp() override {
    kit::qt::testing::EnsureBackend();
    MainWindow::SetUp();
    // Were a copy ever started for real, it would run no test.
    CMainWnd::SetRestartCommand({"display-restart-copy", "--gtest_filter=NoTestHasThisName"});
    CMainWnd::SetRestartLauncher([this](const std::vector<std::string>& argv) {
      std::u16string_view name(model::CurrentModel().mModelName);
      const InstanceLock lock(platform::Utf16ToUtf8(name.substr(0, name.find(u'\0'))));
      launches_.push_back(
          {argv, lock.state() == InstanceLock::State::kHeld, unit_.OpenPorts() == 0});
      return true;
    });
    CMainWnd::SetRestartOnDisplayChange(true);
  }
  void TearDown() override {
    CMainWnd::SetRestartOnDisplayChange(false);
    CMainWnd::SetRestartLauncher(nullptr);
    CMainWnd::SetRestartCommand({});
    MainWindow::TearDown();
  }
  std::vector<Launch> launches_;
};

TEST_F(DisplayRestart, a_display_change_starts_one_copy_after_the_window_let_go) {
  OpenConnected();
  ASSERT_GT(unit_.OpenPorts(), 0);
  // The desktop changes its resolution: Qt tells of the screen's geometry,
  // and a second change follows before the program has closed.
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  Q_EMIT screen->geometryChanged(screen->geometry());
  Q_EMIT screen->geometryChanged(screen->geometry());
  // The program's window pass: its loop runs until the window's close
  // sequence ends it; then the window goes.
  platform::MessageLoop::ForCurrentThread().Run();
  EXPECT_TRUE(launches_.empty()) << "a copy started while the window held the lock and the unit";
  wnd_->DestroyWindow();
  Pump();
  wnd_.reset();
  EXPECT_TRUE(CMainWnd::StartRequestedRestart());
  EXPECT_FALSE(CMainWnd::StartRequestedRestart()) << "a second copy";
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].argv,
            (std::vector<std::string>{"display-restart-copy", "--gtest_filter=NoTestHasThisName"}));
  EXPECT_TRUE(launches_[0].lock_free) << "the old window still held the instance lock";
  EXPECT_TRUE(launches_[0].unit_closed) << "the old window still had the unit open";
}

TEST_F(DisplayRestart, a_window_closed_for_another_reason_starts_no_copy) {
  CMainWnd& wnd = OpenConnected();
  wnd.PostMessage(kit::WM_SYSCOMMAND, kit::SC_CLOSE);
  platform::MessageLoop::ForCurrentThread().Run();
  wnd_->DestroyWindow();
  Pump();
  wnd_.reset();
  EXPECT_FALSE(CMainWnd::StartRequestedRestart());
  EXPECT_TRUE(launches_.empty());
}

}  // namespace
}  // namespace velmox::ui
