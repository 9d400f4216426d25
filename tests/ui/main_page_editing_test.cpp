// End to end: the real main window, headless, against the emulated unit.
// A channel is made current, an EQ band is dragged on the curve control, the
// channel volume slider moves, a crossover frequency is typed and two
// channels join a link group; the unit must receive exactly these edits, in
// order, once the throttles have settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "device/command_codes.h"
#include "device/device_registry.h"
#include "device/wire_values.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/combo.h"
#include "kit/menu.h"
#include "kit/slider.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "tests/ui/ui_test_support.h"
#include "ui/controls/equalizer.h"
#include "ui/main_wnd.h"
#include "ui/msg_link_sel_wnd.h"

namespace velmox::ui {
namespace {

using namespace std::chrono_literals;

class MainPageEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseProgramSkin();
    dir_ = platform::TempDir::Create("main-page-edit");
    ASSERT_TRUE(dir_);
    settings_.emplace(dir_->path());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    previous_runtime_ = runtime ? runtime : "";
    ::setenv("XDG_RUNTIME_DIR", dir_->path().c_str(), 1);
    CMainWnd::SetRestartOnDisplayChange(false);
    device::SetModelChangedFlag(false);
  }
  void TearDown() override {
    if (wnd_) {
      wnd_->DestroyWindow();
      Pump();
      wnd_.reset();
    }
    Pump();
    if (previous_runtime_.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", previous_runtime_.c_str(), 1);
  }
  static void Pump() { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); }
  template <class F>
  static bool WaitFor(F done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  CMainWnd& OpenConnected() {
    wnd_ = std::make_unique<CMainWnd>(hid_, session_);
    EXPECT_TRUE(
        wnd_->Create({}, "Velmoxtune", MainWindowStyle(model::CurrentModel()), 0, 0, 0, 1230, 650));
    EXPECT_TRUE(WaitFor([&] {
      auto* button = wnd_->GetPaintManager().FindControl("btnConnect");
      return button && button->GetText() == "${btn_connected}" && !wnd_->is_loading_shown();
    }));
    return *wnd_;
  }
  // The DSP writes the unit received since `Clear`: "command:channel".
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    for (const emulator::Frame& f : unit_.Recorder().Received()) {
      if (f.group != device::group::DSP || f.op != device::OP_SET || f.payload.size() < 3) continue;
      out.push_back(std::to_string(f.command) + ":" + std::to_string(f.payload[2]));
    }
    return out;
  }
  void Settle(CMainWnd& wnd) {
    // Past every throttle interval, then until the command queue drained.
    const auto end = std::chrono::steady_clock::now() + 700ms;
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(WaitFor([&] { return wnd.manager().link().IsQueueIdle(); }));
    Pump();
  }

  std::optional<platform::TempDir> dir_;
  std::optional<platform::ScopedSettingsFolder> settings_;
  std::string previous_runtime_;
  emulator::EmulatedBus bus_;
  emulator::VirtualAmplifier& unit_ = bus_.Add();
  emulator::EmulatorBackend hid_{bus_};
  control::SessionGlobals session_;
  std::unique_ptr<CMainWnd> wnd_;
};

std::string W(std::uint8_t command, int channel) {
  return std::to_string(command) + ":" + std::to_string(channel);
}

TEST_F(MainPageEditing, edits_reach_the_unit_in_order_and_match_the_profile) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  control::EqualizerManager& m = wnd.manager();
  Settle(wnd);
  model::Profile& p = m.profile();
  for (int ch = 0; ch < 8; ++ch) {
    p.outChannels[ch].bypass = 0;
    p.outChannels[ch].mute = 0;
    p.linkGroup[ch] = 0;
  }
  p.linkMode = 0;
  unit_.Recorder().Clear();

  // Channel 2 becomes current: nothing is sent.
  pm.SendNotify(pm.FindControl("ch_enable_2"), "click");
  ASSERT_EQ(p.currOutChannel, 2);

  // A band dragged on the curve control and released.
  auto* chart = dynamic_cast<UIEqualizer*>(pm.FindControl("equalizer"));
  ASSERT_NE(chart, nullptr);
  model::EqBand bands[model::kMaxEqBands];
  const int count = p.GetEqSize(2);
  std::copy(p.GetChannelEqBands(2), p.GetChannelEqBands(2) + count, bands);
  bands[3].gain = 4.5f;
  chart->SetBands(bands, count, 3);
  pm.SendNotify(chart, "equalizer_eq_release");
  EXPECT_FLOAT_EQ(p.GetChannelEqBands(2)[3].gain, 4.5f);

  // The channel volume slider released at -10 dB.
  auto* slider = dynamic_cast<kit::CSliderUI*>(pm.FindControl("slider_ch_volume_2"));
  ASSERT_NE(slider, nullptr);
  slider->SetValue(-100);
  pm.SendNotify(slider, "valuechanged");
  EXPECT_FLOAT_EQ(p.outChannels[2].gain, -10.0f);

  // A high-pass frequency typed and committed.
  kit::CControlUI* hp = pm.FindControl("hp_freq");
  ASSERT_NE(hp, nullptr);
  hp->SetText("150");
  pm.SendNotify(hp, "return");
  EXPECT_EQ(p.outChannels[2].crossover.GetHpFreq(), 150);
  Settle(wnd);
  // The crossover edit takes the focus from the volume edit, whose focus loss
  // commits it once more (the same value, sent again).
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{W(device::DSP_EQ_CH, 2), W(device::DSP_TRIM_CH, 2),
                                      W(device::DSP_TRIM_CH, 2), W(device::DSP_FILTER_SET, 2)}));
  // The trim on the wire is the stored gain's.
  for (const emulator::Frame& f : unit_.Recorder().Received()) {
    if (f.command != device::DSP_TRIM_CH || f.op != device::OP_SET) continue;
    ASSERT_EQ(f.payload.size(), 5u);
    EXPECT_EQ(f.payload[4], device::wire::TrimByte(0.0f - p.outChannels[2].gain));
  }

  // Channels 2 and 3 join link group 1; each join resends every stored trim.
  unit_.Recorder().Clear();
  wnd.OnMenuItem("link_group_1", "1", 2);
  wnd.OnMenuItem("link_group_1", "1", 3);
  Settle(wnd);
  EXPECT_EQ(p.linkGroup[2], 1);
  EXPECT_EQ(p.linkGroup[3], 1);
  std::vector<std::string> expected;
  for (int ch = 0; ch < 8; ++ch) expected.push_back(W(device::DSP_TRIM_CH, ch));  // 2 joins
  // 3 joins 2: its low-pass and high-pass (this model copies no bands on a join).
  expected.push_back(W(device::DSP_FILTER_SET, 3));
  expected.push_back(W(device::DSP_FILTER_SET, 3));
  for (int ch = 0; ch < 8; ++ch) expected.push_back(W(device::DSP_TRIM_CH, ch));
  EXPECT_EQ(Writes(), expected);
}

// The speaker row: a speaker delay typed in centimetres, a speaker click and
// the delay step button reach the unit as delay frames of the right channel.
TEST_F(MainPageEditing, speaker_delays_reach_the_unit_as_channel_delays) {
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  control::EqualizerManager& m = wnd.manager();
  Settle(wnd);
  model::Profile& p = m.profile();
  for (int ch = 0; ch < 8; ++ch) {
    p.delayLinkGroup[ch] = 0;
    p.linkGroup[ch] = 0;
    p.outChannels[ch].delay = 0;
  }
  p.linkMode = 0;
  wnd.OnMenuItem("output_menu_front_left_low_freq", "", 2);   // speaker 3
  wnd.OnMenuItem("output_menu_front_right_low_freq", "", 5);  // speaker 9
  Settle(wnd);
  kit::CControlUI* left = pm.FindControl("spk_delay_3");
  ASSERT_NE(left, nullptr);
  EXPECT_TRUE(left->IsVisible());
  EXPECT_TRUE(pm.FindControl("spk_con_9")->IsVisible());
  EXPECT_FALSE(pm.FindControl("spk_con_1")->IsVisible());
  auto* unit = dynamic_cast<kit::CComboUI*>(pm.FindControl("comb_ch_unit"));
  ASSERT_NE(unit, nullptr);
  unit->SelectItem(1, false);
  pm.SendNotify(unit, "itemselect");
  unit_.Recorder().Clear();

  left->SetText("100");
  pm.SendNotify(left, "return");
  EXPECT_EQ(left->GetText(), "100");
  EXPECT_NEAR(p.outChannels[2].delay, 100.0f * 15.0f / 519.0f, 1e-5);
  pm.SendNotify(pm.FindControl("speaker_9"), "click");
  EXPECT_EQ(p.currOutChannel, 5);
  pm.SendNotify(pm.FindControl("btn_delay_up"), "click");
  Settle(wnd);
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{W(device::DSP_DELAY_CH, 2), W(device::DSP_DELAY_CH, 5)}));
  std::vector<std::vector<std::uint8_t>> delays;
  for (const emulator::Frame& f : unit_.Recorder().Received())
    if (f.command == device::DSP_DELAY_CH && f.op == device::OP_SET)
      delays.emplace_back(f.payload.begin() + 2, f.payload.end());
  const auto frame = [](int ch, float ms) {
    std::vector<std::uint8_t> v{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(ch)};
    for (std::uint8_t b : device::wire::DelayTriple(ms)) v.push_back(b);
    return v;
  };
  EXPECT_EQ(delays, (std::vector<std::vector<std::uint8_t>>{frame(2, 100.0f * 15.0f / 519.0f),
                                                            frame(5, 0.021f)}));
  EXPECT_EQ(pm.FindControl("spk_delay_9")->GetText(), "1");  // 0.021 ms is 0.7 cm
}

// The output menu on the real window: the menu file's groups open as
// sub-menus, the types in use carry the check icon, refused types are
// disabled, and a type chosen in a sub-menu reaches the channel and the unit.
TEST_F(MainPageEditing, output_menu_marks_used_types_and_its_choice_reaches_the_unit) {
  CMainWnd& wnd = OpenConnected();
  wnd.OnMenuItem("output_menu_front_left_high_freq", "", 0);
  wnd.OnMenuItem("output_menu_front_left_low_freq", "", 2);
  Settle(wnd);
  unit_.Recorder().Clear();
  auto& pm = wnd.GetPaintManager();
  pm.SendNotify(pm.FindControl("ch_output_btn_1"), "click");
  kit::CMenuWnd* menu = wnd.popup_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(wnd.menu_channel(), 1);
  kit::CMenuElementUI* tweeter = menu->FindMenuElement("output_menu_front_left_high_freq");
  ASSERT_NE(tweeter, nullptr);
  EXPECT_EQ(tweeter->GetIcon(), "right.png");
  EXPECT_EQ(tweeter->GetIconSize(), (kit::Size{18, 18}));
  EXPECT_FALSE(tweeter->IsEnabled()) << "channel 0 holds the front left tweeter";
  EXPECT_TRUE(menu->FindMenuElement("output_menu_front_left_mid_freq")->IsEnabled());
  EXPECT_EQ(menu->FindMenuElement("output_menu_front")->GetAlignment(), 0);

  kit::CMenuElementUI* front = menu->FindMenuElement("output_menu_front");
  ASSERT_TRUE(menu->OpenSubMenu(*front));
  kit::CMenuWnd* sides = menu->GetSubMenu();
  ASSERT_TRUE(sides->OpenSubMenu(*sides->FindMenuElement("output_menu_front_left")));
  kit::CMenuWnd* types = sides->GetSubMenu();
  ASSERT_NE(types, nullptr);
  EXPECT_FALSE(types->FindMenuElement("output_menu_front_left_low_freq")->IsEnabled());
  kit::CMenuElementUI* midrange = types->FindMenuElement("output_menu_front_left_mid_freq");
  types->GetPaintManager().UpdateLayout();
  const kit::Rect at = midrange->GetPos();
  const auto where = kit::MakeLParam((at.left + at.right) / 2, (at.top + at.bottom) / 2);
  types->SendMessage(kit::WM_LBUTTONDOWN, 0, where);
  types->SendMessage(kit::WM_LBUTTONUP, 0, where);
  Pump();
  EXPECT_EQ(wnd.manager().profile().outputs[1], 2) << "front left midrange";
  EXPECT_FALSE(menu->GetHWND()) << "the choice ends every menu";
  Settle(wnd);
  // Scene 0, source 0, channel 1 to 1, type 2.
  const emulator::Frame type_frame{
      device::group::DSP, device::DSP_CH_TYPE, device::OP_SET, {0, 0, 1, 1, 2}};
  const auto& received = unit_.Recorder().Received();
  EXPECT_NE(std::find(received.begin(), received.end(), type_frame), received.end());

  pm.SendNotify(pm.FindControl("ch_output_btn_5"), "click");
  ASSERT_NE(wnd.popup_menu(), nullptr);
  EXPECT_EQ(wnd.popup_menu()->FindMenuElement("output_menu_rear")->GetAlignment(), 44)
      << "a right-half channel opens its groups leftward";
}

// Clicks controls of the open link-selection window from a timer, while the
// main page's handler runs the window's modal loop.
class LinkSelClicker : public kit::testing::TestWindow {
 public:
  LinkSelClicker() : TestWindow(R"(<Window size="50,50"><Control/></Window>)") {}
  std::vector<std::string> clicks;
  bool found = false;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 78) return 0;
    platform::KillTimer(GetHWND(), 78);
    auto* w = dynamic_cast<CMsgLinkSelWnd*>(
        kit::CWindowWnd::FromHandle(kit::FindWindowByTitle("msgcbwnd")));
    found = w != nullptr;
    for (const std::string& name : clicks) {
      kit::CControlUI* c = w ? w->GetPaintManager().FindControl(name) : nullptr;
      if (c) kit::testing::Click(*w, kit::testing::Centre(*c));
    }
    bHandled = true;
    return 0;
  }
};

TEST_F(MainPageEditing, link_button_links_the_pairs_picked_in_the_selection_window) {
  model::ModelConfig m = model::CompiledInModel();
  m.mSELECT_LINK_CHANNEL = true;
  model::ScopedModelTableForTest use({m});
  CMainWnd& wnd = OpenConnected();
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  Settle(wnd);
  model::Profile& p = wnd.manager().profile();
  const int types[] = {1, 7, 2, 8, 3, 9, 6, 12};
  std::copy(std::begin(types), std::end(types), std::begin(p.outputs));
  p.linkMode = 0;
  p.lockMode = 0;
  unit_.Recorder().Clear();

  LinkSelClicker clicker;
  ASSERT_TRUE(clicker.CreateHidden());
  clicker.clicks = {"check_box_right", "check_box_1", "confirm_btn"};
  ASSERT_TRUE(platform::SetTimer(clicker.GetHWND(), 78, platform::Millis(10)));
  pm.SendNotify(pm.FindControl("btn_link_output"), "click");
  EXPECT_TRUE(clicker.found);
  Settle(wnd);
  clicker.DestroyWindow();

  // Right to left, box 1: CH4 (channel 3) is copied into CH3 (channel 2).
  EXPECT_EQ(p.linkMode, 1);
  EXPECT_EQ(p.linkOutputs[3], 2);
  EXPECT_EQ(p.linkOutputs[2], 3);
  std::vector<emulator::Frame> sent;
  for (const emulator::Frame& f : unit_.Recorder().Received())
    if (f.group == device::group::DSP && f.op == device::OP_SET) sent.push_back(f);
  // Scene 0, link on, one pair sent second then first; then the lock.
  EXPECT_EQ(sent, (std::vector<emulator::Frame>{
                      {device::group::DSP, device::DSP_CH_LINK, device::OP_SET, {0, 1, 1, 2, 3}},
                      {device::group::DSP, device::DSP_CH_LOCK, device::OP_SET, {0, 1}}}));
}

}  // namespace
}  // namespace velmox::ui
