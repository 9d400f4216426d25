// Reports of the values the tool writes, crossing the tool's own writes on
// the link, for every value the unit reports and the tool writes, against
// the emulated unit: a report the unit sent before it took a write of its
// value (the write written and not yet acknowledged, or still queued) never
// reaches the main window; one sent after that write's acknowledgement
// does; and one read before a later write of its value no longer stands
// when the window takes it. A write of one channel's (or band's) value
// leaves a report of another channel's value standing, and of a report of
// several channels (a row of input delays or of mixer cells included) only
// the written channel's value is left.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "device/own_writes.h"
#include "device/value_records.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/frames.h"
#include "platform/messages.h"

namespace velmox::device {
namespace {

using emulator::FaultRule;
using emulator::Frame;
using Command = std::function<bool(DeviceProtocol&)>;

// A value the unit reports and the tool writes: a write of it (queued, as
// the windows write) and a read whose answer is the unit's report of it.
struct ReportedValue {
  // Becomes the last part of the test's name through the generator at the instantiation, so it has
  // to be unique in the table and made of letters, digits and underscores, as GoogleTest requires
  // of parameter names.
  const char* name;
  // Picks the window message through MessageOf and, together with the command, picks the value's
  // frames out of the unit's recorder.
  std::uint8_t group;
  // Compared with ValueCode of a received message's wParam and with the command byte of recorded
  // frames, so one number has to serve both the link's messages and the wire.
  std::uint8_t command;
  // The tests assert that this returns true, which does not yet mean the unit has the write; they
  // call Settle before they look for the frame or its effect.
  Command write;
  // Its channel or band range should be just what the write sets. ReportOf keeps the first frame
  // alone, and two of the tests expect exactly one message from it.
  Command read;
};

// GoogleTest prints a parameter through this operator. Without it a failure would show the struct,
// with its two std::function members, as raw bytes.
std::ostream& operator<<(std::ostream& out, const ReportedValue& v) {
  return out << v.name;
}

// The value messages the main window receives.
class Inbox : public platform::MessageHandler {
 public:
  // Keeps the three value messages in the order they are dispatched and ignores the rest. The
  // record is moved out of the message into the inbox, so it outlives the dispatch and can still
  // be handed to IsReportCurrent later in a test.
  platform::LRESULT HandleMessage(platform::Message& message) override {
    if (message.message == WM_READ_DSP_VALUE || message.message == WM_READ_MCU_VALUE ||
        message.message == WM_READ_KTV_VALUE) {
      received.push_back({message.message, message.wParam, std::move(message.record)});
    }
    return 0;
  }
  // One value message as the window got it. The wParam packs the command and the stamp, which
  // ValueCode and ValueStamp take apart; the record holds the decoded value.
  struct Received {
    platform::UINT message;
    platform::WPARAM wparam;
    std::shared_ptr<platform::MessageRecord> record;
  };
  // Emptied at the end of SetUp and again by ReportFrames, so what a test finds here arrived after
  // its setup reads. Clearing it drops the inbox's hold on the records and with it the guarantee
  // behind the pointers RecordsOf returned.
  std::vector<Received> received;
};

// Any group that is neither DSP nor MCU falls through to the KTV message, so this is right for
// rows of these three groups and would give a wrong message for a fourth.
platform::UINT MessageOf(std::uint8_t group) {
  return group == group::DSP   ? WM_READ_DSP_VALUE
         : group == group::MCU ? WM_READ_MCU_VALUE
                               : WM_READ_KTV_VALUE;
}

// Joins a real DeviceProtocol to one emulated unit and catches what it posts to the main window. A
// test first captures a genuine report with ReportOf or ReportFrames, then replays that frame at a
// chosen moment around a write, and finally looks at the inbox to see whether the link posted it
// and whether it still stands.
class EmulatedLink : public ::testing::Test {
 protected:
  // The order matters: the window exists before the link is told of it, and the device is open
  // before the handshake. The assertions stop a test whose connection failed here, so that it does
  // not later pass just because no report arrived.
  void SetUp() override {
    window_ = platform::CreateWindowHandle(inbox_);
    link_ = std::make_unique<DeviceProtocol>(backend_);
    link_->SetMainWindow(window_);
    link_->OpenUSBHIDDevice(bus_.PathOf(unit_));
    ASSERT_TRUE(link_->IsDeviceOpen());
    ASSERT_TRUE(link_->HandshakeConnect(0));
    // The model and channel counts are taken from the emulated unit itself, so the link's idea of
    // the model agrees with the unit that answers its reads.
    const emulator::AmplifierConfig c = unit_.Config();
    link_->SetModelParams(c.model, c.output_channels, c.input_channels, 0, 1, 0);
    link_->EnableCmdCtrl();
    Pump();
    // Whatever connecting posted has been dispatched by the Pump above and is thrown away here, so
    // a test counts its own reports alone.
    inbox_.received.clear();
  }
  // The link is closed and destroyed while the window handle still exists, so it never holds a
  // handle to a destroyed window.
  void TearDown() override {
    link_->CloseHIDDevice(false);
    link_.reset();
    platform::DestroyWindowHandle(window_);
  }

  // Posted messages reach the inbox only when this runs on the test's thread. Until then a report
  // stays in the window's queue, which lets a test issue a write between the posting of a report
  // and its taking.
  static void Pump() { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); }
  // Polls about once a millisecond for up to ten seconds, since the link works on its own thread.
  // The predicate runs many times and must bear that; it is tried once more after the deadline, so
  // a condition that came true during the last sleep still counts. It does not pump messages
  // unless the predicate does.
  static bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Until the command queue has sent everything and had its answers.
  void Settle() {
    // An expectation and not an assertion: a queue that never empties fails the test, but the
    // messages are still pumped and the checks that follow still run and report.
    EXPECT_TRUE(WaitFor([&] { return link_->IsQueueIdle(); }));
    Pump();
  }

  // The unit's report of the value: its answer to the read.
  Frame ReportOf(const ReportedValue& v) {
    // A value that answers in several frames is cut to its first here; tests that need the whole
    // report call ReportFrames. With no frame at all the failure is already recorded there, and
    // the empty Frame merely lets the caller go on.
    std::vector<Frame> frames = ReportFrames(v.group, v.command, v.read);
    if (frames.empty()) return {};
    return frames.front();
  }
  // Every frame of the unit's answer to `read`, a report of (group, command).
  std::vector<Frame> ReportFrames(std::uint8_t group, std::uint8_t command, const Command& read) {
    // Cleared so that Sent() below holds only what the unit sends from this read on, not the
    // traffic of the handshake or of earlier reads.
    unit_.Recorder().Clear();
    EXPECT_TRUE(read(*link_)) << "the unit answers the read";
    Pump();
    // The read's own answer may have been posted to the window as well. It is pumped and dropped,
    // so the sole copy a test can later find in the inbox is the one it replays.
    inbox_.received.clear();
    std::vector<Frame> frames;
    // Only update frames of the wanted group and command are kept. Acknowledgements and other
    // traffic recorded during the read would otherwise be replayed as if they were part of the
    // report.
    for (const Frame& f : unit_.Recorder().Sent()) {
      if (f.group == group && f.command == command &&
          f.op == static_cast<std::uint8_t>(emulator::Op::kUpdate)) {
        frames.push_back(f);
      }
    }
    if (frames.empty())
      ADD_FAILURE() << "no report of group " << int{group} << " command " << int{command};
    return frames;
  }
  // The messages of the value the main window received, and their stamps.
  std::vector<std::uint32_t> StampsOf(const ReportedValue& v) {
    // Pumping first makes this usable as a WaitFor condition: each poll takes newly posted
    // messages into the inbox. The list has one stamp for each message, so its size is also the
    // number of times the value was posted.
    Pump();
    std::vector<std::uint32_t> stamps;
    for (const Inbox::Received& r : inbox_.received) {
      // Both tests are needed: the message tells the group and the code tells the command, and a
      // command number by itself does not say which group it belongs to.
      if (r.message == MessageOf(v.group) && ValueCode(r.wparam) == v.command)
        stamps.push_back(ValueStamp(r.wparam));
    }
    return stamps;
  }
  // Their records, in the same order.
  std::vector<const platform::MessageRecord*> RecordsOf(const ReportedValue& v) {
    // The pointers are borrowed from the inbox and stay good until it is cleared. Index i here
    // matches index i of StampsOf as long as no new message arrives between the two calls.
    Pump();
    std::vector<const platform::MessageRecord*> records;
    for (const Inbox::Received& r : inbox_.received) {
      if (r.message == MessageOf(v.group) && ValueCode(r.wparam) == v.command)
        records.push_back(r.record.get());
    }
    return records;
  }
  // Looks through the frames the unit received since the recorder was last cleared. The tests that
  // expect no report check this too, because an empty inbox proves nothing if the write never went
  // out.
  bool WriteReached(const ReportedValue& v) {
    for (const Frame& f : unit_.Recorder().Received()) {
      if (f.group == v.group && f.command == v.command &&
          f.op == static_cast<std::uint8_t>(emulator::Op::kSet)) {
        return true;
      }
    }
    return false;
  }

  // Declaration order carries lifetimes: the unit is a reference to what the bus returned from
  // Add, and the backend is built on the same bus, so the bus has to come first. The link is
  // declared last and so would be destroyed before what it uses, even without TearDown.
  emulator::EmulatedBus bus_;
  emulator::VirtualAmplifier& unit_ = bus_.Add();
  emulator::EmulatorBackend backend_{bus_};
  Inbox inbox_;
  platform::HWND window_;
  std::unique_ptr<DeviceProtocol> link_;
};

// Runs each of its tests once for every row of kReportedValues, so a newly added row is covered at
// all the moments tested without further code.
class ReportsCrossingWrites : public EmulatedLink,
                              public ::testing::WithParamInterface<ReportedValue> {};

// The unit sent the report, then took the write: it holds the write's value.
TEST_P(ReportsCrossingWrites, a_report_sent_before_the_unit_took_a_write_out_is_never_posted) {
  const ReportedValue& v = GetParam();
  // Captured before the write, so the frame carries the value the unit held until then, in the
  // form in which the unit really sends it.
  const Frame report = ReportOf(v);
  // When the write's set frame reaches the unit, the emulator first sends the captured report and
  // then answers. The link therefore reads the report while its write is out and not yet
  // acknowledged, and this happens the same way on each run. The rule is spent after one match.
  unit_.AddFault(FaultRule{
      .match = {.group = v.group, .command = v.command, .op = static_cast<int>(emulator::Op::kSet)},
      .times = 1,
      .before = {report}});
  unit_.Recorder().Clear();
  ASSERT_TRUE(v.write(*link_));
  Settle();
  EXPECT_TRUE(WriteReached(v));
  EXPECT_TRUE(StampsOf(v).empty()) << "the report that crossed the write reached the window";
}

// The report came while the write still waited in the queue behind another
// command the unit had not answered yet.
TEST_P(ReportsCrossingWrites, a_report_read_while_a_write_of_its_value_is_queued_is_never_posted) {
  const ReportedValue& v = GetParam();
  const Frame report = ReportOf(v);
  // From here on the unit's frames are held back, acknowledgements included, which freezes the
  // link at a point where one command is out and the next cannot leave.
  unit_.HoldReports(true);
  unit_.Recorder().Clear();
  // A write of another value, answered behind the held reports: the command
  // thread waits for its answer while the write of the value waits behind it.
  ASSERT_TRUE(link_->Subwoofer_Volume_Ctrl(5, false));
  // Waits until the unit has the first command. Without this the write of the value might be
  // issued before the command thread is blocked, and the case tested would depend on thread
  // timing.
  ASSERT_TRUE(WaitFor([&] { return !unit_.Recorder().Received().empty(); }));
  // Sent while reports are held, so the link cannot read it until HoldReports(false). By then the
  // write of the value has been issued.
  unit_.SendReport(report);
  ASSERT_TRUE(v.write(*link_));
  unit_.HoldReports(false);
  Settle();
  Settle();
  EXPECT_TRUE(WriteReached(v));
  EXPECT_TRUE(StampsOf(v).empty())
      << "the report read while the write was queued reached the window";
}

// The unit sent the report after it acknowledged the write: it holds the
// report's value, and the window takes it.
TEST_P(ReportsCrossingWrites, a_report_sent_after_the_write_was_acknowledged_stands) {
  const ReportedValue& v = GetParam();
  const Frame report = ReportOf(v);
  ASSERT_TRUE(v.write(*link_));
  // The write has to be acknowledged before the report is sent; otherwise this would be the
  // crossing case of the first test and the link would rightly drop the report.
  Settle();
  unit_.SendReport(report);
  ASSERT_TRUE(WaitFor([&] { return !StampsOf(v).empty(); })) << "the report reaches the window";
  const std::vector<std::uint32_t> stamps = StampsOf(v);
  // Exactly one message: the write and its acknowledgement post no value message of their own, so
  // the stamp checked next belongs to the replayed report.
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_TRUE(link_->IsReportCurrent(v.group, v.command, RecordsOf(v)[0], stamps[0]));
}

// The report was read before the write was issued; by the time the window
// takes it, the write is what the unit holds.
TEST_P(ReportsCrossingWrites, a_report_read_before_a_write_of_its_value_no_longer_stands) {
  const ReportedValue& v = GetParam();
  const Frame report = ReportOf(v);
  unit_.SendReport(report);
  // HasQueuedMessage looks at the queue without dispatching, so the report is known to be posted,
  // with a stamp from before the write, and still not taken. Using StampsOf here would pump it too
  // early.
  ASSERT_TRUE(WaitFor([&] { return platform::HasQueuedMessage(window_, MessageOf(v.group)); }));
  ASSERT_TRUE(v.write(*link_));
  const std::vector<std::uint32_t> stamps = StampsOf(v);
  ASSERT_EQ(stamps.size(), 1u);
  // Checked straight after the write was issued, whether or not it has left the queue: issuing a
  // write is enough to make an older report stale.
  EXPECT_FALSE(link_->IsReportCurrent(v.group, v.command, RecordsOf(v)[0], stamps[0]));
  Settle();
  EXPECT_FALSE(link_->IsReportCurrent(v.group, v.command, RecordsOf(v)[0], stamps[0]))
      << "the write's acknowledgement does not make the older report stand again";
}

// Wraps a single value for the setters that take a list for a first-to-last channel range; with
// first and last equal, one element is the right count.
template <class T>
std::vector<T> One(T v) {
  // The braces build a list of one element and do not give a size: One<std::uint8_t>(3) is a
  // vector holding the value 3, not three zeros.
  return {v};
}

// Each row pairs a write with a read of the same value, for instance channel 1 to 1 in both, or
// band 2 of channel 1. The last argument of every write here is false. Adding a value to
// OwnWrites::Tracks requires a row here and removing one requires the row to go; the test after
// the instantiation enforces both.
const ReportedValue kReportedValues[] = {
    {"source", group::DSP, DSP_SOURCE_SWITCH,
     [](DeviceProtocol& l) { return l.Source_Switch_Ctrl(83, false); },
     [](DeviceProtocol& l) { return l.Get_Source(); }},
    {"main_volume", group::DSP, DSP_VOLUME,
     [](DeviceProtocol& l) { return l.Main_Volume_Ctrl(30, false); },
     [](DeviceProtocol& l) { return l.Get_Main_Volume(); }},
    {"main_mute", group::DSP, DSP_MUTE, [](DeviceProtocol& l) { return l.Mute_Ctrl(1, false); },
     [](DeviceProtocol& l) { return l.Get_Mute(); }},
    {"crossover", group::DSP, DSP_FILTER_SET,
     [](DeviceProtocol& l) { return l.Filter_Ctrl(0, 0, 1, 0, 500, 2, 1, false); },
     [](DeviceProtocol& l) { return l.Get_Filter(0, 0, 1, 1); }},
    {"eq_band", group::DSP, DSP_EQ_CH,
     [](DeviceProtocol& l) { return l.EQ_Ctrl(0, 0, 1, 2, 1000, 2.0f, -3.0f, 0, false); },
     [](DeviceProtocol& l) { return l.Get_EQ(0, 0, 1, 2, 2); }},
    {"channel_delay", group::DSP, DSP_DELAY_CH,
     [](DeviceProtocol& l) { return l.Delay_Ctrl(0, 0, 1, 1, One(1.5f), false); },
     [](DeviceProtocol& l) { return l.Get_Delay(0, 0, 1, 1); }},
    {"channel_level", group::DSP, DSP_TRIM_CH,
     [](DeviceProtocol& l) { return l.Trim_Ctrl(0, 0, 1, 1, One(-6.0f), false); },
     [](DeviceProtocol& l) { return l.Get_Trim(0, 0, 1, 1); }},
    {"channel_mute", group::DSP, DSP_MUTE_CH,
     [](DeviceProtocol& l) { return l.Mute_Ch_Ctrl(0, 0, 1, 1, One<std::uint8_t>(1), false); },
     [](DeviceProtocol& l) { return l.Get_Mute_Ch(0, 0, 1, 1); }},
    {"channel_phase", group::DSP, DSP_PHASE_CH,
     [](DeviceProtocol& l) { return l.Phase_Ctrl(0, 0, 1, 1, One<std::uint8_t>(1), false); },
     [](DeviceProtocol& l) { return l.Get_Phase(0, 0, 1, 1); }},
    {"routing", group::DSP, DSP_MIX_CH,
     [](DeviceProtocol& l) { return l.Mix_Ch_Ctrl(0, 0, 1, 1, One<std::uint32_t>(3), false); },
     [](DeviceProtocol& l) { return l.Get_Mix_Ch(0, 0, 1, 1); }},
    {"output_type", group::DSP, DSP_CH_TYPE,
     [](DeviceProtocol& l) { return l.CH_Type_Ctrl(0, 0, 1, 1, One<std::uint8_t>(3), false); },
     [](DeviceProtocol& l) { return l.Get_CH_Type(0, 0, 1, 1); }},
    {"output_link", group::DSP, DSP_CH_LINK,
     [](DeviceProtocol& l) {
       return l.CH_Link_Ctrl(0, 1, One(LinkPair{0, 1}), false);
     },
     [](DeviceProtocol& l) { return l.Get_CH_Link(0); }},
    {"output_lock", group::DSP, DSP_CH_LOCK,
     [](DeviceProtocol& l) { return l.CH_Lock_Ctrl(0, 1, false); },
     [](DeviceProtocol& l) { return l.Get_CH_Lock(0); }},
    {"eq_bypass", group::DSP, DSP_EQ_BYPASS,
     [](DeviceProtocol& l) { return l.PEQ_Bypass_Ctrl(0, 0, 1, 1, One<std::uint8_t>(1), false); },
     [](DeviceProtocol& l) { return l.Get_PEQ_Bypass(0, 0, 1, 1); }},
    {"mixer_cell", group::DSP, DSP_INPUT_MIX_CH_TRIM,
     [](DeviceProtocol& l) {
       // Input 0 and outputs 1 to 1, a single cell; the read below names the same one.
       return l.Input_Mix_Trim_Ctrl(0, 0, 0, 1, 1, One<std::int8_t>(-3), false);
     },
     [](DeviceProtocol& l) { return l.Get_Input_Mix_CH_Trim(0, 0, 0, 1, 1); }},
    {"input_threshold", group::DSP, DSP_INPUT_THRESHOLD,
     [](DeviceProtocol& l) { return l.Input_Ch_Threshold_Ctrl(-60, false); },
     [](DeviceProtocol& l) { return l.Get_Input_Threshold(0, 0, true); }},
    {"input_delay", group::DSP, DSP_INPUT_DELAY_CH,
     [](DeviceProtocol& l) { return l.Input_Delay_Ctrl(0, 0, 1, 1, One(2.0f), false); },
     [](DeviceProtocol& l) { return l.Get_Input_Delay(0, 0, 1, 1); }},
    {"channel_solo", group::DSP, DSP_CH_SOLO,
     [](DeviceProtocol& l) { return l.Solo_Ctrl(0, 0, 1, 1, One<std::uint8_t>(1), false); },
     [](DeviceProtocol& l) { return l.Get_Ch_Solo(0, 0, 1, 1); }},
    {"dsp_on", group::DSP, DSP_AUTO_EFFECTION_ON_OFF_CONTROL,
     [](DeviceProtocol& l) { return l.AUTO_ON_Ctrl(0, 1, false); },
     [](DeviceProtocol& l) { return l.Get_AUTO_ON(); }},
    {"compressor", group::DSP, DSP_COMPRESSOR_SETTING,
     [](DeviceProtocol& l) {
       // The settings are passed by position, with the floats threshold and ratio first, then the
       // integers attack and release, then the float knee. The names keep that order visible; the
       // compressor row of kCrossedValues passes the same numbers bare.
       const std::uint8_t bypass = 0;
       const float threshold = -12.0f, ratio = 4.0f, knee = 2.0f;
       const std::int32_t attack = 20, release = 500;
       return l.Compressor_Ctrl(0, 0, 1, bypass, threshold, ratio, attack, release, knee, false);
     },
     [](DeviceProtocol& l) { return l.Get_Compressor(0, 0, 1, 1); }},
    {"amp_mute", group::DSP, DSP_AMP_MUTE,
     [](DeviceProtocol& l) { return l.Amp_Mute_Ctrl(1, false); },
     [](DeviceProtocol& l) { return l.Get_Amp_Mute(); }},
    {"remote_out", group::DSP, DSP_REM_OUT,
     [](DeviceProtocol& l) { return l.Rem_Out_Ctrl(1, 0, false); },
     [](DeviceProtocol& l) { return l.Get_Rem_Out(); }},
    {"second_source", group::DSP, DSP_CROSS_SOURCE_MIX,
     [](DeviceProtocol& l) { return l.Cross_Source_Mix_Ctrl(0, 0, 1, 82, 2, 20, false); },
     [](DeviceProtocol& l) { return l.Get_Mix_Source2(0, 0, 1); }},
    {"compressor_on", group::DSP, DSP_COMPRESSOR_ON_CH,
     [](DeviceProtocol& l) {
       return l.Compressor_Ch_Ctrl(0, 0, 1, 1, One<std::uint8_t>(1), false);
     },
     [](DeviceProtocol& l) { return l.Get_Compressor_Ch_On(0, 0, 1, 1); }},
    {"compressor_times", group::DSP, DSP_COMPRESSOR_SETTING2,
     [](DeviceProtocol& l) {
       return l.Compressor_Ctrl2(0, 0, 1, 1, One(Compressor2ChannelSettings{-10.0f, 20, 800}),
                                 false);
     },
     [](DeviceProtocol& l) { return l.Get_Compressor2(0, 0, 1, 1); }},
    {"speaker_ohm", group::DSP, DSP_SPK_OHM,
     [](DeviceProtocol& l) { return l.Spk_Ohm_Ctrl(1, false); },
     [](DeviceProtocol& l) { return l.Get_Spk_Ohm(); }},
    {"bridge", group::DSP, DSP_OUPUT_BRIDGE,
     [](DeviceProtocol& l) {
       // Four entries, the same number that the read below asks for in its last argument.
       const std::int32_t bridged[] = {1, 0, 0, 0};
       return l.Output_Bridge_Ctrl(0, 0, bridged, false);
     },
     [](DeviceProtocol& l) { return l.Get_Ouput_Bridge(0, 0, 4); }},
    {"second_source_cs47048", group::DSP, DSP_CROSS_SOURCE_MIX_CS47048,
     [](DeviceProtocol& l) { return l.Cross_Source_Mix_Ctrl_CS47048(0, 0, 1, 82, 2, false); },
     [](DeviceProtocol& l) { return l.Get_Mix_Source2_CS47048(0, 0, 1); }},
    {"noise_gate", group::DSP, DSP_NOISE_GATE,
     [](DeviceProtocol& l) { return l.Noise_Gate_Ctrl(1, false); },
     [](DeviceProtocol& l) { return l.Get_Noise_Gate(); }},
    {"noise_gate_gain", group::DSP, DSP_NOISE_GATE_DRC_GAIN,
     [](DeviceProtocol& l) { return l.Noise_Gate_Drc_Gain_Ctrl(0, 0, 30, false); },
     [](DeviceProtocol& l) { return l.Get_Noise_Gate_Gain(); }},
    {"noise_gate_threshold", group::DSP, DSP_NOISE_GATE_THRESHOLD,
     [](DeviceProtocol& l) { return l.Noise_Gate_Threshold_Ctrl(0, 0, 10, false); },
     [](DeviceProtocol& l) { return l.Get_Noise_Gate_Threshold(); }},
    {"speaker_ohm_13_21", group::DSP, DSP_SPK_OHM13_21,
     [](DeviceProtocol& l) { return l.Spk_Ohm13_21_Ctrl(1, 0, false); },
     [](DeviceProtocol& l) { return l.Get_Spk_Ohm13_21(); }},
    {"a2b", group::DSP, DSP_A2B_CTRL, [](DeviceProtocol& l) { return l.A2B_Ctrl_Select(2, false); },
     [](DeviceProtocol& l) { return l.Get_A2B_Ctrl(); }},
    {"hi_level_16ch", group::DSP, DSP_HI_LEVEL_16CH_SWITCH,
     [](DeviceProtocol& l) { return l.Hi_Level_16Ch_Switch_Ctrl(1, false); },
     [](DeviceProtocol& l) { return l.Get_Hi_Level_16Ch_Switch(); }},
    {"power_off_delay", group::MCU, MCU_POWEROFF_DELAY,
     [](DeviceProtocol& l) { return l.Set_Power_Off_Time(1500, false); },
     [](DeviceProtocol& l) { return l.Get_Delay_Power_Off_Time(); }},
    {"acc", group::MCU, MCU_ACC, [](DeviceProtocol& l) { return l.Set_Acc(5, false); },
     [](DeviceProtocol& l) { return l.Get_Acc(); }},
    {"usb_power", group::MCU, MCU_USB_POWER,
     [](DeviceProtocol& l) { return l.Set_Usb_Power_Pin(1, false); },
     [](DeviceProtocol& l) { return l.Get_Usb_Power_Pin(); }},
    {"remote_out_delay", group::MCU, MCU_REMOUT_DELAY,
     [](DeviceProtocol& l) { return l.Set_RemOutDelay(3, false); },
     [](DeviceProtocol& l) { return l.Get_RemOutDelay(); }},
    {"karaoke_mic", group::KTV, KTV_MIC_VOLUME,
     [](DeviceProtocol& l) { return l.KTV_Mic_Volume_Ctrl(10, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Mic_Volume(); }},
    {"karaoke_music", group::KTV, KTV_MUSIC_VOLUME,
     [](DeviceProtocol& l) { return l.KTV_Music_Volume_Ctrl(11, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Music_Volume(); }},
    {"karaoke_howling", group::KTV, KTV_HOWLING,
     [](DeviceProtocol& l) { return l.KTV_Howling_Ctrl(1, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Howling(); }},
    {"karaoke_echo_level", group::KTV, KTV_ECHO_LEVEL,
     [](DeviceProtocol& l) { return l.KTV_Echo_Level_Ctrl(12, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Echo_Level(); }},
    {"karaoke_echo_delay", group::KTV, KTV_ECHO_DELAY,
     [](DeviceProtocol& l) { return l.KTV_Echo_Delay_Ctrl(300, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Echo_Delay(); }},
    {"karaoke_reverb_level", group::KTV, KTV_REVERB_LEVEL,
     [](DeviceProtocol& l) { return l.KTV_Reverb_Level_Ctrl(13, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Reverb_Level(); }},
    {"karaoke_reverb_time", group::KTV, KTV_REVERB_TIME,
     [](DeviceProtocol& l) { return l.KTV_Reverb_Time_Ctrl(14, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Reverb_Time(); }},
    {"karaoke_voice", group::KTV, KTV_VOICE_CHANGER,
     [](DeviceProtocol& l) { return l.KTV_Voice_Changer_Ctrl(2, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Voice_Changer(); }},
    {"karaoke_bass", group::KTV, KTV_BASS_GAIN,
     [](DeviceProtocol& l) { return l.KTV_Bass_Gain_Ctrl(-4, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Bass_Gain(); }},
    {"karaoke_treble", group::KTV, KTV_TREBLE_GAIN,
     [](DeviceProtocol& l) { return l.KTV_Treble_Gain_Ctrl(5, false); },
     [](DeviceProtocol& l) { return l.Get_KTV_Treble_Gain(); }},
};

// The generator turns a row into a readable test name ending such as /main_volume, so a single
// value can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(EveryReportedValue, ReportsCrossingWrites,
                         ::testing::ValuesIn(kReportedValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Every value the table above walks is one the link keeps the writes of, and
// the table misses none of them.
TEST(ReportedValues, the_table_names_every_value_the_link_keeps_the_writes_of) {
  int tracked = 0;
  // FLASH is walked although the table has no row of it, so a flash command that became tracked
  // would fail here for want of a row.
  for (const std::uint8_t group : {group::DSP, group::FLASH, group::MCU, group::KTV}) {
    // An int on purpose: a std::uint8_t would wrap from 255 to 0 and the loop would never end.
    for (int command = 0; command < 256; ++command) {
      if (!OwnWrites::Tracks(group, static_cast<std::uint8_t>(command))) continue;
      ++tracked;
      bool listed = false;
      for (const ReportedValue& v : kReportedValues)
        listed = listed || (v.group == group && v.command == command);
      EXPECT_TRUE(listed) << "group " << int{group} << " command " << command;
    }
  }
  // The loop proves that each tracked value has a row; the equal counts prove the reverse. A row
  // for an untracked command, or two rows for the same one, would make the table longer than the
  // number tracked.
  EXPECT_EQ(tracked, static_cast<int>(std::size(kReportedValues)));
}

// A value of one channel (or band, or mixer cell) written while the unit
// reports values of others: a DSP command, a write of one of its values,
// and a read whose report holds several of them, the written one maybe
// among them.
struct CrossedValue {
  const char* name;
  std::uint8_t command;
  Command write;
  Command read;
  // Uses the same numbering as value_of: a plain channel or input number, or for bands and mixer
  // cells a hundred times the channel or input plus the band or output, so band 2 of channel 1 is
  // 102.
  int written;                // the value the write sets
  // Listed in the order the messages arrive, because the tests compare whole vectors. A write that
  // covers several values needs all of them left out here, since NotWritten removes a single
  // number.
  std::vector<int> reported;  // the values the report holds
  // Which value one message of the report holds.
  std::function<int(const platform::MessageRecord*)> value_of;
};

std::ostream& operator<<(std::ostream& out, const CrossedValue& v) {
  return out << v.name;
}

// Adds the comparison by value to the link fixture: a report may now be partly dropped, so
// counting messages is not enough and each one is mapped to the channel, band or cell it speaks
// of.
class ReportsCrossingWritesOfOtherValues : public EmulatedLink,
                                           public ::testing::WithParamInterface<CrossedValue> {
 protected:
  // The values of the messages of the command the main window received,
  // each checked to stand now.
  std::vector<int> ValuesTaken(const CrossedValue& v) {
    Pump();
    std::vector<int> values;
    for (const Inbox::Received& r : inbox_.received) {
      if (r.message != WM_READ_DSP_VALUE || ValueCode(r.wparam) != v.command) continue;
      // A record of an unexpected type, or one that spans several inputs or outputs, comes back as
      // -1. It stays in the list and makes the comparison with NotWritten fail, where skipping it
      // would hide it.
      values.push_back(v.value_of(r.record.get()));
      // Being posted is not sufficient: the window would also discard a message whose stamp had
      // been overtaken. The neighbours of the written value must pass this check after the write
      // has been acknowledged.
      EXPECT_TRUE(
          link_->IsReportCurrent(group::DSP, v.command, r.record.get(), ValueStamp(r.wparam)))
          << "the report of value " << values.back() << " no longer stands";
    }
    return values;
  }
  // The report's values less the written one.
  static std::vector<int> NotWritten(const CrossedValue& v) {
    // Keeps the order of the report. With 3 written and channels 0 to 7 reported the result is 0,
    // 1, 2, 4, 5, 6, 7; with 3 written and only 5 reported nothing is removed.
    std::vector<int> values;
    for (int value : v.reported)
      if (value != v.written) values.push_back(value);
    return values;
  }
};

// The unit sent the report, then took the write: every value of the report
// but the written one is what the unit holds.
TEST_P(ReportsCrossingWritesOfOtherValues, a_report_crossing_a_write_out_is_taken_but_its_value) {
  const CrossedValue& v = GetParam();
  const std::vector<Frame> report = ReportFrames(group::DSP, v.command, v.read);
  // All frames of the report go out ahead of the write's acknowledgement, so a report split over
  // several frames crosses the write as a whole.
  unit_.AddFault(FaultRule{.match = {.group = group::DSP,
                                     .command = v.command,
                                     .op = static_cast<int>(emulator::Op::kSet)},
                           .times = 1,
                           .before = report});
  ASSERT_TRUE(v.write(*link_));
  Settle();
  EXPECT_EQ(ValuesTaken(v), NotWritten(v));
}

// The report came while the write waited in the queue behind a command the
// unit had not answered yet.
TEST_P(ReportsCrossingWritesOfOtherValues,
       a_report_crossing_a_queued_write_is_taken_but_its_value) {
  const CrossedValue& v = GetParam();
  const std::vector<Frame> report = ReportFrames(group::DSP, v.command, v.read);
  unit_.HoldReports(true);
  unit_.Recorder().Clear();
  ASSERT_TRUE(link_->Subwoofer_Volume_Ctrl(5, false));
  // The first command must have reached the unit before the report and the write are lined up
  // behind it, for the same reason as in the single-value test above.
  ASSERT_TRUE(WaitFor([&] { return !unit_.Recorder().Received().empty(); }));
  for (const Frame& f : report) unit_.SendReport(f);
  ASSERT_TRUE(v.write(*link_));
  unit_.HoldReports(false);
  Settle();
  Settle();
  EXPECT_EQ(ValuesTaken(v), NotWritten(v));
}

// The dynamic_cast gives null for a null record as well as for a record of another type, and both
// become -1, a number no row expects.
template <class Record>
int ChannelOf(const platform::MessageRecord* record) {
  const auto* r = dynamic_cast<const platform::RecordOf<Record>*>(record);
  return r ? r->value.channel : -1;
}

// Channel and band are folded into one number, channel times 100 plus band, so band 3 of channel 1
// is 103 and band 2 of channel 2 is 202. This stays unambiguous while bands are below 100.
int BandOf(const platform::MessageRecord* record) {
  const auto* r = dynamic_cast<const platform::RecordOf<DspEqBandRecord>*>(record);
  return r ? r->value.channel * 100 + r->value.band : -1;
}

// The unit's row of inputs has to reach the window as single-input messages once one of its inputs
// is written: with input 2 written out of 0 to 5, the test expects 0, 1, 3, 4 and 5, and a message
// for the whole row would give -1.
int InputOf(const platform::MessageRecord* record) {
  const auto* r = dynamic_cast<const platform::RecordOf<DspInputDelayRecord>*>(record);
  // A message of several inputs is no one input's.
  return r && r->value.first == r->value.last ? r->value.first : -1;
}

// Input 1 with output 3 becomes 103. A record that spans more than one output has no single number
// and gives -1, so the row must arrive cell by cell for the test to pass.
int MixerCellOf(const platform::MessageRecord* record) {
  const auto* r = dynamic_cast<const platform::RecordOf<DspInputMixTrimRecord>*>(record);
  if (!r || r->value.first_output != r->value.last_output) return -1;
  return r->value.input_channel * 100 + r->value.first_output;
}

// Stands above the table that copies it: objects in one source file are initialised in the order
// they are defined, so after the table it would still be empty when copied.
const std::vector<int> kChannels0To7 = {0, 1, 2, 3, 4, 5, 6, 7};

// Three situations are mixed here: the written value lies inside the report, it lies outside
// (level of channel 3 against a report of channel 5), or the write covers a range of channels. In
// each, the values not written must still be taken.
const CrossedValue kCrossedValues[] = {
    {"level_of_ch3_in_a_report_of_ch0_to_7", DSP_TRIM_CH,
     [](DeviceProtocol& l) { return l.Trim_Ctrl(0, 0, 3, 3, One(-6.0f), false); },
     [](DeviceProtocol& l) { return l.Get_Trim(0, 0, 0, 7); }, 3, kChannels0To7,
     ChannelOf<DspChannelFloatRecord>},
    {"level_of_ch3_and_a_report_of_ch5",
     DSP_TRIM_CH,
     [](DeviceProtocol& l) { return l.Trim_Ctrl(0, 0, 3, 3, One(-6.0f), false); },
     [](DeviceProtocol& l) { return l.Get_Trim(0, 0, 5, 5); },
     3,
     {5},
     ChannelOf<DspChannelFloatRecord>},
    {"levels_of_ch2_to_4_in_a_report_of_ch0_to_7",
     DSP_TRIM_CH,
     [](DeviceProtocol& l) {
       // One level for each of channels 2, 3 and 4, matching the first and last channel given to
       // the call. All three are then missing from the expected list, which is why that list is 0,
       // 1, 5, 6, 7 and not the full eight channels.
       const float levels[] = {-1.0f, -2.0f, -3.0f};
       return l.Trim_Ctrl(0, 0, 2, 4, levels, false);
     },
     [](DeviceProtocol& l) { return l.Get_Trim(0, 0, 0, 7); },
     3,
     {0, 1, 5, 6, 7},
     ChannelOf<DspChannelFloatRecord>},
    {"delay_of_ch3_in_a_report_of_ch0_to_7", DSP_DELAY_CH,
     [](DeviceProtocol& l) { return l.Delay_Ctrl(0, 0, 3, 3, One(1.5f), false); },
     [](DeviceProtocol& l) { return l.Get_Delay(0, 0, 0, 7); }, 3, kChannels0To7,
     ChannelOf<DspChannelFloatRecord>},
    {"mute_of_ch3_in_a_report_of_ch0_to_7", DSP_MUTE_CH,
     [](DeviceProtocol& l) { return l.Mute_Ch_Ctrl(0, 0, 3, 3, One<std::uint8_t>(1), false); },
     [](DeviceProtocol& l) { return l.Get_Mute_Ch(0, 0, 0, 7); }, 3, kChannels0To7,
     ChannelOf<DspChannelByteRecord>},
    {"phase_of_ch6_in_a_report_of_ch4_to_7",
     DSP_PHASE_CH,
     [](DeviceProtocol& l) { return l.Phase_Ctrl(0, 0, 6, 6, One<std::uint8_t>(1), false); },
     [](DeviceProtocol& l) { return l.Get_Phase(0, 0, 4, 7); },
     6,
     {4, 5, 6, 7},
     ChannelOf<DspChannelByteRecord>},
    {"crossover_of_ch1_in_a_report_of_ch0_to_3",
     DSP_FILTER_SET,
     [](DeviceProtocol& l) { return l.Filter_Ctrl(0, 0, 1, 0, 500, 2, 1, false); },
     [](DeviceProtocol& l) { return l.Get_Filter(0, 0, 0, 3); },
     1,
     {0, 1, 2, 3},
     ChannelOf<DspFilterRecord>},
    {"band_2_of_ch1_in_a_report_of_bands_0_to_4",
     DSP_EQ_CH,
     [](DeviceProtocol& l) { return l.EQ_Ctrl(0, 0, 1, 2, 1000, 2.0f, -3.0f, 0, false); },
     [](DeviceProtocol& l) { return l.Get_EQ(0, 0, 1, 0, 4); },
     102,
     {100, 101, 102, 103, 104},
     BandOf},
    {"band_2_of_ch1_and_a_report_of_band_2_of_ch2",
     DSP_EQ_CH,
     [](DeviceProtocol& l) { return l.EQ_Ctrl(0, 0, 1, 2, 1000, 2.0f, -3.0f, 0, false); },
     [](DeviceProtocol& l) { return l.Get_EQ(0, 0, 2, 2, 2); },
     102,
     {202},
     BandOf},
    {"compressor_of_ch1_in_a_report_of_ch0_to_3",
     DSP_COMPRESSOR_SETTING,
     [](DeviceProtocol& l) {
       return l.Compressor_Ctrl(0, 0, 1, 0, -12.0f, 4.0f, 20, 500, 2.0f, false);
     },
     [](DeviceProtocol& l) { return l.Get_Compressor(0, 0, 0, 3); },
     1,
     {0, 1, 2, 3},
     ChannelOf<DspCompressorRecord>},
    {"input_delay_of_in2_in_a_report_of_in0_to_5",
     DSP_INPUT_DELAY_CH,
     [](DeviceProtocol& l) { return l.Input_Delay_Ctrl(0, 0, 2, 2, One(2.0f), false); },
     [](DeviceProtocol& l) { return l.Get_Input_Delay(0, 0, 0, 5); },
     2,
     {0, 1, 2, 3, 4, 5},
     InputOf},
    {"mixer_cell_in1_out3_in_a_report_of_in1_out0_to_7",
     DSP_INPUT_MIX_CH_TRIM,
     [](DeviceProtocol& l) {
       // Input 1, outputs 3 to 3, which MixerCellOf numbers 103; the read asks for outputs 0 to 7
       // of the same input.
       return l.Input_Mix_Trim_Ctrl(0, 0, 1, 3, 3, One<std::int8_t>(-3), false);
     },
     [](DeviceProtocol& l) { return l.Get_Input_Mix_CH_Trim(0, 0, 1, 0, 7); },
     103,
     {100, 101, 102, 103, 104, 105, 106, 107},
     MixerCellOf},
};

INSTANTIATE_TEST_SUITE_P(OneValueWritten, ReportsCrossingWritesOfOtherValues,
                         ::testing::ValuesIn(kCrossedValues),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmox::device
