// The mixer's meters between the unit's replies: the motion itself on a
// given time line, and the real window driven by its frame timer on a
// manual clock, fed with the reply records the device link posts.
#include "dialogs/mixer_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/mixer_wnd.h"
#include "kit/slider.h"
#include "mixer_test_link.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "ui_test_support.h"

namespace velmox::dialogs {
namespace {

using platform::Millis;

platform::TimePoint At(int ms) {
  return platform::TimePoint{} + std::chrono::hours(1) + Millis(ms);
}

TEST(MeterBallistics, rises_at_once_holds_the_peak_and_eases_down_to_the_level) {
  // A meter resting on `from` gets `to` at 0 ms; what it shows at `at`.
  const struct {
    const char* what;
    int from, to, at, shown;
    bool moving;
  } cases[] = {
      {"a louder level shows at once", -80, -20, 0, -20, false},
      {"a quieter level first holds the peak", -20, -80, 100, -20, true},
      // (1 - 0.25)^2 of the way left a quarter into the fall.
      {"then eases down, fast first", -20, -80, 120 + 90, -46, true},
      {"and rests on the level well before the next reply", -20, -80, 480, -80, false},
      {"the same level is no motion", -35, -35, 0, -35, false},
  };
  for (const auto& c : cases) {
    MeterBallistics b;
    b.Place(3, c.from);
    b.SetTarget(3, c.to, At(0));
    b.Step(At(c.at));
    EXPECT_EQ(b.Shown(3), c.shown) << c.what;
    EXPECT_EQ(b.Moving(), c.moving) << c.what;
    EXPECT_EQ(b.Target(3), c.to) << c.what;
  }
}

TEST(MeterBallistics, frames_are_due_only_when_a_meter_shows_another_unit) {
  MeterBallistics b;
  b.Place(0, -20);
  b.SetTarget(0, -80, At(0));
  // Nothing changes during the hold: the first frame is due at its end.
  EXPECT_GT(b.NextFrame(At(0)), MeterBallistics::kHold);
  EXPECT_LE(b.NextFrame(At(0)), MeterBallistics::kHold + Millis(4));
  // Early in the fall every frame shows a change.
  b.Step(At(140));
  EXPECT_EQ(b.NextFrame(At(140)), MeterBallistics::kFrame);
  // Near the level of a short fall a unit takes longer than a frame; the
  // frame then due shows the next unit.
  b.Place(0, -20);
  b.SetTarget(0, -30, At(0));
  b.Step(At(345));
  const int shown = b.Shown(0);
  ASSERT_GT(shown, -30);
  const Millis wait = b.NextFrame(At(345));
  EXPECT_GT(wait, MeterBallistics::kFrame);
  b.Step(At(345) + wait);
  EXPECT_EQ(b.Shown(0), shown - 1);
}

TEST(MeterBallistics, late_or_many_frames_draw_the_same_motion) {
  MeterBallistics frames, once;
  for (MeterBallistics* b : {&frames, &once}) {
    b->Place(MeterBallistics::OutputMeter(5), 0);
    b->SetTarget(MeterBallistics::OutputMeter(5), -100, At(0));
  }
  for (int t = 16; t <= 400; t += 16) frames.Step(At(t));
  once.Step(At(400));
  EXPECT_NEAR(frames.Shown(MeterBallistics::OutputMeter(5)),
              once.Shown(MeterBallistics::OutputMeter(5)), 1);
}

TEST(MeterBallistics, a_new_level_during_a_fall_takes_over_from_where_the_meter_is) {
  MeterBallistics b;
  b.Place(0, -10);
  b.SetTarget(0, -90, At(0));
  b.Step(At(300));
  const int midway = b.Shown(0);
  ASSERT_LT(midway, -10);
  ASSERT_GT(midway, -90);
  // Quieter still: the fall goes on without a new hold.
  b.SetTarget(0, -95, At(300));
  b.Step(At(316));
  EXPECT_LT(b.Shown(0), midway);
  // Louder than shown: shown at once, and the meter is still.
  b.SetTarget(0, -20, At(316));
  EXPECT_EQ(b.Shown(0), -20);
  EXPECT_FALSE(b.Moving());
  // Stop leaves every meter at rest where it is.
  b.SetTarget(0, -60, At(400));
  b.Step(At(600));
  const int shown = b.Shown(0);
  b.Stop();
  EXPECT_FALSE(b.Moving());
  EXPECT_FALSE(b.Step(At(2000)));
  EXPECT_EQ(b.Shown(0), shown);
}

// The real window on the compiled-in model (high level, 6 x 8) with a
// recording link, its timers on a manual clock.
class MixerMeters : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::UseProgramSkin();
    w_.SetProfile(&profile_);
    w_.SetSource(model::kSourceHi);
    w_.SetLink(&link_);
    ASSERT_TRUE(w_.Open({}));
    Pump();
  }
  void TearDown() override {
    if (platform::IsWindow(w_.GetHWND())) w_.DestroyWindow();
    Pump();
  }
  static void Pump() { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); }
  void Reply(bool input, int channel, float level) {
    device::DspLevelRecord r;
    r.first = channel;
    r.last = channel;
    r.levels[static_cast<std::size_t>(channel)] = level;
    ASSERT_TRUE(platform::PostMessage(w_.GetHWND(), device::WM_READ_DSP_VALUE,
                                      input ? device::DSP_INPUT_NOISE : device::DSP_OUTPUT_METER, 0,
                                      platform::MakeRecord(r)));
    Pump();
  }
  int Meter(const char* name) {
    auto* m = dynamic_cast<kit::CProgressUI*>(w_.GetPaintManager().FindControl(name));
    return m ? m->GetValue() : 999;
  }
  // The frame timer was armed; stopping it here says whether it was.
  bool FrameTimerArmed() { return platform::KillTimer(w_.GetHWND(), kMixerFrameTimer); }

  platform::ManualClock clock_{false};
  platform::ScopedClockOverride use_{clock_};
  model::Profile profile_;
  RecordingLink link_;
  CMixerWnd w_;
};

TEST_F(MixerMeters, a_quieter_reply_falls_in_small_steps_on_the_frame_timer_and_then_stops) {
  Reply(true, 3, -10.6f);
  EXPECT_EQ(Meter("mixer_noise_prg_3"), -10);  // louder: at once
  EXPECT_FALSE(w_.meters().Moving());
  Reply(true, 3, -70.0f);
  EXPECT_EQ(Meter("mixer_noise_prg_3"), -10);
  std::vector<int> shown;
  for (int t = 16; t <= 1000; t += 16) {
    clock_.Advance(Millis(16));
    Pump();
    shown.push_back(Meter("mixer_noise_prg_3"));
  }
  // The peak holds for its first frames, then the meter falls in steps of
  // at most a quarter of the way (30 frames a second, eased), never rising,
  // and rests on the level within the second.
  EXPECT_EQ(shown[0], -10);
  EXPECT_EQ(shown[6], -10);
  int steps = 0;
  for (std::size_t k = 1; k < shown.size(); ++k) {
    EXPECT_LE(shown[k], shown[k - 1]) << k;
    EXPECT_LE(shown[k - 1] - shown[k], 15) << k;
    if (shown[k] != shown[k - 1]) ++steps;
  }
  EXPECT_GE(steps, 6);
  EXPECT_EQ(shown.back(), -70);
  EXPECT_FALSE(w_.meters().Moving());
  EXPECT_FALSE(FrameTimerArmed());
  // The motion sends nothing (the status timer's reads aside).
  for (const std::string& call : link_.Take())
    EXPECT_NE(call.find("distort"), std::string::npos) << call;
}

TEST_F(MixerMeters, output_levels_rise_at_once_and_values_out_of_range_are_ignored) {
  Reply(false, 2, -30.2f);
  EXPECT_EQ(Meter("out_noise_prg_2"), -30);
  Reply(false, 2, 5.0f);  // above the meter's range
  Reply(true, 1, -250.0f);
  EXPECT_EQ(Meter("out_noise_prg_2"), -30);
  EXPECT_FALSE(w_.meters().Moving());
  EXPECT_FALSE(FrameTimerArmed());
}

TEST_F(MixerMeters, closing_mid_fall_stops_the_frame_timer) {
  Reply(false, 0, -5.0f);
  Reply(false, 0, -95.0f);
  clock_.Advance(Millis(200));
  Pump();
  ASSERT_TRUE(w_.meters().Moving());
  const platform::HWND hwnd = w_.GetHWND();
  w_.DestroyWindow();
  Pump();
  EXPECT_FALSE(w_.meters().Moving());
  EXPECT_FALSE(platform::KillTimer(hwnd, kMixerFrameTimer));
  clock_.Advance(Millis(100));
  Pump();
}

}  // namespace
}  // namespace velmox::dialogs
