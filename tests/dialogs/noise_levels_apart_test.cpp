// The noise threshold window on the Qt backend (offscreen) with the
// program's faces: the inputs' level texts ("-100.4 dBu") stand as far apart
// as neighbouring groups of the skin do (16 px at 100 %), in English and
// Chinese at 100 % and 150 %, whatever levels the unit reports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/noise_threshold_wnd.h"
#include "kit/label.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "ui/screen_dpi.h"
#include "ui/skin_fonts.h"

namespace velmox::dialogs {
namespace {

// The skin's gap between groups, at 100 %.
constexpr int kGroupGap = 16;
// Meters per row of the window.
constexpr int kPerRow = 16;

model::ModelConfig WithInputs(int n) {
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

class NoiseLevelsApart : public testing::QtMainWindow {
 protected:
  void SetUp() override {
    QtMainWindow::SetUp();
    ASSERT_EQ(ui::RegisterSkinFonts(), std::vector<std::string>{});
  }
  void TearDown() override {
    QtMainWindow::TearDown();
    kit::CResourceManager::GetInstance().SelectLanguage("en");
  }
};

// Where `label`'s text is drawn: its measured width, placed in the label's
// room as its alignment places it.
struct Span {
  int left = 0;
  int right = 0;
};

Span DrawnText(kit::CPaintManagerUI& pm, kit::CLabelUI& label) {
  const std::string text = label.GetDisplayText();
  const kit::Rect room = label.GetPos().Deflate(label.GetTextPadding());
  const unsigned style = label.GetTextStyle();
  const int width =
      pm.GetTextMeasurer()
          .MeasureText(text, pm.GetFont(label.GetFont()), style | kit::TextFlags::kCalcRect, 0)
          .cx;
  if (style & kit::TextFlags::kRight) return {room.right - width, room.right};
  if (style & kit::TextFlags::kCenter) {
    const int left = room.left + (room.Width() - width) / 2;
    return {left, left + width};
  }
  return {room.left, room.left + width};
}

// The unit's report of `levels`, as the window receives it.
void Report(CNoiseThresholdWnd& w, const std::vector<float>& levels) {
  device::DspLevelRecord record;
  record.first = 0;
  record.last = static_cast<int>(levels.size()) - 1;
  for (std::size_t i = 0; i < levels.size(); ++i) record.levels[i] = levels[i];
  platform::SendMessage(w.GetHWND(), device::WM_READ_DSP_VALUE, device::DSP_INPUT_NOISE, 0,
                        platform::MakeRecord(record));
}

TEST_F(NoiseLevelsApart, neighbouring_level_texts_keep_the_gap_between_groups) {
  constexpr int kInputs = 32;
  model::ScopedModelTableForTest use({WithInputs(kInputs)});
  ui::CMainWnd& main = OpenConnected();
  // Levels as a unit reports them, from its floor (-100.0, the longest
  // text) to full scale, a tenth apart.
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> tenths(-1000, 0);
  std::vector<std::vector<float>> rounds{std::vector<float>(kInputs, -100.0f)};
  for (int round = 0; round < 12; ++round) {
    std::vector<float> levels;
    for (int i = 0; i < kInputs; ++i) levels.push_back(static_cast<float>(tenths(random)) / 10);
    rounds.push_back(levels);
  }
  for (const char* language : {"en", "cn_zh"}) {
    ASSERT_TRUE(kit::CResourceManager::GetInstance().SelectLanguage(language));
    for (const int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi scale([dpi] { return dpi; });
      SCOPED_TRACE(std::string(language) + " " + std::to_string(dpi * 100 / 96) + " %");
      CNoiseThresholdWnd w;
      w.SetManager(&main.manager());
      ASSERT_TRUE(w.Open(main.GetHWND()));
      w.ShowWindow(true, false);
      Pump();
      QCoreApplication::processEvents();
      ASSERT_EQ(w.input_count(), kInputs);
      kit::CPaintManagerUI& pm = w.GetPaintManager();
      // The narrowest gap between neighbours of a row, over every report.
      int narrowest = std::numeric_limits<int>::max();
      std::string where;
      for (const std::vector<float>& levels : rounds) {
        Report(w, levels);
        pm.UpdateLayout();
        for (int i = 0; i < kInputs; ++i) {
          if (i % kPerRow == kPerRow - 1) continue;  // the last of its row
          auto* left = pm.FindControlAs<kit::CLabelUI>(platform::Format("noise_%d", i));
          auto* right = pm.FindControlAs<kit::CLabelUI>(platform::Format("noise_%d", i + 1));
          ASSERT_TRUE(left && right);
          ASSERT_TRUE(left->IsVisible() && right->IsVisible());
          const int gap = DrawnText(pm, *right).left - DrawnText(pm, *left).right;
          if (gap < narrowest) {
            narrowest = gap;
            where = "\"" + left->GetDisplayText() + "\" and \"" + right->GetDisplayText() +
                    "\" (inputs " + std::to_string(i + 1) + " and " + std::to_string(i + 2) + ")";
          }
        }
      }
      EXPECT_GE(narrowest, kGroupGap * pm.GetScale() / 100) << where;
      w.DestroyWindow();
      Pump();
    }
  }
}

}  // namespace
}  // namespace velmox::dialogs
