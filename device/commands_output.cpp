// Output-channel DSP commands: EQ, crossover, delay, trim, mute, phase, solo,
// types, links, lock, bypass, Q modes, speaker distance and bridging.
#include <algorithm>

#include "device/command_codes.h"
#include "device/device_commands.h"
#include "device/log_line.h"
#include "device/payload_builder.h"

namespace velmox::device {

// Builds the frames that set output-channel values and the requests that ask for them back.
// One-byte-per-channel settings go to RangeWrite and link lists to LinkWrite, while methods with
// mixed or wider values fill a PayloadBuilder here and end in Write, which refuses a payload
// longer than a frame. Delay and trim writes, and the filter, EQ, delay and trim reads, are split
// over several frames when the range needs it. EQ and trim encodings depend on the model
// parameters, so SetCommandModelParams must have been called with the right model before these
// methods are used.
bool DeviceCommands::Filter_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                                 std::uint8_t filter, int frequency, std::uint8_t slope,
                                 std::uint8_t type, bool direct) {
  PayloadBuilder p;
  // The wire order differs from the parameter order: type comes before the frequency, and slope
  // comes last. Swapping the two would still compile, since both are single bytes.
  p.Byte(scene)
      .Byte(source)
      .Byte(channel)
      .Byte(filter)
      .Byte(type)
      .Bytes(wire::FrequencyWord(frequency))
      .Byte(slope);
  CommandLog(
      FormatLine("Filter_Ctrl: scene(%d), ch(%d), filter(%d), type(%d), freq(%d), slope(%d)\n",
                 scene, channel, filter, type, frequency, slope));
  return Write(group::DSP, DSP_FILTER_SET, p.span(), direct, "Filter_Ctrl");
}

bool DeviceCommands::EQ_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                             std::uint8_t band, int frequency, float q, float gain,
                             std::uint8_t band_type, bool direct) {
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(channel).Byte(band).Bytes(wire::FrequencyWord(frequency));
  // The model decides how Q is encoded. The two forms are not interchangeable, so a wrong
  // extended_q flag would make the unit misread Q and the gain bytes after it.
  if (GetCommandModelParams().extended_q) {
    p.Bytes(wire::QExtended(q));
  } else {
    p.Bytes(wire::QShort(q));
  }
  // Gain and band type are encoded together by one helper, so neither can be changed on the wire
  // without passing the other.
  p.Bytes(wire::EqGainPair(gain, band_type));
  CommandLog(
      FormatLine("EQ_Ctrl: gain(%.2f) ,freqValue(%d) ,qValue(%f) type(%d) @ band(%d) @channel(%d) "
                 "@scene(%d)\n",
                 static_cast<double>(gain), frequency, static_cast<double>(q), band_type, band,
                 channel, scene));
  return Write(group::DSP, DSP_EQ_CH, p.span(), direct, "EQ_Ctrl");
}

bool DeviceCommands::Delay_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                std::span<const float> delays_ms, bool direct) {
  // The splitting, encoding and logging are left to the shared body, which takes the command code
  // and log name as arguments so that other delay commands can use it too.
  return SendDelaySplit(DSP_DELAY_CH, scene, source, first, last, delays_ms, direct, "Delay_Ctrl");
}

bool DeviceCommands::Trim_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                               std::span<const float> trims_db, bool direct) {
  // An empty range counts as success with nothing sent. This test comes first, so such a call is
  // not refused even when its channel numbers lie outside 0 to 255.
  if (last < first) return true;
  // Channel numbers travel as single bytes. With last not below first here, testing the lower end
  // of one and the upper end of the other covers both.
  if (first < 0 || last > 255) return Refuse("Trim_Ctrl", "channel out of range");
  const int count = last - first + 1;
  // The loop below reads one value per channel, so a shorter array must be refused before the
  // first frame goes out. Extra values are ignored.
  if (trims_db.size() < static_cast<std::size_t>(count))
    return Refuse("Trim_Ctrl", "fewer values than channels");
  // One copy serves the whole call. Reading the parameters again for each frame could mix one- and
  // two-byte trims, or break the match with per_frame, if another thread changed the model
  // meanwhile.
  const CommandModelParams params = GetCommandModelParams();
  const int per_frame = GetTrimChannelsPerFrame(params);
  // Rounds up, so a partly filled last frame is counted: 10 channels at 4 per frame give (10 + 3)
  // / 4 = 3 frames.
  const int frames = (count + per_frame - 1) / per_frame;
  bool ok = true;
  for (int k = 0, done = 0; k < frames; ++k) {
    // The last frame takes what is left. For channels 2 to 11 at 4 per frame, the chunks are 4, 4
    // and 2, covering 2~5, 6~9 and 10~11.
    const int chunk = std::min(per_frame, count - done);
    const int from = first + done;
    PayloadBuilder p;
    // Every frame names its own first and last channel, so it can be understood without the frames
    // before it.
    p.Byte(scene).Byte(source).Byte(from).Byte(from + chunk - 1);
    std::string line = FormatLine("Trim_Ctrl: scene(%d), ch %d~%d split(%d/%d): ", scene, from,
                                  from + chunk - 1, k + 1, frames);
    for (int i = 0; i < chunk; ++i) {
      // `done + i` counts from the start of the caller's array, not from channel 0: trims_db[0]
      // belongs to channel `first`.
      const float trim = trims_db[static_cast<std::size_t>(done + i)];
      if (params.two_byte_trim) {
        p.Bytes(wire::TrimTwoBytes(trim));
      } else {
        p.Byte(wire::TrimByte(trim));
      }
      line += FormatLine("%.2f, ", static_cast<double>(trim));
    }
    CommandLog(line + "\n");
    // Write stands to the left of && so that it runs even after an earlier frame failed. With the
    // operands swapped, the first failure would keep the remaining channels from being sent.
    ok = Write(group::DSP, DSP_TRIM_CH, p.span(), direct, "Trim_Ctrl") && ok;
    done += chunk;
  }
  return ok;
}

bool DeviceCommands::Mute_Ch_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                  std::span<const std::uint8_t> mutes, bool direct) {
  // Sends one byte per channel of the range; the array is indexed from `first`, and one shorter
  // than the range is refused. Phase, channel type, solo, EQ bypass and the two Q modes follow the
  // same pattern and differ only in code and log name.
  return RangeWrite(DSP_MUTE_CH, scene, source, first, last, mutes, direct, "Mute_Ch_Ctrl");
}

bool DeviceCommands::Phase_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                std::span<const std::uint8_t> phases, bool direct) {
  return RangeWrite(DSP_PHASE_CH, scene, source, first, last, phases, direct, "Phase_Ctrl");
}

bool DeviceCommands::Remap_Ch_Ctrl(std::uint8_t scene, std::uint8_t source,
                                   std::uint8_t output_channel,
                                   std::span<const std::uint8_t> inputs, bool direct) {
  PayloadBuilder p;
  // There is no count byte, so the number of inputs shows only in the payload length. After the
  // three leading bytes, a 57-byte payload has room for 54 inputs.
  p.Byte(scene).Byte(source).Byte(output_channel).Bytes(inputs);
  return Write(group::DSP, DSP_REMAP_CH, p.span(), direct, "Remap_Ch_Ctrl");
}

bool DeviceCommands::CH_Type_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                  std::span<const std::uint8_t> types, bool direct) {
  return RangeWrite(DSP_CH_TYPE, scene, source, first, last, types, direct, "CH_Type_Ctrl");
}

bool DeviceCommands::CH_Link_Ctrl(std::uint8_t scene, std::uint8_t link,
                                  std::span<const LinkPair> pairs, bool direct) {
  // The channel, trim and delay links share this body and differ only in their command code, so a
  // change to the pair layout in LinkWrite reaches all three.
  return LinkWrite(DSP_CH_LINK, scene, link, pairs, direct, "CH_Link_Ctrl");
}

bool DeviceCommands::CH_Lock_Ctrl(std::uint8_t scene, std::uint8_t lock, bool direct) {
  PayloadBuilder p;
  p.Byte(scene).Byte(lock);
  CommandLog(FormatLine("CH_Lock_Ctrl scene(%d), lock(%d)\n", scene, lock));
  return Write(group::DSP, DSP_CH_LOCK, p.span(), direct, "CH_Lock_Ctrl");
}

bool DeviceCommands::DSP_Bypass_Ctrl(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                                     std::uint8_t bypass, bool direct) {
  CommandLog(
      FormatLine("DSP_Bypass_Ctrl: scene(%d), channel(%d), bypass(%d)\n", scene, channel, bypass));
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(bypass);
  return Write(group::DSP, DSP_BYPASS, p.span(), direct, "DSP_Bypass_Ctrl");
}

bool DeviceCommands::PEQ_Reset_Ctrl(std::uint8_t scene, std::uint8_t source,
                                    std::span<const std::uint8_t> channels, bool direct) {
  PayloadBuilder p;
  // A count precedes the list because the channels need not be adjacent: resetting channels 0 and
  // 3 sends scene, source, 2, 0, 3. An empty list still sends a frame with count 0.
  p.Byte(scene).Byte(source).Byte(static_cast<std::int64_t>(channels.size())).Bytes(channels);
  return Write(group::DSP, DSP_EQ_RESET, p.span(), direct, "PEQ_Reset_Ctrl");
}

bool DeviceCommands::PEQ_Bypass_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                     std::span<const std::uint8_t> bypasses, bool direct) {
  return RangeWrite(DSP_EQ_BYPASS, scene, source, first, last, bypasses, direct, "PEQ_Bypass_Ctrl");
}

bool DeviceCommands::CH_Trim_Link_Ctrl(std::uint8_t scene, std::uint8_t link,
                                       std::span<const LinkPair> pairs, bool direct) {
  return LinkWrite(DSP_CH_TRIM_LINK, scene, link, pairs, direct, "CH_Trim_Link_Ctrl");
}

bool DeviceCommands::CH_Delay_Link_Ctrl(std::uint8_t scene, std::uint8_t link,
                                        std::span<const LinkPair> pairs, bool direct) {
  return LinkWrite(DSP_CH_DELAY_LINK, scene, link, pairs, direct, "CH_Delay_Link_Ctrl");
}

bool DeviceCommands::Solo_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                               std::span<const std::uint8_t> solos, bool direct) {
  return RangeWrite(DSP_CH_SOLO, scene, source, first, last, solos, direct, "Solo_Ctrl");
}

bool DeviceCommands::HPF_Q_Fact_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                     std::span<const std::uint8_t> modes, bool direct) {
  return RangeWrite(DSP_HPF_Q_FACT_MODE, scene, source, first, last, modes, direct,
                    "HPF_Q_Fact_Ctrl");
}

bool DeviceCommands::LPF_Q_Fact_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                     std::span<const std::uint8_t> modes, bool direct) {
  return RangeWrite(DSP_LPF_Q_FACT_MODE, scene, source, first, last, modes, direct,
                    "LPF_Q_Fact_Ctrl");
}

bool DeviceCommands::Spk_Dist_Ctrl(std::uint8_t scene, std::uint8_t source, int first, int last,
                                   std::span<const std::uint16_t> distances, bool direct) {
  // Both ends of the range are sent as single bytes, hence the limit of 255.
  if (first < 0 || last > 255) return Refuse("Spk_Dist_Ctrl", "channel out of range");
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(first).Byte(last);
  // Unlike Trim_Ctrl, an empty range does not return early: the four leading bytes are sent
  // without distances.
  if (last >= first) {
    const std::size_t count = static_cast<std::size_t>(last - first + 1);
    // Tested before the loop reads the array. The builder is local, so returning here leaves
    // nothing half sent.
    if (distances.size() < count) return Refuse("Spk_Dist_Ctrl", "fewer values than channels");
    for (std::size_t i = 0; i < count; ++i) {
      // The distance is an integer count of hundredths, so 250 is logged as 250/100. These lines
      // are written before Write decides, so they also appear for a frame that is refused or
      // dropped.
      CommandLog(FormatLine("Spk_Dist_Ctrl: ch(%d) spk_dist(%d/100)\n", first + static_cast<int>(i),
                            distances[i]));
      p.Be16(distances[i]);
    }
  }
  // The range is not split. Four leading bytes and two per channel fit a 57-byte payload for up to
  // 26 channels (56 bytes); 27 would need 58, and Write refuses it.
  return Write(group::DSP, DSP_SPK_DIST, p.span(), direct, "Spk_Dist_Ctrl");
}

bool DeviceCommands::Output_Bridge_Ctrl(std::uint8_t scene, std::uint8_t source,
                                        std::span<const std::int32_t> values, bool direct) {
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(static_cast<std::int64_t>(values.size()));
  // Each 32-bit value shrinks to one byte on the wire, so three values make a payload of six
  // bytes, the count included.
  for (std::int32_t v : values) p.Byte(v);
  return Write(group::DSP, DSP_OUPUT_BRIDGE, p.span(), direct, "Output_Bridge_Ctrl");
}

bool DeviceCommands::Get_Filter(std::uint8_t scene, std::uint8_t source, int first, int last) {
  // The range is read in several requests when it holds more channels than one frame can carry,
  // and each request waits for its own reply, so the blocking time grows with the number of
  // requests.
  return GetChannelRangeSplit(DSP_FILTER_SET, scene, source, first, last,
                              GetFilterChannelsPerFrame(), "Get_Filter");
}

bool DeviceCommands::Get_EQ(std::uint8_t scene, std::uint8_t source, std::uint8_t channel,
                            int first_band, int last_band) {
  // Splits by bands within one channel rather than by channels. The band count per frame is taken
  // from the model parameters at the time of the call.
  return GetEqSplit(DSP_EQ_CH, scene, source, channel, first_band, last_band,
                    GetEqBandsPerFrame(GetCommandModelParams()), "Get_EQ");
}

bool DeviceCommands::Get_Delay(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return GetChannelRangeSplit(DSP_DELAY_CH, scene, source, first, last, GetDelayChannelsPerFrame(),
                              "Get_Delay");
}

bool DeviceCommands::Get_Trim(std::uint8_t scene, std::uint8_t source, int first, int last) {
  // Uses the same per-frame figure as Trim_Ctrl, so reads and writes of a range are cut at the
  // same channels while the model stays the same.
  return GetChannelRangeSplit(DSP_TRIM_CH, scene, source, first, last,
                              GetTrimChannelsPerFrame(GetCommandModelParams()), "Get_Trim");
}

bool DeviceCommands::Get_Mute_Ch(std::uint8_t scene, std::uint8_t source, int first, int last) {
  // Asks for the whole range in a single request, without splitting. The other RangeRead getters
  // below do the same.
  return RangeRead(DSP_MUTE_CH, scene, source, first, last);
}

bool DeviceCommands::Get_Phase(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return RangeRead(DSP_PHASE_CH, scene, source, first, last);
}

bool DeviceCommands::Get_Remap_Ch(std::uint8_t scene, std::uint8_t source,
                                  std::uint8_t output_channel, std::uint8_t last) {
  // Takes a range of outputs, although Remap_Ch_Ctrl sets just one per call. To read a single
  // output, pass its number as both ends.
  return RangeRead(DSP_REMAP_CH, scene, source, output_channel, last);
}

bool DeviceCommands::Get_CH_Type(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return RangeRead(DSP_CH_TYPE, scene, source, first, last);
}

bool DeviceCommands::Get_CH_Link(std::uint8_t scene) {
  // Links are kept per scene, not per channel, so the scene number is the whole request; the trim
  // and delay link reads and the lock read are built the same way.
  const std::uint8_t p[] = {scene};
  return Read(group::DSP, DSP_CH_LINK, p);
}

bool DeviceCommands::Get_CH_Lock(std::uint8_t scene) {
  const std::uint8_t p[] = {scene};
  return Read(group::DSP, DSP_CH_LOCK, p);
}

bool DeviceCommands::Get_All_Bypass(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return RangeRead(DSP_BYPASS, scene, source, first, last);
}

bool DeviceCommands::Get_PEQ_Reset(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return RangeRead(DSP_EQ_RESET, scene, source, first, last);
}

bool DeviceCommands::Get_PEQ_Bypass(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return RangeRead(DSP_EQ_BYPASS, scene, source, first, last);
}

bool DeviceCommands::Get_CH_Trim_Link(std::uint8_t scene) {
  const std::uint8_t p[] = {scene};
  return Read(group::DSP, DSP_CH_TRIM_LINK, p);
}

bool DeviceCommands::Get_CH_Delay_Link(std::uint8_t scene) {
  const std::uint8_t p[] = {scene};
  return Read(group::DSP, DSP_CH_DELAY_LINK, p);
}

bool DeviceCommands::Get_Ch_Solo(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return RangeRead(DSP_CH_SOLO, scene, source, first, last);
}

bool DeviceCommands::Get_HPF_Q_Fact_Mode(std::uint8_t scene, std::uint8_t source, int first,
                                         int last) {
  return RangeRead(DSP_HPF_Q_FACT_MODE, scene, source, first, last);
}

bool DeviceCommands::Get_LPF_Q_Fact_Mode(std::uint8_t scene, std::uint8_t source, int first,
                                         int last) {
  return RangeRead(DSP_LPF_Q_FACT_MODE, scene, source, first, last);
}

bool DeviceCommands::Get_Spk_Dist(std::uint8_t scene, std::uint8_t source, int first, int last) {
  return RangeRead(DSP_SPK_DIST, scene, source, first, last);
}

bool DeviceCommands::Get_Ouput_Bridge(std::uint8_t scene, std::uint8_t source, std::uint8_t count) {
  // Takes a count where the range reads take first and last, matching the count byte that
  // Output_Bridge_Ctrl sends in the same position.
  const std::uint8_t p[] = {scene, source, count};
  return Read(group::DSP, DSP_OUPUT_BRIDGE, p);
}

}  // namespace velmox::device
