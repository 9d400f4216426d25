// Escape is the keyboard's close button: every window the launchers open and
// every prompt, over the real main window on the emulated unit, shows a close
// button and ends on Escape as a click on that button would end it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dialogs/register_dialogs.h"
#include "kit_test_support.h"
#include "measurement/windows/register_windows.h"
#include "service/register_windows.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"
#include "ui/loading_wnd.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/name_msg_wnd.h"

namespace velmox::app {
namespace {

using dialogs::testing::EveryWindowModel;
using dialogs::testing::ModalDriver;
using ui::CMainWnd;
using ui::DialogId;

// The dialog registry outlives a single test, so it is emptied on both sides: the test starts with
// only the windows it registers itself, and leaves none of them to the next test.
class EscapeCloses : public ui::MainWindow {
 protected:
  void SetUp() override {
    ui::MainWindow::SetUp();
    ui::ClearDialogRegistry();
  }
  void TearDown() override {
    ui::ClearDialogRegistry();
    ui::MainWindow::TearDown();
  }
  // As a fixture member this one-record table is in place before SetUp runs and goes only after
  // TearDown, so the main window never sees another table in between.
  model::ScopedModelTableForTest model_{{EveryWindowModel()}};
};

struct WindowCase {
  const char* what;
  // Finds the window and is not unique: "CustomEqWnd" serves the compressor and custom EQ rows,
  // "MsgWnd" the scenes and message box rows. Each row must therefore end with no window of its
  // class left.
  const char* window_class;
  // For a modal window this returns only once the window has closed, so whatever is to act on the
  // window must be queued beforehand.
  std::function<void(CMainWnd&)> open;
};

// Opens the registered window of `id` as its launcher does, without the
// launcher's gates (each gate has its own tests).
std::function<void(CMainWnd&)> Launch(DialogId id) {
  // `id` is captured by value because the closure is kept in the table and runs long after Launch
  // has returned.
  return [id](CMainWnd& main) {
    std::vector<control::LinkPair> link_pairs;
    ui::LaunchContext ctx;
    ctx.link_pairs = &link_pairs;
    ctx.parent = main.GetHWND();
    ctx.manager = &main.manager();
    ctx.device = &main.manager().link();
    ctx.profile = &main.manager().profile();
    ui::LaunchDialog(id, ctx, "escape test");
  };
}

TEST_F(EscapeCloses, every_dialog_with_a_close_button_ends_on_escape) {
  CMainWnd& main = OpenConnected();
  dialogs::RegisterDialogWindows();
  measurement::RegisterMeasurementWindows();
  service::RegisterServiceWindows();
  ui::ScriptedFileDialogs files;
  const WindowCase cases[] = {
      {"A2B download", "A2BDlWnd", Launch(DialogId::kA2BDownload)},
      {"about", "AboutWnd", Launch(DialogId::kAbout)},
      {"automatic calibration", "AutoCalWnd", Launch(DialogId::kAutoCal)},
      {"automatic EQ", "AutoEqMainWnd",
       [&files](CMainWnd& main) {
         // The automatic EQ asks for a measurement file as it launches, and a file dialog without
         // a scripted answer counts as cancelled. The answer is queued right before the launch so
         // that no earlier row can use it up.
         files.answers.push_back(std::filesystem::path(VELMOX_MEASUREMENT_TEST_DATA) /
                                 "cabin_eight.mdat");
         Launch(DialogId::kAutoEq)(main);
       }},
      {"compressor", "CustomEqWnd", Launch(DialogId::kCompressor)},
      {"compressor overview", "CompressorsOnWnd", Launch(DialogId::kCompressorsOn)},
      {"cross-source switching", "CSAutoWnd", Launch(DialogId::kCSAuto)},
      {"custom EQ", "CustomEqWnd", Launch(DialogId::kCustomEq)},
      {"forced update", "ForceUpdateWnd", Launch(DialogId::kForceUpdate)},
      {"karaoke", "KtvWnd", Launch(DialogId::kKtv)},
      {"channel link", "CMsgLinkSelWnd", Launch(DialogId::kLinkSel)},
      {"login", "LoginWnd", Launch(DialogId::kLogin)},
      {"raw command console", "McuCmdDebugWnd", Launch(DialogId::kMcuCmdDebug)},
      {"DSP memory console", "MemWrWnd", Launch(DialogId::kMemWr)},
      {"mixer", "MixerWnd", Launch(DialogId::kMixer)},
      {"model selection", "ModelSelectWnd", Launch(DialogId::kModelSelect)},
      {"noise gate", "NoiseGateWnd", Launch(DialogId::kNoiseGate)},
      {"noise threshold", "NoiseThresholdWnd", Launch(DialogId::kNoiseThreshold)},
      {"power-off delay", "PowerOffDelayWnd", Launch(DialogId::kPowerOffDelay)},
      {"power-on delay", "PowerOnDelayWnd", Launch(DialogId::kPowerOnDelay)},
      {"preferences", "PreferenceWnd", Launch(DialogId::kPreference)},
      {"scenes", "MsgWnd", Launch(DialogId::kScene)},
      {"firmware update", "UpdateFwWnd", Launch(DialogId::kUpdateFw)},
      {"message box", "MsgWnd",
       [](CMainWnd& main) { ui::ShowMsgBox(main.GetHWND(), "${tips}", "${tips}"); }},
      {"check-box prompt", "MsgCheckBoxWnd",
       [](CMainWnd& main) {
         ui::ShowMsgCheckBoxWnd(main.GetHWND(), "${tips}", "${link_tips}",
                                {"${copy_left_to_right}", "${copy_right_to_left}"});
       }},
      {"name prompt", "NameMsgWnd",
       [](CMainWnd& main) {
         std::u16string name(8, u'\0');
         ui::RunNameMsgWnd(main.GetHWND(), std::span<char16_t>(name.data(), name.size()));
       }},
      {"loading", "LoadingWnd",
       [](CMainWnd& main) {
         ui::CLoadingWnd loading;
         ui::RunLoadingWnd(main.GetHWND(), loading);
       }},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The steps below write these flags by reference while the window is up; they are read only
    // after the opener has returned.
    bool opened = false;
    bool has_close = false;
    bool stayed = false;
    ModalDriver driver;
    // A step that returns false is tried again, so this one waits for the window to appear. If it
    // never does, `opened` stays false.
    driver.Then([&] {
      auto* w = ModalDriver::WindowOfClass(c.window_class);
      if (!w) return false;
      opened = true;
      const kit::CControlUI* close = w->GetPaintManager().FindControl("closebtn");
      // Read before Escape is sent, since the window and its controls may be gone afterwards. A
      // missing, hidden or disabled button gives false, yet Escape is still tried, so the two
      // failures are reported separately.
      has_close = close && close->IsVisible() && close->IsEnabled();
      kit::testing::Key(*w, kit::VK_ESCAPE);
      return true;
    });
    driver.Then([&] {
      // A window Escape left open is closed here, so the table goes on.
      if (auto* w = kit::CWindowWnd::FromHandle(kit::FindWindowByClass(c.window_class))) {
        // Recorded before the window is closed here; otherwise the final lookup by class would
        // find nothing and the failure would go unnoticed.
        stayed = true;
        w->Close(0);
      }
      return true;
    });
    c.open(main);
    // A console that is not modal is worked after its opener returned.
    WaitFor([&] { return driver.Done(); }, std::chrono::seconds(5));
    Settle(main);
    // If nothing opened, `has_close` is false too and `stayed` passes without having tested
    // anything, so read this failure first.
    EXPECT_TRUE(opened);
    EXPECT_TRUE(has_close) << "no close button shows";
    EXPECT_FALSE(stayed) << "Escape left it open";
    EXPECT_EQ(kit::FindWindowByClass(c.window_class), kit::HWND{});
  }
}

}  // namespace
}  // namespace velmox::app
