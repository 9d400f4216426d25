// Which of a command's values a write or a report is of (device/value_address.h).
#include "device/value_address.h"

#include "device/command_codes.h"
#include "device/value_records.h"

namespace velmox::device {
namespace {

template <class T>
const T* RecordOf(const platform::MessageRecord* record) {
  const auto* wrapped = dynamic_cast<const platform::RecordOf<T>*>(record);
  return wrapped ? &wrapped->value : nullptr;
}

ValueSpan Channel(int channel) {
  return ValueSpan::Range(channel, channel);
}

ValueSpan EqBand(int channel, int band) {
  // A band past a channel's bands would name another channel's band.
  if (band < 0 || band >= kEqBandCount) return ValueSpan::All();
  const int index = channel * kEqBandCount + band;
  return ValueSpan::Range(index, index);
}

ValueSpan MixerCells(int input, int first_output, int last_output) {
  // An output past the record would name another input's cell.
  if (first_output < 0 || last_output >= kRecordChannels) return ValueSpan::All();
  return ValueSpan::Range(input * kRecordChannels + first_output,
                          input * kRecordChannels + last_output);
}

}  // namespace

ValueSpan WrittenValues(std::uint8_t group, std::uint8_t command, std::span<const std::uint8_t> p) {
  if (group != group::DSP) return ValueSpan::All();
  switch (command) {
    // scene, source, first channel, last channel, one entry per channel.
    case DSP_DELAY_CH:
    case DSP_TRIM_CH:
    case DSP_MUTE_CH:
    case DSP_PHASE_CH:
    case DSP_MIX_CH:
    case DSP_CH_TYPE:
    case DSP_EQ_BYPASS:
    case DSP_INPUT_DELAY_CH:
    case DSP_CH_SOLO:
    case DSP_COMPRESSOR_ON_CH:
    case DSP_COMPRESSOR_SETTING2:
      return p.size() >= 4 ? ValueSpan::Range(p[2], p[3]) : ValueSpan::All();
    // scene, source, channel, then the channel's settings.
    case DSP_FILTER_SET:
    case DSP_COMPRESSOR_SETTING:
      return p.size() >= 3 ? Channel(p[2]) : ValueSpan::All();
    // scene, source, channel, band, then the band.
    case DSP_EQ_CH:
      return p.size() >= 4 ? EqBand(p[2], p[3]) : ValueSpan::All();
    // scene, source, input, first output, last output, one trim per output.
    case DSP_INPUT_MIX_CH_TRIM:
      return p.size() >= 5 ? MixerCells(p[2], p[3], p[4]) : ValueSpan::All();
    default:
      return ValueSpan::All();
  }
}

ValueSpan ReportedValues(std::uint8_t group, std::uint8_t command,
                         const platform::MessageRecord* record) {
  if (group != group::DSP) return ValueSpan::All();
  switch (command) {
    case DSP_DELAY_CH:
    case DSP_TRIM_CH:
      if (const auto* r = RecordOf<DspChannelFloatRecord>(record)) return Channel(r->channel);
      return ValueSpan::All();
    case DSP_MUTE_CH:
    case DSP_PHASE_CH:
    case DSP_CH_TYPE:
    case DSP_EQ_BYPASS:
    case DSP_CH_SOLO:
    case DSP_COMPRESSOR_ON_CH:
      if (const auto* r = RecordOf<DspChannelByteRecord>(record)) return Channel(r->channel);
      return ValueSpan::All();
    case DSP_MIX_CH:
      if (const auto* r = RecordOf<DspMixMaskRecord>(record)) return Channel(r->output_channel);
      return ValueSpan::All();
    case DSP_FILTER_SET:
      if (const auto* r = RecordOf<DspFilterRecord>(record)) return Channel(r->channel);
      return ValueSpan::All();
    case DSP_COMPRESSOR_SETTING:
    case DSP_COMPRESSOR_SETTING2:
      if (const auto* r = RecordOf<DspCompressorRecord>(record)) return Channel(r->channel);
      return ValueSpan::All();
    case DSP_EQ_CH:
      if (const auto* r = RecordOf<DspEqBandRecord>(record)) return EqBand(r->channel, r->band);
      return ValueSpan::All();
    case DSP_INPUT_DELAY_CH:
      if (const auto* r = RecordOf<DspInputDelayRecord>(record))
        return ValueSpan::Range(r->first, r->last);
      return ValueSpan::All();
    case DSP_INPUT_MIX_CH_TRIM:
      if (const auto* r = RecordOf<DspInputMixTrimRecord>(record))
        return MixerCells(r->input_channel, r->first_output, r->last_output);
      return ValueSpan::All();
    default:
      return ValueSpan::All();
  }
}

}  // namespace velmox::device
