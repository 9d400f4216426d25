// The calibration window against the emulated unit's scripted calibration
// run: the request schedule as exact frames, curves appearing only once a
// channel's spectrum or EQ is complete, each failure reason, keep and
// discard acting once and live only while a result waits, closing mid-run (stop, then discard), and records
// outside the window's tables refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "emulator/amplifier_state.h"
#include "emulator/command_table.h"
#include "measurement/windows/auto_cal_wnd.h"
#include "model/filter_math.h"
#include "platform/clock.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/equalizer_ac.h"
#include "windows_fixture.h"

namespace velmox::measurement {
namespace {

using emulator::Frame;
using kit::testing::Centre;
using kit::testing::Click;
using testing::Bytes;
using namespace std::chrono_literals;

constexpr std::uint8_t kSet = device::OP_SET, kGet = device::OP_GET;
constexpr std::uint8_t kCtrl = device::DSP_IRC_CTRL, kModule = device::DSP_IRC_SEL_TEST_MODULE;
constexpr std::uint8_t kSpectrum = device::DSP_IRC_SPECTRUM, kEq = device::DSP_IRC_EQ;

Frame F(std::uint8_t command, std::uint8_t op, Bytes payload) {
  return {device::group::DSP, command, op, std::move(payload)};
}

void ClickControl(CAutoCalWnd& w, std::string_view name) {
  kit::CControlUI* control = w.GetPaintManager().FindControl(name);
  ASSERT_NE(control, nullptr) << name;
  ASSERT_TRUE(control->IsVisible() && control->IsEnabled()) << name;
  Click(w, Centre(*control));
}

// A click where the control is, live or not (a disabled one takes none).
void ClickWhere(CAutoCalWnd& w, std::string_view name) {
  kit::CControlUI* control = w.GetPaintManager().FindControl(name);
  ASSERT_NE(control, nullptr) << name;
  Click(w, Centre(*control));
}

// "1" for each of Keep and Discard that is live, "0" for each that is not.
std::string KeepAndDiscardLive(CAutoCalWnd& w) {
  std::string live;
  for (const char* name : {"irc_save_data", "irc_cancel_data"}) {
    const kit::CControlUI* control = w.GetPaintManager().FindControl(name);
    live += control && control->IsVisible() && control->IsEnabled() ? "1" : "0";
  }
  return live;
}

std::string TextOf(CAutoCalWnd& w, std::string_view name) {
  kit::CControlUI* control = w.GetPaintManager().FindControl(name);
  return control ? control->GetText() : std::string("<none>");
}

class Calibration : public testing::MeasurementWindows {
 protected:
  void SetUp() override {
    testing::MeasurementWindows::SetUp();
    UseModel([](model::ModelConfig& m) {
      m.mENABLE_AUTO_CALIBRATION = true;
      m.mAUTO_CAL_CHANNEL_NUM = 2;
      m.mENABLE_AUTO_RETURN = true;
    });
  }
  // The calibration frames the unit received (status reads included).
  std::vector<Frame> IrcFrames() {
    std::vector<Frame> out;
    for (const auto& f : unit_.Recorder().Received())
      if (f.group == device::group::DSP && f.command >= kCtrl && f.command <= kModule)
        out.push_back(f);
    return out;
  }
  void Script(int fail_reason = -1) {
    unit_.WithState([&](emulator::AmplifierState& s) {
      s.calibration_script = emulator::CalibrationRun(2, fail_reason);
    });
  }
  // Opens a calibration window over the connected session (connected on
  // first use) with outputs 0 and 1 set.
  CAutoCalWnd& OpenCal() {
    if (!wnd_) {
      ui::CMainWnd& main = OpenConnected();
      main.manager().profile().outputs[0] = 1;
      main.manager().profile().outputs[1] = 7;
    }
    if (cal_) {
      cal_->DestroyWindow();
      Pump();
    }
    cal_ = std::make_unique<CAutoCalWnd>();
    cal_->SetProfile(&wnd_->manager().profile());
    cal_->SetDevice(&wnd_->manager().link());
    EXPECT_TRUE(cal_->Open(wnd_->GetHWND()));
    unit_.Recorder().Clear();
    boxes_.texts.clear();
    return *cal_;
  }
  bool RunToEnd(CAutoCalWnd& w) {
    return WaitFor([&] { return !w.running(); }, 60s);
  }
  void TearDown() override {
    if (cal_) {
      cal_->DestroyWindow();
      Pump();
      cal_.reset();
    }
    testing::MeasurementWindows::TearDown();
  }

  platform::ManualClock clock_;
  platform::ScopedClockOverride use_clock_{clock_};
  std::unique_ptr<CAutoCalWnd> cal_;
};

// The schedule of a run over two channels that completes.
std::vector<Frame> CompletedSchedule() {
  std::vector<Frame> s = {F(kModule, kSet, {7}), F(kCtrl, kSet, {1, 0x00, 0x03, 0})};
  for (int i = 0; i < 12; ++i) s.push_back(F(kCtrl, kGet, {}));  // statuses 1 to 6
  for (std::uint8_t ch = 0; ch < 2; ++ch) {
    s.push_back(F(kCtrl, kGet, {}));  // 7: spectrum ready
    for (std::uint8_t i = 0; i < 13; ++i)
      s.push_back(F(kSpectrum, kGet,
                    {ch, static_cast<std::uint8_t>(9 * i), static_cast<std::uint8_t>(9 * i + 8)}));
    s.push_back(F(kSpectrum, kGet, {ch, 117, 120}));
    s.push_back(F(kCtrl, kGet, {}));  // 8: EQ ready
    s.push_back(F(kEq, kGet, {ch, 0, 5}));
    s.push_back(F(kEq, kGet, {ch, 6, 10}));
  }
  for (int i = 0; i < 3; ++i) s.push_back(F(kCtrl, kGet, {}));  // 9, 9, 10
  return s;
}

TEST_F(Calibration, a_completed_run_polls_as_scheduled_and_keeps_the_result_through_the_launcher) {
  Script();
  ui::CMainWnd& main = OpenConnected();
  main.manager().profile().outputs[0] = 1;
  main.manager().profile().outputs[1] = 7;
  unit_.Recorder().Clear();
  testing::StepOwner owner;
  CAutoCalWnd* w = nullptr;
  std::vector<Frame> at_end;
  bool eq_before_band_10 = true;
  owner.steps = {
      [&] {
        w = dynamic_cast<CAutoCalWnd*>(
            kit::CWindowWnd::FromHandle(kit::FindWindowByTitle("updatefwwnd")));
        if (!w) return false;
        eq_before_band_10 = w->EqShown(0) || w->SpectrumShown(0);
        ClickControl(*w, "start_auto_cal");
        return true;
      },
      [&] { return !w->running() && w->result_ready(); },
      [&] {
        at_end = IrcFrames();
        ClickControl(*w, "closebtn");  // asks; the recorded box answers 1: keep
        return true;
      },
  };
  ASSERT_TRUE(owner.Start(platform::Millis(2000)));
  EXPECT_EQ(ui::ShowAutoCalDialog(owner.GetHWND(), main.manager()), 1u);
  ASSERT_TRUE(owner.Done());
  EXPECT_FALSE(eq_before_band_10);
  EXPECT_EQ(at_end, CompletedSchedule());
  const auto all = IrcFrames();
  ASSERT_EQ(all.size(), at_end.size() + 1);
  EXPECT_EQ(all.back(), F(kCtrl, kSet, {2, 0, 0, 0}));
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"${irc_apply_tips}"}));
  EXPECT_EQ(boxes_.titles, (std::vector<std::string>{"${auto_cal}"})) << "titled by the window";
  EXPECT_EQ(boxes_.acts, (std::vector<std::string>{"${irc_keep}"})) << "answered by its act";
  owner.DestroyWindow();
}

// The start button invites a run only while none runs: the primary look
// (accent fill) then, a plain "Stop" while the unit plays its signals.
TEST_F(Calibration, the_start_button_is_primary_only_while_no_run_goes_on) {
  constexpr std::uint32_t kAccent = 0xFF38B2A3;
  Script();
  CAutoCalWnd& w = OpenCal();
  const kit::CControlUI* start = w.GetPaintManager().FindControl("start_auto_cal");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->GetBkColor(), kAccent) << "a run to start";
  ClickControl(w, "start_auto_cal");
  ASSERT_TRUE(w.running());
  EXPECT_EQ(TextOf(w, "start_auto_cal"), "${stop}");
  EXPECT_NE(start->GetBkColor(), kAccent) << "a run going on is no act to invite";
  ASSERT_TRUE(RunToEnd(w));
  Pump();
  EXPECT_EQ(TextOf(w, "start_auto_cal"), "${start_irc}");
  EXPECT_EQ(start->GetBkColor(), kAccent) << "the next run to start";
  // Stopped by hand, the same.
  Script();
  ClickControl(w, "start_auto_cal");
  EXPECT_NE(start->GetBkColor(), kAccent);
  ClickControl(w, "start_auto_cal");
  EXPECT_FALSE(w.running());
  EXPECT_EQ(start->GetBkColor(), kAccent);
}

// Before the loud test signals the user is asked in the warning look, the
// act named: the keyboard starts on Cancel, and a cancel starts nothing.
TEST_F(Calibration, loud_test_signals_are_asked_before_as_a_warning_named_by_its_act) {
  UseModel([](model::ModelConfig& m) {
    m.mENABLE_AUTO_CALIBRATION = true;
    m.mAUTO_CAL_CHANNEL_NUM = 2;
    m.mENABLE_3POINT_SPK_IRC = true;
  });
  Script();
  CAutoCalWnd& w = OpenCal();
  boxes_.answer = 0;
  ClickControl(w, "start_auto_cal");
  EXPECT_EQ(boxes_.warnings, (std::vector<std::string>{"${irc_warning_tips} ${irc_start_test}"}));
  EXPECT_FALSE(w.running());
  EXPECT_TRUE(IrcFrames().empty()) << "nothing started";
  boxes_.answer = 1;
  ClickControl(w, "start_auto_cal");
  EXPECT_TRUE(w.running());
  ASSERT_TRUE(RunToEnd(w));
}

TEST_F(Calibration, curves_appear_once_a_channel_is_complete_and_results_are_the_units) {
  Script();
  CAutoCalWnd& w = OpenCal();
  ClickControl(w, "start_auto_cal");
  EXPECT_EQ(TextOf(w, "start_auto_cal"), "${stop}");
  EXPECT_FALSE(w.GetPaintManager().FindControl("closebtn")->IsEnabled());
  ASSERT_TRUE(RunToEnd(w));
  Pump();
  EXPECT_TRUE(w.result_ready());
  EXPECT_EQ(TextOf(w, "tips"), "${irc_completed}");
  EXPECT_EQ(TextOf(w, "start_auto_cal"), "${start_irc}");
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_TRUE(w.SpectrumShown(ch));
    EXPECT_TRUE(w.EqShown(ch));
    // The emulated unit computes band b as 100 Hz x (b + 1), Q 1.41, -1.5 dB.
    EXPECT_EQ(w.ResultBand(ch, 10).freq, 1100);
    EXPECT_NEAR(w.ResultBand(ch, 10).gain, -1.5, 1e-6);
    EXPECT_NEAR(w.ResultBand(ch, 10).q, 1.41, 1e-6);
    EXPECT_EQ(w.ResultBand(ch, 11).freq, model::DefaultEqFreq(31, 11));  // never sent
  }
  EXPECT_FALSE(w.SpectrumShown(2));
  EXPECT_EQ(w.progress(), 100);
}

TEST_F(Calibration, a_spectrum_shows_at_point_120_and_an_eq_at_band_10) {
  CAutoCalWnd& w = OpenCal();
  const auto post = [&](int code, auto record) {
    platform::PostMessage(w.GetHWND(), device::WM_READ_IRC_VALUE, code, 0,
                          platform::MakeRecord(record));
    Pump();
  };
  for (int p = 0; p < 120; ++p) post(26, device::IrcSpectrumRecord{1, p, 20.0f * (p + 1), -1.0f});
  EXPECT_FALSE(w.SpectrumShown(1));
  post(26, device::IrcSpectrumRecord{1, 120, 20000.0f, -2.0f});
  EXPECT_TRUE(w.SpectrumShown(1));
  for (int b = 0; b <= 9; ++b) post(22, device::IrcEqBandRecord{1, b, 100 * (b + 1), 2.0f, 3.0f});
  EXPECT_FALSE(w.EqShown(1));
  post(22, device::IrcEqBandRecord{1, 10, 1100, 2.0f, 3.0f});
  EXPECT_TRUE(w.EqShown(1));
}

// A channel the unit has sent nothing for draws nothing: no flat line at the
// reference level that would read as a target, and no entry in the key under
// the chart. Each set appears for its channel as its data completes, in the
// channel's colour, and the key names exactly the channels drawn.
TEST_F(Calibration, a_channel_without_data_draws_no_curve_and_has_no_key) {
  CAutoCalWnd& w = OpenCal();
  kit::CPaintManagerUI& pm = w.GetPaintManager();
  ASSERT_TRUE(pm.FindControlAs<kit::COptionUI>("ch_checkbox_0")->IsSelected());
  ASSERT_TRUE(pm.FindControlAs<kit::COptionUI>("ch_checkbox_1")->IsSelected());
  auto* chart = dynamic_cast<ui::UIEqualizerAc*>(pm.FindControl("equalizer_ac"));
  ASSERT_NE(chart, nullptr);
  const auto paint = [&] {
    kit::RecordingCanvas canvas;
    pm.Paint(canvas, {0, 0, 4000, 4000});
    std::vector<kit::ARGB> dashed, solid;
    for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawBeziers))
      dashed.push_back(c.pen.color);
    for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawCurve))
      solid.push_back(c.pen.color);
    return std::pair{dashed, solid};
  };
  const auto keyed = [&] {
    std::vector<int> channels;
    for (int ch = 0; ch < 8; ++ch) {
      kit::CControlUI* key = pm.FindControl("legend_ch_" + std::to_string(ch));
      if (key && key->IsVisible()) channels.push_back(ch);
    }
    return channels;
  };
  EXPECT_EQ(keyed(), std::vector<int>{}) << "no channel has data yet";
  {
    const auto [dashed, solid] = paint();
    EXPECT_TRUE(dashed.empty()) << "EQ curves before any result";
    EXPECT_TRUE(solid.empty()) << "spectra before any measurement";
  }
  const auto post = [&](int code, auto record) {
    platform::PostMessage(w.GetHWND(), device::WM_READ_IRC_VALUE, code, 0,
                          platform::MakeRecord(record));
    Pump();
  };
  for (int p = 0; p <= 120; ++p) post(26, device::IrcSpectrumRecord{1, p, 20.0f * (p + 1), -1.0f});
  {
    const auto [dashed, solid] = paint();
    EXPECT_TRUE(dashed.empty()) << "no EQ result yet";
    EXPECT_EQ(solid, std::vector<kit::ARGB>{chart->ShortCurveColor(1)}) << "CH2's spectrum only";
  }
  EXPECT_EQ(keyed(), std::vector<int>{1}) << "CH2 alone has data";
  for (int b = 0; b <= 10; ++b) post(22, device::IrcEqBandRecord{0, b, 100 * (b + 1), 2.0f, 3.0f});
  {
    const auto [dashed, solid] = paint();
    EXPECT_EQ(dashed, std::vector<kit::ARGB>{chart->LongCurveColor(0)}) << "CH1's EQ only";
    EXPECT_EQ(solid.size(), 1u);
  }
  EXPECT_EQ(keyed(), (std::vector<int>{0, 1}));
  // Unticking the channel hides its curve and its key; ticking it shows both
  // again.
  ClickControl(w, "ch_checkbox_1");
  EXPECT_TRUE(paint().second.empty());
  EXPECT_EQ(keyed(), std::vector<int>{0});
  ClickControl(w, "ch_checkbox_1");
  EXPECT_EQ(paint().second.size(), 1u);
  EXPECT_EQ(keyed(), (std::vector<int>{0, 1}));
}

// The unit measures distances in hundredths: a person reads metres with two
// decimals, not the six of "%f".
TEST_F(Calibration, distances_show_in_metres_with_two_decimals) {
  CAutoCalWnd& w = OpenCal();
  const struct {
    int channel;
    float distance;
    const char* text;
  } cases[] = {{0, 0.62f, "0.62\u2009m"}, {3, 1.5f, "1.50\u2009m"}, {7, 0.0f, "0.00\u2009m"}};
  for (const auto& c : cases) {
    platform::PostMessage(w.GetHWND(), device::WM_READ_IRC_VALUE, 20, 0,
                          platform::MakeRecord(device::IrcDistanceRecord{c.channel, c.distance}));
    Pump();
    const std::string name = "ch_" + std::to_string(c.channel) + ": ";
    kit::CControlUI* label = w.GetPaintManager().FindControl(name);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->IsVisible());
    EXPECT_EQ(label->GetText(), c.text);
  }
}

TEST_F(Calibration, records_outside_the_tables_are_refused) {
  CAutoCalWnd& w = OpenCal();
  const auto post = [&](int code, auto record) {
    platform::PostMessage(w.GetHWND(), device::WM_READ_IRC_VALUE, code, 0,
                          platform::MakeRecord(record));
    Pump();
  };
  post(22, device::IrcEqBandRecord{32, 0, 5555, 1, 1});
  post(22, device::IrcEqBandRecord{0, 31, 5555, 1, 1});
  post(22, device::IrcEqBandRecord{-1, 0, 5555, 1, 1});
  post(22, device::IrcEqBandRecord{0, 255, 5555, 1, 1});
  post(26, device::IrcSpectrumRecord{0, 121, 5555, 1});
  post(26, device::IrcSpectrumRecord{40, 120, 5555, 1});
  post(26, device::IrcSpectrumRecord{0, -3, 5555, 1});
  post(20, device::IrcDistanceRecord{64, 1.5f});
  for (int b = 0; b < kIrcBands; ++b) EXPECT_NE(w.ResultBand(0, b).freq, 5555);
  EXPECT_FALSE(w.SpectrumShown(0));
  const std::string log = log_.Text();
  EXPECT_NE(log.find("IRC EQ band refused: channel 32 band 0"), std::string::npos);
  EXPECT_NE(log.find("IRC spectrum point refused: channel 0 point 121"), std::string::npos);
  EXPECT_NE(log.find("IRC distance refused: channel 64"), std::string::npos);
  EXPECT_TRUE(IrcRecordInRange(31, 30, kIrcBands));
  EXPECT_TRUE(IrcRecordInRange(0, 120, kIrcSpectrumPoints));
}

TEST_F(Calibration, each_failure_reason_is_shown_and_leaves_no_result) {
  const char* keys[] = {"${irc_failed_level}", "${irc_failed_mic}",       "${irc_failed_speaker}",
                        "${irc_failed_delay}", "${irc_failed_ch_volume}", "${irc_failed_eq}"};
  CAutoCalWnd& w = OpenCal();
  for (int reason = 0; reason <= 5; ++reason) {
    Script(reason);
    unit_.Recorder().Clear();
    ClickControl(w, "start_auto_cal");
    ASSERT_TRUE(RunToEnd(w)) << reason;
    Settle(*wnd_);
    EXPECT_EQ(TextOf(w, "tips"), keys[reason]) << reason;
    EXPECT_FALSE(w.result_ready()) << reason;
    EXPECT_TRUE(w.GetPaintManager().FindControl("closebtn")->IsEnabled());
    for (const auto& f : IrcFrames()) EXPECT_NE(f.command, kSpectrum) << reason;
    // There is no result to keep: Keep is not live, and a click on it
    // sends nothing.
    EXPECT_EQ(KeepAndDiscardLive(w), "00") << reason;
    unit_.Recorder().Clear();
    ClickWhere(w, "irc_save_data");
    EXPECT_EQ(TextOf(w, "tips"), keys[reason]);
    EXPECT_TRUE(IrcFrames().empty());
  }
}

// A unit whose status replies never come or cannot be read: the run ends
// after three such replies in a row, tells the unit to stop (it may still be
// calibrating with only its replies lost), and says why; one or two in a
// row pass.
TEST_F(Calibration, damaged_status_replies_end_the_run_after_three_in_a_row) {
  using emulator::CommandContext;
  const emulator::CommandHandler standard =
      *emulator::CommandTable::Standard().Find(device::group::DSP, kCtrl, kGet);
  const auto update = [](Bytes payload) {
    return [payload](CommandContext& ctx) { ctx.Update(payload); };
  };
  struct Case {
    const char* name;
    std::function<void(CommandContext&)> damaged;  // how a damaged reply is answered
    std::optional<emulator::FaultRule> fault;      // or how it is spoilt on the way
    int damaged_replies;                           // in a row from the first poll; -1 all
    bool stops;
  };
  const emulator::CommandMatch status_read{device::group::DSP, kCtrl, kGet};
  const Case cases[] = {
      {"empty", update({}), std::nullopt, -1, true},
      {"one byte", update({1}), std::nullopt, -1, true},
      {"half", update({1, 0}), std::nullopt, -1, true},
      {"all 0xFF", update({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt, -1, true},
      {"another command's code",
       [](CommandContext& ctx) { ctx.Send(F(kModule, device::OP_UPDATE, {7})); }, std::nullopt, -1,
       true},
      {"bad length", nullptr, emulator::FaultRule{.match = status_read, .bad_length = true}, -1,
       true},
      {"bad checksum", nullptr, emulator::FaultRule{.match = status_read, .bad_checksum = true}, -1,
       true},
      {"unanswered", nullptr, emulator::FaultRule{.match = status_read, .silence = true}, -1, true},
      {"two unanswered", nullptr,
       emulator::FaultRule{.match = status_read, .times = 2, .silence = true}, 2, false},
      {"two empty", update({}), std::nullopt, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script();
    unit_.ClearFaults();
    if (c.fault) unit_.AddFault(*c.fault);
    int left = c.fault ? 0 : c.damaged_replies;
    unit_.SetHandler(device::group::DSP, kCtrl, emulator::Op::kGet,
                     [&c, &standard, left](CommandContext& ctx) mutable {
                       if (c.damaged && left != 0) {
                         if (left > 0) --left;
                         return c.damaged(ctx);
                       }
                       standard(ctx);
                     });
    CAutoCalWnd& w = OpenCal();
    ClickControl(w, "start_auto_cal");
    const auto polls = [&] {
      int n = 0;
      for (const Frame& f : IrcFrames()) n += f == F(kCtrl, kGet, {}) ? 1 : 0;
      return n;
    };
    // A poll that never ends shows as more polls than a whole run makes.
    ASSERT_TRUE(WaitFor([&] { return !w.running() || polls() > 40; }, 60s));
    EXPECT_FALSE(w.running()) << "still polling after " << polls() << " status requests";
    Settle(*wnd_);
    const std::vector<Frame> frames = IrcFrames();
    const Frame stop = F(kCtrl, kSet, {0, 0, 0, 0});
    bool calibrating = true;
    unit_.WithState([&](emulator::AmplifierState& s) { calibrating = s.calibration_running; });
    if (c.stops) {
      EXPECT_EQ(polls(), 3);
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(frames.back(), stop) << "the unit is told to stop after the third";
      EXPECT_EQ(std::count(frames.begin(), frames.end(), stop), 1);
      EXPECT_FALSE(calibrating) << "the emulated unit stopped calibrating";
      EXPECT_EQ(TextOf(w, "tips"), "${irc_no_answer}");
      EXPECT_FALSE(w.result_ready());
      EXPECT_EQ(TextOf(w, "start_auto_cal"), "${start_irc}");
      EXPECT_TRUE(w.GetPaintManager().FindControl("start_auto_cal")->IsEnabled());
      EXPECT_TRUE(w.GetPaintManager().FindControl("closebtn")->IsEnabled());
    } else {
      EXPECT_TRUE(w.result_ready()) << "the run goes on and completes";
      EXPECT_EQ(TextOf(w, "tips"), "${irc_completed}");
      EXPECT_EQ(std::count(frames.begin(), frames.end(), stop), 0);
    }
  }
  unit_.ClearFaults();
  unit_.SetHandler(device::group::DSP, kCtrl, emulator::Op::kGet, standard);
}

TEST_F(Calibration, closing_mid_run_stops_the_unit_before_discarding) {
  Script();
  CAutoCalWnd& w = OpenCal();
  ClickControl(w, "start_auto_cal");
  ASSERT_TRUE(WaitFor([&] { return w.status() >= 3; }));
  // The close button is disabled while the run goes on; the return button
  // closes the same way.
  EXPECT_FALSE(w.GetPaintManager().FindControl("closebtn")->IsEnabled());
  ClickControl(w, "returnBtn");
  EXPECT_FALSE(w.running());
  EXPECT_EQ(w.ShowModal(), 0u);
  const auto frames = IrcFrames();
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[frames.size() - 2], F(kCtrl, kSet, {0, 0, 0, 0}));
  EXPECT_EQ(frames.back(), F(kCtrl, kSet, {3, 0, 0, 0}));
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(Calibration, keep_and_discard_each_act_once) {
  for (const char* button : {"irc_save_data", "irc_cancel_data"}) {
    Script();
    CAutoCalWnd& w = OpenCal();
    ClickWhere(w, "irc_save_data");  // nothing to keep yet
    EXPECT_TRUE(IrcFrames().empty());
    ClickControl(w, "start_auto_cal");
    ASSERT_TRUE(RunToEnd(w));
    Settle(*wnd_);
    unit_.Recorder().Clear();
    ClickControl(w, button);
    const bool keep = std::string(button) == "irc_save_data";
    EXPECT_EQ(TextOf(w, "tips"), keep ? "${irc_applyed}" : "${irc_canceled}");
    ClickWhere(w, "irc_save_data");
    ClickWhere(w, "irc_cancel_data");
    EXPECT_EQ(TextOf(w, "tips"), keep ? "${irc_applyed}" : "${irc_canceled}");
    EXPECT_EQ(
        IrcFrames(),
        (std::vector<Frame>{F(kCtrl, kSet, {keep ? std::uint8_t{2} : std::uint8_t{3}, 0, 0, 0})}));
    // Handled: closing asks nothing and sends nothing.
    ClickControl(w, "closebtn");
    EXPECT_EQ(w.ShowModal(), 1u);
    EXPECT_EQ(IrcFrames().size(), 1u);
    EXPECT_TRUE(boxes_.texts.empty());
  }
}

// Keep and Discard are live only while a result waits for its answer: not
// before a run, not while one goes on (a result from an earlier run is
// thrown away by the new one), not after a run that failed or was stopped,
// and not once the result is answered. The keyboard is never left on one
// that went dead.
TEST_F(Calibration, keep_and_discard_are_live_only_while_a_result_waits) {
  const auto keyboard = [](CAutoCalWnd& w) -> std::string {
    const kit::CControlUI* focus = w.GetPaintManager().GetFocus();
    if (!focus) return "nowhere";
    return focus->GetName() + (focus->IsEnabled() ? "" : " (disabled)");
  };
  Script();
  CAutoCalWnd& w = OpenCal();
  EXPECT_EQ(KeepAndDiscardLive(w), "00") << "opened: no run yet";
  ClickControl(w, "start_auto_cal");
  ASSERT_TRUE(w.running());
  EXPECT_EQ(KeepAndDiscardLive(w), "00") << "during the run";
  ASSERT_TRUE(RunToEnd(w));
  Settle(*wnd_);
  ASSERT_TRUE(w.result_ready());
  EXPECT_EQ(KeepAndDiscardLive(w), "11") << "a result waits";
  EXPECT_EQ(keyboard(w), "irc_save_data");

  // Another run started over the waiting result, then stopped by hand.
  Script();
  ClickControl(w, "start_auto_cal");
  ASSERT_TRUE(w.running());
  EXPECT_EQ(KeepAndDiscardLive(w), "00") << "during the next run";
  EXPECT_FALSE(keyboard(w).starts_with("irc_")) << keyboard(w);
  ClickControl(w, "start_auto_cal");
  Settle(*wnd_);
  EXPECT_FALSE(w.running());
  EXPECT_EQ(KeepAndDiscardLive(w), "00") << "stopped";

  // A run that fails.
  Script(2);
  ClickControl(w, "start_auto_cal");
  ASSERT_TRUE(RunToEnd(w));
  Settle(*wnd_);
  EXPECT_EQ(KeepAndDiscardLive(w), "00") << "failed";

  // A run that completes, its result answered.
  Script();
  ClickControl(w, "start_auto_cal");
  ASSERT_TRUE(RunToEnd(w));
  Settle(*wnd_);
  EXPECT_EQ(KeepAndDiscardLive(w), "11");
  ClickControl(w, "irc_cancel_data");
  Settle(*wnd_);
  EXPECT_EQ(KeepAndDiscardLive(w), "00") << "answered";
  EXPECT_EQ(keyboard(w), "close_text_btn");
}

// After a run ends, completed, failed, unanswered or stopped by hand, the
// keyboard is on what the end offers: Keep while a result waits, Close
// otherwise, and Close once the result is answered. The next Return or
// Space does that act and never starts another run of test signals,
// however the run was started and stopped (a click or a key on Start).
TEST_F(Calibration, after_a_run_ends_the_next_key_does_what_the_end_offers_and_starts_nothing) {
  enum class End { kCompleted, kFailed, kUnanswered, kStopped };
  const emulator::CommandMatch status_read{device::group::DSP, kCtrl, kGet};
  const auto started = [this] {
    for (const Frame& f : IrcFrames())
      if (f.command == kModule || (f.op == kSet && !f.payload.empty() && f.payload[0] == 1))
        return true;
    return false;
  };
  const auto focused = [](CAutoCalWnd& w) -> std::string {
    const kit::CControlUI* keyboard = w.GetPaintManager().GetFocus();
    return keyboard ? keyboard->GetName() : "nowhere";
  };
  std::mt19937 random(0x0E4D5);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Every end at least once with each key, then ends and keys no one picked.
  for (int round = 0; round < 16; ++round) {
    const End end = static_cast<End>(round < 8 ? round % 4 : pick(4));
    const kit::WPARAM key = (round < 8 ? round / 4 : pick(2)) == 0 ? kit::VK_RETURN : kit::VK_SPACE;
    const bool start_by_key = pick(2) == 1;
    SCOPED_TRACE("round " + std::to_string(round) + ", end " + std::to_string(static_cast<int>(end)) +
                 (key == kit::VK_RETURN ? ", Return" : ", Space") +
                 (start_by_key ? ", started by key" : ", started by a click"));
    unit_.ClearFaults();
    Script(end == End::kFailed ? pick(6) : -1);
    if (end == End::kUnanswered) unit_.AddFault({.match = status_read, .silence = true});
    CAutoCalWnd& w = OpenCal();
    kit::CControlUI* start = w.GetPaintManager().FindControl("start_auto_cal");
    ASSERT_NE(start, nullptr);
    const auto press_start = [&] {
      if (start_by_key) {
        w.GetPaintManager().SetFocus(start);
        kit::testing::Key(w, key);
      } else {
        ClickControl(w, "start_auto_cal");
      }
    };
    press_start();
    ASSERT_TRUE(w.running());
    if (end == End::kStopped) press_start();
    ASSERT_TRUE(RunToEnd(w));
    Settle(*wnd_);
    unit_.ClearFaults();
    ASSERT_EQ(w.result_ready(), end == End::kCompleted);
    unit_.Recorder().Clear();
    const std::string offered = end == End::kCompleted ? "irc_save_data" : "close_text_btn";
    EXPECT_EQ(focused(w), offered) << "the keyboard after the end";
    kit::testing::Key(w, key);
    Pump();
    Settle(*wnd_);
    EXPECT_FALSE(started()) << "a key after the end started another run";
    if (end == End::kCompleted) {
      ASSERT_TRUE(platform::IsWindow(w.GetHWND()));
      EXPECT_FALSE(w.running());
      EXPECT_EQ(TextOf(w, "tips"), "${irc_applyed}");
      EXPECT_EQ(IrcFrames(), (std::vector<Frame>{F(kCtrl, kSet, {2, 0, 0, 0})})) << "kept once";
      EXPECT_EQ(focused(w), "close_text_btn") << "the keyboard once the result is answered";
      unit_.Recorder().Clear();
      kit::testing::Key(w, key);
      Pump();
      Settle(*wnd_);
      EXPECT_FALSE(platform::IsWindow(w.GetHWND())) << "the key did not close the window";
      EXPECT_TRUE(IrcFrames().empty()) << "closing after the answer sends nothing";
    } else {
      EXPECT_FALSE(platform::IsWindow(w.GetHWND())) << "the key did not close the window";
      EXPECT_EQ(IrcFrames(), (std::vector<Frame>{F(kCtrl, kSet, {3, 0, 0, 0})}))
          << "no result: closing discards and sends nothing else";
    }
    EXPECT_TRUE(boxes_.texts.empty()) << "nothing asked";
  }
}

TEST_F(Calibration, options_decide_what_may_start_and_which_channels_take_part) {
  OpenCal();
  // An empty output cannot be chosen.
  wnd_->manager().profile().outputs[1] = 0;
  OpenCal();
  auto* second = cal_->GetPaintManager().FindControlAs<kit::COptionUI>("ch_checkbox_1");
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->IsEnabled());
  EXPECT_FALSE(second->IsSelected());
  for (const char* option : {"irc_eq", "irc_delay", "irc_phase"}) ClickControl(*cal_, option);
  unit_.Recorder().Clear();
  ClickControl(*cal_, "start_auto_cal");
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"${irc_option_warning_tips}"}));
  EXPECT_FALSE(cal_->running());
  EXPECT_TRUE(IrcFrames().empty());
  ClickControl(*cal_, "irc_delay");
  Script();
  ClickControl(*cal_, "start_auto_cal");
  ASSERT_TRUE(RunToEnd(*cal_));
  const auto frames = IrcFrames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0], F(kModule, kSet, {2}));
  EXPECT_EQ(frames[1], F(kCtrl, kSet, {1, 0x00, 0x01, 0}));  // channel 0 only
}

// The chart reads like the main page's: frequencies in 1-2-5 steps with a
// lowercase k and levels every 10 dB, none crowding another.
TEST_F(Calibration, the_chart_is_labelled_like_the_main_page) {
  CAutoCalWnd& w = OpenCal();
  const testing::ChartAxisTexts axes = testing::PaintChartAxes(w.GetPaintManager(), "equalizer_ac");
  EXPECT_EQ(axes.Under(), (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k",
                                                    "5k", "10k", "20k"}));
  EXPECT_EQ(axes.Left(), (std::vector<std::string>{"100", "90", "80", "70", "60", "50", "40"}));
  EXPECT_FALSE(axes.crowded);
}

// Each channel's curves wear the colour of its selector on the main page,
// and the key under the chart names the channel beside that colour: after a
// run over two channels, their EQ (dashed) and spectrum (solid) curves are
// drawn in the main page's first two channel colours.
TEST_F(Calibration, each_channels_curves_wear_its_selector_colour_and_the_key_names_it) {
  Script();
  CAutoCalWnd& w = OpenCal();
  auto* main_chart =
      dynamic_cast<ui::UIEqualizer*>(wnd_->GetPaintManager().FindControl("equalizer"));
  ASSERT_NE(main_chart, nullptr);
  const auto channel_colours = main_chart->GetCurveColors();
  ASSERT_GE(channel_colours.size(), 2u);
  ASSERT_NE(channel_colours[0], channel_colours[1]);
  ClickControl(w, "start_auto_cal");
  ASSERT_TRUE(RunToEnd(w));
  Pump();
  ASSERT_TRUE(w.SpectrumShown(1) && w.EqShown(1));

  kit::CPaintManagerUI& pm = w.GetPaintManager();
  kit::RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, 4000, 4000});
  std::vector<kit::ARGB> dashed, solid;
  for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawBeziers))
    dashed.push_back(c.pen.color);
  for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawCurve)) solid.push_back(c.pen.color);
  ASSERT_GE(dashed.size(), 2u) << "the EQ curves";
  ASSERT_GE(solid.size(), 2u) << "the spectra";
  for (std::size_t ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE("CH" + std::to_string(ch + 1));
    EXPECT_EQ(dashed[ch], channel_colours[ch]);
    EXPECT_EQ(solid[ch], channel_colours[ch]);
    kit::CControlUI* key = pm.FindControl("legend_ch_" + std::to_string(ch));
    kit::CControlUI* swatch = pm.FindControl("legend_swatch_" + std::to_string(ch));
    kit::CControlUI* name = pm.FindControl("legend_text_" + std::to_string(ch));
    ASSERT_TRUE(key && swatch && name);
    EXPECT_TRUE(key->IsVisible());
    EXPECT_EQ(swatch->GetBkColor(), channel_colours[ch]);
    EXPECT_EQ(name->GetText(), "CH" + std::to_string(ch + 1));
  }
  // Only the channels that take part have a key.
  kit::CControlUI* third = pm.FindControl("legend_ch_2");
  ASSERT_NE(third, nullptr);
  EXPECT_FALSE(third->IsVisible());
}

// The chart's band curve is the sum of the bands' responses. The window opens
// with every band at 0 dB: a peaking or shelving band there is a
// pass-through section, exactly 0 dB at every point, so it need not be
// computed; an all-pass band is.
TEST(CalibrationCurves, a_band_curve_is_the_sum_of_its_bands_and_a_band_at_0_db_adds_nothing) {
  std::vector<double> grid(kIrcCurvePoints), one(kIrcCurvePoints), phase(kIrcCurvePoints);
  model::LogFrequencyGrid(48000.0, grid);
  for (int type : {model::kEqPeaking, model::kEqLowShelf, model::kEqHighShelf}) {
    for (double f0 : {20.0, 1000.0, 19000.0}) {
      for (double q : {0.3, 4.0}) {
        model::EqBandResponse(48000.0, f0, 0.0, q, grid, one, phase, type);
        for (std::size_t i = 0; i < one.size(); ++i)
          ASSERT_EQ(one[i], 0.0) << "type " << type << " at " << f0 << " Hz, q " << q << ", point "
                                 << i;
      }
    }
  }
  const model::EqBand bands[] = {
      model::EqBand(0.0f, 1.0f, 100, 1, model::kEqPeaking),
      model::EqBand(6.0f, 2.0f, 1000, 1, model::kEqPeaking),
      model::EqBand(0.0f, 0.7f, 200, 1, model::kEqLowShelf),
      model::EqBand(0.0f, 1.0f, 500, 1, model::kEqAllPass),
      model::EqBand(-3.0f, 0.7f, 8000, 1, model::kEqHighShelf),
  };
  std::vector<double> freq(kIrcCurvePoints), mag(kIrcCurvePoints), sum(kIrcCurvePoints, 0.0);
  BuildBandCurve(bands, 5, freq.data(), mag.data());
  for (const model::EqBand& b : bands) {
    model::EqBandResponse(48000.0, b.freq, b.gain, b.q, grid, one, phase, b.type);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
  }
  EXPECT_EQ(freq, grid);
  for (std::size_t i = 0; i < mag.size(); ++i) ASSERT_NEAR(mag[i], sum[i], 1e-9) << "point " << i;
  EXPECT_GT(*std::max_element(mag.begin(), mag.end()), 5.0) << "the 6 dB band is there";
}

}  // namespace
}  // namespace velmox::measurement
