// Every menu item and button of the main window that opens a window, end to
// end: the real main window against the emulated amplifier, each launcher's
// window replaced by a recorder of what it was handed. One table: the route
// (menu item or clicked control), the model switch that gates it, and the
// window that opens (or none).
#include <gtest/gtest.h>

#include <optional>

#include "kit/button.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "platform/log.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::ui {
namespace {

struct Opened {
  DialogId id;
  LaunchContext ctx;
  std::uint8_t update_active = 0;  // the probe pause flag while it ran
  bool main_minimised = false;
};

class Launchers : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    ClearDialogRegistry();
    for (int i = 0; i < static_cast<int>(DialogId::kCount); ++i) {
      const auto id = static_cast<DialogId>(i);
      RegisterDialog(id, [this, id](const LaunchContext& ctx) -> kit::UINT {
        Opened o{id, ctx};
        if (wnd_) o.update_active = wnd_->manager().update_active.load();
        opened_.push_back(o);
        return result_;
      });
    }
  }
  void TearDown() override {
    ClearDialogRegistry();
    MainWindow::TearDown();
  }
  // Clicks a control of the main page by name (a control this skin lacks is
  // clicked as a detached button: the dispatch goes by name).
  void ClickControl(CMainWnd& wnd, std::string_view name) {
    kit::CPaintManagerUI& pm = wnd.GetPaintManager();
    if (kit::CControlUI* c = pm.FindControl(name)) {
      pm.SendNotify(c, "click");
      return;
    }
    kit::CButtonUI detached;
    detached.SetName(name);
    pm.SendNotify(&detached, "click");
  }
  std::vector<Opened> opened_;
  kit::UINT result_ = 0;
};

// Enough log lines that the log file holds everything before them.
void LogPrintForFlush() {
  platform::LogPrint("-\n");
}

enum class Via { kMenu, kClick };

struct Route {
  Via via;
  const char* name;
  // Turns the gate on or off in the model record (null: no gate).
  void (*gate)(model::ModelConfig&, bool);
  std::optional<DialogId> opens;
};

void AutoCal(model::ModelConfig& m, bool on) {
  m.mENABLE_AUTO_CALIBRATION = on;
}
void PowerOff(model::ModelConfig& m, bool on) {
  m.mENABLE_POWEROFF_DELAY = on;
}
void Ktv(model::ModelConfig& m, bool on) {
  m.mENABLE_KTV = on;
}
void CsAuto(model::ModelConfig& m, bool on) {
  m.mENABLE_CS_AUTO = on;
}
void CustomEq(model::ModelConfig& m, bool on) {
  m.mENABLE_CUSTOM_EQ = on;
}
void Compressor(model::ModelConfig& m, bool on) {
  m.mENABLE_COMPRESSOR = on;
  m.mENABLE_COMPRESSOR2 = false;
}
void MixerButton(model::ModelConfig& m, bool on) {
  m.mENABLE_MIXER_BUTTON = on;
}

const Route kRoutes[] = {
    {Via::kMenu, "option_item_firmware_upgrade", nullptr, DialogId::kUpdateFw},
    {Via::kMenu, "option_item_a2b_dl", nullptr, DialogId::kA2BDownload},
    {Via::kMenu, "option_item_preference", nullptr, DialogId::kPreference},
    {Via::kMenu, "option_item_about", nullptr, DialogId::kAbout},
    {Via::kMenu, "scene_item_load_scene", nullptr, DialogId::kScene},
    {Via::kMenu, "scene_item_saveas_scene", nullptr, DialogId::kScene},
    {Via::kMenu, "scene_item_delete_scene", nullptr, DialogId::kScene},
    {Via::kMenu, "scene_item_unknown", nullptr, std::nullopt},
    {Via::kMenu, "advance_item_autocal", &AutoCal, DialogId::kAutoCal},
    {Via::kMenu, "advance_item_mixer", nullptr, DialogId::kMixer},
    {Via::kMenu, "advance_item_noise_threshold", nullptr, DialogId::kNoiseThreshold},
    {Via::kMenu, "advance_item_compressors_on", nullptr, DialogId::kCompressorsOn},
    {Via::kMenu, "advance_item_poweron_delay", nullptr, DialogId::kPowerOnDelay},
    {Via::kMenu, "advance_item_poweroff_delay", &PowerOff, DialogId::kPowerOffDelay},
    {Via::kMenu, "advance_item_ktv", &Ktv, DialogId::kKtv},
    {Via::kMenu, "advance_item_cs_auto", &CsAuto, DialogId::kCSAuto},
    {Via::kMenu, "advance_item_compressor", nullptr, std::nullopt},
    {Via::kClick, "login_status_btn", nullptr, DialogId::kLogin},
    {Via::kClick, "btn_costom_eq", &CustomEq, DialogId::kCustomEq},
    {Via::kClick, "btn_compressor", &Compressor, DialogId::kCompressor},
    {Via::kClick, "btn_auto_eq_spl", nullptr, DialogId::kFilterImport},
    {Via::kClick, "win_btn_noise_gate", nullptr, DialogId::kNoiseGate},
    {Via::kClick, "advance_item_noise_threshold", nullptr, DialogId::kNoiseThreshold},
    {Via::kClick, "advance_item_mixer", &MixerButton, DialogId::kMixer},
    {Via::kClick, "btn_debug", nullptr, DialogId::kMemWr},
    {Via::kClick, "btn_mcu_cmd_debug", nullptr, DialogId::kMcuCmdDebug},
    {Via::kClick, "btn_irc", &AutoCal, DialogId::kAutoCal},
    {Via::kClick, "btn_arg_eq", nullptr, std::nullopt},
};

TEST_F(Launchers, every_route_opens_its_window_with_its_gate_and_arguments) {
  for (const Route& route : kRoutes) {
    for (bool gate_on : {true, false}) {
      if (!route.gate && !gate_on) continue;
      SCOPED_TRACE(std::string(route.name) + (gate_on ? " (gate on)" : " (gate off)"));
      model::ModelConfig m = model::CompiledInModel();
      if (route.gate) route.gate(m, gate_on);
      model::ScopedModelTableForTest use({m});
      CMainWnd& wnd = Open();
      opened_.clear();
      if (route.via == Via::kMenu) {
        wnd.OnMenuItem(route.name, "", 0);
      } else {
        ClickControl(wnd, route.name);
      }
      const bool expect_open = route.opens && gate_on;
      ASSERT_EQ(opened_.size(), expect_open ? 1u : 0u);
      if (expect_open) {
        const Opened& o = opened_[0];
        EXPECT_EQ(o.id, *route.opens);
        EXPECT_EQ(o.ctx.parent, wnd.GetHWND());
        // Every window gets the session's own link, never one of its own.
        if (o.id != DialogId::kAbout) {
          EXPECT_EQ(o.ctx.device, &wnd.manager().link());
        }
        if (o.id == DialogId::kAbout) {
          EXPECT_EQ(o.ctx.profile, &wnd.manager().profile());
        }
        if (o.id != DialogId::kAbout && o.id != DialogId::kLogin && o.id != DialogId::kUpdateFw) {
          EXPECT_EQ(o.ctx.manager, &wnd.manager());
        }
        if (o.id == DialogId::kScene) {
          const std::string name = route.name;
          const int mode = name == "scene_item_load_scene"     ? kSceneLoad
                           : name == "scene_item_saveas_scene" ? kSceneSaveAs
                                                               : kSceneDelete;
          EXPECT_EQ(o.ctx.mode, mode);
        }
        if (o.id == DialogId::kUpdateFw) {
          EXPECT_EQ(o.ctx.path, "");
        }
        // The firmware windows run with the background probe paused.
        const bool paused = o.id == DialogId::kUpdateFw || o.id == DialogId::kA2BDownload;
        EXPECT_EQ(o.update_active, paused ? 1 : 0);
      }
      EXPECT_EQ(wnd.manager().update_active.load(), 0);
      wnd.DestroyWindow();
      Pump();
      wnd_.reset();
    }
  }
}

TEST_F(Launchers, a_window_not_built_says_so_in_the_log_and_returns_0) {
  ClearDialogRegistry();
  CMainWnd& wnd = Open();
  wnd.OnMenuItem("advance_item_compressors_on", "", 0);
  EXPECT_NE(log_.Text().find("ShowCompressorsOnDialog: not available in this version yet"),
            std::string::npos);
  EXPECT_EQ(ShowKtvDialog(wnd.GetHWND(), wnd.manager()), 0u);
}

// "btn_arg_eq" runs the EQ mode toggle (this skin's mode button is a plain
// button, so the mode stays parametric), never the not-available fallback.
TEST_F(Launchers, btn_arg_eq_runs_the_eq_mode_toggle) {
  CMainWnd& wnd = Open();
  opened_.clear();  // the start-up login
  ClickControl(wnd, "btn_arg_eq");
  for (int i = 0; i < 12; ++i) LogPrintForFlush();
  EXPECT_TRUE(wnd.manager().IsParametricEqMode());
  EXPECT_EQ(log_.Text().find("btn_arg_eq index"), std::string::npos);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(Launchers, output_item_on_a_bridged_pair_sets_both_channels) {
  CMainWnd& wnd = OpenConnected();
  model::Profile& p = wnd.manager().profile();
  for (bool bridged : {true, false}) {
    SCOPED_TRACE(bridged ? "bridged" : "not bridged");
    p.bridgeOutputs[1] = bridged ? 1 : 0;
    p.outputs[2] = 0;
    p.outputs[3] = 0;
    wnd.OnMenuItem("output_menu_front_left_mid_freq", "", 3);
    EXPECT_NE(p.outputs[3], 0);
    EXPECT_EQ(p.outputs[2] != 0, bridged);
  }
}

TEST_F(Launchers, language_items_switch_as_the_current_language_asks) {
  CMainWnd& wnd = Open();
  opened_.clear();  // the start-up login
  auto& rm = kit::CResourceManager::GetInstance();
  rm.SelectLanguage("en");
  wnd.OnMenuItem("option_item_language", "", 0);
  EXPECT_EQ(rm.GetCurrentLanguage(), "cn_zh");
  wnd.OnMenuItem("option_item_language", "", 0);
  EXPECT_EQ(rm.GetCurrentLanguage(), "en");
  wnd.OnMenuItem("option_item_language_cn", "", 0);
  EXPECT_EQ(rm.GetCurrentLanguage(), "cn_zh");
  wnd.OnMenuItem("option_item_language_en", "", 0);
  EXPECT_EQ(rm.GetCurrentLanguage(), "en");
  // Russian is not loaded: nothing changes.
  wnd.OnMenuItem("option_item_language_ru", "", 0);
  EXPECT_EQ(rm.GetCurrentLanguage(), "en");
  EXPECT_TRUE(opened_.empty());
}

TEST_F(Launchers, calibration_result_1_reads_the_unit_again_and_the_main_window_steps_aside) {
  model::ModelConfig m = model::CompiledInModel();
  m.mENABLE_AUTO_CALIBRATION = true;
  model::ScopedModelTableForTest use({m});
  CMainWnd& wnd = OpenConnected();
  bool minimised = false;
  ClearDialogRegistry();
  RegisterDialog(DialogId::kAutoCal, [&](const LaunchContext&) -> kit::UINT {
    minimised = wnd.GetNativeWindow() && wnd.GetNativeWindow()->IsIconic();
    EXPECT_TRUE(IsDialogOpen(DialogId::kAutoCal));
    return 1;
  });
  const auto session_before = wnd.manager().link().GetHandshakeState().session;
  wnd.OnMenuItem("advance_item_autocal", "", 0);
  EXPECT_FALSE(IsDialogOpen(DialogId::kAutoCal));
  EXPECT_TRUE(minimised);
  EXPECT_FALSE(wnd.GetNativeWindow()->IsIconic());
  // Connected again without an error box.
  EXPECT_TRUE(WaitFor([&] {
    auto* button = wnd.GetPaintManager().FindControl("btnConnect");
    return button && button->GetText() == "${btn_connected}" && !wnd.is_loading_shown();
  }));
  // A new device session: the unit was read again.
  EXPECT_NE(wnd.manager().link().GetHandshakeState().session, session_before);
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(Launchers, connect_closes_the_update_window_and_disconnect_the_calibration_window) {
  CMainWnd& wnd = OpenConnected();
  // Each window stands for itself with a plain kit window of its class.
  const struct {
    DialogId id;
    const char* class_name;
    bool connect;  // closed by a connect (else by a disconnect)
  } cases[] = {{DialogId::kUpdateFw, "UpdateFwWnd", true},
               {DialogId::kAutoCal, "AutoCalWnd", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.class_name);
    bool closed_by_wrong_event = false;
    bool closed = false;
    RegisterDialog(c.id, [&](const LaunchContext&) -> kit::UINT {
      kit::testing::TestWindow w(R"(<Window size="50,50"><Control/></Window>)", c.class_name);
      w.CreateHidden(wnd.GetHWND());
      SetDialogWindow(c.id, w.GetHWND());
      // The other event leaves this window open.
      if (c.connect) {
        wnd.CloseWindowsOnDisconnect();
      } else {
        wnd.CloseWindowsOnConnect();
      }
      Pump();
      closed_by_wrong_event = !platform::IsWindow(w.GetHWND());
      if (c.connect) {
        wnd.CloseWindowsOnConnect();
      } else {
        wnd.CloseWindowsOnDisconnect();
      }
      const kit::UINT result = w.ShowModal();
      closed = true;
      return result;
    });
    if (c.id == DialogId::kUpdateFw) {
      ShowUpdateFwDialog(wnd.GetHWND(), wnd.manager().link(), "");
    } else {
      ShowAutoCalDialog(wnd.GetHWND(), wnd.manager());
    }
    EXPECT_FALSE(closed_by_wrong_event);
    EXPECT_TRUE(closed);
  }
}

TEST_F(Launchers, bluetooth_version_reaches_the_open_about_window_only) {
  CMainWnd& wnd = Open();
  kit::testing::TestWindow about(R"(<Window size="50,50"><Control/></Window>)", "AboutWnd");
  about.CreateHidden();
  // No About window: dropped.
  wnd.ShowBtFwVersion(true, 6, 2, 3);
  SetAboutWindowHandle(about.GetHWND());
  std::vector<std::pair<WPARAM, LPARAM>> got;
  // The push is a synchronous send; a window records it.
  class Recorder : public kit::testing::TestWindow {
   public:
    explicit Recorder(std::vector<std::pair<WPARAM, LPARAM>>& got)
        : TestWindow(R"(<Window size="50,50"><Control/></Window>)", "AboutWnd"), got_(got) {}
    LRESULT HandleCustomMessage(UINT m, WPARAM w, LPARAM l, bool& handled) override {
      handled = m == WM_BT_FW_VERSION;
      if (handled) got_.emplace_back(w, l);
      return 0;
    }
    std::vector<std::pair<WPARAM, LPARAM>>& got_;
  } recorder(got);
  recorder.CreateHidden();
  SetAboutWindowHandle(recorder.GetHWND());
  wnd.ShowBtFwVersion(true, 6, 2, 3);
  wnd.ShowBtFwVersion(false, 255, -1, -1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<WPARAM, LPARAM>{1 | (6 << 16), 2 | (3 << 16)}));
  EXPECT_EQ(got[1], (std::pair<WPARAM, LPARAM>{255 << 16, 0xFFFFFFFFu}));
  // A late close of an older window leaves the newer handle alone.
  ClearAboutWindowHandle(about.GetHWND());
  EXPECT_EQ(AboutWindowHandle(), recorder.GetHWND());
  ClearAboutWindowHandle(recorder.GetHWND());
  EXPECT_EQ(AboutWindowHandle(), kit::HWND{});
  about.DestroyWindow();
  recorder.DestroyWindow();
}

}  // namespace
}  // namespace velmox::ui
