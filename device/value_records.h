// The records that carry values decoded from the unit's replies to windows.
// Each travels as the owned record of a posted message (platform::RecordOf<T>);
// the receiver takes it with Message::RecordAs<T>() and the message frees it.
// Every record starts zero-filled; arrays indexed by channel hold channels 0-31.
#pragma once

#include <array>
#include <cstdint>

namespace velmox::device {

inline constexpr int kRecordChannels = 32;  // channel-indexed arrays: channels 0..31
inline constexpr int kEqBandCount = 31;     // EQ bands of a channel: 0..30
inline constexpr int kMaxSceneNumber = 10;  // 0 the current scene, 1..10 the stored ones

// --- DSP group (WM_READ_DSP_VALUE, WM_READ_IRC_VALUE, WM_READ_MEM_DATA) ---

struct DspFilterRecord {
  std::int32_t scene = 0, channel = 0;
  std::int32_t hp_type = 0, hp_frequency = 0, hp_slope = 0;
  std::int32_t lp_type = 0, lp_frequency = 0, lp_slope = 0;
};

struct DspEqBandRecord {
  std::int32_t scene = 0, channel = 0, band = 0, frequency = 0;
  float q = 0, gain = 0;
  std::int32_t band_type = 0;
};

// Delay in ms or trim in dB of one channel.
struct DspChannelFloatRecord {
  std::int32_t scene = 0, channel = 0;
  float value = 0;
};

// One byte of one channel (0 to 255).
struct DspChannelByteRecord {
  std::int32_t scene = 0, channel = 0, value = 0;
};

struct DspMixMaskRecord {
  std::int32_t scene = 0, source = 0, output_channel = 0, input_mask = 0;
};

// Link bytes: one per output pair; high and low nibble are the two channels
// of a link.
struct DspLinkRecord {
  std::int32_t scene = 0, link = 0;
  std::array<std::uint8_t, 16> links{};
};

struct DspLockRecord {
  std::int32_t scene = 0, lock = 0;
};

struct DspChannelBytesRecord {
  std::int32_t scene = 0, source = 0, first = 0, last = 0;
  std::array<std::int8_t, kRecordChannels> values{};
};

// Trims of one input to a range of outputs: entry k is for output first + k.
struct DspInputMixTrimRecord {
  std::int32_t scene = 0, source = 0, input_channel = 0, first_output = 0, last_output = 0;
  std::array<std::int8_t, kRecordChannels> trims{};
};

struct DspLevelRecord {
  std::int32_t first = 0, last = 0;
  std::array<float, kRecordChannels> levels{};
};

struct DspInputDelayRecord {
  std::int32_t scene = 0, source = 0, first = 0, last = 0;
  std::array<float, kRecordChannels> delays_ms{};
};

struct DspSpeakerConfigRecord {
  std::int32_t configuration = 0;
};

struct DspMixTypeRecord {
  std::int32_t scene = 0, source = 0, mix_type = 0;
};

struct DspQModeRecord {
  std::uint8_t scene = 0, source = 0, first = 0, last = 0;
  std::array<std::uint8_t, kRecordChannels> modes{};
};

struct DspCompressorRecord {
  std::int32_t scene = 0, channel = 0, bypass = 0;
  float threshold = 0, ratio = 0;
  std::int32_t attack_ms = 0, release_ms = 0;
  float soft_knee = 0;
};

struct DspInputDistortRecord {
  std::int32_t source = 0, first = 0, last = 0;
  std::array<std::int8_t, kRecordChannels> values{};
};

// The eight payload bytes as they came (little-endian on the wire).
struct DspMemDataRecord {
  std::uint32_t address = 0, data = 0;
};

struct DspSpeakerDistanceRecord {
  std::uint8_t scene = 0, source = 0, first = 0, last = 0;
  std::array<std::uint16_t, kRecordChannels> distances{};  // hundredths
};

struct DspBytePairRecord {
  std::uint8_t first = 0, second = 0;
};

struct DspCrossSourceRecord {
  std::uint8_t scene = 0, source = 0, channel = 0, vice_source = 0, vice_channel = 0, vice_gain = 0;
};

struct DspBridgeRecord {
  std::uint8_t scene = 0, source = 0, count = 0;
  std::array<std::uint8_t, kRecordChannels> values{};
};

struct IrcChannelValueRecord {
  std::int32_t channel = 0, value = 0;
};

struct IrcDistanceRecord {
  std::int32_t channel = 0;
  float distance = 0;
};

struct IrcEqBandRecord {
  std::int32_t channel = 0, band = 0, frequency = 0;
  float q = 0, gain = 0;
};

struct IrcSpectrumRecord {
  std::int32_t channel = 0, band = 0;
  float frequency = 0, gain = 0;
};

// --- MCU and FLASH groups (WM_READ_MCU_VALUE, WM_SAVE_SENCE) ---

struct McuFlashVersionRecord {
  std::array<std::int32_t, 8> fields{};  // first four 0, then the four version bytes
};

struct McuPasswordInfoRecord {
  std::int32_t password_length = 0;
  std::array<std::uint8_t, 12> password{};
  std::int32_t remark_length = 0;
  std::array<std::uint8_t, 20> remark{};
};

struct McuBtVersionRecord {
  std::uint8_t valid = 0, model = 0, version_major = 0, version_minor = 0;
  std::int32_t session = 0;  // HID session when decoded
};

struct McuTestPinRecord {
  std::uint8_t length = 0;
  std::array<std::uint8_t, 16> data{};
};

struct SceneNameRecord {
  std::int32_t reserved = 0;
  std::int32_t scene_index = 0;         // slot number - 1
  std::array<std::uint8_t, 16> name{};  // an erased slot (all 0xFF) reads as zeros
};

struct SceneValidRecord {
  std::int32_t valid_mask = 0;  // bit k: slot k holds a scene
};

// The last A2B control block the unit reported (kept by the link).
struct A2BBlock {
  bool valid = false;
  std::uint8_t system = 0, subtype = 0;
  std::uint8_t length = 0;  // 0 to 16
  std::array<std::uint8_t, 16> bytes{};
};

}  // namespace velmox::device
