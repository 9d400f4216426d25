// A display change as Qt reports it (the screen's geometry changing, once
// for each of its signals) while the main window runs on the Qt backend
// against the emulated unit: the window closes through its close sequence,
// and one new copy of the program is started, once the window has let go of
// the instance lock and the unit. That copy, started for real, is listed
// under the program's own name and carries on the diagnostic log of the run
// before.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run_log.h"
#include "device/device_log.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "qt_test_support.h"
#include "tests/platform/test_files.h"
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

// Where the copy started by the next test writes what it found at its start
// (the environment variable names the file).
constexpr char kCopyRecordVariable[] = "VELMOX_TEST_RESTART_COPY_RECORD";

// The display change, then the copy started for real: it is this test
// program again, run with the restart command (main() below makes it the
// copy), in the working directory of the run before, whose diagnostic log is
// on.
TEST_F(DisplayRestart, the_copy_has_the_programs_name_and_carries_on_its_log) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  CMainWnd::SetRestartLauncher(nullptr);
  CMainWnd::SetRestartCommand({self.string(), "--the-copy"});
  std::optional<platform::TempDir> work = platform::TempDir::Create("display-restart");
  ASSERT_TRUE(work);
  const std::filesystem::path record = work->path() / "record";
  ::setenv(kCopyRecordVariable, record.c_str(), 1);
  platform::testing::WriteAll(work->path() / "savelog.ini", "");
  ASSERT_EQ(platform::InitConsoleWindow(work->path() / "save.log"), 0);
  platform::LogPrint("the run before\n");
  platform::CloseConsoleWindow();

  OpenConnected();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  Q_EMIT screen->geometryChanged(screen->geometry());
  platform::MessageLoop::ForCurrentThread().Run();
  wnd_->DestroyWindow();
  Pump();
  wnd_.reset();
  {
    const platform::testing::ScopedWorkingDirectory cwd(work->path());
    ASSERT_TRUE(CMainWnd::StartRequestedRestart());
  }
  ::unsetenv(kCopyRecordVariable);
  // The copy writes its record last, whole (renamed into place); the bound
  // only ends a test whose copy never came.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(record)) << "the copy never started";
  const std::string name = self.filename().string().substr(0, 15);  // as the kernel keeps it
  EXPECT_EQ(platform::testing::ReadAll(record), "log open\n" + name + "\n");
  // "save.log" is UTF-16LE; the lines looked for are ASCII.
  const std::string bytes = platform::testing::ReadAll(work->path() / "save.log");
  std::string log;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) log.push_back(bytes[i]);
  const std::size_t before = log.find("the run before\n");
  const std::size_t after = log.find("the copy carries on\n");
  EXPECT_NE(before, std::string::npos) << "the log of the run before was wiped:\n" << log;
  EXPECT_NE(after, std::string::npos) << log;
  EXPECT_LT(before, after);
}

// The copy the test above starts (the environment names its record): says
// whether it carried on the log of the run before, and its name.
void RecordHowTheCopyWasStarted(const char* record) {
  const bool open = app::StartRunLog(nullptr);
  platform::LogPrint("the copy carries on\n");
  device::StopDiagnosticLog();
  const std::string name = platform::testing::ReadAll("/proc/self/comm");
  const std::filesystem::path part = std::string(record) + ".part";
  platform::testing::WriteAll(part, std::string(open ? "log open\n" : "log closed\n") + name);
  std::filesystem::rename(part, record);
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

// The program started by a display change in the test above is this one
// again, told by its environment to be the copy; otherwise it runs the tests.
int main(int argc, char** argv) {
  if (const char* record = std::getenv(velmox::ui::kCopyRecordVariable)) {
    velmox::ui::RecordHowTheCopyWasStarted(record);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
