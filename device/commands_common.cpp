// The shapes every command method uses: write, read, queued read, the
// channel-range and link forms and the splitting of ranges over frames.
#include <algorithm>
#include <cstring>

#include "device/command_codes.h"
#include "device/device_commands.h"
#include "device/log_line.h"
#include "device/payload_builder.h"

namespace velmox::device {

// Lays the block out at fixed offsets: byte 0 is `first`, the switches start at 1, the floats at
// 12 with four bytes each, and four single bytes fill 48 to 51. That leaves room for 11 switches
// and nine floats (12 + 9 * 4 = 48). The 52 bytes fit one frame.
std::array<std::uint8_t, 52> CsAutoSettings::Bytes() const {
  std::array<std::uint8_t, 52> out{};
  out[0] = first;
  std::copy(switches.begin(), switches.end(), out.begin() + 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t bits = 0;
    static_assert(sizeof bits == sizeof(float));
    // Copies the float's bit pattern; reading it through an integer pointer would be undefined
    // behaviour.
    std::memcpy(&bits, &values[i], sizeof bits);
    // Shifting puts the lowest byte first whatever the byte order of the PC. 1.0f has the bits
    // 0x3F800000 and goes out as 00 00 80 3F.
    for (std::size_t b = 0; b < 4; ++b)
      out[12 + i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  out[48] = mode;
  out[49] = front;
  out[50] = surround;
  out[51] = subwoofer;
  return out;
}

// Replaces the whole set under the lock, so a reader gets either the old set or the new one and
// not a mix of both.
void DeviceCommands::SetCommandModelParams(const CommandModelParams& params) {
  std::lock_guard lock(params_mutex_);
  params_ = params;
}

// Returns a copy taken under the lock. A later SetCommandModelParams() does not change it, so a
// caller that needs consistent values should fetch them once.
CommandModelParams DeviceCommands::GetCommandModelParams() const {
  std::lock_guard lock(params_mutex_);
  return params_;
}

// The A2B block has its own mutex, separate from the one for the model parameters, so neither
// accessor holds up the other. The caller gets a copy.
A2BBlock DeviceCommands::GetA2BBlock() const {
  std::lock_guard lock(a2b_mutex_);
  return a2b_;
}

void DeviceCommands::StoreA2BBlock(const A2BBlock& block) {
  std::lock_guard lock(a2b_mutex_);
  a2b_ = block;
}

// Returns false in every case, so a caller can log the reason and leave in one statement.
bool DeviceCommands::Refuse(const char* name, const char* why) {
  CommandLog(FormatLine("%s refused: %s\n", name, why));
  return false;
}

// With `direct` the call waits up to kReplyWait for the unit's reply and returns that outcome.
// Otherwise the result is only QueueCommand()'s, and says nothing about whether the unit took the
// value.
bool DeviceCommands::Write(std::uint8_t group, std::uint8_t command,
                           std::span<const std::uint8_t> payload, bool direct, const char* name) {
  if (payload.size() > kMaxPayload)
    return Refuse(name, "the payload does not fit a frame (57 bytes)");
  if (direct) return SendAndWaitReply(group, command, OP_SET, payload, kReplyWait);
  return QueueCommand(group, command, OP_SET, payload);
}

bool DeviceCommands::Read(std::uint8_t group, std::uint8_t command,
                          std::span<const std::uint8_t> payload, platform::Millis wait) {
  return SendAndWaitReply(group, command, OP_GET, payload, wait);
}

// The read counterpart of Write(): the direct path goes through Read() with its default wait, the
// other one queues the same frame as OP_GET.
bool DeviceCommands::ReadOrQueue(std::uint8_t group, std::uint8_t command,
                                 std::span<const std::uint8_t> payload, bool direct) {
  if (direct) return Read(group, command, payload);
  return QueueCommand(group, command, OP_GET, payload);
}

namespace {

// Takes an int so that the check comes before the value is narrowed: 256 is refused here instead
// of turning into channel 0.
bool IsChannelByte(int v) {
  return v >= 0 && v <= 255;
}

}  // namespace

// The values are counted from the start of the span, not from the channel number: for channels 2
// to 5, values[0] belongs to channel 2 and the payload is 4 + 4 = 8 bytes. When `last` is below
// `first`, the four leading bytes still go out, without values.
bool DeviceCommands::RangeWrite(std::uint8_t code, std::uint8_t scene, std::uint8_t source,
                                int first, int last, std::span<const std::uint8_t> values,
                                bool direct, const char* name) {
  if (!IsChannelByte(first) || !IsChannelByte(last)) return Refuse(name, "channel out of range");
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(first).Byte(last);
  if (last >= first) {
    const std::size_t count = static_cast<std::size_t>(last - first + 1);
    // Has to come before first(count), which is undefined when the span is shorter. Surplus values
    // are ignored.
    if (values.size() < count) return Refuse(name, "fewer values than channels");
    p.Bytes(values.first(count));
  }
  return Write(group::DSP, code, p.span(), direct, name);
}

bool DeviceCommands::LinkWrite(std::uint8_t code, std::uint8_t scene, std::uint8_t link,
                               std::span<const LinkPair> pairs, bool direct, const char* name) {
  // 27 pairs is the most a frame holds: scene, link and count take 3 bytes and each pair 2, which
  // makes 57.
  if (pairs.size() > 27) return Refuse(name, "too many links for a frame");
  CommandLog(FormatLine("%s scene(%d), link(%d), ch_count(%d)\n", name, scene, link,
                        static_cast<int>(pairs.size())));
  PayloadBuilder p;
  p.Byte(scene).Byte(link).Byte(static_cast<std::int64_t>(pairs.size()));
  for (const LinkPair& pair : pairs) {
    CommandLog(FormatLine("from ch(%d) to ch(%d)\n", pair.from, pair.to));
    p.Byte(pair.from).Byte(pair.to);
  }
  return Write(group::DSP, code, p.span(), direct, name);
}

bool DeviceCommands::RangeRead(std::uint8_t code, std::uint8_t scene, std::uint8_t source,
                               int first, int last) {
  PayloadBuilder p;
  p.Byte(scene).Byte(source).Byte(first).Byte(last);
  return Read(group::DSP, code, p.span());
}

// Echo delay takes two bytes on the wire, the other KTV values one. Sending it through Byte()
// would change the payload length and lose values above 255.
bool DeviceCommands::KtvWrite(std::uint8_t code, int value, bool direct, const char* name) {
  PayloadBuilder p;
  if (code == KTV_ECHO_DELAY) {
    p.Be16(value);
  } else {
    p.Byte(value);
  }
  CommandLog(FormatLine("%s value(%d)\n", name, value));
  return Write(group::KTV, code, p.span(), direct, name);
}

// Sends a channel range as several frames, each with its own scene, source, first and last. With 8
// channels a frame, channels 0 to 19 go out as 0..7, 8..15 and 16..19.
bool DeviceCommands::SendDelaySplit(std::uint8_t code, std::uint8_t scene, std::uint8_t source,
                                    int first, int last, std::span<const float> delays_ms,
                                    bool direct, const char* name) {
  // An empty range counts as success and sends nothing, unlike RangeWrite(), which still sends its
  // leading bytes.
  if (last < first) return true;
  if (!IsChannelByte(first) || !IsChannelByte(last)) return Refuse(name, "channel out of range");
  const int count = last - first + 1;
  if (delays_ms.size() < static_cast<std::size_t>(count))
    return Refuse(name, "fewer values than channels");
  const int per_frame = GetDelayChannelsPerFrame();
  // Division rounded up: 20 channels at 8 a frame give (20 + 7) / 8 = 3. The divisor has to be at
  // least 1.
  const int frames = (count + per_frame - 1) / per_frame;
  bool ok = true;
  for (int k = 0, done = 0; k < frames; ++k) {
    const int chunk = std::min(per_frame, count - done);
    // `done` counts from the start of the range and indexes delays_ms, while `from` is the real
    // channel number for the frame. They differ whenever `first` is not 0.
    const int from = first + done;
    PayloadBuilder p;
    p.Byte(scene).Byte(source).Byte(from).Byte(from + chunk - 1);
    for (int i = 0; i < chunk; ++i)
      p.Bytes(wire::DelayTriple(delays_ms[static_cast<std::size_t>(done + i)]));
    CommandLog(FormatLine("%s packet: ch %d..%d nbytes=%d split(%d/%d) payloadCap=%d maxCh=%d\n",
                          name, from, from + chunk - 1, static_cast<int>(p.size()), k + 1, frames,
                          kDelayPayloadCap, per_frame));
    // Write() stands on the left of && so that the remaining frames are still sent after one has
    // failed. With `ok` first, the first failure would skip them.
    ok = Write(group::DSP, code, p.span(), direct, name) && ok;
    done += chunk;
  }
  return ok;
}

// Splits the bands of one channel over several direct reads; the source byte goes into the payload
// but not into the log line. The requests follow one another, each waiting for its reply before
// the next is sent.
bool DeviceCommands::GetEqSplit(std::uint8_t code, std::uint8_t scene, std::uint8_t source,
                                std::uint8_t channel, int first_band, int last_band,
                                int bands_per_frame, const char* name) {
  if (last_band < first_band) return true;
  // A limit of 0 or less becomes 1, which keeps the division below valid and lets `done` advance
  // in every round.
  const int per_frame = std::max(bands_per_frame, 1);
  const int count = last_band - first_band + 1;
  const int frames = (count + per_frame - 1) / per_frame;
  bool ok = true;
  for (int k = 0, done = 0; k < frames; ++k) {
    const int chunk = std::min(per_frame, count - done);
    const int from = first_band + done;
    CommandLog(FormatLine("%s: scene(%d), ch(%d), band %d..%d split(%d/%d) maxBands=%d\n", name,
                          scene, channel, from, from + chunk - 1, k + 1, frames, per_frame));
    PayloadBuilder p;
    p.Byte(scene).Byte(source).Byte(channel).Byte(from).Byte(from + chunk - 1);
    ok = Read(group::DSP, code, p.span()) && ok;
    done += chunk;
  }
  return ok;
}

// Same splitting as GetEqSplit(), but over channels, with RangeRead() building each request.
// Asking for channels 3 to 12 with 4 a frame reads 3..6, 7..10 and 11..12.
bool DeviceCommands::GetChannelRangeSplit(std::uint8_t code, std::uint8_t scene,
                                          std::uint8_t source, int first, int last,
                                          int channels_per_frame, const char* name) {
  if (last < first) return true;
  const int per_frame = std::max(channels_per_frame, 1);
  const int count = last - first + 1;
  const int frames = (count + per_frame - 1) / per_frame;
  bool ok = true;
  for (int k = 0, done = 0; k < frames; ++k) {
    const int chunk = std::min(per_frame, count - done);
    const int from = first + done;
    CommandLog(FormatLine("%s: scene(%d), source(%d), ch %d..%d split(%d/%d) maxCh=%d\n", name,
                          scene, source, from, from + chunk - 1, k + 1, frames, per_frame));
    // As in the other split methods, the call comes before `&& ok`: a failed part does not stop
    // the rest from being read, but the result stays false.
    ok = RangeRead(code, scene, source, from, from + chunk - 1) && ok;
    done += chunk;
  }
  return ok;
}

}  // namespace velmox::device
