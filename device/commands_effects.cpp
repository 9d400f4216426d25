// Effects, calibration and service DSP commands: compressors, noise gate,
// amplifier and remote outputs, speaker settings, the cross-source automatic
// block, in-car calibration and DSP memory access.
#include <algorithm>

#include "device/command_codes.h"
#include "device/device_commands.h"
#include "device/log_line.h"
#include "device/payload_builder.h"

namespace velmox::device {

namespace {

// Takes the length from the array type, so the payload size follows the initialiser and cannot be
// miscounted. It does not own the bytes: the array has to outlive the view, which holds for a
// local used within the same call.
template <std::size_t N>
std::span<const std::uint8_t> View(const std::uint8_t (&bytes)[N]) {
  return {bytes, N};
}

// The noise-gate values go out as their low byte, and a byte above the
// unit's top as the top: the byte is taken first, so 260 goes out as 4.
std::uint8_t LowByteAtMost(int value, std::uint8_t top) {
  // A negative value does not become 0: the low byte of -1 is 255, which is then cut to `top`.
  // With a top of 48, 50 goes out as 48 and 20 stays 20.
  return std::min(wire::LowByte(value), top);
}

}  // namespace

// The mask is 16 bits wide and sits between two single bytes, so the payload is 4 bytes: control,
// two mask bytes, mode. The log prints it in hexadecimal so that single channels can be read off
// as bits.
bool DeviceCommands::IRC_Ctrl(std::uint8_t control, std::uint16_t channel_mask, std::uint8_t mode,
                              bool direct) {
  PayloadBuilder p;
  p.Byte(control).Be16(channel_mask).Byte(mode);
  CommandLog(
      FormatLine("IRC_Ctrl control(%d), mask(0x%04x), mode(%d)\n", control, channel_mask, mode));
  return Write(group::DSP, DSP_IRC_CTRL, p.span(), direct, "IRC_Ctrl");
}

bool DeviceCommands::IRC_Set_Test_Mic(std::uint8_t on, bool direct) {
  const std::uint8_t p[] = {on};
  return Write(group::DSP, DSP_IRC_TEST_MIC, View(p), direct, "IRC_Set_Test_Mic");
}

bool DeviceCommands::IRC_Sel_Test_Module(std::uint8_t module, bool direct) {
  const std::uint8_t p[] = {module};
  return Write(group::DSP, DSP_IRC_SEL_TEST_MODULE, View(p), direct, "IRC_Sel_Test_Module");
}

// The selection is a 16-bit value and needs the builder's Be16(); the single-byte commands around
// it get by with a plain array.
bool DeviceCommands::Sel_Remote_CH_Ctrl(std::uint16_t selection, bool direct) {
  PayloadBuilder p;
  p.Be16(selection);
  return Write(group::DSP, DSP_SEL_REMOTE_CH, p.span(), direct, "Sel_Remote_CH_Ctrl");
}

bool DeviceCommands::Remote_CH_Volume_Ctrl(std::uint8_t volume, bool direct) {
  const std::uint8_t p[] = {volume};
  return Write(group::DSP, DSP_REMOTE_CH_VOLUME, View(p), direct, "Remote_CH_Volume_Ctrl");
}

bool DeviceCommands::Speaker_Config_Ctrl(std::uint8_t configuration, bool direct) {
  const std::uint8_t p[] = {configuration};
  return Write(group::DSP, DSP_SPK_CH_CONFIG, View(p), direct, "Speaker_Config_Ctrl");
}

// Has no `direct` choice: it always waits for the reply, and with kPresetWait in place of the
// kReplyWait that Write() would use. That is why it calls SendAndWaitReply() itself. Do not call
// it where blocking for that long is a problem.
bool DeviceCommands::Factory_Preset_Ctrl(std::uint8_t mode) {
  const std::uint8_t p[] = {mode};
  return SendAndWaitReply(group::DSP, DSP_FACTORY_PRESET, OP_SET, View(p), kPresetWait);
}

// Waits like Factory_Preset_Ctrl() and likewise cannot be queued, so the caller learns the outcome
// before it goes on.
bool DeviceCommands::Setup_Mode_Ctrl(std::uint8_t mode) {
  const std::uint8_t p[] = {mode};
  return SendAndWaitReply(group::DSP, DSP_SETUP_MODE, OP_SET, View(p), kPresetWait);
}

bool DeviceCommands::AUTO_ON_Ctrl(std::uint8_t first, std::uint8_t second, bool direct) {
  const std::uint8_t p[] = {first, second};
  CommandLog(FormatLine("AUTO_ON_Ctrl (%d, %d)\n", first, second));
  return Write(group::DSP, DSP_AUTO_EFFECTION_ON_OFF_CONTROL, View(p), direct, "AUTO_ON_Ctrl");
}

bool DeviceCommands::IRC_Active_Bypass_Ctrl(std::uint8_t first, std::uint8_t second, bool direct) {
  const std::uint8_t p[] = {first, second};
  return Write(group::DSP, DSP_IRC_ACTIVE_BYPASS_CONTROL, View(p), direct,
               "IRC_Active_Bypass_Ctrl");
}

// The local array holds the serialised block while Write() looks at it through a span. Its size is
// fixed at 52 bytes, so the 57-byte check in Write() does not refuse it.
bool DeviceCommands::CS_Auto_Setting_Ctrl(const CsAutoSettings& block, bool direct) {
  const auto bytes = block.Bytes();
  return Write(group::DSP, DSP_CS_AUTO_SETTING, bytes, direct, "CS_Auto_Setting_Ctrl");
}

// Sends the settings of one channel in one frame. The order on the wire differs from the parameter
// order: soft knee follows the ratio and comes before attack and release, though it is the last
// setting in the parameter list.
bool DeviceCommands::Compressor_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                                     const std::uint8_t& bypass, const float& threshold_db,
                                     const float& ratio, const std::int32_t& attack_ms,
                                     const std::int32_t& release_ms, const float& soft_knee_db,
                                     bool direct) {
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(channel).Byte(bypass);
  // The threshold is encoded with LevelPair() here, but with WholeAndTenths() in
  // Compressor_Ctrl2(). The two commands have different formats, so the encoders are not
  // interchangeable.
  p.Bytes(wire::LevelPair(threshold_db))
      .Bytes(wire::WholeAndTenths(ratio))
      .Bytes(wire::WholeAndTenths(soft_knee_db));
  p.Be16(attack_ms).Be16(release_ms);
  CommandLog(FormatLine(
      "Compressor_Ctrl: scene(%d), ch(%d), bypass(%d), threshold(%.1f), ratio(%.1f), "
      "attack(%d), release(%d), knee(%.1f)\n",
      scene, channel, bypass, static_cast<double>(threshold_db), static_cast<double>(ratio),
      attack_ms, release_ms, static_cast<double>(soft_knee_db)));
  return Write(group::DSP, DSP_COMPRESSOR_SETTING, p.span(), direct, "Compressor_Ctrl");
}

bool DeviceCommands::Amp_Mute_Ctrl(std::uint8_t mute, bool direct) {
  CommandLog(FormatLine("Amp_Mute_Ctrl t_mute(%d)\n", mute));
  const std::uint8_t p[] = {mute};
  return Write(group::DSP, DSP_AMP_MUTE, View(p), direct, "Amp_Mute_Ctrl");
}

// Both words go out lowest byte first. Address 0x12345678 is sent, and logged from the finished
// payload, as 78, 56, 34, 12, so the log shows the bytes in wire order and not the number as
// people write it.
bool DeviceCommands::Set_MemData(std::uint32_t address, std::uint32_t data, bool direct) {
  PayloadBuilder p;
  p.Le32(address).Le32(data);
  const auto& b = p.bytes();
  CommandLog(FormatLine("addr %02x, %02x, %02x, %02x\n", b[0], b[1], b[2], b[3]));
  CommandLog(FormatLine("data %02x, %02x, %02x, %02x\n", b[4], b[5], b[6], b[7]));
  return Write(group::DSP, DSP_MEM_DATA, p.span(), direct, "Set_MemData");
}

bool DeviceCommands::Rem_Out_Ctrl(std::uint8_t remote_out1, std::uint8_t remote_out2, bool direct) {
  const std::uint8_t p[] = {remote_out1, remote_out2};
  return Write(group::DSP, DSP_REM_OUT, View(p), direct, "Rem_Out_Ctrl");
}

// The checks and the layout come from RangeWrite(): one byte per channel, with on[0] belonging to
// channel `first`. The whole range has to fit one frame, as nothing is split here; 4 leading bytes
// leave room for 53 channels.
bool DeviceCommands::Compressor_Ch_Ctrl(std::uint8_t scene, std::uint8_t source, int first,
                                        int last, std::span<const std::uint8_t> on, bool direct) {
  return RangeWrite(DSP_COMPRESSOR_ON_CH, scene, source, first, last, on, direct,
                    "Compressor_Ch_Ctrl");
}

// Writes a channel range with one settings entry per channel, split over as many frames as needed.
// settings[0] belongs to channel `first`. An empty range returns true without sending anything.
bool DeviceCommands::Compressor_Ctrl2(std::uint8_t scene, std::uint8_t source, int first, int last,
                                      std::span<const Compressor2ChannelSettings> settings,
                                      bool direct) {
  if (last < first) return true;
  // Two tests are enough: the line above has ensured first <= last, so `first` cannot exceed 255
  // nor `last` be negative once these pass.
  if (first < 0 || last > 255) return Refuse("Compressor_Ctrl2", "channel out of range");
  const int count = last - first + 1;
  if (settings.size() < static_cast<std::size_t>(count))
    return Refuse("Compressor_Ctrl2", "fewer values than channels");
  // Writing has its own limit, apart from the GetCompressor2ChannelsPerFrame() that
  // Get_Compressor2() uses for reading. A change to one does not carry over to the other.
  const int per_frame = GetCompressor2WriteChannelsPerFrame();
  // Rounds up so that a last, partly filled frame is counted: 10 channels at 4 a frame give (10 +
  // 3) / 4 = 3 frames with 4, 4 and 2 channels.
  const int frames = (count + per_frame - 1) / per_frame;
  bool ok = true;
  for (int k = 0, done = 0; k < frames; ++k) {
    const int chunk = std::min(per_frame, count - done);
    const int from = first + done;
    PayloadBuilder p;
    p.Byte(scene).Byte(source).Byte(from).Byte(from + chunk - 1);
    for (int i = 0; i < chunk; ++i) {
      // Indexed by position in the range, not by channel number. In the second frame of channels 2
      // to 11 at 4 a frame, `done` is 4, so settings[4] goes to channel 6.
      const Compressor2ChannelSettings& s = settings[static_cast<std::size_t>(done + i)];
      const auto threshold = wire::WholeAndTenths(s.threshold_db);
      const auto release = wire::ReleaseSecondsAndTenths(s.release_ms);
      // The order for each channel is threshold, attack, release, and the unit finds the next
      // channel by position alone, so each channel must add the same number of bytes.
      p.Bytes(threshold).Be16(s.attack_ms).Bytes(release);
      // Shows the encoded threshold bytes as signed numbers, so that a byte of 0xF4 reads as -12
      // and not 244. The release is held in milliseconds but logged in seconds: 1500 appears as
      // 1.5.
      CommandLog(
          FormatLine("Compressor_Ctrl2: scene(%d), channel(%d), threshold(%g) %d %d, attack(%d), "
                     "release(%g) split(%d/%d)\n",
                     scene, from + i, static_cast<double>(s.threshold_db),
                     static_cast<std::int8_t>(threshold[0]), static_cast<std::int8_t>(threshold[1]),
                     s.attack_ms, s.release_ms / 1000.0, k + 1, frames));
    }
    // The write is made before `ok` is looked at, so later channels still get their settings when
    // an earlier frame fails; the method then returns false.
    ok = Write(group::DSP, DSP_COMPRESSOR_SETTING2, p.span(), direct, "Compressor_Ctrl2") && ok;
    done += chunk;
  }
  return ok;
}

bool DeviceCommands::Spk_Ohm_Ctrl(std::uint8_t impedance, bool direct) {
  const std::uint8_t p[] = {impedance};
  return Write(group::DSP, DSP_SPK_OHM, View(p), direct, "Spk_Ohm_Ctrl");
}

bool DeviceCommands::Noise_Gate_Ctrl(std::uint8_t on, bool direct) {
  const std::uint8_t p[] = {on};
  return Write(group::DSP, DSP_NOISE_GATE, View(p), direct, "Noise_Gate_Ctrl");
}

// The first two arguments are ignored and the first payload byte is a fixed 0; only `index` has an
// effect. The log shows it as passed in, before the limit: an index of 60 is logged as 60 and sent
// as 48.
bool DeviceCommands::Noise_Gate_Drc_Gain_Ctrl(int, int, int index, bool direct) {
  CommandLog(FormatLine("Noise_Gate_Drc_Gain_Ctrl (%d)\n", index));
  const std::uint8_t p[] = {0, LowByteAtMost(index, 48)};
  return Write(group::DSP, DSP_NOISE_GATE_DRC_GAIN, View(p), direct, "Noise_Gate_Drc_Gain_Ctrl");
}

// Works like the gain command above but with a top of 31, so an index of 40 is logged as 40 and
// sent as 31. The two unnamed arguments are ignored here too.
bool DeviceCommands::Noise_Gate_Threshold_Ctrl(int, int, int index, bool direct) {
  CommandLog(FormatLine("Noise_Gate_Threshold_Ctrl (%d)\n", index));
  const std::uint8_t p[] = {0, LowByteAtMost(index, 31)};
  return Write(group::DSP, DSP_NOISE_GATE_THRESHOLD, View(p), direct, "Noise_Gate_Threshold_Ctrl");
}

bool DeviceCommands::Spk_Ohm13_21_Ctrl(std::uint8_t ohm13, std::uint8_t ohm21, bool direct) {
  const std::uint8_t p[] = {ohm13, ohm21};
  return Write(group::DSP, DSP_SPK_OHM13_21, View(p), direct, "Spk_Ohm13_21_Ctrl");
}

// An empty payload asks for the whole setting; the reads without arguments below work the same
// way. They wait for the reply, as Read() has no queued form.
bool DeviceCommands::IRC_Get() {
  return Read(group::DSP, DSP_IRC_CTRL, {});
}

// The calibration reads take just the range, first and last, without the scene and source bytes
// that RangeRead() puts in front. Using RangeRead() here would shift the range by two bytes.
bool DeviceCommands::IRC_Get_Distance(std::uint8_t first, std::uint8_t last) {
  const std::uint8_t p[] = {first, last};
  return Read(group::DSP, DSP_IRC_DISTANCE, View(p));
}

bool DeviceCommands::IRC_Get_Trim(std::uint8_t first, std::uint8_t last) {
  const std::uint8_t p[] = {first, last};
  return Read(group::DSP, DSP_IRC_TRIM, View(p));
}

// One channel and a range of its bands, 3 bytes in all. The range goes out in a single request,
// without the splitting that GetEqSplit() does.
bool DeviceCommands::IRC_Get_EQ(std::uint8_t channel, std::uint8_t first_band,
                                std::uint8_t last_band) {
  const std::uint8_t p[] = {channel, first_band, last_band};
  return Read(group::DSP, DSP_IRC_EQ, View(p));
}

bool DeviceCommands::IRC_Get_Spk_Size(std::uint8_t first, std::uint8_t last) {
  const std::uint8_t p[] = {first, last};
  return Read(group::DSP, DSP_IRC_SPK_SIZE, View(p));
}

bool DeviceCommands::IRC_Get_Spk_Phase(std::uint8_t first, std::uint8_t last) {
  const std::uint8_t p[] = {first, last};
  return Read(group::DSP, DSP_IRC_SPK_PHASE, View(p));
}

bool DeviceCommands::IRC_Get_Spk_Level(std::uint8_t first, std::uint8_t last) {
  const std::uint8_t p[] = {first, last};
  return Read(group::DSP, DSP_IRC_SPK_LEVEL, View(p));
}

// Has the same three-byte request as IRC_Get_EQ(); only the command code tells them apart.
bool DeviceCommands::IRC_Get_Spectrum(std::uint8_t channel, std::uint8_t first_band,
                                      std::uint8_t last_band) {
  const std::uint8_t p[] = {channel, first_band, last_band};
  return Read(group::DSP, DSP_IRC_SPECTRUM, View(p));
}

bool DeviceCommands::IRC_Get_Noise_Level(std::uint8_t first, std::uint8_t last) {
  const std::uint8_t p[] = {first, last};
  return Read(group::DSP, DSP_IRC_NOISE_LEVEL, View(p));
}

bool DeviceCommands::IRC_Get_RTA() {
  return Read(group::DSP, DSP_IRC_RTA, {});
}
bool DeviceCommands::Get_Sel_Remote_CH() {
  return Read(group::DSP, DSP_SEL_REMOTE_CH, {});
}
bool DeviceCommands::Get_Speaker_Config() {
  return Read(group::DSP, DSP_SPK_CH_CONFIG, {});
}
bool DeviceCommands::Get_Factory_Preset() {
  return Read(group::DSP, DSP_FACTORY_PRESET, {});
}
bool DeviceCommands::Get_Setup_Mode() {
  return Read(group::DSP, DSP_SETUP_MODE, {});
}
bool DeviceCommands::Get_AUTO_ON() {
  return Read(group::DSP, DSP_AUTO_EFFECTION_ON_OFF_CONTROL, {});
}

// Reads the command that Compressor_Ctrl() writes. Writing handles one channel at a time, while
// reading covers a range, split by GetChannelRangeSplit() to what one frame can carry.
bool DeviceCommands::Get_Compressor(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return GetChannelRangeSplit(DSP_COMPRESSOR_SETTING, scene, source, first, last,
                              GetCompressorChannelsPerFrame(), "Get_Compressor");
}

bool DeviceCommands::Get_Amp_Mute() {
  return Read(group::DSP, DSP_AMP_MUTE, {});
}

// Both paths send the same four bytes under the same code. With `direct` the caller waits for the
// reply; otherwise the request is queued and the result tells only how queueing went, not that a
// reading has arrived.
bool DeviceCommands::Get_InDistort(std::uint8_t scene, std::uint8_t source, std::uint8_t first,
                                   std::uint8_t last, bool direct) {
  if (direct) return RangeRead(DSP_INPUT_CH_DISTORT, scene, source, first, last);
  const std::uint8_t p[] = {scene, source, first, last};
  return ReadOrQueue(group::DSP, DSP_INPUT_CH_DISTORT, p, false);
}

// The output-side twin of Get_InDistort(); the two differ in the command code alone, so a change
// to the request belongs in both.
bool DeviceCommands::Get_OutDistort(std::uint8_t scene, std::uint8_t source, std::uint8_t first,
                                    std::uint8_t last, bool direct) {
  if (direct) return RangeRead(DSP_OUTPUT_CH_DISTORT, scene, source, first, last);
  const std::uint8_t p[] = {scene, source, first, last};
  return ReadOrQueue(group::DSP, DSP_OUTPUT_CH_DISTORT, p, false);
}

// Sends the same eight-byte layout as Set_MemData(), with zeros where the data would be. OP_GET,
// set by Read(), is what keeps the zeros from being a write to that address.
bool DeviceCommands::Get_MemData(std::uint32_t address) {
  PayloadBuilder p;
  p.Le32(address).Le32(0);
  const auto& b = p.bytes();
  CommandLog(FormatLine("Get_MemData: addr(0x%08x), data(0x%08x)\n", address, 0u));
  // Reads eight bytes of the builder's buffer, which the two Le32() calls above have filled; with
  // fewer bytes added, these lines would log bytes that are not part of the payload.
  CommandLog(FormatLine("addr %02x, %02x, %02x, %02x\n", b[0], b[1], b[2], b[3]));
  CommandLog(FormatLine("data %02x, %02x, %02x, %02x\n", b[4], b[5], b[6], b[7]));
  return Read(group::DSP, DSP_MEM_DATA, p.span());
}

bool DeviceCommands::Get_Rem_Out() {
  return Read(group::DSP, DSP_REM_OUT, {});
}

// Not split over frames, unlike the two compressor settings reads: the whole range goes out as one
// request.
bool DeviceCommands::Get_Compressor_Ch_On(std::uint8_t scene, std::uint8_t source, int first,
                                          int last) {
  return RangeRead(DSP_COMPRESSOR_ON_CH, scene, source, first, last);
}

// Uses the read limit for this command, which is separate from the one for Get_Compressor(), as
// the two commands carry different data per channel.
bool DeviceCommands::Get_Compressor2(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return GetChannelRangeSplit(DSP_COMPRESSOR_SETTING2, scene, source, first, last,
                              GetCompressor2ChannelsPerFrame(), "Get_Compressor2");
}

bool DeviceCommands::Get_Spk_Ohm() {
  return Read(group::DSP, DSP_SPK_OHM, {});
}
bool DeviceCommands::Get_Noise_Gate() {
  return Read(group::DSP, DSP_NOISE_GATE, {});
}
bool DeviceCommands::Get_Noise_Gate_Gain() {
  return Read(group::DSP, DSP_NOISE_GATE_DRC_GAIN, {});
}
bool DeviceCommands::Get_Noise_Gate_Threshold() {
  return Read(group::DSP, DSP_NOISE_GATE_THRESHOLD, {});
}
bool DeviceCommands::Get_Spk_Ohm13_21() {
  return Read(group::DSP, DSP_SPK_OHM13_21, {});
}

}  // namespace velmox::device
