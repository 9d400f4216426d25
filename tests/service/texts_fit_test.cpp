// The login and firmware windows on the Qt backend (offscreen), with the
// program's faces: in English and Chinese, at 100 % and 150 %, no text is cut
// short, the longest status lines of the firmware windows included; and the
// message boxes the service windows ask, as they are drawn.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/auth_cache.h"
#include "control/auth_key_store.h"
#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "model/shell_services.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "qt_test_support.h"
#include "service/a2b_dl_wnd.h"
#include "service/force_update_wnd.h"
#include "service/login_wnd.h"
#include "service/update_fw_wnd.h"
#include "tests/service/clipped_texts.h"
#include "ui/msg_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/skin_fonts.h"
#include "ui_test_support.h"

namespace velmox::service {
namespace {

void Pump() {
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  QCoreApplication::processEvents();
}

class TextsFit : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::qt::testing::EnsureBackend();
    static const bool registered = ui::RegisterSkinFonts().empty();
    ASSERT_TRUE(registered);
    ui::testing::UseProgramSkin();
  }
  // Runs `check` in English and Chinese at 100 % and 150 %, each under a
  // trace that names them.
  static void InEveryLanguageAndScale(const std::function<void()>& check) {
    for (const char* language : {"en", "cn"}) {
      ASSERT_TRUE(kit::CResourceManager::GetInstance().SelectLanguage(language));
      for (const int dpi : {96, 144}) {
        ui::ScopedScreenFitDpi use([dpi] { return dpi; });
        SCOPED_TRACE(std::string(language) + " " + std::to_string(dpi * 100 / 96) + " %");
        check();
      }
    }
  }
  static void Show(ui::DialogBase& w) {
    w.ShowWindow(true, false);
    Pump();
  }
  static void Close(ui::DialogBase& w) {
    w.DestroyWindow();
    Pump();
  }
};

// Message boxes opened for real as the program shows them, looked at rather
// than run (every box answers "cancel"): what the message draws and the texts
// the box cuts short.
class LookedAtBoxes : public model::MsgBoxService {
 public:
  struct Box {
    std::string message;
    std::vector<std::string> clipped;
  };
  int ShowMsgBoxChoice(platform::HWND owner, std::string_view title, std::string_view text,
                       const std::array<std::string_view, 3>& buttons, int count,
                       int confirm_width) override {
    Look(owner, title, text, buttons, count, confirm_width, false);
    return 0;
  }
  int ShowWarningChoice(platform::HWND owner, std::string_view title, std::string_view text,
                        const std::array<std::string_view, 3>& buttons, int count,
                        int confirm_width) override {
    Look(owner, title, text, buttons, count, confirm_width, true);
    return 0;
  }
  std::vector<Box> boxes;

 private:
  void Look(platform::HWND owner, std::string_view title, std::string_view text,
            const ui::ButtonTexts& buttons, int count, int confirm_width, bool warning) {
    ui::CMsgWnd box;
    ASSERT_TRUE(ui::OpenMsgBox(box, owner, title, text, buttons, count, confirm_width));
    if (warning) box.ShowAsWarning();
    box.ShowWindow(true, false);
    Pump();
    kit::CPaintManagerUI& pm = box.GetPaintManager();
    boxes.push_back({pm.FindControl("MessageText")->GetDisplayText(), testing::ClippedTexts(pm)});
    box.DestroyWindow();
    Pump();
  }
};

// The confirmation before an A2B update, asked by the window on a connected
// unit: the vehicle on a line of its own (no line-break marker drawn as
// text), and nothing cut short, its long confirm button included.
TEST_F(TextsFit, the_a2b_vehicle_switch_confirmation) {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend(bus);
  device::DeviceProtocol link(backend);
  link.OpenUSBHIDDevice(bus.PathOf(unit));
  ASSERT_TRUE(link.IsDeviceOpen());
  LookedAtBoxes boxes;
  model::ScopedMsgBoxService use_boxes(boxes);
  InEveryLanguageAndScale([&] {
    boxes.boxes.clear();
    CA2BDlWnd w;
    w.SetDevice(&link);
    ASSERT_TRUE(w.Open({}));
    Show(w);
    kit::CControlUI* update = w.GetPaintManager().FindControl("update_btn");
    ASSERT_TRUE(update && update->IsEnabled());
    kit::testing::Click(w, kit::testing::Centre(*update));
    Pump();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const LookedAtBoxes::Box& box = boxes.boxes[0];
    EXPECT_EQ(box.message.find("{\\n}"), std::string::npos) << box.message;
    EXPECT_NE(box.message.find('\n'), std::string::npos) << box.message;
    EXPECT_EQ(box.clipped, std::vector<std::string>{});
    EXPECT_FALSE(w.busy()) << "declined: nothing starts";
    Close(w);
  });
}

// The confirmations of what cannot be undone name their act on the confirm
// button; each name fits its button.
TEST_F(TextsFit, the_destructive_confirmations) {
  const struct {
    const char* text;
    const char* action;
  } asked[] = {{"${mcu_cmd_debug_danger}", "${mcu_cmd_debug_send}"},
               {"${auth_confirm_forget_device}", "${auth_forget_password}"},
               {"${auth_confirm_forget_local}", "${auth_forget_local}"},
               {"${save_scene_overwrite}", "${overwrite}"},
               {"${factory_default_tips}", "${reset}"}};
  LookedAtBoxes boxes;
  InEveryLanguageAndScale([&] {
    for (const auto& a : asked) {
      boxes.boxes.clear();
      boxes.ShowWarningChoice({}, "${tips}", a.text, {a.action, "${cancel}", ""}, 2, 0);
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].clipped, std::vector<std::string>{}) << a.text;
    }
  });
}

// The box that tells that a scene was not saved, its number filled in.
TEST_F(TextsFit, the_scene_not_saved_box) {
  LookedAtBoxes boxes;
  InEveryLanguageAndScale([&] {
    boxes.boxes.clear();
    std::string text = kit::CResourceManager::GetInstance().GetText("${save_scene_not_saved}");
    const auto number = text.find("%d");
    ASSERT_NE(number, std::string::npos) << text;
    text.replace(number, 2, "10");
    boxes.ShowFailure({}, "${scene}", text);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].clipped, std::vector<std::string>{}) << text;
  });
}

TEST_F(TextsFit, the_login_window_signing_in_and_changing_the_password) {
  auto temp = platform::TempDir::Create("login-texts");
  ASSERT_TRUE(temp);
  control::KeyFileStore keys(temp->path() / "keys");
  control::ScopedAuthOverrides overrides(&keys, {'t', 'e', 'x', 't'},
                                         [] { return std::uint64_t{1'800'000'000}; });
  const std::filesystem::path remembered = temp->path() / "remembered.ini";
  ASSERT_TRUE(control::SaveAuthCache(remembered, u"installer", u"secret"));
  // The model with password management shows every row the window has.
  model::ModelConfig managed = model::CompiledInModel();
  managed.mSwModelID = 167;
  model::ScopedModelTableForTest table({managed});

  InEveryLanguageAndScale([&] {
    for (const bool signed_in : {false, true}) {
      SCOPED_TRACE(signed_in ? "remembered" : "first sign-in");
      CLoginWnd w;
      w.SetSettingsFile(signed_in ? remembered : temp->path() / "empty.ini");
      ASSERT_TRUE(w.Open({}));
      Show(w);
      kit::CPaintManagerUI& pm = w.GetPaintManager();
      EXPECT_EQ(testing::ClippedTexts(pm), std::vector<std::string>{}) << "signing in";
      if (signed_in) {
        kit::CControlUI* change = pm.FindControl("change_password_btn");
        ASSERT_TRUE(change && change->IsVisible());
        kit::testing::Click(w, kit::testing::Centre(*change));
        Pump();
        ASSERT_EQ(w.mode(), 1);
        EXPECT_EQ(pm.FindControl("ok_btn")->GetText(), "${auth_change_password}")
            << "the confirm button names its act";
        EXPECT_EQ(testing::ClippedTexts(pm), std::vector<std::string>{}) << "changing the password";
      }
      Close(w);
    }
  });
}

// Every text the firmware windows' status line can show, in the look of a
// failure (the warning icon before it takes its room).
TEST_F(TextsFit, the_firmware_windows_status_lines) {
  std::vector<std::string> keys = {
      "${loading_fw}",           "${update_done}",         "${update_fail}",
      "${load_fw_fail}",         "${please_update_again}", "${fw_tool_timed_out}",
      "${fw_image_unreadable}",  "${fw_image_refused}",    "${fw_other_unit}",
      "${fw_tool_unavailable}",  "${update_no_file}",      "${fw_refused_in_loader}",
      "${fw_package_too_large}", "${fw_package_refused}"};
  for (int i = 0; i < 16; ++i) {
    for (const char* kind : {"fw_outcome_", "fw_stage_"}) {
      const std::string key = "${" + std::string(kind) + std::to_string(i) + "}";
      if (!kit::CResourceManager::GetInstance().GetText(key).empty()) keys.push_back(key);
    }
  }
  ASSERT_GT(keys.size(), 20u);
  const std::vector<std::function<std::unique_ptr<ui::DialogBase>()>> windows = {
      [] { return std::make_unique<CUpdateFwWnd>(); },
      [] { return std::make_unique<CForceUpdateWnd>(); },
      [] { return std::make_unique<CA2BDlWnd>(); }};
  InEveryLanguageAndScale([&] {
    for (const auto& make : windows) {
      std::unique_ptr<ui::DialogBase> w = make();
      ASSERT_TRUE(w->Open({}));
      Show(*w);
      SCOPED_TRACE(std::string(w->GetWindowClassName()));
      kit::CPaintManagerUI& pm = w->GetPaintManager();
      kit::CControlUI* line = pm.FindControl("update_tips");
      kit::CControlUI* icon = pm.FindControl("update_tips_icon");
      ASSERT_TRUE(line && icon);
      icon->SetVisible(true);
      for (const std::string& key : keys) {
        line->SetText(key);
        EXPECT_EQ(testing::ClippedTexts(pm), std::vector<std::string>{}) << key;
      }
      // No room for the download tool, with the most its archive may need.
      line->SetText(ToolNoSpaceText(device::kMaxFirmwarePackageBytes));
      EXPECT_EQ(testing::ClippedTexts(pm), std::vector<std::string>{}) << "${fw_tool_no_space}";
      // Every text of a tool run that did not run, with the most the tool
      // and a package may need together.
      for (int composed = 0; composed < 16; ++composed) {
        for (const std::uint64_t needed : {std::uint64_t{0}, 2 * device::kMaxFirmwarePackageBytes}) {
          const std::string text = ToolNotRunTipFor(composed, needed).text;
          line->SetText(text);
          EXPECT_EQ(testing::ClippedTexts(pm), std::vector<std::string>{}) << text;
        }
      }
      Close(*w);
    }
  });
}

}  // namespace
}  // namespace velmox::service
