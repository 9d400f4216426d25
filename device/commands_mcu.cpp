// Scene transfer (FLASH), microcontroller (MCU) and karaoke (KTV) commands.
#include "device/command_codes.h"
#include "device/device_commands.h"
#include "device/log_line.h"
#include "device/payload_builder.h"

namespace velmox::device {

namespace {

// Turns scene storage, microcontroller and karaoke requests into small payloads and hands them to
// the shared sending shapes. Scene writes, SetPWD and the reboot call SendAndWaitReply themselves,
// so they have no queued form and do not pass the frame-length check in Write; the variable-length
// ones therefore test their sizes first. The other setters go through Write or KtvWrite, where
// `direct` picks between sending and queueing. A getter uses the same command code as its setter,
// where there is one, and returns only whether the request was answered or queued, not the value.
inline constexpr std::size_t kMaxSceneNameBytes = 28;
// Scene, two offset bytes and the length take four bytes of each profile frame. A 57-byte payload
// leaves 53 for data, the figure spelled out in the refusal text of SetSceneProfile, so the two
// must change together.
inline constexpr std::size_t kMaxSceneProfileBytes = kMaxPayload - 4;
// Counts the two length bytes as well as the text, so password and remark share 38 bytes: 20 and
// 18 just fit, 20 and 19 are refused.
inline constexpr std::size_t kPasswordBlockBytes = 40;

}  // namespace

// --- Scenes: always sent at once; the replies are decoded by the flash decoder.

bool DeviceCommands::SaveScene(std::uint8_t scene, std::uint8_t immediately) {
  CommandLog(FormatLine("SaveScene scene(%d) immediately=%d\n", scene, immediately));
  const std::uint8_t p[] = {scene, immediately};
  // Blocks the caller for up to 20 s, twice the usual wait. True tells that a reply frame arrived,
  // not that the unit stored the scene.
  return SendAndWaitReply(group::FLASH, FLASH_SCENE_SAVE, OP_SET, p, kSceneDataWait);
}

bool DeviceCommands::ReadScene(std::uint8_t from, std::uint8_t to) {
  CommandLog(FormatLine("ReadScene from scene(%d) to scene(%d)\n", from, to));
  const std::uint8_t p[] = {from, to};
  return SendAndWaitReply(group::FLASH, FLASH_SCENE_READ, OP_SET, p, kSceneDataWait);
}

bool DeviceCommands::DeleteScene(std::uint8_t scene) {
  CommandLog(FormatLine("DeleteScene scene(%d)\n", scene));
  const std::uint8_t p[] = {scene};
  return SendAndWaitReply(group::FLASH, FLASH_SCENE_DELETE, OP_SET, p, kSceneDataWait);
}

bool DeviceCommands::SetSceneName(std::uint8_t scene, std::span<const std::uint8_t> name) {
  // Tested before anything is logged or sent: 28 bytes pass, 29 are refused. An empty name is
  // allowed and goes out as length 0 with no text.
  if (name.size() > kMaxSceneNameBytes)
    return Refuse("SetSceneName", "a scene name holds at most 28 bytes");
  // The precision limits the print to name.size() bytes, because a span has no terminating zero
  // for %s to stop at.
  CommandLog(FormatLine("SetSceneName scene(%d), len(%d), (name)%.*s\n", scene,
                        static_cast<int>(name.size()), static_cast<int>(name.size()),
                        reinterpret_cast<const char*>(name.data())));
  PayloadBuilder p;
  p.Byte(scene).Byte(static_cast<std::int64_t>(name.size())).Bytes(name);
  return SendAndWaitReply(group::FLASH, FLASH_SCENE_NAME, OP_SET, p.span(), kReplyWait);
}

bool DeviceCommands::GetSceneName(std::uint8_t scene) {
  const std::uint8_t p[] = {scene};
  return Read(group::FLASH, FLASH_SCENE_NAME, p);
}

bool DeviceCommands::GetSceneProfile(std::uint8_t scene, std::uint16_t offset,
                                     std::uint8_t length) {
  CommandLog(
      FormatLine("GetSceneProfile scene(%d), start = %d, data_len = %d\n", scene, offset, length));
  PayloadBuilder p;
  // The offset goes high byte first: scene 1, offset 300 and length 53 become 01 01 2C 35.
  p.Byte(scene).Be16(offset).Byte(length);
  return Read(group::FLASH, FLASH_SCENE_PROFILE, p.span(), kSceneDataWait);
}

bool DeviceCommands::SetSceneProfile(std::uint8_t scene, std::uint16_t offset,
                                     std::span<const std::uint8_t> data) {
  // The caller cuts a longer profile and moves the offset on by what it has sent: 120 bytes go as
  // 53 at offset 0, 53 at 53 and 14 at 106.
  if (data.size() > kMaxSceneProfileBytes)
    return Refuse("SetSceneProfile", "more than 53 data bytes in one frame");
  CommandLog(FormatLine("SetSceneProfile scene(%d)\n", scene));
  PayloadBuilder p;
  p.Byte(scene).Be16(offset).Byte(static_cast<std::int64_t>(data.size())).Bytes(data);
  return SendAndWaitReply(group::FLASH, FLASH_SCENE_PROFILE, OP_SET, p.span(), kSceneDataWait);
}

bool DeviceCommands::GetSceneProfileSize(std::uint8_t scene) {
  const std::uint8_t p[] = {scene};
  return Read(group::FLASH, FLASH_SCENE_PROFILE_SIZE, p);
}

bool DeviceCommands::GetSceneId() {
  return Read(group::FLASH, FLASH_SCENE_ID, {});
}
bool DeviceCommands::GetSceneValid() {
  return Read(group::FLASH, FLASH_SCENE_VALID, {});
}

// --- Microcontroller.

bool DeviceCommands::Set_Power_Off_Time(int delay_ms, bool direct) {
  // Logged before Write runs, so the line also appears for a queued command that is then dropped.
  CommandLog(FormatLine("Set_Power_Off_Time = %dms\n", delay_ms));
  PayloadBuilder p;
  // Two bytes, high one first: 5000 ms is sent as 13 88. Sixteen bits reach no further than 65535
  // ms.
  p.Be16(delay_ms);
  return Write(group::MCU, MCU_POWEROFF_DELAY, p.span(), direct, "Set_Power_Off_Time");
}

bool DeviceCommands::Set_Acc(int delay, bool direct) {
  CommandLog(FormatLine("Set_Acc delay:%d\n", delay));
  // One byte is sent, so the setting must lie within what a byte holds; the log line shows the int
  // as the caller gave it. The USB power pin and remote-out delay setters work the same way.
  const std::uint8_t p[] = {wire::LowByte(delay)};
  return Write(group::MCU, MCU_ACC, p, direct, "Set_Acc");
}

bool DeviceCommands::Set_Usb_Power_Pin(int value, bool direct) {
  CommandLog(FormatLine("Set_Usb_Power_Pin value:%d\n", value));
  const std::uint8_t p[] = {wire::LowByte(value)};
  return Write(group::MCU, MCU_USB_POWER, p, direct, "Set_Usb_Power_Pin");
}

bool DeviceCommands::Set_RemOutDelay(int delay, bool direct) {
  CommandLog(FormatLine("Set_RemOutDelay:%d\n", delay));
  const std::uint8_t p[] = {wire::LowByte(delay)};
  return Write(group::MCU, MCU_REMOUT_DELAY, p, direct, "Set_RemOutDelay");
}

bool DeviceCommands::SetPWD(std::span<const std::uint8_t> password,
                            std::span<const std::uint8_t> remark) {
  // The two single limits come first, so the sum is formed only from sizes up to 255, and each
  // size fits its one-byte length field.
  if (password.size() > 255 || remark.size() > 255 ||
      2 + password.size() + remark.size() > kPasswordBlockBytes) {
    return Refuse("SetPWD", "password and remark do not fit the 40-byte block");
  }
  // Lengths only: the password never reaches the log.
  CommandLog(FormatLine("SetPWD len(%d), remark_len(%d)\n", static_cast<int>(password.size()),
                        static_cast<int>(remark.size())));
  PayloadBuilder p;
  // Each part carries its own length in front, which marks where the password ends and the remark
  // begins. Parts of 4 and 3 bytes make 9 bytes: 04, the password, 03, the remark.
  p.Byte(static_cast<std::int64_t>(password.size())).Bytes(password);
  p.Byte(static_cast<std::int64_t>(remark.size())).Bytes(remark);
  return SendAndWaitReply(group::MCU, MCU_PASSWORD_INFO, OP_SET, p.span(), kReplyWait);
}

bool DeviceCommands::MCU_Reboot_Ctrl() {
  CommandLog("MCU_Reboot_Ctrl\n");
  // The result reports only whether a reply frame came within 10 s; it does not show that the
  // restart has finished.
  return SendAndWaitReply(group::MCU, MCU_REBOOT, OP_SET, {}, kReplyWait);
}

bool DeviceCommands::Get_Flash_Version() {
  // The short wait of 500 ms replaces the default 10 s, so a unit that does not answer holds the
  // caller only briefly.
  return Read(group::MCU, MCU_GET_DSPFLASH_VER, {}, kShortReadWait);
}
bool DeviceCommands::Get_Bootloader_Version() {
  return Read(group::MCU, MCU_GET_BOOTLOADER_VER, {}, kShortReadWait);
}
bool DeviceCommands::GetPWD() {
  return Read(group::MCU, MCU_PASSWORD_INFO, {});
}
bool DeviceCommands::Get_Test_Pin(bool direct) {
  // Unlike the other reads here, this one can be queued. With `direct` false it does not wait, and
  // true then means queued, not answered.
  return ReadOrQueue(group::MCU, MCU_TEST_PIN, {}, direct);
}
bool DeviceCommands::Get_Delay_Power_Off_Time() {
  return Read(group::MCU, MCU_POWEROFF_DELAY, {}, kShortReadWait);
}
bool DeviceCommands::Get_Acc() {
  return Read(group::MCU, MCU_ACC, {});
}
bool DeviceCommands::Get_Usb_Power_Pin() {
  return Read(group::MCU, MCU_USB_POWER, {});
}
bool DeviceCommands::Get_RemOutDelay() {
  return Read(group::MCU, MCU_REMOUT_DELAY, {});
}

// --- Karaoke.

bool DeviceCommands::KTV_Mic_Volume_Ctrl(int value, bool direct) {
  // KtvWrite receives the command code with the value because the code decides the encoding: echo
  // delay takes two bytes, and bass and treble gain are signed.
  return KtvWrite(KTV_MIC_VOLUME, value, direct, "KTV_Mic_Volume_Ctrl");
}
bool DeviceCommands::KTV_Music_Volume_Ctrl(int value, bool direct) {
  return KtvWrite(KTV_MUSIC_VOLUME, value, direct, "KTV_Music_Volume_Ctrl");
}
bool DeviceCommands::KTV_Howling_Ctrl(int value, bool direct) {
  return KtvWrite(KTV_HOWLING, value, direct, "KTV_Howling_Ctrl");
}
bool DeviceCommands::KTV_Echo_Level_Ctrl(int value, bool direct) {
  return KtvWrite(KTV_ECHO_LEVEL, value, direct, "KTV_Echo_Level_Ctrl");
}
bool DeviceCommands::KTV_Echo_Delay_Ctrl(int value, bool direct) {
  return KtvWrite(KTV_ECHO_DELAY, value, direct, "KTV_Echo_Delay_Ctrl");
}
bool DeviceCommands::KTV_Reverb_Level_Ctrl(int value, bool direct) {
  return KtvWrite(KTV_REVERB_LEVEL, value, direct, "KTV_Reverb_Level_Ctrl");
}
bool DeviceCommands::KTV_Reverb_Time_Ctrl(int value, bool direct) {
  return KtvWrite(KTV_REVERB_TIME, value, direct, "KTV_Reverb_Time_Ctrl");
}
bool DeviceCommands::KTV_Voice_Changer_Ctrl(int value, bool direct) {
  return KtvWrite(KTV_VOICE_CHANGER, value, direct, "KTV_Voice_Changer_Ctrl");
}
bool DeviceCommands::KTV_Bass_Gain_Ctrl(int value, bool direct) {
  return KtvWrite(KTV_BASS_GAIN, value, direct, "KTV_Bass_Gain_Ctrl");
}
bool DeviceCommands::KTV_Treble_Gain_Ctrl(int value, bool direct) {
  return KtvWrite(KTV_TREBLE_GAIN, value, direct, "KTV_Treble_Gain_Ctrl");
}

// Each karaoke getter sends an empty payload and may block for the default 10 s, so calling all
// ten in a row on a silent unit can take 100 s.
bool DeviceCommands::Get_KTV_Mic_Volume() {
  return Read(group::KTV, KTV_MIC_VOLUME, {});
}
bool DeviceCommands::Get_KTV_Music_Volume() {
  return Read(group::KTV, KTV_MUSIC_VOLUME, {});
}
bool DeviceCommands::Get_KTV_Howling() {
  return Read(group::KTV, KTV_HOWLING, {});
}
bool DeviceCommands::Get_KTV_Echo_Level() {
  return Read(group::KTV, KTV_ECHO_LEVEL, {});
}
bool DeviceCommands::Get_KTV_Echo_Delay() {
  return Read(group::KTV, KTV_ECHO_DELAY, {});
}
bool DeviceCommands::Get_KTV_Reverb_Level() {
  return Read(group::KTV, KTV_REVERB_LEVEL, {});
}
bool DeviceCommands::Get_KTV_Reverb_Time() {
  return Read(group::KTV, KTV_REVERB_TIME, {});
}
bool DeviceCommands::Get_KTV_Voice_Changer() {
  return Read(group::KTV, KTV_VOICE_CHANGER, {});
}
bool DeviceCommands::Get_KTV_Bass_Gain() {
  return Read(group::KTV, KTV_BASS_GAIN, {});
}
bool DeviceCommands::Get_KTV_Treble_Gain() {
  return Read(group::KTV, KTV_TREBLE_GAIN, {});
}

}  // namespace velmox::device
