// What the effect windows show a user: the same closing buttons in every
// window, the accent kept for states, the compressor's rows receding while
// it is bypassed, and a whole-dB gain shown as the whole dB the unit holds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/recording_canvas.h"

namespace velmox::dialogs::testing {
namespace {

constexpr kit::ARGB kText = 0xFFE6E9ED;
constexpr kit::ARGB kCaption = 0xFF8E979F;
constexpr kit::ARGB kDisabledText = 0xFF59616A;
constexpr kit::ARGB kAccent = 0xFF38B2A3;
constexpr kit::ARGB kLevel = 0xFF6E7883;

class EffectLook : public EffectTest {};

// Every effect window ends with Cancel and then the primary OK at the right
// of its button row, and Cancel closes it sending nothing.
TEST_F(EffectLook, every_window_ends_with_cancel_then_ok) {
  const struct {
    const char* what;
    Launcher launcher;
  } cases[] = {
      {"karaoke", ui::ShowKtvDialog},
      {"compressor", ui::ShowCompressorDialog},
      {"compressors", ui::ShowCompressorsOnDialog},
      {"cross-source", ui::ShowCSAutoDialog},
      {"noise gate", ui::ShowNoiseGateDialog},
      {"power-on delay", ui::ShowPowerOnDelayDialog},
      {"power-off delay", ui::ShowPowerOffDelayDialog},
      {"custom EQ", ui::ShowCustomEqDialog},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewManager();
    const kit::UINT result = Run(c.launcher, [](User& u) {
      kit::CControlUI* cancel = u.window().pm().FindControl("cancel_btn");
      kit::CControlUI* ok = u.window().pm().FindControl("confirm_btn");
      ASSERT_TRUE(cancel && ok);
      u.window().pm().UpdateLayout();
      EXPECT_TRUE(cancel->IsVisible());
      EXPECT_EQ(cancel->GetText(), "${cancel}");
      EXPECT_EQ(ok->GetText(), "${confirm}");
      // The last two of one row: Cancel, then OK rightmost.
      auto* row = dynamic_cast<kit::CContainerUI*>(ok->GetParent());
      ASSERT_TRUE(row && cancel->GetParent() == row);
      const int n = row->GetCount();
      ASSERT_GE(n, 2);
      EXPECT_EQ(row->GetItemAt(n - 1), ok);
      EXPECT_EQ(row->GetItemAt(n - 2), cancel);
      EXPECT_LT(cancel->GetPos().right, ok->GetPos().left);
      u.Click("cancel_btn");
    });
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(Writes().empty());
  }
}

// A ticked box whose label is a state ("Bypass") shows it in the accent; a
// ticked box whose label only names an item ("Switch 1") keeps the text
// colour, its tick showing the state.
TEST_F(EffectLook, the_accent_marks_a_state_never_a_name) {
  const struct {
    Launcher launcher;
    const char* box;
    kit::ARGB label;
  } cases[] = {
      {ui::ShowCSAutoDialog, "btn_auto_0", kText},
      {ui::ShowCSAutoDialog, "btn_auto_10", kText},
      {ui::ShowCompressorDialog, "btn_bp", kAccent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    NewManager();
    Run(c.launcher, [&](User& u) {
      auto& box = u.Get<kit::COptionUI>(c.box);
      u.window().pm().UpdateLayout();
      if (!box.IsSelected()) u.Click(c.box);
      ASSERT_TRUE(box.IsSelected());
      kit::RecordingCanvas canvas;
      box.DoPaint(canvas, box.GetPos());
      const auto texts = canvas.Calls(kit::DrawOp::kDrawText);
      ASSERT_FALSE(texts.empty());
      for (const auto& t : texts) EXPECT_EQ(t.color, c.label) << t.text;
    });
  }
}

// While Bypass is ticked the compressor's five rows recede (captions and
// values in the disabled text colour, sliders in the border grey) and stay
// editable; unticked, they look as the skin has them again.
TEST_F(EffectLook, compressor_rows_recede_while_bypassed) {
  static constexpr const char* kRows[][2] = {{"slider_noise", "edit_noise"},
                                             {"slider_ratio", "edit_ratio"},
                                             {"slider_attack_time", "edit_attack_time"},
                                             {"slider_release_time", "edit_release_time"},
                                             {"slider_soft_knee", "edit_soft_knee"}};
  const auto expect_look = [](User& u, bool bypassed) {
    for (const auto& row : kRows) {
      SCOPED_TRACE(std::string(row[1]) + (bypassed ? " bypassed" : " on"));
      auto& slider = u.Get<kit::CSliderUI>(row[0]);
      EXPECT_EQ(u.Get<kit::CEditUI>(row[1]).GetTextColor(), bypassed ? kDisabledText : kText);
      EXPECT_EQ(u.Get<kit::CLabelUI>(std::string("caption_") + row[1]).GetTextColor(),
                bypassed ? kDisabledText : kCaption);
      EXPECT_EQ(slider.GetForeColor(), bypassed ? 0xFF3A4149u : kLevel);
      EXPECT_EQ(slider.GetThumbColor(), bypassed ? kDisabledText : kText);
      EXPECT_TRUE(slider.IsEnabled());
    }
  };
  profile().currOutChannel = 0;
  profile().compArg1[0] = 1;
  Run(ui::ShowCompressorDialog, [&](User& u) {
    expect_look(u, true);
    u.Click("btn_bp");
    expect_look(u, false);
    u.Click("btn_bp");
    expect_look(u, true);
    u.Enter("edit_attack_time", "40");  // still editable
    EXPECT_EQ(u.Text("edit_attack_time"), "40\u2009ms");
  });
  EXPECT_EQ(profile().compArg1[0], 1);
  EXPECT_EQ(profile().compAttack[0], 40);
  EXPECT_EQ(Writes().size(), 3u);  // the two ticks and the attack time
}

// In the compressor overview a channel whose compressor is switched off
// recedes as the compressor window's rows do while bypassed (values in the
// disabled text colour, slider in the border grey) and stays editable; its
// switch on again, it looks as the skin has it. Held through a seeded walk
// of the switches.
TEST_F(EffectLook, compressors_dim_the_columns_of_switched_off_channels) {
  static constexpr const char* kParams[][2] = {{"slider_threshold_", "edit_threshold_"},
                                               {"slider_attack_time_", "edit_attack_time_"},
                                               {"slider_release_time_", "edit_release_time_"}};
  const auto name = [](const char* prefix, int c) { return prefix + std::to_string(c); };
  for (int c = 0; c < model::kMaxOutChannels; ++c) {
    profile().outChannels[c].compressorOn = static_cast<std::uint8_t>(c % 3 == 1);
  }
  Run(ui::ShowCompressorsOnDialog, [&](User& u) {
    int columns = 0;
    while (u.window().pm().FindControl(name("column_", columns)) &&
           u.window().pm().FindControl(name("column_", columns))->IsVisible()) {
      ++columns;
    }
    ASSERT_GE(columns, 4);
    const auto expect_look = [&](const std::string& when) {
      for (int c = 0; c < columns; ++c) {
        const bool on = u.Get<kit::COptionUI>(name("box_enable_", c)).IsSelected();
        for (const auto& param : kParams) {
          SCOPED_TRACE(when + ": " + name(param[1], c) + (on ? " on" : " off"));
          auto& slider = u.Get<kit::CSliderUI>(name(param[0], c));
          EXPECT_EQ(u.Get<kit::CEditUI>(name(param[1], c)).GetTextColor(),
                    on ? kText : kDisabledText);
          EXPECT_EQ(slider.GetForeColor(), on ? kLevel : 0xFF3A4149u);
          EXPECT_EQ(slider.GetThumbColor(), on ? kText : kDisabledText);
          EXPECT_TRUE(slider.IsEnabled());
        }
      }
    };
    expect_look("as opened");
    std::mt19937 random(75);
    for (int step = 0; step < 40 && !::testing::Test::HasFailure(); ++step) {
      const int c = std::uniform_int_distribution<int>(0, columns - 1)(random);
      u.Click(name("box_enable_", c));
      expect_look("step " + std::to_string(step) + ", switch " + std::to_string(c));
    }
    // A switched-off channel's value is still typed and kept.
    int off = 0;
    while (off < columns && u.Get<kit::COptionUI>(name("box_enable_", off)).IsSelected()) ++off;
    if (off == columns) u.Click(name("box_enable_", off = 0));
    u.Enter(name("edit_attack_time_", off), "40");
    EXPECT_EQ(u.Text(name("edit_attack_time_", off)), "40\u2009ms");
    EXPECT_EQ(profile().compAttack[off], 40);
  });
}

// The noise gate's DRC gain is held to whole dB: a gain with a fraction
// shows as the whole dB its slider position (the value the unit takes)
// stands for. Enter on what the edit shows is Enter on the value held: it
// sends nothing; one dB more sends the next position.
TEST_F(EffectLook, drc_gain_shows_the_whole_db_the_unit_holds) {
  const struct {
    float gain;
    const char* shown;
    int position;
    const char* next;  // one dB above what is shown
    const char* sent;  // what that sends
  } cases[] = {
      {3.5f, "3\u2009dB", 35, "4", "1/79: 00 24"},
      {-3.5f, "-4\u2009dB", 28, "-3", "1/79: 00 1D"},
      {12.0f, "12\u2009dB", 44, "13", "1/79: 00 2D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    NewManager();
    profile().noiseGateDrcGain = c.gain;
    Run(ui::ShowNoiseGateDialog, [&](User& u) {
      EXPECT_EQ(u.Text("edit_drc_gain"), c.shown);
      EXPECT_EQ(u.Position("slider_drc_gain"), c.position);
      u.Enter("edit_drc_gain", c.shown);
      EXPECT_EQ(u.Text("edit_drc_gain"), c.shown);
      u.Enter("edit_drc_gain", c.next);
      EXPECT_EQ(u.Position("slider_drc_gain"), c.position + 1);
    });
    // Only the value one dB above reached the unit.
    EXPECT_EQ(Writes(), std::vector<std::string>{c.sent});
  }
}

}  // namespace
}  // namespace velmox::dialogs::testing
