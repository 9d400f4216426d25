// The main page laid out for the size its window has, on the Qt backend
// (offscreen): on a 1024 x 768 screen the program scales to 80 % and the
// window takes what the screen gives it, and the page fills that window,
// the chart taking the room beyond the design instead of blank space under
// the channel strips, and the panels beside the chart sharing what the
// chart's row has beyond their design heights between their groups of rows,
// 8 px apart as every panel.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <iterator>
#include <vector>

#include "kit/container.h"
#include "kit/screen_info.h"
#include "qt_test_support.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/screen_dpi.h"

namespace velmox::ui {
namespace {

// The lowest bottom edge of what `control` draws: its visible children's
// for a container that has some (a container's own rectangle may reach
// further than anything in it), else its own.
int LowestVisibleBottom(kit::CControlUI& control) {
  int lowest = -1;
  if (auto* container = dynamic_cast<kit::CContainerUI*>(&control)) {
    for (int i = 0; i < container->GetCount(); ++i) {
      kit::CControlUI* child = container->GetItemAt(i);
      if (child && child->IsVisible()) lowest = std::max(lowest, LowestVisibleBottom(*child));
    }
  }
  return lowest >= 0 ? lowest : control.GetPos().bottom;
}

class MainPageFit : public MainWindow {
 protected:
  void SetUp() override {
    kit::qt::testing::EnsureBackend();
    MainWindow::SetUp();
  }
};

TEST_F(MainPageFit, on_a_1024_by_768_screen_the_page_fills_the_window) {
  const kit::Rect screen{0, 0, 1024, 768};
  const kit::WorkAreaSource previous =
      kit::SetWorkAreaSource([screen] { return std::vector<kit::Rect>{screen}; });
  struct Restore {
    kit::WorkAreaSource previous;
    ~Restore() { kit::SetWorkAreaSource(previous); }
  } restore{previous};
  const model::ModelConfig& m = model::CurrentModel();
  ScopedScreenFitDpi fit([&] {
    return kit::GetScreenFitDpi(kit::ScreenInfo({screen}), m.mDEFAULT_WINDOW_WIDTH,
                                m.mDEFAULT_WINDOW_HEIGHT);
  });
  CMainWnd& wnd = OpenConnected();
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    Pump();
  }
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  ASSERT_EQ(pm.GetScale(), 80) << "the screen-fit scale of a 1024 x 768 screen";
  const kit::Rect window = wnd.GetWindowRect();
  ASSERT_LE(window.Width(), screen.Width()) << "the window keeps to the screen";
  ASSERT_LE(window.Height(), screen.Height());
  pm.UpdateLayout();
  // The page spans the window...
  const kit::Rect page = pm.GetRoot()->GetPos();
  EXPECT_EQ(page.Width(), window.Width());
  EXPECT_EQ(page.Height(), window.Height());
  // ...and its strips end at its bottom inset (8 px and the strips' own 2 px
  // at 100 %, 80 % of that here, with a pixel for rounding), not above a
  // blank band.
  kit::CControlUI* strips = pm.FindControl("channel_settings");
  ASSERT_NE(strips, nullptr);
  const int gap = window.Height() - LowestVisibleBottom(*strips);
  EXPECT_LE(gap, pm.ScaleValue(10) + 1) << "blank under the channel strips";
  // The room beyond the design at 80 % went to the chart.
  kit::CControlUI* chart = pm.FindControl("equalizer");
  ASSERT_NE(chart, nullptr);
  const int design_plot = 240;  // at 100 % in a 1230 x 650 window
  EXPECT_GE(chart->GetPos().Height(),
            pm.ScaleValue(design_plot) + (window.Height() - pm.ScaleValue(650)) - 2)
      << "the chart takes the extra height";
  // The two panels beside the chart share the height beyond their design
  // heights, each between its groups of rows (the channel, its level, its
  // crossover, the delay unit; the master section's four rows): the gaps
  // between groups are even, none a blank band (40 px at 100 %), the
  // crossover's two rows stay 4 px apart, and the rows run from the panel's
  // top inset to its bottom inset. The panels stay 8 px apart as every
  // panel, and the master section ends level with the chart's row.
  // The blank between each group's last row and the next group's first.
  const auto gaps_between =
      [&](std::initializer_list<std::pair<const char*, const char*>> groups) {
        std::vector<int> gaps;
        for (const auto& [above_name, below_name] : groups) {
          kit::CControlUI* above = pm.FindControl(above_name);
          kit::CControlUI* below = pm.FindControl(below_name);
          EXPECT_TRUE(above && below) << above_name << ", " << below_name;
          if (above && below) gaps.push_back(below->GetPos().top - above->GetPos().bottom);
        }
        return gaps;
      };
  const std::vector<int> channel_gaps = gaps_between({{"current_channel_name", "edit_ch_volume"},
                                                      {"edit_ch_volume", "hp_freq"},
                                                      {"lp_freq", "comb_ch_unit"}});
  const std::vector<int> master_gaps = gaps_between({{"slider_main_volume", "btn_input_source"},
                                                     {"btn_input_source", "bridge_checkbox_0"},
                                                     {"bridge_checkbox_0", "btn_reset_link"}});
  for (const std::vector<int>* gaps : {&channel_gaps, &master_gaps}) {
    ASSERT_EQ(gaps->size(), 3u);
    const auto [fewest, most] = std::minmax_element(gaps->begin(), gaps->end());
    EXPECT_LE(*most - *fewest, 2) << "the spare height shared evenly between the groups";
    EXPECT_GT(*fewest, pm.ScaleValue(8)) << "the spare height goes between the groups";
    EXPECT_LE(*most, pm.ScaleValue(40)) << "a blank band between two groups";
  }
  kit::CControlUI* high_pass = pm.FindControl("hp_freq");
  kit::CControlUI* low_pass = pm.FindControl("lp_freq");
  ASSERT_TRUE(high_pass && low_pass);
  EXPECT_LE(low_pass->GetPos().top - high_pass->GetPos().bottom, pm.ScaleValue(4) + 1)
      << "the crossover's two rows stay together";
  kit::CControlUI* unit = pm.FindControl("comb_ch_unit");
  ASSERT_TRUE(unit && unit->GetParent() && unit->GetParent()->GetParent());
  kit::CControlUI* rows_box = unit->GetParent()->GetParent();
  EXPECT_LE(rows_box->GetPos().bottom - unit->GetPos().bottom, pm.ScaleValue(8) + 1)
      << "blank between the delay unit and the panel's end";
  // The panel: the container with the panel colour around the rows.
  kit::CControlUI* panel = rows_box;
  while (panel && panel->GetBkColor() != 0xFF1F2328u) panel = panel->GetParent();
  ASSERT_TRUE(panel && panel->GetParent());
  kit::CControlUI* master = pm.FindControl("slider_main_volume");
  ASSERT_TRUE(master && master->GetParent() && master->GetParent()->GetParent());
  kit::CControlUI* master_panel = master->GetParent()->GetParent();
  EXPECT_LE(master_panel->GetPos().top - panel->GetPos().bottom, pm.ScaleValue(8) + 1)
      << "a gap between the current channel's panel and the master section";
  EXPECT_GE(master_panel->GetPos().top - panel->GetPos().bottom, pm.ScaleValue(8) - 1);
  EXPECT_EQ(master_panel->GetPos().bottom, panel->GetParent()->GetPos().bottom)
      << "the master section ends level with the chart's row";
}

}  // namespace
}  // namespace velmox::ui
