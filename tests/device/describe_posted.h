// One-line descriptions of what a reply decoder posted, for tables of
// expected messages: "target message/wParam = lParam" or with the record's
// fields in braces.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "device/reply_decoders.h"
#include "tests/device/fake_decoder_host.h"

namespace velmox::device::testing {

// Turns a posted decoder message into one line of text, so that tests can compare whole messages
// as strings. Describe writes the target and message numbers first, then either the plain lParam
// or the fields of the record that came with it. It finds the record's type by trying one type
// after another, and uses F for formatting and Entries for the arrays inside records. Nothing is
// kept between calls.
inline std::string F(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The format attribute is on the separate declaration because GCC does not accept it in this place
// on a definition. It lets the compiler check the arguments against the format.
inline std::string F(const char* format, ...) {
  // vsnprintf cuts longer text to 511 characters plus the null, so a very long list loses its end
  // instead of overrunning the buffer.
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// new target. The question mark is left for values outside the enumeration.
inline const char* TargetName(DecoderTarget t) {
  switch (t) {
    case DecoderTarget::Main:
      return "main";
    case DecoderTarget::Scene:
      return "scene";
    case DecoderTarget::Calibration:
      return "calibration";
    case DecoderTarget::NoiseThreshold:
      return "noise";
    case DecoderTarget::Mixer:
      return "mixer";
    case DecoderTarget::MemoryConsole:
      return "memory";
  }
  return "?";
}

// Lists the elements from first to last, both included, separated by commas. A negative first or a
// last below first gives an empty string, and a last beyond the array stops at its end without a
// mark. The cast to double lets integer and float arrays share %g, which keeps six significant
// digits.
template <class Array>
inline std::string Entries(const Array& a, int first, int last) {
  std::string out;
  for (int i = first; i <= last && i >= 0 && static_cast<std::size_t>(i) < a.size(); ++i) {
    out += (out.empty() ? "" : ",") + F("%g", static_cast<double>(a[static_cast<std::size_t>(i)]));
  }
  return out;
}

// "target message/wParam = lParam" or "target message/wParam {record fields}".
inline std::string Describe(const Posted& p) {
  std::string head =
      F("%s %u/%lu", TargetName(p.target), p.message, static_cast<unsigned long>(p.wparam));
  // The lParam is printed only when there is no record, so a table row for a record says nothing
  // about the lParam.
  if (!p.record) return head + F(" = %ld", static_cast<long>(p.lparam));
  // The first type that matches decides the text. A new record type needs a branch of its own
  // here, or its messages all end in the same unknown text.
  if (auto* r = p.As<DspEqBandRecord>())
    return head + F(" eq{s%d ch%d b%d %dHz Q%g %gdB t%d}", r->scene, r->channel, r->band,
                    r->frequency, static_cast<double>(r->q), static_cast<double>(r->gain),
                    r->band_type);
  if (auto* r = p.As<DspFilterRecord>())
    return head + F(" filter{s%d ch%d hp%d/%d/%d lp%d/%d/%d}", r->scene, r->channel, r->hp_type,
                    r->hp_frequency, r->hp_slope, r->lp_type, r->lp_frequency, r->lp_slope);
  if (auto* r = p.As<DspChannelFloatRecord>())
    return head + F(" float{s%d ch%d %g}", r->scene, r->channel, static_cast<double>(r->value));
  if (auto* r = p.As<DspChannelByteRecord>())
    return head + F(" byte{s%d ch%d %d}", r->scene, r->channel, r->value);
  if (auto* r = p.As<DspMixMaskRecord>())
    return head +
           F(" mask{s%d src%d out%d 0x%x}", r->scene, r->source, r->output_channel, r->input_mask);
  // Prints up to four entries whatever the link number is, so unused entries show up in the
  // expected text too.
  if (auto* r = p.As<DspLinkRecord>())
    return head + F(" link{s%d l%d %s}", r->scene, r->link, Entries(r->links, 0, 3).c_str());
  // The values are indexed by channel number here: a record for 2..4 prints elements 2, 3 and 4.
  if (auto* r = p.As<DspChannelBytesRecord>())
    return head + F(" bytes{s%d src%d %d..%d [%s]}", r->scene, r->source, r->first, r->last,
                    Entries(r->values, r->first, r->last).c_str());
  // The trims are counted from the first output instead: for outputs 2..4 the elements printed are
  // 0, 1 and 2.
  if (auto* r = p.As<DspInputMixTrimRecord>())
    return head + F(" mixtrim{in%d out%d..%d [%s]}", r->input_channel, r->first_output,
                    r->last_output, Entries(r->trims, 0, r->last_output - r->first_output).c_str());
  if (auto* r = p.As<DspLevelRecord>())
    return head + F(" levels{%d..%d [%s]}", r->first, r->last,
                    Entries(r->levels, r->first, r->last).c_str());
  if (auto* r = p.As<DspInputDelayRecord>())
    return head + F(" indelay{%d..%d [%s]}", r->first, r->last,
                    Entries(r->delays_ms, r->first, r->last).c_str());
  if (auto* r = p.As<DspCompressorRecord>())
    return head + F(" comp{ch%d b%d thr%g r%g a%d rel%d k%g}", r->channel, r->bypass,
                    static_cast<double>(r->threshold), static_cast<double>(r->ratio), r->attack_ms,
                    r->release_ms, static_cast<double>(r->soft_knee));
  if (auto* r = p.As<DspQModeRecord>())
    return head + F(" qmode{%d..%d [%s]}", r->first, r->last,
                    Entries(r->modes, r->first, r->last).c_str());
  if (auto* r = p.As<DspSpeakerDistanceRecord>())
    return head + F(" dist{%d..%d [%s]}", r->first, r->last,
                    Entries(r->distances, r->first, r->last).c_str());
  // The last index is count - 1, so a count of 0 gives -1 and prints empty brackets.
  if (auto* r = p.As<DspBridgeRecord>())
    return head + F(" bridge{n%d [%s]}", r->count, Entries(r->values, 0, r->count - 1).c_str());
  if (auto* r = p.As<DspCrossSourceRecord>())
    return head + F(" cross{%d %d %d %d %d %d}", r->scene, r->source, r->channel, r->vice_source,
                    r->vice_channel, r->vice_gain);
  if (auto* r = p.As<DspMemDataRecord>())
    return head + F(" mem{0x%08x 0x%08x}", r->address, r->data);
  if (auto* r = p.As<DspInputDistortRecord>())
    return head + F(" indist{src%d %d..%d [%s]}", r->source, r->first, r->last,
                    Entries(r->values, r->first, r->last).c_str());
  if (auto* r = p.As<DspMixTypeRecord>())
    return head + F(" mixtype{%d %d %d}", r->scene, r->source, r->mix_type);
  if (auto* r = p.As<DspLockRecord>()) return head + F(" lock{%d %d}", r->scene, r->lock);
  if (auto* r = p.As<DspBytePairRecord>()) return head + F(" pair{%d %d}", r->first, r->second);
  if (auto* r = p.As<DspSpeakerConfigRecord>()) return head + F(" config{%d}", r->configuration);
  if (auto* r = p.As<IrcDistanceRecord>())
    return head + F(" ircdist{ch%d %g}", r->channel, static_cast<double>(r->distance));
  if (auto* r = p.As<IrcChannelValueRecord>())
    return head + F(" ircval{ch%d %d}", r->channel, r->value);
  if (auto* r = p.As<IrcEqBandRecord>())
    return head + F(" irceq{ch%d b%d %dHz Q%g %gdB}", r->channel, r->band, r->frequency,
                    static_cast<double>(r->q), static_cast<double>(r->gain));
  if (auto* r = p.As<IrcSpectrumRecord>())
    return head + F(" spectrum{ch%d b%d %gHz %gdB}", r->channel, r->band,
                    static_cast<double>(r->frequency), static_cast<double>(r->gain));
  // Only fields 4 to 7 are shown; a difference in the others does not change the text.
  if (auto* r = p.As<McuFlashVersionRecord>())
    return head +
           F(" flashver{%d.%d.%d.%d}", r->fields[4], r->fields[5], r->fields[6], r->fields[7]);
  // Shows the two lengths only, so the text cannot tell apart records that differ just in their
  // characters.
  if (auto* r = p.As<McuPasswordInfoRecord>())
    return head + F(" pwd{%d %d}", r->password_length, r->remark_length);
  if (auto* r = p.As<McuBtVersionRecord>())
    return head + F(" bt{v%d m%d %d.%d s%d}", r->valid, r->model, r->version_major,
                    r->version_minor, r->session);
  if (auto* r = p.As<McuTestPinRecord>())
    return head + F(" pin{%d %s}", r->length, Entries(r->data, 0, r->length - 1).c_str());
  // The first three elements are printed as numbers, so a name starting with D, r, i reads
  // 68,114,105. Differences after the third are not seen.
  if (auto* r = p.As<SceneNameRecord>())
    return head + F(" name{%d %s}", r->scene_index, Entries(r->name, 0, 2).c_str());
  if (auto* r = p.As<SceneValidRecord>()) return head + F(" valid{0x%x}", r->valid_mask);
  return head + " {unknown record}";
}

}  // namespace velmox::device::testing
