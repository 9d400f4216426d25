// Input, source, volume and mixer DSP commands.
#include <algorithm>

#include "device/command_codes.h"
#include "device/device_commands.h"
#include "device/log_line.h"
#include "device/payload_builder.h"

namespace velmox::device {

namespace {

// Views signed gains or trims as raw two's complement bytes, so -1 goes out as 0xFF and -12 as
// 0xF4. Nothing is copied: the result points into the caller's storage and must not outlive it.
std::span<const std::uint8_t> AsBytes(std::span<const std::int8_t> v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size()};
}

}  // namespace

// The source number goes out as given, with no range check here. Get_Source reads the setting back
// under the same command code.
bool DeviceCommands::Source_Switch_Ctrl(std::uint8_t source, bool direct) {
  const std::uint8_t p[] = {source};
  CommandLog(FormatLine("Source_Switch_Ctrl source(%d)\n", source));
  return Write(group::DSP, DSP_SOURCE_SWITCH, p, direct, "Source_Switch_Ctrl");
}

bool DeviceCommands::Main_Volume_Ctrl(float volume, bool direct) {
  // Rounds to a whole step first and then keeps the low eight bits, so -12.5 becomes -13 and is
  // sent as 0xF3. The fraction is lost on the wire; the log line shows both forms.
  const std::uint8_t byte = wire::LowByte(wire::RoundHalfAwayFromZero(volume));
  CommandLog(
      FormatLine("Main_Volume_Ctrl gain:(%.1f) byte:(%u) \n", static_cast<double>(volume), byte));
  const std::uint8_t p[] = {byte};
  return Write(group::DSP, DSP_VOLUME, p, direct, "Main_Volume_Ctrl");
}

// Takes whole steps, so unlike Main_Volume_Ctrl there is no rounding. Only the low eight bits are
// sent: -1 becomes 0xFF, and 256 would become 0.
bool DeviceCommands::Subwoofer_Volume_Ctrl(int volume, bool direct) {
  const std::uint8_t p[] = {wire::LowByte(volume)};
  return Write(group::DSP, DSP_SUBWOOFER_VOLUME, p, direct, "Subwoofer_Volume_Ctrl");
}

// The mute byte is passed through unchanged, not folded to 0 or 1 as Hi_Level_16Ch_Switch_Ctrl
// does with its value.
bool DeviceCommands::Mute_Ctrl(std::uint8_t mute, bool direct) {
  const std::uint8_t p[] = {mute};
  CommandLog(FormatLine("Mute_Ctrl mute(%d)\n", mute));
  return Write(group::DSP, DSP_MUTE, p, direct, "Mute_Ctrl");
}

// Sends one input mask per output for an inclusive output range, cut into as many frames as the
// model's mixer size requires. Every frame repeats scene and source and names its own sub-range,
// so it can be understood without the others.
bool DeviceCommands::Mix_Ch_Ctrl(std::uint8_t scene, std::uint8_t source, int first_output,
                                 int last_output, std::span<const std::uint32_t> input_masks,
                                 bool direct) {
  // An empty range counts as success and sends nothing. This test comes before the range check, so
  // it also applies when the channel numbers are out of range.
  if (last_output < first_output) return true;
  // Since first_output is not above last_output at this point, these two tests place both ends in
  // 0..255. Each then fits its header byte, and count lies between 1 and 256.
  if (first_output < 0 || last_output > 255) return Refuse("Mix_Ch_Ctrl", "channel out of range");
  const int count = last_output - first_output + 1;
  if (input_masks.size() < static_cast<std::size_t>(count))
    return Refuse("Mix_Ch_Ctrl", "fewer masks than outputs");
  const int inputs = GetCommandModelParams().mixer_inputs;
  const int bytes = GetMixBytesPerChannel(inputs);
  const int per_frame = GetMixChannelsPerFrame(inputs);
  // Division rounded up, which needs per_frame to be at least 1. With 20 outputs and 8 per frame,
  // (20 + 7) / 8 gives 3 frames of 8, 8 and 4 outputs.
  const int frames = (count + per_frame - 1) / per_frame;
  bool ok = true;
  for (int k = 0, done = 0; k < frames; ++k) {
    const int chunk = std::min(per_frame, count - done);
    // Continuing that example from first_output 0, the frames cover 0..7, 8..15 and 16..19. The
    // last one is shorter because chunk is capped by what remains.
    const int from = first_output + done;
    PayloadBuilder p;
    p.Byte(scene).Byte(source).Byte(from).Byte(from + chunk - 1);
    for (int i = 0; i < chunk; ++i) {
      // Masks are indexed from the start of the range, not by channel number: with first_output 8,
      // input_masks[0] belongs to output 8.
      const std::uint32_t mask = input_masks[static_cast<std::size_t>(done + i)];
      CommandLog(FormatLine(
          "Mix_Ch_Ctrl: scene(%d), source(%d), output_channel(%d), input_ch(0x%x) split(%d/%d)\n",
          scene, source, from + i, mask, k + 1, frames));
      // Writes the low `bytes` bytes of the mask, most significant first. With two bytes, mask
      // 0x0102 goes out as 01 02, and mask bits above the sixteenth are dropped.
      for (int b = bytes - 1; b >= 0; --b) p.Byte(mask >> (8 * b));
    }
    CommandLog(FormatLine(
        "Mix_Ch_Ctrl packet: out %d..%d nbytes=%d bpc=%d split(%d/%d) maxCh=%d inChNum=%d\n", from,
        from + chunk - 1, static_cast<int>(p.size()), bytes, k + 1, frames, per_frame, inputs));
    // Write stands before `&& ok` so that a failed frame does not stop the later ones from being
    // sent. The result is true only if every frame succeeded, so false can mean a partly applied
    // range.
    ok = Write(group::DSP, DSP_MIX_CH, p.span(), direct, "Mix_Ch_Ctrl") && ok;
    done += chunk;
  }
  return ok;
}

// Gains are signed and travel as two's complement bytes through AsBytes. The range itself is
// handed to RangeWrite, as for input mutes and phases.
bool DeviceCommands::Input_Trim_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                     std::span<const std::int8_t> gains, bool direct) {
  return RangeWrite(DSP_INPUT_TRIM_CH, scene, source, first, last, AsBytes(gains), direct,
                    "Input_Trim_Ctrl");
}

bool DeviceCommands::Mute_Input_Ch_Ctrl(std::uint8_t scene, std::uint8_t source, int first,
                                        int last, std::span<const std::uint8_t> mutes,
                                        bool direct) {
  return RangeWrite(DSP_INPUT_CH_MUTE, scene, source, first, last, mutes, direct,
                    "Mute_Input_Ch_Ctrl");
}

// Shares the scene, source and channel range form with Mute_Input_Ch_Ctrl; the command code
// decides how the unit takes the bytes. Get_Phase_Input_Ch uses the same code for reading.
bool DeviceCommands::Input_Phase_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                      std::span<const std::uint8_t> phases, bool direct) {
  return RangeWrite(DSP_INPUT_CH_PHASE, scene, source, first, last, phases, direct,
                    "Input_Phase_Ctrl");
}

// Sets a run of bands on one input channel in a single frame. Nothing is split here, so a caller
// with more than eight bands must make several calls.
bool DeviceCommands::Input_EQ_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                                   int first_band, int last_band, std::span<const int> frequencies,
                                   std::span<const float> qs, std::span<const float> gains,
                                   bool direct) {
  if (first_band < 0 || last_band > 255) return Refuse("Input_EQ_Ctrl", "band out of range");
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(channel).Byte(first_band).Byte(last_band);
  // With last_band below first_band the band loop is skipped, but the five header bytes are still
  // sent. This differs from Mix_Ch_Ctrl, which sends nothing for an empty range.
  if (last_band >= first_band) {
    const std::size_t count = static_cast<std::size_t>(last_band - first_band + 1);
    // The range is inclusive: bands 2..9 are eight and pass, while 2..10 are nine and are refused
    // before anything is written.
    if (count > 8) return Refuse("Input_EQ_Ctrl", "more than 8 bands do not fit a frame");
    if (frequencies.size() < count || qs.size() < count || gains.size() < count) {
      return Refuse("Input_EQ_Ctrl", "fewer values than bands");
    }
    for (std::size_t i = 0; i < count; ++i) {
      // The values are interleaved by band, as frequency, Q, gain, then the next band's frequency.
      // All three spans are therefore indexed from the start of the range, not by band number.
      p.Bytes(wire::FrequencyWord(frequencies[i]))
          .Bytes(wire::WholeAndTenths(qs[i]))
          .Bytes(wire::WholeAndTenthsWithOffset(gains[i], 18));
      CommandLog(
          FormatLine("Input_EQ_Ctrl: gain(%02f) ,freqValue(%d) ,qValue(%f) @band(%d) @ channel(%d) "
                     "@scene(%d)\n",
                     static_cast<double>(gains[i]), frequencies[i], static_cast<double>(qs[i]),
                     first_band + static_cast<int>(i), channel, scene));
    }
  }
  return Write(group::DSP, DSP_INPUT_EQ_CH, p.span(), direct, "Input_EQ_Ctrl");
}

// Trims one input against a run of outputs: the fixed input comes before the range in the header.
// Input_Mix_Trim_Ctrl2 covers the opposite case, many inputs into one output.
bool DeviceCommands::Input_Mix_Trim_Ctrl(std::uint8_t scene, std::uint8_t source,
                                         std::uint8_t input, int first_output, int last_output,
                                         std::span<const std::int8_t> trims, bool direct) {
  if (first_output < 0 || last_output > 255)
    return Refuse("Input_Mix_Trim_Ctrl", "channel out of range");
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(input).Byte(first_output).Byte(last_output);
  // An empty range still sends the five header bytes, without any trims after them.
  if (last_output >= first_output) {
    const std::size_t count = static_cast<std::size_t>(last_output - first_output + 1);
    if (trims.size() < count) return Refuse("Input_Mix_Trim_Ctrl", "fewer values than outputs");
    // first(count) drops surplus trims, so the payload length always agrees with the range in the
    // header: outputs 4..7 give 5 + 4 = 9 bytes.
    p.Bytes(AsBytes(trims.first(count)));
  }
  return Write(group::DSP, DSP_INPUT_MIX_CH_TRIM, p.span(), direct, "Input_Mix_Trim_Ctrl");
}

// Only the low eight bits of the threshold are sent, so a negative value travels as its two's
// complement byte.
bool DeviceCommands::Input_Ch_Threshold_Ctrl(int threshold, bool direct) {
  CommandLog(FormatLine("Input_Ch_Threshold_Ctrl:threshold(%d)\n", threshold));
  const std::uint8_t p[] = {wire::LowByte(threshold)};
  return Write(group::DSP, DSP_INPUT_THRESHOLD, p, direct, "Input_Ch_Threshold_Ctrl");
}

// Here the range runs over inputs, and the single output comes after it in the header, not before.
// Exchanging those bytes would address different channels, so the order must be kept apart from
// that of Input_Mix_Trim_Ctrl.
bool DeviceCommands::Input_Mix_Trim_Ctrl2(std::uint8_t scene, std::uint8_t source, int first_input,
                                          int last_input, std::uint8_t output_channel,
                                          std::span<const std::int8_t> trims, bool direct) {
  if (first_input < 0 || last_input > 255)
    return Refuse("Input_Mix_Trim_Ctrl2", "channel out of range");
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(first_input).Byte(last_input).Byte(output_channel);
  if (last_input >= first_input) {
    const std::size_t count = static_cast<std::size_t>(last_input - first_input + 1);
    if (trims.size() < count) return Refuse("Input_Mix_Trim_Ctrl2", "fewer values than inputs");
    p.Bytes(AsBytes(trims.first(count)));
  }
  return Write(group::DSP, DSP_INPUT_MIX_CH_TRIM2, p.span(), direct, "Input_Mix_Trim_Ctrl2");
}

// Delays are given in milliseconds as floats and left to SendDelaySplit for encoding and division
// into frames. Get_Input_Delay reads the same command code in chunks too.
bool DeviceCommands::Input_Delay_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                      std::span<const float> delays_ms, bool direct) {
  return SendDelaySplit(DSP_INPUT_DELAY_CH, scene, source, first, last, delays_ms, direct,
                        "Input_Delay_Ctrl");
}

bool DeviceCommands::Mix_Type_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t type,
                                   bool direct) {
  CommandLog(FormatLine("Mix_Type_Ctrl: scene(%d), source(%d), type(%d)\n", scene, source, type));
  const std::uint8_t p[] = {scene, source, type};
  return Write(group::DSP, DSP_MIX_TYPE, p, direct, "Mix_Type_Ctrl");
}

// The payload has the same three bytes as Mix_Type_Ctrl, but the command code is separate. Read it
// back with Get_Mix_Type2, not Get_Mix_Type.
bool DeviceCommands::Mix_Type2_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t type,
                                    bool direct) {
  CommandLog(FormatLine("Mix_Type_Ctrl: scene(%d), source(%d), type(%d)\n", scene, source, type));
  const std::uint8_t p[] = {scene, source, type};
  return Write(group::DSP, DSP_MIX_TYPE2, p, direct, "Mix_Type2_Ctrl");
}

bool DeviceCommands::Mix_Source_Switch_Ctrl(std::uint8_t source, bool direct) {
  const std::uint8_t p[] = {source};
  return Write(group::DSP, DSP_MIX_SOURCE_SWITCH, p, direct, "Mix_Source_Switch_Ctrl");
}

// Byte order is the target channel first, then the secondary source, its channel and its gain.
// Get_Mix_Source2 sends the same six-byte form with the last three bytes zero.
bool DeviceCommands::Cross_Source_Mix_Ctrl(std::uint8_t scene, std::uint8_t source,
                                           std::uint8_t channel, std::uint8_t vice_source,
                                           std::uint8_t vice_channel, std::uint8_t vice_gain,
                                           bool direct) {
  CommandLog(
      FormatLine("Cross_Source_Mix_Ctrl: scene(0x%x), source(0x%x), ch(0x%x), vice_source(0x%x), "
                 "vice_ch(0x%x), vice_gain(0x%x)\n",
                 scene, source, channel, vice_source, vice_channel, vice_gain));
  const std::uint8_t p[] = {scene, source, channel, vice_source, vice_channel, vice_gain};
  return Write(group::DSP, DSP_CROSS_SOURCE_MIX, p, direct, "Cross_Source_Mix_Ctrl");
}

// This variant moves the target channel to the end and carries no gain, giving five bytes. Its
// layout and command code go together and can't be exchanged with those of Cross_Source_Mix_Ctrl.
bool DeviceCommands::Cross_Source_Mix_Ctrl_CS47048(std::uint8_t scene, std::uint8_t source,
                                                   std::uint8_t channel, std::uint8_t vice_source,
                                                   std::uint8_t vice_channel, bool direct) {
  const std::uint8_t p[] = {scene, source, vice_source, vice_channel, channel};
  return Write(group::DSP, DSP_CROSS_SOURCE_MIX_CS47048, p, direct,
               "Cross_Source_Mix_Ctrl_CS47048");
}

bool DeviceCommands::A2B_Ctrl_Set(std::span<const std::uint8_t> block, bool direct) {
  // Must come before the log line, which reads bytes[0] without a further check.
  if (block.empty()) return false;
  // Longer blocks are cut, not refused: of 20 bytes the first 16 are sent, and the result reports
  // only on that write.
  const auto bytes = block.first(std::min<std::size_t>(block.size(), 16));
  CommandLog(FormatLine("A2B_Ctrl_Set len=%d sys=0x%02x sub=0x%02x\n",
                        static_cast<int>(bytes.size()), bytes[0], bytes.size() > 1 ? bytes[1] : 0));
  return Write(group::DSP, DSP_A2B_CTRL, bytes, direct, "A2B_Ctrl_Set");
}

// Changes the subtype while keeping the rest of the last known block, because the command writes a
// whole block and not a single field.
bool DeviceCommands::A2B_Ctrl_Select(std::uint8_t subtype, bool direct) {
  const A2BBlock kept = GetA2BBlock();
  std::array<std::uint8_t, 16> block{};
  // Without a usable kept block the request is 1, subtype, 0, 0, 0. The array is zero-filled, so
  // the tail is defined.
  std::size_t length = 5;
  // A kept block shorter than two bytes has no room for the two bytes set below, so it is treated
  // as if there were none.
  if (kept.valid && kept.length >= 2) {
    block = kept.bytes;
    length = kept.length;
  }
  // These overwrite the kept values, so they must follow the copy; bytes from index 2 on stay as
  // they were.
  block[0] = 1;
  block[1] = subtype;
  return A2B_Ctrl_Set(std::span<const std::uint8_t>(block.data(), length), direct);
}

// Any non-zero value, including -1 or 2, is sent as 1.
bool DeviceCommands::Hi_Level_16Ch_Switch_Ctrl(int on, bool direct) {
  const std::uint8_t value = on != 0 ? 1 : 0;
  CommandLog(FormatLine("Hi_Level_16Ch_Switch_Ctrl value=%d\n", value));
  const std::uint8_t p[] = {value};
  return Write(group::DSP, DSP_HI_LEVEL_16CH_SWITCH, p, direct, "Hi_Level_16Ch_Switch_Ctrl");
}

// Unlike the plain reads below, this one passes its own wait, kShortReadWait, instead of relying
// on the default.
bool DeviceCommands::Get_Source_Config() {
  return Read(group::DSP, DSP_SOURCE_CONFIG, {}, kShortReadWait);
}
bool DeviceCommands::Get_Source() {
  return Read(group::DSP, DSP_SOURCE_SWITCH, {});
}
bool DeviceCommands::Get_Main_Volume() {
  return Read(group::DSP, DSP_VOLUME, {});
}
bool DeviceCommands::Get_Subwoofer_Volume() {
  return Read(group::DSP, DSP_SUBWOOFER_VOLUME, {});
}
bool DeviceCommands::Get_Mute() {
  return Read(group::DSP, DSP_MUTE, {});
}

// Uses the same per-frame limit as Mix_Ch_Ctrl, from the current model's mixer input count, so
// reads are divided by the same measure as writes.
bool DeviceCommands::Get_Mix_Ch(std::uint8_t scene, std::uint8_t source, int first_output,
                                int last_output) {
  return GetChannelRangeSplit(DSP_MIX_CH, scene, source, first_output, last_output,
                              GetMixChannelsPerFrame(GetCommandModelParams().mixer_inputs),
                              "Get_Mix_Ch");
}

bool DeviceCommands::Get_Input_Trim(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return RangeRead(DSP_INPUT_TRIM_CH, scene, source, first, last);
}

bool DeviceCommands::Get_Mute_Input_Ch(std::uint8_t scene, std::uint8_t source, int first,
                                       int last) {
  return RangeRead(DSP_INPUT_CH_MUTE, scene, source, first, last);
}

bool DeviceCommands::Get_Phase_Input_Ch(std::uint8_t scene, std::uint8_t source, int first,
                                        int last) {
  return RangeRead(DSP_INPUT_CH_PHASE, scene, source, first, last);
}

// The byte-sized parameters can't leave 0..255, so no range check is needed. Band order and count
// are not checked here, and the eight-band limit of Input_EQ_Ctrl is not applied.
bool DeviceCommands::Get_Input_EQ(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                                  std::uint8_t first_band, std::uint8_t last_band) {
  const std::uint8_t p[] = {scene, source, channel, first_band, last_band};
  return Read(group::DSP, DSP_INPUT_EQ_CH, p);
}

bool DeviceCommands::Get_Input_Mix_CH_Trim(std::uint8_t scene, std::uint8_t source,
                                           std::uint8_t input, std::uint8_t first_output,
                                           std::uint8_t last_output) {
  const std::uint8_t p[] = {scene, source, input, first_output, last_output};
  return Read(group::DSP, DSP_INPUT_MIX_CH_TRIM, p);
}

// The request names a scene and a source, while Input_Ch_Threshold_Ctrl uses the same code with
// just the threshold byte. ReadOrQueue receives `direct`, which the plain Read calls don't take.
bool DeviceCommands::Get_Input_Threshold(std::uint8_t scene, std::uint8_t source, bool direct) {
  const std::uint8_t p[] = {scene, source};
  return ReadOrQueue(group::DSP, DSP_INPUT_THRESHOLD, p, direct);
}

bool DeviceCommands::Get_Input_Noise(std::uint8_t first, std::uint8_t last, bool direct) {
  const std::uint8_t p[] = {first, last};
  return ReadOrQueue(group::DSP, DSP_INPUT_NOISE, p, direct);
}

bool DeviceCommands::Get_Output_Noise(std::uint8_t first, std::uint8_t last, bool direct) {
  const std::uint8_t p[] = {first, last};
  return ReadOrQueue(group::DSP, DSP_OUTPUT_METER, p, direct);
}

// Splits by GetDelayChannelsPerFrame, not by the mixer limit, because the frame capacity for
// delays is a separate figure.
bool DeviceCommands::Get_Input_Delay(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return GetChannelRangeSplit(DSP_INPUT_DELAY_CH, scene, source, first, last,
                              GetDelayChannelsPerFrame(), "Get_Input_Delay");
}

bool DeviceCommands::Get_Mix_Type(std::uint8_t scene, std::uint8_t source) {
  const std::uint8_t p[] = {scene, source};
  return Read(group::DSP, DSP_MIX_TYPE, p);
}

bool DeviceCommands::Get_Mix_Source() {
  return Read(group::DSP, DSP_MIX_SOURCE_SWITCH, {});
}

bool DeviceCommands::Get_Mix_Source2(std::uint8_t scene, std::uint8_t source,
                                     std::uint8_t channel) {
  CommandLog("Get_Mix_Source2\n");
  // The three zeros fill the places of the secondary source, channel and gain, keeping the request
  // as long as the write.
  const std::uint8_t p[] = {scene, source, channel, 0, 0, 0};
  return Read(group::DSP, DSP_CROSS_SOURCE_MIX, p);
}

bool DeviceCommands::Get_Mix_Source2_CS47048(std::uint8_t scene, std::uint8_t source,
                                             std::uint8_t channel) {
  CommandLog("Get_Mix_Source2\n");
  // The channel stays in the last place, as in the matching write; the zeros before it stand where
  // the secondary source and channel go.
  const std::uint8_t p[] = {scene, source, 0, 0, channel};
  return Read(group::DSP, DSP_CROSS_SOURCE_MIX_CS47048, p);
}

bool DeviceCommands::Get_A2B_Ctrl() {
  return Read(group::DSP, DSP_A2B_CTRL, {});
}
bool DeviceCommands::Get_Hi_Level_16Ch_Switch() {
  return Read(group::DSP, DSP_HI_LEVEL_16CH_SWITCH, {});
}

bool DeviceCommands::Get_Mix_Type2(std::uint8_t scene, std::uint8_t source) {
  const std::uint8_t p[] = {scene, source};
  return Read(group::DSP, DSP_MIX_TYPE2, p);
}

}  // namespace velmox::device
