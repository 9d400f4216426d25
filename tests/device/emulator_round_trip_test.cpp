// Every read command end to end: the link writes a value (where the unit
// keeps one), reads it back from the emulated amplifier, and the decoder
// posts the record the windows receive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "device/own_writes.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "platform/messages.h"
#include "tests/device/describe_posted.h"

namespace velmox::device {
namespace {

using testing::Describe;
using testing::Posted;

// A headless window that keeps what it was posted, tagged with its target.
class RecordingWindow : public platform::MessageHandler {
 public:
  // The vector is held by reference and shared, so it has to be built before this window and
  // destroyed after it. The fixture gets this from its member order.
  RecordingWindow(DecoderTarget target, std::vector<std::string>& out)
      : target_(target), out_(out) {
    // The handle is bound to this very object, so messages sent to it arrive in HandleMessage
    // below. The object must therefore stay at one address for as long as the handle exists.
    hwnd = platform::CreateWindowHandle(*this);
  }
  // Releases the handle while target_ and out_ still exist, since a destructor body runs before
  // the members are destroyed.
  ~RecordingWindow() override { platform::DestroyWindowHandle(hwnd); }
  // Turns one message into one line of text and appends it to the shared vector. It runs when the
  // message loop dispatches, so a posted message leaves no trace in out_ until Drain pumps the
  // loop.
  platform::LRESULT HandleMessage(platform::Message& m) override {
    // A value message to the main window carries the report's stamp above
    // its code (device/own_writes.h); the code is what a window reads.
    const bool value = m.message == WM_READ_DSP_VALUE || m.message == WM_READ_MCU_VALUE ||
                       m.message == WM_READ_KTV_VALUE;
    // Both conditions matter. A value message to another window, or another kind of message to the
    // main one, is recorded with its wParam whole. Without the strip, the stamp would end up in
    // the text and expected codes such as the 5 in "main 1234/5" would not match.
    const platform::WPARAM code =
        target_ == DecoderTarget::Main && value ? ValueCode(m.wParam) : m.wParam;
    // The record is moved out of the message into a shared_ptr belonging to the temporary Posted.
    // What goes into out_ is the description, so the comparisons later work on plain strings and
    // need no live record.
    out_.push_back(Describe(Posted{target_, m.message, code, m.lParam,
                                   std::shared_ptr<platform::MessageRecord>(std::move(m.record))}));
    return 0;
  }
  // Public because the fixture hands it to the link's window setters.
  platform::HWND hwnd;

 private:
  DecoderTarget target_;
  // One vector serves all six windows, which keeps the order of arrival across windows and not
  // just within one. That is how a case can demand that the mixer gets a report ahead of the main
  // window.
  std::vector<std::string>& out_;
};

// One row of a test table. The lambdas in the tables take auto&, which becomes DeviceProtocol&
// when they are stored in these std::function members.
struct RoundTrip {
  const char* what;
  std::function<void(DeviceProtocol&)> write;  // direct writes, may be empty
  // Returns true when the request was answered. That is checked apart from the messages, so a read
  // can succeed and still post nothing.
  std::function<bool(DeviceProtocol&)> read;
  // The exact lines expected from the read, in order. An empty list is a check too: the row fails
  // if any window receives something.
  std::vector<std::string> posted;
};

// gtest builds a fresh fixture for each TEST_F, so every test has its own bus, unit, link and
// windows. Inside one test, all rows share them, and what one row writes may still be in the unit
// when later rows read.
class RoundTripTest : public ::testing::Test {
 protected:
  // Runs the rows in table order, each as write, drain, read, compare. Because state carries over,
  // moving a row or reusing a channel can change what a later row sees.
  void RunCases(const std::vector<RoundTrip>& cases) {
    for (const auto& c : cases) {
      // Calling an empty std::function throws std::bad_function_call, so rows that have nothing to
      // write, given as nullptr, are skipped here.
      if (c.write) c.write(*link);
      // Throws away whatever the write caused to be posted, so that the comparison below sees the
      // read's messages alone.
      Drain();
      // EXPECT rather than ASSERT lets the messages be compared and the remaining rows run after a
      // failure. The row's name in the output tells which one it was.
      EXPECT_TRUE(c.read(*link)) << c.what << ": every request answered";
      // Drain has to come after the read, as it is what dispatches the queued messages to the
      // windows. The whole vectors are compared, so a missing, extra or reordered message fails
      // the row.
      EXPECT_EQ(Drain(), c.posted) << c.what;
    }
  }

  // The windows are registered before the device is opened, so anything posted while connecting
  // already has a target. Opening comes before the handshake, and the handshake before any case.
  void SetUp() override {
    link = std::make_unique<DeviceProtocol>(backend);
    link->SetMainWindow(main.hwnd);
    link->SetSceneWindow(scene.hwnd);
    link->SetCalibrationWindow(calibration.hwnd);
    link->SetMixerWindow(mixer.hwnd);
    link->SetNoiseThresholdWindow(noise.hwnd);
    link->SetMemoryWindow(memory.hwnd);
    link->SetModelParams(89, 8, 6, 0, 1, 0);
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    // A fatal failure in SetUp makes gtest skip the test body, so no table runs over a link that
    // failed to open or connect. TearDown is still called.
    ASSERT_TRUE(link->IsDeviceOpen());
    ASSERT_TRUE(link->HandshakeConnect(0));
    // Drops the messages that opening and connecting left behind, so the first row starts with an
    // empty list.
    Drain();
  }
  // Destroys the link while the windows, backend and bus it was given are still alive.
  void TearDown() override { link.reset(); }

  // What the windows received since the last call.
  std::vector<std::string> Drain() {
    // Dispatches the messages queued for this thread, which calls HandleMessage on the windows and
    // fills posted.
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    std::vector<std::string> out;
    // Swapping empties posted but leaves the vector object itself in place, so the references held
    // by the windows stay valid.
    out.swap(posted);
    return out;
  }

  // Declared before the windows because they take a reference to it in their constructors. Members
  // are destroyed in reverse order, so it also outlives them.
  std::vector<std::string> posted;
  // Each window has its own handle and its own tag, so the first word of an expected line shows
  // which of the link's window setters the message was routed through.
  RecordingWindow main{DecoderTarget::Main, posted};
  RecordingWindow scene{DecoderTarget::Scene, posted};
  RecordingWindow calibration{DecoderTarget::Calibration, posted};
  RecordingWindow mixer{DecoderTarget::Mixer, posted};
  RecordingWindow noise{DecoderTarget::NoiseThreshold, posted};
  RecordingWindow memory{DecoderTarget::MemoryConsole, posted};
  emulator::EmulatedBus bus;
  // A reference to the amplifier that the bus adds, so the bus must be declared first. SetUp asks
  // the bus for this unit's path in order to open it.
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  // Created in SetUp and not here, and declared last, so it would be destroyed before everything
  // it uses even without TearDown.
  std::unique_ptr<DeviceProtocol> link;
};

// Two different values, so a range of two channels shows whether they come back in order: mutes
// written to channels 0 to 1 read as 1 and 0. For a single channel the first value is the one
// expected back, as with phase on channel 4.
const std::uint8_t kOn[] = {1, 0};
// Neither value is 0, so both differ from an unset byte, and they differ from each other, so the Q
// mode rows, which expect [2,1], would notice a swap.
const std::uint8_t kModes[] = {2, 1};

// Covers the settings of the output channels. Reads take a first and last channel, and replies
// come in two shapes: mutes for channels 0 to 1 post one record per channel, while the Q modes
// post one record holding the whole range.
TEST_F(RoundTripTest, output_channel_reads_return_what_was_written) {
  const float delay[] = {0.7f};
  // The attenuation the controller writes for a channel at -3.7 dB.
  const float trim[] = {3.7f};
  const std::uint16_t distance[] = {150};
  const std::int32_t bridge[] = {1, 0};
  // A link report carries one byte per pair, with the first channel in the high four bits and the
  // second in the low four. {0,1} gives 0*16+1 = 1 and {2,3} gives 2*16+3 = 35, hence "1,35,0,0"
  // with the two unused places at zero.
  const LinkPair pairs[] = {{0, 1}, {2, 3}};
  // Trim does not return the number it was given: the 3.7 written reads back as -3, with the sign
  // turned and the fraction cut off, not rounded to -4. The lambdas capture the arrays above by
  // reference, which holds because RunCases finishes before they go out of scope.
  RunCases({
      {"crossover",
       [](auto& l) {
         // The fourth argument picks the side: 2 sets the high-pass and 1 the low-pass. One read
         // reports both, so two writes are needed. The last two numbers appear swapped around the
         // frequency in the text: 80, 4, 3 becomes "hp3/80/4".
         l.Filter_Ctrl(0, 0, 1, 2, 80, 4, 3, true);
         l.Filter_Ctrl(0, 0, 1, 1, 12000, 2, 1, true);
       },
       [](auto& l) { return l.Get_Filter(0, 0, 1, 1); },
       {"main 1234/5 filter{s0 ch1 hp3/80/4 lp1/12000/2}"}},
      {"EQ band, Q and gain at wire precision",
       [](auto& l) { l.EQ_Ctrl(0, 0, 2, 5, 1000, 28.852f, -3.7f, 1, true); },
       [](auto& l) { return l.Get_EQ(0, 0, 2, 5, 5); },
       {"main 1234/6 eq{s0 ch2 b5 1000Hz Q28.852 -3.7dB t1}"}},
      {"delay",
       [&](auto& l) { l.Delay_Ctrl(0, 0, 3, 3, delay, true); },
       [](auto& l) { return l.Get_Delay(0, 0, 3, 3); },
       {"main 1234/7 float{s0 ch3 0.7}"}},
      {"trim",
       [&](auto& l) { l.Trim_Ctrl(0, 0, 0, 0, trim, true); },
       [](auto& l) { return l.Get_Trim(0, 0, 0, 0); },
       {"main 1234/8 float{s0 ch0 -3}"}},
      {"mutes",
       [](auto& l) { l.Mute_Ch_Ctrl(0, 0, 0, 1, kOn, true); },
       [](auto& l) { return l.Get_Mute_Ch(0, 0, 0, 1); },
       {"main 1234/9 byte{s0 ch0 1}", "main 1234/9 byte{s0 ch1 0}"}},
      {"phases",
       [](auto& l) { l.Phase_Ctrl(0, 0, 4, 4, kOn, true); },
       [](auto& l) { return l.Get_Phase(0, 0, 4, 4); },
       {"main 1234/10 byte{s0 ch4 1}"}},
      {"types",
       [](auto& l) { l.CH_Type_Ctrl(0, 0, 2, 2, kModes, true); },
       [](auto& l) { return l.Get_CH_Type(0, 0, 2, 2); },
       {"main 1234/13 byte{s0 ch2 2}"}},
      {"EQ bypass",
       [](auto& l) { l.PEQ_Bypass_Ctrl(0, 0, 5, 5, kOn, true); },
       [](auto& l) { return l.Get_PEQ_Bypass(0, 0, 5, 5); },
       {"main 1234/18 byte{s0 ch5 1}"}},
      {"solo",
       [](auto& l) { l.Solo_Ctrl(0, 0, 6, 6, kOn, true); },
       [](auto& l) { return l.Get_Ch_Solo(0, 0, 6, 6); },
       {"main 1234/52 byte{s0 ch6 1}"}},
      {"high-pass Q modes",
       [](auto& l) { l.HPF_Q_Fact_Ctrl(0, 0, 0, 1, kModes, true); },
       [](auto& l) { return l.Get_HPF_Q_Fact_Mode(0, 0, 0, 1); },
       {"main 1234/55 qmode{0..1 [2,1]}"}},
      {"low-pass Q modes",
       [](auto& l) { l.LPF_Q_Fact_Ctrl(0, 0, 0, 1, kModes, true); },
       [](auto& l) { return l.Get_LPF_Q_Fact_Mode(0, 0, 0, 1); },
       {"main 1234/56 qmode{0..1 [2,1]}"}},
      {"speaker distance",
       [&](auto& l) { l.Spk_Dist_Ctrl(0, 0, 7, 7, distance, true); },
       [](auto& l) { return l.Get_Spk_Dist(0, 0, 7, 7); },
       {"main 1234/67 dist{7..7 [150]}"}},
      {"links",
       [&](auto& l) { l.CH_Link_Ctrl(0, 1, pairs, true); },
       [](auto& l) { return l.Get_CH_Link(0); },
       {"main 1234/14 link{s0 l1 1,35,0,0}"}},
      {"trim links",
       [&](auto& l) { l.CH_Trim_Link_Ctrl(0, 1, pairs, true); },
       [](auto& l) { return l.Get_CH_Trim_Link(0); },
       {"main 1234/48 link{s0 l1 1,35,0,0}"}},
      {"delay links",
       [&](auto& l) { l.CH_Delay_Link_Ctrl(0, 0, {}, true); },
       [](auto& l) { return l.Get_CH_Delay_Link(0); },
       {"main 1234/49 link{s0 l0 0,0,0,0}"}},
      {"lock",
       [](auto& l) { l.CH_Lock_Ctrl(0, 1, true); },
       [](auto& l) { return l.Get_CH_Lock(0); },
       {"main 1234/15 lock{0 1}"}},
      {"bridge",
       [&](auto& l) { l.Output_Bridge_Ctrl(0, 0, bridge, true); },
       [](auto& l) { return l.Get_Ouput_Bridge(0, 0, 2); },
       {"main 1234/76 bridge{n2 [1,0]}"}},
      {"remap carries nothing kept",
       nullptr,
       [](auto& l) { return l.Get_Remap_Ch(0, 0, 0, 1); },
       {}},
      {"bypass carries nothing kept",
       nullptr,
       [](auto& l) { return l.Get_All_Bypass(0, 0, 0, 1); },
       {}},
      {"EQ reset is only logged", nullptr, [](auto& l) { return l.Get_PEQ_Reset(0, 0, 0, 1); }, {}},
  });
}

// Covers sources, volumes, the mixer and the input side. The meter rows write nothing and expect
// the level of -60 that the emulated unit reports for each channel asked for.
TEST_F(RoundTripTest, input_source_volume_and_mixer_reads_return_what_was_written) {
  // One mask per output, with different bits set, so outputs 0 and 1 cannot be mixed up unnoticed.
  // Each comes back in a record of its own.
  const std::uint32_t masks[] = {0x05, 0x21};
  // Used by two rows. As input trims the pair returns in one record for channels 0 to 1; as mix
  // trims for input 2 it returns in two, -6 for output 3 and 3 for output 4. The negative value
  // shows that the sign survives.
  const std::int8_t trims[] = {-6, 3};
  const int freqs[] = {250};
  // This Q and the gain of -3.5 below fit exactly into tenths, so the coarser step of the write
  // loses nothing and the read in hundredths must give the same numbers.
  const float qs[] = {0.7f};
  const float gains[] = {-3.5f};
  const float delays[] = {1.5f};
  // Meters and input delays go to two windows, and the mixer's copy is expected first. Some values
  // change on the way: the hi-level switch is written as 7 and reads as 1, and the CS47048 cross
  // mix takes one argument fewer than the plain one, so its last field reads 0.
  RunCases({
      {"source configuration is only logged",
       nullptr,
       [](auto& l) { return l.Get_Source_Config(); },
       {}},
      {"source",
       [](auto& l) { l.Source_Switch_Ctrl(3, true); },
       [](auto& l) { return l.Get_Source(); },
       {"main 1234/1 = 3"}},
      // Written as the attenuation below the top (12.5 rounds to 13: level
      // 53), reported as the signed level less 60 (-7), as the unit does.
      {"main volume",
       [](auto& l) { l.Main_Volume_Ctrl(12.5f, true); },
       [](auto& l) { return l.Get_Main_Volume(); },
       {"main 1234/2 = -7"}},
      {"subwoofer volume",
       [](auto& l) { l.Subwoofer_Volume_Ctrl(-5, true); },
       [](auto& l) { return l.Get_Subwoofer_Volume(); },
       {"main 1234/3 = -5"}},
      {"main mute",
       [](auto& l) { l.Mute_Ctrl(1, true); },
       [](auto& l) { return l.Get_Mute(); },
       {"main 1234/4 = 1"}},
      {"mixer masks",
       [&](auto& l) { l.Mix_Ch_Ctrl(0, 1, 0, 1, masks, true); },
       [](auto& l) { return l.Get_Mix_Ch(0, 1, 0, 1); },
       {"main 1234/11 mask{s0 src1 out0 0x5}", "main 1234/11 mask{s0 src1 out1 0x21}"}},
      {"input trims",
       [&](auto& l) { l.Input_Trim_Ctrl(0, 1, 0, 1, trims, true); },
       [](auto& l) { return l.Get_Input_Trim(0, 1, 0, 1); },
       {"main 1234/32 bytes{s0 src1 0..1 [-6,3]}"}},
      {"input mutes",
       [](auto& l) { l.Mute_Input_Ch_Ctrl(0, 1, 2, 3, kOn, true); },
       [](auto& l) { return l.Get_Mute_Input_Ch(0, 1, 2, 3); },
       {"main 1234/33 bytes{s0 src1 2..3 [1,0]}"}},
      {"input phases",
       [](auto& l) { l.Input_Phase_Ctrl(0, 1, 0, 0, kOn, true); },
       [](auto& l) { return l.Get_Phase_Input_Ch(0, 1, 0, 0); },
       {"main 1234/34 bytes{s0 src1 0..0 [1]}"}},
      {"input EQ, written in tenths and read in hundredths",
       [&](auto& l) { l.Input_EQ_Ctrl(0, 1, 2, 4, 4, freqs, qs, gains, true); },
       [](auto& l) { return l.Get_Input_EQ(0, 1, 2, 4, 4); },
       {"main 1234/35 eq{s0 ch2 b4 250Hz Q0.7 -3.5dB t0}"}},
      {"input mix trims",
       [&](auto& l) { l.Input_Mix_Trim_Ctrl(0, 1, 2, 3, 4, trims, true); },
       [](auto& l) { return l.Get_Input_Mix_CH_Trim(0, 1, 2, 3, 4); },
       {"main 1234/36 mixtrim{in2 out3..3 [-6]}", "main 1234/36 mixtrim{in2 out4..4 [3]}"}},
      {"noise threshold",
       [](auto& l) { l.Input_Ch_Threshold_Ctrl(-40, true); },
       [](auto& l) { return l.Get_Input_Threshold(0, 0, true); },
       {"main 1234/38 = -40"}},
      {"input meters",
       nullptr,
       [](auto& l) { return l.Get_Input_Noise(0, 1, true); },
       {"mixer 1234/39 levels{0..1 [-60,-60]}", "noise 1234/39 levels{0..1 [-60,-60]}"}},
      {"output meters",
       nullptr,
       [](auto& l) { return l.Get_Output_Noise(0, 0, true); },
       {"mixer 1234/41 levels{0..0 [-60]}", "main 1234/41 levels{0..0 [-60]}"}},
      {"input delays",
       [&](auto& l) { l.Input_Delay_Ctrl(0, 1, 2, 2, delays, true); },
       [](auto& l) { return l.Get_Input_Delay(0, 1, 2, 2); },
       {"mixer 1234/42 indelay{2..2 [1.5]}", "main 1234/42 indelay{2..2 [1.5]}"}},
      {"mix type",
       [](auto& l) { l.Mix_Type_Ctrl(0, 1, 2, true); },
       [](auto& l) { return l.Get_Mix_Type(0, 1); },
       {"main 1234/54 mixtype{0 1 2}"}},
      {"mix type 2",
       [](auto& l) { l.Mix_Type2_Ctrl(0, 1, 3, true); },
       [](auto& l) { return l.Get_Mix_Type2(0, 1); },
       {"main 1234/131 mixtype{0 1 3}"}},
      {"mix source",
       [](auto& l) { l.Mix_Source_Switch_Ctrl(2, true); },
       [](auto& l) { return l.Get_Mix_Source(); },
       {"main 1234/68 = 2"}},
      {"cross-source mix",
       [](auto& l) { l.Cross_Source_Mix_Ctrl(0, 1, 2, 3, 4, 5, true); },
       [](auto& l) { return l.Get_Mix_Source2(0, 1, 2); },
       {"main 1234/71 cross{0 1 2 3 4 5}"}},
      {"cross-source mix CS47048",
       [](auto& l) { l.Cross_Source_Mix_Ctrl_CS47048(0, 1, 2, 3, 4, true); },
       [](auto& l) { return l.Get_Mix_Source2_CS47048(0, 1, 2); },
       {"main 1234/77 cross{0 1 2 3 4 0}"}},
      {"A2B subtype",
       [](auto& l) { l.A2B_Ctrl_Select(3, true); },
       [](auto& l) { return l.Get_A2B_Ctrl(); },
       {"main 1234/82 = 3"}},
      {"hi-level switch",
       [](auto& l) { l.Hi_Level_16Ch_Switch_Ctrl(7, true); },
       [](auto& l) { return l.Get_Hi_Level_16Ch_Switch(); },
       {"main 1234/83 = 1"}},
  });
}

// Covers calibration results, compressors and service settings. Most calibration rows write
// nothing and read figures the emulated unit supplies. These vary with the channel or band, such
// as 1.25 and 2.25 for distances on channels 0 and 1, so an answer for the wrong index shows up.
TEST_F(RoundTripTest, effect_calibration_and_service_reads_return_what_was_written) {
  // Three values are written: threshold, attack and release. The record posted for compressor 2
  // has the same layout as the full compressor's, and its bypass, ratio and knee are expected to
  // be 0.
  const Compressor2ChannelSettings comp2[] = {{-12.5f, 20, 1500}};
  // The noise gate rows go past the limits on purpose: a gain of 60 comes back as 48 and a
  // threshold of 40 as 31. The threshold 31 - 35 = -4 has the low byte 256 - 4 = 252, which is
  // above 31 and so also ends at 31, not at a low value. The remote channel 0x0102 reads as 258;
  // with its bytes swapped it would be 513.
  RunCases({
      {"calibration status",
       [](auto& l) { l.IRC_Ctrl(1, 0x0005, 3, true); },
       [](auto& l) { return l.IRC_Get(); },
       {"calibration 1241/10 = 100"}},
      {"calibration distances",
       nullptr,
       [](auto& l) { return l.IRC_Get_Distance(0, 1); },
       {"calibration 1241/20 ircdist{ch0 1.25}", "calibration 1241/20 ircdist{ch1 2.25}"}},
      {"calibration trims",
       nullptr,
       [](auto& l) { return l.IRC_Get_Trim(1, 1); },
       {"calibration 1241/21 ircval{ch1 1}"}},
      {"speaker sizes",
       nullptr,
       [](auto& l) { return l.IRC_Get_Spk_Size(2, 2); },
       {"calibration 1241/23 ircval{ch2 2}"}},
      {"speaker phases",
       nullptr,
       [](auto& l) { return l.IRC_Get_Spk_Phase(3, 3); },
       {"calibration 1241/24 ircval{ch3 3}"}},
      {"speaker levels",
       nullptr,
       [](auto& l) { return l.IRC_Get_Spk_Level(4, 4); },
       {"calibration 1241/25 ircval{ch4 4}"}},
      {"noise levels",
       nullptr,
       [](auto& l) { return l.IRC_Get_Noise_Level(5, 5); },
       {"calibration 1241/27 ircval{ch5 5}"}},
      {"calibration EQ",
       nullptr,
       [](auto& l) { return l.IRC_Get_EQ(1, 0, 1); },
       {"calibration 1241/22 irceq{ch1 b0 100Hz Q1.41 -1.5dB}",
        "calibration 1241/22 irceq{ch1 b1 200Hz Q1.41 -1.5dB}"}},
      {"spectrum",
       nullptr,
       [](auto& l) { return l.IRC_Get_Spectrum(0, 9, 10); },
       {"calibration 1241/26 spectrum{ch0 b9 200.5Hz -0.9dB}",
        "calibration 1241/26 spectrum{ch0 b10 220.5Hz -1dB}"}},
      {"real-time analyser carries nothing kept",
       nullptr,
       [](auto& l) { return l.IRC_Get_RTA(); },
       {}},
      {"remote channel",
       [](auto& l) { l.Sel_Remote_CH_Ctrl(0x0102, true); },
       [](auto& l) { return l.Get_Sel_Remote_CH(); },
       {"main 1234/50 = 258"}},
      {"speaker configuration",
       [](auto& l) { l.Speaker_Config_Ctrl(4, true); },
       [](auto& l) { return l.Get_Speaker_Config(); },
       {"main 1234/53 config{4}"}},
      {"factory preset",
       [](auto& l) { l.Factory_Preset_Ctrl(2); },
       [](auto& l) { return l.Get_Factory_Preset(); },
       {"main 1234/57 = 2"}},
      {"setup mode",
       [](auto& l) { l.Setup_Mode_Ctrl(1); },
       [](auto& l) { return l.Get_Setup_Mode(); },
       {"main 1234/58 = 1"}},
      {"DSP on/off",
       [](auto& l) { l.AUTO_ON_Ctrl(0, 1, true); },
       [](auto& l) { return l.Get_AUTO_ON(); },
       {"main 1234/59 = 0"}},
      {"compressor",
       [](auto& l) {
         const std::uint8_t bypass = 0;
         // These three have a fractional part that must survive the trip, and threshold is
         // negative as well. Attack and release are whole numbers above 255, so each needs more
         // than one byte.
         const float threshold = -12.5f, ratio = 4.5f, knee = 1.5f;
         const std::int32_t attack = 300, release = 1000;
         l.Compressor_Ctrl(0, 0, 3, bypass, threshold, ratio, attack, release, knee, true);
       },
       [](auto& l) { return l.Get_Compressor(0, 0, 3, 3); },
       {"main 1234/62 comp{ch3 b0 thr-12.5 r4.5 a300 rel1000 k1.5}"}},
      {"compressor 2",
       [&](auto& l) { l.Compressor_Ctrl2(0, 0, 1, 1, comp2, true); },
       [](auto& l) { return l.Get_Compressor2(0, 0, 1, 1); },
       {"main 1234/74 comp{ch1 b0 thr-12.5 r0 a20 rel1500 k0}"}},
      {"compressor switches",
       [](auto& l) { l.Compressor_Ch_Ctrl(0, 0, 0, 1, kOn, true); },
       [](auto& l) { return l.Get_Compressor_Ch_On(0, 0, 0, 1); },
       {"main 1234/73 byte{s0 ch0 1}", "main 1234/73 byte{s0 ch1 0}"}},
      {"amplifier mute",
       [](auto& l) { l.Amp_Mute_Ctrl(1, true); },
       [](auto& l) { return l.Get_Amp_Mute(); },
       {"main 1234/63 = 1"}},
      {"input distortion",
       nullptr,
       [](auto& l) { return l.Get_InDistort(0, 2, 0, 1); },
       // The open mixer keeps the flags for its lamps.
       {"mixer 1234/64 indist{src2 0..1 [0,0]}", "main 1234/64 indist{src2 0..1 [0,0]}"}},
      {"output distortion",
       nullptr,
       [](auto& l) { return l.Get_OutDistort(0, 2, 0, 0); },
       {"mixer 1234/65 bytes{s0 src2 0..0 [0]}", "main 1234/65 bytes{s0 src2 0..0 [0]}"}},
      {"DSP memory",
       [](auto& l) { l.Set_MemData(0x1234, 0x0102, true); },
       [](auto& l) { return l.Get_MemData(0x1234); },
       {"memory 1249/66 mem{0x00001234 0x00000102}"}},
      {"remote outputs",
       [](auto& l) { l.Rem_Out_Ctrl(1, 0, true); },
       [](auto& l) { return l.Get_Rem_Out(); },
       {"main 1234/69 pair{1 0}"}},
      {"impedance",
       [](auto& l) { l.Spk_Ohm_Ctrl(2, true); },
       [](auto& l) { return l.Get_Spk_Ohm(); },
       {"main 1234/75 = 2"}},
      {"noise gate",
       [](auto& l) { l.Noise_Gate_Ctrl(1, true); },
       [](auto& l) { return l.Get_Noise_Gate(); },
       {"main 1234/78 = 1"}},
      {"noise gate gain, limited",
       [](auto& l) { l.Noise_Gate_Drc_Gain_Ctrl(0, 0, 60, true); },
       [](auto& l) { return l.Get_Noise_Gate_Gain(); },
       {"main 1234/79 = 48"}},
      {"noise gate threshold, limited",
       [](auto& l) { l.Noise_Gate_Threshold_Ctrl(0, 0, 40, true); },
       [](auto& l) { return l.Get_Noise_Gate_Threshold(); },
       {"main 1234/80 = 31"}},
      {"noise gate threshold below the window's range: its low byte, limited",
       [](auto& l) { l.Noise_Gate_Threshold_Ctrl(0, 0, 31 - 35, true); },
       [](auto& l) { return l.Get_Noise_Gate_Threshold(); },
       {"main 1234/80 = 31"}},
      {"impedance 13/21",
       [](auto& l) { l.Spk_Ohm13_21_Ctrl(2, 4, true); },
       [](auto& l) { return l.Get_Spk_Ohm13_21(); },
       {"main 1234/81 pair{2 4}"}},
  });
}

// Covers the microcontroller settings, karaoke and scenes. Signed settings are tried with negative
// values (ACC -2, bass gain -3), and the power-off delay of 1500 and echo delay of 300 do not fit
// in one byte.
TEST_F(RoundTripTest, microcontroller_karaoke_and_scene_reads_return_what_was_written) {
  // The password's content is not expected back. The report gives two lengths, 3 for these digits
  // and 1 for the remark below, hence "pwd{3 1}".
  const std::uint8_t password[] = {'1', '2', '3'};
  const std::uint8_t remark[] = {'x'};
  // The expected text lists the first three letters as character codes, 'D' = 68, 'r' = 114 and
  // 'i' = 105. The last two letters do not appear in it, so this row does not check them.
  const std::uint8_t name[] = {'D', 'r', 'i', 'v', 'e'};
  // Row order matters for the scenes: the name of scene 1 is written before the valid scenes are
  // read, and the mask is still expected to be 0x0, so naming a scene does not mark it valid. The
  // current scene goes to the scene window, while the name and the mask go to the main one.
  RunCases({
      {"flash version",
       nullptr,
       [](auto& l) { return l.Get_Flash_Version(); },
       {"main 1235/11 flashver{1.0.0.0}"}},
      {"bootloader version is kept by the link",
       nullptr,
       [](auto& l) { return l.Get_Bootloader_Version(); },
       {}},
      {"password information",
       [&](auto& l) { l.SetPWD(password, remark); },
       [](auto& l) { return l.GetPWD(); },
       {"main 1235/13 pwd{3 1}"}},
      {"test pin",
       nullptr,
       [](auto& l) { return l.Get_Test_Pin(true); },
       {"main 1235/65 pin{2 1,0}"}},
      {"power-off delay",
       [](auto& l) { l.Set_Power_Off_Time(1500, true); },
       [](auto& l) { return l.Get_Delay_Power_Off_Time(); },
       {"main 1235/145 = 1500"}},
      {"ACC",
       [](auto& l) { l.Set_Acc(-2, true); },
       [](auto& l) { return l.Get_Acc(); },
       {"main 1235/146 = -2"}},
      {"USB power",
       [](auto& l) { l.Set_Usb_Power_Pin(1, true); },
       [](auto& l) { return l.Get_Usb_Power_Pin(); },
       {"main 1235/149 = 1"}},
      {"remote-out delay",
       [](auto& l) { l.Set_RemOutDelay(3, true); },
       [](auto& l) { return l.Get_RemOutDelay(); },
       {"main 1235/151 = 3"}},
      {"mic volume",
       [](auto& l) { l.KTV_Mic_Volume_Ctrl(20, true); },
       [](auto& l) { return l.Get_KTV_Mic_Volume(); },
       {"main 1246/1 = 20"}},
      {"music volume",
       [](auto& l) { l.KTV_Music_Volume_Ctrl(21, true); },
       [](auto& l) { return l.Get_KTV_Music_Volume(); },
       {"main 1246/2 = 21"}},
      {"howling",
       [](auto& l) { l.KTV_Howling_Ctrl(1, true); },
       [](auto& l) { return l.Get_KTV_Howling(); },
       {"main 1246/3 = 1"}},
      {"echo level",
       [](auto& l) { l.KTV_Echo_Level_Ctrl(5, true); },
       [](auto& l) { return l.Get_KTV_Echo_Level(); },
       {"main 1246/4 = 5"}},
      {"echo delay",
       [](auto& l) { l.KTV_Echo_Delay_Ctrl(300, true); },
       [](auto& l) { return l.Get_KTV_Echo_Delay(); },
       {"main 1246/5 = 300"}},
      {"reverb level",
       [](auto& l) { l.KTV_Reverb_Level_Ctrl(6, true); },
       [](auto& l) { return l.Get_KTV_Reverb_Level(); },
       {"main 1246/6 = 6"}},
      {"reverb time",
       [](auto& l) { l.KTV_Reverb_Time_Ctrl(7, true); },
       [](auto& l) { return l.Get_KTV_Reverb_Time(); },
       {"main 1246/7 = 7"}},
      {"voice changer",
       [](auto& l) { l.KTV_Voice_Changer_Ctrl(2, true); },
       [](auto& l) { return l.Get_KTV_Voice_Changer(); },
       {"main 1246/8 = 2"}},
      {"bass gain",
       [](auto& l) { l.KTV_Bass_Gain_Ctrl(-3, true); },
       [](auto& l) { return l.Get_KTV_Bass_Gain(); },
       {"main 1246/9 = -3"}},
      {"treble gain",
       [](auto& l) { l.KTV_Treble_Gain_Ctrl(4, true); },
       [](auto& l) { return l.Get_KTV_Treble_Gain(); },
       {"main 1246/10 = 4"}},
      {"scene name",
       [&](auto& l) { l.SetSceneName(1, name); },
       [](auto& l) { return l.GetSceneName(1); },
       {"main 1237/11 name{0 68,114,105}"}},
      {"valid scenes",
       nullptr,
       [](auto& l) { return l.GetSceneValid(); },
       {"main 1237/15 valid{0x0}"}},
      {"current scene", nullptr, [](auto& l) { return l.GetSceneId(); }, {"scene 1250/14 = 0"}},
      {"raw scene data is answered and only logged",
       [](auto& l) {
         // Stores two bytes from position 0, and the read below asks for the same two. It joins
         // two requests with &&, so the size is requested only if the data was answered, and the
         // row passes only if both were.
         l.SetSceneProfile(1, 0, std::vector<std::uint8_t>{1, 2});
       },
       [](auto& l) { return l.GetSceneProfile(1, 0, 2) && l.GetSceneProfileSize(1); },
       {}},
  });
}

}  // namespace
}  // namespace velmox::device
