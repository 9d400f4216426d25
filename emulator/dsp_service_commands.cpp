// DSP commands (group 1) beyond the current-scene read: source
// configuration, remap, bypass, EQ reset, input EQ, threshold, meters,
// remote channel, speaker configuration, mix types, presets, effect switch,
// cross-source automatic block, both compressor generations, distortion
// meters, DSP memory, the CS47048 cross-source mix, noise gate indices, the
// A2B control block and the in-car calibration ("IRC") commands. Replies are
// encoded from stored numbers with the read encodings of the wire tables.
#include <algorithm>
#include <cmath>

#include "emulator/command_table.h"

namespace velmox::emulator {
namespace {

constexpr auto kDsp = Group::kDsp;

// Codes this file answers that the shared wire header does not name.
namespace code {
inline constexpr std::uint8_t kIrcDistance = 20;
inline constexpr std::uint8_t kIrcTrim = 21;
inline constexpr std::uint8_t kIrcEq = 22;
inline constexpr std::uint8_t kIrcSpeakerSize = 23;
inline constexpr std::uint8_t kIrcSpeakerPhase = 24;
inline constexpr std::uint8_t kIrcSpeakerLevel = 25;
inline constexpr std::uint8_t kIrcSpectrum = 26;
inline constexpr std::uint8_t kIrcNoiseLevel = 27;
inline constexpr std::uint8_t kIrcRta = 28;
inline constexpr std::uint8_t kIrcTestMic = 29;
inline constexpr std::uint8_t kIrcTestModule = 30;
inline constexpr std::uint8_t kInputMixTrim2 = 40;
inline constexpr std::uint8_t kSelectRemoteChannel = 50;
inline constexpr std::uint8_t kRemoteChannelVolume = 51;
inline constexpr std::uint8_t kSpeakerConfig = 53;
inline constexpr std::uint8_t kFactoryPreset = 57;
inline constexpr std::uint8_t kSetupMode = 58;
inline constexpr std::uint8_t kEffectOnOff = 59;
inline constexpr std::uint8_t kIrcActiveBypass = 60;
inline constexpr std::uint8_t kCrossSourceAuto = 61;
inline constexpr std::uint8_t kCompressor = 62;
inline constexpr std::uint8_t kInputDistortion = 64;
inline constexpr std::uint8_t kOutputDistortion = 65;
inline constexpr std::uint8_t kCompressorOn = 73;
inline constexpr std::uint8_t kCompressor2 = 74;
}  // namespace code

constexpr std::size_t kRangeHeader = 4;  // scene, source, first, last

ValueKey Key(std::uint8_t command, std::uint8_t scene = 0, std::uint8_t source = 0, int index = 0,
             int sub = 0, std::uint8_t field = 0) {
  return ValueKey{
      static_cast<std::uint8_t>(kDsp), command, scene, source, static_cast<std::uint16_t>(index),
      static_cast<std::uint16_t>(sub), field};
}

std::uint8_t U8(long v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}

// Entries from `first` to `last` that fit a reply after `header` bytes.
int Count(int first, int last, std::size_t header, std::size_t width) {
  if (last < first) return 0;
  const int fit = static_cast<int>((kMaxPayload - header) / width);
  return std::min(last - first + 1, fit);
}

// Integer part and tenths digit of (value + offset), rounded to the tenth.
void PutTenths(std::vector<std::uint8_t>& out, double value, int offset) {
  const long tenths = std::lround((value + offset) * 10);
  out.push_back(U8(tenths / 10));
  out.push_back(U8(tenths % 10));
}

// A value set by a write of `width` bytes and read back as the same bytes,
// with no scene: SET [v...] -> ACK; GET -> UPDATE [v...] (`reply` bytes).
void AddPlain(CommandTable& table, std::uint8_t command, std::size_t width, std::size_t reply,
              std::vector<std::uint8_t> fallback = {}) {
  table.Add(kDsp, command, Op::kSet, [command, width](CommandContext& ctx) {
    if (ctx.payload().size() < width) return ctx.Refuse();
    for (std::size_t i = 0; i < width; ++i) {
      ctx.state().values.Set(Key(command, 0, 0, 0, 0, U8(static_cast<long>(i))), ctx.payload()[i]);
    }
    ctx.Ack();
  });
  if (reply == 0) return;
  table.Add(kDsp, command, Op::kGet, [command, reply, fallback](CommandContext& ctx) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < reply; ++i) {
      const double def = i < fallback.size() ? fallback[i] : 0;
      out.push_back(U8(std::lround(
          ctx.state().values.Get(Key(command, 0, 0, 0, 0, U8(static_cast<long>(i))), def))));
    }
    ctx.Update(std::move(out));
  });
}

// A write the unit accepts and keeps nothing of that matters to the tool.
void AddAcceptOnly(CommandTable& table, std::uint8_t command) {
  table.Add(kDsp, command, Op::kSet, [](CommandContext& ctx) { ctx.Ack(); });
}

// ---- scene-bound small records: SET [S, Src, v...] -> ACK; GET [S, Src] ->
// [S, Src, v...].
void AddSceneValue(CommandTable& table, std::uint8_t command, std::size_t width) {
  table.Add(kDsp, command, Op::kSet, [command, width](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 2 + width) return ctx.Refuse();
    for (std::size_t i = 0; i < width; ++i)
      ctx.state().values.Set(Key(command, p[0], p[1], 0, 0, U8(static_cast<long>(i))), p[2 + i]);
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [command, width](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1)};
    for (std::size_t i = 0; i < width; ++i) {
      out.push_back(U8(std::lround(
          ctx.state().values.Get(Key(command, out[0], out[1], 0, 0, U8(static_cast<long>(i)))))));
    }
    ctx.Update(std::move(out));
  });
}

// ---- compressor: one record per (scene, source, channel) shared by both
// generations. Fields: bypass, threshold dB, ratio, attack ms, release ms, knee.
enum CompressorField : std::uint8_t { kBypass, kThreshold, kRatio, kAttack, kRelease, kKnee };

double CompressorValue(const AmplifierState& s, std::uint8_t scene, std::uint8_t source, int ch,
                       CompressorField f) {
  static const double kDefaults[] = {0, -10.0, 2.0, 20, 200, 0};
  return s.values.Get(Key(code::kCompressor, scene, source, ch, 0, f), kDefaults[f]);
}

void SetCompressor(AmplifierState& s, std::uint8_t scene, std::uint8_t source, int ch,
                   CompressorField f, double v) {
  s.values.Set(Key(code::kCompressor, scene, source, ch, 0, f), v);
}

void AddCompressors(CommandTable& table) {
  // SET [S, Src, ch, bypass, thr + 100 int, tenths, ratio int, tenths, knee
  // int, tenths, attack BE16, release BE16].
  table.Add(kDsp, code::kCompressor, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 14) return ctx.Refuse();
    AmplifierState& s = ctx.state();
    SetCompressor(s, p[0], p[1], p[2], kBypass, p[3]);
    SetCompressor(s, p[0], p[1], p[2], kThreshold, p[4] + p[5] / 10.0 - 100);
    SetCompressor(s, p[0], p[1], p[2], kRatio, p[6] + p[7] / 10.0);
    SetCompressor(s, p[0], p[1], p[2], kKnee, p[8] + p[9] / 10.0);
    SetCompressor(s, p[0], p[1], p[2], kAttack, BigEndian16(p, 10));
    SetCompressor(s, p[0], p[1], p[2], kRelease, BigEndian16(p, 12));
    ctx.Ack();
  });
  // GET [S, Src, F, L] -> [S, Src, F, L, per channel 11 bytes: bypass, level
  // pair, ratio pair, knee pair, attack BE16, release BE16].
  table.Add(kDsp, code::kCompressor, Op::kGet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1), Byte(p, 2), Byte(p, 3)};
    const int count = Count(out[2], out[3], kRangeHeader, 11);
    if (count > 0) out[3] = U8(out[2] + count - 1);
    for (int k = 0; k < count; ++k) {
      auto get = [&](CompressorField f) {
        return CompressorValue(ctx.state(), out[0], out[1], out[2] + k, f);
      };
      out.push_back(U8(std::lround(get(kBypass))));
      PutTenths(out, get(kThreshold), 100);
      PutTenths(out, get(kRatio), 0);
      PutTenths(out, get(kKnee), 0);
      PutBigEndian16(out, static_cast<unsigned>(std::lround(get(kAttack))));
      PutBigEndian16(out, static_cast<unsigned>(std::lround(get(kRelease))));
    }
    ctx.Update(std::move(out));
  });
  // Generation 2, both ways per channel: threshold int and tenths (signed),
  // attack BE16, release whole seconds and tenths of a second.
  table.Add(kDsp, code::kCompressor2, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < kRangeHeader) return ctx.Refuse();
    AmplifierState& s = ctx.state();
    for (int ch = p[2], at = kRangeHeader; ch <= p[3] && at + 6 <= static_cast<int>(p.size());
         ++ch, at += 6) {
      const auto a = static_cast<std::int8_t>(p[at]);
      const auto b = static_cast<std::int8_t>(p[at + 1]);
      SetCompressor(s, p[0], p[1], ch, kThreshold, a + b / 10.0);
      SetCompressor(s, p[0], p[1], ch, kAttack, BigEndian16(p, at + 2));
      SetCompressor(s, p[0], p[1], ch, kRelease, p[at + 4] * 1000 + p[at + 5] * 100);
    }
    ctx.Ack();
  });
  table.Add(kDsp, code::kCompressor2, Op::kGet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1), Byte(p, 2), Byte(p, 3)};
    const int count = Count(out[2], out[3], kRangeHeader, 6);
    if (count > 0) out[3] = U8(out[2] + count - 1);
    for (int k = 0; k < count; ++k) {
      auto get = [&](CompressorField f) {
        return CompressorValue(ctx.state(), out[0], out[1], out[2] + k, f);
      };
      const long tenths = std::lround(get(kThreshold) * 10);
      out.push_back(U8(tenths / 10));
      out.push_back(U8(tenths % 10));
      PutBigEndian16(out, static_cast<unsigned>(std::lround(get(kAttack))));
      const long release = std::lround(get(kRelease));
      out.push_back(U8(release / 1000));
      out.push_back(U8((release % 1000) / 100));
    }
    ctx.Update(std::move(out));
  });
}

// ---- one byte per channel, both ways: [S, Src, F, L, bytes...].
void AddByteRange(CommandTable& table, std::uint8_t command) {
  table.Add(kDsp, command, Op::kSet, [command](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < kRangeHeader) return ctx.Refuse();
    for (int ch = p[2], at = kRangeHeader; ch <= p[3] && at < static_cast<int>(p.size());
         ++ch, ++at) {
      ctx.state().values.Set(Key(command, p[0], p[1], ch), p[at]);
    }
    ctx.Ack();
  });
  table.Add(kDsp, command, Op::kGet, [command](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1), Byte(p, 2), Byte(p, 3)};
    const int count = Count(out[2], out[3], kRangeHeader, 1);
    if (count > 0) out[3] = U8(out[2] + count - 1);
    for (int k = 0; k < count; ++k) {
      out.push_back(
          U8(std::lround(ctx.state().values.Get(Key(command, out[0], out[1], out[2] + k)))));
    }
    ctx.Update(std::move(out));
  });
}

// ---- input EQ: written with the Q tenths digit, read back in hundredths.
// SET [S, Src, ch, fb, lb, per band: freq BE16, Q int, Q tenths, gain + 18
// int, tenths]; GET [S, Src, ch, fb, lb] -> the same header and bands with
// the Q in hundredths.
enum InputEqField : std::uint8_t { kInFrequency, kInQ, kInGain };

void AddInputEq(CommandTable& table) {
  table.Add(kDsp, dsp::kInputEq, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 5) return ctx.Refuse();
    for (int band = p[3], at = 5; band <= p[4] && at + 6 <= static_cast<int>(p.size());
         ++band, at += 6) {
      auto& v = ctx.state().values;
      v.Set(Key(dsp::kInputEq, p[0], p[1], p[2], band, kInFrequency), BigEndian16(p, at));
      v.Set(Key(dsp::kInputEq, p[0], p[1], p[2], band, kInQ), p[at + 2] + p[at + 3] / 10.0);
      v.Set(Key(dsp::kInputEq, p[0], p[1], p[2], band, kInGain), p[at + 4] + p[at + 5] / 10.0 - 18);
    }
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kInputEq, Op::kGet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1), Byte(p, 2), Byte(p, 3), Byte(p, 4)};
    const int count = Count(out[3], out[4], 5, 6);
    if (count > 0) out[4] = U8(out[3] + count - 1);
    for (int k = 0; k < count; ++k) {
      auto get = [&](std::uint8_t f, double def) {
        return ctx.state().values.Get(Key(dsp::kInputEq, out[0], out[1], out[2], out[3] + k, f),
                                      def);
      };
      PutBigEndian16(out, static_cast<unsigned>(std::lround(get(kInFrequency, 1000))));
      const long q = std::lround(get(kInQ, 1.0) * 100);
      out.push_back(U8(q / 100));
      out.push_back(U8(q % 100));
      PutTenths(out, get(kInGain, 0), 18);
    }
    ctx.Update(std::move(out));
  });
}

// ---- meters: GET [F, L] -> [F, L, level pair per channel]; a level not set
// by a test reads -60.0 dB.
void AddMeter(CommandTable& table, std::uint8_t command) {
  table.Add(kDsp, command, Op::kGet, [command](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1)};
    const int count = Count(out[0], out[1], 2, 2);
    if (count > 0) out[1] = U8(out[0] + count - 1);
    for (int k = 0; k < count; ++k) {
      PutTenths(out, ctx.state().values.Get(Key(command, 0, 0, out[0] + k), -60.0), 100);
    }
    ctx.Update(std::move(out));
  });
}

// ---- distortion meters: GET [S, Src, F, L] -> [Src, F, L, signed byte per
// channel] (no scene byte).
void AddDistortion(CommandTable& table, std::uint8_t command) {
  table.Add(kDsp, command, Op::kGet, [command](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 1), Byte(p, 2), Byte(p, 3)};
    const int count = Count(out[1], out[2], 3, 1);
    if (count > 0) out[2] = U8(out[1] + count - 1);
    for (int k = 0; k < count; ++k) {
      out.push_back(U8(std::lround(ctx.state().values.Get(Key(command, 0, out[0], out[1] + k)))));
    }
    ctx.Update(std::move(out));
  });
}

// ---- in-car calibration. The unit measures nothing here; its results are
// fixed functions of channel and band unless a test stores others:
// distance 1.25 m + channel, one-byte results the channel number, EQ band
// (100 Hz x (band + 1), Q 1.41, -1.5 dB), spectrum point (20.5 Hz x (band +
// 1)... gain -band/10 dB).
enum IrcField : std::uint8_t { kIrcStatus, kIrcByte1, kIrcByte2, kIrcProgress, kIrcFail };

void AddCalibration(CommandTable& table) {
  // SET [control, mask BE16, mode]: start (1) reports the test done; stop,
  // save and discard go back to status 0.
  table.Add(kDsp, dsp::kIrcControl, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 4) return ctx.Refuse();
    auto& v = ctx.state().values;
    v.Set(Key(dsp::kIrcControl, 0, 0, 0, 0, kIrcStatus), p[0] == 1 ? 10 : 0);
    v.Set(Key(dsp::kIrcControl, 0, 0, 0, 0, kIrcProgress), p[0] == 1 ? 100 : 0);
    v.Set(Key(dsp::kIrcControl, 0, 0, 1), BigEndian16(p, 1));  // mask
    v.Set(Key(dsp::kIrcControl, 0, 0, 2), p[3]);               // mode
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kIrcControl, Op::kGet, [](CommandContext& ctx) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t f : {kIrcStatus, kIrcByte1, kIrcByte2, kIrcProgress, kIrcFail}) {
      out.push_back(U8(std::lround(ctx.state().values.Get(Key(dsp::kIrcControl, 0, 0, 0, 0, f)))));
    }
    ctx.Update(std::move(out));
  });
  table.Add(kDsp, code::kIrcDistance, Op::kGet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1)};
    const int count = Count(out[0], out[1], 2, 2);
    if (count > 0) out[1] = U8(out[0] + count - 1);
    for (int k = 0; k < count; ++k) {
      const double m =
          ctx.state().values.Get(Key(code::kIrcDistance, 0, 0, out[0] + k), 1.25 + out[0] + k);
      const long hundredths = std::lround(m * 100);
      out.push_back(U8(hundredths / 100));
      out.push_back(U8(hundredths % 100));
    }
    ctx.Update(std::move(out));
  });
  for (std::uint8_t command : {code::kIrcTrim, code::kIrcSpeakerSize, code::kIrcSpeakerPhase,
                               code::kIrcSpeakerLevel, code::kIrcNoiseLevel}) {
    table.Add(kDsp, command, Op::kGet, [command](CommandContext& ctx) {
      auto p = ctx.payload();
      std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1)};
      const int count = Count(out[0], out[1], 2, 1);
      if (count > 0) out[1] = U8(out[0] + count - 1);
      for (int k = 0; k < count; ++k) {
        out.push_back(
            U8(std::lround(ctx.state().values.Get(Key(command, 0, 0, out[0] + k), out[0] + k))));
      }
      ctx.Update(std::move(out));
    });
  }
  table.Add(kDsp, code::kIrcEq, Op::kGet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1), Byte(p, 2)};
    const int count = Count(out[1], out[2], 3, 6);
    if (count > 0) out[2] = U8(out[1] + count - 1);
    for (int k = 0; k < count; ++k) {
      PutBigEndian16(out, static_cast<unsigned>(100 * (out[1] + k + 1)));
      out.push_back(1);
      out.push_back(41);  // Q 1.41 in hundredths
      PutTenths(out, -1.5, 18);
    }
    ctx.Update(std::move(out));
  });
  table.Add(kDsp, code::kIrcSpectrum, Op::kGet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{Byte(p, 0), Byte(p, 1), Byte(p, 2)};
    const int count = Count(out[1], out[2], 3, 5);
    if (count > 0) out[2] = U8(out[1] + count - 1);
    for (int k = 0; k < count; ++k) {
      const int band = out[1] + k;
      PutBigEndian16(out, static_cast<unsigned>(20 * (band + 1)));
      out.push_back(50);                     // frequency hundredths: + 0.5 Hz
      out.push_back(U8(-(band / 10)));       // gain integer, signed
      out.push_back(U8(-(band % 10) * 10));  // gain hundredths, same sign
    }
    ctx.Update(std::move(out));
  });
  table.Add(kDsp, code::kIrcRta, Op::kGet, [](CommandContext& ctx) { ctx.Update({0}); });
  AddAcceptOnly(table, code::kIrcTestMic);
  AddAcceptOnly(table, code::kIrcTestModule);
  AddAcceptOnly(table, code::kIrcActiveBypass);
}

// ---- the A2B control block: written as 1 to 16 bytes, read back as kept.
void AddA2b(CommandTable& table) {
  table.Add(kDsp, dsp::kA2bControl, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.empty() || p.size() > 16) return ctx.Refuse();
    auto& v = ctx.state().values;
    v.Set(Key(dsp::kA2bControl, 0, 0, 0, 0, 0xFF), static_cast<double>(p.size()));
    for (std::size_t i = 0; i < p.size(); ++i)
      v.Set(Key(dsp::kA2bControl, 0, 0, static_cast<int>(i)), p[i]);
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kA2bControl, Op::kGet, [](CommandContext& ctx) {
    auto& v = ctx.state().values;
    // A unit that was never told reports system 1, subtype 1 in five bytes.
    const auto length = static_cast<int>(v.Get(Key(dsp::kA2bControl, 0, 0, 0, 0, 0xFF), 5));
    std::vector<std::uint8_t> out;
    for (int i = 0; i < length; ++i) {
      out.push_back(U8(std::lround(v.Get(Key(dsp::kA2bControl, 0, 0, i), i < 2 ? 1 : 0))));
    }
    ctx.Update(std::move(out));
  });
}

// ---- DSP memory: SET [addr LE32, data LE32]; GET [addr LE32, 0 x 4] ->
// [addr LE32, data LE32]. Never-written words read 0.
std::uint32_t Le32(std::span<const std::uint8_t> p, std::size_t at) {
  return std::uint32_t{Byte(p, at)} | std::uint32_t{Byte(p, at + 1)} << 8 |
         std::uint32_t{Byte(p, at + 2)} << 16 | std::uint32_t{Byte(p, at + 3)} << 24;
}

void AddMemory(CommandTable& table) {
  auto key = [](std::uint32_t address) {
    return Key(dsp::kMemData, 0, 0, static_cast<int>(address & 0xFFFF),
               static_cast<int>(address >> 16));
  };
  table.Add(kDsp, dsp::kMemData, Op::kSet, [key](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 8) return ctx.Refuse();
    ctx.state().values.Set(key(Le32(p, 0)), Le32(p, 4));
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kMemData, Op::kGet, [key](CommandContext& ctx) {
    auto p = ctx.payload();
    const std::uint32_t address = Le32(p, 0);
    const auto data = static_cast<std::uint32_t>(ctx.state().values.Get(key(address)));
    std::vector<std::uint8_t> out;
    for (std::uint32_t word : {address, data}) {
      for (int b = 0; b < 4; ++b) out.push_back(U8(word >> (8 * b)));
    }
    ctx.Update(std::move(out));
  });
}

}  // namespace

void RegisterDspServiceCommands(CommandTable& table) {
  // Source configuration: a report of the sources the unit offers.
  table.Add(kDsp, dsp::kSourceConfig, Op::kGet, [](CommandContext& ctx) {
    ctx.Update({4, 0, 1, 2, 3});
  });
  // Remap and bypass: accepted; their replies carry nothing the tool keeps.
  table.Add(kDsp, dsp::kRemapChannel, Op::kSet, [](CommandContext& ctx) { ctx.Ack(); });
  table.Add(kDsp, dsp::kRemapChannel, Op::kGet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    ctx.Update({Byte(p, 0), Byte(p, 1), Byte(p, 2), Byte(p, 3)});
  });
  table.Add(kDsp, dsp::kBypass, Op::kSet, [](CommandContext& ctx) { ctx.Ack(); });
  table.Add(kDsp, dsp::kBypass, Op::kGet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    ctx.Update({Byte(p, 0), Byte(p, 1), Byte(p, 2), Byte(p, 3)});
  });
  // EQ reset: [S, Src, count, channels...]; the reply to a read is [S].
  table.Add(kDsp, dsp::kEqReset, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 3) return ctx.Refuse();
    for (std::size_t i = 0; i < p[2] && 3 + i < p.size(); ++i) {
      ctx.state().values.Set(Key(dsp::kEqReset, p[0], p[1], p[3 + i]), 1);
    }
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kEqReset, Op::kGet,
            [](CommandContext& ctx) { ctx.Update({Byte(ctx.payload(), 0)}); });
  // Threshold: SET [t] (signed); GET [S, Src] -> [t].
  table.Add(kDsp, dsp::kInputThreshold, Op::kSet, [](CommandContext& ctx) {
    if (ctx.payload().empty()) return ctx.Refuse();
    ctx.state().values.Set(Key(dsp::kInputThreshold), static_cast<std::int8_t>(ctx.payload()[0]));
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kInputThreshold, Op::kGet, [](CommandContext& ctx) {
    ctx.Update({U8(std::lround(ctx.state().values.Get(Key(dsp::kInputThreshold), -40)))});
  });
  AddAcceptOnly(table, code::kInputMixTrim2);
  AddAcceptOnly(table, code::kRemoteChannelVolume);
  AddPlain(table, code::kCrossSourceAuto, 52, 52);  // the record, kept byte for byte
  AddPlain(table, code::kSelectRemoteChannel, 2, 2);
  AddPlain(table, code::kSpeakerConfig, 1, 1);
  AddPlain(table, code::kFactoryPreset, 1, 1);
  AddPlain(table, code::kSetupMode, 1, 1);
  AddPlain(table, code::kEffectOnOff, 2, 1, {1});
  // Noise gate indices: SET [0, index]; GET -> [0, index].
  AddPlain(table, dsp::kNoiseGateDrcGain, 2, 2);
  AddPlain(table, dsp::kNoiseGateThreshold, 2, 2);
  AddSceneValue(table, dsp::kMixType, 1);
  AddSceneValue(table, dsp::kMixType2, 1);
  // CS47048 cross-source mix: [S, Src, vice source, vice channel, channel]
  // both ways; kept per (scene, source, channel).
  table.Add(kDsp, dsp::kCrossSourceMixCs47048, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 5) return ctx.Refuse();
    ctx.state().values.Set(Key(dsp::kCrossSourceMixCs47048, p[0], p[1], p[4], 0, 0), p[2]);
    ctx.state().values.Set(Key(dsp::kCrossSourceMixCs47048, p[0], p[1], p[4], 0, 1), p[3]);
    ctx.Ack();
  });
  table.Add(kDsp, dsp::kCrossSourceMixCs47048, Op::kGet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    const std::uint8_t s = Byte(p, 0), src = Byte(p, 1), ch = Byte(p, 4);
    auto get = [&](std::uint8_t f) {
      return U8(
          std::lround(ctx.state().values.Get(Key(dsp::kCrossSourceMixCs47048, s, src, ch, 0, f))));
    };
    // A stored scene reports the vice source as a source code (81 + source).
    const std::uint8_t vice = s != 0 ? U8(get(0) + kSourceCodeBase) : get(0);
    ctx.Update({s, src, vice, get(1), ch});
  });
  AddByteRange(table, code::kCompressorOn);
  AddCompressors(table);
  AddInputEq(table);
  AddMeter(table, dsp::kInputNoise);
  AddMeter(table, dsp::kOutputMeter);
  AddDistortion(table, code::kInputDistortion);
  AddDistortion(table, code::kOutputDistortion);
  AddCalibration(table);
  AddA2b(table);
  AddMemory(table);
}

}  // namespace velmox::emulator
