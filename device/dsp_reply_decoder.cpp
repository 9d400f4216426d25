// The DSP-group reply decoder: value frames of group 1 into window messages.
#include <algorithm>
#include <atomic>
#include <string>

#include "device/device_messages.h"
#include "device/log_line.h"
#include "device/reply_decoders.h"
#include "device/wire_values.h"

namespace velmox::device {
namespace {

using platform::LPARAM;
using platform::MakeRecord;
using platform::WPARAM;

// Counts the frames that pass the length check in dsp_ack_process, acknowledgements included. It
// serves only to number the log lines. Being atomic, it gives two threads decoding at once
// different numbers.
std::atomic<int> g_dsp_frame_count{0};

// High byte first: 0x03 0xE8 gives 1000. There is no bounds check here, so a caller must first
// have shown, through Need or RangeOk, that at + 1 lies inside the payload.
std::uint16_t Be16(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>((p[at] << 8) | p[at + 1]);
}

// Decodes one DSP frame; `p` is exactly the payload of the frame.
class DspDecoder {
 public:
  // The payload is only viewed, not copied, so its bytes must outlive Run. The model parameters
  // are kept as a member taken once, so that every limit and entry size applied to one frame comes
  // from the same model settings.
  DspDecoder(DecoderHost& host, std::uint8_t code, std::span<const std::uint8_t> payload)
      : host_(host), code_(code), p_(payload), params_(host.ModelParams()) {}

  // Picks the decoder for code_. Each one checks the payload length before it reads a byte, then
  // the scene and range where the frame carries them, and only then logs values or posts messages.
  // A frame that fails a check part way has therefore posted nothing.
  void Run();

 private:
  // Channel limit of output-channel replies: the model's outputs, never more
  // than a record holds.
  int OutputLimit() const {
    // A model that states no outputs (zero or less) is held only to the size of a record, instead
    // of having all its channels refused.
    return params_.output_channels > 0 ? std::min(params_.output_channels, kRecordChannels)
                                       : kRecordChannels;
  }

  // Only logs: the caller has to return by itself afterwards. The size logged is that of the
  // payload, without the command code and operation bytes.
  void Drop(const char* why) {
    host_.Log(FormatLine("dsp_ack_process drop %s reply (code %d, %zu payload bytes): %s\n",
                         DspCommandLogName(code_).c_str(), code_, p_.size(), why));
  }

  // Counts from the start of the payload, not from a read position, so a decoder with a variable
  // tail calls it again with header plus tail. On false the reason is already logged and the
  // caller just returns.
  bool Need(std::size_t bytes) {
    if (p_.size() >= bytes) return true;
    Drop("payload too short");
    return false;
  }

  // Callers write !Need(n) || !SceneOk(p_[0]) in that order: the short circuit keeps p_[0] from
  // being read in a payload that is too short. The highest scene number itself is accepted.
  bool SceneOk(std::uint8_t scene) {
    if (scene <= kMaxSceneNumber) return true;
    Drop("scene number past the stored scenes");
    return false;
  }

  // A range [first, last] of `entry` bytes each after `header` bytes. An empty
  // range (last below first) is valid and holds nothing. Returns false (after
  // logging) when the range reaches past `limit` or past the frame.
  // A single output channel named by the reply; dropped when past the model.
  bool ChannelOk(int channel) {
    // Only the upper bound needs a test, since callers pass a channel read from an unsigned byte.
    if (channel < OutputLimit()) return true;
    Drop("channel past the model");
    return false;
  }

  // With a 4-byte header and 8-byte entries, channels 2 to 3 need 4 + 2 * 8 = 20 bytes. Testing
  // last against the limit covers first as well, because first is not above last by then. Bytes
  // beyond the range are ignored.
  bool RangeOk(int first, int last, int limit, std::size_t header, std::size_t entry) {
    // Has to come before the count: for first 5 and last 3 the count would be -1, which turns into
    // a huge size_t. Loops from first to last make no pass over such a range, so accepting it is
    // harmless to them.
    if (last < first) return true;
    if (last >= limit) {
      Drop("range past the model");
      return false;
    }
    const std::size_t count = static_cast<std::size_t>(last - first + 1);
    if (header + count * entry > p_.size()) {
      Drop("range past the end of the frame");
      return false;
    }
    return true;
  }

  // For the decoders that post one record for a whole range: an empty range
  // posts nothing, so it is refused here (quietly: it is no fault).
  bool FilledRangeOk(int first, int last, int limit, std::size_t header, std::size_t entry) {
    // The emptiness test stands first because RangeOk would accept an empty range. The faults
    // RangeOk finds are still logged.
    return last >= first && RangeOk(first, last, limit, header, entry);
  }

  // For replies that fit one number: the value travels in the LPARAM and no record is attached.
  // The command code in the WPARAM tells the receiver how to read it.
  void PostValue(LPARAM value) { host_.Post(DecoderTarget::Main, WM_READ_DSP_VALUE, code_, value); }

  // The LPARAM is 0 and the data is in the record. Several commands share one record type, so the
  // receiver needs the command code in the WPARAM to tell them apart.
  template <class T>
  void PostRecord(const T& record, DecoderTarget target = DecoderTarget::Main) {
    host_.Post(target, WM_READ_DSP_VALUE, code_, 0, MakeRecord(record));
  }

  // Calibration results use the same message as the status posts of IrcCtrl. Here the WPARAM is
  // the command code and a record is attached; there it is the status number and the LPARAM holds
  // the value.
  template <class T>
  void PostIrc(const T& record) {
    host_.Post(DecoderTarget::Calibration, WM_READ_IRC_VALUE, code_, 0, MakeRecord(record));
  }

  void SourceConfig();
  void Filter();
  void Eq();
  void DelayOrTrim();
  void ChannelBytes();
  void MixMasks();
  void Links(const char* tag);
  void IrcCtrl();
  void IrcDistance();
  void IrcChannelValues();
  void IrcEq();
  void IrcSpectrum();
  void InputBytes();
  void InputEq();
  void InputMixTrim();
  void Levels();
  void InputDelay();
  void QModes();
  void Compressor();
  void Compressor2();
  void InputDistort();
  void OutputDistort();
  void MemData();
  void SpeakerDistance();
  void BytePair();
  void CrossSource();
  void CrossSourceCs47048();
  void Bridge();
  void A2B(std::uint8_t op);

  DecoderHost& host_;
  std::uint8_t code_;
  std::span<const std::uint8_t> p_;
  CommandModelParams params_;
};

// Writes the source list to the log and posts nothing.
void DspDecoder::SourceConfig() {
  if (!Need(1)) return;
  const int count = p_[0];
  host_.Log(FormatLine("DSP_SOURCE_CONFIG update total source=%d -->\n", count));
  // The count comes from the unit and may exceed what the frame carries: a count of 5 in a 4-byte
  // payload logs 3 sources. Need(1) above keeps size - 1 from going below zero.
  const int shown = std::min<int>(count, static_cast<int>(p_.size()) - 1);
  for (int i = 0; i < shown; ++i) host_.Log(FormatLine("source%d = %d\n", i, p_[1 + i]));
}

// The header is scene, source, first and last channel; each channel then takes 8 bytes, four for
// the high-pass and four for the low-pass side. One record is posted per channel. The source is
// logged but not passed on.
void DspDecoder::Filter() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  host_.Log(
      FormatLine("DSP_FILTER_GET OP=0x%x, scene =%d, source = 0x%x, from ch(%d) to ch_end(%d)\n",
                 OP_UPDATE, p_[0], p_[1], first, last));
  if (!RangeOk(first, last, OutputLimit(), 4, 8)) return;
  for (int ch = first; ch <= last; ++ch) {
    // Entries are placed relative to the first channel of the range, not to channel 0: for a range
    // starting at 2, channel 3 is read at 4 + 1 * 8 = 12.
    const std::size_t at = 4 + static_cast<std::size_t>(ch - first) * 8;
    DspFilterRecord r;
    r.scene = p_[0];
    r.channel = ch;
    r.hp_type = p_[at];
    r.hp_frequency = Be16(p_, at + 1);
    r.hp_slope = p_[at + 3];
    r.lp_type = p_[at + 4];
    r.lp_frequency = Be16(p_, at + 5);
    r.lp_slope = p_[at + 7];
    host_.Log(FormatLine(
        "ch(%d): hp_type = %d, hp_freq = %d, hp_slope = %d, lp_type = %d, "
        "lp_freq = %d, lp_slope = %d\n",
        ch, r.hp_type, r.hp_frequency, r.hp_slope, r.lp_type, r.lp_frequency, r.lp_slope));
    PostRecord(r);
  }
}

// One output channel and a range of its bands, with one record per band. The width of an entry
// depends on the model, so the same payload is cut differently when extended_q is set.
void DspDecoder::Eq() {
  if (!Need(5) || !SceneOk(p_[0])) return;
  const int channel = p_[2], first = p_[3], last = p_[4];
  host_.Log(
      FormatLine("DSP_EQ_CH OP=0x%x, scene =%d, source = %d, ch= %d, band=%d, band_end = %d\n",
                 OP_UPDATE, p_[0], p_[1], channel, first, last));
  if (!ChannelOk(channel)) return;
  // This size is what RangeOk checks and what steps from band to band, so it has to agree with the
  // reads below: they use 7 bytes of an entry with extended_q and 6 without. Change the two
  // together.
  const std::size_t size = static_cast<std::size_t>(EqBandReplyBytes(params_));
  if (!RangeOk(first, last, kEqBandCount, 5, size)) return;
  for (int band = first; band <= last; ++band) {
    const std::size_t at = 5 + static_cast<std::size_t>(band - first) * size;
    DspEqBandRecord r;
    r.scene = p_[0];
    r.channel = channel;
    r.band = band;
    r.frequency = Be16(p_, at);
    std::size_t gain_at;
    // The extended form has a two-byte fraction in thousandths: 1, 0x01, 0xF4 reads as 1.5. It
    // pushes the gain one byte further on, hence gain_at.
    if (params_.extended_q) {
      r.q = wire::WholePlusFraction(p_[at + 2], Be16(p_, at + 3), 1000);
      gain_at = at + 5;
    } else {
      // The short form is read back as hundredths, although it is written as
      // the tenths digit: the unit's own asymmetry.
      r.q = wire::WholePlusFraction(p_[at + 2], p_[at + 3], 100);
      gain_at = at + 4;
    }
    r.gain = wire::EqGain(p_[gain_at], p_[gain_at + 1]);
    // The top three bits of the first gain byte are the band type: 0x45 gives 2. EqGain is handed
    // the same byte with those bits still in it.
    r.band_type = p_[gain_at] >> 5;
    host_.Log(FormatLine("band(%d), freq(%d), Q(%1.2f), Gain(%.2f) type(%d)\n", band, r.frequency,
                         static_cast<double>(r.q), static_cast<double>(r.gain), r.band_type));
    PostRecord(r);
  }
}

// Serves two commands whose headers match and whose entries differ. Both end in the same record
// type, so the command code tells the receiver whether the number is a delay or a trim.
void DspDecoder::DelayOrTrim() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  const bool delay = code_ == DSP_DELAY_CH;
  // Three bytes for a delay, two or one for a trim by model. A wrong width here would misplace
  // every channel after the first.
  const std::size_t size = delay ? 3 : (params_.two_byte_trim ? 2 : 1);
  host_.Log(FormatLine("%s OP=0x%x, scene =%d, source = %d, ch %d..%d\n",
                       delay ? "DSP_DELAY_CH" : "DSP_TRIM_CH", OP_UPDATE, p_[0], p_[1], first,
                       last));
  if (!RangeOk(first, last, OutputLimit(), 4, size)) return;
  for (int ch = first; ch <= last; ++ch) {
    const std::size_t at = 4 + static_cast<std::size_t>(ch - first) * size;
    DspChannelFloatRecord r;
    r.scene = p_[0];
    r.channel = ch;
    // A delay of 5, 0x00, 0xFA reads as 5.25. Both trim forms change sign on the way in: in the
    // one-byte form 6 becomes -6.0 and 0xFA, which is -6 as a signed byte, becomes 6.0.
    if (delay) {
      r.value = wire::WholePlusFraction(p_[at], Be16(p_, at + 1), 1000);
    } else if (params_.two_byte_trim) {
      // Read back as an attenuation: integer and hundredths, negated.
      r.value = -wire::WholePlusFraction(p_[at], p_[at + 1], 100);
    } else {
      // The signed byte the trim write sent: the attenuation, negated too,
      // so that a trim read back is the level that was written.
      r.value = -static_cast<float>(static_cast<std::int8_t>(p_[at]));
    }
    host_.Log(FormatLine("ch(%d) = %.3f\n", ch, static_cast<double>(r.value)));
    PostRecord(r);
  }
}

// Shared by the commands that carry one plain byte per output. The byte is passed on unsigned and
// uninterpreted, and its meaning follows from the command code posted with it.
void DspDecoder::ChannelBytes() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  host_.Log(FormatLine("%s OP=0x%x, scene =%d, source = %d, ch %d..%d\n",
                       DspCommandLogName(code_).c_str(), OP_UPDATE, p_[0], p_[1], first, last));
  if (!RangeOk(first, last, OutputLimit(), 4, 1)) return;
  for (int ch = first; ch <= last; ++ch) {
    DspChannelByteRecord r;
    r.scene = p_[0];
    r.channel = ch;
    r.value = p_[4 + static_cast<std::size_t>(ch - first)];
    PostRecord(r);
  }
}

// Each output has a bit mask of the inputs mixed into it. The number of mask bytes follows from
// the model's mixer inputs, so it is worked out before the range can be checked.
void DspDecoder::MixMasks() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  const std::size_t bytes = static_cast<std::size_t>(GetMixBytesPerChannel(params_.mixer_inputs));
  host_.Log(FormatLine("DSP_MIX_CH OP=0x%x, scene =%d, source = %d, out %d..%d, bpc=%zu\n",
                       OP_UPDATE, p_[0], p_[1], first, last, bytes));
  if (!RangeOk(first, last, OutputLimit(), 4, bytes)) return;
  for (int out = first; out <= last; ++out) {
    const std::size_t at = 4 + static_cast<std::size_t>(out - first) * bytes;
    std::uint32_t mask = 0;
    // The most significant byte comes first: 0x01 0x02 gives 0x0102. The mask is built unsigned
    // and made signed only when complete, which keeps the shifts free of sign trouble.
    for (std::size_t i = 0; i < bytes; ++i) mask = (mask << 8) | p_[at + i];
    DspMixMaskRecord r;
    r.scene = p_[0];
    r.source = p_[1];
    r.output_channel = out;
    r.input_mask = static_cast<std::int32_t>(mask);
    PostRecord(r);
  }
}

// One byte per pair of outputs follows the scene and the link byte. The tag only names the command
// in the log; the receiver tells the three link commands apart by the code.
void DspDecoder::Links(const char* tag) {
  if (!Need(2) || !SceneOk(p_[0])) return;
  // The number of pairs comes from the model, not from the frame: 12 outputs give 6 pairs, an odd
  // last output is left out, and 16 is the most taken. Unlike OutputLimit, a model without outputs
  // gives 0 pairs, and the link byte is still posted.
  const std::size_t pairs =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(params_.output_channels, 0) / 2), 16);
  // The second check covers the pairs, whose number was not known at the first one. Without it the
  // copy could run past the payload.
  if (!Need(2 + pairs)) return;
  DspLinkRecord r;
  r.scene = p_[0];
  r.link = p_[1];
  std::copy_n(p_.begin() + 2, pairs, r.links.begin());
  host_.Log(FormatLine("scene(%d), %s(%d)\n", r.scene, tag, r.link));
  PostRecord(r);
}

// The status is the index, so the order of the names matters. The entry for 11 has no line end
// because IrcCtrl completes that line with the cause of the failure. Numbers outside 0 to 12 give
// a null pointer, which the caller tests for.
const char* IrcStatusName(int status) {
  static const char* const kNames[] = {
      "IRC_RET_START_TEST\n",       "IRC_RET_SPK_STATUS_TEST\n",    "IRC_RET_LEVEL_TEST\n",
      "IRC_RET_DELAY_TEST\n",       "IRC_RET_TRIM_TEST\n",          "IRC_RET_EQ_TEST\n",
      "IRC_RET_SPEAKER_RTA_TEST\n", "IRC_RET_SPEAKER_RTA_UPDATE\n", "IRC_RET_EQ_DATA_UPDATE\n",
      "IRC_RET_TEST_DATA_UPDATE\n", "IRC_RET_TEST_DONE\n",          "IRC_RET_TEST_FAIL->",
      "IRC_RET_TEST_EXIT\n"};
  return status >= 0 && status <= 12 ? kNames[status] : nullptr;
}

// The status decides which byte goes with it: 7 and 8 carry p_[1], 11 carries the failure number
// and the other known ones the progress. In each case the host is told of the status before the
// message is posted.
void DspDecoder::IrcCtrl() {
  if (!Need(5)) return;
  const int status = p_[0], progress = p_[3], fail = p_[4];
  host_.Log(FormatLine("DSP_IRC_CTRL Update Status = 0x%x, progress = %d\n", status, progress));
  if (const char* name = IrcStatusName(status)) host_.Log(name);
  switch (status) {
    case 7:
    case 8:
      host_.NoteCalibrationStatus();
      host_.Post(DecoderTarget::Calibration, WM_READ_IRC_VALUE, static_cast<WPARAM>(status), p_[1]);
      return;
    case 11: {
      static const char* const kFails[] = {"IRC_FAIL_NO_VAR\n",     "IRC_FAIL_NO_MIC\n",
                                           "IRC_FAIL_NO_SPEAKER\n", "IRC_FAIL_DELAY\n",
                                           "IRC_FAIL_TRIM\n",       "IRC_FAIL_EQ\n"};
      // The failure number comes from an unsigned byte, so this one test keeps the index inside
      // the six names. A higher number only ends the open log line: nothing is noted or posted for
      // it.
      if (fail <= 5) {
        host_.Log(kFails[fail]);
        host_.NoteCalibrationStatus();
        host_.Post(DecoderTarget::Calibration, WM_READ_IRC_VALUE, 11, fail);
      } else {
        host_.Log("\n");
      }
      return;
    }
    default:
      // Together with the cases above this covers 0 to 12. A status past 12 is logged by number
      // and otherwise ignored.
      if (status <= 6 || status == 9 || status == 10 || status == 12) {
        host_.NoteCalibrationStatus();
        host_.Post(DecoderTarget::Calibration, WM_READ_IRC_VALUE, static_cast<WPARAM>(status),
                   progress);
      }
  }
}

// This calibration reply has no scene or source: its header is just the first and last channel.
// Each distance is a whole byte and hundredths, so 3, 25 reads as 3.25.
void DspDecoder::IrcDistance() {
  if (!Need(2)) return;
  const int first = p_[0], last = p_[1];
  if (!RangeOk(first, last, OutputLimit(), 2, 2)) return;
  for (int ch = first; ch <= last; ++ch) {
    const std::size_t at = 2 + static_cast<std::size_t>(ch - first) * 2;
    IrcDistanceRecord r;
    r.channel = ch;
    r.distance = wire::WholePlusFraction(p_[at], p_[at + 1], 100);
    PostIrc(r);
  }
}

// Shared by five calibration commands with one unsigned byte per channel. The code in the WPARAM
// says which measurement it is.
void DspDecoder::IrcChannelValues() {
  if (!Need(2)) return;
  const int first = p_[0], last = p_[1];
  if (!RangeOk(first, last, OutputLimit(), 2, 1)) return;
  for (int ch = first; ch <= last; ++ch) {
    IrcChannelValueRecord r;
    r.channel = ch;
    r.value = p_[2 + static_cast<std::size_t>(ch - first)];
    PostIrc(r);
  }
}

void DspDecoder::IrcEq() {
  if (!Need(3)) return;
  const int channel = p_[0], first = p_[1], last = p_[2];
  if (!ChannelOk(channel)) return;
  // The last band is a byte and cannot reach 256, so in effect only the frame's length bounds the
  // range here.
  if (!RangeOk(first, last, 256, 3, 6)) return;
  for (int band = first; band <= last; ++band) {
    const std::size_t at = 3 + static_cast<std::size_t>(band - first) * 6;
    IrcEqBandRecord r;
    r.channel = channel;
    r.band = band;
    r.frequency = Be16(p_, at);
    r.q = wire::WholePlusFraction(p_[at + 2], p_[at + 3], 100);
    // The whole part is sent with 18 added so that a cut fits an unsigned byte: 20, 5 reads as
    // 2.5, and 18, 0 as zero.
    r.gain = wire::WholePlusFraction(p_[at + 4] - 18, p_[at + 5], 10);
    PostIrc(r);
  }
}

void DspDecoder::IrcSpectrum() {
  if (!Need(3)) return;
  const int channel = p_[0], first = p_[1], last = p_[2];
  if (!ChannelOk(channel)) return;
  if (!RangeOk(first, last, 256, 3, 5)) return;
  for (int band = first; band <= last; ++band) {
    const std::size_t at = 3 + static_cast<std::size_t>(band - first) * 5;
    IrcSpectrumRecord r;
    r.channel = channel;
    r.band = band;
    // The frequency has a two-byte whole part and a byte of hundredths: 0x03, 0xE8, 50 reads as
    // 1000.5.
    r.frequency = wire::WholePlusFraction(Be16(p_, at), p_[at + 2], 100);
    // Both halves of the gain are signed bytes, so the fraction brings its own sign: 0xCE goes in
    // as -50, not as 206.
    r.gain = wire::WholePlusFraction(static_cast<std::int8_t>(p_[at + 3]),
                                     static_cast<std::int8_t>(p_[at + 4]), 100);
    PostIrc(r);
  }
}

// Input replies are held to the channels of a record, not to the model's outputs. The whole range
// goes out as one record, which is why an empty range stops here.
void DspDecoder::InputBytes() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  if (!FilledRangeOk(first, last, kRecordChannels, 4, 1)) return;
  DspChannelBytesRecord r;
  r.scene = p_[0];
  r.source = p_[1];
  r.first = first;
  r.last = last;
  for (int ch = first; ch <= last; ++ch) {
    // Indexed by the channel number itself: for a range starting at 2, the first value byte lands
    // in values[2]. The range check against kRecordChannels is what bounds this index.
    r.values[static_cast<std::size_t>(ch)] =
        static_cast<std::int8_t>(p_[4 + static_cast<std::size_t>(ch - first)]);
  }
  PostRecord(r);
}

// Bands have the fixed 6-byte form whatever extended_q says, with the gain's whole part offset by
// 18 as in IrcEq.
void DspDecoder::InputEq() {
  if (!Need(5) || !SceneOk(p_[0])) return;
  const int channel = p_[2], first = p_[3], last = p_[4];
  if (channel >= kRecordChannels) {
    Drop("channel past the record");
    return;
  }
  if (!RangeOk(first, last, kEqBandCount, 5, 6)) return;
  for (int band = first; band <= last; ++band) {
    const std::size_t at = 5 + static_cast<std::size_t>(band - first) * 6;
    DspEqBandRecord r;
    r.scene = p_[0];
    r.channel = channel;
    r.band = band;
    r.frequency = Be16(p_, at);
    r.q = wire::WholePlusFraction(p_[at + 2], p_[at + 3], 100);
    r.gain = wire::WholePlusFraction(p_[at + 4] - 18, p_[at + 5], 10);
    // The input form carries no band type, so the field shared with the output bands is set to 0.
    r.band_type = 0;
    PostRecord(r);
  }
}

// One input's trims towards a range of outputs. It uses RangeOk and not FilledRangeOk because an
// empty range is reported too.
void DspDecoder::InputMixTrim() {
  if (!Need(5) || !SceneOk(p_[0])) return;
  const int input = p_[2], first = p_[3], last = p_[4];
  if (input >= kRecordChannels) {
    Drop("input channel past the record");
    return;
  }
  if (!RangeOk(first, last, OutputLimit(), 5, 1)) return;
  DspInputMixTrimRecord r;
  r.scene = p_[0];
  r.source = p_[1];
  r.input_channel = input;
  r.first_output = first;
  r.last_output = last;
  for (int out = first; out <= last; ++out) {
    const std::size_t k = static_cast<std::size_t>(out - first);
    // Trims are packed from index 0, so trims[0] belongs to the first output of the range. The
    // per-channel input records differ: they are indexed by channel number.
    r.trims[k] = static_cast<std::int8_t>(p_[5 + k]);
  }
  if (first > last) {
    PostRecord(r);  // posted also for an empty range
    return;
  }
  // One message per cell, so that the main window weighs each against the
  // tool's own writes (device/own_writes.h): a write of one cell crossing
  // this report leaves the row's other cells standing.
  for (int out = first; out <= last; ++out) {
    // The copy keeps scene, source and input, and is narrowed to one output with its trim moved to
    // index 0. For outputs 2 to 4, the message for output 3 carries r.trims[1] in trims[0].
    DspInputMixTrimRecord cell = r;
    cell.first_output = cell.last_output = out;
    cell.trims = {};
    cell.trims[0] = r.trims[static_cast<std::size_t>(out - first)];
    PostRecord(cell);
  }
}

void DspDecoder::Levels() {
  if (!Need(2)) return;
  const int first = p_[0], last = p_[1];
  // The output meter is bounded by the model's outputs; input noise is bounded only by the record.
  const int limit = code_ == DSP_OUTPUT_METER ? OutputLimit() : kRecordChannels;
  if (!FilledRangeOk(first, last, limit, 2, 2)) return;
  DspLevelRecord r;
  r.first = first;
  r.last = last;
  for (int ch = first; ch <= last; ++ch) {
    const std::size_t at = 2 + static_cast<std::size_t>(ch - first) * 2;
    r.levels[static_cast<std::size_t>(ch)] = wire::Level(p_[at], p_[at + 1]);
  }
  // The copy goes out first; a target that is no window gets nothing.
  if (host_.HasWindow(DecoderTarget::Mixer)) PostRecord(r, DecoderTarget::Mixer);
  // Input noise goes to the noise threshold window in place of the main window. Other levels go to
  // the main window, and the mixer gets a copy of both kinds while it is open.
  if (code_ == DSP_INPUT_NOISE) {
    if (host_.HasWindow(DecoderTarget::NoiseThreshold))
      PostRecord(r, DecoderTarget::NoiseThreshold);
  } else {
    PostRecord(r);
  }
}

void DspDecoder::InputDelay() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  if (!FilledRangeOk(first, last, kRecordChannels, 4, 3)) return;
  DspInputDelayRecord r;
  r.scene = p_[0];
  r.source = p_[1];
  r.first = first;
  r.last = last;
  for (int ch = first; ch <= last; ++ch) {
    const std::size_t at = 4 + static_cast<std::size_t>(ch - first) * 3;
    r.delays_ms[static_cast<std::size_t>(ch)] =
        wire::WholePlusFraction(p_[at], Be16(p_, at + 1), 1000);
  }
  if (host_.HasWindow(DecoderTarget::Mixer)) PostRecord(r, DecoderTarget::Mixer);
  // The main window gets one message per input, each weighed on its own
  // against the tool's own writes, as the mixer trims above.
  for (int ch = first; ch <= last; ++ch) {
    // Only the range is narrowed. The delays stay indexed by channel, so the receiver finds its
    // value at delays_ms[first], not at index 0 as with the mixer trims.
    DspInputDelayRecord one = r;
    one.first = one.last = ch;
    PostRecord(one);
  }
}

// One mode byte per output, sent as a single record indexed by channel. The high-pass and low-pass
// commands share it and differ only in the posted code.
void DspDecoder::QModes() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  if (!FilledRangeOk(first, last, OutputLimit(), 4, 1)) return;
  DspQModeRecord r;
  r.scene = p_[0];
  r.source = p_[1];
  r.first = p_[2];
  r.last = p_[3];
  for (int ch = first; ch <= last; ++ch) {
    r.modes[static_cast<std::size_t>(ch)] = p_[4 + static_cast<std::size_t>(ch - first)];
  }
  PostRecord(r);
}

// Entries are 11 bytes: bypass, then two bytes each for threshold, ratio, soft knee, attack and
// release. Ratio and knee are whole and tenths, so 4, 5 reads as 4.5; the times are 16-bit
// numbers.
void DspDecoder::Compressor() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  if (!RangeOk(first, last, OutputLimit(), 4, 11)) return;
  for (int ch = first; ch <= last; ++ch) {
    const std::size_t at = 4 + static_cast<std::size_t>(ch - first) * 11;
    DspCompressorRecord r;
    r.scene = p_[0];
    r.channel = ch;
    r.bypass = p_[at];
    r.threshold = wire::Level(p_[at + 1], p_[at + 2]);
    r.ratio = wire::WholePlusFraction(p_[at + 3], p_[at + 4], 10);
    r.soft_knee = wire::WholePlusFraction(p_[at + 5], p_[at + 6], 10);
    r.attack_ms = Be16(p_, at + 7);
    r.release_ms = Be16(p_, at + 9);
    PostRecord(r);
  }
}

// The shorter 6-byte form fills the same record type but carries no bypass, ratio or soft knee.
// Those fields keep their initial values, so a receiver has to go by the command code before using
// them.
void DspDecoder::Compressor2() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  if (!RangeOk(first, last, OutputLimit(), 4, 6)) return;
  for (int ch = first; ch <= last; ++ch) {
    const std::size_t at = 4 + static_cast<std::size_t>(ch - first) * 6;
    DspCompressorRecord r;
    r.scene = p_[0];
    r.channel = ch;
    r.threshold = wire::WholePlusFraction(static_cast<std::int8_t>(p_[at]),
                                          static_cast<std::int8_t>(p_[at + 1]), 10);
    r.attack_ms = Be16(p_, at + 2);
    // Sent as whole seconds and tenths and turned into milliseconds: 1, 5 gives 1500.
    r.release_ms = p_[at + 4] * 1000 + p_[at + 5] * 100;
    PostRecord(r);
  }
}

// The header has no scene, only source, first and last channel, so the flags start at byte 3 and
// there is no scene check.
void DspDecoder::InputDistort() {
  if (!Need(3)) return;
  const int first = p_[1], last = p_[2];
  if (!FilledRangeOk(first, last, kRecordChannels, 3, 1)) return;
  DspInputDistortRecord r;
  r.source = p_[0];
  r.first = first;
  r.last = last;
  for (int ch = first; ch <= last; ++ch) {
    r.values[static_cast<std::size_t>(ch)] =
        static_cast<std::int8_t>(p_[3 + static_cast<std::size_t>(ch - first)]);
  }
  // The open mixer shows the flags on its indicators.
  if (host_.HasWindow(DecoderTarget::Mixer)) PostRecord(r, DecoderTarget::Mixer);
  PostRecord(r);
}

void DspDecoder::OutputDistort() {
  if (!Need(3)) return;
  const int first = p_[1], last = p_[2];
  if (!FilledRangeOk(first, last, OutputLimit(), 3, 1)) return;
  DspChannelBytesRecord r;
  // The record is shared with InputBytes, which has a scene. This reply sends none, so 0 is filled
  // in and says nothing about the active scene.
  r.scene = 0;
  r.source = p_[0];
  r.first = first;
  r.last = last;
  for (int ch = first; ch <= last; ++ch) {
    r.values[static_cast<std::size_t>(ch)] =
        static_cast<std::int8_t>(p_[3 + static_cast<std::size_t>(ch - first)]);
  }
  // The open mixer shows the flags on its indicators.
  if (host_.HasWindow(DecoderTarget::Mixer)) PostRecord(r, DecoderTarget::Mixer);
  PostRecord(r);
}

void DspDecoder::MemData() {
  if (!Need(8)) return;
  DspMemDataRecord r;
  // Address and data are sent low byte first, unlike the other multi-byte values here, so the loop
  // runs from the high byte down: 0x10 0x20 0x00 0x00 gives 0x2010.
  for (int i = 3; i >= 0; --i) {
    r.address = (r.address << 8) | p_[static_cast<std::size_t>(i)];
    r.data = (r.data << 8) | p_[static_cast<std::size_t>(4 + i)];
  }
  host_.Post(DecoderTarget::MemoryConsole, WM_READ_MEM_DATA, DSP_MEM_DATA, 0, MakeRecord(r));
}

// Distances are 16-bit numbers passed on without scaling, unlike the whole and hundredths of
// IrcDistance, and are indexed by channel in one record.
void DspDecoder::SpeakerDistance() {
  if (!Need(4) || !SceneOk(p_[0])) return;
  const int first = p_[2], last = p_[3];
  if (!FilledRangeOk(first, last, OutputLimit(), 4, 2)) return;
  DspSpeakerDistanceRecord r;
  r.scene = p_[0];
  r.source = p_[1];
  r.first = p_[2];
  r.last = p_[3];
  for (int ch = first; ch <= last; ++ch) {
    r.distances[static_cast<std::size_t>(ch)] =
        Be16(p_, 4 + static_cast<std::size_t>(ch - first) * 2);
  }
  PostRecord(r);
}

void DspDecoder::BytePair() {
  if (!Need(2)) return;
  PostRecord(DspBytePairRecord{p_[0], p_[1]});
}

// The six bytes fill the record's fields in wire order, so the order of those fields must not
// change without changing this line.
void DspDecoder::CrossSource() {
  if (!Need(6) || !SceneOk(p_[0])) return;
  PostRecord(DspCrossSourceRecord{p_[0], p_[1], p_[2], p_[3], p_[4], p_[5]});
}

// Fills the same record as CrossSource from another byte order: the channel, fifth on the wire,
// becomes the third field. The sixth field has no byte in this form and is set to 0.
void DspDecoder::CrossSourceCs47048() {
  if (!Need(5) || !SceneOk(p_[0])) return;
  // On the wire: scene, source, vice source, vice channel, channel.
  PostRecord(DspCrossSourceRecord{p_[0], p_[1], p_[4], p_[2], p_[3], 0});
}

// Carries a count instead of a range. The count is first held to the record's size, which bounds
// the copy's target, and then to the payload, which bounds its source. A count of 0 is posted with
// no values.
void DspDecoder::Bridge() {
  if (!Need(3) || !SceneOk(p_[0])) return;
  const std::size_t count = p_[2];
  if (count > static_cast<std::size_t>(kRecordChannels)) {
    Drop("count past the record");
    return;
  }
  if (!Need(3 + count)) return;
  DspBridgeRecord r;
  r.scene = p_[0];
  r.source = p_[1];
  r.count = p_[2];
  std::copy_n(p_.begin() + 3, count, r.values.begin());
  PostRecord(r);
}

void DspDecoder::A2B(std::uint8_t op) {
  // The kept block is the payload followed by one zero byte, at most 16.
  A2BBlock block;
  // A payload of 5 bytes gives a length of 6, the zero included. One that fills the block leaves
  // no room for the zero, and anything longer is cut off.
  const std::size_t n = std::min<std::size_t>(p_.size() + 1, block.bytes.size());
  std::copy_n(p_.begin(), std::min(n, p_.size()), block.bytes.begin());
  block.length = static_cast<std::uint8_t>(n);
  block.system = block.bytes[0];
  block.subtype = n >= 2 ? block.bytes[1] : 0;
  block.valid = n > 1;
  // The block is stored before the message is posted, so a receiver that fetches it on the message
  // finds this reply and not the one before. The message itself carries only the subtype.
  host_.StoreA2BBlock(block);
  host_.Log(FormatLine("DSP_A2B_CTRL OP=0x%02x system=0x%02x subtype=0x%02x len=%d\n", op,
                       block.system, block.subtype, block.length));
  PostValue(block.subtype);
}

void DspDecoder::Run() {
  switch (code_) {
    case DSP_SOURCE_CONFIG:
      return SourceConfig();
    case DSP_SOURCE_SWITCH:
    case DSP_MUTE:
      if (Need(1)) PostValue(p_[0]);
      return;
    case DSP_VOLUME:
    case DSP_SUBWOOFER_VOLUME:
    case DSP_INPUT_THRESHOLD:
      // Read as signed, unlike the switches above: 0xFB is posted as -5, not 251.
      if (Need(1)) PostValue(static_cast<std::int8_t>(p_[0]));
      return;
    case DSP_FILTER_SET:
      return Filter();
    case DSP_EQ_CH:
      return Eq();
    case DSP_DELAY_CH:
    case DSP_TRIM_CH:
      return DelayOrTrim();
    case DSP_MUTE_CH:
    case DSP_PHASE_CH:
    case DSP_CH_TYPE:
    case DSP_EQ_BYPASS:
    case DSP_CH_SOLO:
    case DSP_COMPRESSOR_ON_CH:
      return ChannelBytes();
    case DSP_MIX_CH:
      return MixMasks();
    // Known commands whose replies are deliberately passed over: listing them keeps them from
    // being logged as unsupported.
    case DSP_REMAP_CH:
    case DSP_BYPASS:
    case DSP_IRC_RTA:
      return;
    case DSP_CH_LINK:
      return Links("link");
    case DSP_CH_TRIM_LINK:
      return Links("trim_link");
    case DSP_CH_DELAY_LINK:
      return Links("delay_link");
    case DSP_CH_LOCK:
      if (Need(2) && SceneOk(p_[0])) PostRecord(DspLockRecord{p_[0], p_[1]});
      return;
    case DSP_EQ_RESET:
      if (Need(1)) host_.Log(FormatLine("DSP_EQ_RESET OP=0x%x, scene =%d, \n", OP_UPDATE, p_[0]));
      return;
    case DSP_IRC_CTRL:
      return IrcCtrl();
    case DSP_IRC_DISTANCE:
      return IrcDistance();
    case DSP_IRC_TRIM:
    case DSP_IRC_SPK_SIZE:
    case DSP_IRC_SPK_PHASE:
    case DSP_IRC_SPK_LEVEL:
    case DSP_IRC_NOISE_LEVEL:
      return IrcChannelValues();
    case DSP_IRC_EQ:
      return IrcEq();
    case DSP_IRC_SPECTRUM:
      return IrcSpectrum();
    case DSP_INPUT_TRIM_CH:
    case DSP_INPUT_CH_MUTE:
    case DSP_INPUT_CH_PHASE:
      return InputBytes();
    case DSP_INPUT_EQ_CH:
      return InputEq();
    case DSP_INPUT_MIX_CH_TRIM:
      return InputMixTrim();
    case DSP_INPUT_NOISE:
    case DSP_OUTPUT_METER:
      return Levels();
    case DSP_INPUT_DELAY_CH:
      return InputDelay();
    case DSP_SEL_REMOTE_CH:
      if (Need(2)) PostValue(Be16(p_, 0));
      return;
    case DSP_SPK_CH_CONFIG:
      if (Need(1)) PostRecord(DspSpeakerConfigRecord{p_[0]});
      return;
    case DSP_MIX_TYPE:
    case DSP_MIX_TYPE2:
      if (Need(3) && SceneOk(p_[0])) PostRecord(DspMixTypeRecord{p_[0], p_[1], p_[2]});
      return;
    case DSP_HPF_Q_FACT_MODE:
    case DSP_LPF_Q_FACT_MODE:
      return QModes();
    case DSP_FACTORY_PRESET:
    case DSP_SETUP_MODE:
    case DSP_AUTO_EFFECTION_ON_OFF_CONTROL:
    case DSP_AMP_MUTE:
    case DSP_MIX_SOURCE_SWITCH:
    case DSP_DSP_STATUS:
    case DSP_SPK_OHM:
    case DSP_NOISE_GATE:
      if (Need(1)) PostValue(p_[0]);
      return;
    case DSP_COMPRESSOR_SETTING:
      return Compressor();
    case DSP_INPUT_CH_DISTORT:
      return InputDistort();
    case DSP_OUTPUT_CH_DISTORT:
      return OutputDistort();
    case DSP_MEM_DATA:
      return MemData();
    case DSP_SPK_DIST:
      return SpeakerDistance();
    case DSP_REM_OUT:
    case DSP_SPK_OHM13_21:
      return BytePair();
    case DSP_CROSS_SOURCE_MIX:
      return CrossSource();
    case DSP_COMPRESSOR_SETTING2:
      return Compressor2();
    case DSP_OUPUT_BRIDGE:
      return Bridge();
    case DSP_CROSS_SOURCE_MIX_CS47048:
      return CrossSourceCs47048();
    case DSP_NOISE_GATE_DRC_GAIN:
    case DSP_NOISE_GATE_THRESHOLD:
      // The value is the second byte; the first has to be present but is not passed on.
      if (Need(2)) PostValue(p_[1]);
      return;
    case DSP_A2B_CTRL:
      return A2B(OP_UPDATE);
    case DSP_HI_LEVEL_16CH_SWITCH:
      // Any non-zero byte is posted as 1, so the receiver sees only 0 or 1.
      if (Need(1)) PostValue(p_[0] != 0 ? 1 : 0);
      return;
    default:
      host_.Log("!!! NOT SUPPORT MSG\n");
      return;
  }
}

}  // namespace

// The length counts one byte more than the body it describes: code, operation and a payload of
// length - 3 bytes. A length of 4 is thus the shortest accepted, with one payload byte. Body bytes
// beyond the stated length are ignored.
void dsp_ack_process(DecoderHost& host, std::uint8_t length, std::span<const std::uint8_t> body) {
  if (length < 4 || body.size() < static_cast<std::size_t>(length - 1)) {
    host.Log(FormatLine("dsp_ack_process ignore short frame length=%d\n", length));
    return;
  }
  const std::uint8_t code = body[0];
  const std::uint8_t op = body[1];
  const int count = ++g_dsp_frame_count;
  host.Log(FormatLine("dsp_ack_process %d, cmd(0x%08x), OP(%02x), %s\n", count, code, op,
                      DspCommandLogName(code).c_str()));
  // Only updates carry values to decode. Other operations end here, though they were counted and
  // logged above.
  if (op != OP_UPDATE) {
    if (op == OP_ACK && code == DSP_VOLUME) host.Log("DSP_VOLUME OP_ACK\n");
    if (op == OP_ACK && code == DSP_CH_TYPE) host.Log("DSP_CH_TYPE OP_ACK\n");
    return;
  }
  // The payload is cut to exactly what the length states, since the checks in the decoder rely on
  // the size of this view.
  DspDecoder(host, code, body.subspan(2, static_cast<std::size_t>(length - 3))).Run();
}

}  // namespace velmox::device
