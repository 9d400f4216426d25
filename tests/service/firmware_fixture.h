// Fixture of the firmware window tests: the emulated unit with its loader
// (tests/device/upgrade_test_support.h, under the fake clock), the program's
// skin in both languages, and a model record updated over HID whose images
// are "m89_MCU_UPG.BIN" and "m89_FLASH_UPG.BIN".
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kit/button.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "tests/device/upgrade_test_support.h"
#include "ui/dialog_base.h"
#include "ui_test_support.h"

namespace velmox::service::testing {

using device::testing::Bytes;
using device::testing::MakeMcu2Image;
using device::testing::MakeMcuImage;
using device::testing::Pattern;

inline void CopyWide(char16_t* to, std::size_t size, std::u16string_view text) {
  std::fill(to, to + size, u'\0');
  std::copy_n(text.begin(), std::min(text.size(), size - 1), to);
}

inline model::ModelConfig HidModel(bool tool_route = false, bool flash_first = false) {
  model::ModelConfig m = model::CompiledInModel();
  m.mJIELI_PLATFORM = tool_route ? 1 : 0;
  m.mFwModelID = device::testing::kModel;
  m.mCheckID = true;
  m.mUPDATE_FLASH_FIRST = flash_first;
  m.mHIDE_FORCE_UPDATE_BOX = 0;
  CopyWide(m.mMCU_FILE, 128, u"m89_MCU_UPG.BIN");
  CopyWide(m.mFLASH_FILE, 128, u"m89_FLASH_UPG.BIN");
  return m;
}

class FirmwareWindowTest : public device::testing::UpgradeTest {
 protected:
  void SetUp() override {
    ui::testing::UseProgramSkin();
    UseModel(HidModel());
    device::testing::UpgradeTest::SetUp();
  }
  void UseModel(const model::ModelConfig& m) {
    model_.reset();
    model_.emplace(std::vector<model::ModelConfig>{m});
  }
  void Pump() { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); }

  // A click on a visible, enabled control of `w`.
  static void ClickControl(ui::DialogBase& w, std::string_view name) {
    kit::CControlUI* control = w.GetPaintManager().FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    ASSERT_TRUE(control->IsVisible()) << name;
    kit::testing::Click(w, kit::testing::Centre(*control));
  }
  static std::string TextOf(ui::DialogBase& w, std::string_view name) {
    kit::CControlUI* control = w.GetPaintManager().FindControl(name);
    return control ? control->GetText() : std::string("<missing>");
  }
  // Whether the status line reads as a failure: its error icon shown and
  // its text in the warning colour. The icon is the red one, never the
  // amber notice icon beside red text.
  static bool StatusWarns(ui::DialogBase& w) {
    auto* line = w.GetPaintManager().FindControlAs<kit::CLabelUI>("update_tips");
    kit::CControlUI* icon = w.GetPaintManager().FindControl("update_tips_icon");
    EXPECT_TRUE(line && icon);
    if (!line || !icon) return false;
    const bool warning_colour = line->GetTextColor() == 0xFFE5534Bu;
    EXPECT_EQ(icon->IsVisible(), warning_colour) << "icon and colour go together";
    EXPECT_NE(icon->GetBkImage().find("'icon_error.png'"), std::string::npos) << icon->GetBkImage();
    return icon->IsVisible() && warning_colour;
  }
  static bool Enabled(ui::DialogBase& w, std::string_view name) {
    kit::CControlUI* control = w.GetPaintManager().FindControl(name);
    return control && control->IsEnabled();
  }
  static int Bar(ui::DialogBase& w, std::string_view name) {
    auto* bar = w.GetPaintManager().FindControlAs<kit::CProgressUI>(name);
    return bar ? bar->GetValue() : -1;
  }

  std::optional<model::ScopedModelTableForTest> model_;
};

}  // namespace velmox::service::testing
