// The main window's scene transfers, autosave and factory reset against the
// emulated amplifier: the autosave switch, timer and slot labels, the scene
// menu's file transfers through a scripted file dialog, and the factory
// reset with its recovery; and the title bar and channel strips those
// controls live in, at every scale.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "control/scene_files.h"
#include "control/session_messages.h"
#include "hid/device_change.h"
#include "kit/button.h"
#include "kit/container.h"
#include "kit/file_dialog.h"
#include "kit/native_window.h"
#include "kit_test_support.h"
#include "model/profile_codec.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/text.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/screen_dpi.h"

namespace velmox::ui {
namespace {

namespace fs = std::filesystem;

std::tm At(int hour, int minute) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

class MainWindowTransfers : public MainWindow {
 protected:
  void Click(std::string_view name) {
    auto& pm = wnd_->GetPaintManager();
    kit::CControlUI* control = pm.FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    pm.SendNotify(control, "click");
    Pump();
  }
  // A mouse click as the kit delivers it: an option toggles once its click
  // handlers ran.
  void MouseClick(std::string_view name) {
    auto& pm = wnd_->GetPaintManager();
    kit::CControlUI* control = pm.FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    pm.UpdateLayout();
    const kit::Point at = kit::testing::Centre(*control);
    ASSERT_EQ(pm.FindControl(at), control) << name << " is under the pointer";
    kit::testing::Click(*wnd_, at);
    Pump();
  }
  std::string TextOf(std::string_view name) {
    kit::CControlUI* control = wnd_->GetPaintManager().FindControl(name);
    return control ? control->GetText() : "<missing>";
  }
  // Closes the window and stops its workers (before a test's clock goes).
  void CloseWindow() {
    wnd_->DestroyWindow();
    Pump();
    wnd_.reset();
  }

  PrivateWorkingFolder cwd_;
  ScriptedFileDialogs dialogs_;
};

TEST_F(MainWindowTransfers, AutosaveSwitchSavesAtOnceThenOnEveryTickIntoRotatingSlots) {
  CMainWnd& wnd = OpenConnected();
  std::tm now = At(9, 5);
  wnd.manager().local_time = [&now] { return now; };
  wnd.manager().profile().outChannels[2].gain = -7.5f;

  auto* box = wnd.GetPaintManager().FindControlAs<kit::COptionUI>("enableAutoSave");
  ASSERT_NE(box, nullptr);
  MouseClick("enableAutoSave");
  EXPECT_EQ(wnd.manager().autosave_enabled, 1);
  EXPECT_TRUE(box->IsSelected());
  const fs::path first = cwd_.path() / "autoSave" / "0905.spf";
  ASSERT_TRUE(fs::exists(first)) << "saved at once when switched on";
  EXPECT_EQ(TextOf("autoSave0"), "09:05");
  EXPECT_TRUE(wnd.GetPaintManager().FindControl("autoSave0")->IsVisible());
  EXPECT_EQ(TextOf("autoSave1"), control::kEmptyAutoSaveLabel);

  // Each tick of the window's timer fills the next slot; the eleventh save
  // comes back to slot 0.
  for (int minute = 6; minute <= 15; ++minute) {
    now = At(9, minute);
    wnd.SendMessage(platform::WM_TIMER, AUTO_SAVE_TIMER, 0);
  }
  EXPECT_EQ(TextOf("autoSave1"), "09:06");
  EXPECT_EQ(TextOf("autoSave9"), "09:14");
  EXPECT_EQ(TextOf("autoSave0"), "09:15");
  EXPECT_TRUE(fs::exists(cwd_.path() / "autoSave" / "0915.spf"));

  model::Profile read;
  ASSERT_TRUE(model::ProfileCodec().LoadSceneProfile(first, read, false));
  EXPECT_FLOAT_EQ(read.outChannels[2].gain, -7.5f);

  // Switched off, a late tick saves nothing.
  MouseClick("enableAutoSave");
  EXPECT_EQ(wnd.manager().autosave_enabled, 0);
  EXPECT_FALSE(box->IsSelected());
  now = At(10, 0);
  wnd.SendMessage(platform::WM_TIMER, AUTO_SAVE_TIMER, 0);
  EXPECT_FALSE(fs::exists(cwd_.path() / "autoSave" / "1000.spf"));
  const std::string log = log_.Text();
  EXPECT_NE(log.find("enableAutoSave 0"), std::string::npos);
  // Each save's line in the log ends with its file: the next entry starts a
  // line of its own.
  int saves = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("auto save scene to ") == std::string::npos) continue;
    ++saves;
    EXPECT_TRUE(line.ends_with(".spf")) << line;
  }
  EXPECT_EQ(saves, 11);
}

TEST_F(MainWindowTransfers, AutosaveLabelLoadsItsFileAndEmptyLabelsLoadNothing) {
  CMainWnd& wnd = OpenConnected();
  wnd.manager().local_time = [] { return At(21, 30); };
  wnd.manager().profile().outChannels[1].gain = -4.0f;
  Click("enableAutoSave");
  Click("enableAutoSave");
  ASSERT_EQ(TextOf("autoSave0"), "21:30");

  wnd.manager().profile().outChannels[1].gain = 0.0f;
  ClearDeviceLog();
  Click("autoSave3");  // still "--:--"
  EXPECT_FALSE(DeviceLogHas("load scene from"));
  EXPECT_FLOAT_EQ(wnd.manager().profile().outChannels[1].gain, 0.0f);

  // The slot is a button, so a mouse click on it reaches the dispatch.
  EXPECT_NE(wnd.GetPaintManager().FindControl("autoSave0")->GetInterface("Button"), nullptr);
  Click("autoSave0");
  EXPECT_TRUE(WaitFor([&] { return DeviceLogHas("load scene from ./autoSave/2130.spf"); }));
  EXPECT_TRUE(WaitFor([&] { return !wnd.is_loading_shown(); }));
  EXPECT_FLOAT_EQ(wnd.manager().profile().outChannels[1].gain, -4.0f);
}

TEST_F(MainWindowTransfers, SceneFileSavedFromTheMenuReadsBackAndLoadsIntoTheSession) {
  CMainWnd& wnd = OpenConnected();
  wnd.manager().profile().outChannels[4].gain = -3.5f;
  wnd.manager().profile().outChannels[4].delay = 2.25f;
  dialogs_.answers = {cwd_.path() / "my scene"};  // no extension: ".spf" is added
  wnd.OnMenuItem("scene_item_save_file", "", 0);

  ASSERT_EQ(dialogs_.asked.size(), 1u);
  const kit::FileDialogOptions& asked = dialogs_.asked[0];
  EXPECT_EQ(asked.owner, wnd.GetHWND());
  EXPECT_TRUE(asked.save);
  EXPECT_TRUE(asked.confirm_overwrite);
  EXPECT_EQ(asked.default_extension, "spf");
  EXPECT_EQ(asked.initial_dir, fs::current_path());
  ASSERT_FALSE(asked.filters.empty());
  EXPECT_EQ(asked.filters[0].second, "*.spf");

  const fs::path saved = cwd_.path() / "my scene.spf";
  model::Profile read;
  ASSERT_TRUE(model::ProfileCodec().LoadSceneProfile(saved, read, false));
  EXPECT_FLOAT_EQ(read.outChannels[4].gain, -3.5f);
  EXPECT_FLOAT_EQ(read.outChannels[4].delay, 2.25f);

  // Loading it back replaces the changed settings and sends them to the unit.
  wnd.manager().profile().outChannels[4].gain = 0.0f;
  dialogs_.answers = {saved};
  wnd.OnMenuItem("scene_item_load_file", "", 0);
  EXPECT_FALSE(dialogs_.asked.back().save);
  EXPECT_TRUE(WaitFor([&] { return !wnd.is_loading_shown(); }));
  EXPECT_FLOAT_EQ(wnd.manager().profile().outChannels[4].gain, -3.5f);
}

TEST_F(MainWindowTransfers, CancelledDialogsWriteNothing) {
  CMainWnd& wnd = OpenConnected();
  for (const char* item : {"scene_item_save_file", "scene_item_save_whole"}) {
    dialogs_.answers = {fs::path()};
    wnd.OnMenuItem(item, "", 0);
  }
  EXPECT_EQ(dialogs_.asked.size(), 2u);
  EXPECT_TRUE(fs::is_empty(cwd_.path()));
  EXPECT_FALSE(wnd.is_loading_shown());
}

TEST_F(MainWindowTransfers, WholeDeviceSaveReadsEveryScene) {
  CMainWnd& wnd = OpenConnected();
  // The reads pause a second after each scene change: let time jump.
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  dialogs_.answers = {cwd_.path() / "unit"};
  wnd.OnMenuItem("scene_item_save_whole", "", 0);
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].default_extension, "wpf");
  const fs::path saved = cwd_.path() / "unit.wpf";
  ASSERT_TRUE(WaitFor([&] { return DeviceLogHas("SaveWholeSceneThread end!"); }, 60s));
  EXPECT_TRUE(WaitFor([&] { return !wnd.is_loading_shown(); }));
  model::Profile current;
  std::array<model::Profile, control::kSceneCount> scenes;
  std::array<model::SceneNameSlot, control::kSceneCount> names{};
  EXPECT_TRUE(model::ProfileCodec().LoadMachineProfile(saved, current, scenes, names));
  CloseWindow();  // its threads use the clock
}

TEST_F(MainWindowTransfers, UnplugDuringAWholeDeviceSaveClosesTheBusyPrompt) {
  CMainWnd& wnd = OpenConnected();
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  const std::u16string node = platform::Utf8ToUtf16(bus_.PathOf(unit_));
  // The user pulls the cable just as the third scene's read begins: the save
  // worker itself pulls it when it logs that read, so no scheduling can let
  // the save finish first.
  std::atomic<bool> pulled{false};
  on_device_log_ = [&](std::string_view line) {
    if (line.find("sceneId(3)") == std::string_view::npos || pulled.exchange(true)) return;
    bus_.Unplug(unit_);
    hid::BroadcastDeviceChange(hid::DBT_DEVICEREMOVECOMPLETE, node);
  };
  // Should the prompt stay up regardless, a close after 10 s ends the test.
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  std::atomic<bool> forced{false};
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (cv.wait_for(lock, 10s, [&] { return finished; })) return;
    forced = true;
    platform::PostMessage(wnd.GetHWND(), control::WM_CLOSE_LOADING, 0, 0);
  });
  dialogs_.answers = {cwd_.path() / "unit"};
  wnd.OnMenuItem("scene_item_save_whole", "", 0);  // the prompt's loop runs until it closes
  WaitFor([&] { return forced || (pulled && !wnd.is_loading_shown()); }, 30s);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_TRUE(pulled);
  EXPECT_FALSE(forced) << "the busy prompt outlived the unit";
  EXPECT_FALSE(wnd.is_loading_shown());
  EXPECT_TRUE(WaitFor([&] { return TextOf("btnConnect") != "${btn_connected}"; }));
  EXPECT_FALSE(fs::exists(cwd_.path() / "unit.wpf"));
  CloseWindow();  // its threads use the clock
  on_device_log_ = nullptr;
}

TEST_F(MainWindowTransfers, AutosaveIntoAFolderThatCannotBeWrittenIsReportedOnce) {
  CMainWnd& wnd = OpenConnected();
  wnd.manager().local_time = [] { return At(8, 0); };
  // "autoSave" is a file: the folder cannot be made (as under "/").
  std::ofstream(cwd_.path() / "autoSave") << "not a folder";
  boxes_.texts.clear();
  boxes_.failures.clear();
  Click("enableAutoSave");
  for (int tick = 0; tick < 3; ++tick) wnd.SendMessage(platform::WM_TIMER, AUTO_SAVE_TIMER, 0);
  EXPECT_EQ(boxes_.texts, std::vector<std::string>{"${autosave_not_writable}"}) << "said once";
  EXPECT_EQ(boxes_.failures, std::vector<std::string>{"${auto_save} ${autosave_not_writable}"})
      << "a failure, titled by what failed";
  EXPECT_EQ(Count(log_.Text(), "autosave cannot write into \"./autoSave/\""), 1) << log_.Text();
  EXPECT_EQ(TextOf("autoSave0"), control::kEmptyAutoSaveLabel);

  // Once it can be written, autosave works; a new failure is said again.
  fs::remove(cwd_.path() / "autoSave");
  wnd.SendMessage(platform::WM_TIMER, AUTO_SAVE_TIMER, 0);
  EXPECT_TRUE(fs::is_directory(cwd_.path() / "autoSave"));
  fs::remove_all(cwd_.path() / "autoSave");
  std::ofstream(cwd_.path() / "autoSave") << "not a folder";
  wnd.SendMessage(platform::WM_TIMER, AUTO_SAVE_TIMER, 0);
  EXPECT_EQ(boxes_.texts.size(), 2u);
}

TEST_F(MainWindowTransfers, DialogFiltersFollowTheWindowLanguage) {
  CMainWnd& wnd = OpenConnected();
  for (const auto& [language, index] : {std::pair{"cn_zh", 1}, std::pair{"en", 0}}) {
    ASSERT_TRUE(wnd.ChangeLanguage(language, index));
    dialogs_.answers = {fs::path()};
    wnd.OnMenuItem("scene_item_load_whole", "", 0);
    const auto expected = control::WholeFileFilter(index);
    ASSERT_EQ(dialogs_.asked.back().filters.size(), expected.size());
    EXPECT_EQ(dialogs_.asked.back().filters[0].first, expected[0].description) << language;
  }
}

TEST_F(MainWindowTransfers, FactoryResetFromTheMenuRecoversTheUnitOnItsNewNode) {
  CMainWnd& wnd = OpenConnected();
  control::EqualizerManager& m = wnd.manager();
  m.reset_settle_pause = platform::Millis(20);
  m.reconnect_pause = platform::Millis(20);
  m.reconnect_confirm_pause = platform::Millis(20);
  const std::string old_path = bus_.PathOf(unit_);

  boxes_.answer = 0;  // the confirmation is declined: nothing happens
  wnd.OnMenuItem("option_item_reset_default", "", 0);
  Pump();
  EXPECT_EQ(bus_.PathOf(unit_), old_path);
  EXPECT_FALSE(m.IsFactoryResetRecoveryActive());

  boxes_.answer = 1;
  boxes_.texts.clear();
  wnd.OnMenuItem("option_item_reset_default", "", 0);
  ASSERT_FALSE(boxes_.texts.empty());
  EXPECT_EQ(boxes_.texts.front(), "${factory_default_tips}");
  // A warning, its button named by what it does.
  EXPECT_EQ(boxes_.warnings.back(), "${factory_default_tips} ${reset}");
  ASSERT_TRUE(WaitFor(
      [&] {
        return !m.IsFactoryResetRecoveryActive() && !m.IsFactoryResetRecoveryPending() &&
               !wnd.is_loading_shown() && m.link().IsDeviceOpen();
      },
      60s));
  EXPECT_NE(bus_.PathOf(unit_), old_path) << "the unit restarted on a new node";
  EXPECT_EQ(session_.devices.Selection().path, bus_.PathOf(unit_));
  EXPECT_EQ(TextOf("btnConnect"), "${btn_connected}");
}

// A new unit and a unit after its factory reset report the source they
// start on; the page shows it, and it is a source this model has inputs for
// (so the first mixer opened is not empty).
TEST_F(MainWindowTransfers, ANewUnitAndAFactoryResetStartOnASourceTheModelHas) {
  CMainWnd& wnd = OpenConnected();
  control::EqualizerManager& m = wnd.manager();
  EXPECT_EQ(m.profile().source, model::kSourceHi);
  EXPECT_GT(m.profile().GetSourceInputCount(m.profile().source), 0);
  m.SetInputSourceTo(model::kSourceOpt);
  Pump();
  ASSERT_EQ(m.profile().source, model::kSourceOpt);
  m.reset_settle_pause = platform::Millis(20);
  m.reconnect_pause = platform::Millis(20);
  m.reconnect_confirm_pause = platform::Millis(20);
  boxes_.answer = 1;
  wnd.OnMenuItem("option_item_reset_default", "", 0);
  ASSERT_TRUE(WaitFor(
      [&] {
        return !m.IsFactoryResetRecoveryActive() && !m.IsFactoryResetRecoveryPending() &&
               !wnd.is_loading_shown() && m.link().IsDeviceOpen();
      },
      60s));
  EXPECT_EQ(m.profile().source, model::kSourceHi);
  EXPECT_TRUE(m.IsSourceListed(m.profile().source));
}

TEST_F(MainWindowTransfers, DeferredDeviceEventIsProcessedOnceAndStaleGenerationsAreIgnored) {
  CMainWnd& wnd = OpenConnected();
  control::EqualizerManager& m = wnd.manager();
  m.recovery_generation_.store(7);
  m.deferred_device_event_.store(1);
  wnd.SendMessage(control::WM_DEFERRED_DEVICE_EVENT, 0, 6);
  EXPECT_TRUE(DeviceLogHas("ignore stale deferred device event generation=6"));
  EXPECT_EQ(m.deferred_device_event_.load(), 1);
  wnd.SendMessage(control::WM_DEFERRED_DEVICE_EVENT, 0, 7);
  EXPECT_TRUE(DeviceLogHas("process deferred device event queued=1"));
  EXPECT_EQ(m.deferred_device_event_.load(), 0);
  EXPECT_TRUE(m.link().IsDeviceOpen()) << "the listed unit stays connected";
}

// Every control of the toolbar lies inside it, at its own width, without and
// with "debug.ini" beside the program (which adds the two console buttons),
// at 100 % and 150 %.
TEST_F(MainWindowTransfers, ToolbarControlsFitTheWindowInEveryMode) {
  for (bool debug : {false, true}) {
    if (debug) std::ofstream(cwd_.path() / "debug.ini") << "";
    for (int dpi : {96, 144}) {
      SCOPED_TRACE(std::string(debug ? "debug.ini " : "") + std::to_string(dpi));
      ScopedScreenFitDpi scale([dpi] { return dpi; });
      CMainWnd& wnd = OpenConnected();
      auto& pm = wnd.GetPaintManager();
      pm.UpdateLayout();
      EXPECT_EQ(pm.FindControl("btn_debug")->IsVisible(), debug);
      EXPECT_EQ(pm.FindControl("btn_mcu_cmd_debug")->IsVisible(), debug);
      auto* row = dynamic_cast<kit::CContainerUI*>(pm.FindControl("btn_option")->GetParent());
      ASSERT_NE(row, nullptr);
      const kit::Rect bar = row->GetPos();
      const int inner_right = bar.right - row->GetInset().right;
      ASSERT_LE(bar.right, pm.GetRoot()->GetPos().right);
      for (int i = 0; i < row->GetCount(); ++i) {
        const kit::CControlUI* c = row->GetItemAt(i);
        if (!c->IsVisible() || c->GetFixedWidth() == 0) continue;
        const kit::Rect at = c->GetPos();
        EXPECT_EQ(at.right - at.left, c->GetFixedWidth()) << c->GetName();
        EXPECT_LE(at.right, inner_right) << c->GetName() << " " << c->GetText();
      }
      wnd_->DestroyWindow();
      Pump();
      wnd_.reset();
    }
  }
}

TEST_F(MainWindowTransfers, RoutingTogglesAndAutosaveSlotsStayInsideTheirBoxesAtEveryScale) {
  // A screen the window fits at every scale (each window keeps to its screen).
  kit::HeadlessWindowFactory screen;
  screen.SetMonitors({{0, 0, 3840, 2160}});
  kit::SetNativeWindowFactory(&screen);
  struct Restore {
    ~Restore() { kit::SetNativeWindowFactory(nullptr); }
  } restore;
  for (int dpi : {96, 120, 144, 192}) {
    SCOPED_TRACE(dpi);
    ScopedScreenFitDpi scale([dpi] { return dpi; });
    CMainWnd& wnd = OpenConnected();
    for (int slot = 0; slot < control::kAutoSaveSlots; ++slot) {
      wnd.SetAutoSaveLabel(slot, "23:59");
    }
    auto& pm = wnd.GetPaintManager();
    // The widest row: every routing toggle shown, whatever the current
    // source's input count hides.
    const int inputs = model::CurrentModel().mMAX_INPUT_CHANNEL_NUMBER;
    for (int ch = 0; ch < model::CurrentModel().mOUT_CHANNEL_NUMBER; ++ch) {
      for (int k = 1; k <= inputs; ++k) {
        pm.FindControl(platform::Format("option_ch_in%d_%d", k, ch))->SetVisible(true);
      }
    }
    pm.NeedUpdate();
    pm.UpdateLayout();
    for (int ch = 0; ch < model::CurrentModel().mOUT_CHANNEL_NUMBER; ++ch) {
      kit::CControlUI* toggle = pm.FindControl(platform::Format("option_ch_in%d_%d", inputs, ch));
      const kit::Rect row = toggle->GetParent()->GetPos();
      const kit::Rect last = toggle->GetPos();
      ASSERT_GT(last.right, last.left) << "laid out";
      EXPECT_LE(last.right, row.right) << "channel " << ch;
    }
    const kit::Rect slot = pm.FindControl("autoSave9")->GetPos();
    EXPECT_GT(slot.right, slot.left);
    EXPECT_LE(slot.right, pm.FindControl("minbtn")->GetPos().left);
    wnd_->DestroyWindow();
    Pump();
    wnd_.reset();
  }
}

}  // namespace
}  // namespace velmox::ui
