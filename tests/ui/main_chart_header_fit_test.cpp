// The current channel's name in the EQ chart's header on the Qt backend
// (offscreen) with the program's faces: for every output type the model
// offers, on its last channel, with the EQ bypassed (the tag shown), the
// whole name fits the label in English and Chinese, at 100 % and 150 %.
#include <gtest/gtest.h>

#include <string>

#include "emulator/dsp_state.h"
#include "emulator/emulated_bus.h"
#include "kit/label.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "model/output_types.h"
#include "platform/format.h"
#include "qt_test_support.h"
#include "tests/ui/main_wnd_skin_fonts_fixture.h"
#include "ui/screen_dpi.h"
#include "ui/skin_fonts.h"

namespace velmox::ui {
namespace {

class ChartHeaderFit : public MainWindowWithSkinFonts {
 protected:
  // The unit reports the channel's EQ bypassed, as it does when another
  // program or the unit's own panel bypasses it.
  void ReportBypass(CMainWnd& wnd, int channel) {
    unit_.SendReport({static_cast<std::uint8_t>(emulator::Group::kDsp),
                      emulator::dsp::kEqBypass,
                      static_cast<std::uint8_t>(emulator::Op::kUpdate),
                      {0, 0, static_cast<std::uint8_t>(channel),
                       static_cast<std::uint8_t>(channel), 1}});
    EXPECT_TRUE(WaitFor([&] { return wnd.manager().profile().outChannels[channel].bypass == 1; }));
    Pump();
  }
};

TEST_F(ChartHeaderFit, every_output_types_name_fits_beside_the_bypass_tag) {
  const int last = model::CurrentModel().mOUT_CHANNEL_NUMBER - 1;
  ASSERT_GE(last, 0);
  for (const char* language : {"en", "cn_zh"}) {
    for (const int dpi : {96, 144}) {
      SCOPED_TRACE(std::string(language) + " at " + std::to_string(dpi * 100 / 96) + " %");
      ScopedScreenFitDpi use([dpi] { return dpi; });
      CMainWnd& wnd = OpenConnected();
      // The window starts in the language the settings name; then the user
      // picks this one.
      ASSERT_TRUE(kit::CResourceManager::GetInstance().SelectLanguage(language));
      wnd.ShowWindow(true, false);
      kit::CPaintManagerUI& pm = wnd.GetPaintManager();
      ReportBypass(wnd, last);
      auto* name = pm.FindControlAs<kit::CLabelUI>("label_channel_name");
      kit::CControlUI* tag = pm.FindControl("eq_bypass_tag");
      ASSERT_TRUE(name && tag);
      int checked = 0;
      for (int type = 1; type < model::kOutputTypeCount; ++type) {
        if (model::GetOutputTypeGroup(type) == 0) continue;  // not offered by the model
        wnd.manager().profile().outputs[last] = type;
        pm.SendNotify(pm.FindControl(platform::Format("ch_enable_%d", last)), "click");
        Pump();
        ASSERT_EQ(wnd.manager().profile().currOutChannel, last);
        ASSERT_TRUE(tag->IsVisible());
        pm.UpdateLayout();
        const std::string shown = name->GetDisplayText();
        ASSERT_NE(shown.find(kit::CResourceManager::GetInstance().ResolveText(
                      model::GetOutputTypeLabel(type))),
                  std::string::npos)
            << shown;
        const kit::Rect room = name->GetPos().Deflate(name->GetTextPadding());
        const kit::Size needed = pm.GetTextMeasurer().MeasureText(
            shown, pm.GetFont(name->GetFont()), name->GetTextStyle() | kit::TextFlags::kCalcRect, 0);
        EXPECT_LE(needed.cx, room.Width()) << shown;
        ++checked;
      }
      EXPECT_GE(checked, 24);
      wnd_->DestroyWindow();
      Pump();
      wnd_.reset();
    }
  }
}

}  // namespace
}  // namespace velmox::ui
