// The main window against the emulated amplifier: start-up and connection,
// the stale-worker guard, the disconnect and plug sequences, menu records,
// the busy prompt, the main volume polls, languages and the single-instance
// guard across processes.
#include "ui/main_wnd.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "control/session_messages.h"
#include "control/settings_notice.h"
#include "device/command_codes.h"
#include "device/device_log.h"
#include "device/device_messages.h"
#include "device/device_registry.h"
#include "device/worker_thread.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "hid/device_change.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/native_window.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "model/shell_services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "tests/ui/main_wnd_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/controls/equalizer.h"
#include "ui/language_text.h"
#include "ui/languages.h"
#include "ui/launchers.h"
#include "ui/msg_wnd.h"

namespace velmox::ui {
namespace {

using namespace std::chrono_literals;

// ---- tables without a window -------------------------------------------------

TEST(MainWindowTables, ChannelLayoutByMixerAndInputCount) {
  struct Case {
    bool mixer;
    int inputs;
    const char* file;
  };
  // Without the mixer, the row with two inputs picks the 6in file and the row with four picks the
  // plain one, so the number in a layout's name can't be read as the configured input count.
  const Case cases[] = {{true, 4, "xml/channel_settings_mixer.xml"},
                        {true, 6, "xml/channel_settings_6in_mixer.xml"},
                        {false, 4, "xml/channel_settings.xml"},
                        {false, 2, "xml/channel_settings_6in.xml"}};
  for (const Case& c : cases) {
    // Each row starts from a fresh copy of the compiled-in model, so nothing but the two fields
    // set below differs between rows.
    model::ModelConfig m = model::CompiledInModel();
    m.mENABLE_INPUT_MIXER = c.mixer;
    m.mMAX_INPUT_CHANNEL_NUMBER = c.inputs;
    EXPECT_EQ(ChannelLayoutFile(m), c.file) << c.mixer << " " << c.inputs;
  }
}

TEST(MainWindowTables, OnlyTheStretchingModelsAreResizable) {
  // Three ids that stretch, then three that don't, so a style that is always or never resizable
  // fails here.
  for (int id : {155, 156, 193, 124, 13, 0}) {
    model::ModelConfig m = model::CompiledInModel();
    m.mSwModelID = id;
    const bool resizable = id == 155 || id == 156 || id == 193;
    const std::uint32_t style = MainWindowStyle(m);
    // The sizing frame and the maximize box must come and go together. The minimize box below is
    // expected for each id.
    EXPECT_EQ((style & kit::WS_THICKFRAME) != 0, resizable) << id;
    EXPECT_EQ((style & kit::WS_MAXIMIZEBOX) != 0, resizable) << id;
    EXPECT_NE(style & kit::WS_MINIMIZEBOX, 0u) << id;
  }
}

TEST(MainWindowTables, PlugNamesOfOurUnits) {
  struct Case {
    const char16_t* name;
    bool ours;
  };
  // The first two rows differ in what stands before HID# and after the product id, and both count
  // as ours: the match ignores a device path prefix, an interface suffix and the instance part.
  const Case cases[] = {
      {u"HID#VID_0483&PID_5750#hidraw3", true},
      {u"\\\\?\\HID#VID_0483&PID_5750&MI_00#7&1", true},
      {u"HID#VID_0483&PID_5751#hidraw3", false},  // another product
      {u"HID#VID_0484&PID_5750#hidraw3", false},  // another vendor
      {u"USB#VID_0483&PID_5750#hidraw3", false},  // not a HID interface
      {u"hid#vid_0483&pid_5750", false},          // the test is case-sensitive
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOurInterfaceName(c.name), c.ours) << platform::Utf16ToUtf8(c.name);
  }
}

TEST(MainWindowTables, OutputItemActsOnTheBridgedPartnerToo) {
  model::Profile profile;
  // Bridging is stored per pair of outputs: entry 1 stands for channels 2*1 = 2 and 2*1+1 = 3,
  // counted from zero.
  profile.bridgeOutputs[1] = 1;  // channels 2 and 3 bridged
  // The channel asked for comes first and its partner second, so the order of the result depends
  // on which of the two was picked. Channel 5 belongs to pair 2, which is not bridged, and is
  // returned alone.
  EXPECT_EQ(OutputItemChannels(profile, 3), (std::vector<int>{3, 2}));
  EXPECT_EQ(OutputItemChannels(profile, 2), (std::vector<int>{2, 3}));
  EXPECT_EQ(OutputItemChannels(profile, 5), (std::vector<int>{5}));
}

TEST(Languages, MenuItemTargets) {
  struct Case {
    const char* item;
    const char* current;
    const char* target;  // nullptr: nothing to do
  };
  // The plain language item is a toggle: from cn_zh it leads to en, and from each other language
  // in the table, ru included, to cn_zh. The suffixed items name a fixed target and give nothing
  // when that language is already current or the suffix is unknown. Both item and current language
  // are compared without regard to case.
  const Case cases[] = {
      {"option_item_language", "en", "cn_zh"},    {"option_item_language", "EN", "cn_zh"},
      {"option_item_language", "ru", "cn_zh"},    {"option_item_language", "cn_zh", "en"},
      {"option_item_language", "CN_ZH", "en"},    {"OPTION_ITEM_LANGUAGE_RU", "en", "ru"},
      {"option_item_language_ru", "RU", nullptr}, {"option_item_language_cn", "cn_zh", nullptr},
      {"option_item_language_es", "en", "es"},    {"option_item_language_xx", "en", nullptr},
      {"option_item_about", "en", nullptr},
  };
  for (const Case& c : cases) {
    const auto target = LanguageMenuTarget(c.item, c.current);
    SCOPED_TRACE(std::string(c.item) + " while " + c.current);
    // Checked before the value is read, so a missing target ends the test here with the row named
    // by the trace.
    ASSERT_EQ(target.has_value(), c.target != nullptr);
    if (target) {
      EXPECT_EQ(target->name, c.target);
    }
  }
}

TEST(Languages, StartLanguageByModelAndStoredIndex) {
  struct Case {
    bool spanish, russian;
    int index;
    const char* language;  // nullptr: nothing selected
  };
  // Two kinds of miss are told apart. A known index whose language the model doesn't offer falls
  // back to en, as 2 without Russian or 4 without Spanish do; an index outside the known ones, 9
  // or -1, selects nothing. On a Spanish model index 1 gives en, not cn_zh.
  const Case cases[] = {
      {false, false, 0, "en"}, {false, false, 1, "cn_zh"}, {false, false, 2, "en"},
      {false, true, 2, "ru"},  {true, false, 1, "en"},     {true, false, 4, "es"},
      {false, false, 4, "en"}, {false, false, 9, nullptr}, {false, false, -1, nullptr},
  };
  for (const Case& c : cases) {
    model::ModelConfig m = model::CompiledInModel();
    m.mENABLE_SPANISH = c.spanish;
    m.mENABLE_RUSSIA = c.russian;
    const auto language = LanguageForIndex(m, c.index);
    ASSERT_EQ(language.has_value(), c.language != nullptr) << c.index;
    if (language) {
      EXPECT_EQ(*language, c.language) << c.index;
    }
  }
}

TEST(Languages, StoredIndexDefaultsAndForcedEnglish) {
  auto dir = platform::TempDir::Create("lan-index");
  ASSERT_TRUE(dir);
  // Settings go to an empty private folder, so the first two readings below find no stored index
  // and show the model's default.
  platform::ScopedSettingsFolder settings(dir->path());
  model::ModelConfig m = model::CompiledInModel();
  m.mENABLE_DEFAULT_ENG = false;
  // With nothing stored, the model flag decides between 1 and 0, which the table above maps to
  // cn_zh and en for a model without extra languages.
  EXPECT_EQ(LoadLanguageIndex(m), 1);
  m.mENABLE_DEFAULT_ENG = true;
  EXPECT_EQ(LoadLanguageIndex(m), 0);
  ASSERT_TRUE(
      platform::WritePrivateProfileString("config", "lan", "2", platform::GetIniFilePath()));
  // A stored index wins over the default: the flag still asks for 0, yet 2 is returned.
  EXPECT_EQ(LoadLanguageIndex(m), 2);
  // Forced English wins over the stored index too. The file still holds 2 at this point.
  m.mFORCE_LANGUAGE_ENG = true;
  EXPECT_EQ(LoadLanguageIndex(m), 0);
}

TEST(Languages, LoginTextCutsAfterTenUnits) {
  // Exactly ten units pass unchanged. With eleven, the text is cut to ten and the dots are added
  // after them, so the result, at thirteen characters, is longer than the input.
  EXPECT_EQ(GetLoginStatusText(u"abcdefghij"), "abcdefghij");
  EXPECT_EQ(GetLoginStatusText(u"abcdefghijk"), "abcdefghij...");
}

// ---- the real window on the emulated amplifier -------------------------------

TEST_F(MainWindow, StartsConnectedWithTheChartAndTheModelsChannelStrip) {
  // OpenConnected returns after the connection is shown, the busy prompt is gone and the workers
  // have ended, so the checks below need no waiting of their own.
  CMainWnd& wnd = OpenConnected();
  EXPECT_EQ(wnd.instance_state(), InstanceLock::State::kHeld);
  auto& pm = wnd.GetPaintManager();
  EXPECT_NE(pm.FindControlAs<UIEqualizer>("equalizer"), nullptr);
  // The compiled-in model has the input mixer and six inputs.
  EXPECT_NE(pm.FindControl("option_ch_in6_7"), nullptr);
  EXPECT_NE(pm.FindControl("slider_ch_volume_7"), nullptr);
  EXPECT_TRUE(wnd.HasControl("login_status_btn")) << "the skin switches the login on";
  // The fixture plugs one unit into its bus, and the session lists exactly that one.
  EXPECT_EQ(session_.devices.size(), 1u);
  // Controls of other models resolve but are not part of this skin.
  EXPECT_NE(pm.FindControl("btn_amp_onoff"), nullptr);
  EXPECT_FALSE(wnd.HasControl("btn_amp_onoff"));
  EXPECT_TRUE(wnd.HasControl("slider_main_volume"));
}

// Headless windows that log where they are put and when they are shown.
class PlacementLog : public kit::NativeWindowFactory {
 public:
  // Logs the call first and then passes it on to the headless window, so the window behaves as
  // usual while its calls are recorded in order.
  class Window : public kit::HeadlessNativeWindow {
   public:
    Window(const kit::NativeWindowParams& params, std::vector<std::string>& log)
        : HeadlessNativeWindow(params), log_(log) {}
    void SetBounds(const kit::Rect& r) override {
      log_.push_back("bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                     std::to_string(r.Width()) + "x" + std::to_string(r.Height()));
      HeadlessNativeWindow::SetBounds(r);
    }
    void Show(kit::ShowCommand command) override {
      // Other show commands are passed on without a log line, so "show" in the log means a plain
      // show.
      if (command == kit::ShowCommand::kShow) log_.push_back("show");
      HeadlessNativeWindow::Show(command);
    }

   private:
    // Refers to the factory's own log, so the calls of its windows form one sequence.
    std::vector<std::string>& log_;
  };
  std::unique_ptr<kit::NativeWindow> Create(const kit::NativeWindowParams& params) override {
    return std::make_unique<Window>(params, log);
  }
  // One monitor of fixed size, which makes the centred position a number the test can compare
  // with.
  std::vector<kit::Rect> Monitors() override { return {{0, 0, 1920, 1080}}; }
  std::vector<std::string> log;
};

// A window moved once on screen is painted only after the window system has
// moved it, so the main window is centred before it is first shown.
TEST_F(MainWindow, IsCentredOnItsMonitorBeforeItIsShown) {
  PlacementLog placement;
  // Installed before Open, because the native window is created inside it.
  kit::SetNativeWindowFactory(&placement);
  CMainWnd& wnd = Open();
  // Cleared before the first assertion: a failed ASSERT returns from the test at once and would
  // leave the global pointer aimed at a local that is gone.
  kit::SetNativeWindowFactory(nullptr);
  ASSERT_FALSE(placement.log.empty());
  EXPECT_EQ(placement.log.back(), "show") << "nothing moves the window once it is shown";
  // Guards the index size() - 2 below, which would wrap around with a single entry.
  ASSERT_GE(placement.log.size(), 2u);
  // The window measures 1230x650 on a 1920x1080 monitor: (1920 - 1230) / 2 = 345 and (1080 - 650)
  // / 2 = 215. Being next to last, this is the final move before the show.
  EXPECT_EQ(placement.log[placement.log.size() - 2], "bounds 345,215 1230x650");
  EXPECT_EQ(std::count(placement.log.begin(), placement.log.end(), "show"), 1);
  EXPECT_TRUE(wnd.GetNativeWindow()->IsVisible());
}

// The program starts its first connection after the window's first paint,
// so the paint never waits for the device set-up.
class ConnectAfterFirstPaint : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    // The switch belongs to the class, not to one window, so it has to be set before Open and
    // taken back in TearDown, or later tests in the process would wait for a paint too.
    CMainWnd::SetConnectAfterFirstPaint(true);
  }
  void TearDown() override {
    CMainWnd::SetConnectAfterFirstPaint(false);
    MainWindow::TearDown();
  }
  // Needs wnd_ to be set, so call it after Open. A missing button counts as not connected.
  bool Connected() {
    auto* button = wnd_->GetPaintManager().FindControl("btnConnect");
    return button && button->GetText() == "${btn_connected}";
  }
};

TEST_F(ConnectAfterFirstPaint, TheFirstPaintStartsTheConnection) {
  CMainWnd& wnd = Open();
  // Delivers what the build has posted, so an early connection would already show up in the checks
  // that follow.
  Pump();
  EXPECT_EQ(session_.devices.size(), 0u) << "no unit looked for before the paint";
  EXPECT_FALSE(Connected());
  // The first paint, as the window system delivers it.
  kit::RecordingCanvas canvas;
  kit::PaintRequest paint{&canvas, {0, 0, 1230, 650}};
  // The message carries the address of the local paint request, so it is sent and handled at once.
  // Posted, it could outlive the request.
  wnd.SendMessage(kit::WM_PAINT, 0, reinterpret_cast<kit::LPARAM>(&paint));
  EXPECT_FALSE(canvas.Texts().empty()) << "the paint itself went ahead";
  // The button's text and the busy prompt change through separate messages, so both are waited
  // for.
  EXPECT_TRUE(WaitFor([&] { return Connected() && !wnd.is_loading_shown(); }));
  EXPECT_EQ(session_.devices.size(), 1u);
}

// Start-up registers the program's faces before the first font a window
// asks for; the main window must not ask for one while it is built, or its
// build would wait for the font system instead of overlapping its start.
TEST_F(ConnectAfterFirstPaint, TheWindowIsBuiltWithoutAFontAndItsFirstPaintPreparesThem) {
  int prepared = 0;
  // The hook has to be installed before Open, or a font asked for during the build would go
  // uncounted.
  kit::CPaintManagerUI::PrepareFontsBeforeFirstUse([&prepared] { ++prepared; });
  CMainWnd& wnd = Open();
  Pump();
  EXPECT_EQ(prepared, 0);
  kit::RecordingCanvas canvas;
  kit::PaintRequest paint{&canvas, {0, 0, 1230, 650}};
  wnd.SendMessage(kit::WM_PAINT, 0, reinterpret_cast<kit::LPARAM>(&paint));
  // One paint draws many texts but prepares the fonts once.
  EXPECT_EQ(prepared, 1);
  EXPECT_FALSE(canvas.Texts().empty());
}

TEST_F(ConnectAfterFirstPaint, AWindowThatIsNeverPaintedConnectsAfterAWhile) {
  // Time stands still until the test moves it, so the wait can be checked to the millisecond.
  // Installed before Open, so that the window's wait starts on this clock.
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  Open();
  Pump();
  // Stops one millisecond short of the limit, where nothing may have happened yet. The single
  // millisecond added further down reaches it exactly.
  clock.SleepFor(platform::Millis{kFirstConnectWaitMs - 1});
  Pump();
  EXPECT_EQ(session_.devices.size(), 0u);
  clock.SleepFor(platform::Millis{1});
  Pump();
  // The unit is listed as soon as the timer has been handled, while the connection below is
  // completed by workers and has to be waited for.
  EXPECT_EQ(session_.devices.size(), 1u) << "the unit is looked for without a paint";
  EXPECT_TRUE(WaitFor([&] { return Connected(); }));
  // Its threads use the clock: the window goes before it.
  wnd_->DestroyWindow();
  // What the destroy left in the queue is delivered while the window object still exists, in the
  // same order as the fixture's TearDown.
  Pump();
  wnd_.reset();
}

TEST_F(MainWindow, TheLoginButtonFollowsTheWindowLanguage) {
  CMainWnd& wnd = OpenConnected();
  kit::CControlUI* button = wnd.GetPaintManager().FindControl("login_status_btn");
  ASSERT_NE(button, nullptr);
  // The resource manager is shared by the whole process, so English comes last and leaves the
  // language as later tests expect it. The same button pointer is read after both switches: its
  // text is replaced in place.
  for (const auto& [language, index, text] :
       {std::tuple{"cn_zh", 1, "\u672a\u767b\u5f55"}, std::tuple{"en", 0, "Not signed in"}}) {
    ASSERT_TRUE(wnd.ChangeLanguage(language, index));
    EXPECT_EQ(button->GetText(), text) << language;
  }
}

TEST_F(MainWindow, LockedOutputsKeepTheirTypesAndLinkedOutputsWaitWithLinkGroups) {
  CMainWnd& wnd = OpenConnected();
  auto enabled = [&](const char* name) {
    return wnd.GetPaintManager().FindControl(name)->IsEnabled();
  };
  // A copy, so the window is shown other modes without the manager's own profile being changed.
  model::Profile shown = wnd.manager().profile();
  shown.linkMode = 1;
  shown.lockMode = 1;
  wnd.ShowProfile(shown);
  // With both modes on, the lock disables the output type buttons and link mode disables the
  // channel link buttons. The steps below take the modes back one at a time to show which one
  // holds which control.
  EXPECT_FALSE(enabled("ch_output_btn_0"));
  EXPECT_FALSE(enabled("ch_output_btn_7"));
  EXPECT_FALSE(enabled("ch_synchronize_3"));
  EXPECT_FALSE(enabled("delay_link_3"));
  shown.linkMode = 0;
  wnd.ShowProfile(shown);
  EXPECT_FALSE(enabled("ch_output_btn_0")) << "still locked";
  EXPECT_TRUE(enabled("ch_synchronize_3"));
  // Changes both states directly, without a profile, and must free the same buttons that
  // ShowProfile disabled.
  wnd.ShowLinkLock(false, false);
  EXPECT_TRUE(enabled("ch_output_btn_0"));
  EXPECT_TRUE(enabled("ch_output_btn_7"));
}

TEST_F(MainWindow, StaleWorkerMessagesAreDroppedAndCurrentOrZeroEpochsPass) {
  CMainWnd& wnd = OpenConnected();
  const std::uint32_t current = device::CurrentWorkerEpoch();
  const std::uint32_t stale = current + 1;  // any other non-zero epoch is stale
  // The disconnect stands last, so the messages before it meet a window that is still connected.
  const kit::UINT messages[] = {control::WM_CLOSE_LOADING, control::WM_REFRESH_EQ_UI,
                                control::WM_DSP_CONNECTED, control::WM_NEED_FORCE_UPDATE,
                                control::WM_DSP_DISCONNECTED};
  for (kit::UINT message : messages) {
    // Each message is sent three times, with the epoch in its second parameter: the first must be
    // dropped, the other two must pass. Zero stands for a sender without an epoch.
    for (std::uint32_t epoch : {stale, current, 0u}) {
      wnd.SendMessage(message, 0, epoch);
      Pump();
    }
  }
  // Taken once, after the last message, because a captured log stops recording at its first
  // reading.
  const std::string text = log_.Text();
  for (kit::UINT message : messages) {
    const std::string stale_line =
        "MainWnd ignores stale worker message=" + std::to_string(message) +
        " epoch=" + std::to_string(stale);
    EXPECT_EQ(Count(text, stale_line), 1) << message;
    EXPECT_EQ(Count(text, "MainWnd ignores stale worker message=" + std::to_string(message) +
                              " epoch=" + std::to_string(current)),
              0)
        << message;
  }
  // Both passing messages were processed: two trace lines each.
  EXPECT_EQ(Count(text, "[trace] MainWnd recv WM_NEED_FORCE_UPDATE"), 2);
  // At least two and not exactly two, as log_ has been recording since before the window opened
  // and refreshes from the connect itself may be in it.
  EXPECT_GE(Count(text, "[trace] MainWnd recv WM_REFRESH_EQ_UI"), 2);
}

TEST_F(MainWindow, AForcedUpdateWhoseToolCannotRunHereIsSaidOnceAndNotOfferedAgain) {
  // The compiled-in model updates through the vendor's download tool, whose
  // archive this installation lacks.
  CMainWnd& wnd = OpenConnected();
  // Boxes shown by the connect are left out of the comparison by remembering how many there were.
  const std::size_t before = boxes_.texts.size();
  // Three requests stand for three connects in a row. The first brings the box; the other two must
  // stay silent.
  for (int connect = 0; connect < 3; ++connect) {
    wnd.SendMessage(control::WM_NEED_FORCE_UPDATE, 0, 0);
    Pump();
  }
  const std::vector<std::string> shown(boxes_.texts.begin() + static_cast<std::ptrdiff_t>(before),
                                       boxes_.texts.end());
  EXPECT_EQ(shown, std::vector<std::string>{"${fw_tool_unavailable}"});
  // The pending mark must be gone as well, or the update would still count as due after the user
  // was told it can't run.
  EXPECT_EQ(wnd.manager().force_update_pending.load(), 0);
}

TEST_F(MainWindow, DisconnectMessageTable) {
  struct Case {
    int session;  // 0: none, 1: the current session, 2: another one
    int epoch;    // 0: none, 1: current, 2: stale
    bool refused;
    const char* line;  // expected log line, nullptr: the disconnect ran
  };
  // Zero means "not given" for both numbers, and such a message passes. A session or epoch that is
  // given must match the current one. The last row shows that a valid message is still refused
  // while a recovery runs.
  const Case cases[] = {
      {0, 0, false, nullptr},
      {0, 1, false, nullptr},
      {1, 1, false, nullptr},
      {2, 1, false, "MainWnd ignores stale session disconnect expected="},
      {2, 0, false, "MainWnd ignores stale session disconnect expected="},
      {0, 2, false, "MainWnd ignores stale worker message="},
      {0, 0, true, "MainWnd skipped session disconnect cleanup because transition is active"},
  };
  for (const Case& c : cases) {
    // Each row needs a log of its own: a log stops at its first reading, and lines from an earlier
    // row would satisfy the searches below.
    testing::CapturedLog log;
    CMainWnd& wnd = OpenConnected();
    const std::int32_t hid_session = wnd.manager().link().hid_session();
    const std::uint32_t epoch = device::CurrentWorkerEpoch();
    // Adding 7 to the session, and 1 to the epoch below, gives a value that differs from the
    // current one whatever that happens to be.
    const kit::WPARAM w = c.session == 0 ? 0 : (c.session == 1 ? hid_session : hid_session + 7);
    const kit::LPARAM l = c.epoch == 0 ? 0 : (c.epoch == 1 ? epoch : epoch + 1);
    // A running recovery is imitated by its flag alone; no recovery is started.
    if (c.refused) wnd.manager().recovery_active_.store(1);
    wnd.SendMessage(control::WM_DSP_DISCONNECTED, w, l);
    Pump();
    auto* button = wnd.GetPaintManager().FindControl("btnConnect");
    const bool disconnected = button && button->GetText() == "${btn_disconnected}";
    // Taken back before the window is destroyed, so the teardown doesn't meet the refusal this row
    // set up. The button has been read by then.
    wnd.manager().recovery_active_.store(0);
    const std::string text = log.Text();
    SCOPED_TRACE(::testing::Message()
                 << "session " << c.session << " epoch " << c.epoch << " refused " << c.refused);
    if (c.line) {
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
      if (c.session == 2 || c.refused) {
        EXPECT_FALSE(disconnected);
      }
    } else {
      EXPECT_EQ(text.find("MainWnd ignores"), std::string::npos);
      EXPECT_TRUE(disconnected);
    }
    // Open builds the next window before it replaces the pointer, so without this the old and the
    // new window would exist side by side.
    wnd.DestroyWindow();
    Pump();
    wnd_.reset();
  }
}

TEST_F(MainWindow, DeviceChangeTable) {
  CMainWnd& wnd = OpenConnected();
  struct Case {
    kit::WPARAM event;
    const char16_t* name;
    const char* line;
    const char* controller;  // the controller's call, nullptr: none
  };
  // The controller is called for an arrival or a removal, and then just for a name of our units.
  // The event itself is logged in each row: one without a known name appears as a decimal number,
  // 0x8001 as 32769, and does nothing more even with a matching name.
  const Case cases[] = {
      {hid::DBT_DEVNODES_CHANGED, u"", "Message DBT_DEVNODES_CHANGED", nullptr},
      {hid::DBT_DEVICEARRIVAL, u"HID#VID_0483&PID_5750#hidraw9", "Message DBT_DEVICEARRIVAL",
       "DevicePlugin"},
      {hid::DBT_DEVICEARRIVAL, u"HID#VID_1234&PID_5750#hidraw9", "Message DBT_DEVICEARRIVAL",
       nullptr},
      {hid::DBT_DEVICEREMOVECOMPLETE, u"HID#VID_0483&PID_5750#hidraw9",
       "Message DBT_DEVICEREMOVECOMPLETE", "DevicePlugOut"},
      {hid::DBT_DEVICEREMOVECOMPLETE, u"USB#VID_0483&PID_5750", "Message DBT_DEVICEREMOVECOMPLETE",
       nullptr},
      {0x8001, u"HID#VID_0483&PID_5750#hidraw9", "Message 32769", nullptr},
  };
  std::string expected;
  for (const Case& c : cases) {
    // Emptied for each row, so a controller call found below can't come from the row before.
    ClearDeviceLog();
    auto record = std::make_unique<hid::DEV_BROADCAST_DEVICEINTERFACE>();
    record->dbcc_name = c.name;
    // The record travels with the message, which takes over its ownership; the local pointer is
    // empty afterwards.
    platform::PostMessage(wnd.GetHWND(), platform::WM_DEVICECHANGE, c.event, 0, std::move(record));
    Pump();
    // First whether the controller was called at all, then, below, which of the two calls it was.
    // A row without a controller must show neither.
    EXPECT_EQ(DeviceLogHas("DevicePlugin") || DeviceLogHas("DevicePlugOut"),
              c.controller != nullptr)
        << c.line;
    if (c.controller) {
      EXPECT_TRUE(DeviceLogHas(c.controller)) << c.line;
    }
  }
  // The window's own lines are checked after the loop, since reading the log inside it would stop
  // the recording. Rows that share a line prove it appeared at least once, not once per row.
  const std::string text = log_.Text();
  for (const Case& c : cases) EXPECT_NE(text.find(c.line), std::string::npos) << c.line;
}

TEST_F(MainWindow, PlugEventClosesMessageBoxesButNotDialogsTitledLikeThem) {
  CMainWnd& wnd = OpenConnected();
  CMsgWnd box;
  ASSERT_TRUE(box.Open(wnd.GetHWND()));
  DialogBase about(WindowClass("CAboutWnd"));  // titled "msgwnd" like the box
  ASSERT_TRUE(about.Open(wnd.GetHWND()));
  auto record = std::make_unique<hid::DEV_BROADCAST_DEVICEINTERFACE>();
  record->dbcc_name = u"HID#VID_0483&PID_5750#hidraw9";
  platform::PostMessage(wnd.GetHWND(), platform::WM_DEVICECHANGE, hid::DBT_DEVICEARRIVAL, 0,
                        std::move(record));
  Pump();
  EXPECT_FALSE(platform::IsWindow(box.GetHWND()));
  EXPECT_TRUE(platform::IsWindow(about.GetHWND()));
  // This dialog survives the plug event and has to be closed here, before the local object goes
  // out of scope.
  about.DestroyWindow();
}

// A language chosen while the settings file is read-only is used for this
// run; the file stays as the user made it, and the window says once, in the
// language now shown, which file cannot be written and why.
TEST_F(MainWindow, ALanguageThatCannotBeSavedIsUsedAndToldOnce) {
  control::ForgetSettingsWriteNotice();  // a new start
  const SkinTextSource texts;            // as the program installs it
  const model::ScopedTextSource use_texts(texts);
  const auto ini = platform::GetIniFilePath();
  // The settings folder is new for each test, so the ini file's folder may not exist yet.
  std::filesystem::create_directories(ini.parent_path());
  // A false result means the write succeeded. The file must exist with lan=0 before it is made
  // read-only, as the last check compares against that value.
  ASSERT_FALSE(platform::WriteFileAtomically(ini, "[config]\nlan=0\n"));
  std::filesystem::permissions(ini, std::filesystem::perms::owner_read);
  CMainWnd& wnd = Open();
  auto& resources = kit::CResourceManager::GetInstance();
  ASSERT_EQ(resources.GetCurrentLanguage(), "en");
  // Three switches mean three failed saves but a single notice. The odd number matters: the run
  // ends in Chinese, the language the first failure was told in, so the text looked up below is in
  // the same language as the notice.
  for (const char* expected : {"cn_zh", "en", "cn_zh"}) {
    platform::PostMessage(wnd.GetHWND(), kit::WM_MENUCLICK, 0, 0,
                          kit::MakeMenuCmd("option_item_language", "", "", false, 0));
    Pump();
    EXPECT_EQ(resources.GetCurrentLanguage(), expected);
  }
  ASSERT_EQ(boxes_.texts.size(), 1u);
  const std::string& notice = boxes_.texts[0];
  EXPECT_NE(notice.find(ini.string()), std::string::npos) << notice;
  EXPECT_NE(notice.find(resources.GetText("${settings_read_only}")), std::string::npos) << notice;
  EXPECT_NE(notice.find("设置无法保存"), std::string::npos) << "told in Chinese: " << notice;
  // A failure of the settings file, in the failure look and titled so.
  EXPECT_EQ(boxes_.failures, std::vector<std::string>{"${settings_file_title} " + notice});
  EXPECT_EQ(platform::GetPrivateProfileString("config", "lan", "", ini), "0");
  // Both the language and the mark that the notice was given outlive this test. They are reset so
  // that the next one starts in English and is told of its own failures.
  resources.SelectLanguage("en");
  control::ForgetSettingsWriteNotice();
}

TEST_F(MainWindow, MenuRecordChannelOutsideTheOutputsUsesTheMenuChannel) {
  CMainWnd& wnd = OpenConnected();
  wnd.set_menu_channel(5);
  // 40 and -1 lie outside the outputs and fall back to the menu channel 5, which gives two lines
  // for 5. Channel 2 is valid and is used as it stands, which gives one.
  for (int channel : {40, -1, 2}) {
    platform::PostMessage(wnd.GetHWND(), kit::WM_MENUCLICK, 0, 0,
                          kit::MakeMenuCmd("link_group_1", "1", "", false, channel));
    Pump();
  }
  const std::string text = log_.Text();
  EXPECT_EQ(Count(text, "5: link_group_1"), 2);
  EXPECT_EQ(Count(text, "2: link_group_1"), 1);
  EXPECT_EQ(Count(text, "on menu click link_group_1"), 3);
}

TEST_F(MainWindow, ClicksReachTheirHandlers) {
  CMainWnd& wnd = OpenConnected();
  auto& pm = wnd.GetPaintManager();
  // The notice goes straight to the window's handlers, without mouse positions, so the test
  // doesn't depend on the layout.
  pm.SendNotify(pm.FindControl("ch_enable_3"), "click");
  EXPECT_EQ(wnd.manager().profile().currOutChannel, 3);
  // Channels count from 0 inside and from 1 on screen: ch_enable_3 selects channel 3 and shows
  // CH4.
  EXPECT_EQ(pm.FindControl("label_channel_name")->GetText(), "CH4");
  pm.SendNotify(pm.FindControl("ch_output_btn_2"), "click");
  // An ASSERT, as the lines after it read through the pointer.
  ASSERT_NE(wnd.popup_menu(), nullptr);
  EXPECT_EQ(wnd.popup_menu()->GetChannel(), 2);
  EXPECT_EQ(wnd.menu_channel(), 2);
  EXPECT_NE(wnd.popup_menu()->FindMenuElement("output_menu_front_left_high_freq"), nullptr);
  // The popup is closed and its messages delivered before the checks on keyboard focus that
  // follow.
  kit::CMenuWnd::CloseAll();
  Pump();
  // The right arrow in the last band's gain moves on to the first channel level.
  pm.SendNotify(pm.FindControl("eq_gain_30"), "valuechangedright");
  EXPECT_TRUE(pm.FindControl("edit_ch_volume_0")->IsFocused());
  // Enter in a band's frequency moves to its Q.
  pm.SendNotify(pm.FindControl("eq_freq_6"), "return");
  EXPECT_TRUE(pm.FindControl("eq_q_6")->IsFocused());
  auto* mute = dynamic_cast<kit::COptionUI*>(pm.FindControl("ch_mute_5"));
  ASSERT_NE(mute, nullptr);
  // Selected before the notice is sent, so the handler finds the option on and stores 1 for the
  // channel.
  mute->Selected(true, false);
  pm.SendNotify(mute, "selectchanged");
  EXPECT_EQ(wnd.manager().profile().outChannels[5].mute, 1);
  // The spelling is that of the logged text and has to match it letter by letter.
  EXPECT_NE(log_.Text().find("channel 5 mute seleted 1"), std::string::npos);
}

TEST_F(MainWindow, GatedAdvancedItemsDoNothingOnThisModel) {
  CMainWnd& wnd = OpenConnected();
  // States what the test relies on: on a model with KTV the first item would be expected to open
  // its dialog.
  ASSERT_FALSE(model::CurrentModel().mENABLE_KTV);
  wnd.OnMenuItem("advance_item_ktv", "", 0);
  wnd.OnMenuItem("advance_item_compressor", "", 0);
  wnd.OnMenuItem("advance_item_mixer", "", 0);
  wnd.OnMenuItem("scene_item_unknown", "", 0);
  const std::string text = log_.Text();
  EXPECT_EQ(text.find("ShowKtvDialog"), std::string::npos);
  EXPECT_EQ(text.find("advance_item_compressor"), std::string::npos);
  EXPECT_EQ(text.find("scene_item_unknown"), std::string::npos);
  // The mixer item is allowed on this model. Finding its line shows that the calls were logged, so
  // the missing lines above mean the items did nothing.
  EXPECT_NE(text.find("ShowMixer"), std::string::npos);
}

TEST_F(MainWindow, FirmwareItemPausesTheProbeAndRestartsIt) {
  CMainWnd& wnd = OpenConnected();
  wnd.OnMenuItem("option_item_firmware_upgrade", "", 0);
  // The firmware item returns after its dialog has ended, so the mark that holds back the probe
  // must already be cleared here.
  EXPECT_EQ(wnd.manager().update_active.load(), 0);
  EXPECT_NE(log_.Text().find("ShowUpdateFwDialog"), std::string::npos);
}

TEST_F(MainWindow, LanguageItemsStoreTheSettingOnlyWhenTheSwitchWorked) {
  CMainWnd& wnd = OpenConnected();
  auto& rm = kit::CResourceManager::GetInstance();
  const auto stored = [] {
    return platform::GetPrivateProfileString("config", "lan", "<none>", platform::GetIniFilePath());
  };
  ASSERT_TRUE(kit::EqualsIgnoreCase(rm.GetCurrentLanguage(), "en"));
  wnd.OnMenuItem("option_item_language", "", 0);
  EXPECT_TRUE(kit::EqualsIgnoreCase(rm.GetCurrentLanguage(), "cn_zh"));
  EXPECT_EQ(stored(), "1");
  // Russian is not loaded on this model: the switch fails and nothing is stored.
  wnd.OnMenuItem("option_item_language_ru", "", 0);
  EXPECT_TRUE(kit::EqualsIgnoreCase(rm.GetCurrentLanguage(), "cn_zh"));
  EXPECT_EQ(stored(), "1");
  // Toggles from Chinese back to English. This checks the second stored value and also leaves the
  // shared language as the test found it.
  wnd.OnMenuItem("option_item_language", "", 0);
  EXPECT_TRUE(kit::EqualsIgnoreCase(rm.GetCurrentLanguage(), "en"));
  EXPECT_EQ(stored(), "0");
}

TEST_F(MainWindow, MainVolumeIsPolledTenTimesThenTheTimerStops) {
  CMainWnd& wnd = OpenConnected();
  wnd.StartMainVolumeTimer();
  // One tick more than the ten polls: the eleventh is the one that finds the count used up. The
  // ticks are sent by hand, so the test doesn't wait for real time.
  for (int tick = 0; tick < 11; ++tick) {
    wnd.SendMessage(platform::WM_TIMER, control::MAIN_VOLUME_TIMER, 0);
  }
  EXPECT_EQ(wnd.main_volume_polls(), 0);
  const std::string text = log_.Text();
  EXPECT_EQ(Count(text, "GET_MAIN_VOLUME_TIMER, getMainVolumeTimer="), 11);
  // The search can't match a line ending in 10, since there the equals sign is followed by 1.
  // Exactly one tick logs 0.
  EXPECT_EQ(Count(text, "getMainVolumeTimer=0"), 1);
}

TEST_F(MainWindow, NestedBusyPromptsCloseInAnyOrder) {
  CMainWnd& wnd = OpenConnected();
  // Started after the connect, whose own busy prompt would otherwise be counted below.
  testing::CapturedLog log;
  // Posted and not sent: a prompt that is up keeps running the message loop, so the second show
  // and the close must already be in the queue when Pump begins.
  wnd.PostMessage(control::WM_SHOW_LOADING);
  wnd.PostMessage(control::WM_SHOW_LOADING);
  wnd.PostMessage(control::WM_CLOSE_LOADING);
  Pump();
  EXPECT_FALSE(wnd.is_loading_shown());
  const std::string text = log.Text();
  EXPECT_EQ(Count(text, "[trace] MainWnd recv WM_SHOW_LOADING"), 2);
  // One close is enough for two shows; no second one is needed to bring the window back.
  EXPECT_EQ(Count(text, "[trace] MainWnd recv WM_CLOSE_LOADING"), 1);
}

// Every way a connect can end takes its busy prompt with it: a unit in its
// loader (also when it is still marked for repair from the connect before),
// in a mode the program does not know, one that refuses the login, one that
// never answers, and one pulled out during the read. The update window that
// a loader opens finds the prompt gone. Should a prompt stay up as long as the
// test waits for the connect to end, a close ends the case and it fails.
TEST_F(MainWindow, TheBusyPromptClosesHoweverTheConnectEnds) {
  struct Case {
    const char* name;
    std::function<void(emulator::VirtualAmplifier&)> set_up;
    int connects;          // the connect button is used again after the first connect ended
    bool unplug_mid_read;  // the unit is pulled out once its handshake went through
    bool update_window;    // the connect opens the update window
  };
  // The unit answers as one whose application isn't running, which the connect takes as being in
  // its loader.
  const auto loader = [](emulator::VirtualAmplifier& unit) {
    unit.WithState([](emulator::AmplifierState& s) { s.config.application_running = false; });
  };
  const Case cases[] = {
      {"loader", loader, 1, false, true},
      {"loader, connected again", loader, 2, false, true},
      {"unknown mode",
       [](emulator::VirtualAmplifier& unit) {
         unit.SetHandler(device::group::MCU, device::MCU_HANDSHAKE, emulator::Op::kSet,
                         [](emulator::CommandContext& ctx) {
                           ctx.Update({0xF7, 89, 1, 47, 0});
                         });
       },
       1, false, true},
      {"password refused",
       [](emulator::VirtualAmplifier& unit) {
         unit.WithState([](emulator::AmplifierState& s) { s.config.password = 0x12345678; });
       },
       1, false, false},
      {"silent unit",
       [](emulator::VirtualAmplifier& unit) {
         unit.AddFault({.match = {device::group::MCU, device::MCU_HANDSHAKE, device::OP_SET},
                        .silence = true});
       },
       1, false, false},
      {"unplugged during the read", [](emulator::VirtualAmplifier&) {}, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CapturedLog log;
    // Each row has its own bus, unit, backend and session in place of the fixture's, so a fault or
    // state set on one unit can't reach the next row.
    emulator::EmulatedBus bus;
    emulator::VirtualAmplifier& unit = bus.Add();
    emulator::EmulatorBackend hid{bus};
    control::SessionGlobals session;
    c.set_up(unit);
    platform::ManualClock clock;  // the silent unit's 10 s pass at once
    platform::ScopedClockOverride use_clock(clock);
    int update_windows = 0;
    bool prompt_over_update_window = false;
    // Stands in for the update window. It counts the openings, notes whether the prompt was up at
    // any of them and returns at once.
    RegisterDialog(DialogId::kUpdateFw, [&](const LaunchContext&) -> kit::UINT {
      ++update_windows;
      prompt_over_update_window = prompt_over_update_window || wnd_->is_loading_shown();
      return 0;
    });
    // Taken while the unit is still plugged in, because the removal message needs the path after
    // the unit has left the bus.
    const std::u16string node = platform::Utf8ToUtf16(bus.PathOf(unit));
    std::atomic<bool> pulled{false};
    if (c.unplug_mid_read) {
      // Set before the window starts its workers, and run on whichever thread writes the log line;
      // hence the atomic flag.
      on_device_log_ = [&](std::string_view line) {
        // The exchange is reached for a matching line alone and lets the first one through, so the
        // unit is pulled once even if the line comes again.
        if (line.find("PC_UI_Status_Init done") == std::string_view::npos || pulled.exchange(true))
          return;
        // The unit leaves the bus first and the window is told second, so whoever handles the
        // message finds it already gone.
        bus.Unplug(unit);
        hid::BroadcastDeviceChange(hid::DBT_DEVICEREMOVECOMPLETE, node);
      };
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::atomic<bool> forced{false};
    // Not shorter than the wait for the connect's end: on a loaded machine the
    // test's clock reaches the silent unit's timeout late in real time.
    constexpr auto kConnectEnds = 30s;
    // Built here and not through Open, which would use the fixture's own backend and session.
    wnd_ = std::make_unique<CMainWnd>(hid, session);
    ASSERT_TRUE(OpenMainWindow(*wnd_, "Velmoxtune", model::CurrentModel()));
    // The watchdog gets a copy of the handle, so it never touches the window object from its own
    // thread.
    const HWND window = wnd_->GetHWND();
    // From here to the join there are no ASSERTs: returning from the test with the thread still
    // joinable would end the whole process.
    std::thread watchdog([&, window] {
      std::unique_lock lock(mutex);
      // True when the test reported its end, false when the time ran out. In the second case the
      // posted close frees the message loop, and forced makes the row fail.
      if (cv.wait_for(lock, kConnectEnds, [&] { return finished; })) return;
      forced = true;
      platform::PostMessage(window, control::WM_CLOSE_LOADING, 0, 0);
    });
    control::EqualizerManager& m = wnd_->manager();
    // The connect opened the unit before it posted its prompt, and a prompt
    // that stays up keeps the pump in its loop.
    const auto ended = [&] {
      return forced ||
             (!wnd_->is_loading_shown() && m.workers().running() == 0 && !m.link().IsDeviceOpen());
    };
    EXPECT_TRUE(WaitFor(ended, kConnectEnds));
    // Counts from 1 because opening the window made the first connect. A row with 2 clicks the
    // button once.
    for (int again = 1; again < c.connects && !forced; ++again) {
      wnd_->GetPaintManager().SendNotify(wnd_->GetPaintManager().FindControl("btnConnect"),
                                         "click");
      // Also makes the next wait meaningful: with the device still closed, ended would hold at
      // once and the second connect would go unchecked.
      EXPECT_TRUE(m.link().IsDeviceOpen()) << "connecting again";
      EXPECT_TRUE(WaitFor(ended, kConnectEnds));
    }
    {
      // Set under the lock, so the change can't fall between the watchdog's check and its wait and
      // be missed.
      std::lock_guard lock(mutex);
      finished = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(forced) << "the busy prompt outlived the connect";
    // (The captured log stops at its first reading.)
    EXPECT_EQ(Count(log.Text(), "[trace] MainWnd recv WM_SHOW_LOADING"), c.connects);
    EXPECT_FALSE(wnd_->is_loading_shown());
    auto* button = wnd_->GetPaintManager().FindControl("btnConnect");
    // An ASSERT is possible again here, as the watchdog has been joined.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetText(), "${btn_disconnected}");
    EXPECT_EQ(update_windows, c.update_window ? c.connects : 0);
    EXPECT_FALSE(prompt_over_update_window);
    wnd_->DestroyWindow();
    Pump();
    // The window goes before the log hook and the dialog entry are taken back, since its workers
    // may use them until they end. It must also go before this row's clock, session and backend
    // leave scope.
    wnd_.reset();
    on_device_log_ = nullptr;
    RegisterDialog(DialogId::kUpdateFw, {});
  }
}

TEST_F(MainWindow, CloseEndsTheLoopAndDisconnects) {
  CMainWnd& wnd = OpenConnected();
  // Sent, so the close has been handled on return and the device can be checked without pumping.
  wnd.SendMessage(platform::WM_CLOSE);
  EXPECT_FALSE(wnd.manager().link().IsDeviceOpen());
  // The close posted the end of the loop.
  EXPECT_EQ(platform::MessageLoop::ForCurrentThread().Run(), 0);
}

TEST_F(MainWindow, CloseDuringARecoveryStillEndsTheLoopAndTearsDown) {
  CMainWnd& wnd = OpenConnected();
  wnd.manager().recovery_active_.store(1);  // the disconnect is refused
  // A refused disconnect must not keep the program open: the loop has to end and the window has to
  // go all the same.
  wnd.SendMessage(platform::WM_CLOSE);
  EXPECT_EQ(platform::MessageLoop::ForCurrentThread().Run(), 0);
  EXPECT_FALSE(platform::IsWindow(wnd.GetHWND()));
  wnd_.reset();  // the controller stops its workers before the window's parts go
  EXPECT_NE(log_.Text().find("closing while a recovery or upgrade runs"), std::string::npos);
}

TEST_F(MainWindow, SecondInstanceInAnotherProcessShowsTheNoticeAndNeverConnects) {
  // The child reports through ready and waits on release. With two pipes neither side can read
  // back its own byte.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const std::u16string_view model_name(model::CurrentModel().mModelName);
  // The model name sits in a fixed array padded with zeros, so it is cut at the first one; without
  // a zero the whole array is used. The result has to be the name the window locks, or the two
  // would never meet.
  const std::string name = platform::Utf16ToUtf8(model_name.substr(0, model_name.find(u'\0')));
  // Forked before this test opens a window, so the child starts without its workers.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The lock lives in this block, and the read below keeps the child in it. The child thus holds
    // the lock until the parent has finished its checks.
    InstanceLock lock(name);
    const char state = lock.state() == InstanceLock::State::kHeld ? 'H' : 'x';
    (void)!::write(ready[1], &state, 1);
    char done = 0;
    (void)!::read(release[0], &done, 1);
    ::_exit(0);
  }
  char state = 0;
  // Blocks until the child has tried for the lock, so the window opened below surely finds it
  // taken.
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'H');
  CMainWnd& wnd = Open();
  EXPECT_EQ(wnd.instance_state(), InstanceLock::State::kOtherHolder);
  // The window object stays after closing itself, so its state can still be asked; the native
  // handle is what is gone.
  Pump();  // the window closes itself
  EXPECT_TRUE(wnd.is_second_instance());
  EXPECT_FALSE(platform::IsWindow(wnd.GetHWND()));
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(boxes_.texts[0], "${mutex_tips}");
  EXPECT_EQ(boxes_.titles[0], "${program_title}") << "about the program, not the unit";
  EXPECT_EQ(session_.devices.size(), 0u);  // the device list was never read
  // Its close ended the loop, as it ends the program. Taken here: a quit
  // left pending would stop every later test's timers in this process.
  EXPECT_EQ(platform::MessageLoop::ForCurrentThread().Run(), 0);
  // One byte lets the child go. It is then waited for, so that no ended child process stays
  // behind.
  const char done = 1;
  ASSERT_EQ(::write(release[1], &done, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(MainWindow, NewerFirmwareNoticeFillsItsNumbersWithoutFormatting) {
  CMainWnd& wnd = OpenConnected();
  // The text has five %d and two sequences that would be unsafe in a format call. It replaces the
  // English entry before the notice is built.
  ASSERT_EQ(
      kit::CResourceManager::GetInstance().LoadLanguageText(
          R"(<Language><Text id="dsp_fw_new_tips" value="%s%n V%d.%d / V%d.%d %d"/></Language>)",
          "en"),
      1);
  kit::CResourceManager::GetInstance().SelectLanguage("en");
  // Written straight into the manager's live profile, in place of versions read from the unit.
  wnd.manager().profile().fwMainVer = 2;
  wnd.manager().profile().fwSlaveVer = 9;
  // Both parameters are zero, so the guard against stale workers lets the message pass.
  wnd.SendMessage(control::WM_DSP_FW_NEW, 0, 0);
  ASSERT_EQ(boxes_.texts.size(), 1u);
  const model::ModelConfig& m = model::CurrentModel();
  // The first four %d take 2, 9 and the two built-in version numbers in turn. The fifth has no
  // number left and becomes empty, which leaves the space at the end. %s and %n stay as they are
  // written.
  EXPECT_EQ(boxes_.texts[0], "%s%n V2.9 / V" + std::to_string(m.mINNER_FW_MAIN_VER) + "." +
                                 std::to_string(m.mINNER_FW_SLAVE_VER) + " ");
  EXPECT_EQ(boxes_.titles[0], "${amp}") << "news of the amplifier";
}

}  // namespace
}  // namespace velmox::ui
