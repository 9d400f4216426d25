// A report from the unit that arrives while a throttle of the main page
// holds a write of that same value for its tick: the unit sent it before
// the write, which reaches the unit after it, so the page keeps the value
// the user set and the tick sends it. A report of a neighbouring value (the
// next channel, the next band) is no write's and is taken.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "tests/control/edit_fixture.h"

namespace velmox::control::testing {
namespace {

using platform::MakeRecord;
using Lines = std::vector<std::string>;

class HeldWritesTest : public EditTest {
 protected:
  // The unit's report, as the main window hands it to the controller.
  void Report(platform::WPARAM code, platform::LPARAM value,
              std::unique_ptr<platform::MessageRecord> record = nullptr) {
    platform::Message m{{}, device::WM_READ_DSP_VALUE, code, value, std::move(record)};
    manager->HandleSessionMessage(m);
  }
  void TrimReport(int ch, float db) {
    Report(device::DSP_TRIM_CH, 0, MakeRecord(device::DspChannelFloatRecord{0, ch, db}));
  }
  void DelayReport(int ch, float ms) {
    Report(device::DSP_DELAY_CH, 0, MakeRecord(device::DspChannelFloatRecord{0, ch, ms}));
  }
  void BandReport(int ch, int band, int freq, float gain) {
    Report(device::DSP_EQ_CH, 0,
           MakeRecord(device::DspEqBandRecord{0, ch, band, freq, 2.0f, gain, model::kEqPeaking}));
  }
  model::EqBand& Band(int ch, int band) { return profile().GetChannelEqBands(ch)[band]; }
};

// The main volume dragged: 40 goes out at once, 41 waits for the tick; the
// knob's report of 15 comes meanwhile.
TEST_F(HeldWritesTest, the_main_volume_held_for_its_tick_outlasts_the_knobs_report) {
  controls.AddSlider("slider_main_volume", 0, 66);
  controls.Add("edit_main_volume");
  NewManager();
  timers.Advance(1000);
  Drag("slider_main_volume", 40, true);
  manager->SetMainVolumeSlider();
  timers.Advance(20);
  Drag("slider_main_volume", 41, true);
  manager->SetMainVolumeSlider();
  ASSERT_TRUE(manager->edit_state().main_volume.pending());
  Report(device::DSP_VOLUME, 15 - 60);  // the unit's level: 60 below the page's
  EXPECT_EQ(profile().mainVolume, 41);
  EXPECT_EQ(controls["slider_main_volume"].slider.value, 41);
  timers.Advance(300);
  EXPECT_EQ(device.Only("MainVolume"), (Lines{"MainVolume 26", "MainVolume 25"}));
  // The link idle, nothing held: the next report is the unit's.
  Report(device::DSP_VOLUME, 15 - 60);
  EXPECT_EQ(profile().mainVolume, 15);
}

TEST_F(HeldWritesTest, a_channels_level_held_for_its_tick_outlasts_a_report_of_it) {
  AddPage();
  NewManager();
  manager->SetCurChannelChange(1);
  timers.Advance(1000);
  Drag("slider_ch_volume_1", -20, true);
  manager->SetChVolumeSlider(1, true, false, false);
  timers.Advance(50);
  Drag("slider_ch_volume_1", -40, true);
  manager->SetChVolumeSlider(1, true, false, false);  // held
  device.lines.clear();
  TrimReport(1, -12.0f);
  EXPECT_FLOAT_EQ(profile().outChannels[1].gain, -4.0f);
  TrimReport(2, -12.0f);
  EXPECT_FLOAT_EQ(profile().outChannels[2].gain, -12.0f) << "another channel's level is taken";
  device.lines.clear();
  timers.Advance(200);
  EXPECT_EQ(device.Only("Trim"), (Lines{"Trim 1-1 [4]"}));
}

TEST_F(HeldWritesTest, a_channels_delay_held_for_its_tick_outlasts_a_report_of_it) {
  AddPage();
  controls.Add("comb_ch_unit").combo = 0;
  for (int i = 0; i < 8; ++i) {
    controls.AddSlider("slider_ch_delay_" + std::to_string(i), 0, 15000);
    controls.Add("edit_ch_delay_" + std::to_string(i));
  }
  NewManager();
  manager->SetCurChannelChange(0);
  timers.Advance(1000);
  Drag("slider_ch_delay_0", 1000, true);
  manager->SetChDelaySlider(0);  // sent at once
  timers.Advance(20);
  Drag("slider_ch_delay_0", 2000, true);
  manager->SetChDelaySlider(0);  // held
  DelayReport(0, 7.0f);
  EXPECT_FLOAT_EQ(profile().outChannels[0].delay, 2.0f);
  DelayReport(3, 7.0f);
  EXPECT_FLOAT_EQ(profile().outChannels[3].delay, 7.0f) << "another channel's delay is taken";
  device.lines.clear();
  timers.Advance(200);
  EXPECT_EQ(device.Only("Delay"), (Lines{"Delay 0 2.000"}));
}

TEST_F(HeldWritesTest, a_band_dragged_on_the_chart_and_held_outlasts_a_report_of_it) {
  AddPage();
  NewManager();
  for (auto& c : profile().outChannels) c.bypass = 0;
  manager->SetCurChannelChange(0);
  timers.Advance(1000);
  chart.dragged[2] = model::EqBand(4.0f, 2.0f, 600, 1, model::kEqPeaking);
  manager->EqualizerCallback(2, 0, false);  // sent at once
  timers.Advance(20);
  chart.dragged[2] = model::EqBand(5.0f, 2.0f, 700, 1, model::kEqPeaking);
  manager->EqualizerCallback(2, 0, false);  // held
  ASSERT_TRUE(manager->edit_state().eq_callback.pending());
  BandReport(0, 2, 3000, -8.0f);
  EXPECT_EQ(Band(0, 2).freq, 700);
  EXPECT_FLOAT_EQ(Band(0, 2).gain, 5.0f);
  BandReport(0, 3, 3000, -8.0f);
  EXPECT_EQ(Band(0, 3).freq, 3000) << "another band is taken";
  device.lines.clear();
  timers.Advance(600);
  ASSERT_FALSE(device.Only("EQ 0 b2").empty());
  EXPECT_EQ(device.Only("EQ 0 b2").back(), "EQ 0 b2 700Hz q2.00 g5.0 t0");
}

TEST_F(HeldWritesTest, a_band_moved_by_its_slider_and_held_outlasts_a_report_of_it) {
  AddPage();
  NewManager();
  for (auto& c : profile().outChannels) c.bypass = 0;
  manager->SetCurChannelChange(2);
  controls["eq_freq_1"].text = "1000";
  controls["eq_q_1"].text = "2.000";
  timers.Advance(1000);
  Drag("eq_slider_1", 10, true);
  manager->SetChEqSlider(1);  // sent at once
  timers.Advance(50);
  Drag("eq_slider_1", 20, true);
  manager->SetChEqSlider(1);  // held
  ASSERT_TRUE(manager->edit_state().eq_pending);
  BandReport(2, 1, 4000, -6.0f);
  EXPECT_FLOAT_EQ(Band(2, 1).gain, 2.0f);
  EXPECT_EQ(Band(2, 1).freq, 1000);
  BandReport(3, 1, 4000, -6.0f);
  EXPECT_EQ(Band(3, 1).freq, 4000) << "the band of another channel is taken";
  device.lines.clear();
  manager->SetCurChannelChange(3);  // hands the held band to the unit first
  ASSERT_FALSE(device.Only("EQ 2 b1").empty());
  EXPECT_EQ(device.Only("EQ 2 b1").back(), "EQ 2 b1 1000Hz q2.00 g2.0 t0");
}

}  // namespace
}  // namespace velmox::control::testing
