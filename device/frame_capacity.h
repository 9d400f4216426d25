// How many channels or bands fit one command frame, by command and by the
// model parameters the link was given.
#pragma once

namespace velmox::device {

// The model parameters the encoders and decoders depend on.
struct CommandModelParams {
  int output_channels = 0;     // mOUT_CHANNEL_NUMBER
  int mixer_inputs = 0;        // mMAX_INPUT_CHANNEL_NUMBER + mSPLIT_CROSS_SOURCE_MIX_CH
  bool two_byte_trim = false;  // mSUPPORT_FLOAT_TRIM
  bool extended_q = true;      // mEQ_FACTOR_PRECISION == 3 (this build)
};

inline constexpr int kDelayPayloadCap = 52;  // 4 + 16 x 3

constexpr int GetDelayChannelsPerFrame() {
  return 16;
}
constexpr int GetTrimChannelsPerFrame(const CommandModelParams& p) {
  return p.two_byte_trim ? 18 : 36;
}

// Bytes of one input mask by the mixer input count.
constexpr int GetMixBytesPerChannel(int mixer_inputs) {
  if (mixer_inputs <= 8) return 1;
  if (mixer_inputs <= 16) return 2;
  if (mixer_inputs <= 24) return 3;
  return 4;
}

constexpr int GetMixChannelsPerFrame(int mixer_inputs) {
  const int per = mixer_inputs <= 16 ? 36 / GetMixBytesPerChannel(mixer_inputs) : 8;
  return per < 1 ? 1 : per;
}

constexpr int GetCompressor2WriteChannelsPerFrame() {
  return 6;
}
constexpr int GetCompressor2ChannelsPerFrame() {
  return 5;
}
constexpr int GetCompressorChannelsPerFrame() {
  return 4;
}
constexpr int GetFilterChannelsPerFrame() {
  return 4;
}

// Bytes of one EQ band in a reply: 6, or 7 with the extended Q form.
constexpr int EqBandReplyBytes(const CommandModelParams& p) {
  return p.extended_q ? 7 : 6;
}
constexpr int GetEqBandsPerFrame(const CommandModelParams& p) {
  return 45 / EqBandReplyBytes(p);
}

}  // namespace velmox::device
