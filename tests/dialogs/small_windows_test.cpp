// The noise threshold, preferences, About and model selection windows,
// opened from the main window's menus against the emulated amplifier and
// worked as a user works them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/about_wnd.h"
#include "dialogs/model_select_wnd.h"
#include "dialogs/noise_threshold_wnd.h"
#include "dialogs/preference_wnd.h"
#include "dialogs/register_dialogs.h"
#include "kit/button.h"
#include "kit/edit.h"
#include "kit/label.h"
#include "kit/resource_manager.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/languages.h"

namespace velmox::dialogs {
namespace {

using emulator::Frame;
using testing::ModalDriver;
using ui::CMainWnd;

class SmallWindows : public ui::MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    RegisterDialogWindows();
  }
  std::vector<Frame> Received(std::uint8_t group, std::uint8_t command) {
    std::vector<Frame> out;
    for (const Frame& f : unit_.Recorder().Received())
      if (f.group == group && f.command == command) out.push_back(f);
    return out;
  }
  static model::ModelConfig WithInputs(int n) {
    model::ModelConfig m = model::CompiledInModel();
    m.mENABLE_NOISE_THRESHOLD = true;
    for (std::int32_t* count :
         {&m.mOPT_INPUT_CHANNEL_NUMBER, &m.mCOAX_INPUT_CHANNEL_NUMBER, &m.mBT_INPUT_CHANNEL_NUMBER,
          &m.mAUX_INPUT_CHANNEL_NUMBER, &m.mLOW_INPUT_CHANNEL_NUMBER, &m.mHI_INPUT_CHANNEL_NUMBER,
          &m.mDMP_INPUT_CHANNEL_NUMBER, &m.mUDP_INPUT_CHANNEL_NUMBER, &m.mSCP_INPUT_CHANNEL_NUMBER,
          &m.mA2B_INPUT_CHANNEL_NUMBER})
      *count = n;
    return m;
  }
};

TEST_F(SmallWindows, typing_minus_70_in_the_threshold_sends_off_and_shows_it) {
  CMainWnd& wnd = OpenConnected();
  unit_.Recorder().Clear();
  std::string shown;
  ModalDriver driver;
  driver.Then([&] {
    auto* w = ModalDriver::Window<CNoiseThresholdWnd>("msgwnd");
    auto* edit = w ? w->GetPaintManager().FindControlAs<kit::CEditUI>("value_edt") : nullptr;
    if (!edit) return false;
    kit::testing::TypeInto(*w, *edit, "-70");
    kit::testing::Key(*w, kit::VK_RETURN);
    shown = edit->GetText();
    return true;
  });
  driver.ThenClick("msgwnd", "confirm_btn");
  wnd.OnMenuItem("advance_item_noise_threshold", "", 0);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(shown, "Off");
  EXPECT_EQ(wnd.manager().profile().inputThreshold, -61);
  EXPECT_TRUE(
      WaitFor([&] { return !Received(device::group::DSP, device::DSP_INPUT_THRESHOLD).empty(); }));
  const std::vector<Frame> sent = Received(device::group::DSP, device::DSP_INPUT_THRESHOLD);
  ASSERT_FALSE(sent.empty());
  // -61 as one signed byte.
  EXPECT_EQ(sent.back(),
            (Frame{device::group::DSP, device::DSP_INPUT_THRESHOLD, device::OP_SET, {0xC3}}));
  // Its noise replies go to no window once it closed.
  EXPECT_EQ(wnd.manager().link().noise_threshold_window(), platform::HWND{});
}

// Each input's noise level reads in the threshold's unit, to a tenth.
TEST_F(SmallWindows, the_noise_levels_read_with_their_unit) {
  CMainWnd& wnd = OpenConnected();
  std::vector<std::string> shown;
  ModalDriver driver;
  driver.Then([&] {
    auto* w = ModalDriver::Window<CNoiseThresholdWnd>("msgwnd");
    if (!w) return false;
    device::DspLevelRecord levels;
    levels.first = 0;
    levels.last = 2;
    levels.levels[0] = -91.63f;
    levels.levels[1] = -40.0f;
    levels.levels[2] = -0.04f;
    platform::SendMessage(w->GetHWND(), device::WM_READ_DSP_VALUE, device::DSP_INPUT_NOISE, 0,
                          platform::MakeRecord(levels));
    for (const char* name : {"noise_0", "noise_1", "noise_2"})
      shown.push_back(w->GetPaintManager().FindControl(name)->GetText());
    return true;
  });
  driver.ThenClick("msgwnd", "cancel_btn");
  wnd.OnMenuItem("advance_item_noise_threshold", "", 0);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(shown, (std::vector<std::string>{"-91.6\u2009dBu", "-40.0\u2009dBu", "0.0\u2009dBu"}));
}

TEST_F(SmallWindows, noise_polls_ask_every_input_or_alternate_halves) {
  for (int inputs : {6, 20}) {
    SCOPED_TRACE(inputs);
    model::ScopedModelTableForTest use({WithInputs(inputs)});
    CMainWnd& wnd = OpenConnected();
    unit_.Recorder().Clear();
    // Time moves when the test says so (and when every thread waits, so the
    // link's own pacing goes on).
    platform::ManualClock clock;
    std::optional<platform::ScopedClockOverride> manual;
    ModalDriver driver;
    driver.Then([&] {
      auto* w = ModalDriver::Window<CNoiseThresholdWnd>("msgwnd");
      if (!w) return false;
      manual.emplace(clock);
      for (int tick = 0; tick < 3; ++tick) {
        w->SendMessage(kit::WM_TIMER, kNoisePollTimer);
        // Inside 200 ms of the last request nothing more is asked.
        clock.Advance(platform::Millis(100));
        w->SendMessage(kit::WM_TIMER, kNoisePollTimer);
        clock.Advance(platform::Millis(400));
      }
      manual.reset();
      return true;
    });
    driver.ThenClick("msgwnd", "cancel_btn");
    wnd.OnMenuItem("advance_item_noise_threshold", "", 0);
    EXPECT_TRUE(driver.Done());
    // The first request covers every input, or the first half of more than
    // 16; the exact sequence of later ticks is checked on NoisePoller with
    // the clock alone (the link's queue may merge or delay repeated reads).
    const std::vector<std::uint8_t> first =
        inputs == 6 ? std::vector<std::uint8_t>{0, 5} : std::vector<std::uint8_t>{0, 15};
    EXPECT_TRUE(
        WaitFor([&] { return !Received(device::group::DSP, device::DSP_INPUT_NOISE).empty(); }));
    const std::vector<Frame> asked = Received(device::group::DSP, device::DSP_INPUT_NOISE);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().payload, first);
    for (const Frame& f : asked) EXPECT_LE(f.payload[1], inputs - 1);
    wnd.DestroyWindow();
    Pump();
    wnd_.reset();
  }
}

TEST_F(SmallWindows, preferences_take_effect_at_once_and_send_nothing_unchanged) {
  CMainWnd& wnd = OpenConnected();
  control::EqualizerManager& m = wnd.manager();
  m.mLinkPhase = 0;
  m.mLinkMute = 1;
  unit_.Recorder().Clear();
  {
    ModalDriver driver;
    driver.ThenClick("prefwnd", "closebtn");
    wnd.OnMenuItem("option_item_preference", "", 0);
    EXPECT_TRUE(driver.Done());
  }
  Settle(wnd);
  EXPECT_TRUE(unit_.Recorder().Received().empty());
  EXPECT_EQ(m.mLinkPhase, 0);
  EXPECT_EQ(m.mLinkMute, 1);
  {
    ModalDriver driver;
    driver.ThenClick("prefwnd", "ch_link_phase");
    driver.ThenClick("prefwnd", "ch_link_mute");
    driver.ThenClick("prefwnd", "ch_usb_scp");
    driver.ThenClick("prefwnd", "confirm_btn");
    wnd.OnMenuItem("option_item_preference", "", 0);
    EXPECT_TRUE(driver.Done());
  }
  EXPECT_EQ(m.mLinkPhase, 1);
  EXPECT_EQ(m.mLinkMute, 0);
  EXPECT_EQ(m.mUsbUdpOrScp.load(), 1);
}

// A change of the USB audio mode reaches the unit once, although the two
// option boxes each report their change.
TEST_F(SmallWindows, the_usb_audio_mode_is_sent_once_per_change) {
  CMainWnd& wnd = OpenConnected();
  control::EqualizerManager& m = wnd.manager();
  m.mUsbUdpOrScp = 0;
  unit_.Recorder().Clear();
  {
    ModalDriver driver;
    driver.ThenClick("prefwnd", "ch_usb_scp");
    driver.ThenClick("prefwnd", "ch_usb_scp");  // already chosen: no change
    driver.ThenClick("prefwnd", "ch_usb_udp");
    driver.ThenClick("prefwnd", "confirm_btn");
    wnd.OnMenuItem("option_item_preference", "", 0);
    EXPECT_TRUE(driver.Done());
  }
  Settle(wnd);
  std::vector<std::vector<std::uint8_t>> power;
  for (const Frame& f : Received(device::group::MCU, device::MCU_USB_POWER))
    power.push_back(f.payload);
  // SCP switches the USB power pin off (0), UDP on (1).
  EXPECT_EQ(power, (std::vector<std::vector<std::uint8_t>>{{0}, {1}}));
  EXPECT_EQ(m.mUsbUdpOrScp.load(), 0);
}

TEST_F(SmallWindows, about_shows_the_versions_and_takes_the_bluetooth_push) {
  CMainWnd& wnd = OpenConnected();
  model::Profile& p = wnd.manager().profile();
  p.fwMainVer = 1;
  p.fwSlaveVer = 47;
  p.btVerValid = 0;
  std::string fw, bt_before, bt_after;
  std::vector<std::vector<std::string>> started;
  ui::SetProcessStarterForTest([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return true;
  });
  ModalDriver driver;
  driver.Then([&] {
    auto* w = ModalDriver::Window("msgwnd");
    if (!w) return false;
    kit::CPaintManagerUI& pm = w->GetPaintManager();
    fw = pm.FindControl("fw_version")->GetText();
    bt_before = pm.FindControl("bt_fw_version")->GetText();
    wnd.ShowBtFwVersion(true, 6, 2, 3);  // the controller's push while open
    bt_after = pm.FindControl("bt_fw_version")->GetText();
    return true;
  });
  driver.ThenClick("msgwnd", "web_btn");
  driver.ThenClick("msgwnd", "confirm_btn");
  wnd.OnMenuItem("option_item_about", "", 0);
  ui::SetProcessStarterForTest(nullptr);
  EXPECT_TRUE(driver.Done());
  EXPECT_NE(fw.find("Unit firmware v1.47"), std::string::npos) << fw;
  EXPECT_EQ(bt_before, "Bluetooth firmware N/A");
  EXPECT_EQ(bt_after, "Bluetooth firmware v2.3");
  EXPECT_EQ(started,
            (std::vector<std::vector<std::string>>{{"xdg-open", "https://velmoxtune.example/"}}));
  EXPECT_EQ(ui::AboutWindowHandle(), kit::HWND{});
}

// A unit that runs the very firmware the program brings: the unit's line and
// the program's line both say the version, each in words of its own, so no
// line reads twice (in either language).
TEST_F(SmallWindows, about_names_the_units_and_the_programs_firmware_apart) {
  CMainWnd& wnd = OpenConnected();
  const model::ModelConfig& m = model::CurrentModel();
  ASSERT_TRUE(m.mENABLE_FORCE_UPDATE);
  model::Profile& p = wnd.manager().profile();
  p.fwMainVer = m.mINNER_FW_MAIN_VER;
  p.fwSlaveVer = m.mINNER_FW_SLAVE_VER;
  const std::string version =
      "v" + std::to_string(m.mINNER_FW_MAIN_VER) + "." + std::to_string(m.mINNER_FW_SLAVE_VER);
  const std::string name = platform::Utf16ToUtf8(m.mShowName);
  for (const auto& [language, index] : {std::pair{"en", 0}, {"cn_zh", 1}}) {
    ASSERT_TRUE(wnd.ChangeLanguage(language, index));
    std::vector<std::string> lines;
    ModalDriver driver;
    driver.Then([&] {
      auto* w = ModalDriver::Window("msgwnd");
      if (!w) return false;
      kit::CPaintManagerUI& pm = w->GetPaintManager();
      for (const char* row : {"fw_version", "soft_version", "inner_fw_version", "bt_fw_version"}) {
        kit::CControlUI* control = pm.FindControl(row);
        if (control && control->IsVisible()) lines.push_back(control->GetDisplayText());
      }
      return true;
    });
    driver.ThenClick("msgwnd", "confirm_btn");
    wnd.OnMenuItem("option_item_about", "", 0);
    EXPECT_TRUE(driver.Done()) << language;
    ASSERT_GE(lines.size(), 3u) << language;
    ASSERT_TRUE(lines[0].starts_with(name)) << lines[0];
    lines[0] = lines[0].substr(name.size() + (name.empty() ? 0 : 1));  // the unit's own words
    EXPECT_TRUE(lines[0].ends_with(version)) << lines[0];
    EXPECT_TRUE(lines[2].ends_with(version)) << lines[2];
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << language << ": " << lines[0] << " / " << lines[2];
  }
}

// The program's firmware line names itself as the program's and reads with
// the weight of the unit's line above it, in either language.
TEST_F(SmallWindows, about_labels_the_programs_firmware_line) {
  CMainWnd& wnd = OpenConnected();
  ASSERT_TRUE(model::CurrentModel().mENABLE_FORCE_UPDATE);
  for (const auto& [language, index, program] :
       {std::tuple{"en", 0, "program"}, {"cn_zh", 1, "程序"}}) {
    ASSERT_TRUE(wnd.ChangeLanguage(language, index));
    std::string line;
    kit::ARGB unit_colour = 0, program_colour = 0;
    int unit_font = -1, program_font = -2;
    ModalDriver driver;
    driver.Then([&] {
      auto* w = ModalDriver::Window("msgwnd");
      if (!w) return false;
      kit::CPaintManagerUI& pm = w->GetPaintManager();
      auto* unit = pm.FindControlAs<kit::CLabelUI>("fw_version");
      auto* inner = pm.FindControlAs<kit::CLabelUI>("inner_fw_version");
      if (!unit || !inner || !inner->IsVisible()) return false;
      line = inner->GetDisplayText();
      unit_colour = unit->GetTextColor();
      program_colour = inner->GetTextColor();
      unit_font = unit->GetFont();
      program_font = inner->GetFont();
      return true;
    });
    driver.ThenClick("msgwnd", "confirm_btn");
    wnd.OnMenuItem("option_item_about", "", 0);
    EXPECT_TRUE(driver.Done()) << language;
    EXPECT_NE(line.find(program), std::string::npos) << language << ": " << line;
    EXPECT_EQ(program_colour, unit_colour) << language;
    EXPECT_EQ(program_font, unit_font) << language;
  }
}

// "Website" with no browser to start says so and gives the address to type;
// a browser that starts gets no box.
TEST_F(SmallWindows, about_tells_when_no_browser_opens_the_website) {
  CMainWnd& wnd = OpenConnected();
  for (const bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "a browser starts" : "no browser");
    ui::SetProcessStarterForTest([starts](const std::vector<std::string>&) { return starts; });
    boxes_.texts.clear();
    boxes_.warnings.clear();
    boxes_.failures.clear();
    ModalDriver driver;
    driver.ThenClick("msgwnd", "web_btn");
    driver.ThenClick("msgwnd", "confirm_btn");
    wnd.OnMenuItem("option_item_about", "", 0);
    EXPECT_TRUE(driver.Done());
    if (starts) {
      EXPECT_TRUE(boxes_.texts.empty());
    } else {
      // A failure titled by its subject: the warning icon, but its "OK" is
      // no destructive act.
      EXPECT_TRUE(boxes_.warnings.empty());
      ASSERT_EQ(boxes_.failures.size(), 1u);
      EXPECT_EQ(boxes_.failures[0].rfind("${web} ${web_open_failed}", 0), 0u) << boxes_.failures[0];
      EXPECT_NE(boxes_.failures[0].find("https://velmoxtune.example/"), std::string::npos)
          << boxes_.failures[0];
    }
  }
  ui::SetProcessStarterForTest(nullptr);
}

TEST(WebAddress, only_http_addresses_reach_the_opener_as_one_argument) {
  std::vector<std::vector<std::string>> started;
  ui::SetProcessStarterForTest([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return true;
  });
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "", "https://",
                              "-h https://x", "ftp://host/"}) {
    EXPECT_FALSE(ui::OpenWebAddress(refused)) << refused;
  }
  EXPECT_TRUE(ui::OpenWebAddress("http://a.example/x; rm -rf ~"));
  ui::SetProcessStarterForTest(nullptr);
  EXPECT_EQ(started,
            (std::vector<std::vector<std::string>>{{"xdg-open", "http://a.example/x; rm -rf ~"}}));
}

TEST_F(SmallWindows, model_selection_returns_the_chosen_index_or_minus_one) {
  CMainWnd& wnd = Open();
  const int fw = model::CompiledInModel().mFwModelID;
  const struct {
    int fw;
    const char* button;
    int result;
  } cases[] = {{fw, "confirm_btn", 0}, {fw, "cancel_btn", -1}, {-777, "confirm_btn", -1}};
  for (const auto& c : cases) {
    ModalDriver driver;
    driver.ThenClick("modelselectwnd", c.button);
    EXPECT_EQ(ui::ShowModelSelectWnd(wnd.GetHWND(), c.fw), c.result) << c.button;
    EXPECT_TRUE(driver.Done());
  }
}

// The title speaks the language in use, as the buttons beneath it do, not
// the one the settings file holds (a switch it could not store, a model
// that forces English).
TEST_F(SmallWindows, model_selection_is_titled_in_the_language_in_use) {
  CMainWnd& wnd = Open();
  auto& rm = kit::CResourceManager::GetInstance();
  const struct {
    int stored;
    int in_use;
    const char* title;
  } cases[] = {{0, 1, "请选择机型"}, {1, 0, "Select Model"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    platform::WritePrivateProfileString("config", "lan", std::to_string(c.stored),
                                        platform::GetIniFilePath());
    ASSERT_TRUE(rm.SelectLanguage(ui::LanguageAt(c.in_use).name));
    std::string title;
    ModalDriver driver;
    driver.Then([&title] {
      auto* w = ModalDriver::Window("modelselectwnd");
      if (!w) return false;
      title = w->GetPaintManager().FindControl("MessageTitle")->GetText();
      w->SendMessage(kit::WM_CLOSE);
      return true;
    });
    ui::ShowModelSelectWnd(wnd.GetHWND(), model::CompiledInModel().mFwModelID);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(title, c.title);
  }
  rm.SelectLanguage("en");
}

// Every close that is not a confirm returns -1, never a model index: the
// title bar's close button (the same as every dialog's), the window
// manager's close (a system close) and a close message.
TEST_F(SmallWindows, model_selection_closed_otherwise_returns_minus_one) {
  CMainWnd& wnd = Open();
  const int fw = model::CompiledInModel().mFwModelID;
  const struct {
    const char* what;
    std::function<void(kit::WindowImplBase&)> close;
  } cases[] = {
      {"close button",
       [](kit::WindowImplBase& w) {
         kit::CControlUI* close = w.GetPaintManager().FindControl("closebtn");
         if (!close || !close->IsVisible()) {
           ADD_FAILURE() << "no close button";
           w.SendMessage(kit::WM_CLOSE);  // the window must end all the same
           return;
         }
         w.GetPaintManager().UpdateLayout();
         EXPECT_EQ(close->GetPos().right, w.GetPaintManager().GetRoot()->GetPos().right)
             << "at the title bar's right end";
         kit::testing::Click(w, kit::testing::Centre(*close));
       }},
      {"system close",
       [](kit::WindowImplBase& w) { w.SendMessage(kit::WM_SYSCOMMAND, kit::SC_CLOSE); }},
      {"close message", [](kit::WindowImplBase& w) { w.SendMessage(kit::WM_CLOSE); }},
  };
  for (const auto& c : cases) {
    ModalDriver driver;
    driver.Then([&c] {
      auto* w = ModalDriver::Window("modelselectwnd");
      if (!w) return false;
      c.close(*w);
      return true;
    });
    EXPECT_EQ(ui::ShowModelSelectWnd(wnd.GetHWND(), fw), -1) << c.what;
    EXPECT_TRUE(driver.Done()) << c.what;
  }
}

}  // namespace
}  // namespace velmox::dialogs
