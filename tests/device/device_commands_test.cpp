// The command methods: payload layouts, shapes (direct or queued, waits) and
// the splitting of channel and band ranges over frames.
#include "device/device_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "tests/device/recording_commands.h"

namespace velmox::device {
namespace {

using testing::RecordingCommands;

// Checks command methods against a recorder that keeps the frames they would send. Most tests are
// tables: RunCases creates a recorder for a row, changes its model parameters if the row asks for
// it, makes the call and compares the whole list of frames. Further tests look at how long ranges
// are divided over frames, which writes are refused, how long the commands wait and what the name
// lookups return. The model parameters must be set before the call, because they decide the width
// of Q values, trims and mix masks.
struct CommandCase {
  const char* what;
  std::function<void(RecordingCommands&)> call;
  std::vector<std::string> frames;  // "[Q ]group/command/op: payload"
  std::function<void(CommandModelParams&)> params = nullptr;
};

// A new recorder for each row keeps parameters and stored blocks from reaching the next one. The
// parameters are read, changed and written back, so fields a row does not mention keep the
// recorder's defaults. The whole list is compared, so an extra or missing frame fails the row,
// while the rows after it still run.
void RunCases(const std::vector<CommandCase>& cases) {
  for (const auto& c : cases) {
    RecordingCommands commands;
    if (c.params) {
      CommandModelParams p = commands.GetCommandModelParams();
      c.params(p);
      commands.SetCommandModelParams(p);
    }
    c.call(commands);
    EXPECT_EQ(commands.Frames(), c.frames) << c.what;
  }
}

// Short Q has one byte for the whole part and one for the tenths, with further digits cut off:
// 4.25 becomes 04 02. Extended Q, the recorder's default, has two bytes of thousandths instead: 04
// 00 FA, since FA is 250.
auto Short = [](CommandModelParams& p) { p.extended_q = false; };
// The second byte holds the hundredths and carries the sign as well: -3.7 becomes FD BA, which is
// -3 and -70. With one byte only the whole part is left, FD.
auto TwoByteTrim = [](CommandModelParams& p) { p.two_byte_trim = true; };
// Captures n by value because the returned function runs after this call has ended. The number of
// inputs sets the width of a mix mask: one byte for 6 inputs, two for 12 and three for 20.
auto Inputs = [](int n) { return [n](CommandModelParams& p) { p.mixer_inputs = n; }; };

// In the EQ rows the gain is sent with 18 added, as a whole part and tenths, and the band type
// sits above the low five bits of the whole part. A gain of -3.5 becomes 14.5, so 0E and 05; type
// 1 adds 20 hex, which gives 2E 05. A gain of -18 with type 2 gives 40 00.
TEST(DeviceCommands, output_channel_writes_fill_their_payloads) {
  // A delay takes three bytes: whole milliseconds, then the thousandths with the high byte first.
  // 0.7 becomes 00 02 BC (700) and 5.5 becomes 05 01 F4 (500).
  const float delays[] = {0.7f, 5.5f};
  const float trims[] = {-3.7f, 2.0f};
  const std::uint8_t bytes[] = {1, 0, 1};
  const std::uint16_t distances[] = {150, 2};
  // 256 is chosen because its low byte is zero: it goes out as 00, the same as a bridge value of
  // 0.
  const std::int32_t bridge[] = {256, 1};
  // Link writes put the number of pairs before the pairs, so these two give 02 00 01 02 03.
  const LinkPair pairs[] = {{0, 1}, {2, 3}};
  // The EQ reset sends a count before these inputs, while the remap sends them without one, so
  // there the receiver has to take their number from the frame length.
  const std::uint8_t inputs[] = {4, 5};
  // The last argument of a write chooses its path: false queues the frame, shown by the Q in
  // front, and true sends it directly. After the command number comes the op, BB for writes and 66
  // for reads. Group and command are decimal in this text, op and payload are hex.
  RunCases({
      {"EQ band, extended Q",
       [](auto& c) { c.EQ_Ctrl(0, 0, 2, 5, 1000, 4.25f, -3.5f, 1, false); },
       {"Q 1/6/BB: 00 00 02 05 03 E8 04 00 FA 2E 05"}},
      {"EQ band, short Q",
       [](auto& c) { c.EQ_Ctrl(0, 0, 2, 5, 1000, 4.25f, -3.5f, 1, false); },
       {"Q 1/6/BB: 00 00 02 05 03 E8 04 02 2E 05"},
       Short},
      {"EQ band, Q 28.852 goes out exactly",
       [](auto& c) { c.EQ_Ctrl(1, 0, 0, 30, 20000, 28.852f, 13.5f, 0, true); },
       {"1/6/BB: 01 00 00 1E 4E 20 1C 03 54 1F 05"}},
      {"EQ band, gain -18",
       [](auto& c) { c.EQ_Ctrl(0, 0, 0, 0, 20, 0.5f, -18.0f, 2, false); },
       {"Q 1/6/BB: 00 00 00 00 00 14 00 01 F4 40 00"}},
      {"high-pass filter",
       [](auto& c) { c.Filter_Ctrl(0, 0, 1, 2, 80, 4, 3, false); },
       {"Q 1/5/BB: 00 00 01 02 03 00 50 04"}},
      {"delays",
       [&](auto& c) { c.Delay_Ctrl(0, 0, 2, 3, delays, false); },
       {"Q 1/7/BB: 00 00 02 03 00 02 BC 05 01 F4"}},
      {"one-byte trims",
       [&](auto& c) { c.Trim_Ctrl(0, 0, 0, 1, trims, false); },
       {"Q 1/8/BB: 00 00 00 01 FD 02"}},
      {"two-byte trims",
       [&](auto& c) { c.Trim_Ctrl(0, 0, 0, 1, trims, false); },
       {"Q 1/8/BB: 00 00 00 01 FD BA 02 00"},
       TwoByteTrim},
      {"mutes",
       [&](auto& c) { c.Mute_Ch_Ctrl(0, 0, 0, 2, bytes, false); },
       {"Q 1/9/BB: 00 00 00 02 01 00 01"}},
      {"range with last below first sends the header",
       [&](auto& c) { c.Phase_Ctrl(0, 0, 3, 2, bytes, false); },
       {"Q 1/10/BB: 00 00 03 02"}},
      {"channel types",
       [&](auto& c) { c.CH_Type_Ctrl(2, 0, 4, 4, bytes, true); },
       {"1/13/BB: 02 00 04 04 01"}},
      {"remap",
       [&](auto& c) { c.Remap_Ch_Ctrl(0, 1, 3, inputs, false); },
       {"Q 1/12/BB: 00 01 03 04 05"}},
      {"links",
       [&](auto& c) { c.CH_Link_Ctrl(0, 1, pairs, false); },
       {"Q 1/14/BB: 00 01 02 00 01 02 03"}},
      {"links, count 0", [](auto& c) { c.CH_Link_Ctrl(0, 0, {}, false); }, {"Q 1/14/BB: 00 00 00"}},
      {"trim links",
       [&](auto& c) { c.CH_Trim_Link_Ctrl(0, 1, pairs, false); },
       {"Q 1/48/BB: 00 01 02 00 01 02 03"}},
      {"delay links",
       [&](auto& c) { c.CH_Delay_Link_Ctrl(0, 1, pairs, false); },
       {"Q 1/49/BB: 00 01 02 00 01 02 03"}},
      {"lock", [](auto& c) { c.CH_Lock_Ctrl(0, 1, false); }, {"Q 1/15/BB: 00 01"}},
      {"bypass leaves the channel out",
       [](auto& c) { c.DSP_Bypass_Ctrl(0, 2, 7, 1, false); },
       {"Q 1/16/BB: 00 02 01"}},
      {"EQ reset",
       [&](auto& c) { c.PEQ_Reset_Ctrl(0, 0, inputs, false); },
       {"Q 1/17/BB: 00 00 02 04 05"}},
      {"EQ bypass",
       [&](auto& c) { c.PEQ_Bypass_Ctrl(0, 0, 0, 0, bytes, false); },
       {"Q 1/18/BB: 00 00 00 00 01"}},
      {"solo",
       [&](auto& c) { c.Solo_Ctrl(0, 0, 0, 1, bytes, false); },
       {"Q 1/52/BB: 00 00 00 01 01 00"}},
      {"HPF Q mode",
       [&](auto& c) { c.HPF_Q_Fact_Ctrl(0, 0, 0, 0, bytes, false); },
       {"Q 1/55/BB: 00 00 00 00 01"}},
      {"LPF Q mode",
       [&](auto& c) { c.LPF_Q_Fact_Ctrl(0, 0, 0, 0, bytes, false); },
       {"Q 1/56/BB: 00 00 00 00 01"}},
      {"speaker distance",
       [&](auto& c) { c.Spk_Dist_Ctrl(0, 0, 0, 1, distances, false); },
       {"Q 1/67/BB: 00 00 00 01 00 96 00 02"}},
      {"bridge keeps low bytes",
       [&](auto& c) { c.Output_Bridge_Ctrl(0, 0, bridge, false); },
       {"Q 1/76/BB: 00 00 02 00 01"}},
  });
}

// Volumes are rounded to the nearest whole number, halves away from zero, unlike trims, which lose
// their fraction. So 12.5 gives 0D, and -12.5 gives -13, which is F3 as a signed byte.
TEST(DeviceCommands, input_and_mixer_writes_fill_their_payloads) {
  // The last mask needs six bits, so it fits one byte with 6 inputs. With 12 inputs each mask
  // takes two bytes, high byte first, and 3F becomes 00 3F.
  const std::uint32_t masks[] = {0x05, 0x21, 0x00, 0x3F};
  // Whole signed numbers, sent as they are: -6 is FA and 3 is 03. When last is below first, none
  // of them is sent and the frame ends after the header.
  const std::int8_t trims[] = {-6, 3};
  // These three arrays are interleaved band by band, six bytes for each: frequency, short Q, gain
  // plus 18. The first band, 100 Hz, Q 0.7 and -3.7 dB, becomes 00 64, 00 07, 0E 03. The
  // recorder's extended Q setting has no effect on this command.
  const int freqs[] = {100, 1000};
  const float qs[] = {0.7f, 4.25f};
  const float gains[] = {-3.7f, 6.0f};
  RunCases({
      {"volume 12.5 rounds up",
       [](auto& c) { c.Main_Volume_Ctrl(12.5f, false); },
       {"Q 1/2/BB: 0D"}},
      {"volume 12.4 rounds down",
       [](auto& c) { c.Main_Volume_Ctrl(12.4f, false); },
       {"Q 1/2/BB: 0C"}},
      {"volume -12.5 rounds away from zero",
       [](auto& c) { c.Main_Volume_Ctrl(-12.5f, false); },
       {"Q 1/2/BB: F3"}},
      {"source", [](auto& c) { c.Source_Switch_Ctrl(3, false); }, {"Q 1/1/BB: 03"}},
      {"mix masks, 6 inputs",
       [&](auto& c) { c.Mix_Ch_Ctrl(0, 1, 0, 3, masks, false); },
       {"Q 1/11/BB: 00 01 00 03 05 21 00 3F"}},
      {"mix masks, 12 inputs",
       [&](auto& c) { c.Mix_Ch_Ctrl(0, 1, 0, 3, masks, false); },
       {"Q 1/11/BB: 00 01 00 03 00 05 00 21 00 00 00 3F"},
       Inputs(12)},
      {"input mix trims, last below first",
       [&](auto& c) { c.Input_Mix_Trim_Ctrl(0, 0, 1, 4, 2, trims, false); },
       {"Q 1/36/BB: 00 00 01 04 02"}},
      {"input mix trims",
       [&](auto& c) { c.Input_Mix_Trim_Ctrl(0, 0, 1, 2, 3, trims, false); },
       {"Q 1/36/BB: 00 00 01 02 03 FA 03"}},
      {"input mix trims 2",
       [&](auto& c) { c.Input_Mix_Trim_Ctrl2(0, 0, 0, 1, 5, trims, false); },
       {"Q 1/40/BB: 00 00 00 01 05 FA 03"}},
      {"input trims",
       [&](auto& c) { c.Input_Trim_Ctrl(0, 2, 0, 1, trims, false); },
       {"Q 1/32/BB: 00 02 00 01 FA 03"}},
      {"input EQ uses short Q and no band type",
       [&](auto& c) { c.Input_EQ_Ctrl(0, 0, 1, 2, 3, freqs, qs, gains, false); },
       {"Q 1/35/BB: 00 00 01 02 03 00 64 00 07 0E 03 03 E8 04 02 18 00"}},
      {"threshold", [](auto& c) { c.Input_Ch_Threshold_Ctrl(-40, false); }, {"Q 1/38/BB: D8"}},
      {"mix type", [](auto& c) { c.Mix_Type_Ctrl(0, 1, 2, false); }, {"Q 1/54/BB: 00 01 02"}},
      {"mix type 2", [](auto& c) { c.Mix_Type2_Ctrl(0, 1, 2, false); }, {"Q 1/131/BB: 00 01 02"}},
      {"cross-source mix",
       [](auto& c) { c.Cross_Source_Mix_Ctrl(0, 1, 2, 3, 4, 5, false); },
       {"Q 1/71/BB: 00 01 02 03 04 05"}},
      {"cross-source mix CS47048 byte order",
       [](auto& c) { c.Cross_Source_Mix_Ctrl_CS47048(0, 1, 2, 3, 4, false); },
       {"Q 1/77/BB: 00 01 03 04 02"}},
      {"A2B select without a kept block",
       [](auto& c) { c.A2B_Ctrl_Select(3, false); },
       {"Q 1/82/BB: 01 03 00 00 00"}},
      {"hi-level switch 5 sends 1",
       [](auto& c) { c.Hi_Level_16Ch_Switch_Ctrl(5, false); },
       {"Q 1/83/BB: 01"}},
      {"hi-level switch 0",
       [](auto& c) { c.Hi_Level_16Ch_Switch_Ctrl(0, false); },
       {"Q 1/83/BB: 00"}},
  });
}

// The kept block gives the frame its length and its tail. Selecting 3 overwrites the first two
// bytes with 01 and 03 and leaves the third, so 02 07 09 goes out as 01 03 09. Without a kept
// block the frame has five bytes filled up with zeros.
TEST(DeviceCommands, a2b_select_reuses_the_kept_block) {
  RecordingCommands commands;
  A2BBlock kept;
  kept.valid = true;
  kept.length = 3;
  kept.bytes = {0x02, 0x07, 0x09};
  commands.StoreA2BBlock(kept);
  commands.A2B_Ctrl_Select(3, false);
  EXPECT_EQ(commands.Frames(), std::vector<std::string>{"Q 1/82/BB: 01 03 09"});
}

TEST(DeviceCommands, effect_and_service_writes_fill_their_payloads) {
  // In this layout both parts of the threshold are signed, so -12.5 is F4 FB, or -12 and -5
  // tenths. The attack of 20 ms is a two-byte number, but the release is sent in seconds and
  // tenths: 1500 ms becomes 01 05.
  const Compressor2ChannelSettings comp2[] = {{-12.5f, 20, 1500}};
  CsAutoSettings block;
  block.switches.fill(1);
  // The floats go out as their four raw bytes, lowest first, so 1.0 reads 00 00 80 3F. Most other
  // multi-byte values in these tables have the high byte first.
  block.values.fill(1.0f);
  block.front = block.surround = block.subwoofer = 5;
  RunCases({
      {"compressor",
       [](auto& c) {
         const std::uint8_t bypass = 0;
         // The threshold is sent with 100 added: -12.5 becomes 87.5, so 57 05. Ratio and knee are
         // each a whole byte and a tenths byte, and the knee goes out before attack and release
         // although it comes after them in the call.
         const float threshold = -12.5f, ratio = 4.5f, knee = 1.5f;
         const std::int32_t attack = 300, release = 1000;
         c.Compressor_Ctrl(0, 0, 3, bypass, threshold, ratio, attack, release, knee, false);
       },
       {"Q 1/62/BB: 00 00 03 00 57 05 04 05 01 05 01 2C 03 E8"}},
      {"compressor 2",
       [&](auto& c) { c.Compressor_Ctrl2(0, 0, 1, 1, comp2, false); },
       {"Q 1/74/BB: 00 00 01 01 F4 FB 00 14 01 05"}},
      {"noise gate gain limited to 48",
       [](auto& c) { c.Noise_Gate_Drc_Gain_Ctrl(9, 9, 60, false); },
       {"Q 1/79/BB: 00 30"}},
      {"noise gate threshold limited to 31",
       [](auto& c) { c.Noise_Gate_Threshold_Ctrl(9, 9, 40, false); },
       {"Q 1/80/BB: 00 1F"}},
      {"noise gate gain: the low byte, then the limit",
       [](auto& c) { c.Noise_Gate_Drc_Gain_Ctrl(0, 0, 300, false); },
       {"Q 1/79/BB: 00 2C"}},
      {"noise gate gain: a negative value's low byte is above the limit",
       [](auto& c) { c.Noise_Gate_Drc_Gain_Ctrl(0, 0, -4, false); },
       {"Q 1/79/BB: 00 30"}},
      {"noise gate threshold: the low byte, then the limit",
       [](auto& c) { c.Noise_Gate_Threshold_Ctrl(0, 0, 260, false); },
       {"Q 1/80/BB: 00 04"}},
      {"noise gate threshold: a low byte from 32 to 255 goes out as 31",
       [](auto& c) {
         // Six calls in one row, so six frames are expected in this order. 32, 35 and 255 are
         // above the limit as they stand; -1 and -4 have the low bytes 255 and 252. 287 is 11F
         // hex, so its low byte is already 31 and needs no limiting.
         for (int index : {32, 35, 255, 287, -1, -4}) c.Noise_Gate_Threshold_Ctrl(0, 0, index, false);
       },
       {"Q 1/80/BB: 00 1F", "Q 1/80/BB: 00 1F", "Q 1/80/BB: 00 1F", "Q 1/80/BB: 00 1F",
        "Q 1/80/BB: 00 1F", "Q 1/80/BB: 00 1F"}},
      {"memory write is little-endian",
       [](auto& c) { c.Set_MemData(4660, 258, false); },
       {"Q 1/66/BB: 34 12 00 00 02 01 00 00"}},
      {"memory read",
       [](auto& c) { c.Get_MemData(0x01020304); },
       {"1/66/66: 04 03 02 01 00 00 00 00"}},
      {"calibration start",
       [](auto& c) { c.IRC_Ctrl(1, 0x0005, 3, false); },
       {"Q 1/19/BB: 01 00 05 03"}},
      {"remote channel",
       [](auto& c) { c.Sel_Remote_CH_Ctrl(0x0102, false); },
       {"Q 1/50/BB: 01 02"}},
      {"DSP on/off", [](auto& c) { c.AUTO_ON_Ctrl(1, 0, false); }, {"Q 1/59/BB: 01 00"}},
      {"remote outputs", [](auto& c) { c.Rem_Out_Ctrl(1, 0, false); }, {"Q 1/69/BB: 01 00"}},
      {"impedance 13/21", [](auto& c) { c.Spk_Ohm13_21_Ctrl(2, 4, false); }, {"Q 1/81/BB: 02 04"}},
      {"cross-source auto defaults",
       [&](auto& c) { c.CS_Auto_Setting_Ctrl(block, false); },
       {"Q 1/61/BB: 00 01 01 01 01 01 01 01 01 01 01 01 "
        "00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 "
        "80 3F "
        "00 00 80 3F 00 05 05 05"}},
  });
}

// Several of these commands take no direct flag, among them the scene commands, the password and
// the reboot; their frames are expected without the Q. A command without arguments leaves nothing
// after the colon.
TEST(DeviceCommands, microcontroller_karaoke_and_scene_commands_fill_their_payloads) {
  const std::uint8_t name[] = {'D', 'r', 'i', 'v', 'e'};
  // Password and remark each follow a byte with their own length, so the payload is 03 31 32 33 01
  // 78 and the receiver can find where the remark starts.
  const std::uint8_t password[] = {'1', '2', '3'};
  const std::uint8_t remark[] = {'x'};
  RunCases({
      {"power-off delay",
       [](auto& c) { c.Set_Power_Off_Time(1500, false); },
       {"Q 3/145/BB: 05 DC"}},
      {"ACC", [](auto& c) { c.Set_Acc(-2, false); }, {"Q 3/146/BB: FE"}},
      {"USB power", [](auto& c) { c.Set_Usb_Power_Pin(1, false); }, {"Q 3/149/BB: 01"}},
      {"remote-out delay", [](auto& c) { c.Set_RemOutDelay(3, false); }, {"Q 3/151/BB: 03"}},
      {"password information",
       [&](auto& c) { c.SetPWD(password, remark); },
       {"3/13/BB: 03 31 32 33 01 78"}},
      {"reboot", [](auto& c) { c.MCU_Reboot_Ctrl(); }, {"3/143/BB:"}},
      {"echo delay is big-endian",
       [](auto& c) { c.KTV_Echo_Delay_Ctrl(300, false); },
       {"Q 7/5/BB: 01 2C"}},
      {"bass gain signed", [](auto& c) { c.KTV_Bass_Gain_Ctrl(-3, true); }, {"7/9/BB: FD"}},
      {"mic volume", [](auto& c) { c.KTV_Mic_Volume_Ctrl(20, false); }, {"Q 7/1/BB: 14"}},
      {"save scene", [](auto& c) { c.SaveScene(3, 1); }, {"2/8/BB: 03 01"}},
      {"read scene", [](auto& c) { c.ReadScene(4, 255); }, {"2/9/BB: 04 FF"}},
      {"delete scene", [](auto& c) { c.DeleteScene(2); }, {"2/10/BB: 02"}},
      {"scene name", [&](auto& c) { c.SetSceneName(2, name); }, {"2/11/BB: 02 05 44 72 69 76 65"}},
      {"scene name read", [](auto& c) { c.GetSceneName(7); }, {"2/11/66: 07"}},
      {"scene profile read",
       [](auto& c) { c.GetSceneProfile(1, 0x0102, 32); },
       {"2/12/66: 01 01 02 20"}},
      {"scene id", [](auto& c) { c.GetSceneId(); }, {"2/14/66:"}},
      {"valid scenes", [](auto& c) { c.GetSceneValid(); }, {"2/15/66:"}},
  });
}

// A read repeats only what is needed to pick the values. The two mix source reads also fill the
// places of the values still unknown, so their payloads are as long as those of the matching
// writes: six bytes for the first and five for the CS47048 one, where the channel 2 goes last.
TEST(DeviceCommands, reads_send_their_requests) {
  RunCases({
      {"mix source 2 sends placeholder zeros",
       [](auto& c) { c.Get_Mix_Source2(0, 1, 2); },
       {"1/71/66: 00 01 02 00 00 00"}},
      {"mix source 2 CS47048",
       [](auto& c) { c.Get_Mix_Source2_CS47048(0, 1, 2); },
       {"1/77/66: 00 01 00 00 02"}},
      {"input noise queued unless direct",
       [](auto& c) { c.Get_Input_Noise(0, 5, false); },
       {"Q 1/39/66: 00 05"}},
      {"output meter direct", [](auto& c) { c.Get_Output_Noise(0, 7, true); }, {"1/41/66: 00 07"}},
      {"threshold read", [](auto& c) { c.Get_Input_Threshold(0, 1, true); }, {"1/38/66: 00 01"}},
      {"link read", [](auto& c) { c.Get_CH_Link(0); }, {"1/14/66: 00"}},
      {"bridge read", [](auto& c) { c.Get_Ouput_Bridge(0, 0, 4); }, {"1/76/66: 00 00 04"}},
      {"test pin queued", [](auto& c) { c.Get_Test_Pin(false); }, {"Q 3/65/66:"}},
      {"calibration EQ", [](auto& c) { c.IRC_Get_EQ(1, 0, 5); }, {"1/22/66: 01 00 05"}},
      {"karaoke treble", [](auto& c) { c.Get_KTV_Treble_Gain(); }, {"7/10/66:"}},
  });
}

// Limits per frame follow from the size of one entry in the payload. Writes start with a four-byte
// header, so 16 delays of three bytes give 52 bytes, and the four left over give 16. One-byte
// trims go 36 to a frame and two-byte trims 18, both 40 bytes. Reads have short payloads
// themselves but are split as well, for example into six bands with extended Q and seven with
// short Q.
TEST(DeviceCommands, ranges_split_over_frames_in_channel_order) {
  // 20 delays and 40 trims are more than one frame takes but fit in two, or three with two-byte
  // trims, so the last frame is always a short one. That checks that the remainder is sent and
  // that its first channel continues from the frame before.
  const std::vector<float> delays(20, 1.0f);
  const std::vector<float> trims(40, -1.0f);
  const std::vector<std::uint32_t> masks(40, 1);
  const std::vector<Compressor2ChannelSettings> comp(8, {-1.0f, 10, 100});
  struct Split {
    const char* what;
    std::function<void(RecordingCommands&)> call;
    // The payload size is part of the text because a frame could name the right channels and still
    // carry too few or too many values.
    std::vector<std::string> ranges;  // "first..last/payload bytes" per frame
    std::function<void(CommandModelParams&)> params = nullptr;
  };
  // The last two rows expect no frame for an empty range. Range writes that are not split behave
  // differently: a phase write with last below first still sends its header.
  const std::vector<Split> cases = {
      {"delays 0..19",
       [&](auto& c) { c.Delay_Ctrl(0, 0, 0, 19, delays, false); },
       {"0..15/52", "16..19/16"}},
      {"input delays 0..19",
       [&](auto& c) { c.Input_Delay_Ctrl(0, 0, 0, 19, delays, false); },
       {"0..15/52", "16..19/16"}},
      {"trims 40",
       [&](auto& c) { c.Trim_Ctrl(0, 0, 0, 39, trims, false); },
       {"0..35/40", "36..39/8"}},
      {"two-byte trims 40",
       [&](auto& c) { c.Trim_Ctrl(0, 0, 0, 39, trims, false); },
       {"0..17/40", "18..35/40", "36..39/12"},
       TwoByteTrim},
      {"masks, 6 inputs",
       [&](auto& c) { c.Mix_Ch_Ctrl(0, 0, 0, 39, masks, false); },
       {"0..35/40", "36..39/8"}},
      {"masks, 12 inputs",
       [&](auto& c) { c.Mix_Ch_Ctrl(0, 0, 0, 19, masks, false); },
       {"0..17/40", "18..19/8"},
       Inputs(12)},
      {"masks, 20 inputs",
       [&](auto& c) { c.Mix_Ch_Ctrl(0, 0, 0, 9, masks, false); },
       {"0..7/28", "8..9/10"},
       Inputs(20)},
      {"compressor 2 over 8",
       [&](auto& c) { c.Compressor_Ctrl2(0, 0, 0, 7, comp, false); },
       {"0..5/40", "6..7/16"}},
      {"31 EQ bands, extended Q",
       [](auto& c) { c.Get_EQ(0, 0, 3, 0, 30); },
       {"0..5/5", "6..11/5", "12..17/5", "18..23/5", "24..29/5", "30..30/5"}},
      {"31 EQ bands, short Q",
       [](auto& c) { c.Get_EQ(0, 0, 3, 0, 30); },
       {"0..6/5", "7..13/5", "14..20/5", "21..27/5", "28..30/5"},
       Short},
      {"filters of 8 channels", [](auto& c) { c.Get_Filter(0, 0, 0, 7); }, {"0..3/4", "4..7/4"}},
      {"compressors of 6 channels",
       [](auto& c) { c.Get_Compressor(0, 0, 0, 5); },
       {"0..3/4", "4..5/4"}},
      {"compressors 2 of 6 channels",
       [](auto& c) { c.Get_Compressor2(0, 0, 0, 5); },
       {"0..4/4", "5..5/4"}},
      {"delays read of 20", [](auto& c) { c.Get_Delay(0, 0, 0, 19); }, {"0..15/4", "16..19/4"}},
      {"input delays read of 20",
       [](auto& c) { c.Get_Input_Delay(0, 0, 0, 19); },
       {"0..15/4", "16..19/4"}},
      {"trims read of 40, two-byte",
       [](auto& c) { c.Get_Trim(0, 0, 0, 39); },
       {"0..17/4", "18..35/4", "36..39/4"},
       TwoByteTrim},
      {"mix read, 12 inputs",
       [](auto& c) { c.Get_Mix_Ch(0, 0, 0, 19); },
       {"0..17/4", "18..19/4"},
       Inputs(12)},
      {"empty range sends nothing", [&](auto& c) { c.Delay_Ctrl(0, 0, 5, 4, delays, false); }, {}},
      {"empty read range sends nothing", [](auto& c) { c.Get_EQ(0, 0, 3, 5, 4); }, {}},
  };
  for (const auto& s : cases) {
    RecordingCommands commands;
    if (s.params) {
      CommandModelParams p = commands.GetCommandModelParams();
      s.params(p);
      commands.SetCommandModelParams(p);
    }
    s.call(commands);
    std::vector<std::string> ranges;
    for (const auto& frame : commands.sent) {
      // Range reads and writes carry first/last at payload bytes 2 and 3; EQ
      // reads carry the bands at 3 and 4.
      const bool eq = frame.command == DSP_EQ_CH && frame.op == OP_GET;
      // An EQ read has the channel at byte 2, ahead of the bands. Reading at 2 there would report
      // the channel as the first band.
      const std::size_t at = eq ? 3 : 2;
      ranges.push_back(std::to_string(frame.payload[at]) + ".." +
                       std::to_string(frame.payload[at + 1]) + "/" +
                       std::to_string(frame.payload.size()));
    }
    EXPECT_EQ(ranges, s.ranges) << s.what;
  }
}

// A report has 65 bytes, and report id, two sync bytes, L, group, command, op and checksum take
// eight, which leaves 57 for the payload. Several rows are just above that. A refused write must
// return false, send no frame at all and leave a log entry, so the caller never gets half of a
// range applied.
TEST(DeviceCommands, writes_that_cannot_fit_or_lack_values_are_refused) {
  // With the scene number and length byte the payload would be 31 bytes and would fit a report, so
  // names have a lower limit of their own.
  const std::vector<std::uint8_t> name29(29, 'a');
  const std::vector<std::uint8_t> data54(54, 0);
  const std::vector<std::uint8_t> password(30, '1');
  // Together with the 30 password characters and the two length bytes this makes 41, one above the
  // limit of 40.
  const std::vector<std::uint8_t> remark(9, 'r');
  // Mutes are not split as delays are: 60 values and the four-byte header make 64 bytes, so the
  // write is refused. For the remap, 55 inputs and three header bytes make 58, one too many.
  const std::vector<std::uint8_t> many(60, 1);
  // 28 pairs are 56 bytes, and scene, link and count make it 59. 27 pairs would come to exactly
  // 57.
  const std::vector<LinkPair> links(28);
  // Nine bands of six bytes after a five-byte header make 59 bytes, while eight bands would need
  // 53.
  const std::vector<int> freqs(9, 100);
  const std::vector<float> values(9, 1.0f);
  // One value for the four channels 0..3: the command has to compare the span's size with the
  // range before it reads, or it would run past the end of the array.
  const float one_delay[] = {1.0f};
  struct Refusal {
    const char* what;
    std::function<bool(RecordingCommands&)> call;
  };
  const std::vector<Refusal> cases = {
      {"scene name of 29 bytes", [&](auto& c) { return c.SetSceneName(1, name29); }},
      {"scene data of 54 bytes", [&](auto& c) { return c.SetSceneProfile(1, 0, data54); }},
      {"password and remark over 40 bytes", [&](auto& c) { return c.SetPWD(password, remark); }},
      {"range of 60 bytes", [&](auto& c) { return c.Mute_Ch_Ctrl(0, 0, 0, 59, many, false); }},
      {"28 links", [&](auto& c) { return c.CH_Link_Ctrl(0, 1, links, false); }},
      {"input EQ of 9 bands",
       [&](auto& c) { return c.Input_EQ_Ctrl(0, 0, 0, 0, 8, freqs, values, values, false); }},
      {"fewer delays than channels",
       [&](auto& c) { return c.Delay_Ctrl(0, 0, 0, 3, one_delay, false); }},
      {"fewer mutes than channels",
       [&](auto& c) { return c.Mute_Ch_Ctrl(0, 0, 0, 3, std::span(many).first(2), false); }},
      {"remap of 55 inputs",
       [&](auto& c) { return c.Remap_Ch_Ctrl(0, 0, 0, std::span(many).first(55), false); }},
  };
  for (const auto& r : cases) {
    RecordingCommands commands;
    EXPECT_FALSE(r.call(commands)) << r.what;
    EXPECT_TRUE(commands.sent.empty()) << r.what;
    ASSERT_FALSE(commands.log.empty()) << r.what;
    // Looks at the last log entry only, and only for the word, so the rest of the wording can
    // change without failing the test.
    EXPECT_NE(commands.log.back().find("refused"), std::string::npos) << r.what;
  }
}

// The waits are compared in the order of the calls, in milliseconds. The two configuration reads
// wait 500 each, the factory preset 1000, saving a scene 20000 and reading the main volume 10000,
// so a wait moved to another kind of command shows up here.
TEST(DeviceCommands, shapes_use_their_waits_and_report_the_outcome) {
  RecordingCommands commands;
  commands.Get_Source_Config();
  commands.Get_Flash_Version();
  commands.Factory_Preset_Ctrl(1);
  commands.SaveScene(1, 0);
  commands.Get_Main_Volume();
  std::vector<long> waits;
  for (const auto& s : commands.sent) waits.push_back(static_cast<long>(s.wait.count()));
  EXPECT_EQ(waits, (std::vector<long>{500, 500, 1000, 20000, 10000}));

  // Switched off only after the waits have been collected, since from here on queued writes no
  // longer go out.
  commands.control_on = false;
  EXPECT_FALSE(commands.Mute_Ctrl(1, false))
      << "a queued write while command control is off is dropped";
  // A direct write depends on the reply for its result, so taking the replies away is enough to
  // make it return false.
  commands.replies = false;
  EXPECT_FALSE(commands.Mute_Ctrl(1, true)) << "a direct write without a reply reports it";
}

// There are two lookups with different rules. CommandName returns an empty text for a code without
// a name, so callers have to handle that case. DspCommandLogName returns something printable for
// both codes tried here, including 72, for which CommandName has nothing.
TEST(DeviceCommandNames, groups_and_commands_have_their_log_names) {
  EXPECT_EQ(CommandGroupName(group::DSP), "DSP");
  EXPECT_EQ(CommandGroupName(group::DWRITE), "DWRITE");
  EXPECT_TRUE(CommandGroupName(5).empty());
  EXPECT_TRUE(CommandName(group::DSP, 31).empty()) << "placeholder";
  EXPECT_TRUE(CommandName(group::DSP, 72).empty()) << "placeholder 0x48";
  EXPECT_EQ(CommandName(group::DSP, 131), "DSP_MIX_TYPE2");
  // 83 has a name in this lookup although the log lookup prints numbers from 78 on, so the two
  // cannot replace each other.
  EXPECT_EQ(CommandName(group::DSP, 83), "DSP_HI_LEVEL_16CH_SWITCH");
  EXPECT_TRUE(CommandName(group::DWRITE, 1).empty());
  EXPECT_EQ(CommandName(group::MCU, 144), "MCU_FACTORY_RESET");
  EXPECT_TRUE(CommandName(group::MCU, 160).empty()) << "upgrade codes have no name";
  EXPECT_EQ(CommandName(group::FLASH, 15), "FLASH_SCENE_VALID");
  EXPECT_EQ(CommandName(group::KTV, 10), "KTV_TREBLE_GAIN");
  EXPECT_EQ(DspCommandLogName(72), "0x48") << "the logs print placeholders as they stand";
  EXPECT_EQ(DspCommandLogName(80), "80") << "codes from 78 on are logged as numbers";
}

}  // namespace
}  // namespace velmox::device
