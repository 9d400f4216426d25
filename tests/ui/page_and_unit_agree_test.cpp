// The main page and the unit agree on every value the unit reports on its
// own (the volume knob, the source switched on the unit, channel levels set
// on the unit), whatever order
// the page's writes and the unit's reports cross in: the write that reaches
// the unit last is what it holds, and what the page shows once the link is
// idle. A report the unit sent before it took a write of the page's own
// (the write out and unacknowledged, queued, written after the report
// arrived, or held for its throttle's tick) never undoes that write; one it
// sent after does. Then seeded random walks of writes and reports in random
// order and timing, through the emulator's timing and fault options: of the
// main volume and the source, and of channel levels, where a report of one
// channel's level (or of all channels') crosses writes of other channels.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "emulator/dsp_state.h"
#include "emulator/frames.h"
#include "kit/combo.h"
#include "kit/edit.h"
#include "kit/slider.h"
#include "kit_test_support.h"
#include "platform/messages.h"
#include "tests/dialogs/walk.h"
#include "tests/ui/main_wnd_fixture.h"

namespace velmox::ui {
namespace {

using emulator::FaultRule;
using emulator::Frame;

constexpr int kSourceCodeBase = emulator::kSourceCodeBase;
// A report the page only logs ("factory preset mode = n"): sent last, it
// marks that the page has handled every report the unit sent before it.
constexpr std::uint8_t kLoggedOnlyReport = 57;
constexpr std::uint8_t kBarrierMark = 77;
// The knob's level the unit reports is 60 below the level the page shows.
constexpr int kKnobToPage = emulator::kMainVolumeReportOffset;

const char* const kSourceItems[] = {"source_item_opt", "source_item_coax", "source_item_bt",
                                    "source_item_aux", "source_item_low",  "source_item_hi"};

class PageAndUnit : public MainWindow {
 protected:
  kit::CPaintManagerUI& Pm() { return wnd_->GetPaintManager(); }
  kit::CEditUI& VolumeEdit() { return *Pm().FindControlAs<kit::CEditUI>("edit_main_volume"); }
  kit::CSliderUI& VolumeSlider() {
    return *Pm().FindControlAs<kit::CSliderUI>("slider_main_volume");
  }

  int HeldVolume() {
    int held = 0;
    unit_.WithState([&](emulator::AmplifierState& s) {
      held = emulator::kMainVolumeTop - emulator::DspStateView(s).MainVolumeByte();
    });
    return held;
  }
  int HeldSource() {
    int held = 0;
    unit_.WithState([&](emulator::AmplifierState& s) {
      const emulator::ValueKey key{static_cast<std::uint8_t>(emulator::Group::kDsp),
                                   emulator::dsp::kSourceSwitch};
      held = static_cast<int>(s.values.Get(key, s.config.start_source)) - kSourceCodeBase;
    });
    return held;
  }
  int ShownSource() {
    auto* combo = Pm().FindControlAs<kit::CComboUI>("btn_input_source");
    return combo ? combo->GetCurSel() : -1;
  }

  // Empty when the page shows, in the edit and on the slider, the main
  // volume the unit holds and the source it holds.
  std::string Disagreement() {
    CMainWnd& main = *wnd_;
    std::string out;
    const int volume = HeldVolume();
    if (VolumeEdit().GetText() != main.manager().MainVolumeFieldText(volume) ||
        VolumeSlider().GetValue() != volume) {
      out += "the page shows the main volume " + VolumeEdit().GetText() + " (slider " +
             std::to_string(VolumeSlider().GetValue()) + ") where the unit holds " +
             std::to_string(volume) + ". ";
    }
    if (ShownSource() != HeldSource()) {
      out += "the page shows source " + std::to_string(ShownSource()) + " where the unit holds " +
             std::to_string(HeldSource()) + ".";
    }
    return out;
  }

  // Whether a throttle of the page holds a write back for its tick.
  bool Throttled() {
    const control::ChannelEditState& e = wnd_->manager().edit_state();
    return e.main_volume.pending() || e.ch_volume.pending() || e.delay.pending();
  }

  // Until the link is idle: nothing queued or held by a throttle, and every
  // report the unit sent so far handled by the page (a report of no value
  // sent last has reached it).
  void SettleAll() {
    CMainWnd& main = *wnd_;
    for (int round = 0; round < 20; ++round) {
      ASSERT_TRUE(WaitFor([&] { return main.manager().link().IsQueueIdle() && !Throttled(); }));
      ClearDeviceLog();
      unit_.SendReport(Frame{static_cast<std::uint8_t>(emulator::Group::kDsp),
                             kLoggedOnlyReport,
                             static_cast<std::uint8_t>(emulator::Op::kUpdate),
                             {kBarrierMark}});
      const std::string seen = "factory preset mode = " + std::to_string(kBarrierMark);
      ASSERT_TRUE(WaitFor([&] { return DeviceLogHas(seen); })) << "the link never went idle";
      Pump();
      if (main.manager().link().IsQueueIdle() && !Throttled()) return;
    }
    FAIL() << "the link never went idle";
  }

  // The output channels whose level the page shows in an edit of its own.
  static constexpr int kChannels = 8;
  static std::string LevelEditName(int channel) {
    return "edit_ch_volume_" + std::to_string(channel);
  }
  // The level the unit holds for `channel`, in dB (it holds the attenuation).
  int HeldLevel(int channel) {
    double attenuation = 0;
    unit_.WithState([&](emulator::AmplifierState& s) {
      attenuation = emulator::DspStateView(s).Trim(channel);
    });
    return -static_cast<int>(std::lround(attenuation));
  }
  // Empty when every channel's level edit shows the level the unit holds.
  std::string LevelDisagreement() {
    std::string out;
    for (int ch = 0; ch < kChannels; ++ch) {
      auto* edit = Pm().FindControlAs<kit::CEditUI>(LevelEditName(ch));
      if (!edit) continue;
      const std::string text = edit->GetText();
      char* end = nullptr;
      const double shown = std::strtod(text.c_str(), &end);
      const int held = HeldLevel(ch);
      if (end == text.c_str() || std::abs(shown - held) > 0.05) {
        out += LevelEditName(ch) + " shows \"" + text + "\" where the unit holds " +
               std::to_string(held) + " dB. ";
      }
    }
    return out;
  }

  // What the user does on the page.
  void TypeVolume(int level) { TypeAndEnter(*wnd_, "edit_main_volume", std::to_string(level)); }
  void WheelVolume(int notches) {
    kit::testing::Wheel(*wnd_, kit::testing::Centre(VolumeSlider()), notches);
  }
  void PickSource(int source) { wnd_->OnMenuItem(kSourceItems[source], std::to_string(source), 0); }
  void TypeLevel(int channel, int level) {
    TypeAndEnter(*wnd_, LevelEditName(channel), std::to_string(level));
  }

  // What the unit does on its own, and its reports.
  void TurnKnob(int level) { unit_.TurnVolumeKnob(level - kKnobToPage); }
  void SwitchOnUnit(int source) { unit_.SwitchSourceOnUnit(kSourceCodeBase + source); }
  static Frame KnobReport(int level) {
    return Frame{static_cast<std::uint8_t>(emulator::Group::kDsp),
                 emulator::dsp::kVolume,
                 static_cast<std::uint8_t>(emulator::Op::kUpdate),
                 {static_cast<std::uint8_t>(level - kKnobToPage)}};
  }
  static Frame SourceReport(int source) {
    return Frame{static_cast<std::uint8_t>(emulator::Group::kDsp),
                 emulator::dsp::kSourceSwitch,
                 static_cast<std::uint8_t>(emulator::Op::kUpdate),
                 {static_cast<std::uint8_t>(kSourceCodeBase + source)}};
  }
  // The next write of the value (group DSP, `command`) is answered only
  // after `report`: the unit sent the report before it took the write.
  void ReportBeforeTheNextWrite(std::uint8_t command, Frame report) {
    unit_.AddFault(FaultRule{.match = {.group = static_cast<int>(emulator::Group::kDsp),
                                       .command = command,
                                       .op = static_cast<int>(emulator::Op::kSet)},
                             .times = 1,
                             .before = {std::move(report)}});
  }
  // Until the unit's report is in the page's queue, not yet handled.
  void WaitForQueuedReport() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!platform::HasQueuedMessage(wnd_->GetHWND(), device::WM_READ_DSP_VALUE)) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the report never reached the page";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Wheel notches until one is held back for the throttle's tick (the first
  // after a quiet interval goes out at once, the next within the interval
  // waits); the level it holds. Nothing runs the page's timers meanwhile.
  int WheelUntilHeld() {
    for (int tries = 0; tries < 40; ++tries) {
      WheelVolume(1);
      if (wnd_->manager().edit_state().main_volume.pending()) return VolumeSlider().GetValue();
    }
    ADD_FAILURE() << "no wheel notch was ever held for the tick";
    return -1;
  }
  // Until the command queue has sent everything, without running the page's
  // messages or timers.
  void WaitForIdleQueue() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!wnd_->manager().link().IsQueueIdle()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the queue never went idle";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  CMainWnd& Start() {
    CMainWnd& main = OpenConnected();
    SettleAll();
    TypeVolume(30);
    PickSource(3);
    SettleAll();
    EXPECT_EQ(Disagreement(), "");
    return main;
  }
};

// ---- the main volume ---------------------------------------------------------

TEST_F(PageAndUnit, the_knob_reported_before_a_typed_volume_reached_the_unit_leaves_it) {
  Start();
  ReportBeforeTheNextWrite(emulator::dsp::kVolume, KnobReport(15));
  TypeVolume(40);
  SettleAll();
  EXPECT_EQ(HeldVolume(), 40);
  EXPECT_EQ(Disagreement(), "");
}

TEST_F(PageAndUnit, the_knob_reported_while_a_typed_volume_waits_in_the_queue_leaves_it) {
  Start();
  unit_.HoldReports(true);
  // A write of another value goes out first; its answer waits behind the
  // held reports, and the volume typed next waits in the queue behind it.
  PickSource(4);
  ASSERT_TRUE(WaitFor([&] { return HeldSource() == 4; }));
  TurnKnob(15);
  TypeVolume(40);
  unit_.HoldReports(false);
  SettleAll();
  EXPECT_EQ(HeldVolume(), 40);
  EXPECT_EQ(Disagreement(), "");
}

TEST_F(PageAndUnit, the_knob_reported_before_a_volume_typed_but_handled_after_leaves_it) {
  Start();
  TurnKnob(15);
  WaitForQueuedReport();
  TypeVolume(40);  // before the page handles the report
  SettleAll();
  EXPECT_EQ(HeldVolume(), 40);
  EXPECT_EQ(Disagreement(), "");
}

TEST_F(PageAndUnit, the_knob_reported_while_a_wheel_notch_waits_for_its_tick_leaves_it) {
  CMainWnd& main = Start();
  const int held_back = WheelUntilHeld();
  WaitForIdleQueue();
  ASSERT_TRUE(main.manager().edit_state().main_volume.pending());
  TurnKnob(15);
  WaitForQueuedReport();  // handled before the tick: posted messages come first
  SettleAll();
  EXPECT_EQ(HeldVolume(), held_back);
  EXPECT_EQ(Disagreement(), "");
}

TEST_F(PageAndUnit, the_knob_reported_before_the_tick_sent_a_held_notch_but_read_after_leaves_it) {
  CMainWnd& main = Start();
  unit_.HoldReports(true);
  const int held_back = WheelUntilHeld();
  TurnKnob(15);
  ASSERT_TRUE(WaitFor([&] { return !main.manager().edit_state().main_volume.pending(); }));
  unit_.HoldReports(false);
  SettleAll();
  EXPECT_EQ(HeldVolume(), held_back);
  EXPECT_EQ(Disagreement(), "");
}

TEST_F(PageAndUnit, the_knob_turned_after_the_typed_volume_reached_the_unit_is_shown) {
  Start();
  TypeVolume(40);
  SettleAll();
  TurnKnob(15);
  SettleAll();
  EXPECT_EQ(HeldVolume(), 15);
  EXPECT_EQ(Disagreement(), "");
}

// ---- the source ----------------------------------------------------------------

TEST_F(PageAndUnit, a_source_reported_before_the_page_picked_one_leaves_the_pick) {
  Start();
  ReportBeforeTheNextWrite(emulator::dsp::kSourceSwitch, SourceReport(2));
  PickSource(5);
  SettleAll();
  EXPECT_EQ(HeldSource(), 5);
  EXPECT_EQ(Disagreement(), "");
}

TEST_F(PageAndUnit, a_source_switched_on_the_unit_before_the_pick_handled_after_leaves_it) {
  Start();
  SwitchOnUnit(2);
  WaitForQueuedReport();
  PickSource(5);  // before the page handles the report
  SettleAll();
  EXPECT_EQ(HeldSource(), 5);
  EXPECT_EQ(Disagreement(), "");
}

TEST_F(PageAndUnit, a_source_switched_on_the_unit_after_the_pick_is_shown) {
  Start();
  PickSource(5);
  SettleAll();
  SwitchOnUnit(2);
  SettleAll();
  EXPECT_EQ(HeldSource(), 2);
  EXPECT_EQ(Disagreement(), "");
}

// What the unit reports of its own source is what it holds: the page shows
// it and writes nothing back, so the unit's last switch stands.
TEST_F(PageAndUnit, a_source_switched_twice_on_the_unit_stays_at_the_second) {
  Start();
  unit_.Recorder().Clear();
  SwitchOnUnit(2);
  SwitchOnUnit(4);
  SettleAll();
  EXPECT_EQ(HeldSource(), 4);
  EXPECT_EQ(Disagreement(), "");
  for (const Frame& f : unit_.Recorder().Received()) {
    EXPECT_FALSE(f.command == emulator::dsp::kSourceSwitch &&
                 f.op == static_cast<std::uint8_t>(emulator::Op::kSet))
        << "the page wrote the unit's own source back to it";
  }
}

// ---- channel levels --------------------------------------------------------------

// What the unit reports of a level set on it is what it holds: the page
// shows it and writes nothing back, so the unit's last setting stands, for
// a channel reported alone and for every channel in one report.
TEST_F(PageAndUnit, a_level_set_twice_on_the_unit_stays_at_the_second) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "every channel in one report" : "the channel reported alone");
    OpenConnected();
    SettleAll();
    unit_.Recorder().Clear();
    const int first = all ? 0 : 3;
    const int last = all ? kChannels - 1 : 3;
    unit_.SetLevelsOnUnit({{3, 12}}, first, last);
    unit_.SetLevelsOnUnit({{3, 20}}, first, last);
    SettleAll();
    EXPECT_EQ(HeldLevel(3), -20);
    EXPECT_EQ(LevelDisagreement(), "");
    for (const Frame& f : unit_.Recorder().Received()) {
      EXPECT_FALSE(f.command == emulator::dsp::kTrimChannel &&
                   f.op == static_cast<std::uint8_t>(emulator::Op::kSet))
          << "the page wrote a level the unit reported back to it";
    }
    wnd_->DestroyWindow();
    Pump();
    wnd_.reset();
  }
}

// ---- a seeded random walk --------------------------------------------------------

// Writes and reports of the main volume and the source in random order and
// timing: typed, stepped and wheeled volumes, sources picked, the knob
// turned and the source switched on the unit (alone or in bursts), the
// unit's reports held back for a while, answers delayed, reports sent ahead
// of an answer, one report per millisecond or at once, and reads of the
// volume whose answers cross the writes too. Whenever the link goes idle, the page shows what the
// unit holds.
TEST_F(PageAndUnit, a_random_walk_of_writes_and_reports_ends_with_the_page_showing_the_unit) {
  const dialogs::testing::WalkPlan plan = dialogs::testing::PlanWalk({1, 2, 3, 4, 5, 6}, 60);
  for (const std::uint64_t seed : plan.seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CMainWnd& main = Start();
    dialogs::testing::Walk walk("page and unit walk", seed);
    bool holding = false;
    std::string failure;
    for (int i = 0; i < plan.steps && failure.empty(); ++i) {
      enum Kind {
        kType,
        kArrow,
        kWheel,
        kPick,
        kKnob,
        kKnobBurst,
        kSwitch,
        kHold,
        kDelay,
        kAhead,
        kTiming,
        kRead,
        kPause,
      };
      switch (walk.Weighted({14, 6, 10, 8, 12, 4, 8, 6, 6, 8, 3, 4, 10})) {
        case kType: {
          const int level = walk.Draw(0, 66);
          walk.Step("type " + std::to_string(level) + " into the main volume, Enter");
          TypeVolume(level);
          break;
        }
        case kArrow: {
          const bool up = walk.Chance(50);
          walk.Step(std::string("arrow ") + (up ? "Up" : "Down") + " in the main volume");
          kit::testing::Click(main, kit::testing::Centre(VolumeEdit()));
          kit::testing::Key(main, up ? kit::VK_UP : kit::VK_DOWN);
          break;
        }
        case kWheel: {
          const int notches = walk.Chance(50) ? walk.Draw(1, 3) : -walk.Draw(1, 3);
          walk.Step("wheel " + std::to_string(notches) + " over the main volume slider");
          WheelVolume(notches);
          break;
        }
        case kPick: {
          const int source = walk.Draw(0, 5);
          walk.Step("pick source " + std::to_string(source) + " on the page");
          PickSource(source);
          break;
        }
        case kKnob: {
          const int level = walk.Draw(0, 66);
          walk.Step("the unit's knob turned to " + std::to_string(level));
          TurnKnob(level);
          break;
        }
        case kKnobBurst: {
          const int n = walk.Draw(2, 6);
          walk.Step("the unit's knob turned " + std::to_string(n) + " times at once");
          for (int k = 0; k < n; ++k) TurnKnob(walk.Draw(0, 66));
          break;
        }
        case kSwitch: {
          const int source = walk.Draw(0, 5);
          walk.Step("source " + std::to_string(source) + " switched on the unit");
          SwitchOnUnit(source);
          break;
        }
        case kHold:
          holding = !holding;
          walk.Step(holding ? "the unit's reports held back" : "the unit's reports let go");
          unit_.HoldReports(holding);
          break;
        case kDelay: {
          const std::uint8_t command =
              walk.Chance(50) ? emulator::dsp::kVolume : emulator::dsp::kSourceSwitch;
          const int ms = walk.Draw(1, 60);
          walk.Step("the next answer to a " +
                    std::string(command == emulator::dsp::kVolume ? "volume" : "source") +
                    " write comes " + std::to_string(ms) + " ms late");
          unit_.AddFault(FaultRule{.match = {.group = static_cast<int>(emulator::Group::kDsp),
                                             .command = command,
                                             .op = static_cast<int>(emulator::Op::kSet)},
                                   .times = 1,
                                   .delay = platform::Millis(ms)});
          break;
        }
        case kAhead: {
          if (walk.Chance(50)) {
            const int level = walk.Draw(0, 66);
            walk.Step("the knob's report of " + std::to_string(level) +
                      " comes ahead of the next volume write's answer");
            ReportBeforeTheNextWrite(emulator::dsp::kVolume, KnobReport(level));
          } else {
            const int source = walk.Draw(0, 5);
            walk.Step("a report of source " + std::to_string(source) +
                      " comes ahead of the next source write's answer");
            ReportBeforeTheNextWrite(emulator::dsp::kSourceSwitch, SourceReport(source));
          }
          break;
        }
        case kTiming: {
          const bool on = walk.Chance(50);
          walk.Step(on ? "one report per millisecond each way" : "reports at once");
          unit_.SetRealisticTiming(on);
          break;
        }
        case kRead:
          walk.Step("the link reads the main volume");
          main.manager().link().QueueCommand(device::group::DSP, device::DSP_VOLUME, device::OP_GET,
                                             {});
          break;
        case kPause: {
          const int ms = walk.Draw(0, 250);
          walk.Step("the page runs for " + std::to_string(ms) + " ms");
          const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
          do {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          } while (std::chrono::steady_clock::now() < end);
          break;
        }
      }
      if (walk.Chance(70)) Pump();
      if (walk.Chance(20) || i + 1 == plan.steps) {
        if (holding) {
          holding = false;
          unit_.HoldReports(false);
        }
        walk.Step("the link goes idle");
        SettleAll();
        if (std::string d = Disagreement(); !d.empty()) failure = walk.Replay(d);
      }
    }
    unit_.HoldReports(false);
    unit_.ClearFaults();
    unit_.SetRealisticTiming(false);
    if (!failure.empty()) ADD_FAILURE() << failure;
    wnd_->DestroyWindow();
    Pump();
    wnd_.reset();
    if (!failure.empty()) break;
  }
}

// Writes of channel levels typed on the page and levels set on the unit
// itself, in random order and timing: the unit reports one channel's level,
// a range of channels or all of them in one report, while the page's writes
// of other channels (or of the same) are queued, out or held back; the link
// reads ranges of levels too, the unit's reports are held back for a while,
// answers delayed, one report per millisecond or at once. Whenever the link
// goes idle, every channel's level edit shows the level the unit holds.
TEST_F(PageAndUnit, a_random_walk_of_channel_levels_ends_with_every_level_showing_the_unit) {
  const dialogs::testing::WalkPlan plan = dialogs::testing::PlanWalk({1, 2, 3, 4, 5, 6}, 60);
  for (const std::uint64_t seed : plan.seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    OpenConnected();
    SettleAll();
    ASSERT_EQ(LevelDisagreement(), "");
    dialogs::testing::Walk walk("channel levels walk", seed);
    bool holding = false;
    std::string failure;
    for (int i = 0; i < plan.steps && failure.empty(); ++i) {
      enum Kind { kType, kOnUnit, kOnUnitAll, kOnUnitRange, kRead, kHold, kDelay, kTiming, kPause };
      switch (walk.Weighted({16, 10, 8, 6, 6, 6, 6, 3, 10})) {
        case kType: {
          const int ch = walk.Draw(0, kChannels - 1);
          const int level = walk.Draw(-30, 0);
          walk.Step("type " + std::to_string(level) + " into channel " + std::to_string(ch) +
                    "'s level, Enter");
          TypeLevel(ch, level);
          break;
        }
        case kOnUnit: {
          const int ch = walk.Draw(0, kChannels - 1);
          const int attenuation = walk.Draw(0, 30);
          walk.Step("channel " + std::to_string(ch) + "'s level set to " +
                    std::to_string(-attenuation) + " on the unit, which reports it");
          unit_.SetLevelsOnUnit({{ch, attenuation}}, ch, ch);
          break;
        }
        case kOnUnitAll: {
          std::vector<std::pair<int, int>> changes;
          std::string what;
          for (int n = walk.Draw(1, 3); n > 0; --n) {
            changes.emplace_back(walk.Draw(0, kChannels - 1), walk.Draw(0, 30));
            what += " " + std::to_string(changes.back().first) + ":" +
                    std::to_string(-changes.back().second);
          }
          walk.Step("levels set on the unit (" + what.substr(1) +
                    "), which reports every channel's level in one report");
          unit_.SetLevelsOnUnit(changes, 0, kChannels - 1);
          break;
        }
        case kOnUnitRange: {
          const int first = walk.Draw(0, kChannels - 1);
          const int last = walk.Draw(first, kChannels - 1);
          const int ch = walk.Draw(first, last);
          const int attenuation = walk.Draw(0, 30);
          walk.Step("channel " + std::to_string(ch) + "'s level set to " +
                    std::to_string(-attenuation) + " on the unit, which reports channels " +
                    std::to_string(first) + ".." + std::to_string(last));
          unit_.SetLevelsOnUnit({{ch, attenuation}}, first, last);
          break;
        }
        case kRead: {
          const int first = walk.Draw(0, kChannels - 1);
          const int last = walk.Draw(first, kChannels - 1);
          walk.Step("the link reads the levels of channels " + std::to_string(first) + ".." +
                    std::to_string(last));
          const std::uint8_t range[] = {0, 0, static_cast<std::uint8_t>(first),
                                        static_cast<std::uint8_t>(last)};
          wnd_->manager().link().QueueCommand(device::group::DSP, device::DSP_TRIM_CH,
                                              device::OP_GET, range);
          break;
        }
        case kHold:
          holding = !holding;
          walk.Step(holding ? "the unit's reports held back" : "the unit's reports let go");
          unit_.HoldReports(holding);
          break;
        case kDelay: {
          const int ms = walk.Draw(1, 60);
          walk.Step("the next answer to a level write comes " + std::to_string(ms) + " ms late");
          unit_.AddFault(FaultRule{.match = {.group = static_cast<int>(emulator::Group::kDsp),
                                             .command = emulator::dsp::kTrimChannel,
                                             .op = static_cast<int>(emulator::Op::kSet)},
                                   .times = 1,
                                   .delay = platform::Millis(ms)});
          break;
        }
        case kTiming: {
          const bool on = walk.Chance(50);
          walk.Step(on ? "one report per millisecond each way" : "reports at once");
          unit_.SetRealisticTiming(on);
          break;
        }
        case kPause: {
          const int ms = walk.Draw(0, 250);
          walk.Step("the page runs for " + std::to_string(ms) + " ms");
          const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
          do {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          } while (std::chrono::steady_clock::now() < end);
          break;
        }
      }
      if (walk.Chance(70)) Pump();
      if (walk.Chance(20) || i + 1 == plan.steps) {
        if (holding) {
          holding = false;
          unit_.HoldReports(false);
        }
        walk.Step("the link goes idle");
        SettleAll();
        if (std::string d = LevelDisagreement(); !d.empty()) failure = walk.Replay(d);
      }
    }
    unit_.HoldReports(false);
    unit_.ClearFaults();
    unit_.SetRealisticTiming(false);
    if (!failure.empty()) ADD_FAILURE() << failure;
    wnd_->DestroyWindow();
    Pump();
    wnd_.reset();
    if (!failure.empty()) break;
  }
}

}  // namespace
}  // namespace velmox::ui
