// The A2B download window: which vehicle and image source it starts with
// (the unit's subtype, else the settings file), and a transfer through the
// window with a connected session: the second-MCU frames, then the subtype
// frame, then the A2B input mix 50 ms later.
#include "service/a2b_dl_wnd.h"

#include <gtest/gtest.h>

#include <fstream>

#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "emulator/upgrade_loader.h"
#include "kit/combo.h"
#include "kit_test_support.h"
#include "model/a2b_source.h"
#include "model/model_config.h"
#include "model/shell_services.h"
#include "model/skin_data.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "tests/control/session_fixture.h"
#include "tests/device/firmware_fixtures.h"
#include "tests/service/firmware_fixture.h"
#include "tests/ui/read_only_settings.h"
#include "ui_test_support.h"

namespace velmox::service {
namespace {

using device::testing::MakeMcu2Image;
using device::testing::Pattern;

constexpr const char* kManifest = R"({"vehicles":[
  {"id":"sedan","name_key":"veh_sedan","subtype":5,"fw_file":"vehicle/sedan_MCU2_UPG.bin"},
  {"id":"van","name_key":"veh_van","subtype":7,"fw_file":"vehicle/van_MCU2_UPG.bin"}]})";

class A2BTest : public control::testing::SessionTest {
 protected:
  void SetUp() override {
    ui::testing::UseProgramSkin();
    model::ModelConfig m = testing::HidModel();
    m.mA2B_INPUT_CHANNEL_NUMBER = 8;
    model_.emplace(std::vector<model::ModelConfig>{m});
    control::testing::SessionTest::SetUp();
    ASSERT_TRUE(data);
    std::filesystem::create_directories(data->path() / "vehicle");
    std::ofstream(data->path() / "vehicle" / "a2b_vehicles.json") << kManifest;
    device::testing::WriteBytes(data->path() / "vehicle" / "sedan_MCU2_UPG.bin",
                                MakeMcu2Image({.payload = Pattern(70, 5)}));
    skin.emplace(data->path());
    catalog.emplace(&*skin);
  }
  void TearDown() override {
    control::testing::SessionTest::TearDown();
    model_.reset();
  }
  void Ini(std::string_view key, std::string_view value) {
    platform::WritePrivateProfileString("config", key, value, platform::GetIniFilePath());
  }
  std::unique_ptr<CA2BDlWnd> OpenWindow(device::DeviceProtocol* link,
                                        control::EqualizerManager* with = nullptr) {
    auto w = std::make_unique<CA2BDlWnd>();
    w->SetDevice(link);
    w->SetManager(with);
    w->SetCatalog(&*catalog);
    w->SetConfirm([this](const std::string& text) {
      confirm_texts.push_back(text);
      return true;
    });
    EXPECT_TRUE(w->Open({}));
    return w;
  }

  std::optional<model::ScopedModelTableForTest> model_;
  std::optional<platform::TempDir> data = platform::TempDir::Create("a2b-data");
  std::optional<model::FolderSkinData> skin;
  std::optional<model::A2BPresetCatalog> catalog;
  std::vector<std::string> confirm_texts;
};

TEST_F(A2BTest, the_selection_follows_the_unit_then_the_settings_file) {
  struct Case {
    const char* name;
    std::optional<int> device_subtype;  // the unit's A2B block, when it reported one
    const char* ini_vehicle;            // nullptr: not set
    const char* ini_builtin;
    const char* ini_path;
    std::string vehicle;
    bool builtin;
    std::string image;  // file name shown
  };
  const Case cases[] = {
      {"unit_subtype", 7, "sedan", nullptr, nullptr, "van", true, "van_MCU2_UPG.bin"},
      {"unit_subtype_unknown", 9, nullptr, nullptr, nullptr, "custom", false, ""},
      {"ini_vehicle_custom_file", std::nullopt, "sedan", "0", "/data/x_MCU2_UPG.bin", "sedan",
       false, "x_MCU2_UPG.bin"},
      {"ini_vehicle_missing", std::nullopt, "bus", nullptr, nullptr, "custom", false, ""},
      {"ini_builtin_empty", std::nullopt, "sedan", "", nullptr, "sedan", true,
       "sedan_MCU2_UPG.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::WritePrivateProfileString("config", std::nullopt, std::nullopt,
                                        platform::GetIniFilePath());
    if (c.ini_vehicle) Ini("a2b_vehicle_id", c.ini_vehicle);
    if (c.ini_builtin) Ini("a2b_use_builtin", c.ini_builtin);
    if (c.ini_path) Ini("a2b_custom_fw_path", c.ini_path);
    device::DeviceProtocol link(backend);
    if (c.device_subtype) {
      // The unit holds the subtype written to it and reports it back.
      link.OpenUSBHIDDevice(bus.PathOf(unit));
      ASSERT_TRUE(link.HandshakeConnect(0));
      ASSERT_TRUE(link.A2B_Ctrl_Select(static_cast<std::uint8_t>(*c.device_subtype), true));
      ASSERT_TRUE(link.Get_A2B_Ctrl());
      ASSERT_TRUE(PumpUntil([&] {
        const device::A2BBlock block = link.GetA2BBlock();
        return block.valid && block.subtype == *c.device_subtype;
      }));
    }
    auto w = OpenWindow(&link);
    EXPECT_EQ(w->SelectedVehicleId(), c.vehicle);
    EXPECT_EQ(w->use_builtin(), c.builtin);
    EXPECT_EQ(w->GetPaintManager().FindControl("file_path_edt")->GetText(), c.image);
    EXPECT_EQ(w->GetPaintManager().FindControl("update_btn")->IsEnabled(),
              c.device_subtype.has_value());
    w->DestroyWindow();
    link.CloseHIDDevice(false);
  }
}

// With a session, a Profile that does not know the unit's vehicle learns it
// from the unit's A2B state, else from the unit's cached Profile, and the
// cache keeps what the Profile then holds; closing writes that vehicle, not
// the settings file's older one.
TEST_F(A2BTest, the_vehicle_comes_from_the_unit_or_its_cached_profile_before_the_settings_file) {
  struct Case {
    const char* name;
    bool link_valid;   // the link's A2B state: system 1, subtype 7
    bool cache_valid;  // the unit's cached Profile: system 1, subtype 7
  };
  const Case cases[] = {{"link", true, false}, {"cached_profile", false, true}};
  // The Profile names vehicles from this test's catalog.
  struct SourceRestore {
    model::A2bVehicleSource* previous;
    ~SourceRestore() { model::SetA2bVehicleSource(previous); }
  } restore{model::SetA2bVehicleSource(&*catalog)};
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  const std::string key = manager->session().devices.Selection().key;
  ASSERT_FALSE(key.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ini("a2b_vehicle_id", "sedan");
    Ini("a2b_use_builtin", "1");
    model::Profile& profile = manager->profile();
    profile.SetA2bVehicle("custom", 0, 0, 0, false);
    device::A2BBlock block;
    if (c.link_valid) block = {.valid = true, .system = 1, .subtype = 7};
    static_cast<device::DeviceCommands&>(manager->link()).StoreA2BBlock(block);
    manager->session().profile_cache.Update(key, true, [&](model::Profile& cached) {
      if (c.cache_valid) {
        cached.SetA2bVehicle("van", 1, 7, 1, false);
      } else {
        cached.SetA2bVehicle("custom", 0, 0, 0, false);
      }
    });
    auto w = OpenWindow(&manager->link(), manager.get());
    EXPECT_EQ(w->SelectedVehicleId(), "van");
    EXPECT_TRUE(profile.a2bCtrlValid);
    EXPECT_EQ(profile.a2bSystemType, 1);
    EXPECT_EQ(profile.a2bSubtype, 7);
    EXPECT_STREQ(profile.GetA2bVehicleId(), "van");
    const auto cached = manager->session().profile_cache.Find(key);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->a2bCtrlValid);
    EXPECT_EQ(cached->a2bSubtype, 7);
    w->DestroyWindow();
    Pump();
    EXPECT_EQ(platform::GetPrivateProfileString("config", "a2b_vehicle_id", "",
                                                platform::GetIniFilePath()),
              "van");
  }
}

// The window keeps the vehicle and image source as it closes: when the
// settings file refuses, the user is told once per run, over the window's
// owner.
TEST_F(A2BTest, a_settings_file_that_refuses_the_choice_is_told_once) {
  const ui::testing::ReadOnlySettingsFile read_only(platform::GetIniFilePath());
  const ui::testing::BoxTexts boxes;
  for (int opening = 0; opening < 2; ++opening) {
    auto w = OpenWindow(nullptr);
    EXPECT_TRUE(boxes.texts.size() == static_cast<std::size_t>(opening)) << "nothing at opening";
    w->DestroyWindow();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    EXPECT_EQ(read_only.NoticesIn(boxes.texts), 1) << "told at the first closing only";
    EXPECT_EQ(read_only.FailuresIn(boxes.failures), 1) << "as a failure of the settings file";
  }
  EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(A2BTest, names_the_unit_it_writes_to) {
  model::ModelConfig m = testing::HidModel();
  m.mA2B_INPUT_CHANNEL_NUMBER = 8;
  testing::CopyWide(m.mShowName, std::size(m.mShowName), u"VX-89 Pro");
  model_.reset();
  model_.emplace(std::vector<model::ModelConfig>{m});
  device::DeviceProtocol link(backend);
  auto none = OpenWindow(&link);
  EXPECT_EQ(none->GetPaintManager().FindControl("unit_info")->GetText(),
            "No unit is connected. Connect the unit first.");
  none->DestroyWindow();
  link.OpenUSBHIDDevice(bus.PathOf(unit));
  ASSERT_TRUE(link.HandshakeConnect(0));
  auto w = OpenWindow(&link);
  EXPECT_EQ(w->GetPaintManager().FindControl("unit_info")->GetText(), "Unit: VX-89 Pro");
  w->DestroyWindow();
  link.CloseHIDDevice(false);
}

TEST_F(A2BTest, a_transfer_sets_the_subtype_then_sends_the_mix_50_ms_later) {
  emulator::EmulatedLoader loader(unit);
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  auto w = OpenWindow(&manager->link(), manager.get());
  // This session runs on the real clock: the unit's 8 s settling pause is cut short.
  device::UpgradeTimings timings;
  timings.reenumerate_sleep = platform::Millis(50);
  w->SetTimings(timings);
  auto* combo = w->GetPaintManager().FindControlAs<kit::CComboUI>("vehicle_combo");
  ASSERT_NE(combo, nullptr);
  combo->SelectItem(0, true);  // "sedan", as the drop-down list delivers it
  ASSERT_EQ(w->SelectedVehicleId(), "sedan");
  EXPECT_TRUE(w->use_builtin());
  EXPECT_NE(w->GetPaintManager().FindControl("image_info")->GetText().find("SHA-256"),
            std::string::npos);
  // The link has no A2B state of its own yet (as after a reconnection that
  // restored the cached Profile).
  static_cast<device::DeviceCommands&>(manager->link()).StoreA2BBlock({});
  unit.Recorder().Clear();
  kit::testing::Click(*w, kit::testing::Centre(*w->GetPaintManager().FindControl("update_btn")));
  ASSERT_EQ(confirm_texts.size(), 1u);
  ASSERT_TRUE(w->busy());
  w->JoinWorker();
  Pump();
  EXPECT_FALSE(w->busy());
  EXPECT_EQ(w->GetPaintManager().FindControl("update_tips")->GetText(), "${update_done}");
  EXPECT_TRUE(loader.Stored(emulator::LoaderTarget::kMcu2).valid);
  EXPECT_STREQ(manager->profile().GetA2bVehicleId(), "sedan");
  EXPECT_EQ(manager->profile().a2bSubtype, 5);
  const device::A2BBlock written = manager->link().GetA2BBlock();
  EXPECT_TRUE(written.valid) << "the link knows the unit holds the vehicle";
  EXPECT_EQ(written.system, 1);
  EXPECT_EQ(written.subtype, 5);
  {
    // A window opened now takes the vehicle as written: no pending hint.
    auto again = OpenWindow(&manager->link(), manager.get());
    EXPECT_EQ(again->SelectedVehicleId(), "sedan");
    EXPECT_FALSE(again->GetPaintManager().FindControl("vehicle_pending_hint")->IsVisible());
    again->DestroyWindow();
  }
  auto frames = [&] {
    std::vector<std::string> out;
    for (const emulator::Frame& f : unit.Recorder().Received()) {
      if (f.group == device::group::MCU && f.command >= 168 && f.command <= 170) {
        out.push_back("mcu2/" + std::to_string(f.command));
      } else if (f.group == device::group::DSP && f.command == device::DSP_A2B_CTRL &&
                 f.payload.size() >= 2) {
        out.push_back("subtype/" + std::to_string(f.payload[1]));
      } else if (f.group == device::group::DSP && f.command == device::DSP_INPUT_MIX_CH_TRIM) {
        out.push_back("mix");
      }
    }
    return out;
  };
  // The A2B input mix follows on a 50 ms timer. The order is read from the
  // recording once the mix arrived, not from what has arrived when the test
  // looks: on a loaded machine the 50 ms may pass before that.
  ASSERT_TRUE(PumpUntil([&] {
    const auto now = frames();
    return std::count(now.begin(), now.end(), "mix") > 0;
  }));
  const std::vector<std::string> sent = frames();
  const auto first_mix = std::find(sent.begin(), sent.end(), "mix") - sent.begin();
  ASSERT_GE(first_mix, 2);
  EXPECT_EQ(sent.front(), "mcu2/168");
  EXPECT_EQ(sent[first_mix - 1], "subtype/5") << "the subtype first, then the mix";
  w->DestroyWindow();
  Pump();
  EXPECT_EQ(
      platform::GetPrivateProfileString("config", "a2b_vehicle_id", "", platform::GetIniFilePath()),
      "sedan");
}

// Switching the vehicle replaces the module's firmware and loads the
// vehicle's defaults over the current settings: the question comes in the
// warning look, its button naming the act at the 150 px the question has.
TEST_F(A2BTest, the_switch_is_asked_in_the_warning_look) {
  class Asked : public model::MsgBoxService {
   public:
    int ShowMsgBoxChoice(platform::HWND, std::string_view, std::string_view text,
                         const std::array<std::string_view, 3>&, int, int) override {
      plain.emplace_back(text);
      return 0;
    }
    int ShowWarningChoice(platform::HWND, std::string_view title, std::string_view,
                          const std::array<std::string_view, 3>& buttons, int count,
                          int confirm_width) override {
      warnings.push_back(std::string(title) + " | " + std::string(buttons[0]) + " | " +
                         std::string(buttons[1]) + " | " + std::to_string(count) + " | " +
                         std::to_string(confirm_width));
      return 0;  // cancelled
    }
    std::vector<std::string> plain, warnings;
  } asked;
  model::ScopedMsgBoxService use(asked);
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  auto w = OpenWindow(&manager->link(), manager.get());
  w->SetConfirm(nullptr);  // the program's own question
  unit.Recorder().Clear();
  kit::testing::Click(*w, kit::testing::Centre(*w->GetPaintManager().FindControl("update_btn")));
  EXPECT_TRUE(asked.plain.empty());
  EXPECT_EQ(asked.warnings,
            std::vector<std::string>{"${a2b_switch_confirm_title} | "
                                     "${a2b_upgrade_and_load_default} | ${cancel} | 2 | 150"});
  EXPECT_FALSE(w->busy()) << "cancelled: nothing starts";
  w->DestroyWindow();
}

// After a transfer the buttons follow what the status line says: a success
// leaves one Close; a failure that lost the unit asks to reconnect it, with
// Update off until the unit is back, and on once it is.
TEST_F(A2BTest, after_the_end_the_buttons_offer_what_the_text_asks_for) {
  emulator::EmulatedLoader loader(unit);
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  auto w = OpenWindow(&manager->link(), manager.get());
  device::UpgradeTimings timings;
  timings.reenumerate_sleep = platform::Millis(50);
  timings.ack_wait = platform::Millis(500);
  w->SetTimings(timings);
  w->GetPaintManager().FindControlAs<kit::CComboUI>("vehicle_combo")->SelectItem(0, true);
  auto& pm = w->GetPaintManager();
  const auto shown = [&](const char* name) {
    kit::CControlUI* c = pm.FindControl(name);
    return c && c->IsVisible();
  };
  const auto enabled = [&](const char* name) {
    kit::CControlUI* c = pm.FindControl(name);
    return c && c->IsEnabled();
  };
  EXPECT_EQ(pm.FindControl("cancel_btn")->GetText(), "${cancel}");
  kit::testing::Click(*w, kit::testing::Centre(*pm.FindControl("update_btn")));
  w->JoinWorker();
  Pump();
  ASSERT_EQ(pm.FindControl("update_tips")->GetText(), "${update_done}");
  EXPECT_TRUE(shown("done_btn") && enabled("done_btn"));
  EXPECT_FALSE(shown("cancel_btn"));
  EXPECT_FALSE(shown("update_btn"));
  // Another vehicle: the window is ready for a run again.
  pm.FindControlAs<kit::CComboUI>("vehicle_combo")->SelectItem(1, true);
  EXPECT_TRUE(shown("cancel_btn") && shown("update_btn") && enabled("update_btn"));
  EXPECT_FALSE(shown("done_btn"));
  pm.FindControlAs<kit::CComboUI>("vehicle_combo")->SelectItem(0, true);

  // The unit goes away in the middle of the next transfer.
  unit.AddFault({.match = {3, 169}, .times = 1, .vanish = true, .after = 2});
  kit::testing::Click(*w, kit::testing::Centre(*pm.FindControl("update_btn")));
  w->JoinWorker();
  Pump();
  ASSERT_FALSE(manager->link().IsDeviceOpen());
  EXPECT_EQ(pm.FindControl("update_tips")->GetText(), "${fw_again_when_connected}")
      << "reconnect first: Update cannot start without the unit";
  EXPECT_EQ(pm.FindControl("cancel_btn")->GetText(), "${close}");
  EXPECT_TRUE(shown("update_btn"));
  EXPECT_FALSE(enabled("update_btn"));
  // The unit is back and the session connected it: the window hears of it.
  unit.ClearFaults();
  bus.Plug(unit);
  ASSERT_TRUE(ConnectFirst());
  platform::SendMessage(w->GetHWND(), control::WM_DSP_CONNECTED, 0, 0);
  EXPECT_TRUE(enabled("update_btn")) << "the text's start again is there to press";
  w->DestroyWindow();
}

// After a transfer, succeeded or failed, the keyboard is on the Close the
// end offers, wherever the run's start passed it: an arrow steps no
// vehicle (the drop-down had it after a failure), and Return or Space
// closes the window.
TEST_F(A2BTest, after_the_end_the_next_key_closes_and_changes_nothing_else) {
  emulator::EmulatedLoader loader(unit);
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  struct Case {
    const char* name;
    bool fail;
    kit::WPARAM closing_key;
  };
  for (const Case c : {Case{"success", false, kit::VK_RETURN}, Case{"failure", true, kit::VK_SPACE},
                       Case{"failure, Return", true, kit::VK_RETURN},
                       Case{"success, Space", false, kit::VK_SPACE}}) {
    SCOPED_TRACE(c.name);
    if (!manager->link().IsDeviceOpen()) {
      unit.ClearFaults();
      bus.Plug(unit);
      ASSERT_TRUE(ConnectFirst());
    }
    auto w = OpenWindow(&manager->link(), manager.get());
    device::UpgradeTimings timings;
    timings.reenumerate_sleep = platform::Millis(50);
    timings.ack_wait = platform::Millis(500);
    w->SetTimings(timings);
    auto& pm = w->GetPaintManager();
    auto* vehicle = pm.FindControlAs<kit::CComboUI>("vehicle_combo");
    vehicle->SelectItem(0, true);
    if (c.fail) unit.AddFault({.match = {3, 169}, .times = 1, .vanish = true, .after = 2});
    kit::testing::Click(*w, kit::testing::Centre(*pm.FindControl("update_btn")));
    w->JoinWorker();
    Pump();
    ASSERT_EQ(manager->link().IsDeviceOpen(), !c.fail);
    kit::testing::Key(*w, kit::VK_DOWN);
    Pump();
    EXPECT_EQ(vehicle->GetCurSel(), 0) << "an arrow after the end stepped the vehicle";
    ASSERT_TRUE(platform::IsWindow(w->GetHWND()));
    kit::CControlUI* keyboard = pm.GetFocus();
    EXPECT_EQ(keyboard ? keyboard->GetName() : "nowhere", c.fail ? "cancel_btn" : "done_btn");
    kit::testing::Key(*w, c.closing_key);
    Pump();
    // A window that started another run would refuse to close.
    EXPECT_FALSE(platform::IsWindow(w->GetHWND())) << "the key did not close the window";
  }
}

}  // namespace
}  // namespace velmox::service
