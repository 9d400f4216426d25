// The mixer window on the real main window and the emulated amplifier:
// clicks and typing as the kit delivers them, the exact frames the unit
// received in order, and the unit's state against the window's Profile.
#include "dialogs/mixer_wnd.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/register_dialogs.h"
#include "emulator/dsp_state.h"
#include "kit_test_support.h"
#include "main_wnd_fixture.h"
#include "tests/dialogs/dialogs_over_main_window.h"
#include "ui/launchers.h"

namespace velmox::emulator {
// Frames print as their bytes in failure messages.
inline void PrintTo(const Frame& f, std::ostream* os) {
  *os << "{" << int(f.group) << "," << int(f.command) << "," << std::hex << int(f.op) << std::dec
      << ":";
  for (auto b : f.payload) *os << " " << int(b);
  *os << "}";
}
}  // namespace velmox::emulator

namespace velmox::dialogs {
namespace {

using emulator::Frame;
using kit::testing::Centre;
using kit::testing::Click;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSet = 0xBB;
constexpr std::uint8_t kGet = 0x66;

class MixerWindow : public testing::DialogsOverMainWindow {
 protected:
  void TearDown() override {
    mixer_.reset();
    DialogsOverMainWindow::TearDown();
  }

  // The main window connected, and the mixer of `source` open over it.
  CMixerWnd& OpenMixer(int source) {
    ui::CMainWnd& main = OpenConnected();
    main.manager().profile().source = source;
    Settle();
    unit_.Recorder().Clear();
    mixer_ = std::make_unique<CMixerWnd>();
    mixer_->SetSource(source);
    mixer_->SetManager(&main.manager());
    mixer_->SetProfile(&main.manager().profile());
    mixer_->SetDevice(&main.manager().link());
    EXPECT_TRUE(mixer_->Open(main.GetHWND()));
    Pump();
    mixer_->GetPaintManager().UpdateLayout();
    return *mixer_;
  }
  // Waits until the link's queue sent everything.
  void Settle() { MainWindow::Settle(*wnd_); }
  void ClickControl(std::string_view name) {
    kit::CControlUI* control = mixer_->GetPaintManager().FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    ASSERT_TRUE(control->IsVisible()) << name;
    mixer_->GetPaintManager().UpdateLayout();
    Click(*mixer_, Centre(*control));
    Settle();
  }
  // Clicks into the edit (unless it has the focus), types `text` as keys and
  // presses Enter.
  void Type(std::string_view name, std::string_view text) {
    auto* edit = dynamic_cast<kit::CEditUI*>(mixer_->GetPaintManager().FindControl(name));
    ASSERT_NE(edit, nullptr);
    if (!edit->IsFocused()) ClickControl(name);
    kit::testing::TypeInto(*mixer_, *edit, text);
    kit::testing::Key(*mixer_, kit::VK_RETURN);
    Settle();
  }
  // Clicks the control, types `text` where the focus then is, and presses
  // Enter: what a user types lands in the control that holds the focus.
  void TypeAfterClick(std::string_view name, std::string_view text) {
    ClickControl(name);
    auto* focused = dynamic_cast<kit::CEditUI*>(mixer_->GetPaintManager().GetFocus());
    ASSERT_NE(focused, nullptr);
    kit::testing::TypeInto(*mixer_, *focused, text);
    kit::testing::Key(*mixer_, kit::VK_RETURN);
    Settle();
  }
  std::string Focused() {
    kit::CControlUI* focused = mixer_->GetPaintManager().GetFocus();
    return focused ? focused->GetName() : std::string();
  }
  // The DSP writes and reads of the mixer's commands the unit received.
  std::vector<Frame> Frames(std::uint8_t op = kSet) {
    static const std::set<std::uint8_t> kMixer = {34, 36, 42, 71, 76, 77, 83, 39, 41, 64, 65};
    std::vector<Frame> out;
    for (const Frame& f : unit_.Recorder().Received())
      if (f.group == 1 && f.op == op && kMixer.count(f.command)) out.push_back(f);
    unit_.Recorder().Clear();
    return out;
  }
  double Stored(std::uint8_t command, int source, int index, int sub = 0, std::uint8_t field = 0) {
    double v = -1;
    unit_.WithState([&](emulator::AmplifierState& s) {
      v = s.values.Get(
          emulator::DspKey(command, 0, static_cast<std::uint8_t>(source), index, sub, field), -1);
    });
    return v;
  }
  // Every routed cell of the shown grid holds its Profile trim on the unit.
  void ExpectUnitMatchesProfile(int source) {
    MixerModel& m = *mixer_->model();
    for (int c = 0; c < m.input_count(); ++c)
      for (int o = 0; o < m.OutputCount(); ++o) {
        const double held = Stored(36, source, c, o);
        const int want = m.GetEffectiveVolume(c, o);
        if (held >= 0 || want != 0) {
          EXPECT_EQ(held, want) << c << "," << o;
        }
      }
  }

  // Closes the mixer and the main window before the model table a test
  // swapped in goes.
  void CloseUnderThisModel() {
    mixer_.reset();
    wnd_->DestroyWindow();
    Pump();
    wnd_.reset();
  }

  std::unique_ptr<CMixerWnd> mixer_;
};

Frame Trim(int source, int input, int output, int trim) {
  return Frame{1, 36, kSet,
               Bytes{0, static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(input),
                     static_cast<std::uint8_t>(output), static_cast<std::uint8_t>(output),
                     static_cast<std::uint8_t>(trim)}};
}

TEST_F(MixerWindow, building_the_grid_sends_nothing_and_shows_the_model) {
  CMixerWnd& w = OpenMixer(model::kSourceHi);
  Settle();
  EXPECT_TRUE(Frames().empty());
  ASSERT_NE(w.model(), nullptr);
  auto& pm = w.GetPaintManager();
  // Shown: built and visible (what the model hides may not be built at all).
  const auto shown = [&pm](const char* name) {
    const kit::CControlUI* c = pm.FindControl(name);
    return c && c->IsVisible();
  };
  EXPECT_TRUE(shown("box_7_5"));
  EXPECT_FALSE(shown("box_8_0"));
  EXPECT_FALSE(shown("left_box_6"));
  EXPECT_EQ(pm.FindControl("title_label_0")->GetText(), "High 1");
  EXPECT_EQ(pm.FindControl("out_label_7")->GetText(), "OUT 8");
  EXPECT_EQ(w.DesignSize().cx, 40 + 186 + 8 * 115 + 4);
  EXPECT_EQ(w.DesignSize().cy, 118 + 76 + 6 * 83 + 4);
  EXPECT_EQ(wnd_->manager().link().mixer_window(), w.GetHWND());
}

TEST_F(MixerWindow, cells_send_their_trims_in_order_and_the_unit_follows) {
  CMixerWnd& w = OpenMixer(model::kSourceHi);
  ClickControl("box_enable_3_2");  // output 3, input 2: routed at the default
  ClickControl("box_enable_3_2");  // and off again
  ClickControl("box_enable_0_0");
  Type("box_edit_0_0", "55");
  Type("box_edit_0_0", "250");  // held at the maximum
  EXPECT_EQ(Frames(), (std::vector<Frame>{Trim(5, 2, 3, 100), Trim(5, 2, 3, 0), Trim(5, 0, 0, 100),
                                          Trim(5, 0, 0, 55), Trim(5, 0, 0, 100)}));
  auto* edit = w.GetPaintManager().FindControl("box_edit_0_0");
  EXPECT_EQ(edit->GetText(), "100");
  ExpectUnitMatchesProfile(5);
  w.Close(0);
  EXPECT_EQ(w.ShowModal(), 0u);
}

// The kit lets go of the focus before it reports the leave: a cell that
// took it back there would keep every click, key and Tab in itself.
TEST_F(MixerWindow, the_focus_goes_where_the_user_puts_it_and_a_typed_trim_to_that_cell) {
  CMixerWnd& w = OpenMixer(model::kSourceHi);
  TypeAfterClick("box_edit_0_0", "10");
  TypeAfterClick("box_edit_1_0", "20");  // output 1 of input 0
  EXPECT_EQ(Focused(), "box_edit_1_0");
  EXPECT_EQ(Frames(), (std::vector<Frame>{Trim(5, 0, 0, 10), Trim(5, 0, 1, 20)}));
  kit::testing::Key(w, kit::VK_RIGHT);
  EXPECT_EQ(Focused(), "box_edit_2_0");
  kit::testing::Key(w, kit::VK_UP);  // one step on the cell the arrow reached
  Settle();
  EXPECT_EQ(Frames(), (std::vector<Frame>{Trim(5, 0, 2, 1)}));
  EXPECT_EQ(Focused(), "box_edit_2_0");
  kit::testing::Key(w, kit::VK_TAB);
  EXPECT_NE(Focused(), "box_edit_2_0");
  EXPECT_NE(Focused(), "");
  Settle();
  EXPECT_TRUE(Frames().empty());
  EXPECT_EQ(w.GetPaintManager().FindControl("box_edit_0_0")->GetText(), "10");
  EXPECT_EQ(w.GetPaintManager().FindControl("box_edit_1_0")->GetText(), "20");
  ExpectUnitMatchesProfile(5);
}

TEST_F(MixerWindow, the_cross_source_gain_edit_takes_the_focus_from_a_cell) {
  OpenMixer(model::kSourceOpt);
  Settle();
  Frames();
  ClickControl("box_edit_0_0");
  ClickControl("csm_vice_gain_edit_0");
  EXPECT_EQ(Focused(), "csm_vice_gain_edit_0");
  ClickControl("box_edit_1_1");
  EXPECT_EQ(Focused(), "box_edit_1_1");
  EXPECT_TRUE(Frames().empty());  // nothing typed: nothing sent
}

TEST_F(MixerWindow, a_bridged_cell_mirrors_to_its_partner) {
  CMixerWnd& w = OpenMixer(model::kSourceHi);
  ClickControl("ch_bridge_1");  // outputs 2 and 3
  Frames();
  ASSERT_TRUE(w.model()->IsBridgedPair(2));
  ClickControl("box_enable_2_4");
  EXPECT_EQ(Frames(), (std::vector<Frame>{Trim(5, 4, 2, 100), Trim(5, 4, 3, 100)}));
  auto* partner = dynamic_cast<kit::COptionUI*>(w.GetPaintManager().FindControl("box_enable_3_4"));
  ASSERT_NE(partner, nullptr);
  EXPECT_TRUE(partner->IsSelected());
  ExpectUnitMatchesProfile(5);
}

TEST_F(MixerWindow, cross_source_pick_and_gain_reach_the_unit) {
  CMixerWnd& w = OpenMixer(model::kSourceOpt);
  Settle();
  EXPECT_TRUE(Frames().empty());  // the stored pick was selected while building
  auto* combo =
      dynamic_cast<kit::CComboUI*>(w.GetPaintManager().FindControl("cmb_csm_vice_source_1"));
  ASSERT_NE(combo, nullptr);
  int hi2 = -1;
  for (int k = 0; k < combo->GetCount(); ++k)
    if (combo->GetItemAt(k)->GetUserData() == "0501") hi2 = k;
  ASSERT_GE(hi2, 0);
  combo->SelectItem(hi2, true);
  Settle();
  Type("csm_vice_gain_edit_1", "10");
  Type("csm_vice_gain_edit_1", "-40");
  // The pick carries the stored gain (-32 dB: byte 0); focusing the gain
  // edit sends nothing; 10 dB is held at the 6 dB maximum (byte 38) and
  // -40 dB at -32 dB (byte 0).
  EXPECT_EQ(Frames(), (std::vector<Frame>{Frame{1, 71, kSet, Bytes{0, 0, 1, 5, 1, 0}},
                                          Frame{1, 71, kSet, Bytes{0, 0, 1, 5, 1, 38}},
                                          Frame{1, 71, kSet, Bytes{0, 0, 1, 5, 1, 0}}}));
  EXPECT_EQ(w.GetPaintManager().FindControl("csm_vice_gain_edit_1")->GetText(), "-32\u2009dB");
  const model::Profile& p = wnd_->manager().profile();
  EXPECT_EQ(Stored(71, 0, 1, 0, 0), p.csmViceSource[0][1]);
  EXPECT_EQ(Stored(71, 0, 1, 0, 1), p.csmViceCh[0][1]);
  EXPECT_EQ(Stored(71, 0, 1, 0, 2), p.csmViceGain[0][1] + 32);
}

TEST_F(MixerWindow, a_combo_without_items_keeps_its_selection) {
  CMixerWnd& w = OpenMixer(model::kSourceOpt);
  auto* combo =
      dynamic_cast<kit::CComboUI*>(w.GetPaintManager().FindControl("cmb_csm_vice_source_0"));
  ASSERT_NE(combo, nullptr);
  combo->RemoveAllItems();
  const int before = combo->GetCurSel();
  w.SelectViceSource(0, 5, 1);
  Settle();
  EXPECT_EQ(combo->GetCurSel(), before);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(MixerWindow, reset_clears_only_what_was_routed) {
  CMixerWnd& w = OpenMixer(model::kSourceHi);
  ClickControl("box_enable_1_1");
  ClickControl("box_enable_6_5");
  ClickControl("in_phase_2");
  Frames();
  boxes_.answer = 0;  // cancelled: nothing
  ClickControl("btn_reset_input");
  EXPECT_TRUE(Frames().empty());
  boxes_.answer = 1;
  ClickControl("btn_reset_input");
  EXPECT_EQ(Frames(), (std::vector<Frame>{Trim(5, 1, 1, 0), Trim(5, 5, 6, 0)}));
  // Both questions were warnings whose button says what it does.
  EXPECT_EQ(boxes_.warnings,
            (std::vector<std::string>(2, "${reset_input_mixer_confirm} ${reset}")));
  EXPECT_EQ(boxes_.titles, (std::vector<std::string>(2, "${reset_mixer}")));
  EXPECT_TRUE(w.model()->InputPhase(2));  // phases are not touched
  EXPECT_EQ(Stored(34, 5, 2), 1);
  ExpectUnitMatchesProfile(5);
}

// Copy from A2B goes input by input: its phase, its delay, then its trims.
TEST_F(MixerWindow, copy_from_a2b_sends_each_input_in_turn) {
  model::ModelConfig with_a2b = model::CurrentModel();
  with_a2b.mA2B_INPUT_CHANNEL_NUMBER = 4;
  model::ScopedModelTableForTest use({with_a2b});
  CMixerWnd& w = OpenMixer(model::kSourceHi);
  model::Profile& p = wnd_->manager().profile();
  constexpr int a2b = model::kSourceA2b;
  p.inMixPhase[a2b][0] = 1;
  p.inputs[a2b][0] = 1 << 0;
  p.inputMixVolume[a2b][0][0] = 60;
  p.inputDelay[a2b][1] = 2.5f;
  p.inMixPhase[a2b][1] = 1;
  p.inputs[a2b][2] = 1 << 1;
  p.inputMixVolume[a2b][1][2] = 30;
  p.inputs[a2b][3] = 1 << 3;  // input 3: a trim alone
  ClickControl("btn_copy_from_a2b");
  std::vector<std::string> sent;
  for (const Frame& f : unit_.Recorder().Received()) {
    if (f.group != 1 || f.op != kSet || f.payload.size() < 3) continue;
    sent.push_back(std::string(device::CommandName(1, f.command)) + " " +
                   std::to_string(f.payload[2]));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "DSP_INPUT_CH_PHASE 0", "DSP_INPUT_MIX_CH_TRIM 0",
                      "DSP_INPUT_CH_PHASE 1", "DSP_INPUT_DELAY_CH 1", "DSP_INPUT_MIX_CH_TRIM 1",
                      "DSP_INPUT_MIX_CH_TRIM 3"}));
  EXPECT_TRUE(w.model()->InputPhase(1));
  EXPECT_EQ(Stored(34, 5, 1), 1);
  ExpectUnitMatchesProfile(5);
  CloseUnderThisModel();
}

TEST_F(MixerWindow, meters_poll_on_the_timer_and_replies_stop_with_the_window) {
  CMixerWnd& w = OpenMixer(model::kSourceHi);
  const platform::HWND hwnd = w.GetHWND();
  platform::SendMessage(hwnd, kit::WM_TIMER, kMixerMeterTimer, 0);
  platform::SendMessage(hwnd, kit::WM_TIMER, kMixerMeterTimer, 0);
  platform::SendMessage(hwnd, kit::WM_TIMER, kMixerStatusTimer, 0);
  Settle();
  EXPECT_EQ(Frames(kGet),
            (std::vector<Frame>{Frame{1, 39, kGet, Bytes{0, 5}}, Frame{1, 41, kGet, Bytes{0, 7}},
                                Frame{1, 64, kGet, Bytes{0, 5, 0, 5}},
                                Frame{1, 65, kGet, Bytes{0, 5, 0, 7}}}));
  device::DspLevelRecord levels;
  levels.first = 0;
  levels.last = 5;
  levels.levels[3] = -12.7f;
  ASSERT_TRUE(platform::PostMessage(hwnd, device::WM_READ_DSP_VALUE, device::DSP_INPUT_NOISE, 0,
                                    platform::MakeRecord(levels)));
  Pump();
  auto* meter =
      dynamic_cast<kit::CProgressUI*>(w.GetPaintManager().FindControl("mixer_noise_prg_3"));
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->GetValue(), -12);
  w.Close(0);
  EXPECT_EQ(w.ShowModal(), 0u);
  EXPECT_FALSE(platform::IsWindow(hwnd));
  EXPECT_EQ(wnd_->manager().link().mixer_window(), platform::HWND{});
  EXPECT_FALSE(platform::PostMessage(hwnd, device::WM_READ_DSP_VALUE, device::DSP_INPUT_NOISE, 0,
                                     platform::MakeRecord(levels)));
}

// A helper window whose timer acts on the open mixer, so the launcher runs
// its own modal loop.
class Driver : public kit::testing::TestWindow {
 public:
  Driver() : TestWindow(R"(<Window size="50,50"><Control/></Window>)") {}
  std::function<void(CMixerWnd&)> act;
  bool seen = false;
  ui::LRESULT HandleCustomMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM,
                                  bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 77) return 0;
    CMixerWnd* w = OpenMixerWindowInstance();
    if (!w || !w->ready()) return 0;
    platform::KillTimer(GetHWND(), 77);
    seen = true;
    act(*w);
    bHandled = true;
    return 0;
  }
};

TEST_F(MixerWindow, the_launcher_opens_it_and_a_disconnect_closes_it) {
  ui::CMainWnd& main = OpenConnected();
  unit_.Recorder().Clear();
  Driver driver;
  ASSERT_TRUE(driver.CreateHidden());
  // The disconnect the main window runs when the unit goes away.
  driver.act = [&](CMixerWnd&) { main.manager().DisconectDSP(true, false); };
  ASSERT_TRUE(platform::SetTimer(driver.GetHWND(), 77, platform::Millis(5)));
  EXPECT_EQ(ui::ShowMixerDialog(main.GetHWND(), main.manager()), 1u);
  EXPECT_TRUE(driver.seen);
  EXPECT_EQ(OpenMixerWindowInstance(), nullptr);
  EXPECT_EQ(main.manager().link().mixer_window(), platform::HWND{});
  EXPECT_FALSE(static_cast<bool>(main.manager().mixer_input_labels));
  EXPECT_TRUE(Frames().empty());
  driver.DestroyWindow();
}

// The high-level 16-channel box is an option the kit toggles after its
// click: after every click it shows the switch the unit was sent.
TEST_F(MixerWindow, the_high_level_box_shows_the_switch_after_every_click) {
  model::ModelConfig m = model::CurrentModel();
  m.mSUPPORT_HI_LEVEL_16CH_SWITCH = true;
  m.mA2B_INPUT_CHANNEL_NUMBER = 20;
  m.mMAX_INPUT_CHANNEL_NUMBER = 20;
  m.mMIXER_MAX_INPUT_CH = 20;
  model::ScopedModelTableForTest use({m});
  ui::CMainWnd& main = OpenConnected();
  main.manager().profile().source = model::kSourceA2b;
  Settle();
  unit_.Recorder().Clear();
  std::vector<std::pair<int, bool>> after_click;  // the switch, the box
  Driver driver;
  ASSERT_TRUE(driver.CreateHidden());
  driver.act = [&](CMixerWnd& w) {
    auto& pm = w.GetPaintManager();
    pm.UpdateLayout();
    Click(w, Centre(*pm.FindControl("block_select_2")));
    auto* box = pm.FindControlAs<kit::COptionUI>("btn_hilevel_or_a2b");
    ASSERT_NE(box, nullptr);
    for (int k = 0; k < 3; ++k) {
      pm.UpdateLayout();
      ASSERT_TRUE(box->IsVisible());
      Click(w, Centre(*box));
      after_click.emplace_back(main.manager().profile().hiLevel16ChSwitch, box->IsSelected());
    }
    w.Close(0);
  };
  ASSERT_TRUE(platform::SetTimer(driver.GetHWND(), 77, platform::Millis(5)));
  ui::ShowMixerDialog(main.GetHWND(), main.manager());
  EXPECT_TRUE(driver.seen);
  driver.DestroyWindow();
  EXPECT_EQ(after_click, (std::vector<std::pair<int, bool>>{{1, true}, {0, false}, {1, true}}));
  Settle();
  std::vector<std::uint8_t> sent;
  for (const Frame& f : unit_.Recorder().Received())
    if (f.group == 1 && f.op == kSet && f.command == device::DSP_HI_LEVEL_16CH_SWITCH &&
        !f.payload.empty())
      sent.push_back(f.payload.back());
  EXPECT_EQ(sent, (std::vector<std::uint8_t>{1, 0, 1}));
  CloseUnderThisModel();
}

TEST_F(MixerWindow, the_launcher_returns_what_the_window_closed_with) {
  ui::CMainWnd& main = OpenConnected();
  Driver driver;
  ASSERT_TRUE(driver.CreateHidden());
  driver.act = [&](CMixerWnd& w) {
    auto* close = w.GetPaintManager().FindControl("closebtn");
    Click(w, Centre(*close));
  };
  ASSERT_TRUE(platform::SetTimer(driver.GetHWND(), 77, platform::Millis(5)));
  EXPECT_EQ(ui::ShowMixerDialog(main.GetHWND(), main.manager()), 0u);
  EXPECT_TRUE(driver.seen);
  driver.DestroyWindow();
}

}  // namespace
}  // namespace velmox::dialogs
