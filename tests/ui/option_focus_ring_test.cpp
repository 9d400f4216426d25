// Every check box and round option of the program's layouts, given the
// keyboard, shows it as the buttons do: a ring in the accent, one line
// thin, clear of its box on every side, inside the control, and no wider
// than its box and label. Each layout is
// built in both languages at 100 % and 150 %, and every box it shows is
// focused and painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/button.h"
#include "kit/container.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "ui_test_support.h"

namespace velmox::ui {
namespace {

namespace fs = std::filesystem;

constexpr kit::ARGB kAccent = 0xFF38B2A3;  // the buttons' focus colour
constexpr int kBox = 16;                   // a box's side at 100 %

// The shown options of `control` and below it that are drawn as a box.
void CollectBoxes(kit::CControlUI* control, std::vector<kit::COptionUI*>& boxes) {
  if (!control || !control->IsVisible()) return;
  if (auto* option = dynamic_cast<kit::COptionUI*>(control)) {
    if (!option->GetPos().IsEmpty()) boxes.push_back(option);
    return;
  }
  if (auto* container = dynamic_cast<kit::CContainerUI*>(control)) {
    for (int i = 0; i < container->GetCount(); ++i) CollectBoxes(container->GetItemAt(i), boxes);
  }
}

// The layouts of the skin's folder that build as a window.
std::vector<std::string> Layouts() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(VELMOX_SOURCE_DIR) / "skin" / "xml")) {
    names.push_back("xml/" + entry.path().filename().string());
  }
  return names;
}

class ProgramSkinRings : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseProgramSkin(); }
};

TEST_F(ProgramSkinRings, EveryBoxWithTheKeyboardIsRingedInTheAccentClearOfItsBox) {
  auto& rm = kit::CResourceManager::GetInstance();
  int ringed = 0;
  for (const char* language : {"en", "cn"}) {
    ASSERT_TRUE(rm.SelectLanguage(language));
    for (const int dpi : {96, 144}) {
      for (const std::string& layout : Layouts()) {
        kit::testing::TestWindow w(layout);
        if (!w.CreateHidden() || !w.IsSkinLoaded()) continue;  // the resource list
        auto& pm = w.GetPaintManager();
        pm.SetDPI(dpi);
        pm.UpdateLayout();
        std::vector<kit::COptionUI*> options;
        CollectBoxes(pm.GetRoot(), options);
        for (kit::COptionUI* option : options) {
          if (!option->IsEnabled()) continue;
          pm.SetFocus(option);
          if (pm.GetFocus() != option) continue;
          const kit::Rect pos = option->GetPos();
          kit::RecordingCanvas canvas;
          option->DoPaint(canvas, pos);
          const auto images = canvas.Calls(kit::DrawOp::kDrawImage);
          if (images.empty() || images[0].image_draw.dest == pos) continue;  // no box
          const kit::Rect box = images[0].image_draw.dest;
          SCOPED_TRACE(layout + " " + option->GetName() + " in " + language + " at " +
                       std::to_string(dpi) + " dpi");
          const auto rings = canvas.Calls(kit::DrawOp::kDrawRect);
          ASSERT_EQ(rings.size(), 1u);
          const kit::DrawCall& ring = rings[0];
          EXPECT_EQ(ring.color, kAccent);
          const int line = pm.ScaleValue(1);
          EXPECT_EQ(ring.width, line) << "as thin as the buttons' ring";
          EXPECT_EQ(ring.rect.Intersect(pos), ring.rect) << "inside the control";
          // A cell too small for a ring around its box (a mixer grid's cell)
          // keeps the box at its edge; every other box has the room.
          const int reach = pm.ScaleValue(kit::COptionUI::kFocusRingGap + 1);
          const int needed = pm.ScaleValue(kBox) + 2 * reach;
          if (pos.Width() < needed || pos.Height() < needed) continue;
          ++ringed;
          const int gap = kit::COptionUI::kFocusRingGap * dpi / 96;
          EXPECT_GE(box.left - (ring.rect.left + line), gap);
          EXPECT_GE(box.top - (ring.rect.top + line), gap);
          EXPECT_GE((ring.rect.right - line) - box.right, gap);
          EXPECT_GE((ring.rect.bottom - line) - box.bottom, gap);
          // No larger than what it marks: it ends a gap and a line past the
          // box or the end of the label's text, whichever is further.
          int marked_right = box.right;
          for (const kit::DrawCall& text : canvas.Calls(kit::DrawOp::kDrawText)) {
            const int width = pm.GetTextMeasurer()
                                  .MeasureText(text.text, text.font, kit::TextFlags::kSingleLine, 0)
                                  .cx;
            marked_right =
                std::max(marked_right, std::min(text.rect.left + width, text.rect.right));
          }
          EXPECT_LE(ring.rect.right, marked_right + reach) << "the ring reaches past its label";
        }
        w.DestroyWindow();
      }
    }
  }
  EXPECT_GT(ringed, 40) << "the layouts' boxes were found";
}

}  // namespace
}  // namespace velmox::ui
