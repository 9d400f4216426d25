// EQ chart drags, the EQ view (curves, band rows) and the bypass, reset and
// mode buttons of the current channel.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/control/edit_fixture.h"

namespace velmox::control::testing {
namespace {

using Lines = std::vector<std::string>;

// Plays the user on the EQ page of one channel and compares what ends up in three places: the
// lines recorded by the device, the state of the chart and controls, and the stored profile. A
// drag is put on the chart first and then reported through EqualizerCallback, while the buttons
// and refreshes are direct calls on the manager. Time moves only when a test advances the timers,
// so sends can be counted exactly. Start comes before any profile edit, because it builds the
// manager and clears the bypass bytes; a special model is chosen even earlier.
class EqViewTest : public EditTest {
 protected:
  void Start(int ch = 0) {
    AddPage();
    // The button is selected before the manager is built, so tests begin in the mode where
    // frequency and Q can be edited.
    controls.Add("btn_arg_eq").selected = true;
    NewManager();
    // A channel left bypassed would make a drag send extra lines: the other gains zeroed first and
    // the bypass lifted last.
    for (auto& c : profile().outChannels) c.bypass = 0;
    manager->SetCurChannelChange(ch);
    // Cleared last, so that nothing sent while the channel was being selected counts in a test.
    device.lines.clear();
  }
  // Returns a reference into the stored profile. Writing through it sends nothing and redraws
  // nothing, so a test that looks at the rows or the chart has to refresh them first.
  model::EqBand& Band(int ch, int band) { return profile().GetChannelEqBands(ch)[band]; }
  // The chart reports band `band` moved to `gain` at `freq`.
  void DragBand(int band, int freq, float gain, bool release) {
    // The new values go to the chart and not to the profile; the manager has to fetch them during
    // the callback. Q 2.0 and the peaking type are fixed here, which is why the expected lines
    // carry q2.00 and t0.
    chart.dragged[band] = model::EqBand(gain, 2.0f, freq, 1, model::kEqPeaking);
    // The middle argument tells what was dragged: 0 a band, 1 the high-pass corner, 2 the low-pass
    // corner.
    manager->EqualizerCallback(band, 0, release);
  }
};

// ---- chart drags -----------------------------------------------------------------

TEST_F(EqViewTest, click_on_a_band_without_moving_sends_only_on_release) {
  Start();
  // The stored band equals the one the drag reports, so the callback without release finds no
  // change to send.
  Band(0, 2) = model::EqBand(3.0f, 2.0f, 500, 1, model::kEqPeaking);
  // Lets the send interval run out first. The silence that follows then comes from the unchanged
  // band and not from the throttle.
  timers.Advance(1000);
  DragBand(2, 500, 3.0f, false);
  EXPECT_TRUE(device.lines.empty());
  DragBand(2, 500, 3.0f, true);
  EXPECT_EQ(device.lines, (Lines{"EQ 0 b2 500Hz q2.00 g3.0 t0"}));
}

TEST_F(EqViewTest, drag_sends_every_500_ms_then_on_the_timer_and_release) {
  Start();
  timers.Advance(1000);
  // The moves fall at 0, 20, ... 980 ms, so the 500 ms interval opens once more among them, at
  // step 26. The last move has gain 50 * 0.1 = 5.0 and is still unsent when the loop ends.
  for (int step = 1; step <= 50; ++step) {  // 1 s of moves, one every 20 ms
    DragBand(1, 1000, step * 0.1f, false);
    timers.Advance(20);
  }
  EXPECT_EQ(device.Only("EQ").size(), 2u);  // at once, then after 500 ms
  timers.Advance(500);                      // the pending last move goes on the tick
  EXPECT_EQ(device.Only("EQ").size(), 3u);
  EXPECT_EQ(device.Only("EQ").back(), "EQ 0 b1 1000Hz q2.00 g5.0 t0");
  DragBand(1, 1000, 5.0f, true);
  // The release sends even though the tick has just sent the same 5.0, so the unit's final value
  // never depends on the throttle.
  EXPECT_EQ(device.Only("EQ").size(), 4u);
  EXPECT_FLOAT_EQ(Band(0, 1).gain, 5.0f);
}

TEST_F(EqViewTest, drag_on_a_bypassed_channel_zeroes_the_other_gains_first) {
  Start();
  profile().outChannels[0].bypass = 1;
  // Band 4 is the one other band with a gain, so exactly one zeroing line is expected ahead of the
  // dragged band.
  Band(0, 4).gain = -3.0f;
  DragBand(1, 1000, 2.0f, true);
  ASSERT_EQ(device.lines.size(), 3u);
  EXPECT_EQ(device.lines[0].rfind("EQ 0 b4", 0), 0u);
  EXPECT_EQ(device.lines[1], "EQ 0 b1 1000Hz q2.00 g2.0 t0");
  // The bypass is lifted last. Lifted first, it would bring the old -3.0 of band 4 back into play
  // before its zero arrives.
  EXPECT_EQ(device.lines[2], "Bypass 0 0");
  EXPECT_FLOAT_EQ(Band(0, 4).gain, 0.0f);
}

// A delta drag on linked channels leaves them in range, so the Profile keeps
// what the unit receives.
TEST_F(EqViewTest, delta_drag_result_of_a_linked_channel_is_stored_as_sent) {
  Start(0);
  profile().linkGroup[0] = profile().linkGroup[1] = 1;
  Band(0, 1) = model::EqBand(0.0f, 2.0f, 1000, 1, model::kEqPeaking);
  Band(1, 1) = model::EqBand(10.0f, 2.0f, 1000, 1, model::kEqPeaking);
  DragBand(1, 1000, 6.0f, true);
  // Channel 0 moves from 0 to 6, and the linked channel gets the same step: 10 + 6 = 16, limited
  // to 12. The line below must show 12 as well, or profile and unit would drift apart.
  EXPECT_FLOAT_EQ(Band(1, 1).gain, 12.0f);
  EXPECT_EQ(device.Only("EQ 1"), (Lines{"EQ 1 b1 1000Hz q2.00 g12.0 t0"}));
}

TEST_F(EqViewTest, drag_to_flat_bypasses_on_release_only) {
  Start();
  Band(0, 1).gain = 2.0f;
  timers.Advance(1000);
  DragBand(1, 1000, 1.0f, false);  // sent at once
  timers.Advance(10);
  DragBand(1, 1000, 0.0f, false);  // throttled
  // All gains are 0 by now, but the drag may still go on, so the flat state does not yet count as
  // a bypass.
  EXPECT_EQ(profile().outChannels[0].bypass, 0);
  DragBand(1, 1000, 0.0f, true);
  EXPECT_EQ(profile().outChannels[0].bypass, 1);
  EXPECT_EQ(device.Only("Bypass"), (Lines{"Bypass 0 1"}));
  EXPECT_EQ(controls["btn_bypass"].text, "${restore_eq}");
}

TEST_F(EqViewTest, timer_sends_the_band_on_the_channel_it_was_dragged_on) {
  Start(2);
  timers.Advance(1000);
  DragBand(1, 1000, 1.0f, false);
  timers.Advance(10);
  DragBand(1, 1000, 2.0f, false);
  // The channel changes while a move is still waiting. The move has to keep its own channel:
  // looked up at the tick, the current channel would put the gain on band 1 of channel 5.
  manager->SetCurChannelChange(5);
  device.lines.clear();
  timers.Advance(500);
  EXPECT_EQ(device.lines, (Lines{"EQ 2 b1 1000Hz q2.00 g2.0 t0"}));
}

TEST_F(EqViewTest, corner_drag_moves_the_group_and_the_partner) {
  Start(0);
  // Entry 0 bridges channels 0 and 1, as entry 1 bridges 2 and 3. Channel 1 is in no link group,
  // so it can only be reached as the partner.
  profile().bridgeOutputs[0] = 1;
  profile().linkGroup[0] = profile().linkGroup[4] = 2;
  // Equal corners and slopes on the three channels make their expected lines differ in the channel
  // number alone.
  for (int ch : {0, 1, 4})
    profile().outChannels[ch].crossover = model::Crossover(20, 1, 2, 20000, 1, 2);
  chart.high_pass_drag = 120;
  timers.Advance(1000);
  manager->EqualizerCallback(0, 1, true);
  // The comparison covers order and repeats: channel 0 twice, then the linked channel 4, then the
  // bridge partner 1.
  EXPECT_EQ(device.lines, (Lines{"Filter 0 hp 120Hz s2 t1", "Filter 0 hp 120Hz s2 t1",
                                 "Filter 4 hp 120Hz s2 t1", "Filter 1 hp 120Hz s2 t1"}));
  // A thin space (U+2009) stands between number and unit; an ordinary space would not match.
  EXPECT_EQ(controls["hp_freq"].text, "120\u2009Hz");
  EXPECT_EQ(profile().outChannels[4].crossover.GetHpFreq(), 120);
}

TEST_F(EqViewTest, corner_drag_inside_the_interval_waits_for_the_release) {
  Start(0);
  chart.low_pass_drag = 9000;
  timers.Advance(1000);
  manager->EqualizerCallback(0, 2, false);
  timers.Advance(100);
  chart.low_pass_drag = 8000;
  manager->EqualizerCallback(0, 2, false);
  EXPECT_EQ(device.Only("Filter").size(), 1u);
  // The profile takes each move at once and only the sending is held back, so here it is ahead of
  // the unit until the release.
  EXPECT_EQ(profile().outChannels[0].crossover.GetLpFreq(), 8000);
  // Unlike a band drag, a held corner move starts no timer. Without the release the unit would
  // stay at 9000 Hz.
  timers.Advance(1000);  // nothing was scheduled
  EXPECT_EQ(device.Only("Filter").size(), 1u);
  manager->EqualizerCallback(0, 2, true);
  EXPECT_EQ(device.Only("Filter").back().find("8000Hz") != std::string::npos, true);
}

TEST_F(EqViewTest, high_pass_corner_of_the_locked_channels_of_model_47_stays) {
  UseModel([](model::ModelConfig& m) { m.mSwModelID = 47; });
  Start(0);
  profile().linkGroup[0] = profile().linkGroup[1] = 1;
  chart.high_pass_drag = 300;
  const int before = profile().outChannels[0].crossover.GetHpFreq();
  manager->EqualizerCallback(0, 1, true);
  // The link still passes the new corner on, although the dragged channel 0 itself refuses it.
  EXPECT_EQ(profile().outChannels[1].crossover.GetHpFreq(), 300);
  EXPECT_EQ(profile().outChannels[0].crossover.GetHpFreq(), before);
}

// ---- view ------------------------------------------------------------------------

TEST_F(EqViewTest, bypassed_channel_is_drawn_flat_and_its_points_at_zero) {
  Start(1);
  Band(1, 3) = model::EqBand(9.0f, 2.0f, 1000, 1, model::kEqPeaking);
  // Slope 0 on both sides takes the crossover out of the curve, so its peak is the gain of the
  // band alone.
  profile().outChannels[1].crossover = model::Crossover(20, 1, 0, 20000, 1, 0);
  manager->UpdateEqualizer(-1);
  const auto peak = [&] {
    double m = -1e9;
    for (int i = 0; i < model::kCurvePoints; ++i) m = std::max(m, chart.Mag(1, i));
    return m;
  };
  // The curve is computed at a fixed set of points that need not hit 1000 Hz exactly, hence the
  // wide tolerance. The flat curve below can be held to 1e-6.
  EXPECT_NEAR(peak(), 9.0, 0.5);
  profile().outChannels[1].bypass = 1;
  manager->UpdateEqualizer(-1);
  EXPECT_NEAR(peak(), 0.0, 1e-6);
  EXPECT_FLOAT_EQ(chart.bands[3].gain, 0.0f);
  manager->UpdateEqualizer(-1, true);  // after a read: the stored gains
  EXPECT_NEAR(peak(), 9.0, 0.5);
}

TEST_F(EqViewTest, disabled_band_adds_nothing_and_shows_zero) {
  Start(0);
  Band(0, 2) = model::EqBand(6.0f, 2.0f, 1000, 0, model::kEqPeaking);
  manager->UpdateEqualizer(-1);
  EXPECT_FLOAT_EQ(chart.bands[2].gain, 0.0f);
  double peak = -1e9;
  for (int i = 0; i < model::kCurvePoints; ++i) peak = std::max(peak, chart.Mag(0, i));
  // The crossover is not flattened here, so only an upper bound is checked; with the band counted,
  // the peak would be near 6.
  EXPECT_LT(peak, 0.5);
}

TEST_F(EqViewTest, hidden_channel_curve_is_still_computed) {
  Start(0);
  Band(3, 0) = model::EqBand(6.0f, 2.0f, 1000, 1, model::kEqPeaking);
  for (auto& x : profile().outChannels) x.crossover = model::Crossover(20, 1, 0, 20000, 1, 0);
  // The show button is cleared before the refresh, which copies its state into showOutChEqualizer.
  // The curve must be computed all the same.
  controls.Add("ch_show_3").selected = false;
  manager->RefreshChCurve(3);
  EXPECT_EQ(profile().showOutChEqualizer[3], 0);
  double peak = -1e9;
  for (int i = 0; i < model::kCurvePoints; ++i) peak = std::max(peak, chart.Mag(3, i));
  EXPECT_NEAR(peak, 6.0, 0.5);
}

TEST_F(EqViewTest, band_rows_follow_the_band_type_and_count) {
  // With 3 bands, rows 0 to 2 are live and row 4 lies past the end.
  UseModel([](model::ModelConfig& m) { m.mOUT_CH_EQ_BANDS[0] = 3; });
  Start(0);
  controls.Add("eq_container_1");
  Band(0, 1) = model::EqBand(4.5f, 5.8f, 200, 1, model::kEqLowShelf);
  manager->RefreshChEqControls(0, false);
  EXPECT_EQ(controls["eq_gain_1"].text, "4.5");
  // The slider counts tenths of a dB: -60 is -6.0, and the gain of 4.5 sits at 45.
  EXPECT_EQ(controls["eq_slider_1"].slider.min, -60);
  EXPECT_EQ(controls["eq_slider_1"].slider.value, 45);
  EXPECT_FALSE(controls["eq_q_1"].enabled);
  EXPECT_EQ(controls["eq_container_1"].color, 0xFF00AEAEu);
  EXPECT_FALSE(controls["eq_gain_4"].enabled);  // past the band count
  EXPECT_EQ(controls["eq_gain_4"].text, "0.0");
  EXPECT_FALSE(controls["pt_enable_4"].selected);
}

TEST_F(EqViewTest, refreshes_after_a_read_coalesce_into_one) {
  Start(0);
  const int before = chart.curve_pushes;
  manager->ScheduleEqReadUiRefresh();
  timers.Advance(100);
  manager->ScheduleEqReadUiRefresh();
  timers.Advance(100);
  manager->ScheduleEqReadUiRefresh();
  // Each request restarts a wait of 300 ms. The last one came at 200 ms, so nothing may happen up
  // to 499 ms and the refresh is due at 500.
  timers.Advance(299);
  EXPECT_EQ(chart.curve_pushes, before);
  timers.Advance(1);
  EXPECT_EQ(chart.curve_pushes, before + 1);
  // Shows that the two earlier requests left no timer of their own behind.
  timers.Advance(1000);
  EXPECT_EQ(chart.curve_pushes, before + 1);
}

// A bypassed channel read from the unit shows as a bypass made on the page
// does: gains at 0, the point at 0 dB, the restore text, and the stored gains
// kept for the restore.
TEST_F(EqViewTest, refresh_after_a_read_shows_a_bypassed_channel_as_an_edit_does) {
  Start(0);
  profile().outChannels[0].bypass = 1;
  Band(0, 2).gain = 5.0f;
  manager->RefreshEqUiAfterDeviceRead();
  EXPECT_EQ(controls["eq_gain_2"].text, "0.0");
  EXPECT_FLOAT_EQ(chart.bands[2].gain, 0.0f);
  EXPECT_EQ(controls["btn_bypass"].text, "${restore_eq}");
  EXPECT_FLOAT_EQ(Band(0, 2).gain, 5.0f);
}

// ---- bypass, reset, mode ----------------------------------------------------------

TEST_F(EqViewTest, bypass_without_any_gain_asks_nothing_and_sends_active) {
  Start(0);
  manager->SetOutputBypass();
  EXPECT_TRUE(controls.asked.empty());
  // With no gain there is nothing to silence, so the press does not toggle: the channel stays
  // active and that state is sent.
  EXPECT_EQ(device.lines, (Lines{"Bypass 0 0"}));
}

TEST_F(EqViewTest, bypass_reaches_the_group_and_the_partner) {
  Start(0);
  profile().bridgeOutputs[0] = 1;
  profile().linkGroup[0] = profile().linkGroup[2] = 3;
  Band(0, 1).gain = 3.0f;
  // Band wrote only the profile, so the rows are brought up to date before the button is pressed.
  manager->RefreshChEqControls(0, false);
  manager->SetOutputBypass();
  EXPECT_EQ(controls.asked, (Lines{"${bypass_all_eq_tips}"}));
  EXPECT_EQ(device.lines, (Lines{"Bypass 0 1", "Bypass 2 1", "Bypass 1 1"}));
  EXPECT_EQ(controls["eq_gain_1"].text, "0.0");  // shown flat
  EXPECT_FLOAT_EQ(Band(0, 1).gain, 3.0f);        // stored gain kept
  manager->SetOutputBypass();                    // restore
  EXPECT_EQ(controls.asked.back(), "${restore_all_eq_tips}");
  EXPECT_EQ(controls["eq_gain_1"].text, "3.0");
  EXPECT_EQ(profile().outChannels[2].bypass, 0);
}

TEST_F(EqViewTest, declined_prompts_change_nothing) {
  Start(0);
  Band(0, 1).gain = 3.0f;
  manager->RefreshChEqControls(0, false);
  // Every question is now answered with no. Each of the three presses below would otherwise change
  // something.
  controls.confirm = false;
  manager->SetOutputBypass();
  manager->SetOutputEqReset();
  manager->ToggleEqMode();
  EXPECT_TRUE(device.lines.empty());
  EXPECT_FLOAT_EQ(Band(0, 1).gain, 3.0f);
  EXPECT_TRUE(controls["btn_arg_eq"].selected);
}

// Each question of the EQ buttons names its act on its accept button (never
// a plain OK), in both directions of the bypass and of the mode.
TEST_F(EqViewTest, each_eq_question_names_its_act) {
  Start(0);
  Band(0, 1).gain = 3.0f;
  manager->RefreshChEqControls(0, false);
  // The order of the cases matters, since they share one manager: the second press of a pair
  // undoes the first. The reset comes last because it zeroes the gain, and without a gain the
  // bypass asks nothing.
  const struct {
    void (EqualizerManager::*press)();
    const char* asked;
    const char* act;
  } cases[] = {
      {&EqualizerManager::SetOutputBypass, "${bypass_all_eq_tips}", "${bypass}"},
      {&EqualizerManager::SetOutputBypass, "${restore_all_eq_tips}", "${restore}"},
      {&EqualizerManager::ToggleEqMode, "${geq_mode_tips}", "${switch}"},
      {&EqualizerManager::ToggleEqMode, "${peq_mode_tips}", "${switch}"},
      {&EqualizerManager::SetOutputEqReset, "${reset_all_eq_tips}", "${reset}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    controls.asked.clear();
    controls.acts.clear();
    (manager.get()->*c.press)();
    EXPECT_EQ(controls.asked, (Lines{c.asked}));
    EXPECT_EQ(controls.acts, (Lines{c.act}));
  }
}

TEST_F(EqViewTest, reset_with_a_partner_is_one_reset_of_two_channels) {
  Start(2);
  profile().bridgeOutputs[1] = 1;
  profile().outChannels[2].bypass = 1;
  Band(2, 1).gain = 3.0f;
  Band(3, 1).gain = 4.0f;
  manager->SetOutputEqReset();
  EXPECT_EQ(device.lines, (Lines{"Reset [2,3]"}));
  EXPECT_FLOAT_EQ(Band(2, 1).gain, 0.0f);
  EXPECT_FLOAT_EQ(Band(3, 1).gain, 0.0f);
  EXPECT_EQ(profile().outChannels[2].bypass, 1);  // the byte stays
  // The bypass byte is still 1, yet the button offers a bypass again: once the gains are all 0
  // there is nothing to restore.
  EXPECT_EQ(controls["btn_bypass"].text, "${bypass_eq}");
}

TEST_F(EqViewTest, graphic_mode_disables_frequency_and_q_and_hides_q_on_the_chart) {
  Start(0);
  manager->ToggleEqMode();
  EXPECT_FALSE(controls["btn_arg_eq"].selected);
  EXPECT_EQ(controls["btn_arg_eq"].text, "${geq_mode}");
  EXPECT_FALSE(controls["eq_freq_0"].enabled);
  EXPECT_FALSE(controls["eq_q_0"].enabled);
  EXPECT_FALSE(chart.show_q);
  manager->ToggleEqMode();
  EXPECT_TRUE(controls["eq_freq_0"].enabled);
  EXPECT_TRUE(chart.show_q);
  // The mode affects only the page; switching there and back sends nothing to the unit.
  EXPECT_TRUE(device.lines.empty());
}

}  // namespace
}  // namespace velmox::control::testing
