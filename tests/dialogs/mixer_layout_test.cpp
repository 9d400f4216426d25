// The mixer's layout variants on substituted models: the per-source
// channel-name areas with their input delays, the extra A2B inputs of a
// cross-source mix, and the models whose grid follows the main page.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/mixer_wnd.h"
#include "dialogs/tools/mixer_sample_model.h"
#include "kit/container.h"
#include "kit/edit.h"
#include "kit/frozen_panes.h"
#include "kit/native_window.h"
#include "kit/resource_manager.h"
#include "kit/screen_info.h"
#include "kit_test_support.h"
#include "mixer_test_link.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "ui/screen_dpi.h"
#include "ui_test_support.h"

namespace velmox::dialogs {
namespace {

using Change = std::function<void(model::ModelConfig&)>;

// One monitor and its work area for the windows opened meanwhile.
class ScopedScreen {
 public:
  ScopedScreen(const kit::Rect& monitor, const kit::Rect& work) {
    factory_.SetMonitors({monitor});
    kit::SetNativeWindowFactory(&factory_);
    previous_ = kit::SetWorkAreaSource([work] { return std::vector<kit::Rect>{work}; });
  }
  explicit ScopedScreen(const kit::Rect& monitor) : ScopedScreen(monitor, monitor) {}
  ~ScopedScreen() {
    kit::SetWorkAreaSource(std::move(previous_));
    kit::SetNativeWindowFactory(nullptr);
  }
  ScopedScreen(const ScopedScreen&) = delete;
  ScopedScreen& operator=(const ScopedScreen&) = delete;

 private:
  kit::HeadlessWindowFactory factory_;
  kit::WorkAreaSource previous_;
};

class MixerLayout : public ::testing::Test {
 protected:
  void SetUp() override { ui::testing::UseProgramSkin(); }
  void TearDown() override { Close(); }
  // The mixer of `source` on the compiled-in model changed by `change`.
  CMixerWnd& Open(int source, const Change& change,
                  std::function<bool(int)> output_shown = nullptr) {
    Close();
    model::ModelConfig m = model::CompiledInModel();
    change(m);
    table_.emplace(std::vector<model::ModelConfig>{m});
    profile_.emplace();
    w_ = std::make_unique<CMixerWnd>();
    w_->SetProfile(&*profile_);
    w_->SetSource(source);
    w_->SetLink(&link_);
    if (output_shown) w_->SetOutputShown(std::move(output_shown));
    EXPECT_TRUE(w_->Open({}));
    Pump();
    w_->GetPaintManager().UpdateLayout();
    return *w_;
  }
  void Close() {
    if (w_ && platform::IsWindow(w_->GetHWND())) w_->DestroyWindow();
    Pump();
    w_.reset();
    profile_.reset();
    table_.reset();
  }
  static void Pump() { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); }
  kit::CControlUI* Find(const std::string& name) { return w_->GetPaintManager().FindControl(name); }
  bool Shown(const std::string& name) {
    kit::CControlUI* c = Find(name);
    return c && c->IsVisible();
  }
  void Type(const std::string& name, std::string_view text) {
    kit::CControlUI* c = Find(name);
    ASSERT_TRUE(c && c->IsVisible()) << name;
    auto* edit = dynamic_cast<kit::CEditUI*>(c);
    ASSERT_NE(edit, nullptr) << name;
    kit::testing::TypeInto(*w_, *edit, text);
    kit::testing::Key(*w_, kit::VK_RETURN);
    Pump();
  }

  RecordingLink link_;
  std::optional<model::ScopedModelTableForTest> table_;
  std::optional<model::Profile> profile_;
  std::unique_ptr<CMixerWnd> w_;
};

void NameAreaModel(model::ModelConfig& m) {
  m.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF = true;
  m.mLOW_INPUT_CHANNEL_NUMBER = 4;
  m.mAUX_INPUT_CHANNEL_NUMBER = 3;
  m.mA2B_INPUT_CHANNEL_NUMBER = 8;
  m.mMAX_INPUT_CHANNEL_NUMBER = 8;
  m.mMIXER_MAX_INPUT_CH = 8;
}

TEST_F(MixerLayout, each_source_builds_its_own_channel_name_area_with_a_delay_row_per_input) {
  const struct {
    int source;
    const char* file;
    int inputs;  // shown rows
    int rows;    // rows the fragment holds
  } cases[] = {
      {model::kSourceHi, "xml/channel_name_area_hi_source.xml", 6, 16},
      {model::kSourceLow, "xml/channel_name_area_low_source.xml", 4, 8},
      {model::kSourceAux, "xml/channel_name_area_aux_source.xml", 3, 4},
      {model::kSourceOpt, "xml/channel_name_area_2ch_source.xml", 2, 2},
      {model::kSourceA2b, "xml/channel_name_area_a2b_source.xml", 8, 34},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CMixerWnd& w = Open(c.source, NameAreaModel);
    ASSERT_NE(w.model()->ChannelNameAreaFile(), nullptr);
    EXPECT_STREQ(w.model()->ChannelNameAreaFile(), c.file);
    EXPECT_TRUE(Shown("channel_name_area"));
    const std::string last = std::to_string(c.inputs - 1);
    EXPECT_TRUE(Shown("delay_box_" + last));
    EXPECT_TRUE(Shown("edit_ch_delay_" + last));
    EXPECT_EQ(Find("edit_ch_delay_" + last)->GetText(), "0.000 ms");
    EXPECT_FALSE(Shown("delay_box_" + std::to_string(c.inputs)));
    EXPECT_NE(Find("delay_box_" + std::to_string(c.rows - 1)), nullptr);
    EXPECT_EQ(Find("delay_box_" + std::to_string(c.rows)), nullptr);
    // Each delay row sits beside its input's row.
    EXPECT_EQ(Find("delay_box_" + last)->GetPos().top, Find("left_box_" + last)->GetPos().top);
    EXPECT_EQ(Find("delay_box_" + last)->GetPos().bottom,
              Find("left_box_" + last)->GetPos().bottom);
    EXPECT_TRUE(link_.Take().empty());  // building sends nothing
  }
}

TEST_F(MixerLayout, without_the_switch_there_is_no_channel_name_area_and_no_delay) {
  CMixerWnd& w = Open(model::kSourceHi, [](model::ModelConfig&) {});
  EXPECT_EQ(w.model()->ChannelNameAreaFile(), nullptr);
  EXPECT_FALSE(Shown("channel_name_area"));
  EXPECT_EQ(Find("delay_box_0"), nullptr);
  EXPECT_EQ(Find("edit_ch_delay_0"), nullptr);
}

TEST_F(MixerLayout, the_area_widens_the_window_and_its_delays_reach_the_unit) {
  CMixerWnd& w = Open(model::kSourceHi, NameAreaModel);
  // The frame, the name column with its 160-wide area, and 8 outputs.
  EXPECT_EQ(w.DesignSize().cx, 40 + 186 + 160 + 8 * 115 + 4);
  Type("edit_ch_delay_1", "2.5");
  EXPECT_EQ(Find("edit_ch_delay_1")->GetText(), "2.500 ms");
  kit::testing::Key(w, kit::VK_UP);  // one step of 0.021 ms
  Pump();
  EXPECT_EQ(Find("edit_ch_delay_1")->GetText(), "2.521 ms");
  Type("edit_ch_delay_1", "99");  // held at the model's 15 ms
  EXPECT_EQ(Find("edit_ch_delay_1")->GetText(), "15.000 ms");
  kit::testing::Key(w, kit::VK_UP);  // at the top: no step
  Pump();
  EXPECT_EQ(link_.Take(),
            (std::vector<std::string>{"delay 5 1 2.500", "delay 5 1 2.521", "delay 5 1 15.000"}));
  EXPECT_FLOAT_EQ(profile_->inputDelay[model::kSourceHi][1], 15.0f);
}

// An input delay typed as no value (empty, no number, a comma, another
// unit) sends nothing, whether Enter, Tab or a click on another edit ends
// the typing, and the edit shows the delay held again.
TEST_F(MixerLayout, an_input_delay_that_is_no_value_sends_nothing) {
  CMixerWnd& w = Open(model::kSourceHi, NameAreaModel);
  Type("edit_ch_delay_1", "2.5");
  link_.Take();
  auto* edit = dynamic_cast<kit::CEditUI*>(Find("edit_ch_delay_1"));
  kit::CControlUI* other = Find("edit_ch_delay_2");
  ASSERT_TRUE(edit && other);
  enum class End { kEnter, kTab, kClickOther };
  for (const char* text : {"", "abc", "2,5", "3 dB"}) {
    for (End end : {End::kEnter, End::kTab, End::kClickOther}) {
      SCOPED_TRACE(std::string("\"") + text + "\", then " +
                   (end == End::kEnter ? "Enter"
                    : end == End::kTab ? "Tab"
                                       : "a click elsewhere"));
      w.GetPaintManager().SetFocus(nullptr);
      kit::testing::Click(w, kit::testing::Centre(*edit));
      ASSERT_TRUE(edit->IsFocused());
      if (*text) {
        kit::testing::TypeKeys(w, text);
      } else {
        kit::testing::Key(w, kit::VK_BACK);  // the selected delay cleared
      }
      ASSERT_EQ(edit->GetText(), text);
      if (end == End::kEnter) kit::testing::Key(w, kit::VK_RETURN);
      if (end == End::kTab) kit::testing::Key(w, kit::VK_TAB);
      if (end == End::kClickOther) kit::testing::Click(w, kit::testing::Centre(*other));
      Pump();
      EXPECT_EQ(link_.Take(), std::vector<std::string>{});
      EXPECT_EQ(edit->GetText(), "2.500 ms");
    }
  }
  EXPECT_FLOAT_EQ(profile_->inputDelay[model::kSourceHi][1], 2.5f);
}

TEST_F(MixerLayout, extra_a2b_inputs_get_rows_names_the_block_view_and_the_a2b_area) {
  CMixerWnd& w = Open(model::kSourceHi, [](model::ModelConfig& m) { m = MixerWithA2bExtras(); });
  const MixerModel& m = *w.model();
  EXPECT_EQ(m.source_input_count(), 6);
  EXPECT_EQ(m.cross_source_extra(), 18);
  EXPECT_EQ(m.input_count(), 24);
  EXPECT_FALSE(m.has_mixer_source());
  EXPECT_STREQ(m.ChannelNameAreaFile(), "xml/channel_name_area_a2b_source.xml");
  // The extra rows carry the A2B channel names, the own inputs their A2B
  // partner behind a slash, in a wider name.
  EXPECT_EQ(Find("title_label_6")->GetText(), "A2B 7");
  EXPECT_EQ(Find("title_label_23")->GetText(), "A2B 24");
  EXPECT_EQ(Find("title_label_0")->GetText(), "High 1/A2B 1");
  EXPECT_EQ(Find("title_label_5")->GetText(), "High 6/A2B 6");
  EXPECT_EQ(Find("name_box_0")->GetFixedWidth(), 136);
  EXPECT_FALSE(Shown("cmb_csm_vice_source_0"));  // no cross-source picks
  // More rows than the window shows: the block view, with the blocks of
  // inputs 1-17 and 18-24; the output blocks past 16 would be empty.
  EXPECT_TRUE(Shown("block_select_box1"));
  EXPECT_TRUE(Shown("block_select_0"));
  EXPECT_FALSE(Shown("block_select_1"));
  EXPECT_TRUE(Shown("block_select_2"));
  EXPECT_FALSE(Shown("block_select_3"));
  EXPECT_TRUE(Shown("name_chunk_0"));
  EXPECT_FALSE(Shown("name_chunk_1"));
  kit::CControlUI* block3 = Find("block_select_2");
  kit::testing::Click(w, kit::testing::Centre(*block3));
  Pump();
  EXPECT_EQ(w.block(), 2);
  EXPECT_FALSE(Shown("name_chunk_0"));
  EXPECT_TRUE(Shown("name_chunk_1"));
  EXPECT_TRUE(Shown("in_ctrl_chunk_1"));
  EXPECT_FALSE(Shown("in_ctrl_chunk_0"));
  w.BlockSelect(3);  // no outputs past 16: the block of the same inputs
  EXPECT_EQ(w.block(), 2);
  // The window shows 8 rows and scrolls (room for the bar).
  EXPECT_EQ(w.DesignSize().cy, 118 + 76 + 8 * 83 + 4);
  EXPECT_EQ(w.DesignSize().cx, 40 + 226 + 160 + 8 * 115 + 4 + 12);
  EXPECT_TRUE(link_.Take().empty());
}

TEST_F(MixerLayout, an_a2b_mixer_that_fits_one_block_has_no_block_view) {
  CMixerWnd& w = Open(model::kSourceA2b, NameAreaModel);  // 8 x 8
  EXPECT_FALSE(Shown("block_select_box1"));
  w.BlockSelect(3);
  EXPECT_EQ(w.block(), 0);
  EXPECT_TRUE(Shown("name_chunk_0"));
  EXPECT_TRUE(Shown("left_box_7"));
}

TEST_F(MixerLayout, model_quirks_follow_the_main_page_and_the_source) {
  // Model 47 hides the outputs the main page hides.
  Open(
      model::kSourceHi, [](model::ModelConfig& m) { m.mSwModelID = 47; },
      [](int out) { return out != 2; });
  EXPECT_FALSE(Shown("column_2"));
  EXPECT_FALSE(Shown("box_2_0"));
  EXPECT_TRUE(Shown("column_3"));
  EXPECT_TRUE(Shown("box_3_0"));
  // Another model keeps every output whatever the main page shows.
  Open(
      model::kSourceHi, [](model::ModelConfig&) {}, [](int) { return false; });
  EXPECT_TRUE(Shown("box_2_0"));
  // Models 183 to 185 show phase boxes on the high-level source alone.
  Open(model::kSourceOpt, [](model::ModelConfig& m) { m.mSwModelID = 184; });
  EXPECT_FALSE(Shown("in_phase_0"));
  Open(model::kSourceHi, [](model::ModelConfig& m) { m.mSwModelID = 184; });
  EXPECT_TRUE(Shown("in_phase_0"));
}

// Each column rounds its own scaled width (115 px at 150 % is 173): the grid,
// its chunks and the window hold the sum, so the last column and the last row
// are whole and inside the view at every scale.
TEST_F(MixerLayout, the_last_column_and_row_are_whole_at_every_scale) {
  // A screen the whole grid fits at every scale (a smaller one scrolls it).
  ScopedScreen screen({0, 0, 3840, 2160});
  for (const int dpi : {96, 120, 144, 192}) {
    SCOPED_TRACE(dpi);
    ui::ScopedScreenFitDpi use([dpi] { return dpi; });
    Open(model::kSourceHi, [](model::ModelConfig&) {});
    const kit::Rect cell = Find("box_7_5")->GetPos();
    const kit::Rect grid = Find("grid")->GetPos();
    const kit::Rect view = Find("grid_view")->GetPos();
    const kit::Rect chunk = Find("column_chunk_0")->GetPos();
    EXPECT_LE(cell.right, grid.right);
    EXPECT_LE(cell.right, chunk.right);
    EXPECT_LE(cell.bottom, grid.bottom);
    EXPECT_LE(grid.right, view.right);
    EXPECT_LE(grid.bottom, view.bottom);
    EXPECT_EQ(cell.Width(), w_->GetPaintManager().ScaleValue(115));
  }
  Close();
}

// On every screen from 1280 x 1024 up and at every scale the mixer of every
// source lies inside the screen's work area (a desktop panel left out): its
// close button and Reset show whole, and the grid view scrolls to the last
// output and the last input.
TEST_F(MixerLayout, every_source_fits_the_work_area_at_every_scale_and_scrolls_the_rest) {
  struct ScreenCase {
    kit::Rect monitor;
    kit::Rect work;  // a 48 px panel at the bottom, or at the left
  };
  const ScreenCase screens[] = {
      {{0, 0, 1280, 1024}, {0, 0, 1280, 976}},
      {{0, 0, 1600, 1000}, {48, 0, 1600, 1000}},
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1032}},
  };
  for (const ScreenCase& screen : screens) {
    ScopedScreen on_screen(screen.monitor, screen.work);
    for (const int dpi : {96, 120, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      for (int source = 0; source < model::kSourceCount; ++source) {
        SCOPED_TRACE(std::to_string(screen.monitor.Width()) + " x " +
                     std::to_string(screen.monitor.Height()) + ", DPI " + std::to_string(dpi) +
                     ", source " + std::to_string(source));
        Open(source, [](model::ModelConfig&) {});
        const kit::Rect window = w_->GetWindowRect();
        EXPECT_GE(window.left, screen.work.left);
        EXPECT_GE(window.top, screen.work.top);
        EXPECT_LE(window.right, screen.work.right);
        EXPECT_LE(window.bottom, screen.work.bottom);
        const kit::Rect client{0, 0, window.Width(), window.Height()};
        for (const char* name : {"closebtn", "btn_reset_input"}) {
          ASSERT_TRUE(Shown(name)) << name;
          const kit::Rect r = Find(name)->GetPos();
          EXPECT_TRUE(client.Contains({r.left, r.top}) && client.Contains({r.right - 1, r.bottom - 1}))
              << name << " at " << r.left << "," << r.top << " - " << r.right << "," << r.bottom
              << " in " << client.Width() << " x " << client.Height();
        }
        if (w_->model()->input_count() <= 0) continue;  // a source without inputs has no grid
        // Scrolled to the far corner, the last cell shows whole in the view.
        auto* view = dynamic_cast<kit::CContainerUI*>(Find("grid_view"));
        ASSERT_NE(view, nullptr);
        view->SetScrollPos(view->GetScrollRange());
        w_->GetPaintManager().UpdateLayout();
        const int last_out = w_->model()->OutputCount() - 1;
        const int last_in = w_->model()->input_count() - 1;
        kit::CControlUI* last = Find("box_" + std::to_string(last_out) + "_" + std::to_string(last_in));
        ASSERT_NE(last, nullptr);
        const kit::Rect cell = last->GetPos();
        const kit::Rect shown = view->GetPos();
        EXPECT_LE(cell.right, shown.right);
        EXPECT_LE(cell.bottom, shown.bottom);
        EXPECT_LE(shown.right, client.right);
        EXPECT_LE(shown.bottom, client.bottom);
      }
    }
    Close();
  }
}

// On a 1280 x 1024 screen the optical source's grid (its cross-source picks
// widen the input column) is wider than the window. Scrolled sideways by
// the wheel with Shift, by the bar and by the arrow keys, the cells and the
// output heads move together while the input names and the corner stay
// whole where they were, and nothing is sent.
TEST_F(MixerLayout, the_input_names_and_output_heads_stay_while_the_grid_scrolls_sideways) {
  ScopedScreen screen({0, 0, 1280, 1024}, {0, 0, 1280, 976});
  CMixerWnd& w = Open(model::kSourceOpt, [](model::ModelConfig&) {});
  auto* view = dynamic_cast<kit::CFrozenPanesUI*>(Find("grid_view"));
  ASSERT_NE(view, nullptr);
  const int range = view->GetScrollRange().cx;
  ASSERT_GT(range, 0) << "the grid is wider than the window";
  const kit::Rect body = view->PaneArea(kit::CFrozenPanesUI::kBody);
  const kit::Rect name = Find("title_label_0")->GetPos();
  const kit::Rect corner = Find("grid_corner")->GetPos();
  const kit::Rect head = Find("column_7")->GetPos();
  EXPECT_GT(head.right, body.right) << "OUT 8 is cut at first";
  const auto layout = [&] { w.GetPaintManager().UpdateLayout(); };
  const auto stays = [&](const char* how) {
    EXPECT_EQ(Find("title_label_0")->GetPos(), name) << how;
    EXPECT_EQ(Find("grid_corner")->GetPos(), corner) << how;
    EXPECT_EQ(Find("column_7")->GetPos().left, Find("box_7_1")->GetPos().left) << how;
    EXPECT_EQ(Find("column_7")->GetPos().top, head.top) << how;
  };

  // The wheel with Shift over a cell's edge (over its edit it steps the value).
  const kit::Rect cell = Find("box_3_1")->GetPos();
  w.SendMessage(kit::WM_MOUSEWHEEL, kit::MakeWheelWParam(-kit::WHEEL_DELTA, kit::MK_SHIFT),
                kit::MakeLParam(cell.left + 2, cell.top + 2));
  layout();
  EXPECT_EQ(view->GetScrollPos().cx, range) << "a column a notch, up to the end";
  EXPECT_EQ(Find("column_7")->GetPos().left, head.left - range);
  EXPECT_LE(Find("box_7_1")->GetPos().right, body.right);
  stays("wheel");

  // The bar's thumb dragged back to the start.
  kit::CScrollBarUI* bar = view->GetHorizontalScrollBar();
  ASSERT_TRUE(bar && bar->IsVisible());
  const kit::Rect thumb = bar->GetThumbRect();
  const kit::Point grip{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  kit::testing::Move(w, grip);
  kit::testing::Press(w, grip);
  kit::testing::Move(w, {grip.x - 400, grip.y});
  kit::testing::Release(w, {grip.x - 400, grip.y});
  layout();
  EXPECT_EQ(view->GetScrollPos().cx, 0);
  EXPECT_EQ(Find("column_7")->GetPos(), head);
  stays("bar");

  // The arrow keys move the focus from cell to cell; the grid follows it.
  kit::testing::Click(w, kit::testing::Centre(*Find("box_edit_0_1")));
  for (int k = 0; k < 7; ++k) kit::testing::Key(w, kit::VK_RIGHT);
  ASSERT_EQ(w.GetPaintManager().GetFocus(), Find("box_edit_7_1"));
  layout();
  const kit::Rect edit = Find("box_edit_7_1")->GetPos();
  EXPECT_EQ(edit.Intersect(body), edit) << "whole, clear of the input names";
  EXPECT_GT(view->GetScrollPos().cx, 0);
  stays("keys");
  EXPECT_TRUE(link_.Take().empty());
}

// The largest grid shows 12 of its rows: scrolled down by the wheel, the
// input rows move with their cells and the output heads stay on top.
TEST_F(MixerLayout, the_output_heads_stay_while_the_grid_scrolls_down) {
  ScopedScreen screen({0, 0, 2560, 1440});
  CMixerWnd& w = Open(model::kSourceA2b, [](model::ModelConfig& m) { m = LargestMixerModel(); });
  auto* view = dynamic_cast<kit::CFrozenPanesUI*>(Find("grid_view"));
  ASSERT_NE(view, nullptr);
  ASSERT_GT(view->GetScrollRange().cy, 0);
  const kit::Rect head = Find("column_0")->GetPos();
  const kit::Rect row = Find("left_box_4")->GetPos();
  const kit::Rect cell = Find("box_2_1")->GetPos();
  for (int k = 0; k < 3; ++k) kit::testing::Wheel(w, {cell.left + 2, cell.top + 2}, -1);
  w.GetPaintManager().UpdateLayout();
  EXPECT_EQ(view->GetScrollPos().cy, 3 * w.GetPaintManager().ScaleValue(40)) << "a row a notch";
  EXPECT_EQ(Find("column_0")->GetPos(), head);
  EXPECT_EQ(Find("left_box_4")->GetPos().top, row.top - view->GetScrollPos().cy);
  EXPECT_EQ(Find("left_box_4")->GetPos().top, Find("box_0_4")->GetPos().top);
  EXPECT_TRUE(link_.Take().empty());
}

// Bare cell numbers are percentages and the corner says so; cells that write
// "dB" after their numbers need no such line.
TEST_F(MixerLayout, the_corner_names_the_unit_of_bare_cell_numbers) {
  for (const bool show_db : {false, true}) {
    Open(model::kSourceHi, [show_db](model::ModelConfig& m) { m.mMixerVol_ShowdB = show_db; });
    EXPECT_EQ(Shown("mixer_level_unit"), !show_db) << show_db;
    EXPECT_EQ(Find("box_edit_0_0")->GetText().ends_with("dB"), show_db) << show_db;
  }
}

// The skin writes an input row, an output head and a cell once; the window
// builds one copy for each it shows, so opening any mixer reads kilobytes
// of layout, and each copy has the names the window looks for.
TEST_F(MixerLayout, the_skin_writes_the_grid_once_and_the_window_builds_what_it_shows) {
  const auto layout = kit::CResourceManager::GetInstance().LoadLayoutText("xml/mixer.xml");
  ASSERT_TRUE(layout);
  EXPECT_LT(layout->size(), 16u * 1024);
  CMixerWnd& w = Open(model::kSourceA2b, [](model::ModelConfig& m) { m = LargestMixerModel(); });
  // Headless, the whole 34 x 32 grid is built at once.
  EXPECT_EQ(w.DeferredParts(), 0u);
  for (const char* name :
       {"left_box_33", "title_label_33", "column_31", "out_label_31", "box_31_33", "box_edit_31_33",
        "box_volume_0_33", "cells_1_33", "ch_bridge_15"})
    EXPECT_NE(Find(name), nullptr) << name;
  // The bridge box of a pair sits in the head of its first output.
  ASSERT_NE(Find("ch_bridge_3"), nullptr);
  EXPECT_EQ(Find("ch_bridge_3")->GetParent()->GetParent(), Find("column_6"));
  EXPECT_EQ(Find("column_7")->FindSubControl("ch_bridge_3"), nullptr);
  // A source that mixes no other has no cross-source picks; one that does
  // has them in each input row.
  EXPECT_EQ(Find("cmb_csm_vice_source_0"), nullptr);
  // The delay rows carry their input in their user data.
  Open(model::kSourceA2b, NameAreaModel);
  ASSERT_NE(Find("edit_ch_delay_20"), nullptr);
  EXPECT_EQ(Find("edit_ch_delay_20")->GetUserData(), "20");
  EXPECT_EQ(Find("slider_ch_delay_20")->GetUserData(), "20");
  Open(model::kSourceOpt, [](model::ModelConfig&) {});
  ASSERT_NE(Find("cmb_csm_vice_source_1"), nullptr);
  EXPECT_NE(Find("left_box_1")->FindSubControl("cmb_csm_vice_source_1"), nullptr);
  EXPECT_TRUE(Shown("csm_vice_gain_edit_1"));
  EXPECT_TRUE(link_.Take().empty());  // building sends nothing
}

// A level in dB reads as the program writes values ("-10 dB"): a number
// typed without the unit gets it, and Enter on the text shown keeps it.
TEST_F(MixerLayout, a_level_in_db_carries_its_unit_and_reads_back_as_shown) {
  Open(model::kSourceHi, [](model::ModelConfig& m) {
    m.mMixerVol_Min = -40;
    m.mMixerVol_Max = 0;
    m.mMixerVol_ShowdB = true;
  });
  Type("box_edit_2_1", "-10");
  EXPECT_EQ(Find("box_edit_2_1")->GetText(), "-10\u2009dB");
  EXPECT_EQ(link_.Take(), std::vector<std::string>{"trim 5 1 2 75"});
  kit::testing::Key(*w_, kit::VK_RETURN);
  Pump();
  EXPECT_EQ(Find("box_edit_2_1")->GetText(), "-10\u2009dB");
  EXPECT_TRUE(link_.Take().empty()) << "the text shown reads as the level it shows";
  // A routed cell at its default full level.
  EXPECT_EQ(Find("box_edit_0_0")->GetText(), "0\u2009dB");
}

TEST_F(MixerLayout, the_skin_may_use_sbuttons_and_no_other_program_control) {
  CMixerWnd& w = Open(model::kSourceHi, [](model::ModelConfig&) {});
  EXPECT_NE(w.CreateControl("SButton"), nullptr);
  for (const char* tag : {"Curve", "CurveAc", "CircleProgress", "Button"})
    EXPECT_EQ(w.CreateControl(tag), nullptr) << tag;
}

}  // namespace
}  // namespace velmox::dialogs
