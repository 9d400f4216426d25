// The unit's wire constants as the emulated amplifier knows them: command
// groups, operations, acknowledgement statuses, handshake modes and command
// codes. Written from the wire tables on their own, never shared with the
// tool's device code, so the two sides cannot share a mistake.
#pragma once

#include <cstdint>

namespace velmox::emulator {

// Frame layout.
inline constexpr std::uint8_t kSync1 = 0xAA;
inline constexpr std::uint8_t kSync2 = 0x55;
// Some firmware sends 0x88 as the second sync byte; the tool accepts both.
inline constexpr std::uint8_t kSync2Alternate = 0x88;
inline constexpr std::uint8_t kMinLength = 3;   // L counts group, command, op and payload
inline constexpr std::uint8_t kMaxLength = 60;  // a frame is at most 64 bytes
inline constexpr std::size_t kMaxPayload = 57;
inline constexpr std::size_t kOutputReportSize = 65;  // report id 0 + 64 bytes
inline constexpr std::size_t kInputReportSize = 64;

enum class Group : std::uint8_t { kDsp = 1, kFlash = 2, kMcu = 3, kDirectWrite = 4, kKaraoke = 7 };

enum class Op : std::uint8_t { kSet = 0xBB, kGet = 0x66, kUpdate = 0xDD, kAck = 0xEE };

// Acknowledgement statuses (payload byte 0 of an OP_ACK frame).
inline constexpr std::uint8_t kAckReady = 0x0A;
inline constexpr std::uint8_t kAckNotReady = 0x60;
// What this emulator answers when it refuses a write; the tool counts every
// status other than ready and not-ready as a refusal.
inline constexpr std::uint8_t kAckRefused = 0x01;

enum class HandshakeMode : std::uint8_t {
  kLoader = 0xF0,
  kApplication = 0xF1,
  kPasswordRequired = 0xF2,
};

// Statuses of the password control acknowledgement.
enum class PasswordStatus : std::uint8_t {
  kOk = 0,
  kRefused = 1,
  kMismatch = 2,
  kNoPassword = 3,
  kHandshakeRequired = 4,
  kUnsupported = 5,
  kStorageError = 6,
  kBusy = 7,
};

// Microcontroller group (3).
namespace mcu {
inline constexpr std::uint8_t kUpgradeEnter = 1;
inline constexpr std::uint8_t kUpgradeStart = 2;
inline constexpr std::uint8_t kUpgradeData = 3;
inline constexpr std::uint8_t kUpgradeFinish = 4;
inline constexpr std::uint8_t kHandshake = 8;
inline constexpr std::uint8_t kPasswordControl = 9;
inline constexpr std::uint8_t kGetSwVersion = 10;
inline constexpr std::uint8_t kGetDspFlashVersion = 11;
inline constexpr std::uint8_t kGetBootloaderVersion = 12;
inline constexpr std::uint8_t kPasswordInfo = 13;
inline constexpr std::uint8_t kGetBtVersion = 14;
inline constexpr std::uint8_t kPcConnect = 31;
inline constexpr std::uint8_t kTestPin = 65;
inline constexpr std::uint8_t kInit = 96;
inline constexpr std::uint8_t kReboot = 143;
inline constexpr std::uint8_t kFactoryReset = 144;
inline constexpr std::uint8_t kPowerOffDelay = 145;
inline constexpr std::uint8_t kAcc = 146;
inline constexpr std::uint8_t kPing = 147;
inline constexpr std::uint8_t kUsbPower = 149;
inline constexpr std::uint8_t kRemOutDelay = 151;
inline constexpr std::uint8_t kBootloaderUpgradeEnter = 160;
inline constexpr std::uint8_t kBootloaderUpgradeStart = 161;
inline constexpr std::uint8_t kBootloaderUpgradeData = 162;
inline constexpr std::uint8_t kBootloaderUpgradeFinish = 163;
inline constexpr std::uint8_t kMcu2UpgradeStart = 168;
inline constexpr std::uint8_t kMcu2UpgradeData = 169;
inline constexpr std::uint8_t kMcu2UpgradeFinish = 170;
}  // namespace mcu

// Flash group (2): scenes and the DSP flash upgrade.
namespace flash {
inline constexpr std::uint8_t kSectorErase = 1;
inline constexpr std::uint8_t kChipErase = 2;
inline constexpr std::uint8_t kProgramStart = 3;
inline constexpr std::uint8_t kProgram = 4;
inline constexpr std::uint8_t kProgramFinish = 5;
inline constexpr std::uint8_t kSceneSave = 8;
inline constexpr std::uint8_t kSceneRead = 9;
inline constexpr std::uint8_t kSceneDelete = 10;
inline constexpr std::uint8_t kSceneName = 11;
inline constexpr std::uint8_t kSceneProfile = 12;
inline constexpr std::uint8_t kSceneProfileSize = 13;
inline constexpr std::uint8_t kSceneId = 14;
inline constexpr std::uint8_t kSceneValid = 15;
}  // namespace flash

// DSP group (1).
namespace dsp {
inline constexpr std::uint8_t kSourceConfig = 0;
inline constexpr std::uint8_t kSourceSwitch = 1;
inline constexpr std::uint8_t kVolume = 2;
inline constexpr std::uint8_t kSubwooferVolume = 3;
inline constexpr std::uint8_t kMute = 4;
inline constexpr std::uint8_t kFilterSet = 5;
inline constexpr std::uint8_t kEqChannel = 6;
inline constexpr std::uint8_t kDelayChannel = 7;
inline constexpr std::uint8_t kTrimChannel = 8;
inline constexpr std::uint8_t kMuteChannel = 9;
inline constexpr std::uint8_t kPhaseChannel = 10;
inline constexpr std::uint8_t kMixChannel = 11;
inline constexpr std::uint8_t kRemapChannel = 12;
inline constexpr std::uint8_t kChannelType = 13;
inline constexpr std::uint8_t kChannelLink = 14;
inline constexpr std::uint8_t kChannelLock = 15;
inline constexpr std::uint8_t kBypass = 16;
inline constexpr std::uint8_t kEqReset = 17;
inline constexpr std::uint8_t kEqBypass = 18;
inline constexpr std::uint8_t kIrcControl = 19;
inline constexpr std::uint8_t kInputTrim = 32;
inline constexpr std::uint8_t kInputMute = 33;
inline constexpr std::uint8_t kInputPhase = 34;
inline constexpr std::uint8_t kInputEq = 35;
inline constexpr std::uint8_t kInputMixTrim = 36;
inline constexpr std::uint8_t kInputThreshold = 38;
inline constexpr std::uint8_t kInputNoise = 39;
inline constexpr std::uint8_t kOutputMeter = 41;
inline constexpr std::uint8_t kInputDelay = 42;
inline constexpr std::uint8_t kTrimLink = 48;
inline constexpr std::uint8_t kDelayLink = 49;
inline constexpr std::uint8_t kChannelSolo = 52;
inline constexpr std::uint8_t kMixType = 54;
inline constexpr std::uint8_t kHpfQMode = 55;
inline constexpr std::uint8_t kLpfQMode = 56;
inline constexpr std::uint8_t kAmpMute = 63;
inline constexpr std::uint8_t kMemData = 66;
inline constexpr std::uint8_t kSpeakerDistance = 67;
inline constexpr std::uint8_t kMixSourceSwitch = 68;
inline constexpr std::uint8_t kRemoteOut = 69;
inline constexpr std::uint8_t kDspStatus = 70;
inline constexpr std::uint8_t kCrossSourceMix = 71;
inline constexpr std::uint8_t kSpeakerOhm = 75;
inline constexpr std::uint8_t kOutputBridge = 76;
inline constexpr std::uint8_t kCrossSourceMixCs47048 = 77;
inline constexpr std::uint8_t kNoiseGate = 78;
inline constexpr std::uint8_t kNoiseGateDrcGain = 79;
inline constexpr std::uint8_t kNoiseGateThreshold = 80;
inline constexpr std::uint8_t kSpeakerOhm13To21 = 81;
inline constexpr std::uint8_t kA2bControl = 82;
inline constexpr std::uint8_t kHiLevel16ChSwitch = 83;
inline constexpr std::uint8_t kMixType2 = 131;
}  // namespace dsp

// Source codes: the unit names input source s as 81 + s where it reports a
// source (stored scenes' cross-source mix).
inline constexpr std::uint8_t kSourceCodeBase = 81;

// Karaoke group (7): codes 1 to 10.
namespace karaoke {
inline constexpr std::uint8_t kMicVolume = 1;
inline constexpr std::uint8_t kEchoDelay = 5;
inline constexpr std::uint8_t kBassGain = 9;
inline constexpr std::uint8_t kTrebleGain = 10;
}  // namespace karaoke

}  // namespace velmox::emulator
