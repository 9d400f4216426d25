// DSP commands (group 1). This file holds the shapes the current-scene read
// at connect needs: single values, one-byte-per-channel ranges, delays,
// filters, EQ bands, links, lock, mixer masks and trims, cross-source mix
// and output bridges. Values are stored as numbers and replies encoded from
// them with the read encodings, which differ from the write encodings where
// the wire says so (short-form Q is written in tenths, read in hundredths).
#include <algorithm>
#include <cmath>

#include "emulator/command_table.h"
#include "emulator/dsp_state.h"

namespace velmox::emulator {
namespace {

constexpr auto kDsp = Group::kDsp;
constexpr std::size_t kRangeHeader = 4;  // scene, source, first, last

ValueKey Key(std::uint8_t command, std::uint8_t scene, std::uint8_t source, int index, int sub = 0,
             std::uint8_t field = 0) {
  return DspKey(command, scene, source, index, sub, field);
}

// Channels from first to last that fit a reply of `width` bytes each.
int RangeCount(std::uint8_t first, std::uint8_t last, std::size_t width) {
  if (last < first) return 0;
  int fit = static_cast<int>((kMaxPayload - kRangeHeader) / width);
  return std::min(last - first + 1, fit);
}

std::vector<std::uint8_t> Header(std::span<const std::uint8_t> p, std::size_t n) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(Byte(p, i));
  return out;
}

// ---- single values without scene: SET [v...] -> ACK, GET -> UPDATE [v...]
void AddSingle(CommandTable& table, std::uint8_t command, std::size_t width) {
  table.Add(kDsp, command, Op::kSet, [command, width](CommandContext& ctx) {
    if (ctx.payload().size() < width) return ctx.Refuse();
    for (std::size_t i = 0; i < width; ++i) {
      ctx.state().values.Set(Key(command, 0, 0, 0, 0, static_cast<std::uint8_t>(i)),
                             ctx.payload()[i]);
    }
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [command, width](CommandContext& ctx) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < width; ++i) {
      out.push_back(static_cast<std::uint8_t>(
          ctx.state().values.Get(Key(command, 0, 0, 0, 0, static_cast<std::uint8_t>(i)))));
    }
    ctx.Update(std::move(out));
  });
}

// ---- source: held as written; a unit never switched (new, or after a
// factory reset) reports the source it starts on.
void AddSource(CommandTable& table) {
  table.Add(kDsp, dsp::kSourceSwitch, Op::kSet, [](CommandContext& ctx) {
    if (ctx.payload().empty()) return ctx.Refuse();
    ctx.state().values.Set(Key(dsp::kSourceSwitch, 0, 0, 0, 0, 0), ctx.payload()[0]);
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kSourceSwitch, Op::kGet, [](CommandContext& ctx) {
    const AmplifierState& s = ctx.state();
    ctx.Update({static_cast<std::uint8_t>(
        s.values.Get(Key(dsp::kSourceSwitch, 0, 0, 0, 0, 0), s.config.start_source))});
  });
}

// ---- main volume: SET [attenuation byte] is held as written; GET reports
// the level it stands for (MainVolumeReport), so a value written, read back
// and written again is the same byte.
void AddMainVolume(CommandTable& table) {
  table.Add(kDsp, dsp::kVolume, Op::kSet, [](CommandContext& ctx) {
    if (ctx.payload().empty()) return ctx.Refuse();
    ctx.state().values.Set(MainVolumeKey(), ctx.payload()[0]);
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kVolume, Op::kGet, [](CommandContext& ctx) {
    const int held =
        static_cast<int>(ctx.state().values.Get(MainVolumeKey(), kDefaultMainVolumeByte));
    ctx.Update({MainVolumeReport(held)});
  });
}

// ---- channel ranges [S, Src, F, L, per channel `width` bytes]: the same
// bytes both ways, kept per channel as one big-endian number.
void AddRange(CommandTable& table, std::uint8_t command, std::size_t width, double fallback = 0) {
  table.Add(kDsp, command, Op::kSet, [command, width](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < kRangeHeader) return ctx.Refuse();
    std::uint8_t scene = p[0], source = p[1], first = p[2], last = p[3];
    for (int ch = first, at = kRangeHeader; ch <= last && at + width <= p.size();
         ++ch, at += static_cast<int>(width)) {
      unsigned value = 0;
      for (std::size_t i = 0; i < width; ++i) value = value << 8 | p[at + i];
      ctx.state().values.Set(Key(command, scene, source, ch), value);
    }
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [command, width, fallback](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out = Header(p, kRangeHeader);
    int count = RangeCount(out[2], out[3], width);
    for (int k = 0; k < count; ++k) {
      auto value = static_cast<unsigned>(
          ctx.state().values.Get(Key(command, out[0], out[1], out[2] + k), fallback));
      for (std::size_t i = width; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    if (count < out[3] - out[2] + 1) out[3] = static_cast<std::uint8_t>(out[2] + count - 1);
    ctx.Update(std::move(out));
  });
}

// ---- delays: a triple per channel, integer ms then BE16 microseconds.
void AddDelay(CommandTable& table, std::uint8_t command) {
  table.Add(kDsp, command, Op::kSet, [command](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < kRangeHeader) return ctx.Refuse();
    for (int ch = p[2], at = kRangeHeader; ch <= p[3] && at + 3 <= static_cast<int>(p.size());
         ++ch, at += 3) {
      double ms = p[at] + BigEndian16(p, at + 1) / 1000.0;
      ctx.state().values.Set(Key(command, p[0], p[1], ch), ms);
    }
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [command](CommandContext& ctx) {
    std::vector<std::uint8_t> out = Header(ctx.payload(), kRangeHeader);
    int count = RangeCount(out[2], out[3], 3);
    for (int k = 0; k < count; ++k) {
      double ms = ctx.state().values.Get(Key(command, out[0], out[1], out[2] + k));
      auto micros = static_cast<long>(std::lround(ms * 1000));
      out.push_back(static_cast<std::uint8_t>(micros / 1000));
      PutBigEndian16(out, static_cast<unsigned>(micros % 1000));
    }
    ctx.Update(std::move(out));
  });
}

// ---- output trims: the attenuation in dB (the tool writes 12 for a channel
// at -12 dB). One signed byte per channel both ways; with the two-byte-trim
// flag, written as signed integer and signed hundredths, read back unsigned:
// integer and hundredths (a negative trim reads as 0).
void AddTrim(CommandTable& table) {
  static constexpr std::uint8_t command = dsp::kTrimChannel;
  table.Add(kDsp, command, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < kRangeHeader) return ctx.Refuse();
    const std::size_t width = ctx.state().config.two_byte_trim ? 2 : 1;
    for (std::size_t ch = p[2], at = kRangeHeader; ch <= p[3] && at + width <= p.size();
         ++ch, at += width) {
      double trim = static_cast<std::int8_t>(p[at]);
      if (width == 2) trim += static_cast<std::int8_t>(p[at + 1]) / 100.0;
      ctx.state().values.Set(Key(command, p[0], p[1], static_cast<int>(ch)), trim);
    }
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [](CommandContext& ctx) {
    const std::vector<std::uint8_t> h = Header(ctx.payload(), kRangeHeader);
    const int count = RangeCount(h[2], h[3], ctx.state().config.two_byte_trim ? 2 : 1);
    const int last = count < h[3] - h[2] + 1 ? h[2] + count - 1 : h[3];
    ctx.Update(TrimReportPayload(ctx.state(), h[0], h[1], h[2], last));
  });
}

// ---- crossover filters. SET [S, Src, ch, filter (1 low-pass, 2 high-pass),
// type, frequency BE16, slope]; GET [S, Src, F, L] -> per channel the
// high-pass type, frequency, slope, then the low-pass ones.
constexpr int kLowPass = kLowPassFilter;
constexpr int kHighPass = kHighPassFilter;

void AddFilter(CommandTable& table) {
  static constexpr std::uint8_t command = dsp::kFilterSet;
  table.Add(kDsp, command, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 8 || (p[3] != kLowPass && p[3] != kHighPass)) return ctx.Refuse();
    auto& values = ctx.state().values;
    values.Set(Key(command, p[0], p[1], p[2], p[3], kFilterType), p[4]);
    values.Set(Key(command, p[0], p[1], p[2], p[3], kFilterFrequency), BigEndian16(p, 5));
    values.Set(Key(command, p[0], p[1], p[2], p[3], kFilterSlope), p[7]);
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [](CommandContext& ctx) {
    std::vector<std::uint8_t> out = Header(ctx.payload(), kRangeHeader);
    int count = RangeCount(out[2], out[3], 8);
    for (int k = 0; k < count; ++k) {
      for (int filter : {kHighPass, kLowPass}) {
        auto get = [&](std::uint8_t field) {
          return static_cast<unsigned>(
              ctx.state().values.Get(Key(command, out[0], out[1], out[2] + k, filter, field),
                                     DefaultFilterValue(filter, field)));
        };
        out.push_back(static_cast<std::uint8_t>(get(kFilterType)));
        PutBigEndian16(out, get(kFilterFrequency));
        out.push_back(static_cast<std::uint8_t>(get(kFilterSlope)));
      }
    }
    ctx.Update(std::move(out));
  });
}

// ---- EQ bands. SET [S, Src, ch, band, frequency BE16, Q, gain pair] with Q
// as integer + tenths (10 bytes) or integer + BE16 thousandths (11 bytes).
// GET [S, Src, ch, first, last] -> per band frequency, Q integer, Q fraction
// (BE16 thousandths in the extended form, one byte of hundredths in the
// short form), gain pair. Gain pair: (type << 5 | int(gain + 18)), tenths.
constexpr int kEqBands = kEqBandCount;

void AddEq(CommandTable& table) {
  static constexpr std::uint8_t command = dsp::kEqChannel;
  table.Add(kDsp, command, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if ((p.size() != 10 && p.size() != 11) || p[3] >= kEqBands) return ctx.Refuse();
    bool extended = p.size() == 11;
    double q = extended ? p[6] + BigEndian16(p, 7) / 1000.0 : p[6] + p[7] / 10.0;
    std::uint8_t a = p[extended ? 9 : 8];
    std::uint8_t b = p[extended ? 10 : 9];
    auto& values = ctx.state().values;
    values.Set(Key(command, p[0], p[1], p[2], p[3], kEqFrequency), BigEndian16(p, 4));
    values.Set(Key(command, p[0], p[1], p[2], p[3], kEqQ), q);
    values.Set(Key(command, p[0], p[1], p[2], p[3], kEqGain), (a & 0x1F) + b / 10.0 - 18);
    values.Set(Key(command, p[0], p[1], p[2], p[3], kEqType), a >> 5);
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [](CommandContext& ctx) {
    const bool extended_q = ctx.state().config.extended_q;
    std::vector<std::uint8_t> out = Header(ctx.payload(), 5);
    const std::size_t band_bytes = extended_q ? 7 : 6;
    int last = std::min<int>(out[4], kEqBands - 1);
    int fit = static_cast<int>((kMaxPayload - 5) / band_bytes);
    last = std::min(last, out[3] + fit - 1);
    out[4] = static_cast<std::uint8_t>(std::max<int>(last, out[3]));
    for (int band = out[3]; band <= last; ++band) {
      auto get = [&](std::uint8_t field, double fallback) {
        return ctx.state().values.Get(Key(command, out[0], out[1], out[2], band, field), fallback);
      };
      PutBigEndian16(out, static_cast<unsigned>(get(kEqFrequency, DefaultEqFrequency(band))));
      double q = get(kEqQ, 1.0);
      auto q_thousandths = static_cast<long>(std::lround(q * 1000));
      out.push_back(static_cast<std::uint8_t>(q_thousandths / 1000));
      if (extended_q) {
        PutBigEndian16(out, static_cast<unsigned>(q_thousandths % 1000));
      } else {
        out.push_back(static_cast<std::uint8_t>((q_thousandths % 1000) / 10));  // hundredths
      }
      long tenths = std::lround((get(kEqGain, 0) + 18) * 10);
      auto type = static_cast<unsigned>(get(kEqType, 0));
      out.push_back(static_cast<std::uint8_t>(type << 5 | ((tenths / 10) & 0x1F)));
      out.push_back(static_cast<std::uint8_t>(tenths % 10));
    }
    ctx.Update(std::move(out));
  });
}

// ---- links: SET [S, link, count, (from, to) x count]; GET [S] -> [S,
// link, one byte per output pair]. Link i is read back in pair byte i as
// (from << 4) | to; pair bytes beyond the links written read 0. The number
// of pairs written is kept too.
void AddLink(CommandTable& table, std::uint8_t command) {
  table.Add(kDsp, command, Op::kSet, [command](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 3 || p.size() < 3 + 2 * static_cast<std::size_t>(p[2])) return ctx.Refuse();
    auto& values = ctx.state().values;
    values.Set(Key(command, p[0], 0, 0, 0, kLinkOn), p[1]);
    const int pairs = ctx.state().config.output_channels / 2;
    values.Set(Key(command, p[0], 0, 0, 0, kLinkPairCount), std::min<int>(p[2], pairs));
    for (int i = 0; i < pairs; ++i) {
      const bool written = i < p[2];
      const auto at = static_cast<std::size_t>(3 + 2 * i);
      values.Set(Key(command, p[0], 0, 1 + i),
                 written ? ((p[at] & 0x0F) << 4 | (p[at + 1] & 0x0F)) : 0);
    }
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [command](CommandContext& ctx) {
    std::uint8_t scene = Byte(ctx.payload(), 0);
    auto& values = ctx.state().values;
    std::vector<std::uint8_t> out{scene,
                                  static_cast<std::uint8_t>(values.Get(Key(command, scene, 0, 0)))};
    const int pairs = ctx.state().config.output_channels / 2;
    for (int i = 0; i < pairs; ++i) {
      out.push_back(static_cast<std::uint8_t>(values.Get(Key(command, scene, 0, 1 + i))));
    }
    ctx.Update(std::move(out));
  });
}

// ---- lock: SET [S, lock]; GET [S] -> [S, lock].
void AddLock(CommandTable& table) {
  static constexpr std::uint8_t command = dsp::kChannelLock;
  table.Add(kDsp, command, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 2) return ctx.Refuse();
    ctx.state().values.Set(Key(command, p[0], 0, 0), p[1]);
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [](CommandContext& ctx) {
    std::uint8_t scene = Byte(ctx.payload(), 0);
    ctx.Update(
        {scene, static_cast<std::uint8_t>(ctx.state().values.Get(Key(command, scene, 0, 0)))});
  });
}

// Bytes of one mixer mask for the model's mixer input count.
std::size_t MixMaskBytes(int inputs) {
  if (inputs <= 8) return 1;
  if (inputs <= 16) return 2;
  if (inputs <= 24) return 3;
  return 4;
}

// ---- input mix trims: [S, Src, input, first output, last output, one
// signed byte per output] both ways.
void AddInputMixTrim(CommandTable& table) {
  static constexpr std::uint8_t command = dsp::kInputMixTrim;
  table.Add(kDsp, command, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 5) return ctx.Refuse();
    for (int out = p[3], at = 5; out <= p[4] && at < static_cast<int>(p.size()); ++out, ++at) {
      ctx.state().values.Set(Key(command, p[0], p[1], p[2], out), p[at]);
    }
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [](CommandContext& ctx) {
    std::vector<std::uint8_t> out = Header(ctx.payload(), 5);
    int last = std::min<int>(out[4], out[3] + static_cast<int>(kMaxPayload - 5) - 1);
    for (int o = out[3]; o <= last; ++o) {
      out.push_back(static_cast<std::uint8_t>(
          ctx.state().values.Get(Key(command, out[0], out[1], out[2], o))));
    }
    ctx.Update(std::move(out));
  });
}

// ---- cross-source mix: SET [S, Src, ch, vice source, vice channel, vice
// gain]; GET [S, Src, ch, 0, 0, 0] -> the same six bytes from the store.
constexpr double kNoViceSource = 10;

void AddCrossSourceMix(CommandTable& table) {
  static constexpr std::uint8_t command = dsp::kCrossSourceMix;
  table.Add(kDsp, command, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 6) return ctx.Refuse();
    for (std::uint8_t f = 0; f < 3; ++f) {
      ctx.state().values.Set(Key(command, p[0], p[1], p[2], 0, f), p[3 + f]);
    }
    ctx.Ack();
  });
  // A stored scene (scene byte 1 to 10) reports its vice source as a source
  // code, 81 + the source, as the unit's source switch does.
  table.Add(kDsp, command, Op::kGet, [](CommandContext& ctx) {
    std::vector<std::uint8_t> out = Header(ctx.payload(), 3);
    for (std::uint8_t f = 0; f < 3; ++f) {
      double fallback = f == 0 ? kNoViceSource : 0;
      double value = ctx.state().values.Get(Key(command, out[0], out[1], out[2], 0, f), fallback);
      if (f == 0 && out[0] != 0) value += kSourceCodeBase;
      out.push_back(static_cast<std::uint8_t>(value));
    }
    ctx.Update(std::move(out));
  });
}

// ---- output bridges: SET [S, Src, count, one byte per pair]; GET [S, Src,
// count] -> [S, Src, count, one byte per pair].
void AddBridge(CommandTable& table) {
  static constexpr std::uint8_t command = dsp::kOutputBridge;
  table.Add(kDsp, command, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 3) return ctx.Refuse();
    for (int pair = 0; pair < p[2] && 3 + pair < static_cast<int>(p.size()); ++pair) {
      ctx.state().values.Set(Key(command, p[0], p[1], pair), p[3 + pair]);
    }
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [](CommandContext& ctx) {
    std::vector<std::uint8_t> out = Header(ctx.payload(), 3);
    int count = std::min<int>(out[2], static_cast<int>(kMaxPayload - 3));
    out[2] = static_cast<std::uint8_t>(count);
    for (int pair = 0; pair < count; ++pair) {
      out.push_back(
          static_cast<std::uint8_t>(ctx.state().values.Get(Key(command, out[0], out[1], pair))));
    }
    ctx.Update(std::move(out));
  });
}

}  // namespace

void RegisterDspCommands(CommandTable& table) {
  for (std::uint8_t command :
       {dsp::kSubwooferVolume, dsp::kMute, dsp::kAmpMute, dsp::kMixSourceSwitch,
        dsp::kSpeakerOhm, dsp::kNoiseGate, dsp::kHiLevel16ChSwitch}) {
    AddSingle(table, command, 1);
  }
  AddSource(table);
  AddMainVolume(table);
  AddSingle(table, dsp::kRemoteOut, 2);
  AddSingle(table, dsp::kSpeakerOhm13To21, 2);

  for (std::uint8_t command :
       {dsp::kMuteChannel, dsp::kPhaseChannel, dsp::kChannelType, dsp::kEqBypass, dsp::kChannelSolo,
        dsp::kHpfQMode, dsp::kLpfQMode, dsp::kInputTrim, dsp::kInputMute, dsp::kInputPhase}) {
    AddRange(table, command, 1);
  }
  AddTrim(table);
  AddRange(table, dsp::kSpeakerDistance, 2);
  AddDelay(table, dsp::kDelayChannel);
  AddDelay(table, dsp::kInputDelay);
  AddFilter(table);
  AddEq(table);
  AddLink(table, dsp::kChannelLink);
  AddLink(table, dsp::kTrimLink);
  AddLink(table, dsp::kDelayLink);
  AddLock(table);
  AddInputMixTrim(table);
  AddCrossSourceMix(table);
  AddBridge(table);

  // Mixer masks: a range of masks of MixMaskBytes(inputs) bytes each.
  table.Add(kDsp, dsp::kMixChannel, Op::kSet, [](CommandContext& ctx) {
    std::size_t width = MixMaskBytes(ctx.state().config.input_channels);
    auto p = ctx.payload();
    if (p.size() < kRangeHeader) return ctx.Refuse();
    for (int ch = p[2], at = kRangeHeader; ch <= p[3] && at + width <= p.size();
         ++ch, at += static_cast<int>(width)) {
      unsigned mask = 0;
      for (std::size_t i = 0; i < width; ++i) mask = mask << 8 | p[at + i];
      ctx.state().values.Set(Key(dsp::kMixChannel, p[0], p[1], ch), mask);
    }
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kMixChannel, Op::kGet, [](CommandContext& ctx) {
    std::size_t width = MixMaskBytes(ctx.state().config.input_channels);
    std::vector<std::uint8_t> out = Header(ctx.payload(), kRangeHeader);
    int count = RangeCount(out[2], out[3], width);
    for (int k = 0; k < count; ++k) {
      auto mask = static_cast<unsigned>(
          ctx.state().values.Get(Key(dsp::kMixChannel, out[0], out[1], out[2] + k)));
      for (std::size_t i = width; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(mask >> (8 * i)));
    }
    ctx.Update(std::move(out));
  });
}

}  // namespace velmox::emulator
