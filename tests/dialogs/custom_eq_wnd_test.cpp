// The custom EQ window against the emulated unit: typed frequencies with and
// without the thousands letter, the logarithmic frequency step, the Q and
// gain guards, the enable button, resets, and a band dragged on the chart.
#include "dialogs/custom_eq_wnd.h"

#include <gtest/gtest.h>

#include "effect_fixture.h"
#include "kit/recording_canvas.h"
#include "model/filter_math.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/sbutton.h"

namespace velmox::dialogs::testing {
namespace {

// Custom band i is band slot 11 + i of the current channel.
model::EqBand& Band(model::Profile& p, int i, int channel = 0) {
  return p.GetChannelEqBands(channel)[CCustomEqWnd::kFirstSlot + i];
}

class CustomEq : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    for (int i = 0; i < CCustomEqWnd::kBands; ++i) {
      Band(profile(), i) = model::EqBand(0.0f, 5.8f, 2000 + 100 * i, 1, model::kEqPeaking);
    }
  }
  // The EQ writes: "band freq gain".
  std::vector<std::string> Bands() {
    std::vector<std::string> out;
    for (const std::string& w : Writes()) {
      if (w.rfind("1/6:", 0) != 0) continue;
      // scene src ch band fH fL ...
      const int band = std::stoi(w.substr(14, 2), nullptr, 16);
      const int freq = std::stoi(w.substr(17, 2) + w.substr(20, 2), nullptr, 16);
      out.push_back(std::to_string(band) + " " + std::to_string(freq));
    }
    return out;
  }
  static void Leave(User& u, const std::string& edit) {
    u.Get(edit).SetFocus();
    u.Get("confirm_btn").SetFocus();  // the focus goes on: the edit is committed
  }
};

TEST_F(CustomEq, typed_frequencies_with_and_without_the_thousands_letter) {
  profile().currOutChannel = 2;
  for (int i = 0; i < CCustomEqWnd::kBands; ++i) Band(profile(), i, 2) = Band(profile(), i, 0);
  Run(ui::ShowCustomEqDialog, [](User& u) {
    u.Type("eq_freq_0", "1k5");
    Leave(u, "eq_freq_0");
    EXPECT_EQ(u.Text("eq_freq_0"), "1500");
    u.Type("eq_freq_1", "K5");  // reads as 0: the stored frequency returns
    Leave(u, "eq_freq_1");
    EXPECT_EQ(u.Text("eq_freq_1"), "2100");
    u.Type("eq_freq_2", "2K");
    Leave(u, "eq_freq_2");
  });
  EXPECT_EQ(Bands(), (std::vector<std::string>{"11 1500", "13 2000"}));
  EXPECT_EQ(Band(profile(), 0, 2).freq, 1500);
  EXPECT_EQ(Band(profile(), 1, 2).freq, 2100);
}

TEST_F(CustomEq, gain_is_held_to_the_slider_and_q_stops_one_step_short) {
  Band(profile(), 3).q = 28.851f;
  Run(ui::ShowCustomEqDialog, [](User& u) {
    u.Type("eq_gain_0", "40");
    Leave(u, "eq_gain_0");
    EXPECT_EQ(u.Text("eq_gain_0"), "12.0");
    EXPECT_EQ(u.Position("eq_slider_0"), 120);
    EXPECT_EQ(u.Text("eq_q_3"), "28.851");
    u.Get("eq_q_3").SetFocus();
    u.Key(kit::VK_UP);  // within one step of the maximum: nothing
    EXPECT_EQ(u.Text("eq_q_3"), "28.851");
  });
  EXPECT_EQ(Bands(), (std::vector<std::string>{"11 2000"}));
  EXPECT_FLOAT_EQ(Band(profile(), 0).gain, 12.0f);
  EXPECT_FLOAT_EQ(Band(profile(), 3).q, 28.851f);
}

// Every Q the edit shows is the Q the unit and the Profile hold: an arrow
// step of 0.002 and a typed Q alike, and a typed Q finer than the edit shows
// is taken as shown.
TEST_F(CustomEq, every_q_the_edit_shows_reaches_the_unit) {
  std::vector<std::string> shown;
  std::vector<float> stored;
  Run(ui::ShowCustomEqDialog, [&](User& u) {
    u.Get("eq_q_4").SetFocus();
    auto note = [&] {
      shown.push_back(u.Text("eq_q_4"));
      stored.push_back(Band(profile(), 4).q);
    };
    u.Key(kit::VK_UP);
    note();
    u.Key(kit::VK_UP);
    note();
    u.Key(kit::VK_DOWN);
    note();
    u.Type("eq_q_4", "6.1234");
    Leave(u, "eq_q_4");
    note();
    u.Type("eq_q_4", "6.1231");  // shows as the stored Q: nothing to send
    Leave(u, "eq_q_4");
    note();
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"5.802", "5.804", "5.802", "6.123", "6.123"}));
  EXPECT_EQ(stored, (std::vector<float>{5.802f, 5.804f, 5.802f, 6.123f, 6.123f}));
  // The Q bytes of each EQ write: whole part, then the thousandths.
  std::vector<std::string> q_bytes;
  for (const std::string& w : Writes()) {
    if (w.rfind("1/6:", 0) == 0) q_bytes.push_back(w.substr(23, 8));
  }
  EXPECT_EQ(q_bytes, (std::vector<std::string>{"05 03 22", "05 03 24", "05 03 22", "06 00 7B"}));
}

TEST_F(CustomEq, frequency_steps_are_logarithmic) {
  EXPECT_EQ(StepEqFrequency(20, true), 21);
  EXPECT_EQ(StepEqFrequency(21, true), 22);  // one position rounds to 21 again
  EXPECT_EQ(StepEqFrequency(1000, true), 1026);
  EXPECT_EQ(StepEqFrequency(20000, true), 20000);
  EXPECT_EQ(CustomEqFrequency("19", 700), 700);
  EXPECT_EQ(CustomEqFrequency("99999999999k9", 700), 700);
  Band(profile(), 0).freq = 20;
  Run(ui::ShowCustomEqDialog, [](User& u) {
    u.Get("eq_freq_0").SetFocus();
    u.Key(kit::VK_DOWN);  // at the lowest frequency: nothing
    EXPECT_EQ(u.Text("eq_freq_0"), "20");
    u.Key(kit::VK_UP);
    EXPECT_EQ(u.Text("eq_freq_0"), "21");
  });
  EXPECT_EQ(Bands(), (std::vector<std::string>{"11 21"}));
  model::ModelConfig small = EffectModel();
  small.mENABLE_FREQ_ADJUST_SMALL = true;
  NewManager(small);
  EXPECT_EQ(StepEqFrequency(1000, true), 1001);
  EXPECT_EQ(StepEqFrequency(20, false), 20);
}

TEST_F(CustomEq, enable_button_turns_a_band_off_and_on) {
  Band(profile(), 5).gain = 3.0f;
  Band(profile(), 6).gain = 0.0f;
  Run(ui::ShowCustomEqDialog, [](User& u) {
    EXPECT_TRUE(u.Get<ui::CSButtonUI>("pt_enable_5").IsSelected());
    u.Click("pt_enable_5");
    EXPECT_EQ(u.Text("eq_gain_5"), "0.0");
    EXPECT_FALSE(u.Get<ui::CSButtonUI>("pt_enable_5").IsSelected());
    u.Click("pt_enable_5");
    EXPECT_EQ(u.Text("eq_gain_5"), "3.0");
    u.Click("pt_enable_6");  // enabled with gain 0: nothing
  });
  const std::vector<std::string> writes = Writes();
  ASSERT_EQ(writes.size(), 2u);
  // Off sends gain 0 (the stored gain stays), on sends 3.0 dB.
  EXPECT_EQ(writes[0].substr(0, 17), "1/6: 00 00 00 10 ");
  EXPECT_NE(writes[0], writes[1]);
  EXPECT_FLOAT_EQ(Band(profile(), 5).gain, 3.0f);
  EXPECT_EQ(Band(profile(), 5).enable, 1);
}

// A band switched off shows gain 0.0: passing the focus through its edits
// leaves it off and sends nothing.
TEST_F(CustomEq, tabbing_through_a_band_switched_off_leaves_it_off) {
  Band(profile(), 5).gain = 3.0f;
  Run(ui::ShowCustomEqDialog, [](User& u) {
    u.Click("pt_enable_5");
    u.Get("eq_freq_5").SetFocus();
    for (int k = 0; k < 3; ++k) u.Key(kit::VK_TAB);
    EXPECT_EQ(u.Text("eq_gain_5"), "0.0");
    EXPECT_FALSE(u.Get<ui::CSButtonUI>("pt_enable_5").IsSelected());
  });
  EXPECT_EQ(Writes().size(), 1u);  // the switch itself
  EXPECT_EQ(Band(profile(), 5).enable, 0);
}

TEST_F(CustomEq, resets_and_focus_moves) {
  Run(ui::ShowCustomEqDialog, [](User& u) {
    u.Click("btn_reset_eq");
    EXPECT_EQ(u.Text("eq_freq_0"), "20");
    EXPECT_EQ(u.Text("eq_freq_19"), "1600");
    u.Get("eq_gain_19").SetFocus();
    u.Key(kit::VK_RIGHT);
    EXPECT_EQ(u.Focused(), "eq_freq_0");
    u.Key(kit::VK_LEFT);
    EXPECT_EQ(u.Focused(), "eq_freq_19");
    u.Key(kit::VK_RETURN);
    EXPECT_EQ(u.Focused(), "eq_q_19");
  });
  EXPECT_EQ(Bands().size(), 20u);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"${reset_all_eq_tips}"}));
  EXPECT_EQ(boxes.warnings, (std::vector<std::string>{"${reset_all_eq_tips} ${reset}"}));
  EXPECT_EQ(Band(profile(), 19).freq, 1600);
  EXPECT_FLOAT_EQ(Band(profile(), 19).q, 5.8f);
  boxes.answer = 0;
  Run(ui::ShowCustomEqDialog, [](User& u) { u.Click("btn_reset_custom_eq"); });
  EXPECT_TRUE(Bands().empty());
  boxes.answer = 1;
  Run(ui::ShowCustomEqDialog, [](User& u) { u.Click("btn_reset_custom_eq"); });
  EXPECT_EQ(Bands().size(), 20u);
  EXPECT_EQ(boxes.warnings.back(), "${restore_all_factory_eq_tips} ${restore}");
  EXPECT_EQ(boxes.titles, (std::vector<std::string>(3, "${custom_eq}"))) << "titled by the window";
}

TEST_F(CustomEq, dragging_chart_band_4_sends_device_band_15) {
  for (int i = 0; i < CCustomEqWnd::kBands; ++i) Band(profile(), i).freq = 100 * (i + 1) * (i + 1);
  Run(ui::ShowCustomEqDialog, [](User& u) {
    kit::RecordingCanvas canvas;
    kit::CPaintManagerUI& pm = u.window().pm();
    pm.Paint(canvas, {0, 0, 2000, 2000});
    auto& chart = u.Get<ui::UIEqualizer>("equalizer");
    ASSERT_TRUE(chart.IsLayoutValid());
    const kit::Point start = chart.GetBandPoint(4);
    kit::testing::Press(u.window(), start);
    kit::testing::Move(u.window(), {start.x, start.y - 30});
    kit::testing::Release(u.window(), {start.x, start.y - 30});
    EXPECT_GT(std::stod(u.Text("eq_gain_4")), 1.0);
    EXPECT_EQ(u.Focused(), "eq_gain_4");
  });
  const std::vector<std::string> bands = Bands();
  ASSERT_FALSE(bands.empty());
  for (const std::string& b : bands) EXPECT_EQ(b.substr(0, 3), "15 ");
  EXPECT_GT(Band(profile(), 4).gain, 1.0f);
}

// The chart's curve is the sum of the 20 bands' responses (disabled bands
// at 0 dB), as the band math gives each one.
TEST_F(CustomEq, chart_curve_is_the_sum_of_the_band_responses) {
  for (int i = 0; i < CCustomEqWnd::kBands; ++i) {
    Band(profile(), i) =
        model::EqBand(static_cast<float>(i % 9) * 2.0f - 8.0f, 0.5f + 0.7f * static_cast<float>(i),
                      25 + 900 * i, i != 3, static_cast<std::uint8_t>(i % 4));
  }
  CCustomEqWnd wnd;
  wnd.SetContext({{}, manager.get(), &manager->link(), &profile(), {}});
  ASSERT_TRUE(wnd.Open({}));
  wnd.ComputeCurves(CCustomEqWnd::kCurvePoints);
  const auto freq = wnd.Frequencies();
  const auto mag = wnd.Magnitudes();
  ASSERT_EQ(mag.size(), 512u);
  std::vector<double> sum(512, 0.0), one(512), phase(512);
  for (int i = 0; i < CCustomEqWnd::kBands; ++i) {
    const model::EqBand& b = Band(profile(), i);
    model::EqBandResponse(48000, b.freq, b.enable ? b.gain : 0.0, b.q, freq, one, phase, b.type);
    for (std::size_t k = 0; k < 512; ++k) sum[k] += one[k];
  }
  // Within a thousandth of a dB (the closed form rounds differently near 1 Hz).
  for (std::size_t k = 0; k < 512; ++k) EXPECT_NEAR(mag[k], sum[k], 1e-3) << freq[k] << " Hz";
  wnd.DestroyWindow();
}

// The chart has the main page's labelled axes: frequencies under the plot,
// the dB scale left of it, each text on its own.
TEST_F(CustomEq, the_chart_is_labelled_like_the_main_page) {
  Run(ui::ShowCustomEqDialog, [](User& u) {
    kit::RecordingCanvas canvas;
    kit::CPaintManagerUI& pm = u.window().pm();
    pm.Paint(canvas, {0, 0, 4000, 4000});
    auto& chart = u.Get<ui::UIEqualizer>("equalizer");
    ASSERT_TRUE(chart.IsLayoutValid());
    const kit::Rect plot = chart.GetChartRect();
    const kit::Rect around = chart.GetParent()->GetPos();
    std::vector<std::string> under, left;
    for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawText)) {
      if (!around.Contains({c.rect.left, (c.rect.top + c.rect.bottom) / 2})) continue;
      if (c.rect.top >= plot.bottom) under.push_back(c.text);
      if (c.rect.right <= plot.left) left.push_back(c.text);
    }
    EXPECT_EQ(under, (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k",
                                               "10k", "20k"}));
    EXPECT_EQ(left, (std::vector<std::string>{"+10", "+5", "0 dB", "-5", "-10", "-15"}));
  });
}

// The band numbers stand off the curve: the curve is the sum of the bands,
// so it runs over some points and under others, and each number is drawn
// beside its own point, clear of the curve as drawn and of the other
// numbers, never over a point; a press on a number takes its band.
TEST_F(CustomEq, band_numbers_stand_off_the_curve_and_still_take_their_band) {
  static constexpr float gains[] = {6.0f, -6.0f, 0.0f, 3.0f};
  for (int i = 0; i < CCustomEqWnd::kBands; ++i) {
    Band(profile(), i) =
        model::EqBand(gains[i % 4], 2.0f, 30 * (i + 1) * (i + 1), 1, model::kEqPeaking);
  }
  Run(ui::ShowCustomEqDialog, [](User& u) {
    kit::RecordingCanvas canvas;
    u.window().pm().Paint(canvas, {0, 0, 4000, 4000});
    auto& chart = u.Get<ui::UIEqualizer>("equalizer");
    ASSERT_TRUE(chart.IsLayoutValid());
    const kit::Rect& plot = chart.GetChartRect();
    std::vector<kit::DrawCall> curves;
    for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawBeziers))
      if (!c.points.empty() && plot.Contains(c.points.back())) curves.push_back(c);
    ASSERT_EQ(curves.size(), 1u) << "the sum of the bands";
    std::vector<kit::Rect> numbers;
    for (int i = 0; i < CCustomEqWnd::kBands; ++i) {
      SCOPED_TRACE(i + 1);
      const std::string number = std::to_string(i + 1);
      std::vector<kit::Rect> drawn;
      for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawText))
        if (c.text == number && plot.Contains({c.rect.left, c.rect.top})) drawn.push_back(c.rect);
      ASSERT_EQ(drawn.size(), 1u);
      EXPECT_FALSE(kit::BeziersCross(curves[0], drawn[0])) << "the curve runs through it";
      for (int j = 0; j < CCustomEqWnd::kBands; ++j)
        EXPECT_FALSE(drawn[0].Contains(chart.GetBandPoint(j))) << "over point " << j + 1;
      for (const kit::Rect& other : numbers)
        EXPECT_TRUE(drawn[0].Intersect(other).IsEmpty()) << "over another number";
      numbers.push_back(drawn[0]);
    }
    // A press on band 4's number and a drag up raise band 4.
    const kit::Rect rect = chart.GetBandNumberRect(3);
    const kit::Point on{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    kit::testing::Press(u.window(), on);
    kit::testing::Move(u.window(), {on.x, on.y - 20});
    kit::testing::Release(u.window(), {on.x, on.y - 20});
    EXPECT_EQ(u.Focused(), "eq_gain_3");
    EXPECT_GT(std::stod(u.Text("eq_gain_3")), 3.0);
  });
  EXPECT_GT(Band(profile(), 3).gain, 3.0f);
}

// The band bars fill from 0 dB, as a gain reads: up to a boost, down to a
// cut, nothing at 0 dB.
TEST_F(CustomEq, band_bars_fill_from_zero_db) {
  static constexpr float gains[] = {6.0f, -12.0f, 0.0f};
  for (int i = 0; i < 3; ++i) Band(profile(), i).gain = gains[i];
  Run(ui::ShowCustomEqDialog, [](User& u) {
    u.window().pm().UpdateLayout();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(gains[i]);
      auto& bar = u.Get<kit::CSliderUI>("eq_slider_" + std::to_string(i));
      const kit::Rect pos = bar.GetPos();
      // -18 to +12 dB from the bottom: 0 dB lies 18/30 of the way up.
      const int zero = pos.bottom - pos.Height() * 180 / 300;
      kit::RecordingCanvas canvas;
      bar.DoPaint(canvas, pos);
      std::vector<kit::Rect> fills;
      for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kFillRect))
        if (c.color == bar.GetForeColor()) fills.push_back(c.rect);
      if (gains[i] == 0.0f) {
        EXPECT_TRUE(fills.empty());
        continue;
      }
      ASSERT_EQ(fills.size(), 1u);
      if (gains[i] > 0) {
        EXPECT_EQ(fills[0].bottom, zero);
        EXPECT_LT(fills[0].top, zero);
      } else {
        EXPECT_EQ(fills[0].top, zero);
        EXPECT_GT(fills[0].bottom, zero);
        EXPECT_LT(fills[0].bottom, pos.bottom);
      }
    }
  });
}

}  // namespace
}  // namespace velmox::dialogs::testing
